// The patients tab's sources and companions: an outside patient table with
// translated columns, the document-text search, the attachment manager (a
// recording stand-in and the real one), the NIP pane with the real panel,
// renaming and cloning, new documents with their provider step, on both
// backends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "CKZVAttMgr.h"
#include "CProvider.h"
#include "editor/CommandRegistry.h"
#include "ComposeTestEnv.h"
#include "PatientsTabTestEnv.h"
#include "QtWarnings.h"
#include "RecipientsWindowRoad.h"
#include "frmMain.h"
#include "mainModule.h"  // the shared key/value procedures
#include "modLogs.h"
#include "patients/AttachmentManager.h"
#include "patients/NipsAndAttachments.h"
#include "patients/NodeCommands.h"
#include "patients/PatientsSide.h"
#include "patients/vault/VaultAttachmentManager.h"
#include "settings.h"
#include "startup/cUser.h"
#include "startup/frmDocProvider.h"
#include "startup/mainModule_lookups.h"
#include "ucNIPPanel.h"

namespace {

class PatientsCommandsTest : public patientstest::PatientsTabTest {
protected:
    void TearDown() override
    {
        releaseAttachmentManager();
        PatientsTabTest::TearDown();
    }
    void expand(const QString& key)
    {
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        ASSERT_TRUE(n) << key.toStdString();
        tab->treeViewP->expand(tab->model()->indexOf(n));
    }
    // An attachment of the patient (encounter method 5); gives its node key.
    QString attachment(const QString& patientID, int id, const QString& description)
    {
        EXPECT_TRUE(cn()->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[Description])"
                                  " VALUES(?,5,?,'Attachments')",
                                  {id, patientID}));
        EXPECT_TRUE(cn()->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Description],[Deleted],"
                                  "[OriginDate]) VALUES(?,?,?,'False','3/4/2026')",
                                  {id, id, description}));
        return "Attachment:" + QString::number(id);
    }
};

// Records what the tab asks of the attachment manager.
class RecordingManager : public AttachmentManager {
public:
    RecordingManager(QObject* parent, QStringList& calls) : AttachmentManager(parent), calls(calls)
    {
        calls << "create";
    }
    void setUsername(const QString& name) override { calls << "Username " + name; }
    void setPassword(const QString& password) override { calls << "Password " + password; }
    void PatientSelect(const QString& account) override { calls << "PatientSelect " + account; }
    void DocumentSelect(const QString& account, const QString& id) override
    {
        calls << "DocumentSelect " + account + " " + id;
    }
    QStringList& calls;
};

TEST_P(PatientsCommandsTest, AnOutsideTableIsSearchedByItsOwnColumns)
{
    // The outside file lies in the practice's shared folder.
    const QString path = gSharedDir + "/outside.db";
    {
        platform::db::Connection o;
        ASSERT_TRUE(o.openFile(path, true));
        QList<platform::db::ColumnSpec> cols;
        for (const char* name : {"PAT_NO", "AccountNumber", "Deleted", "SURNAME", "GIVEN"})
            cols << platform::db::ColumnSpec{name, "dbText", 50, 0};
        ASSERT_TRUE(o.createTable("PATREC", cols));
        const QVariantList rows[] = {{"0070", "A70", QVariant(), "Outside", "Olive"},
                                     {"0071", "A71", "", "Outback", "Oscar"},
                                     {"0072", "A72", "1", "Outlaw", "Gone"},
                                     {"0073", "A73", QVariant(), "Inside", "Ida"}};
        for (const QVariantList& r : rows)
            ASSERT_TRUE(o.execute("INSERT INTO PATREC(PAT_NO,AccountNumber,Deleted,SURNAME,GIVEN) VALUES(?,?,?,?,?)", r));
    }
    // The field definitions are the administrator's to change.
    const auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin);
    for (const auto& [field, column] : {std::pair{"patientID", "PAT_NO"}, {"lastName", "SURNAME"}, {"firstName", "GIVEN"}})
        ASSERT_TRUE(admin->execute("UPDATE DBFields SET nameTranslation=? WHERE fieldName=?", {column, field}))
            << admin->lastError().toStdString();
    gSetValue(admin.get(), "ProgUtils", "CONNECT_TO_OUTSIDE_DB", "TRUE");
    gSetValue(admin.get(), "ProgUtils", "EXTERNAL_DB_TABLENAME", "patrec");
    platform::settings::machinePut("Scrivana", "EXTERNAL_DB_CONNSTR", "Driver=QSQLITE;Database=" + path + ";");
    ASSERT_TRUE(gOpenPatientSource());
    gLoadPatientFieldNames();
    // A patient of the same name in the practice's own table is not the source.
    patient("0074", "Outsider", "Inner");

    struct Case {
        QString value;
        QStringList shown;
    } cases[] = {
        {"out", {"Outback, Oscar", "Outside, Olive"}},
        {"*side", {"Inside, Ida", "Outside, Olive"}},
        {"outl", {"No patients on file where lastName like outl*"}},
    };
    for (const Case& c : cases) {
        search(c.value);
        EXPECT_EQ(rootTexts(), c.shown) << c.value.toStdString();
    }
    // Keys are the outside IDs as stored (leading zeros kept); the tag is the account number.
    search("outside");
    PatientsTreeModel::Node* p = tab->nodeByKey("PatientID:0070");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->tag, "A70");
    tab->setCurrentNode(p);
    EXPECT_EQ(w->CurrentPatientID(), "0070");
    gPatientConnection.reset();
}

TEST_P(PatientsCommandsTest, TheSearchTakesItsColumnsFromTheLastReadOfThePatientColumnNames)
{
    patient("Q1", "Quill", "Olga");
    search("Quill");
    EXPECT_EQ(rootTexts(), QStringList{"Quill, Olga"});
    const auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->execute("UPDATE DBFields SET nameTranslation=? WHERE fieldName=?", {"firstName", "lastName"}))
        << admin->lastError().toStdString();
    // Read again, as the main window of a log-on reads them.
    gLoadPatientFieldNames();
    search("Olga");
    EXPECT_EQ(rootTexts(), QStringList{"Olga, Olga"});
}

TEST_P(PatientsCommandsTest, DocumentTextSearchListsLiveDocumentsOnly)
{
    patient("T1", "Textual", "Tia");
    patient("T2", "Textless", "Tom");
    patient("T3", "Texture", "Ted");
    ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                              "[examdate],[deleted]) VALUES(?,?,?,?,?,?,?)",
                              {"T1-1", "T1", "a zebrafinch was seen", "Finch", 1, "3/4/2026", QVariant()}));
    ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                              "[examdate],[deleted]) VALUES(?,?,?,?,?,?,?)",
                              {"T1-2", "T1", "zebrafinch again", "Finch 2", 1, "3/4/2026", ""}));
    // T2's only match is deleted: T2 is not listed.
    ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                              "[examdate],[deleted]) VALUES(?,?,?,?,?,?,?)",
                              {"T2-1", "T2", "zebrafinch", "Old", 1, "3/4/2026", "1"}));
    ASSERT_TRUE(cn()->execute("INSERT INTO [Documents]([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype],"
                              "[examdate],[deleted]) VALUES(?,?,?,?,?,?,?)",
                              {"T3-1", "T3", "nothing here", "Plain", 1, "3/4/2026", QVariant()}));
    const int at = tab->cboFields[0]->findText("Document Text");
    ASSERT_GE(at, 0);
    tab->cboFields[0]->setCurrentIndex(at);
    emit tab->cboFields[0]->activated(at);
    search("ZEBRAFINCH");
    // Each patient once, only over live documents.
    EXPECT_EQ(rootTexts(), QStringList{"Textual, Tia"});
    expand("PatientID:T1");
    EXPECT_EQ(childKeys("PatientID:T1"), (QStringList{"T1-2", "T1-1"}));
    search("nosuchwordanywhere");
    EXPECT_EQ(rootTexts().size(), 1);
    EXPECT_TRUE(rootTexts().value(0).startsWith("No patients on file where")) << rootTexts().value(0).toStdString();
}

TEST_P(PatientsCommandsTest, TheAttachmentManagerThroughARecordingStandIn)
{
    QStringList calls;
    attachmentManagerFactory() = [&calls](QObject* parent) { return new RecordingManager(parent, calls); };
    patient("V1", "Vault", "Vera");
    document("V1-1", "V1", 1, -1);
    const QString att = attachment("V1", 9701, "Scan of a letter");
    search("Vault");
    expand("PatientID:V1");
    gCurrentUser->setPassword(env->inst->password());  // as the log-on keeps it
    const QString user = gCurrentUser->Name(), password = gCurrentUser->Password();
    ASSERT_FALSE(password.isEmpty());

    struct Step {
        const char* what;       // node key to select ("" none), then the command
        const char* command;    // "new", "button", "dblclick", "unload", "modified"
        QStringList expected;   // calls added by the step
    };
    const QString logOn[] = {"create", "Username " + user, "Password " + password};
    const Step steps[] = {
        {"", "new", {logOn[0], logOn[1], logOn[2]}},                          // opens without a patient
        {"V1-1", "new", {"PatientSelect AV1"}},                                // reused; the patient's number
        {"PatientID:V1", "button", {"PatientSelect AV1"}},
        {"", "unload", {}},                                                    // the user closed it
        {"PatientID:V1", "new", {logOn[0], logOn[1], logOn[2], "PatientSelect AV1"}},
        {"", "dblclick", {"DocumentSelect AV1 9701"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.what) + " " + s.command);
        const qsizetype before = calls.size();
        const QString cmd = s.command;
        if (cmd == "unload") {
            ASSERT_TRUE(w->attachmentManager());
            emit w->attachmentManager()->AttMgrUnload();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(w->attachmentManager());
        } else if (cmd == "dblclick") {
            tab->setCurrentNode(tab->nodeByKey(att));
            w->patientsSide()->nodes->treeViewP_DblClick();
        } else {
            if (QString(s.what).isEmpty())
                tab->treeViewP->setCurrentIndex(QModelIndex());
            else
                tab->setCurrentNode(tab->nodeByKey(s.what));
            if (cmd == "new")
                w->ID_NEW_ATTACHMENT();
            else
                tab->cmdNewAttachment->click();
        }
        EXPECT_EQ(calls.mid(before), s.expected) << calls.join(" | ").toStdString();
    }
    // A change reported by the manager: the Patients tab, searched again.
    w->tabMain->setCurrentIndex(1);
    tab->model()->clear();
    emit w->attachmentManager()->DocumentModified();
    EXPECT_EQ(w->tabMain->currentIndex(), 0);
    EXPECT_EQ(rootTexts(), QStringList{"Vault, Vera"});
    // The password went over in-process only.
    EXPECT_FALSE(env->logText().contains(password));
    EXPECT_FALSE(ui::transcript().join("\n").contains(password));
}

TEST_P(PatientsCommandsTest, TheRealAttachmentManagerOpensOnThePatient)
{
    registerAttachmentManager();
    gCurrentUser->setPassword(env->inst->password());  // as the log-on keeps it
    ASSERT_TRUE(cn()->execute("INSERT INTO [Patients]([PatientID],[AccountNumber],[lastName],[firstName])"
                              " VALUES('R1','R-100','Realman','Rita')"));
    search("Realman");
    tab->setCurrentNode(tab->nodeByKey("PatientID:R1"));
    w->ID_NEW_ATTACHMENT();
    auto* mgr = qobject_cast<VaultAttachmentManager*>(w->attachmentManager());
    ASSERT_TRUE(mgr) << ui::transcript().join("\n").toStdString();
    vault::frmMain* m = vault::frmMain::existing();
    ASSERT_TRUE(m);
    EXPECT_FALSE(mgr->manager()->isUnloaded()) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(m->isVisible());
    EXPECT_EQ(m->cboAccount->currentText(), "R-100");
    EXPECT_EQ(m->cboLastName->currentText(), "Realman");
    // Closing its window releases it; the next command opens a fresh one.
    m->unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(w->attachmentManager());
    w->ID_NEW_ATTACHMENT();
    ASSERT_TRUE(w->attachmentManager());
    EXPECT_NE(w->attachmentManager(), mgr);
    EXPECT_FALSE(ui::transcript().join("\n").contains(gCurrentUser->Password()));
}

TEST_P(PatientsCommandsTest, TheNipPaneWithTheRealPanel)
{
    const bool nipWas = gNIPEnabled;
    gNIPEnabled = true;
    patient("J1", "Nipper", "Jo");
    search("Nipper");
    tab->setCurrentNode(tab->nodeByKey("PatientID:J1"));
    NipsAndAttachments* nips = w->patientsSide()->nips;
    ASSERT_FALSE(nips->nipPaneShown());
    for (int i = 0; i < 2; ++i) {  // twice: one pane
        nips->vNewNip("J1");
        ASSERT_TRUE(nips->nipPaneShown()) << ui::transcript().join("\n").toStdString();
        EXPECT_EQ(w->splitMain->count(), 2);
        EXPECT_EQ(w->splitMain->widget(1), w->ucNIPPanel1);
        EXPECT_TRUE(w->ucNIPPanel1->isVisibleTo(w));
        // 4000 twips at most, unless the patients tree needs more beside the
        // record buttons (and the Macros frame when shown); the panel takes the rest.
        EXPECT_GE(w->paneMain->maximumWidth(), 4000 / 15);
        EXPECT_LE(w->paneMain->width(), w->paneMain->maximumWidth());
        EXPECT_GE(tab->fraTreeview->width(), 2000 / 15);
        EXPECT_EQ(w->ucNIPPanel1->maximumWidth(), QWIDGETSIZE_MAX);
    }
    EXPECT_TRUE(w->mLayoutEnabled);
    // The panel's close request takes the pane away.
    emit w->ucNIPPanel1->CloseNipPanel();
    EXPECT_FALSE(nips->nipPaneShown());
    EXPECT_FALSE(w->ucNIPPanel1->isVisibleTo(w));
    EXPECT_EQ(w->splitMain->count(), 1);
    // A renamed NIP's node follows; one not in the tree changes nothing.
    ASSERT_TRUE(cn()->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],[EncounterDate],"
                              "[Description]) VALUES(8801,1,'J1',?,'Intake')",
                              {QDateTime(QDate(2026, 3, 4), QTime(9, 0))}));
    expand("PatientID:J1");
    ASSERT_TRUE(tab->nodeByKey("NIP:8801"));
    emit w->ucNIPPanel1->RenamedNip(8801, "Follow-up", QDateTime(QDate(2026, 3, 5), QTime()));
    EXPECT_TRUE(tab->nodeByKey("NIP:8801")->text.startsWith("Follow-up (")) << tab->nodeByKey("NIP:8801")->text.toStdString();
    emit w->ucNIPPanel1->RenamedNip(8802, "Elsewhere", QDateTime(QDate(2026, 3, 5), QTime()));
    EXPECT_FALSE(tab->nodeByKey("NIP:8802"));
    EXPECT_TRUE(ui::transcript().filter("Unable to load this Nip").isEmpty());
    gNIPEnabled = nipWas;
}

// A document or an attachment renamed as a user renames it: the tree's own
// menu on the node, the name typed over the stored one in the label's editor,
// committed by Return or by a click on another node. The name is taken at
// the commit; what the rename asks or tells (the lock question of a document
// another user holds, a write the database refuses) comes up once the editor
// has closed, and is answered by a click or by Esc. The program goes on, what
// is stored follows the answer, and a rename refused or given up shows the
// stored name again. All of it in one session.
TEST_P(PatientsCommandsTest, RenamingInTheTreeAsksOnceTheEditorHasClosed)
{
    patient("W1", "Writer", "Wes");
    document("W1-1", "W1", 1, 0);
    const QString att = attachment("W1", 9801, "Scan of knee");
    search("Writer");
    expand("PatientID:W1");
    ui::clearScript();
    roadtest::RealBoxes boxes;
    const QtWarnings warnings;
    const auto title = [&] {
        return cn()->scalar("SELECT [TemplateName] FROM [Documents] WHERE [ReferenceID]='W1-1'").toString();
    };
    const auto description = [&] {
        return cn()->scalar("SELECT [Description] FROM [Attachment] WHERE [AttachmentID]=9801").toString();
    };
    const QString locked = gCurrentUser->Name() + ", this document is currently locked by someone.";
    const QString refused = "The attachment could not be renamed; nothing was written.";
    enum Commit { Return, ClickElsewhere };
    const struct {
        const char* what;
        QString key, typed;
        Commit commit;
        bool heldElsewhere, writesRefused;  // the document's lock held by another user; UPDATE refused
        QString answer, box;                // the box's answer and what it says; none when empty
        bool renamed;
    } cases[] = {
        {"lock question, No", "W1-1", "Knee exam", Return, true, false, "No", locked, false},
        {"lock question, Esc", "W1-1", "Knee exam", ClickElsewhere, true, false, "<Esc>", locked, false},
        {"lock question, Yes", "W1-1", "Knee exam", Return, true, false, "Yes", locked, true},
        {"lock question, No again", "W1-1", "Knee visit", ClickElsewhere, true, false, "No", locked, false},
        {"lock free", "W1-1", "Knee visit", ClickElsewhere, false, false, "", "", true},
        {"attachment unchanged", att, "Scan of knee", Return, false, false, "", "", false},
        {"attachment, a shorter name", att, "Scan", Return, false, false, "", "", true},
        {"attachment, a quote", att, "Knee's scan", ClickElsewhere, false, false, "", "", true},
        {"attachment emptied", att, "", Return, false, false, "", "", false},
        {"attachment, write refused", att, "Knee scan", Return, false, true, "OK", refused, false},
        {"attachment, write refused, Esc", att, "Knee scan", ClickElsewhere, false, true, "<Esc>", refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(cn()->execute("UPDATE [Documents] SET [Locked]=?,[LockedBy]=? WHERE [ReferenceID]='W1-1'",
                                  {c.heldElsewhere ? -1 : 0, c.heldElsewhere ? "someone" : ""}));
        if (c.writesRefused)
            ASSERT_NO_FATAL_FAILURE(refuseWrites("Attachment", "UPDATE"));
        const bool document = c.key == "W1-1";
        const QString storedBefore = document ? title() : description();
        const QString labelBefore = tab->nodeByKey(c.key)->text;
        const int seenBefore = int(boxes.seen.size());
        boxes.answers = c.answer.isEmpty() ? QStringList() : QStringList{c.answer};
        // (The window system gives the window back its keyboard once a box has gone.)
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));

        ASSERT_NO_FATAL_FAILURE(chooseFromTreeMenu(c.key, document ? "Rename Document" : "Rename Attachment"));
        // The label's editor opens once the menu's choice has been served.
        QLineEdit* editor = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return editor && tab->treeViewP->isAncestorOf(editor);
        }));
        // It starts from the stored name, without the date, all of it selected.
        EXPECT_EQ(editor->text(), storedBefore);
        EXPECT_EQ(editor->selectedText(), storedBefore);
        if (c.typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Delete);
        else
            QTest::keyClicks(editor, c.typed);
        if (c.commit == Return)
            QTest::keyClick(editor, Qt::Key_Return);
        else
            QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, pointOf("PatientID:W1"));
        const QPointer<QLineEdit> open(editor);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !open || !open->isVisible(); }));
        settleEvents();
        EXPECT_FALSE(QApplication::activeModalWidget());

        const QStringList shown = boxes.seen.mid(seenBefore);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        } else {
            ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
            EXPECT_TRUE(shown[0].contains(c.box)) << shown[0].toStdString();
        }
        const QString storedAfter = document ? title() : description();
        EXPECT_EQ(storedAfter, c.renamed ? c.typed : storedBefore);
        const QString label = tab->nodeByKey(c.key)->text;
        if (!c.renamed)
            EXPECT_EQ(label, labelBefore);
        else if (document)  // the title with the exam date
            EXPECT_TRUE(label.startsWith(c.typed + " (")) << label.toStdString();
        else  // the description alone, until the tree is filled again
            EXPECT_EQ(label, c.typed);
        if (c.writesRefused)
            ASSERT_NO_FATAL_FAILURE(allowWrites("Attachment", "UPDATE"));
    }
    // A lock overridden is released by the save that stored the title.
    EXPECT_EQ(cn()->scalar("SELECT [LockedBy] FROM [Documents] WHERE [ReferenceID]='W1-1'").toString(), "");
    EXPECT_EQ(QtWarnings::aboutEditors(), QStringList());
}

TEST_P(PatientsCommandsTest, CloneStoresACopyAndShowsItsNode)
{
    patient("C1", "Cloner", "Cy");
    document("C1-1", "C1", 1, 0);
    search("Cloner");
    expand("PatientID:C1");
    tab->setCurrentNode(tab->nodeByKey("C1-1"));
    ASSERT_EQ(w->CurrentDocumentID(), "C1-1");
    w->ID_CLONE_DOCUMENT();
    const QString copy = cn()->scalar("SELECT [ReferenceID] FROM [Documents] WHERE [ReferenceID]<>'C1-1' AND "
                                      "[PatientID]='C1'").toString();
    ASSERT_TRUE(copy.startsWith("C1-1-C")) << copy.toStdString();
    EXPECT_EQ(cn()->scalar("SELECT [TemplateName] FROM [Documents] WHERE [ReferenceID]=?", {copy}).toString(),
              "TC1-1 (Clone)");
    EXPECT_TRUE(tab->nodeByKey(copy));
    // The original is untouched.
    EXPECT_EQ(cn()->scalar("SELECT [TemplateName] FROM [Documents] WHERE [ReferenceID]='C1-1'").toString(), "TC1-1");
}

// A document opened from the tree (or, when final, previewed) makes its
// specialty the user's library only when a template library of that specialty
// is installed; any other leaves the library as it was, and the document opens
// all the same.
TEST_P(PatientsCommandsTest, OpeningADocumentTakesOnlyAnInstalledLibrary)
{
    {
        // Lib is a definition table: written as the administrator.
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin->execute("DELETE FROM [Lib]"));
        qlonglong id = 1;
        for (const auto& [name, type] : {std::pair{"FamilyPracticeTemplates", "template"},
                                         std::pair{"CardiologyTemplates", "template"},
                                         std::pair{"NeurologyClasses", "class"}})
            ASSERT_TRUE(admin->execute("INSERT INTO [Lib]([ID],[LibraryName],[libtype]) VALUES(?,?,?)",
                                       {id++, name, type}));
    }
    patient("S1", "Switcher", "Sam");
    const struct {
        const char* name;
        QString specialty;  // the document's
        bool final;         // a final document opens in the preview
        QString library;    // the user's afterwards
    } cases[] = {
        {"installed", "Cardiology", false, "Cardiology"},
        {"installed, written in other case", "cardiology", false, "Cardiology"},
        {"the library's name spelled apart", "Family Practice", false, "FamilyPractice"},
        {"a class library only", "Neurology", false, "FamilyPractice"},
        {"none", "", false, "FamilyPractice"},
        {"final, installed", "Cardiology", true, "Cardiology"},
        {"final, not installed", "Dermatology", true, "FamilyPractice"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui::setScriptedAnswers({"No"});
        ASSERT_TRUE(w->closeDocument(false));
        gCurrentUser->setSpecialty("FamilyPractice");
        const QString key = "S1-" + QString::number(++n);
        document(key, "S1", 1, c.final ? -1 : 0);
        ASSERT_TRUE(cn()->execute("UPDATE [Documents] SET [specialty]=? WHERE [ReferenceID]=?", {c.specialty, key}));
        search("Switcher");
        expand("PatientID:S1");
        PatientsTreeModel::Node* node = tab->nodeByKey(key);
        ASSERT_TRUE(node);
        const QPoint at = tab->treeViewP->visualRect(tab->model()->indexOf(node)).center();
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        ui::clearTranscript();
        QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        EXPECT_EQ(gCurrentUser->Specialty().toStdString(), c.library.toStdString());
        EXPECT_EQ(w->selectedTabKey().toStdString(), c.final ? "tabPreview" : "tabCompose")
            << stest::transcriptText().toStdString();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName().toStdString(), key.toStdString());
    }
}

// A final document, by every road that opens a document (a double click, the
// tree's menu, the spoken commands that run by name), twice in one session
// with another document open and closed between: shown on the preview tab with
// its stored text, the compose tab not offered, keys reaching the compose
// window change neither the document nor its preview, and nothing is asked
// when it is closed.
TEST_P(PatientsCommandsTest, AFinalDocumentIsOnlyShownWhicheverRoadOpensIt)
{
    patient("F1", "Finch", "Fay");
    document("F1-1", "F1", 1, -1);  // final
    document("F1-2", "F1", 1, 0);   // open between the roads
    search("Finch");
    expand("PatientID:F1");
    QPlainTextEdit* ed = w->composePage->txtEditor;
    const auto previewText = [&] {
        QStringList t;
        for (int i = 1; i <= w->VS1()->pageCount(); ++i)
            t << w->VS1()->page(i).texts();
        return t.join(' ');
    };
    const struct {
        const char* name;
        std::function<void()> open;
    } roads[] = {
        {"double click", [&] { clickNode("F1-1", true); }},
        {"the tree's Preview Document", [&] { chooseFromTreeMenu("F1-1", "Preview Document"); }},
        {"spoken Open Document",
         [&] {
             clickNode("F1-1");
             ASSERT_TRUE(CommandRegistry::instance().run("ID_OPEN_EXAM"));
         }},
        {"spoken Preview Document",
         [&] {
             clickNode("F1-1");
             ASSERT_TRUE(CommandRegistry::instance().run("ID_PREVIEW_DOCUMENT"));
         }},
    };
    for (int round = 0; round < 2; ++round) {
        for (const auto& road : roads) {
            SCOPED_TRACE(std::string(road.name) + (round ? ", again" : ""));
            // Another document opened for editing and closed with the toolbar's
            // Close Document, which asks nothing of an unchanged document.
            clickNode("F1-2", true);
            ASSERT_TRUE(w->currentDocument());
            ASSERT_EQ(w->selectedTabKey().toStdString(), "tabCompose");
            ASSERT_TRUE(w->tabMain->isTabVisible(1));
            env->click("ID_CloseDocument");
            ASSERT_FALSE(w->currentDocument());

            ui::clearTranscript();
            road.open();
            settleEvents();
            ASSERT_TRUE(w->currentDocument());
            EXPECT_EQ(w->currentDocument()->FileName().toStdString(), "F1-1");
            EXPECT_EQ(w->selectedTabKey().toStdString(), "tabPreview");
            EXPECT_FALSE(w->tabMain->isTabVisible(1)) << "the compose tab is offered";
            EXPECT_TRUE(previewText().contains("text of F1-1")) << previewText().toStdString();
            for (const char* id : {"ID_Items", "ID_Edit", "ID_Defaults", "ID_Save", "ID_Undo"})
                EXPECT_FALSE(env->on(id)) << id;
            EXPECT_TRUE(env->on("ID_Print"));
            // The toolbar's Compose does not bring the compose tab back.
            if (QAction* compose = w->tools().tool("ID_Compose"); compose && compose->isVisible())
                compose->trigger();
            settleEvents();
            EXPECT_EQ(w->selectedTabKey().toStdString(), "tabPreview");

            // Keys that reach the compose window change nothing.
            ed->setFocus();
            QTest::keyClicks(ed, "Q");
            settleEvents();
            EXPECT_EQ(w->currentDocument()->DocText().toStdString(), "text of F1-1");
            EXPECT_FALSE(env->on("ID_Save"));
            clickTabOf(w->tabMain, "Info");
            clickTabOf(w->tabMain, "Preview");
            EXPECT_TRUE(previewText().contains("text of F1-1")) << previewText().toStdString();

            // Closed without a question (the only box on the way tells that
            // this machine has no printer).
            env->click("ID_CloseDocument");
            EXPECT_FALSE(w->currentDocument());
            for (const QString& box : ui::transcript())
                EXPECT_TRUE(box.contains("no recognized printers")) << box.toStdString();
        }
    }
    EXPECT_EQ(cn()->scalar("SELECT [DocText] FROM [Documents] WHERE [ReferenceID]='F1-1'").toString().toStdString(),
              "text of F1-1");
}

// The new-document commands on the patients tab with the sample library: the
// recipients dialog and the template menu answered by script, then the provider
// step (no question with one local provider, the dialog with two), and cancel.
TEST_P(PatientsCommandsTest, NewDocumentsTakeTheProviderChosen)
{
    QString why;
    ASSERT_TRUE(ctest::installSampleLibrary(env->inst->connectAsAdmin().get(), &why)) << why.toStdString();
    gCurrentUser->setSpecialty("FamilyPractice");
    patient("D1", "Docmaker", "Dana");
    search("Docmaker");
    PatientsTreeModel::Node* p = tab->nodeByKey("PatientID:D1");
    ASSERT_TRUE(p);
    tab->setCurrentNode(p);
    ASSERT_EQ(w->CurrentPatientID(), "D1");
    // The providers are the administrators' to write.
    const auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin->execute("DELETE FROM [Provider]"));
    auto provider = [&](long id, int scope, const QString& first, const QString& last) {
        ASSERT_TRUE(admin->execute("INSERT INTO [Provider]([ProviderID],[Scope],[FirstName],[MiddleName],[LastName],"
                                   "[Suffix]) VALUES(?,?,?,?,?,?)",
                                   {qlonglong(id), scope, first, "Q", last, "MD"}));
    };
    // One local provider and one from outside the practice: nothing to choose.
    provider(31, 1, "Anna", "Abel");
    provider(30, 2, "Dora", "Dunn");
    auto documents = [&] { return cn()->scalar("SELECT COUNT(*) FROM [Documents]").toLongLong(); };

    struct Case {
        const char* name;
        QPushButton* button;
        QStringList answers;  // the recipients dialog, then the template menu
        int providers;        // local providers on file
        int pick;             // the entry chosen in the provider dialog
        short docType;        // 0: nothing is made
        long provider;
        QStringList offered;  // what the provider dialog listed; empty: not shown
    };
    const QStringList two{"Anna Q Abel MD", "Ben Q Baker MD"};
    const Case cases[] = {
        {"report, one provider", tab->cmdNewExam, {"Select Template", "Office Visits|Adult|Annual Physical Exam"}, 1,
         0, 1, 31, {}},
        {"prescription, the second of two", tab->cmdPrescription,
         {"Select Template", "Prescriptions|Medications|Prescription"}, 2, 1, 3, 32, two},
        {"letter, the first of two", tab->cmdLetter, {"Select Template", "Letters|Patient Letters|Normal Results Letter"},
         2, 0, 2, 31, two},
        {"recipients cancelled", tab->cmdNewExam, {"Cancel"}, 2, 0, 0, 0, {}},
        {"no template chosen", tab->cmdNewExam, {"Select Template", "<Cancel>"}, 2, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.providers == 2 && CProvider().count() < 2)
            provider(32, 1, "Ben", "Baker");
        ASSERT_EQ(CProvider().count(), c.providers);
        const qlonglong before = documents();
        tab->setCurrentNode(tab->nodeByKey("PatientID:D1"));
        // Whatever provider dialog comes up is read and answered with the entry wanted.
        QStringList offered;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* f = qobject_cast<frmDocProvider*>(QApplication::activeModalWidget());
            if (!f || !f->isVisible())
                return;
            for (int i = 0; i < f->cboProvider->count(); ++i)
                offered << f->cboProvider->itemText(i);
            f->cboProvider->setCurrentIndex(c.pick);
            QTest::mouseClick(f->cmdOK, Qt::LeftButton);
        });
        watch.start(10);
        ui::clearTranscript();
        ui::setScriptedAnswers(c.answers);
        c.button->click();
        watch.stop();
        ui::clearScript();
        const QString shown = ui::transcript().join("\n");
        EXPECT_TRUE(shown.contains("dialog\t")) << shown.toStdString();
        EXPECT_EQ(offered, c.offered);
        CLoadedDoc* d = w->currentDocument();
        if (c.docType == 0) {
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(documents(), before);
            continue;
        }
        ASSERT_TRUE(d) << shown.toStdString();
        EXPECT_EQ(d->PatientID, "D1");
        EXPECT_EQ(d->DocType, c.docType);
        ASSERT_TRUE(d->Provider);
        EXPECT_EQ(d->Provider->ProviderID().toLongLong(), c.provider);
        // The provider chosen is the one the stored document names.
        ASSERT_TRUE(d->SaveDocumentToDB());
        EXPECT_EQ(cn()->scalar("SELECT [ProviderID] FROM [Documents] WHERE [ReferenceID]=?", {d->FileName()})
                      .toLongLong(),
                  c.provider);
        EXPECT_EQ(documents(), before + 1);
        ASSERT_TRUE(w->closeDocument(false));
        ASSERT_EQ(w->currentDocument(), nullptr);
    }
}

// A patient deleted through the tree's menu is no longer the current record,
// nor is its document: the record buttons are off, a new report asks for a
// patient, a clone makes nothing, and nothing is filed under the deleted
// patient. A patient left in the tree is current again on a click.
TEST_P(PatientsCommandsTest, ADeletedPatientIsCurrentNoMore)
{
    QString why;
    ASSERT_TRUE(ctest::installSampleLibrary(env->inst->connectAsAdmin().get(), &why)) << why.toStdString();
    gCurrentUser->setSpecialty("FamilyPractice");
    const auto centreOf = [&](const QString& key) {
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        EXPECT_TRUE(n) << key.toStdString();
        const QModelIndex at = tab->model()->indexOf(n);
        tab->treeViewP->scrollTo(at);
        return tab->treeViewP->visualRect(at).center();
    };
    const auto click = [&](const QString& key) {
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, centreOf(key));
    };
    const auto documentsOf = [&](const QString& id) {
        return cn()->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]=?", {id}).toLongLong();
    };
    struct Case {
        const char* id;
        const char* last;
        const char* other;  // a patient listed after the deleted one; null: none
    } const cases[] = {{"G1", "Gonealone", nullptr}, {"H1", "Goneahead", "H2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        const QString id = c.id, key = "PatientID:" + id;
        patient(id, c.last, "Gary");
        document(id + "-1", id, 1, 0);
        if (c.other)
            patient(c.other, c.last, "Greta");
        search(c.last);
        ASSERT_EQ(rootTexts().size(), c.other ? 2 : 1);
        // The patient's document, then the patient: both current.
        tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey(key)));
        click(id + "-1");
        ASSERT_EQ(w->CurrentDocumentID(), id + "-1");
        click(key);
        ASSERT_EQ(w->CurrentPatientID(), id);
        ASSERT_TRUE(tab->cmdNewExam->isEnabled());
        // The menu's entry, then the confirmation.
        ui::setScriptedAnswers({"Delete Patient", "OK"});
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::RightButton, {}, centreOf(key));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->nodeByKey(key); }, 5000))
            << ui::transcript().join("\n").toStdString();
        ui::clearScript();
        ASSERT_EQ(cn()->scalar("SELECT [Deleted] FROM [Patients] WHERE [PatientID]=?", {id}).toString(), "1");

        EXPECT_EQ(w->CurrentPatientID(), "");
        EXPECT_EQ(w->CurrentPatientName(), "");
        EXPECT_EQ(w->CurrentDocumentID(), "");
        for (QLabel* panel : {w->StatusBar1[0], w->StatusBar1[1], w->StatusBar1[2]})
            EXPECT_FALSE(panel->text().contains(id)) << panel->text().toStdString();
        for (QPushButton* b : tab->recordButtons())
            EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(tab->currentNode());

        // A report and a clone asked for by name (a voice command, a macro
        // step), and a click on the Report button, find no record.
        ui::clearTranscript();
        ui::setScriptedAnswers({"Select Template", "Office Visits|Adult|Annual Physical Exam"});
        QTest::mouseClick(tab->cmdNewExam, Qt::LeftButton);
        ASSERT_TRUE(CommandRegistry::instance().run("ID_NEW_EXAM"));
        ASSERT_TRUE(CommandRegistry::instance().run("ID_CLONE_DOCUMENT"));
        ui::clearScript();
        const QString shown = ui::transcript().join("\n");
        EXPECT_TRUE(shown.contains("You must select a patient or referral source to which a new document will be "
                                   "appended."))
            << shown.toStdString();
        // What a report opened would be once saved.
        if (CLoadedDoc* d = w->currentDocument()) {
            ADD_FAILURE() << "a report was opened for " << d->PatientID.toStdString();
            d->SaveDocumentToDB();
            w->closeDocument(false);
        }
        EXPECT_EQ(documentsOf(id), 1);
        EXPECT_EQ(cn()->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]=? AND [deleted] IS NULL", {id})
                      .toLongLong(),
                  0);

        if (!c.other)
            continue;
        // The patient left in the tree is current again on a click.
        click(QString("PatientID:") + c.other);
        EXPECT_EQ(w->CurrentPatientID(), c.other);
        EXPECT_EQ(w->CurrentPatientName(), QString(c.last) + ", Greta");
        EXPECT_TRUE(tab->cmdNewExam->isEnabled());
    }
}

// A document deleted through the tree's menu is no longer the current
// document: a clone asked for by name makes no live copy of it.
TEST_P(PatientsCommandsTest, ADeletedDocumentIsCurrentNoMore)
{
    patient("K1", "Kept", "Kim");
    document("K1-1", "K1", 1, 0);
    search("Kept");
    tab->treeViewP->expand(tab->model()->indexOf(tab->nodeByKey("PatientID:K1")));
    const QModelIndex at = tab->model()->indexOf(tab->nodeByKey("K1-1"));
    const QPoint centre = tab->treeViewP->visualRect(at).center();
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, centre);
    ASSERT_EQ(w->CurrentDocumentID(), "K1-1");
    ui::setScriptedAnswers({"Delete Document", "OK"});
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::RightButton, {}, centre);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->nodeByKey("K1-1"); }, 5000))
        << ui::transcript().join("\n").toStdString();
    ui::clearScript();
    EXPECT_NE(w->CurrentDocumentID(), "K1-1");
    EXPECT_FALSE(w->StatusBar1[1]->text().contains("K1-1")) << w->StatusBar1[1]->text().toStdString();
    ASSERT_TRUE(CommandRegistry::instance().run("ID_CLONE_DOCUMENT"));
    EXPECT_EQ(cn()->scalar("SELECT COUNT(*) FROM [Documents] WHERE [PatientID]='K1' AND [deleted] IS NULL").toLongLong(),
              0);
    // The patient stays current: a new record may still be made for it.
    EXPECT_EQ(w->CurrentPatientID(), "K1");
}

// A delete the database refuses says so where its command does, changes
// nothing on file and leaves the tree as it was.
TEST_P(PatientsCommandsTest, ARefusedDeleteKeepsTheRecordAndItsNode)
{
    patient("F1", "Refused", "Ray");
    document("F1-1", "F1", 1, 0);
    ASSERT_TRUE(cn()->execute("INSERT INTO [Referrals]([number],[firstName],[lastName]) VALUES(801,'C','Kept')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [ReferralKey]([rfKeyID],[number],[patientID]) VALUES(8801,801,'F1')"));
    ASSERT_TRUE(cn()->execute("INSERT INTO [DocumentContacts]([ID],[documentID],[Main_Recip],[referralID],"
                              "[patientID]) VALUES(8901,'F1-1',0,801,'F1')"));
    const QString attached = attachment("F1", 701, "Scan");
    struct Case {
        const char* command;
        const char* node;    // selected before the command, and kept
        const char* table;   // refuses the write
        const char* op;
        const char* answer;  // to the confirmation
        const char* shown;   // part of the box that reports the failure (empty: none shown)
        const char* unchanged;  // a query whose count stays 1
    };
    const QString attachmentNode = attached;
    const Case cases[] = {
        {"Remove Contact", "referral-F1-801", "ReferralKey", "DELETE", "Yes", "",
         "SELECT COUNT(*) FROM [ReferralKey] WHERE [number]=801"},
        {"ID_DELETE_REFERRAL_COMPLETELY", "referral-F1-801", "DocumentContacts", "DELETE", nullptr,
         "The contact could not be deleted.", "SELECT COUNT(*) FROM [Referrals] WHERE [number]=801"},
        {"Delete Attachment", nullptr, "Attachment", "UPDATE", "OK", "The attachment could not be deleted.",
         "SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=701 AND [Deleted]='False'"},
        {"Delete Patient", "PatientID:F1", "Patients", "UPDATE", "OK",
         "The patient may not have been deleted properly.",
         "SELECT COUNT(*) FROM [Documents] WHERE [ReferenceID]='F1-1' AND [deleted] IS NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        search("Refused");
        expand("PatientID:F1");
        const QString node = c.node ? QString(c.node) : attachmentNode;
        ASSERT_TRUE(tab->nodeByKey(node));
        tab->setCurrentNode(tab->nodeByKey(node));
        refuseWrites(c.table, c.op);
        ui::clearTranscript();
        ui::setScriptedAnswers(c.answer ? QStringList{c.answer} : QStringList{});
        if (QString(c.command).startsWith("ID_"))
            w->ID_DELETE_REFERRAL_COMPLETELY();
        else
            w->runTreeCommand(c.command);
        allowWrites(c.table, c.op);
        const QString t = ui::transcript().join("\n");
        if (*c.shown)
            EXPECT_TRUE(t.contains(c.shown)) << t.toStdString();
        EXPECT_EQ(cn()->scalar(c.unchanged).toString(), "1");
        EXPECT_TRUE(tab->nodeByKey(node));
        EXPECT_TRUE(tab->nodeByKey("PatientID:F1"));
    }
    EXPECT_EQ(cn()->scalar("SELECT COUNT(*) FROM [Patients] WHERE [PatientID]='F1' AND [Deleted] IS NULL").toString(),
              "1");
    EXPECT_EQ(cn()->scalar("SELECT COUNT(*) FROM [DocumentContacts] WHERE [referralID]=801").toString(), "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, PatientsCommandsTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
