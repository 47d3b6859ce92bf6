// An account whose Write and Delete boxes the administrator cleared in the
// user manager's window logs on to the main program: an exam double-clicked
// in its tree opens as a final one does, read-only, and its keys take no lock;
// its saves of a patient and of a contact are each refused with the message
// and nothing is written, through the real windows; the database refuses the
// account's changes too, a server also to a connection that never heard of them.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include "BuildPaths.h"
#include "ChangeRights.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "AccountStore.h"
#include "LogOnAgainRoad.h"
#include "RecipientsWindowRoad.h"
#include "RecordWindowRoad.h"
#include "ServerRoles.h"
#include "TreeMenuRoad.h"
#include "mainModule.h"
#include "compose/ComposePage.h"
#include "patients/PatientsTab.h"
#include "records/EntryLineEdit.h"
#include "records/RecordEditorForms.h"
#include "records/RecordHost.h"
#include "records/frmPatients.h"
#include "records/frmRefMgr.h"
#include "startup/frmAvelline.h"
#include "startup/frmLogin.h"
#include "settings.h"
#include "startup/fieldStructure.h"
#include "ucNIPPanel.h"
#include "cNIP.h"
#include "NipDemo.h"
#include "frmMain.h"
#include "frmScan.h"
#include "patients/vault/VaultAttachmentManager.h"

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
        attachmentManagerFactory() = nullptr;
        if (GetParam() == 1 && !mAccount.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(mAccount));
    }
    // The account, made by the administrator in the user manager's window with
    // the boxes named cleared ("Write,Delete" or "Delete"): a program of its
    // own, started on this installation.
    void makeAccount(etest::EditorEnv& env, const QString& password, const QString& clear)
    {
        mAccount = "reader_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
        QProcessEnvironment pe = env.inst->environment();
        pe.insert("QT_QPA_PLATFORM", "offscreen");
        pe.insert("SCRIVANA_TEST_NEW_ACCOUNT", mAccount);
        pe.insert("SCRIVANA_TEST_NEW_PASSWORD", password);
        pe.insert("SCRIVANA_TEST_CLEAR_RIGHTS", clear);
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
    // The account, made by the administrator through the account store, and
    // the way to change its boxes as the user manager's Save does it (the
    // account's row of permissions, then the store).
    struct Writer {
        std::shared_ptr<platform::db::Connection> admin;
        std::unique_ptr<platform::db::AccountStore> store;
        QString account;
        void setRights(int level) const
        {
            ASSERT_TRUE(gSetValue(admin.get(), "UserDB", platform::db::changeRightsKey(account), QString::number(level)))
                << admin->lastError().toStdString();
            ASSERT_TRUE(store->setChangeRights(account, level)) << store->lastError().toStdString();
        }
    };
    void makeWriter(etest::EditorEnv& env, const QString& password, Writer& writer)
    {
        mAccount = "writer_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
        writer.account = mAccount;
        writer.admin = env.inst->connectAsAdmin();
        ASSERT_TRUE(writer.admin && writer.admin->isOpen());
        writer.store = platform::db::AccountStore::forConnection(*writer.admin);
        ASSERT_TRUE(writer.store);
        writer.store->grantGroupRights(writer.admin->tables());
        ASSERT_TRUE(writer.store->createAccount(mAccount, password, {"Users"})) << writer.store->lastError().toStdString();
    }
    // The account logs on as the log-on form does it: its connection, then its user record.
    std::shared_ptr<platform::db::Connection> logOn(etest::EditorEnv& env, const QString& password)
    {
        auto own = std::make_shared<platform::db::Connection>();
        EXPECT_TRUE(own->open(env.inst->databasePath(), env.inst->workgroupPath(), mAccount, password))
            << own->lastError().toStdString();
        gVars->setConnection(own);
        gCurrentUser = std::make_shared<cUser>();
        gCurrentUser->LoadUser(mAccount);
        gCurrentUser->setPassword(password);
        gCurrentUser->setEditorFontName(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        return own;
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

    const QString password = "Reader-pass-1";
    makeAccount(env, password, "Write,Delete");
    if (HasFatalFailure())
        return;

    // What the rows hold before the account logs on.
    const auto cell = [&](const QString& sql, const QVariantList& params) {
        return env.cell(sql, params).toStdString();
    };
    const std::string examText = cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey});
    const std::string patientName = cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID});
    const std::string contactName =
        cell("SELECT lastName FROM Referrals WHERE number=?", {qlonglong(demo.contactNumber)});
    ASSERT_FALSE(examText.empty() || patientName.empty() || contactName.empty());

    const auto own = logOn(env, password);
    ASSERT_TRUE(own->isOpen());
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

// An account whose Delete box alone the administrator cleared saves its work
// on every road that rewrites rows or writes a record's delete mark as it
// stands: a letter with its recipient, a patient, a contact, NIP values and
// an attachment filed by the attachment manager. A delete is refused with the
// one message, and nothing is written; the database refuses it too.
TEST_P(AccountWithoutWrite, AnAccountWithoutDeleteSavesItsWorkAndIsRefusedADelete)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam(), true);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const DemoDocuments& demo = env.demo;
    // NIPs on with the demo's structure, as the demo installation has them.
    {
        const auto admin = stest::adminConnection();
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "NIPEnabled", "True"));
        ASSERT_FALSE(bGetDefaults());
        QString why;
        ASSERT_TRUE(nipdemo::makeDemoStructure(admin.get(), why)) << why.toStdString();
    }
    const QString password = "Writer-pass-1";
    makeAccount(env, password, "Delete");
    if (HasFatalFailure())
        return;
    const auto cell = [&](const QString& sql, const QVariantList& params = {}) {
        return env.cell(sql, params).toStdString();
    };
    const std::string recipients = cell("SELECT COUNT(*) FROM DocumentContacts WHERE documentID=?", {demo.letterKey});
    ASSERT_NE(recipients, "0");

    const auto own = logOn(env, password);
    ASSERT_TRUE(own->isOpen());
    EXPECT_TRUE(own->mayChange(RightToWrite));
    EXPECT_FALSE(own->mayChange(RightToDelete));
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    registerAttachmentManager();
    frmEditor* w = env.load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ui::clearScript();  // from here every box is the real one
    roadtest::RealBoxes boxes;

    // The letter: opened, typed into, File > Save; its recipient rows are rewritten.
    env.open(demo.letterKey);
    ASSERT_TRUE(w->currentDocument());
    QApplication::setActiveWindow(w);
    QPlainTextEdit* editor = w->composePage->txtEditor;
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " Sent today.");
    ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Save"}));
    settleEvents();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(QString::fromStdString(cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.letterKey}))
                    .contains("Sent today."));
    EXPECT_EQ(cell("SELECT COUNT(*) FROM DocumentContacts WHERE documentID=?", {demo.letterKey}), recipients);
    boxes.answers = {"No"};  // not finalized
    ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Close Document"}));
    settleEvents();
    ASSERT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();

    // The patient: its editor's last name typed over, Save (its delete mark written as it stands).
    PatientsTab* tab = w->patientsPage;
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(tab, "Sample"));
    boxes.seen.clear();
    bool seen = false;
    whenUp<frmPatients>(
        [](frmPatients* f) {
            typeOver(f->patBox[f->field("LASTNAME")->box], "Sampler");
            QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        },
        &frmPatients::cmdCancel, &seen);
    w->ID_EDIT_PATIENT();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID}), "Sampler");

    // The contact: its node clicked, its editor's last name typed over, Save.
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
    settleEvents();
    const QString contactKey = "referral-" + demo.patientID + "-" + QString::number(demo.contactNumber);
    PatientsTreeModel::Node* contact = tab->nodeByKey(contactKey);
    ASSERT_TRUE(contact);
    QModelIndex at = tab->model()->indexOf(contact);
    tab->treeViewP->scrollTo(at);
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
    settleEvents();
    seen = false;
    whenUp<frmRefMgr>(
        [](frmRefMgr* f) {
            for (const auto& field : REFERRAL_FIELDS_CLCTN)
                if (field.fieldName == "lastName")
                    typeOver(f->refBox.value(field.ControlIndex), "Carterton");
            QTest::mouseClick(f->cmdSave, Qt::LeftButton);
        },
        &frmRefMgr::cmdClose, &seen);
    w->ID_EDIT_REFERRAL();
    ASSERT_TRUE(seen);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(cell("SELECT lastName FROM Referrals WHERE number=?", {qlonglong(demo.contactNumber)}), "Carterton");

    // NIP values: "Exam Information" on the patient, a provider chosen and a
    // value typed with the keys, Save.
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(tab, "Sampler"));
    QTest::mouseClick(tab->cmdNewNip, Qt::LeftButton);
    settleEvents();
    ucNIPPanel* nip = w->ucNIPPanel1;
    ASSERT_TRUE(nip->isVisible()) << boxes.seen.join('\n').toStdString();
    QTest::keyClick(nip->pvcEncounterInfo, Qt::Key_Down);
    ASSERT_GE(nip->pvcEncounterInfo->currentIndex(), 0);
    auto* pressure = qobject_cast<QLineEdit*>(nip->nip()->FieldControl(1, 1));
    ASSERT_TRUE(pressure);
    QTest::mouseClick(pressure, Qt::LeftButton);
    QTest::keyClicks(pressure, "120/80");
    QTest::mouseClick(nip->cmdNipButton[0], Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_FALSE(nip->isVisible());
    const QString nipTable = nip->nip()->TableName(1);
    EXPECT_EQ(cell("SELECT " + nip->nip()->fieldName(1, 1) + " FROM " + nipTable +
                   " WHERE EncounterID=(SELECT MAX(EncounterID) FROM Encounter WHERE PatientID=?)",
                   {demo.patientID}),
              "120/80");

    // An attachment: the attachment manager opened on the patient, New, a file chosen in the scan window.
    QTemporaryDir outside;
    const QString pdf = outside.path() + "/referral.pdf";
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    const std::string attachments = cell("SELECT COUNT(*) FROM Attachment");
    w->ID_NEW_ATTACHMENT();
    vault::frmMain* manager = vault::frmMain::existing();
    ASSERT_TRUE(manager);
    ui::setScriptedAnswers({pdf});
    stest::whenModal([] {
        if (auto* scan = qobject_cast<vault::frmScan*>(QApplication::activeModalWidget()))
            QTimer::singleShot(0, scan, [scan] { scan->cmdFile->click(); });
    });
    QTest::mouseClick(manager->cmdNew, Qt::LeftButton);
    settleEvents();
    ui::clearScript();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(std::stoi(cell("SELECT COUNT(*) FROM Attachment")), std::stoi(attachments) + 1);
    manager->unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A delete: the letter's node, the tree's own menu, "Delete Document".
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
    settleEvents();
    if (PatientsTreeModel::Node* c = tab->nodeByKey(contactKey))
        tab->treeViewP->expand(tab->model()->indexOf(c));
    settleEvents();
    PatientsTreeModel::Node* letter = tab->nodeByKey(demo.letterKey);
    ASSERT_TRUE(letter);
    at = tab->model()->indexOf(letter);
    tab->treeViewP->scrollTo(at);
    boxes.seen.clear();
    ASSERT_TRUE(treemenuroad::chooseFromNodeMenu(tab, tab->treeViewP->visualRect(at).center(), "Delete Document"));
    EXPECT_EQ(boxes.seen.join('\n').toStdString(), (changeRefusalText(RightToDelete) + " -> OK").toStdString());
    EXPECT_EQ(cell("SELECT coalesce(deleted, '') FROM Documents WHERE ReferenceID=?", {demo.letterKey}), "");

    // The database itself, on the account's connection and on a server on a
    // fresh one: what a save writes runs, what deletes is refused.
    platform::db::Connection fresh;
    ASSERT_TRUE(fresh.open(env.inst->databasePath(), env.inst->workgroupPath(), mAccount, password));
    QList<platform::db::Connection*> connections{own.get()};
    if (GetParam() == 1)
        connections << &fresh;
    const struct {
        const char* sql;
        int refused;  // 0: allowed
    } statements[] = {
        {"UPDATE Documents SET DocText=DocText, deleted=deleted WHERE ReferenceID=?", 0},
        {"DELETE FROM DocumentContacts WHERE documentID=?", 0},
        {"UPDATE Documents SET deleted='1' WHERE ReferenceID=?", RightToDelete},
        {"DELETE FROM Documents WHERE ReferenceID=?", RightToDelete},
        {"DELETE FROM printinfo WHERE referenceID=?", RightToDelete},
    };
    for (platform::db::Connection* cn : connections) {
        for (const auto& st : statements) {
            SCOPED_TRACE(st.sql);
            ASSERT_TRUE(cn->beginTransaction());
            const bool ran = cn->execute(st.sql, {demo.letterKey});
            EXPECT_EQ(ran, st.refused == 0) << cn->lastError().toStdString();
            if (st.refused)
                EXPECT_EQ(cn->lastError().toStdString(), changeRefusalText(st.refused).toStdString());
            ASSERT_TRUE(cn->rollbackTransaction());
        }
    }
    EXPECT_EQ(cell("SELECT COUNT(*) FROM DocumentContacts WHERE documentID=?", {demo.letterKey}), recipients);
    EXPECT_EQ(cell("SELECT coalesce(deleted, '') FROM Documents WHERE ReferenceID=?", {demo.letterKey}), "");
}

// Tools > Log in as another user, through the real menu and the real log-on
// form: the final document the previous user had in Preview is closed, every
// part of the window works on the new account's connection (the NIP panel
// refuses a Read-only account's save with the one message, and nothing is
// written), and the previous connection is closed (on a server its session
// ends).
TEST_P(AccountWithoutWrite, AfterALogInAsAnotherUserTheWindowHoldsTheNewAccountToItsRights)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam(), true);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const DemoDocuments& demo = env.demo;
    // NIPs on with the demo's structure, one encounter of the patient's with a value, a final prescription.
    QString nipTable, nipColumn;
    const qlonglong encounter = 7701;
    {
        const auto admin = stest::adminConnection();
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "NIPEnabled", "True"));
        ASSERT_FALSE(bGetDefaults());
        QString why;
        ASSERT_TRUE(nipdemo::makeDemoStructure(admin.get(), why)) << why.toStdString();
        cNIP structure;
        structure.LoadStructure(admin.get());
        nipTable = structure.TableName(1);
        nipColumn = structure.fieldName(1, 1);
        ASSERT_TRUE(admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[ProviderID],"
                                   "[LocationID],[EncounterDate],[Description]) VALUES(?,1,?,1,1,?,'Intake')",
                                   {encounter, demo.patientID, QDateTime(QDate(2026, 3, 4), QTime(9, 0))}))
            << admin->lastError().toStdString();
        ASSERT_TRUE(admin->execute("INSERT INTO [" + nipTable + "]([EncounterID],[" + nipColumn + "]) VALUES(?,'110/70')",
                                   {encounter}))
            << admin->lastError().toStdString();
        ASSERT_TRUE(admin->execute("UPDATE printinfo SET finalized=-1 WHERE referenceID=?", {demo.prescriptionKey}))
            << admin->lastError().toStdString();
    }
    const QString password = "Reader-pass-1";
    makeAccount(env, password, "Write,Delete");
    if (HasFatalFailure())
        return;
    const auto stored = [&] {
        return env.cell("SELECT [" + nipColumn + "] FROM [" + nipTable + "] WHERE [EncounterID]=?", {encounter})
            .toStdString();
    };

    // The installation's own user works in the window first, and shows the final prescription in Preview.
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    frmEditor* w = env.load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    const platform::db::ConnectionPtr previous = gVars->Connection();
    const QVariant previousSession =
        GetParam() == 1 ? previous->scalar("SELECT pg_backend_pid()") : QVariant();
    PatientsTab* tab = w->patientsPage;
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(tab, "Sample"));
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
    settleEvents();
    PatientsTreeModel::Node* prescription = tab->nodeByKey(demo.prescriptionKey);
    ASSERT_TRUE(prescription);
    QModelIndex at = tab->model()->indexOf(prescription);
    tab->treeViewP->scrollTo(at);
    ASSERT_TRUE(treemenuroad::chooseFromNodeMenu(tab, tab->treeViewP->visualRect(at).center(), "Preview Document"));
    ASSERT_TRUE(w->currentDocument());
    ASSERT_EQ(w->currentDocument()->FileName(), demo.prescriptionKey);

    ui::clearScript();
    roadtest::RealBoxes boxes;
    // The NIP of the patient opened from its node, a value typed over: the
    // log-in asks first whether the changes go, and "No" keeps them and the user.
    const auto openNip = [&] {
        tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
        settleEvents();
        PatientsTreeModel::Node* node = tab->nodeByKey("NIP:" + QString::number(encounter));
        if (!node)
            return;
        const QModelIndex nipAt = tab->model()->indexOf(node);
        tab->treeViewP->scrollTo(nipAt);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(nipAt).center());
        QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(nipAt).center());
        settleEvents();
    };
    ucNIPPanel* nip = w->ucNIPPanel1;
    openNip();
    ASSERT_TRUE(nip->isVisible());
    auto* pressure = qobject_cast<QLineEdit*>(nip->nip()->FieldControl(1, 1));
    ASSERT_TRUE(pressure);
    QTest::mouseClick(pressure, Qt::LeftButton);
    QTest::keyClicks(pressure, "!");
    boxes.answers = {"No"};
    ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "Tools", {"Log in as another user"}));
    settleEvents();
    EXPECT_EQ(boxes.seen.join('\n').toStdString(),
              "Are you sure you want to cancel the changes made to this Nip? -> No");
    EXPECT_TRUE(nip->isVisible());
    EXPECT_EQ(gCurrentUser->Name(), env.inst->userName());
    boxes.seen.clear();

    // Tools > Log in as another user again, "Yes" to the question; the log-on
    // form, its boxes typed into, Log On.
    boxes.answers = {"Yes"};
    const int formSeen = logOnAgainByTheForm(w, mAccount, password);
    ASSERT_EQ(formSeen, 1) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(boxes.seen.join('\n').toStdString(),
              "Are you sure you want to cancel the changes made to this Nip? -> Yes");
    boxes.seen.clear();
    // The splash takes the window up again.
    for (int i = 0; i < 100 && frmAvelline::isLoaded(); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(gCurrentUser && gCurrentUser->Name() == mAccount) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    EXPECT_FALSE(w->currentDocument());
    EXPECT_NE(gVars->Connection(), previous);
    EXPECT_FALSE(previous->isOpen());
    if (GetParam() == 1) {
        const auto admin = stest::adminConnection();
        EXPECT_EQ(admin->scalar("SELECT count(*) FROM pg_stat_activity WHERE pid=?", {previousSession}).toInt(), 0);
    }

    // The NIP again, as the new account; a value typed over; Save.
    ASSERT_FALSE(nip->isVisible());
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(tab, "Sample"));
    openNip();
    ASSERT_TRUE(nip->isVisible()) << boxes.seen.join('\n').toStdString();
    pressure = qobject_cast<QLineEdit*>(nip->nip()->FieldControl(1, 1));
    ASSERT_TRUE(pressure);
    ASSERT_EQ(pressure->text(), "110/70");
    QTest::mouseClick(pressure, Qt::LeftButton);
    pressure->selectAll();
    QTest::keyClicks(pressure, "180/95");
    boxes.seen.clear();
    QTest::mouseClick(nip->cmdNipButton[0], Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(boxes.seen.join('\n').toStdString(), (changeRefusalText(RightToWrite) + " -> OK").toStdString());
    EXPECT_EQ(stored(), "110/70");
    // The values stay in the panel, still open.
    EXPECT_TRUE(nip->isVisible());
    EXPECT_EQ(pressure->text(), "180/95");
}

// The administrator unticks Write on an account that is logged on, as the
// user manager's Save does it (the account's row of permissions, then the
// store): the account's next save of the letter it is typing into, of a
// file in the attachment manager open beside it and of a patient open in its
// window is refused with the one message, twice over,
// the entries still where they were typed and nothing written. Ticked again,
// the patient's save goes through. On a file practice an account deleted
// meanwhile, as the user manager deletes it, is refused the same way.
TEST_P(AccountWithoutWrite, RightsChangedWhileLoggedOnHoldAtTheNextSave)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam(), true);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const DemoDocuments& demo = env.demo;
    const QString password = "Writer-pass-1";
    Writer writer;
    ASSERT_NO_FATAL_FAILURE(makeWriter(env, password, writer));
    const auto& admin = writer.admin;
    const auto& store = writer.store;
    const auto setRights = [&writer](int level) { writer.setRights(level); };
    ASSERT_NO_FATAL_FAILURE(setRights(platform::db::AllChangeRights));
    const auto cell = [&](const QString& sql, const QVariantList& params) { return env.cell(sql, params); };
    const QString letterText = cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.letterKey});
    const QString lastName = cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID});

    const auto own = logOn(env, password);
    ASSERT_TRUE(own->isOpen());
    ASSERT_TRUE(own->mayChange(RightToWrite));
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    registerAttachmentManager();
    ui::setScriptedPrinters({"Office Laser"});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    frmEditor* w = env.load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ui::clearScript();  // from here every box is the real one
    roadtest::RealBoxes boxes;
    const QString refusal = changeRefusalText(RightToWrite) + " -> OK";

    // The attachment manager, opened on the patient while the account may write.
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Sample"));
    w->ID_NEW_ATTACHMENT();
    vault::frmMain* manager = vault::frmMain::existing();
    ASSERT_TRUE(manager);

    // The letter: typed into while the account may write (its lock taken), then Write unticked; File > Save, twice.
    env.open(demo.letterKey);
    ASSERT_TRUE(w->currentDocument());
    QApplication::setActiveWindow(w);
    QPlainTextEdit* editor = w->composePage->txtEditor;
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, " Typed before the change.");
    settleEvents();
    ASSERT_TRUE(w->currentDocument()->Locked());
    ASSERT_NO_FATAL_FAILURE(setRights(platform::db::RightToRead | RightToDelete));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        boxes.seen.clear();
        ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Save"}));
        settleEvents();
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(changeRefusalText(RightToWrite))) << boxes.seen[0].toStdString();
        EXPECT_EQ(cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.letterKey}), letterText);
        EXPECT_TRUE(editor->toPlainText().contains("Typed before the change."));
    }
    boxes.answers = {"No", "No"};
    ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Close Document"}));
    settleEvents();
    ASSERT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();

    // A file chosen in the attachment manager's scan window, New, twice: refused with the one message.
    QTemporaryDir outside;
    const QString pdf = outside.path() + "/referral.pdf";
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4\n%%EOF\n");
    }
    const QString attachments = cell("SELECT COUNT(*) FROM Attachment", {});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The file dialog answered from the script: the boxes meanwhile are written down as it answers them.
        ui::clearTranscript();
        ui::setScriptedAnswers({pdf});
        stest::whenModal([] {
            if (auto* scan = qobject_cast<vault::frmScan*>(QApplication::activeModalWidget()))
                QTimer::singleShot(0, scan, [scan] { scan->cmdFile->click(); });
        });
        QTest::mouseClick(manager->cmdNew, Qt::LeftButton);
        settleEvents();
        ui::clearScript();
        const QStringList told = ui::transcript().filter(changeRefusalText(RightToWrite));
        EXPECT_EQ(told.size(), 1) << ui::transcript().join('\n').toStdString();
        EXPECT_EQ(cell("SELECT COUNT(*) FROM Attachment", {}), attachments);
    }
    manager->unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The patient's Properties from its node's menu, its last name typed over,
    // Save: refused while Write is unticked, stored once it is ticked again.
    QString storedName = lastName;
    const auto patientSaves = [&](const QString& typed, const std::function<void(QDialog*)>& then) {
        return recordroad::whileUp([&] { recordroad::openPatientProperties(w, storedName); },
                                   [&](QDialog* d) {
                                       ASSERT_TRUE(recordroad::enterField(d, "LASTNAME", typed));
                                       then(d);
                                   });
    };
    const auto refusedTwice = [&](QDialog* d) {
        auto* box = qobject_cast<QLineEdit*>(recordroad::fieldControl(d, "LASTNAME"));
        ASSERT_TRUE(box);
        const QString typed = box->text();
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            boxes.seen.clear();
            recordroad::clickButton(d, "save");
            EXPECT_EQ(boxes.seen.join('\n').toStdString(), refusal.toStdString());
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(box->text(), typed);
            EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID}), storedName);
        }
    };
    ASSERT_TRUE(patientSaves("Changed", refusedTwice));
    ASSERT_TRUE(patientSaves("Changed", [&](QDialog* d) {
        ASSERT_NO_FATAL_FAILURE(setRights(platform::db::AllChangeRights));
        boxes.seen.clear();
        recordroad::clickButton(d, "save");
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        EXPECT_FALSE(d->isVisible());
    }));
    EXPECT_EQ(cell("SELECT lastName FROM Patients WHERE PatientID=?", {demo.patientID}), "Changed");
    storedName = "Changed";
    if (GetParam() == 1)
        return;

    // The account deleted as the user manager deletes one: its rows, then the account.
    ASSERT_TRUE(patientSaves("Changed again", [&](QDialog* d) {
        ASSERT_TRUE(admin->execute("DELETE FROM UserDB WHERE [Key] IN (?,?,?)",
                                   {"user" + mAccount, platform::db::changeRightsKey(mAccount), mAccount + "permis"}));
        ASSERT_TRUE(store->removeAccount(mAccount)) << store->lastError().toStdString();
        refusedTwice(d);
    }));
}

// The administrator gives Write back to an account that logged on without
// it, then takes it again, as the user manager's Save does it (the account's
// row of permissions, then the store): the exam double-clicked in the tree
// after each change opens as the account may use it now. With Write it is
// the compose window's, its keys take the lock and File > Save stores them;
// without, it is shown as a final one, its keys change nothing. Twice.
TEST_P(AccountWithoutWrite, WriteChangedWhileLoggedOnHoldsAtTheNextDocumentOpened)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    etest::EditorEnv env(GetParam(), true);
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    const DemoDocuments& demo = env.demo;
    const QString password = "Writer-pass-2";
    Writer writer;
    ASSERT_NO_FATAL_FAILURE(makeWriter(env, password, writer));
    const auto& admin = writer.admin;
    const auto& store = writer.store;
    const auto setRights = [&writer](int level) { writer.setRights(level); };
    const auto cell = [&](const QString& sql, const QVariantList& params) { return env.cell(sql, params); };
    ASSERT_NO_FATAL_FAILURE(setRights(platform::db::RightToRead | RightToDelete));

    const auto own = logOn(env, password);
    ASSERT_TRUE(own->isOpen());
    ASSERT_FALSE(own->mayChange(RightToWrite));
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    ui::setScriptedPrinters({"Office Laser"});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    frmEditor* w = env.load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ui::clearScript();  // from here every box is the real one
    roadtest::RealBoxes boxes;
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Sample"));
    PatientsTab* tab = w->patientsPage;
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:" + demo.patientID)));
    settleEvents();
    // The exam double-clicked in the tree, keys typed at its end.
    const auto openAndType = [&](const QString& keys) {
        PatientsTreeModel::Node* exam = tab->nodeByKey(demo.examKey);
        ASSERT_TRUE(exam);
        const QModelIndex at = tab->model()->indexOf(exam);
        tab->treeViewP->scrollTo(at);
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
        QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(at).center());
        settleEvents();
        ASSERT_TRUE(w->currentDocument());
        ASSERT_EQ(w->currentDocument()->FileName(), demo.examKey);
        QApplication::setActiveWindow(w);
        QPlainTextEdit* editor = w->composePage->txtEditor;
        if (w->tabMain->isTabVisible(1)) {
            editor->setFocus();
            editor->moveCursor(QTextCursor::End);
        }
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(w);
        QTest::keyClicks(focus, keys);
        settleEvents();
    };
    const auto close = [&] {
        boxes.answers = {"No", "No"};
        ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Close Document"}));
        settleEvents();
        ASSERT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString typed = " Given back " + QString::number(round) + ".";
        ASSERT_NO_FATAL_FAILURE(setRights(platform::db::AllChangeRights));
        boxes.seen.clear();
        ASSERT_NO_FATAL_FAILURE(openAndType(typed));
        EXPECT_TRUE(w->tabMain->isTabVisible(1));
        EXPECT_FALSE(w->composePage->txtEditor->isReadOnly());
        EXPECT_TRUE(w->currentDocument()->Locked());
        ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Save"}));
        settleEvents();
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey}).contains(typed));
        ASSERT_NO_FATAL_FAILURE(close());

        ASSERT_NO_FATAL_FAILURE(setRights(platform::db::RightToRead | RightToDelete));
        const QString stored = cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey});
        boxes.seen.clear();
        ASSERT_NO_FATAL_FAILURE(openAndType(" Taken again."));
        EXPECT_FALSE(w->tabMain->isTabVisible(1));
        EXPECT_TRUE(w->composePage->txtEditor->isReadOnly());
        EXPECT_FALSE(w->currentDocument()->Locked());
        EXPECT_FALSE(w->currentDocument()->DocText().contains("Taken again."));
        EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(close());
        EXPECT_EQ(cell("SELECT DocText FROM Documents WHERE ReferenceID=?", {demo.examKey}), stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountWithoutWrite, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
