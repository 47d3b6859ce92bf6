// The values typed into the NIP panel at the program's end, through the real
// main window on an X server with a window manager (tools/on-x11-screen.sh):
// the NIP opened by a double click on its node, a blood pressure typed over
// and a Problem List cell typed into with its editor left open, all by the
// server's keys and clicks. Every close that can ask (File > Exit, the
// window manager's close, Tools > Log in as another user) asks the panel's
// own question, in its real box, twice over, and No keeps the program, the
// panel and what was typed; a TERM signal then keeps the values in a file
// beside the patient's documents and raises no box.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <csignal>
#include <unistd.h>

#include "EditorTestEnv.h"
#include "NipDemo.h"
#include "ProgramWindows.h"
#include "ProgramCompanions.h"
#include "RecipientsWindowRoad.h"
#include "TreeMenuRoad.h"
#include "XRoad.h"
#include "cNIP.h"
#include "mainModule.h"
#include "patients/PatientsTab.h"
#include "settings.h"
#include "ucNIPPanel.h"
#include "ui.h"

namespace {

// A menu of the menu bar opened by its access key and its entry chosen by its
// own, through the X server; what the entry brings up (a box) is answered
// meanwhile by the boxes' helper.
bool chooseByKeys(const QString& menuKey, const QString& entryKey)
{
    if (!xroad::key(menuKey))
        return false;
    if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000))
        return false;
    QTest::qWait(100);
    return xroad::key(entryKey);
}

// A double click of the real mouse on the widget's point.
bool doubleClick(QWidget* widget, const QPoint& at)
{
    const QPoint global = widget->mapToGlobal(at);
    // (The pointer may stand there already: a move that moves nothing is
    // waited for in vain with --sync.)
    if (!xroad::xdo({"mousemove", QString::number(global.x()), QString::number(global.y())}))
        return false;
    QTest::qWait(150);
    return xroad::xdo({"click", "--repeat", "2", "--delay", "80", "1"});
}

using progwin::fileText;

}  // namespace

TEST(NipEndOnX11, EveryCloseThatCanAskAsksAboutTheNipAndASignalKeepsItsValues)
{
    if (!xroad::onX())
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    etest::EditorEnv env(0, true);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const QString patient = env.demo.patientID;
    const qlonglong encounter = 7701;
    QString nipTable, problemsTable, problemsColumn;
    {
        const auto admin = stest::adminConnection();
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "NIPEnabled", "True"));
        ASSERT_FALSE(bGetDefaults());
        QString why;
        ASSERT_TRUE(nipdemo::makeDemoStructure(admin.get(), why)) << why.toStdString();
        cNIP structure;
        structure.LoadStructure(admin.get());
        nipTable = structure.TableName(1);
        problemsTable = structure.TableName(3);
        problemsColumn = structure.fieldName(3, 1);
        ASSERT_TRUE(admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[ProviderID],"
                                   "[LocationID],[EncounterDate],[Description]) VALUES(?,1,?,1,1,?,'Intake')",
                                   {encounter, patient, QDateTime(QDate(2026, 3, 4), QTime(9, 0))}))
            << admin->lastError().toStdString();
        ASSERT_TRUE(admin->execute("INSERT INTO [" + nipTable + "]([EncounterID],[" + structure.fieldName(1, 1) +
                                       "]) VALUES(?,'110/70')",
                                   {encounter}))
            << admin->lastError().toStdString();
        ASSERT_TRUE(admin->execute("INSERT INTO [" + problemsTable + "]([EncounterID],[" + problemsColumn +
                                       "]) VALUES(?,'Headache|Hypertension')",
                                   {encounter}))
            << admin->lastError().toStdString();
    }
    const auto stored = [&](const QString& table, const QString& column) {
        return env.cell("SELECT [" + column + "] FROM [" + table + "] WHERE [EncounterID]=?", {encounter});
    };
    registerProgramCompanions();
    frmEditor* w = env.load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    installTerminationHandler();
    ui::clearScript();  // every box is the real one, in its own modal loop
    roadtest::RealBoxes boxes;
    ASSERT_TRUE(xroad::activate(w));

    // The NIP opened by a double click on its node.
    PatientsTab* tab = w->patientsPage;
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(tab, "Sample"));
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + patient)));
    settleEvents();
    PatientsTreeModel::Node* node = tab->nodeByKey("NIP:" + QString::number(encounter));
    ASSERT_TRUE(node);
    const QModelIndex nipAt = tab->model()->indexOf(node);
    tab->treeViewP->scrollTo(nipAt);
    ASSERT_TRUE(doubleClick(tab->treeViewP->viewport(), tab->treeViewP->visualRect(nipAt).center()));
    ucNIPPanel* nip = w->ucNIPPanel1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return nip->isVisible() && nip->nipShown(); }, 10000));

    // A blood pressure typed over the stored one.
    auto* pressure = qobject_cast<QLineEdit*>(nip->nip()->FieldControl(1, 1));
    ASSERT_TRUE(pressure);
    ASSERT_TRUE(xroad::click(pressure, pressure->rect().center()));
    ASSERT_TRUE(xroad::key("ctrl+a"));
    ASSERT_TRUE(xroad::type("120/80"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressure->text() == "120/80"; }, 5000));

    // The Problem List's first cell typed into, its editor left open.
    QTabBar* tabs = nip->atNips->tabBar();
    ASSERT_TRUE(xroad::click(tabs, tabs->tabRect(2).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return nip->atNips->currentIndex() == 2; }, 5000));
    auto* problems = qobject_cast<QTableView*>(nip->nip()->FieldControl(3, 1));
    ASSERT_TRUE(problems);
    int column = -1;
    for (int c = 0; c < problems->model()->columnCount(); ++c)
        if (problems->model()->headerData(c, Qt::Horizontal).toString() == nip->nip()->Caption(3, 1))
            column = c;
    ASSERT_GE(column, 0);
    const QModelIndex first = problems->model()->index(0, column);
    ASSERT_EQ(first.data().toString(), "Headache");
    const auto typeIntoCell = [&](const QString& text) {
        ASSERT_TRUE(doubleClick(problems->viewport(), problems->visualRect(first).center()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return problems->indexWidget(first) != nullptr; }, 5000));
        ASSERT_TRUE(xroad::key("ctrl+a"));
        ASSERT_TRUE(xroad::type(text));
        auto* editor = qobject_cast<QLineEdit*>(problems->indexWidget(first));
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->text() == text; }, 5000));
    };
    ASSERT_NO_FATAL_FAILURE(typeIntoCell("Low back pain"));
    ASSERT_EQ(first.data().toString(), "Headache") << "the cell's editor is still open";

    // Answered by Esc through the X server: the box's No.
    const QString question = "Are you sure you want to cancel the changes made to this Nip? -> Esc";
    const struct {
        const char* road;
        std::function<bool()> take;
    } roads[] = {
        {"File > Exit", [] { return chooseByKeys("alt+f", "x"); }},
        {"the window manager's close", [] { return xroad::key("alt+F4"); }},
        {"File > Exit again", [] { return chooseByKeys("alt+f", "x"); }},
        {"the window manager's close again", [] { return xroad::key("alt+F4"); }},
        {"Tools > Log in as another user", [] { return chooseByKeys("alt+t", "l"); }},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        ASSERT_TRUE(xroad::activate(w));
        boxes.seen.clear();
        boxes.answers = {"x:<Esc>"};
        ASSERT_TRUE(r.take());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.isEmpty() && !QApplication::activeModalWidget(); },
                                    10000))
            << boxes.seen.join('\n').toStdString();
        settleEvents();
        // Its own question, once; No keeps the program, the panel and every value.
        EXPECT_EQ(boxes.seen.join('\n').toStdString(), question.toStdString());
        EXPECT_FALSE(programEnding());
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(nip->isVisible());
        EXPECT_TRUE(nip->dataChanged());
        EXPECT_EQ(pressure->text(), "120/80");
        // The cell's editor was committed before the question: its text is the cell's.
        EXPECT_EQ(first.data().toString(), "Low back pain");
        EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
    }
    // Nothing of it was stored.
    EXPECT_EQ(stored(nipTable, nip->nip()->fieldName(1, 1)), "110/70");
    EXPECT_EQ(stored(problemsTable, problemsColumn), "Headache|Hypertension");

    // The cell typed into once more, its editor open, when the signal comes:
    // no box, the values in a file beside the patient's documents, said in the
    // logs and noted for the next start.
    ASSERT_NO_FATAL_FAILURE(typeIntoCell("Sciatica"));
    const QString folder = gSharedDir + "/patientDocs/" + patient;
    boxes.seen.clear();
    ui::clearTranscript();
    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([] { return programEnding(); }, 10000));
    EXPECT_EQ(programExitCode(), 0);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    for (const QString& line : ui::transcript())
        EXPECT_TRUE(line.startsWith("NotShown.")) << line.toStdString();
    const QStringList kept = QDir(folder).entryList({patient + "-NIP-unsaved-*.txt"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
    const QString text = fileText(folder + "/" + kept[0]);
    EXPECT_TRUE(text.contains("Blood pressure: 120/80")) << text.toStdString();
    EXPECT_TRUE(text.contains("Sciatica")) << text.toStdString();
    EXPECT_TRUE(text.contains("Hypertension")) << text.toStdString();
    EXPECT_TRUE(text.contains("signal TERM")) << text.toStdString();
    const QStringList notices = GetAllSettingKeys("scrivmain.exe", "UnsavedTextAtEnd");
    ASSERT_EQ(notices.size(), 1);
    const QString notice = GetSetting("scrivmain.exe", "UnsavedTextAtEnd", notices[0]);
    EXPECT_TRUE(notice.contains("the NIP \"Intake\" of the patient " + patient)) << notice.toStdString();
    EXPECT_TRUE(notice.contains("they were kept in " + folder + "/" + kept[0] + ".")) << notice.toStdString();
    // Never saved.
    EXPECT_EQ(stored(nipTable, nip->nip()->fieldName(1, 1)), "110/70");
    resetProgramEnding();
}
