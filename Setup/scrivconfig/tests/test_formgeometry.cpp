// Every form of the setup wizard as a user meets it, reached through the
// buttons a user presses, at its size and at its smallest: no control outside
// its parent, none over another, no caption cut.
#include <QLabel>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTimer>

#include "ConfigFixture.h"
#include "GeometryAtSizes.h"
#include "frmAdminLogon.h"
#include "frmMatchMandatory.h"

using namespace configtest;

namespace {
// Each entry of the box chosen in turn, as a user picks it from the list.
void checkEveryChoice(QWidget* window, QComboBox* box, const char* what)
{
    for (int i = 0; i < box->count(); ++i) {
        SCOPED_TRACE(std::string(what) + " " + box->itemText(i).toStdString());
        box->setCurrentIndex(i);
        expectGeometrySoundAtItsSizes(window);
    }
}
}  // namespace

// The road of a new installation: splash, welcome, database options (file and
// server), company information, fields, field options and the finish page.
TEST_F(ConfigTest, EveryPageOfTheCreateRoadIsLaidOutSound)
{
    makeProgramFolder();
    ui::clearScript();  // the pages themselves, not an unattended run
    ASSERT_TRUE(StartUp());
    frmAvelline* splash = frmAvelline::instance();
    ASSERT_NE(splash, nullptr);
    {
        SCOPED_TRACE("splash");
        expectGeometrySoundAtItsSizes(splash);
    }
    splash->timAbout_Timer();
    frmWelcome* welcome = frmWelcome::instance();
    ASSERT_NE(welcome, nullptr);
    {
        SCOPED_TRACE("welcome");
        expectGeometrySoundAtItsSizes(welcome);
    }
    welcome->cmdNext->click();
    frmDBOptions* w = frmDBOptions::instance();
    ASSERT_NE(w, nullptr);
    {
        SCOPED_TRACE("database options, file installation");
        expectGeometrySoundAtItsSizes(w);
    }
    w->optLocationKind[1]->click();
    {
        SCOPED_TRACE("database options, server installation");
        expectGeometrySoundAtItsSizes(w);
    }
    w->optLocationKind[0]->click();
    w->txtDataFolder->setText(base() + "/practice");
    w->txtAdminPassword->setText("Admin-pass-42");
    w->txtAdminPassword2->setText("Admin-pass-42");
    w->cmdDBOptions->click();
    ASSERT_EQ(w->currentTab(), 2);
    {
        SCOPED_TRACE("company information");
        expectGeometrySoundAtItsSizes(w);
    }
    w->cmdNext->click();
    ASSERT_EQ(w->currentTab(), 3);
    {
        SCOPED_TRACE("fields");
        expectGeometrySoundAtItsSizes(w);
    }
    w->cmdNewDB1->click();
    ASSERT_EQ(w->currentTab(), 4);
    w->lstInputFlds->setCurrentRow(0);
    {
        SCOPED_TRACE("field options");
        expectGeometrySoundAtItsSizes(w);
    }
    ui::setScriptedAnswers({"OK"});
    w->cmdWriteDB->click();
    ASSERT_EQ(w->currentTab(), 5);
    ASSERT_TRUE(w->lastRunSucceeded()) << w->lblWorkProgress->text().toStdString();
    {
        SCOPED_TRACE("finish");
        expectGeometrySoundAtItsSizes(w);
    }
}

// The outside source: the connection frame with every driver of both
// providers chosen, the table frame, and the matching window.
TEST_F(ConfigTest, TheOutsideSourceFramesAndTheMatchingWindowAreLaidOutSound)
{
    frmDBOptions* w = startOnOutsideSource();
    const QString outside = outsideFile();
    ASSERT_TRUE(w && w->frontWidget() == w->fraExternalDB);
    w->optProviderType[1]->click();
    checkEveryChoice(w, w->cboProviderType, "ODBC driver");
    w->optLogin[1]->click();
    w->optProviderType[0]->click();
    w->optDataSource[0]->click();
    checkEveryChoice(w, w->cboProviderType, "built-in driver");
    w->cboProviderType->setCurrentText("QSQLITE");
    w->txtLocalDB->setText(outside);
    w->cmdTestConnection->click();
    w->cmdDBConnect->click();
    ASSERT_EQ(w->frontWidget(), w->fraTblSelect);
    w->lstExternalTbl->setCurrentRow(
        w->lstExternalTbl->row(w->lstExternalTbl->findItems("PracticePatients", Qt::MatchExactly).first()));
    {
        SCOPED_TRACE("table choice");
        expectGeometrySoundAtItsSizes(w);
    }
    // A table without the mandatory fields opens the matching window.
    w->lstExternalTbl->setCurrentRow(
        w->lstExternalTbl->row(w->lstExternalTbl->findItems("Other", Qt::MatchExactly).first()));
    bool matchingShown = false;
    QTimer poll;
    whenMatchingShows(poll, [&matchingShown](frmMatchMandatory* m) {
        matchingShown = true;
        SCOPED_TRACE("Mandatory Fields");
        expectGeometrySoundAtItsSizes(m);
        m->cmdCancel->click();
    });
    w->cmdExternalDB->click();
    EXPECT_TRUE(matchingShown);
}

TEST_F(ConfigTest, TheAdministratorLogOnIsLaidOutSound)
{
    ui::clearScript();  // the form itself, not its scripted answers
    frmAdminLogon logon;
    expectModalGeometrySound([&] { EXPECT_FALSE(logon.display()); });
}

// The first page over a current installation: update and skip offered, the
// reason button shown.
TEST_F(ConfigTest, TheOptionsPageOverAnInstallationIsLaidOutSound)
{
    testinst::TestInstallation inst;
    frmDBOptions* w = startOverInstallation(inst);
    ASSERT_TRUE(w && gDBCreated);
    ASSERT_FALSE(w->cmdWhyNotUpgrade->isHidden());
    expectGeometrySoundAtItsSizes(w);
}

// The road over an older installation, as the wizard's own clicks take it:
// the first page offering the update, the work page while the update runs,
// then the page the finished update leaves, or the one a failed update leaves.
class UpdateRoadGeometry : public ConfigTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override
    {
        CKZVDBUpdate::rebuildStageHook() = nullptr;
        ConfigTest::TearDown();
    }
};

TEST_P(UpdateRoadGeometry, EveryPageIsLaidOutSound)
{
    const bool fails = GetParam();
    testinst::TestInstallation inst;
    ASSERT_NO_FATAL_FAILURE(markAsVersionFour(inst));
    ui::clearScript();  // the pages themselves, not an unattended run
    frmDBOptions* w = startWizard();
    ASSERT_TRUE(w && gDBCreated);
    ASSERT_TRUE(w->optDBoptions[2]->isEnabled());
    // The user clicks the option the wizard chose: it stays chosen.
    w->optDBoptions[2]->click();
    EXPECT_TRUE(w->optDBoptions[2]->isChecked());
    {
        SCOPED_TRACE("first page, update offered");
        expectGeometrySoundAtItsSizes(w);
    }
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    bool sawWork = false;
    CKZVDBUpdate::rebuildStageHook() = [&](const QString& stage) {
        if (stage == "copy") {
            sawWork = true;
            SCOPED_TRACE("work page while the update runs");
            expectGeometrySoundAtItsSizes(w);
        }
        // The rebuild's result loses a table the version steps need.
        if (fails && stage == "steps") {
            platform::db::Connection cn;
            if (cn.openFile(folder + "/convert.mdb"))
                cn.execute("DROP TABLE ProgUtils");
        }
    };
    ui::setScriptedAnswers({"OK", "OK"});
    w->cmdDBOptions->click();
    CKZVDBUpdate::rebuildStageHook() = nullptr;
    EXPECT_TRUE(sawWork);
    ASSERT_EQ(w->lastRunSucceeded(), !fails) << w->lblWorkProgress->text().toStdString() << transcriptText().toStdString();
    SCOPED_TRACE(fails ? "the page a failed update leaves" : "the finish page after the update");
    expectGeometrySoundAtItsSizes(w);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, UpdateRoadGeometry, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Failing" : "Succeeding"; });
