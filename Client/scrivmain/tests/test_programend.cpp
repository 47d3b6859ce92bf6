// The program's end after its companions were opened through the real menus:
// each lets the main connection go when it closes or when the main window
// goes, so that no connection, window or database object outlives main().
// CTest runs each test in a process of its own: a connection left in a
// companion's globals would end after Qt's database registry and crash that
// process at its exit, which fails the test too.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTest>

#include "GeometryAtSizes.h"
#include "MenuKeys.h"
#include "ProgramCompanions.h"
#include "RecipientsWindowRoad.h"
#include "StartupTestEnv.h"
#include "TreeMenuRoad.h"
#include "frmMain.h"
#include "frmWizard.h"
#include "patients/PatientsTab.h"
#include "startup/modExtra1.h"

namespace {

// Opens the menu of the menu bar by a click on its title and chooses the entry by keys.
void chooseFromMenuBar(frmEditor* w, const QString& title, const QString& entry)
{
    ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), title, {entry})) << title.toStdString() << " > "
                                                                            << entry.toStdString();
    settleEvents();
}

// The program's windows still shown, by class.
QString windowsLeft()
{
    QStringList left;
    for (QWidget* t : QApplication::topLevelWidgets())
        if (t->isVisible())
            left << t->metaObject()->className();
    return left.join(' ');
}

pagewright::frmWizard* shownWizard()
{
    (void)QTest::qWaitFor(
        [] { return pagewright::frmWizard::existing() && pagewright::frmWizard::existing()->isVisible(); }, 10000);
    return pagewright::frmWizard::existing();
}

class ProgramEnd : public ::testing::TestWithParam<int> {};

// Twice opened and closed by its Cancel button, then opened once more and left
// open: File > Exit ends the program with status 0, and once main() has let
// its values go no connection of the session is left, the wizard's neither.
TEST_P(ProgramEnd, ThePrintSettingsWizardLeavesNothingBehindTheExit)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    const QStringList before = QSqlDatabase::connectionNames();
    registerProgramCompanions();
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    const std::weak_ptr<platform::db::Connection> session = gVars->Connection();
    roadtest::RealBoxes boxes;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Pagewright"));
        pagewright::frmWizard* wizard = shownWizard();
        ASSERT_TRUE(wizard) << boxes.seen.join('\n').toStdString();
        QTest::mouseClick(wizard->cmdNav[1], Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(pagewright::frmWizard::existing());
        QApplication::setActiveWindow(w);
    }
    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Pagewright"));
    ASSERT_TRUE(shownWizard());
    QApplication::setActiveWindow(w);

    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Exit"));
    ASSERT_TRUE(QTest::qWaitFor(programEnding, 10000)) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(programExitCode(), 0);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    // What main() does once its loop has returned.
    releaseProcessValues();
    releaseSingleInstance();
    EXPECT_FALSE(pagewright::frmWizard::existing());
    EXPECT_EQ(windowsLeft().toStdString(), "");
    EXPECT_TRUE(session.expired());
    EXPECT_EQ(QSqlDatabase::connectionNames().join(' ').toStdString(), before.join(' ').toStdString());
}

// The customizer, the attachment manager and the delivery window, each opened
// as a user opens it and left open: File > Exit closes them, and nothing of
// the session outlives the program's end.
TEST_P(ProgramEnd, CompanionsLeftOpenCloseWithTheExit)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    {
        auto cn = env.inst->connectAsUser();
        ASSERT_TRUE(cn->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                "VALUES ('P1','1001','Baker','Ann')"))
            << cn->lastError().toStdString();
    }
    const QStringList before = QSqlDatabase::connectionNames();
    registerProgramCompanions();
    env.logOnDirectly();
    gCurrentUser->setPassword(env.inst->password());
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const std::weak_ptr<platform::db::Connection> session = gVars->Connection();
    roadtest::RealBoxes boxes;

    QApplication::setActiveWindow(w);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "Tools", "Customizer"));
    QApplication::setActiveWindow(w);
    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "Settings", "Document Delivery"));
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Baker"));
    QTest::mouseClick(w->patientsPage->cmdNewAttachment, Qt::LeftButton);
    settleEvents();
    ASSERT_TRUE(vault::frmMain::existing()) << boxes.seen.join('\n').toStdString();
    QApplication::setActiveWindow(w);

    ASSERT_NO_FATAL_FAILURE(chooseFromMenuBar(w, "File", "Exit"));
    ASSERT_TRUE(QTest::qWaitFor(programEnding, 10000)) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(programExitCode(), 0);
    releaseProcessValues();
    releaseSingleInstance();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(vault::frmMain::existing());
    EXPECT_EQ(windowsLeft().toStdString(), "");
    EXPECT_TRUE(session.expired());
    EXPECT_EQ(QSqlDatabase::connectionNames().join(' ').toStdString(), before.join(' ').toStdString());
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, ProgramEnd, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
