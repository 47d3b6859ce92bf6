/*
 * Drives the manager's main window, the scan form, the image viewer and the installer tool, and
 * checks what the user sees against what the database holds. A test builds an Env, stores patients
 * and attachments through its admin connection, and then starts the manager to get the window. It
 * acts on the window by real clicks and keys or by calls to env.mgr, and reads the result from the
 * widgets, the global current patient, the stored rows and ui::transcript(), which collects the
 * messages. The transcript has to be cleared just before the step under test, or earlier messages
 * count as its own. The Window tests run once for each database kind, while the last three tests
 * stand on their own.
 */
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include "TableHold.h"
#include "Encounter.h"
#include "GeometryCheck.h"
#include "ImageView.h"
#include "VaultTestEnv.h"
#include "frmScan.h"
#include "BuildPaths.h"
#include "RealInput.h"
#include "settings.h"

using namespace vault;

using vaulttest::Env;

namespace {
// Typing replaces the list's text (which the search may have set to the same text).
void typeInto(QComboBox* list, const QString& text)
{
    // A line edit set to the text it already holds emits no change signal. Going through the empty
    // text first makes the second call a change whatever stood there, so the search runs.
    list->setEditText(QString());
    list->setEditText(text);
}
// Texts come back in list order, so a comparison with an expected list checks the sorting as well
// as the content.
QStringList entries(QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->itemText(i);
    return out;
}
// Stores an attachment for patient P1 under an encounter of the same number, so ids must be unique
// within a test. It writes rows only: the file itself is up to the caller. A failed ASSERT here
// leaves just this helper; the test is marked failed but runs on.
void addAttachment(Env& env, int id, const QString& file, const QString& type, const QString& origin,
                   bool locked = false, const QString& deleted = "False")
{
    env.admin->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID]) VALUES(?,5,'P1')", {id});
    // Locked is a number, -1 for true and 0 for false, while Deleted is the text 'True' or
    // 'False'. The file name is stored without a folder.
    ASSERT_TRUE(env.admin->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Filename],[AttachmentType],"
                                   "[Origin],[Locked],[Deleted],[Category],[Description],[OriginDate],[Orientation]) "
                                   "VALUES(?,?,?,?,?,?,?,'4','desc','3/1/2024','Portrait')",
                                   {id, id, file, type, origin, locked ? -1 : 0, deleted}));
}
// Only builds the path. A test that wants the file present must write it there, and one that wants
// the missing-file message leaves it out.
QString fileIn(Env& env, const QString& name)
{
    return QDir(env.inst->attachmentsDir()).filePath(name);
}
}  // namespace

// The parameter is the database kind handed to Env. Kind 1 is the server, the only one where
// another session can hold a table.
class Window : public ::testing::TestWithParam<int> {};

TEST_P(Window, LaidOutWholeAsItStartsAndOnEveryTab)
{
    // The server check comes before Env is built, so that a machine without a server skips the
    // test instead of failing while setting up.
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Baker", "Ann", "A-100"));
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    // Sizes and visibility are settled only once the window is on screen, so the geometry must not
    // be measured earlier.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    expectGeometrySoundOnEveryTab(w);
}

TEST_P(Window, SearchWithApostropheAndPercentPartialAccountAndIdenticalPatients)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "O'Brien", "Ann", "A-100"));
    ASSERT_TRUE(env.addPatient("P2", "Sm%th", "Bo", "A-200"));
    ASSERT_TRUE(env.addPatient("P3", "Smith", "Cy", "A-300"));
    ASSERT_TRUE(env.addPatient("P4", "Twin", "Eve", "A-400"));
    ASSERT_TRUE(env.addPatient("P5", "Twin", "Eve", "A-400"));
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    // Five patients give four entries, because the two Twins share one. The New button is enabled
    // only with a patient selected, so the tests use it as the sign of a selection.
    EXPECT_EQ(entries(w->cboLastName).size(), 4);
    EXPECT_FALSE(w->cmdNew->isEnabled());

    // A search selects as soon as one patient is left: "Sm" still fits Sm%th and Smith and selects
    // nobody, while "Sm%" leaves Sm%th alone. Names match by their beginning, accounts only as a
    // whole.
    const struct {
        const char* typed;
        int list;  // 1 last, 2 first, 3 account
        QStringList lastNames;
        bool selected;
    } cases[] = {
        {"O'", 1, {"O'Brien"}, true},
        {"Sm%", 1, {"Sm%th"}, true},   // the percent sign is a letter of the name, not a wildcard
        {"Sm", 1, {"Sm%th", "Smith"}, false},
        {"A-10", 3, {}, false},          // part of an account matches nothing
        {"A-200", 3, {"Sm%th"}, true},
        {"Tw", 1, {"Twin"}, true},       // two identical patients: one entry each list
    };
    for (const auto& c : cases) {
        // A click on a disabled button does nothing, so Clear is enabled by force to make each
        // case start from an empty search.
        w->cmdClear->setEnabled(true);
        w->cmdClear->click();
        ui::clearTranscript();
        QComboBox* list = c.list == 1 ? w->cboLastName : c.list == 2 ? w->cboFirstName : w->cboAccount;
        typeInto(list, c.typed);
        EXPECT_EQ(entries(w->cboLastName), c.lastNames) << c.typed;
        EXPECT_EQ(w->cmdNew->isEnabled(), c.selected) << c.typed;
        // isHidden() tells only whether the tree itself was hidden, so this holds even if the
        // window is not on screen yet.
        EXPECT_EQ(w->stvAtt->isVisible() || !w->stvAtt->isHidden(), c.selected) << c.typed;
        // A selection locks the search lists. Clear is what opens them again.
        if (c.selected) {
            EXPECT_FALSE(w->cboLastName->isEnabled());
            EXPECT_FALSE(w->cboAccount->isEnabled());
            EXPECT_EQ(w->cboLastName->currentText(), c.lastNames.first());
        }
        EXPECT_TRUE(ui::transcript().isEmpty()) << c.typed << ui::transcript().join("\n").toStdString();
    }
    // The last case typed "Tw", which fits P4 and P5 alike in name and account. The first of the
    // two is the one selected.
    EXPECT_EQ(gCurrentPatient->PatientID(), "P4");
}

// Keys typed into the real last-name list, twice in one session: the typed
// text stays as typed, and the three boxes show one patient's values, never
// a mix of several patients'.
TEST_P(Window, TypedSearchTextStaysAndTheBoxesShowOnePatient)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    // Each list's first value belongs to another patient.
    ASSERT_TRUE(env.addPatient("P1", "Abbott", "Zoe", "10003"));
    // Sorted separately, the lists begin with Abbott (P1), Ann (P2) and 10001 (P4). Boxes filled
    // each from its own first entry would therefore show a patient who does not exist, which
    // onePatient would catch.
    ASSERT_TRUE(env.addPatient("P2", "Baker", "Ann", "10002"));
    ASSERT_TRUE(env.addPatient("P3", "Brennan", "Ben", "10004"));
    ASSERT_TRUE(env.addPatient("P4", "Brenner", "Cy", "10001"));
    ASSERT_TRUE(env.addPatient("P5", "Bristow", "Bob", "10005"));
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    auto shown = [w] {
        return QStringList{w->cboLastName->currentText(), w->cboFirstName->currentText(),
                           w->cboAccount->currentText()};
    };
    // The names begin with the texts shown and the account is the one shown.
    auto onePatient = [&env](const QStringList& texts) {
        // The last name is compared as a prefix because it is the box being typed in; the other
        // two are filled by the window and must match exactly. "Bren", "Ben", "10004" counts one
        // row, "Bren", "Ann", "10001" none.
        return env.count("SELECT COUNT(*) FROM [Patients] WHERE [LastName] LIKE ? AND [FirstName]=? AND "
                         "[AccountNumber]=?",
                         {texts.value(0) + "%", texts.value(1), texts.value(2)}) == 1;
    };
    ui::clearScript();
    // The first round ends with a patient selected and the lists locked, so the second shows that
    // Clear restores the search completely.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QTest::mouseClick(w->cmdClear, Qt::LeftButton);
        // After Clear the boxes show the patient whose last name sorts first, yet nobody is
        // selected.
        EXPECT_EQ(shown(), (QStringList{"Abbott", "Zoe", "10003"}));
        EXPECT_FALSE(w->cmdNew->isEnabled());
        QTest::mouseClick(w->cboLastName->lineEdit(), Qt::LeftButton);
        // Selecting the whole text makes the first key replace "Abbott" instead of being added to
        // it.
        QTest::keyClick(w->cboLastName->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QString typed;
        // The checks follow each key, because each one narrows the lists and could overwrite the
        // typed text. "B" leaves four patients, "Br" three, "Bre" and "Bren" two, so no step in
        // this loop may select anyone.
        for (const QChar key : QString("Bren")) {
            typed += key;
            QTest::keyClicks(w->cboLastName->lineEdit(), key);
            EXPECT_EQ(w->cboLastName->currentText(), typed);
            EXPECT_TRUE(onePatient(shown())) << shown().join('|').toStdString();
            EXPECT_TRUE(w->cboLastName->isEnabled());
            EXPECT_FALSE(w->cmdNew->isEnabled());
        }
        EXPECT_EQ(entries(w->cboLastName), (QStringList{"Brennan", "Brenner"}));
        // The typed text stays in its own box, while the other two take the values of Brennan, the
        // first patient still in the list.
        EXPECT_EQ(shown(), (QStringList{"Bren", "Ben", "10004"}));
        // Two more letters leave one patient: selected, with its values.
        QTest::keyClicks(w->cboLastName->lineEdit(), "n");
        // "Brenn" still begins both Brennan and Brenner, so nothing is selected yet.
        EXPECT_EQ(shown(), (QStringList{"Brenn", "Ben", "10004"}));
        QTest::keyClicks(w->cboLastName->lineEdit(), "a");
        // "Brenna" fits only Brennan. With the selection made, the typed beginning is completed to
        // the full name.
        EXPECT_EQ(shown(), (QStringList{"Brennan", "Ben", "10004"}));
        EXPECT_TRUE(w->cmdNew->isEnabled());
        ASSERT_TRUE(gCurrentPatient);
        EXPECT_EQ(gCurrentPatient->PatientID(), "P3");
    }
    // A letter typed over the first name, with the last name begun: one patient left, whole in all three.
    QTest::mouseClick(w->cmdClear, Qt::LeftButton);
    QTest::mouseClick(w->cboLastName->lineEdit(), Qt::LeftButton);
    QTest::keyClick(w->cboLastName->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    // "B" alone leaves Baker, Brennan, Brenner and Bristow. Of their first names only Cy begins
    // with C, so the next box decides for Brenner.
    QTest::keyClicks(w->cboLastName->lineEdit(), "B");
    QTest::mouseClick(w->cboFirstName->lineEdit(), Qt::LeftButton);
    QTest::keyClick(w->cboFirstName->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w->cboFirstName->lineEdit(), "C");
    EXPECT_EQ(shown(), (QStringList{"Brenner", "Cy", "10001"}));
    // The pointer is tested first, so that a search that selected nobody fails the comparison
    // instead of crashing the run.
    EXPECT_EQ(gCurrentPatient ? gCurrentPatient->PatientID() : QString(), "P4");
}

// Selecting by account or attachment id from outside the search boxes must name what was not found
// and must not leave an earlier patient selected.
TEST_P(Window, SelectionsThatMissAreReported)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    ASSERT_TRUE(env.addPatient("P2", "Lind", "Bo", "A-2"));
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    // Leftover typing in the name lists does not hide the account.
    w->cboLastName->setEditText("Lin");
    env.mgr->PatientSelect("A-1");
    // "Lin" fits only Lind, who is P2. Getting P1 shows that the account alone decided.
    EXPECT_EQ(gCurrentPatient->PatientID(), "P1");
    EXPECT_TRUE(ui::transcript().isEmpty());

    // An id that is no number is reported like an unknown number. An unknown account gives two
    // messages in this order, first for the account and then for the attachment looked up under
    // it.
    const struct {
        const char* account;
        const char* id;
        QStringList lines;
    } cases[] = {
        {"A-1", "Photo", {"MsgBox\tAttachmentSelect\tAttachmentID: [Photo] for Account Number: [A-1] not found!\tOK\tOK"}},
        {"A-1", "77", {"MsgBox\tAttachmentSelect\tAttachmentID: [77] for Account Number: [A-1] not found!\tOK\tOK"}},
        {"A-9", "1",
         {"MsgBox\tPatientSelect\tAccount Number not found: [A-9]\tOK\tOK",
          "MsgBox\tAttachmentSelect\tAttachmentID: [1] for Account Number: [A-9] not found!\tOK\tOK"}},
    };
    for (const auto& c : cases) {
        ui::clearTranscript();
        env.mgr->DocumentSelect(c.account, c.id);
        EXPECT_EQ(ui::transcript(), c.lines) << c.id;
    }
    // The last case named an unknown account, so no patient may be left selected from the cases
    // before it.
    EXPECT_FALSE(w->cmdNew->isEnabled());
    EXPECT_EQ(entries(w->cboLastName).size(), 2);  // all patients offered again
}

TEST_P(Window, DetailsLockTextsMissingFileAndPictures)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    addAttachment(env, 1, "a.pdf", "Photo", "open one");
    addAttachment(env, 2, "b.pdf", "Photo", "locked one", true);
    // With both marks set the status must read as deleted, not as locked.
    addAttachment(env, 3, "c.pdf", "Photo", "locked and deleted", true, "True");
    addAttachment(env, 4, "gone.tif", "Photo", "missing");
    addAttachment(env, 5, "noext", "Old Scans", "odd type");
    // Four of the five files are written; gone.tif is left out on purpose for the missing-file
    // case. The four bytes of "data" are the size the tooltip shows further down.
    for (const char* f : {"a.pdf", "b.pdf", "c.pdf", "noext"}) {
        QFile file(fileIn(env, f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    env.mgr->PatientSelect("A-1");
    // Every attachment shows the question mark; an unknown type gets its own folder node.
    QTreeWidgetItem* odd = w->stvAtt->findKey("Old Scans", "Folder");
    ASSERT_TRUE(odd);
    EXPECT_EQ(w->stvAtt->topLevelItemCount(), 11);
    for (QTreeWidgetItem* item : w->stvAtt->allNodes())
        if (AttachmentTree::tagOf(item) == "Attachment")
            EXPECT_EQ(item->data(0, AttachmentTree::PictureRole).toInt(), 3);

    const struct {
        const char* id;
        bool editable;
        const char* status;  // empty: hidden
        bool missing;
    } cases[] = {{"1", true, "", false},
                 {"2", false, "Attachment Locked", false},
                 {"3", false, "Attachment Deleted", false},
                 {"4", false, "", true}};  // the panel stays disabled
    // The cases run in one session, so each also shows that the status and the locks of the
    // attachment before it are taken back.
    for (const auto& c : cases) {
        ui::clearTranscript();
        env.mgr->DocumentSelect("A-1", c.id);
        EXPECT_EQ(w->txtAttOrigin->isEnabled(), c.editable) << c.id;
        EXPECT_EQ(w->lblAttStatus->isHidden(), QString(c.status).isEmpty()) << c.id;
        if (!QString(c.status).isEmpty())
            EXPECT_EQ(w->lblAttStatus->text(), c.status);
        EXPECT_EQ(w->fraDetails->isEnabled(), !c.missing) << c.id;
        // Filling the fields changes the same widgets the user edits. If that counted as an edit,
        // simply moving on would ask about unsaved changes.
        EXPECT_FALSE(w->isDirty()) << c.id;  // showing is no edit
        EXPECT_FALSE(w->cmdSave->isEnabled());
        if (c.missing)
            EXPECT_EQ(ui::transcript(),
                      QStringList{"MsgBox.Exclamation\tMissing attachment file\tCan't find specified attachment file: \\n\\n" +
                                  fileIn(env, "gone.tif") + "\\n\\nAborting display.\tOK\tOK"});
        else
            EXPECT_TRUE(ui::transcript().isEmpty()) << c.id;
    }
    // A non-image shows its type; a right click on it shows name and size on one line.
    env.mgr->DocumentSelect("A-1", "1");
    EXPECT_FALSE(w->lblAttExtension->isHidden());
    EXPECT_EQ(w->lblAttExtension->text(), "pdf");
    ui::clearTranscript();
    // A release event carries the button that went up, while the set of buttons still held is
    // empty. sendEvent delivers it to the label at once, wherever the label is on screen.
    QMouseEvent right(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::RightButton, Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w->lblAttExtension, &right);
    // The name and the size follow each other with nothing between them: "a.pdf" and then "4
    // Bytes".
    EXPECT_EQ(w->txtTooltip->toPlainText(), "a.pdf4 Bytes");
    QMouseEvent left(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
    // This left release is used up by the right click before it, so nothing is opened and the
    // transcript stays empty. The next one goes to the click-to-open label and does open the file.
    QCoreApplication::sendEvent(w->lblAttExtension, &left);  // ends the right click
    EXPECT_TRUE(ui::transcript().isEmpty());
    QCoreApplication::sendEvent(w->lblClickToOpen, &left);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript().first().startsWith("Open\ta.pdf\t")) << ui::transcript().first().toStdString();

    // An attachment of no subject folder keeps its type when saved.
    env.mgr->DocumentSelect("A-1", "5");
    // "Old Scans" is not among the choices, so the box has no current entry. Saving must keep the
    // stored type and not write the empty choice over it.
    EXPECT_EQ(w->cboAttType->currentIndex(), -1);
    w->txtAttOrigin->setText("renamed");
    w->cmdSave->click();
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=5 AND [AttachmentType]='Old Scans' "
                        "AND [Origin]='renamed'"),
              1);
}

// File > Delete through the real menu, twice in one session: the deleted
// attachment stays listed but shows as deleted, read only, with Delete off,
// also after the manager was started again.
TEST_P(Window, ADeletedAttachmentNeverShowsAsALiveOne)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    addAttachment(env, 1, "a.pdf", "Photo", "first one");
    addAttachment(env, 2, "b.pdf", "Photo", "second one");
    for (const char* f : {"a.pdf", "b.pdf"}) {
        QFile file(fileIn(env, f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    env.mgr->PatientSelect("A-1");
    // Looks the node up by its key each time, so no pointer is kept across a refill of the tree.
    // The folder has to be open and the node scrolled into view, or its rectangle is no place a
    // click can reach. The result is false when the node is not there or the click did not make it
    // current.
    auto clickNode = [&w](const QString& id) {
        QTreeWidgetItem* node = w->stvAtt->findKey(id, "Attachment");
        if (!node)
            return false;
        node->parent()->setExpanded(true);
        w->stvAtt->scrollToItem(node);
        QTest::mouseClick(w->stvAtt->viewport(), Qt::LeftButton, {}, w->stvAtt->visualItemRect(node).center());
        return w->stvAtt->currentItem() == node;
    };
    // Takes the window variable by reference, as clickNode does, so both work on the new window
    // after the manager is started again.
    auto expectShownDeleted = [&w](const char* id) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(w->lblAttStatus->isHidden());
        EXPECT_EQ(w->lblAttStatus->text(), "Attachment Deleted");
        // The widgets are of different classes, so the list needs its element type written out.
        for (QWidget* detail : std::initializer_list<QWidget*>{w->cboAttType, w->cboAttCategory, w->txtAttOrigin,
                                                               w->txtAttDate, w->txtAttOrientation, w->txtDescription})
            EXPECT_FALSE(detail->isEnabled()) << detail->objectName().toStdString();
        EXPECT_FALSE(w->mnuFileDelete->isEnabled());
    };
    ui::clearScript();
    for (const char* id : {"1", "2"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(clickNode(id));
        EXPECT_TRUE(w->txtAttOrigin->isEnabled());
        EXPECT_TRUE(w->lblAttStatus->isHidden());
        // Counts change notices: the deletion must add exactly one, and the refused attempts after
        // it none.
        const int changes = env.modified;
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Delete"));
        EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=? AND [Deleted]='True'", {id}), 1);
        EXPECT_EQ(env.modified, changes + 1);
        // Still listed, as the tree lists every attachment, but never live again.
        ASSERT_TRUE(clickNode(id));
        expectShownDeleted(id);
        {
            ModalAnswer refusal("OK");  // answered, should the entry still be on
            // The result is false when the entry cannot be chosen, here because Delete is off for
            // a deleted attachment.
            EXPECT_FALSE(chooseFromMenuBar(w->menuBar(), "File", "Delete"));
            EXPECT_FALSE(refusal.answered());
        }
        // The Delete key refuses it with its message.
        {
            ModalAnswer ok("OK");
            // The key does not go through the menu, so the disabled entry does not stop it and the
            // refusal has to come from the handler. Its message speaks of unlocked attachments for
            // a deleted one too.
            QTest::keyClick(w->stvAtt, Qt::Key_Delete);
            EXPECT_TRUE(ok.answered());
            EXPECT_EQ(ok.text(), "Only Unlocked Attachments may be deleted!");
        }
        EXPECT_EQ(env.modified, changes + 1);
    }
    // After a new start of the manager.
    env.mgr.reset();
    // The old window goes away here, so the pointer to it must not be used until start() has
    // returned the new one.
    vaulttest::closeManagerWindow();
    w = env.start();
    ASSERT_TRUE(w);
    env.mgr->PatientSelect("A-1");
    // A new manager has nothing in memory from the deletions, so this state can come only from the
    // stored rows.
    for (const char* id : {"1", "2"}) {
        ASSERT_TRUE(clickNode(id));
        expectShownDeleted(id);
    }
}

// A server practice of two patients, the first with one attachment, whose
// statements wait a second for another session's hold; the window started.
frmMain* startForAHold(Env& env)
{
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed step gives null, and
    // the callers assert on that.
    if (!env.addPatient("P1", "Okafor", "Ada", "A-1") || !env.addPatient("P2", "Baker", "Ann", "B-2"))
        return nullptr;
    addAttachment(env, 1, "a.pdf", "Photo", "stored one");
    frmMain* w = env.start();
    return w && QTest::qWaitForWindowExposed(w) ? w : nullptr;
}

// A patient's attachments that cannot be read (another session holds their
// table, as a VACUUM FULL does) are said as the busy server, and the tree
// shows nothing rather than the patient's folders empty; the patient chosen
// again once the table is free shows the attachments as stored.
TEST_P(Window, AttachmentsThatCannotBeReadAreSaidBusyNeverAsNone)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = startForAHold(env);
    ASSERT_TRUE(w);
    // Made only after the start, because it takes the record connection as it stands with the
    // manager running.
    testinst::TableHold hold(*env.inst, gRecordConnection.get());
    // Clear comes first because a selected patient locks the lists. The single letter is enough,
    // since only Okafor begins with O.
    const auto choosePatient = [w] {
        QTest::mouseClick(w->cmdClear, Qt::LeftButton);
        QTest::mouseClick(w->cboLastName->lineEdit(), Qt::LeftButton);
        QTest::keyClick(w->cboLastName->lineEdit(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(w->cboLastName->lineEdit(), "O");
    };
    // Only the attachment table is held. The patients can still be read, so the selection succeeds
    // and just the filling of the tree fails.
    ASSERT_TRUE(hold.hold("attachment"));
    ui::clearTranscript();
    choosePatient();
    const QString said = ui::transcript().join('\n');
    // 55P03 is PostgreSQL's code for a lock that was not available. Exactly one such message may
    // appear for one choice of the patient.
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    // Folders without entries would look like a patient who has no attachments, so not even the
    // folders may be there.
    EXPECT_EQ(w->stvAtt->topLevelItemCount(), 0);
    EXPECT_FALSE(w->stvAtt->findKey("1", "Attachment"));
    ASSERT_TRUE(hold.release());
    ui::clearTranscript();

    choosePatient();
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_TRUE(w->stvAtt->findKey("1", "Attachment"));
}

// Patients that cannot be read while a name is typed (another session holds
// their table) are said as the busy server once, and no list claims what is
// stored: the lists are empty with the typed text kept, no patient is shown,
// and the patient area says why in place of "Select a patient.". Typed again
// once the table is free, the lists read again and the patient is chosen.
TEST_P(Window, PatientsThatCannotBeReadAreSaidBusyNeverAsNoPatient)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    frmMain* w = startForAHold(env);
    ASSERT_TRUE(w);
    QLineEdit* lastName = w->cboLastName->lineEdit();
    testinst::TableHold hold(*env.inst, gRecordConnection.get());
    ASSERT_TRUE(hold.hold("patients"));
    ui::clearTranscript();
    QTest::mouseClick(lastName, Qt::LeftButton);
    QTest::keyClick(lastName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(lastName, "O");
    const QString said = ui::transcript().join('\n');
    // The one key leaves three lists unread, yet the user may be told only once.
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_EQ(w->cboLastName->currentText(), "O");
    // Entries left from before the failure would pass for the result of the new search, so all
    // three lists must be empty.
    for (QComboBox* list : {w->cboLastName, w->cboFirstName, w->cboAccount})
        EXPECT_EQ(list->count(), 0) << list->objectName().toStdString();
    EXPECT_FALSE(w->stvAtt->isVisible());
    EXPECT_TRUE(w->txtNoPatientSelected->isVisible());
    EXPECT_EQ(w->txtNoPatientSelected->toPlainText().trimmed(),
              "The database server is busy: choose the patient again in a moment.");
    ASSERT_TRUE(hold.release());
    ui::clearTranscript();

    // The box still holds the "O" of the failed attempt. Emptying it first makes the same letter a
    // new search.
    QTest::keyClick(lastName, Qt::Key_Backspace);
    QTest::keyClick(lastName, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(lastName, "O");
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(w->cboAccount->currentText(), "A-1");
    EXPECT_TRUE(w->stvAtt->isVisible());
    EXPECT_TRUE(w->stvAtt->findKey("1", "Attachment"));
    // No longer the reason once a patient is left unchosen again.
    QTest::mouseClick(w->cmdClear, Qt::LeftButton);
    // The busy text belongs to the failed read only. If it stayed, a user who had merely cleared
    // the search would be told to wait.
    EXPECT_EQ(w->txtNoPatientSelected->toPlainText().trimmed(), "Select a patient.");
}

// "Click to Open" on a file no program of the workstation opens says so, in
// a box the user closes, each time it is clicked; nothing else changes.
TEST_P(Window, ClickToOpenAFileNothingOpensTellsTheUser)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    addAttachment(env, 1, "results.xyz", "Lab Report", "lab");
    {
        // The block closes the file before the manager starts, so its content is on disk by then.
        QFile file(fileIn(env, "results.xyz"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("data");
    }
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    env.mgr->DocumentSelect("A-1", "1");
    ASSERT_TRUE(w->lblClickToOpen->isVisible());
    // The desktop's own opener, which this headless workstation does not have:
    // the boxes are the real ones, answered by a click on their button.
    ui::clearScript();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QString said;
        // The box is modal and runs its own event loop inside the click below, which does not
        // return until the box is closed. Only a timer set up beforehand can read and answer it.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before the button is clicked, so that the handler does not run again for a
            // box already being answered.
            poll.stop();
            said = box->text();
            QAbstractButton* ok = box->buttons().value(0);
            // Leaves only the handler, not the test.
            ASSERT_TRUE(ok);
            EXPECT_EQ(ok->text(), "OK");
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        poll.start();
        QTest::mouseClick(w->lblClickToOpen, Qt::LeftButton);
        // Gives the timer time to answer a box that opens only after the click has returned.
        QTest::qWait(50);
        poll.stop();
        // Without a box the text stays empty and this comparison fails, so the second round also
        // shows that the message is not given just once.
        EXPECT_EQ(said, "No program on this computer opens results.xyz (a .xyz file). Install a program for this "
                        "type of file to open it from here.");
        EXPECT_FALSE(w->isDirty());
    }
}

// Another node, Clear, a new search, Exit and closing the window must each ask the same question
// once. Cancel keeps the user where they were, No goes on without saving, and Yes saves first.
TEST_P(Window, UnsavedChangesAreAskedAboutByEveryWayOut)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    addAttachment(env, 1, "a.pdf", "Photo", "first");
    addAttachment(env, 2, "b.pdf", "Photo", "second");
    for (const char* f : {"a.pdf", "b.pdf"}) {
        QFile file(fileIn(env, f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    // Ends at the tab before the answer, which differs by case, so the transcript is compared by
    // its beginning.
    const QString question = "MsgBox.Exclamation\tUnsaved Attachment Changes\tYou have made changes to the details of the current "
                             "Attachment which are unsaved.  Save changes?\tYes|No|Cancel\t";
    // Exit and close are tried only with Cancel, since the other answers would end the window the
    // remaining cases need.
    const struct {
        const char* way;
        const char* answer;
        const char* storedOrigin;
        bool goesOn;
    } cases[] = {{"node", "Cancel", "first", false}, {"node", "No", "first", true},  {"node", "Yes", "edited", true},
                 {"clear", "Cancel", "first", false}, {"clear", "No", "first", true}, {"search", "Cancel", "first", false},
                 {"exit", "Cancel", "first", false},  {"close", "Cancel", "first", false}};
    for (const auto& c : cases) {
        // The "Yes" case stores its edits, so the row is put back before each case. DocumentSelect
        // then loads it afresh.
        env.admin->execute("UPDATE [Attachment] SET [Origin]='first', [Category]='4' WHERE [AttachmentID]=1");
        env.mgr->DocumentSelect("A-1", "1");
        ASSERT_EQ(w->shownKey(), "1");
        w->txtAttOrigin->setText("edited");
        w->cboAttCategory->setCurrentIndex(2);
        // Setting the index from code does not emit activated, which Qt keeps for a choice by the
        // user. The test emits it so that the window takes this as an edit.
        emit w->cboAttCategory->activated(2);
        ASSERT_TRUE(w->isDirty());
        ui::clearTranscript();
        // The answer must be in place before the action, because the question is asked and
        // answered inside that call.
        ui::setScriptedAnswers({c.answer});
        const QString way = c.way;
        if (way == "node")
            w->stvAtt->setCurrentItem(w->stvAtt->findKey("2", "Attachment"));
        else if (way == "clear")
            w->cmdClear->click();
        else if (way == "search")
            w->cboLastName->setEditText("X");
        else if (way == "exit")
            w->cmdExit->click();
        else
            w->close();
        ASSERT_EQ(ui::transcript().size(), 1) << c.way << c.answer;
        EXPECT_TRUE(ui::transcript().first().startsWith(question)) << ui::transcript().first().toStdString();
        EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=1 AND [Origin]=?", {c.storedOrigin}), 1)
            << c.way << c.answer;
        // Index 2 of the category box is stored as '2', so both edited fields were saved, not only
        // the origin.
        if (QString(c.answer) == "Yes")
            EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [AttachmentID]=1 AND [Category]='2'"), 1);
        if (!c.goesOn) {
            EXPECT_TRUE(w->isDirty()) << c.way;
            EXPECT_EQ(w->shownKey(), "1") << c.way;
            EXPECT_TRUE(gConnection) << c.way;
            // The refused "X" must not have become a search criterion, or the next search would be
            // narrowed by it.
            EXPECT_EQ(w->criterion(1), QString()) << c.way;
        } else {
            EXPECT_FALSE(w->isDirty()) << c.way;
        }
        // Drops the edits a refused way out left behind, so the next case's DocumentSelect does
        // not meet them and ask again.
        w->cmdCancel->click();
    }
    // Exit and close were both answered with Cancel, so the manager must never have been unloaded.
    EXPECT_EQ(env.unloads, 0);
}

TEST_P(Window, LayoutSnapsBackAndThumbnailsAreSizedToTheirLongerSide)
{
    VAULT_SKIP_WITHOUT_SERVER(GetParam());
    Env env(GetParam());
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    addAttachment(env, 1, "wide.bmp", "Photo", "wide");
    addAttachment(env, 2, "square.jpg", "Photo", "square");
    addAttachment(env, 3, "P.JPEG", "Photo", "four letters");
    ASSERT_TRUE(vaulttest::writeImage(fileIn(env, "wide.bmp"), 240, 120));
    ASSERT_TRUE(vaulttest::writeImage(fileIn(env, "square.jpg"), 100, 100));
    ASSERT_TRUE(vaulttest::writeImage(fileIn(env, "P.JPEG"), 50, 50));
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    // The smallest size is kept in twips and depends on the screen. At 15 twips to the pixel, 9500
    // by 7100 twips is 633 by 473 pixels.
    const int minW = qRound(9500 / w->tppX()), minH = qRound(7100 / w->tppY());
    w->resize(200, 150);
    EXPECT_EQ(w->size(), QSize(minW, minH));
    // Minimizing also changes the window's size, and the layout has to come through it and still
    // follow the next resize.
    w->showMinimized();
    w->showNormal();
    w->resize(minW + 150, minH + 60);
    // The tree grows with the window (tree width = window width - 5885 twips).
    EXPECT_NEAR(w->stvAtt->width(), qRound((((minW + 150) * w->tppX()) - 5885) / w->tppX()), 2);

    // The longer side is scaled to 120 pixels and the control is 2 pixels larger each way. 240 by
    // 120 shrinks to 120 by 60 at 50 percent, giving 122 by 62; 100 by 100 grows to 120 by 120 at
    // 120 percent, giving 122 by 122.
    const struct {
        const char* id;
        QSize control;
        double zoom;
    } cases[] = {{"1", QSize(122, 62), 50.0}, {"2", QSize(122, 122), 120.0}};
    for (const auto& c : cases) {
        env.mgr->DocumentSelect("A-1", c.id);
        EXPECT_FALSE(w->imgAttThumbnail->isHidden()) << c.id;
        EXPECT_EQ(w->imgAttThumbnail->size(), c.control) << c.id;
        EXPECT_NEAR(w->imgAttThumbnail->zoom(), c.zoom, 2.5) << c.id;
    }
    // 1830 twips are 122 pixels at 15 twips to the pixel, the square that the control starts from
    // before it is fitted to the picture.
    EXPECT_TRUE(env.vaultLogText().contains("frmMain::AttachmentThumbnailScale: initial image window width/height (twips): [1830, 1830]"));
    // ".JPEG" is no image here: shown by its type.
    env.mgr->DocumentSelect("A-1", "3");
    EXPECT_TRUE(w->imgAttThumbnail->isHidden());
    EXPECT_EQ(w->lblAttExtension->text(), "JPEG");
}

// Runs each Window test for both database kinds, with the kind's name in the test name.
INSTANTIATE_TEST_SUITE_P(Vault, Window, ::testing::Values(0, 1), vaulttest::kindName);

// The scan form takes its first values from the current attachment, and without a scanner it
// offers only the choice of a file.
TEST(VaultScanWindow, OpeningSubjectRuleAndNoScanner)
{
    Env env(0, {}, 0);  // no scanner at all
    VAULT_REQUIRE(env);
    // Has to be set before the form is built, because the form reads this global as it opens.
    gCurrentAttachment = std::make_shared<Attachment>();
    gCurrentAttachment->setAttachmentType("Photo");
    gCurrentAttachment->setOriginDate("3/5/2024 2:07:09 PM");
    frmScan scan;
    EXPECT_EQ(scan.cboSubject->currentText(), "Photo");
    EXPECT_EQ(scan.previousSubject(), "Photo");
    EXPECT_EQ(scan.txtDescription->toPlainText(), "Photo");
    EXPECT_EQ(scan.cboAttCategory->currentText(), "Image");
    EXPECT_EQ(scan.cboPages->currentText(), "1");
    // One-digit months, days and hours are padded: 3/5/2024 2:07:09 PM becomes 03/05/2024 02:07:09
    // PM.
    EXPECT_EQ(scan.txtDateOfOrigin->text(), "03/05/2024 02:07:09 PM");
    EXPECT_TRUE(scan.txtPlaceOfOrigin->text().isEmpty());
    EXPECT_TRUE(scan.cmdScan->isHidden());
    EXPECT_FALSE(scan.cmdFile->isHidden());
    EXPECT_TRUE(scan.cmdAddPage->isHidden());

    // A description that begins with the previous subject has that part replaced and keeps the
    // rest. Otherwise the chosen subject goes in front of the user's own text, with a space if
    // there was a previous subject and without one if there was none, hence "Photonotes".
    const struct {
        const char* previous;
        const char* description;
        const char* chosen;
        const char* result;
    } cases[] = {{"Photo", "Photo of left knee", "X-ray Report", "X-ray Report of left knee"},
                 {"Photo", "knee", "X-ray Report", "X-ray Report knee"},
                 {"Photo", "Photo", "X-ray Report", "X-ray Report"},
                 {"", "", "Photo", "Photo"},
                 {"", "notes", "Photo", "Photonotes"}};
    for (const auto& c : cases)
        EXPECT_EQ(frmScan::subjectRule(c.previous, c.description, c.chosen), c.result) << c.description;
}

// The viewer opens in every case here; the mark of another workstation on the row only adds a
// warning before it.
TEST(VaultOpen, AnImageInUseElsewhereWarnsBeforeTheViewerOpens)
{
    Env env(0);
    VAULT_REQUIRE(env);
    ASSERT_TRUE(env.addPatient("P1", "Okafor", "Ada", "A-1"));
    addAttachment(env, 1, "photo.bmp", "Photo", "photo");
    ASSERT_TRUE(vaulttest::writeImage(fileIn(env, "photo.bmp"), 80, 60));
    frmMain* w = env.start();
    ASSERT_TRUE(w);
    const QString warning = "MsgBox\tScrivVault\tThis document/image is currently being viewed/updated by workstation "
                            "frontdesk.  Proceed with caution as data could be overwritten!!\tOK\tOK";
    // No warning comes for an empty mark, for this workstation's own name, or for a locked
    // attachment. The stored name has spaces around it, while the warning shows it trimmed.
    const struct {
        const char* inUseBy;  // "<self>": this workstation's name
        bool locked;
        bool warned;
    } cases[] = {{"", false, false}, {"<self>", false, false}, {"  frontdesk  ", false, true},
                 {"  frontdesk  ", true, false}};
    for (const auto& c : cases) {
        const QString inUseBy = QString(c.inUseBy) == "<self>" ? gszWorkstation : QString(c.inUseBy);
        env.admin->execute("UPDATE [Attachment] SET [InUseBy]=?, [Locked]=? WHERE [AttachmentID]=1",
                           {inUseBy, c.locked ? -1 : 0});
        env.mgr->DocumentSelect("A-1", "1");
        // Cleared after the selection, so that only messages from opening the viewer are counted.
        ui::clearTranscript();
        // The script must be waiting before the press, since it is what closes the viewer once it
        // has opened.
        vaulttest::WindowScript s;
        s.when("frmView", vaulttest::WindowScript::click("cmdExit"));
        s.start();
        // The thumbnail reacts to the press, unlike the click-to-open label, which reacts to the
        // release.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(w->imgAttThumbnail, &press);
        EXPECT_TRUE(s.finished());
        EXPECT_EQ(ui::transcript().contains(warning), c.warned) << ui::transcript().join("\n").toStdString();
        w->cboLastName->setEnabled(true);
    }
    // Viewing writes nothing: the row is as it was.
    EXPECT_EQ(env.count("SELECT COUNT(*) FROM [Attachment] WHERE [InUseBy]='  frontdesk  '"), 1);
}

// Runs the installer as a separate program and then reads what it left behind: database, program
// files and settings.
TEST(VaultDemo, ANewDemoInstallationGetsThreePatients)
{
    vaulttest::app();
    QTemporaryDir dir;
    QProcess p;
    // The folders and settings files named here all lie in the temporary directory, which is
    // removed when the test ends.
    p.start(SCRIVMKINST_PATH, {"--root", dir.filePath("practice"), "--program-dir", dir.filePath("program"),
                               "--machine-settings", dir.filePath("machine.ini"), "--user-settings",
                               dir.filePath("user"), "--user", "demo", "--admin", "--demo-patients"});
    // The password as the tool asks for it: on standard input.
    ASSERT_TRUE(p.waitForStarted());
    p.write("Demo-pass-1\n");
    // Closing the channel sends the line on its way and then ends the input, so the tool cannot
    // wait for more.
    p.closeWriteChannel();
    // Creating a whole installation can outlast the 30 seconds Qt waits by default, so two minutes
    // are allowed.
    ASSERT_TRUE(p.waitForFinished(120000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    platform::db::Connection cn;
    // Logs in as the user the tool was told to create, so the new account and its password are
    // checked along with the data.
    ASSERT_TRUE(cn.open(dir.filePath("practice/Database/scrivmain.mdb"), dir.filePath("practice/KZV1.MDW"), "demo",
                        "Demo-pass-1"));
    EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM [Patients]").toLongLong(), 3);
    EXPECT_EQ(cn.scalar("SELECT [lastName] FROM [Patients] WHERE [AccountNumber]='10001'").toString(), "Alvarez");
    // Live rows, as the main program's patient search and records read them.
    EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM [Patients] WHERE [Deleted] IS NULL OR [Deleted]=''").toLongLong(), 3);
    // The drawings and the manager's log settings came with it.
    for (const char* f : {"folderclose.gif", "folderopen.gif", "questionmark.gif", "magnify.cur"})
        EXPECT_TRUE(QFile::exists(dir.filePath(QString("program/") + f))) << f;
    QSettings m(dir.filePath("machine.ini"), QSettings::IniFormat);
    EXPECT_EQ(m.value("ScrivVault/LogLevel").toString(), "3");
    // The folder depends on the installation, so it only has to be set.
    EXPECT_FALSE(m.value("ScrivVault/LogFileDirectory").toString().isEmpty());
}
