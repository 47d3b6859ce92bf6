// An account whose Write and Delete boxes the administrator cleared in the
// user manager's window logs on to the main program: an exam double-clicked
// in its tree opens as a final one does, read-only, and its keys take no lock;
// its saves of a patient and of a contact are each refused with the message
// and nothing is written, through the real windows; the database refuses the
// account's changes too, a server also to a connection that never heard of them.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include "BuildPaths.h"
#include "ChangeRights.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "RecipientsWindowRoad.h"
#include "ServerRoles.h"
#include "TreeMenuRoad.h"
#include "compose/ComposePage.h"
#include "patients/PatientsTab.h"
#include "records/EntryLineEdit.h"
#include "records/RecordEditorForms.h"
#include "records/RecordHost.h"
#include "records/frmPatients.h"
#include "records/frmRefMgr.h"
#include "startup/fieldStructure.h"

namespace {

using platform::db::changeRefusalText;
using platform::db::RightToDelete;
using platform::db::RightToWrite;

// Runs `step` on the modal form of type T once it is up; closes it by the
// button given when the step left it open, so that a refused save cannot hang the test.
template <typename T>
void whenUp(const std::function<void(T*)>& step, QPushButton* T::*closeButton, bool* seen)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, step, closeButton, seen] {
        auto* form = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!form || !form->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        *seen = true;
        step(form);
        if (form->isVisible())
            QTest::mouseClick(form->*closeButton, Qt::LeftButton);
    });
    poll->start();
}

// Clears a box and types the text into it, as a user does.
void typeOver(QLineEdit* box, const QString& text)
{
    QTest::mouseClick(box, Qt::LeftButton);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

class AccountWithoutWrite : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override
    {
        recordEditors() = RecordEditorFactories{};
        recordHost() = RecordHost{};
        if (GetParam() == 1 && !mAccount.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(mAccount));
    }
    QString mAccount;
};

TEST_P(AccountWithoutWrite, AnExamOpensReadOnlyAndSavesOfAPatientAndAContactAreRefused)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam(), true);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const DemoDocuments& demo = env.demo;

    // The account, made by the administrator in the user manager's window: a
    // program of its own, started on this installation.
    mAccount = "reader_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const QString password = "Reader-pass-1";
    {
        QProcessEnvironment pe = env.inst->environment();
        pe.insert("QT_QPA_PLATFORM", "offscreen");
        pe.insert("SCRIVANA_TEST_NEW_ACCOUNT", mAccount);
        pe.insert("SCRIVANA_TEST_NEW_PASSWORD", password);
        pe.remove("SCRIVANA_UI_ANSWERS");
        pe.remove("SCRIVANA_UI_TRANSCRIPT");
        QProcess manager;
        manager.setProcessEnvironment(pe);
        manager.setProcessChannelMode(QProcess::MergedChannels);
        manager.start(QString::fromUtf8(TEST_SCRIVUSERS_PATH),
                      {"--gtest_filter=AccountForTheMainProgram.ReadOnlyAccountMadeThroughTheWindow"});
        ASSERT_TRUE(manager.waitForFinished(120000));
        const QString said = QString::fromUtf8(manager.readAll());
        ASSERT_EQ(manager.exitStatus(), QProcess::NormalExit) << said.toStdString();
        ASSERT_EQ(manager.exitCode(), 0) << said.toStdString();
        ASSERT_TRUE(said.contains("[  PASSED  ] 1 test") && !said.contains("SKIPPED")) << said.toStdString();
    }

    // What the rows hold before the account logs on.
    const auto cell = [&](const QString& sql, const QVariantList& params) {
        return env.cell(sql, params).toStdString();
    };
    const std::string examText = cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey});
    const std::string patientName = cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID});
    const std::string contactName =
        cell("SELECT lastName FROM Referrals WHERE number=?", {qlonglong(demo.contactNumber)});
    ASSERT_FALSE(examText.empty() || patientName.empty() || contactName.empty());

    // The account logs on as the log-on form does it: its connection, then its user record.
    auto own = std::make_shared<platform::db::Connection>();
    ASSERT_TRUE(own->open(env.inst->databasePath(), env.inst->workgroupPath(), mAccount, password))
        << own->lastError().toStdString();
    gVars->setConnection(own);
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->LoadUser(mAccount);
    gCurrentUser->setEditorFontName(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    EXPECT_TRUE(own->mayChange(platform::db::RightToRead));
    EXPECT_FALSE(own->mayChange(RightToWrite));
    EXPECT_FALSE(own->mayChange(RightToDelete));
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    // A workstation with a printer, as a practice's have: the preview asks for one.
    ui::setScriptedPrinters({"Office Laser"});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    frmEditor* w = env.load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ui::clearScript();  // from here every box is the real one
    roadtest::RealBoxes boxes;
    const QString refusal = changeRefusalText(RightToWrite);

    // The exam, double-clicked in the tree, twice: shown in the preview as a
    // final document is, without its compose tab; the keys typed change
    // nothing, take no lock and bring up no box. Closed without a question.
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Sample"));
    PatientsTab* tab = w->patientsPage;
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
    settleEvents();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        boxes.seen.clear();
        PatientsTreeModel::Node* exam = tab->nodeByKey(demo.examKey);
        ASSERT_TRUE(exam);
        const QModelIndex at = tab->model()->indexOf(exam);
        tab->treeViewP->scrollTo(at);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
        QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
        settleEvents();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName(), demo.examKey);
        EXPECT_EQ(w->selectedTabKey(), "tabPreview");
        EXPECT_FALSE(w->tabMain->isTabVisible(1));
        EXPECT_TRUE(w->composePage->txtEditor->isReadOnly());
        QApplication::setActiveWindow(w);
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(w);
        QTest::keyClicks(focus, " Seen again today.");
        settleEvents();
        EXPECT_FALSE(w->currentDocument()->DocText().contains("Seen again today."));
        EXPECT_FALSE(w->currentDocument()->Locked());
        EXPECT_EQ(cell("SELECT LockedBy FROM Documents WHERE ReferenceID=?", {demo.examKey}), "");
        EXPECT_FALSE(w->tools().isEnabled("ID_Save"));
        ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Close Document"}));
        settleEvents();
        EXPECT_FALSE(w->currentDocument());
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        EXPECT_EQ(cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey}), examText);
        EXPECT_EQ(cell("SELECT LockedBy FROM Documents WHERE ReferenceID=?", {demo.examKey}), "");
    }

    // The patient: found, chosen, its editor's last name typed over, Save.
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Sample"));
    boxes.seen.clear();
    bool seen = false;
    whenUp<frmPatients>(
        [](frmPatients* f) {
            typeOver(f->patBox[f->field("LASTNAME")->box], "Changed");
            QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        },
        &frmPatients::cmdCancel, &seen);
    w->ID_EDIT_PATIENT();
    ASSERT_TRUE(seen);
    EXPECT_EQ(boxes.seen.join('\n').toStdString(), (refusal + " -> OK").toStdString());
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID}), patientName);

    // The contact: its node under the patient clicked, its editor's last name typed over, Save.
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
    settleEvents();
    PatientsTreeModel::Node* contact =
        tab->nodeByKey("referral-" + demo.patientID + "-" + QString::number(demo.contactNumber));
    ASSERT_TRUE(contact);
    const QModelIndex at = tab->model()->indexOf(contact);
    tab->treeViewP->scrollTo(at);
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
    settleEvents();
    boxes.seen.clear();
    seen = false;
    whenUp<frmRefMgr>(
        [](frmRefMgr* f) {
            for (const auto& field : REFERRAL_FIELDS_CLCTN)
                if (field.fieldName == "lastName")
                    typeOver(f->refBox.value(field.ControlIndex), "Changed");
            QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        },
        &frmRefMgr::cmdClose, &seen);
    w->ID_EDIT_REFERRAL();
    ASSERT_TRUE(seen);
    EXPECT_EQ(boxes.seen.join('\n').toStdString(), (refusal + " -> OK").toStdString());
    EXPECT_EQ(cell("SELECT lastName FROM Referrals WHERE number=?", {qlonglong(demo.contactNumber)}), contactName);

    // The database itself: the account's own connection, and on a server a
    // fresh one that was never told the account's permissions.
    platform::db::Connection fresh;
    ASSERT_TRUE(fresh.open(env.inst->databasePath(), env.inst->workgroupPath(), mAccount, password));
    QList<platform::db::Connection*> connections{own.get()};
    if (GetParam() == 1)
        connections << &fresh;
    const struct {
        const char* sql;
        int refused;  // 0: allowed
    } statements[] = {
        {"UPDATE Documents SET DocText='x' WHERE ReferenceID=?", RightToWrite},
        {"UPDATE Documents SET deleted='1' WHERE ReferenceID=?", RightToDelete},
        {"DELETE FROM printinfo WHERE referenceID=?", RightToDelete},
        {"UPDATE Documents SET Locked=-1, LockedBy='x' WHERE ReferenceID=?", 0},
        {"UPDATE Documents SET Locked=0, LockedBy='' WHERE ReferenceID=?", 0},
        {"UPDATE printinfo SET docprinted=-1 WHERE referenceID=?", 0},
    };
    for (platform::db::Connection* cn : connections) {
        for (const auto& s : statements) {
            SCOPED_TRACE(s.sql);
            const bool ran = cn->execute(s.sql, {demo.examKey});
            EXPECT_EQ(ran, s.refused == 0) << cn->lastError().toStdString();
            if (s.refused)
                EXPECT_TRUE(cn->lastError().contains(changeRefusalText(s.refused))) << cn->lastError().toStdString();
        }
    }
    EXPECT_EQ(cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey}), examText);
    EXPECT_EQ(cell("SELECT COUNT(*) FROM printinfo WHERE referenceID=?", {demo.examKey}), "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountWithoutWrite, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
