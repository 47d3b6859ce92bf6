// The patient-field administration window, on a generated test installation.
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>

#include "DbTestEnv.h"
#include "StartupTestEnv.h"
#include "dbxadmin.h"
#include "startup/frmDBAdmin.h"
#include "startup/frmPropertyPage.h"
#include "startup/mainModuleProcs.h"

using stest::line;

// Lets GoogleTest print a QString as text when a comparison fails. It has to stay in the global
// namespace, where argument-dependent lookup searches for QString's functions; inside the unnamed
// namespace below it might not be found.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// Compared as a whole with the transcript, so the space at the end counts.
const QString kNoFields = "System error: no DBFields table found. ";
const QString kConfirm = "Are you sure you want to update this Field?";
const QString kUpdated = "Record updated successfully. Changes will take effect the next time you start Scrivana.";

// The connection the program itself uses, owned by gVars. It shows changes of its own open
// transaction too, so a test that must prove a commit reads through another connection.
platform::db::Connection* cn() { return gVars->Connection().get(); }

// Restricted to the Patients group, because another group may hold a field of the same name.
// Without a matching row the result is an invalid QVariant, which the tests use to show that a
// field does not exist.
QVariant fieldValue(const QString& fieldName, const QString& column)
{
    // Column names here are fixed by the test, never from data.
    return cn()->scalar("select " + column +
                            " from DBFields where fieldName=? and DBFieldGroupID in "
                            "(select DBFieldGroupID from DBFieldGroups where GroupName='Patients')",
                        {fieldName});
}

QVariant patientGroup() { return cn()->scalar("select DBFieldGroupID from DBFieldGroups where GroupName='Patients'"); }

QString cell(const frmDBAdmin& f, int row, int column)
{
    // A cell without an item is told apart from one with an empty text.
    const QTableWidgetItem* it = f.grdDBAdmin->item(row, column);
    return it ? it->text() : QString("<none>");
}

void clickCell(QTableWidget* grid, int row, int column, bool twice = false)
{
    // The rectangle is in viewport coordinates, so the click must go to the viewport and not to
    // the grid. The cell needs an item, and the window should be on screen so that the grid has
    // its layout.
    const QPoint p = grid->visualItemRect(grid->item(row, column)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, p);
    if (twice)
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, p);
}

// Chooses an ordinal in the position combo as a user types it (one digit).
void chooseOrdinal(QComboBox* combo, const QString& ordinal)
{
    // Keys typed in quick succession search as one text.
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    // A closed combo box searches its items by the typed text and selects the match, with no popup
    // opened. The wait above keeps a digit from being joined to one typed earlier, which would
    // search for "35" instead of "5".
    combo->setFocus();
    QTest::keyClicks(combo, ordinal);
}

QStringList listItems(const dbxadmin* c)
{
    QStringList out;
    for (int i = 0; i < c->lstAddtoList->count(); ++i)
        out << c->lstAddtoList->item(i)->text();
    return out;
}

void showAndWait(QWidget* w)
{
    // Typed keys need a window that is shown and active. A failed wait ends this helper alone, not
    // the test that called it.
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

// Runs each test on both backends: parameter 0 is SQLite and 1 is PostgreSQL.
class DBAdminOnBackend : public ::testing::TestWithParam<int> {
protected:
    std::unique_ptr<stest::Env> env;
    // A separate step instead of SetUp, because a test chooses here whether its user is an
    // administrator. The skip check comes before it in each test, and cn() and the window are used
    // after it, once the log-on is done.
    void start(bool admin = true)
    {
        testinst::Options o;
        o.kind = stest::instKind(GetParam());
        o.userIsAdmin = admin;
        env = std::make_unique<stest::Env>(o);
        ASSERT_TRUE(env->ok()) << env->error().toStdString();
        env->logOnDirectly();
    }
};


TEST_P(DBAdminOnBackend, LoadListsThePatientFieldsInTheirOrder)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    frmDBAdmin f;
    ASSERT_TRUE(f.isLoaded());
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    EXPECT_EQ(f.windowTitle(), "Database Administration");
    EXPECT_EQ(f.TabStrip1->tabText(0), "DB Fields (List)");
    EXPECT_EQ(f.TabStrip1->tabText(1), "Edit Field Inputs");
    EXPECT_EQ(f.TabStrip1->currentIndex(), 0);

    // The installation takes the basic and suggested fields; the account number
    // is the last of them.
    ASSERT_EQ(f.grdDBAdmin->rowCount(), 11);
    QStringList headings;
    for (int c = 0; c < 5; ++c)
        headings << f.grdDBAdmin->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headings, (QStringList{"", "Field Name", "Field Caption", "Required", "Input Display"}));
    // The first column is the stored position and not the row number: row 9 shows 10, but row 10
    // shows 19, since the positions have a gap there.
    const struct {
        int row;
        QStringList texts;
    } rows[] = {
        {0, {"1", "patientID", "Patient ID", "Yes", "text"}},
        {1, {"2", "lastName", "Last Name", "Yes", "text"}},
        {4, {"5", "Sex", "Sex", "No", "list:Male/Female"}},
        {8, {"9", "zipCode", "Zip Code", "No", "zipCode"}},
        {9, {"10", "HomePhone", "Home Phone", "No", "phone"}},
        {10, {"19", "AccountNumber", "Account Number", "Yes", "text"}},
    };
    for (const auto& r : rows)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(cell(f, r.row, c), r.texts[c]) << "row " << r.row << " column " << c;
    // No two fields of a new practice share a position (moving one would move both).
    QStringList positions;
    for (int r = 0; r < f.grdDBAdmin->rowCount(); ++r)
        positions << cell(f, r, 0);
    EXPECT_EQ(positions, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "19"}));
    EXPECT_EQ(cn()->scalar("select count(*) from (select ordinal from DBFields where DBFieldGroupID=? "
                           "group by ordinal having count(*) > 1) shared",
                           {patientGroup()})
                  .toInt(),
              0);
    // No row is current after the load. EditorTabFollowsTheGridRow relies on this: with no row
    // chosen the editor stays on its first field.
    EXPECT_EQ(f.grdDBAdmin->currentRow(), -1);  // the heading row
    EXPECT_FALSE(f.cboFieldOrder->isVisible());
    // The box offers the positions in use, one for each field, and no free ones, so its item 10 is
    // "19".
    EXPECT_EQ(f.cboFieldOrder->count(), 11);
    EXPECT_EQ(f.cboFieldOrder->itemText(1), "2");
    EXPECT_EQ(f.cboFieldOrder->itemText(9), "10");
    EXPECT_EQ(f.cboFieldOrder->itemText(10), "19");

    EXPECT_EQ(f.dbxadmin1->fldName(), "patientID");
    EXPECT_EQ(f.dbxadmin1->FrameName(), "Edit patientID");
    // Record numbers count from 1 while grid rows count from 0, so record 1 is row 0.
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 1);
    EXPECT_EQ(f.dbxadmin1->FieldRequired(), dbxadmin::required);
    EXPECT_EQ(f.dbxadmin1->displayType(), dbxadmin::Text_box);
    EXPECT_FALSE(f.dbxadmin1->DataChanged());
    EXPECT_FALSE(f.dbxadmin1->UpdateEnabled());
    EXPECT_FALSE(f.chkEnableUpdates->isChecked());
    EXPECT_TRUE(f.chkEnableUpdates->isEnabled());
    EXPECT_FALSE(f.lblReadOnly->isVisibleTo(&f));
    EXPECT_EQ(f.fields()[4].Code, 2);
    EXPECT_EQ(f.fields()[4].maxLength, 6);
}

TEST_P(DBAdminOnBackend, StoringAListFieldWithReminderLevel)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    frmDBAdmin f;
    showAndWait(&f);
    f.TabStrip1->setCurrentIndex(1);
    // The editor is locked after the load; this box unlocks it.
    QTest::mouseClick(f.chkEnableUpdates, Qt::LeftButton);
    ASSERT_TRUE(f.dbxadmin1->UpdateEnabled());
    // Four steps forward from record 1 lead to record 5, the Sex field.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(f.dbxadmin1->cmdMove[1], Qt::LeftButton);
    ASSERT_EQ(f.dbxadmin1->fldName(), "Sex");
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 5);
    EXPECT_EQ(f.dbxadmin1->ListData(), "Male/Female");
    EXPECT_EQ(listItems(f.dbxadmin1), (QStringList{"Male", "Female"}));
    // Update stays disabled while nothing has been edited, even with updates unlocked.
    EXPECT_FALSE(f.dbxadmin1->cmdUpdate->isEnabled());

    f.dbxadmin1->txtFldCaption->selectAll();
    QTest::keyClicks(f.dbxadmin1->txtFldCaption, "Gender");
    f.dbxadmin1->cboRequired->setFocus();
    // End selects the last entry of the closed combo box, which is the reminder level.
    QTest::keyClick(f.dbxadmin1->cboRequired, Qt::Key_End);
    ASSERT_EQ(f.dbxadmin1->FieldRequired(), dbxadmin::Just_a_Reminder);
    ASSERT_TRUE(f.dbxadmin1->cmdUpdate->isEnabled());

    // One answer for two boxes: it goes to the question, and the box that follows has OK as its
    // single button.
    ui::setScriptedAnswers({"OK"});
    QTest::mouseClick(f.dbxadmin1->cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox.Question", "Update configuration", kConfirm, "OK|Cancel", "OK") + "\n" +
                  line("MsgBox", "Scrivana", kUpdated, "OK", "OK"));
    EXPECT_EQ(fieldValue("Sex", "fieldCaption").toString(), "Gender");
    // The reminder level is stored as 2. The grid has just Yes and No for this column and shows No
    // for it, so the level cannot be read back from the grid.
    EXPECT_EQ(fieldValue("Sex", "required").toInt(), 2);
    EXPECT_EQ(fieldValue("Sex", "displayType").toString(), "list:Male/Female");  // written again unchanged
    EXPECT_EQ(fieldValue("Sex", "fieldName").toString(), "Sex");
    // Grid read again: a reminder shows as not required.
    EXPECT_EQ(cell(f, 4, 2), "Gender");
    EXPECT_EQ(cell(f, 4, 3), "No");
    // The editor is back on the first field, nothing pending.
    EXPECT_EQ(f.dbxadmin1->fldName(), "patientID");
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 1);
    EXPECT_FALSE(f.dbxadmin1->cmdUpdate->isEnabled());
}

// Cancel must leave the row as it is and still keep the typed caption, so that the user can go on
// editing instead of typing it again.
TEST_P(DBAdminOnBackend, DecliningTheUpdateWritesNothing)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    frmDBAdmin f;
    showAndWait(&f);
    f.TabStrip1->setCurrentIndex(1);
    QTest::mouseClick(f.chkEnableUpdates, Qt::LeftButton);
    f.dbxadmin1->txtFldCaption->selectAll();
    QTest::keyClicks(f.dbxadmin1->txtFldCaption, "Chart Number");
    ui::setScriptedAnswers({"Cancel"});
    QTest::mouseClick(f.dbxadmin1->cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(stest::transcriptText(), line("MsgBox.Question", "Update configuration", kConfirm, "OK|Cancel", "Cancel"));
    EXPECT_EQ(fieldValue("patientID", "fieldCaption").toString(), "Patient ID");
    EXPECT_EQ(f.dbxadmin1->fieldCaption(), "Chart Number");  // the edit stays in the editor
}

// The definition shown is deleted at another workstation before Update:
// nothing is written and one box says so (an update that changed no row was
// only logged before), and the window reads the definitions again, so that
// the grid shows what is stored.
TEST_P(DBAdminOnBackend, AFieldDeletedElsewhereIsNotUpdatedAndTheGridShowsWhatIsStored)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    frmDBAdmin f;
    showAndWait(&f);
    f.TabStrip1->setCurrentIndex(1);
    QTest::mouseClick(f.chkEnableUpdates, Qt::LeftButton);
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(f.dbxadmin1->cmdMove[1], Qt::LeftButton);
    ASSERT_EQ(f.dbxadmin1->fldName(), "Sex");
    // Taken before the deletion, to show afterwards that exactly one row has gone from the grid.
    const int rows = f.grdDBAdmin->rowCount();
    f.dbxadmin1->txtFldCaption->selectAll();
    QTest::keyClicks(f.dbxadmin1->txtFldCaption, "Gender");
    // A second connection plays the other workstation. The window has already read its list, so it
    // still shows Sex when Update is pressed.
    auto other = env->inst->connectAsAdmin();
    ASSERT_TRUE(other && other->execute("delete from DBFields where fieldName='Sex' and DBFieldGroupID=?",
                                        {patientGroup()}));
    ui::setScriptedAnswers({"OK", "OK"});
    QTest::mouseClick(f.dbxadmin1->cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(stest::transcriptText(),
              line("MsgBox.Question", "Update configuration", kConfirm, "OK|Cancel", "OK") + "\n" +
                  line("MsgBox.Exclamation", "Scrivana",
                       "Another workstation has deleted this patient field since it was shown here.\r\n\r\n"
                       "Nothing was saved. The list shows the fields stored now.",
                       "OK", "OK"));
    EXPECT_EQ(f.grdDBAdmin->rowCount(), rows - 1);
    // The row count alone would not tell which field has gone.
    for (int row = 0; row < f.grdDBAdmin->rowCount(); ++row)
        EXPECT_NE(cell(f, row, 1), "Sex");
    EXPECT_FALSE(fieldValue("Sex", "fieldCaption").isValid());
}

TEST_P(DBAdminOnBackend, ReorderingMovesOnlyThePatientFields)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    // Another group's definitions on the same positions.
    ASSERT_TRUE(cn()->execute("insert into DBFieldGroups (DBFieldGroupID, GroupName, TableName, Ordinal) values (?,?,?,?)",
                              {patientGroup().toInt() + 100, "History", "NIP_Custom1", 1}));
    // These take positions 3 to 5, the range the moves below shift. A shift that forgot to filter
    // by group would change them as well.
    for (int i = 3; i <= 5; ++i)
        ASSERT_TRUE(cn()->execute("insert into DBFields (ID, Code, fieldName, DBFieldGroupID, ordinal) values (?,?,?,?,?)",
                                  {100 + i, 0, QString("nip%1").arg(i), patientGroup().toInt() + 100, i}));
    auto ordinalOf = [](const QString& name) { return fieldValue(name, "ordinal").toDouble(); };
    auto otherGroup = [] {
        QList<double> out;
        for (int i = 3; i <= 5; ++i)
            out << cn()->scalar("select ordinal from DBFields where ID=?", {100 + i}).toDouble();
        return out;
    };

    frmDBAdmin f;
    showAndWait(&f);

    // Choosing the ordinal a row already has changes nothing.
    clickCell(f.grdDBAdmin, 2, 1);
    // The click on a cell brings the box up with the position of that row, here 3 for row 2.
    ASSERT_TRUE(f.cboFieldOrder->isVisible());
    EXPECT_EQ(f.cboFieldOrder->currentText(), "3");
    chooseOrdinal(f.cboFieldOrder, "3");
    EXPECT_EQ(ordinalOf("firstName"), 3);
    EXPECT_TRUE(ui::transcript().isEmpty());

    // 3 to 5: 4 and 5 move up, the moved field takes 5.
    chooseOrdinal(f.cboFieldOrder, "5");
    // A finished move hides the box again; the next one needs a new click on a cell.
    EXPECT_FALSE(f.cboFieldOrder->isVisible());
    // The move from 3 to 5 shifts only the fields between: birthDate goes from 4 to 3 and Sex from
    // 5 to 4. lastName at 2 and address at 6 lie outside the range, and the gap before 19 is not
    // closed.
    EXPECT_EQ(ordinalOf("firstName"), 5);
    EXPECT_EQ(ordinalOf("birthDate"), 3);
    EXPECT_EQ(ordinalOf("Sex"), 4);
    EXPECT_EQ(ordinalOf("address"), 6);
    EXPECT_EQ(ordinalOf("lastName"), 2);
    EXPECT_EQ(ordinalOf("AccountNumber"), 19);
    EXPECT_EQ(otherGroup(), (QList<double>{3, 4, 5}));
    // The grid has been read again in the new order: position 5 is row 4.
    EXPECT_EQ(cell(f, 4, 1), "firstName");
    EXPECT_EQ(cell(f, 2, 1), "birthDate");

    // 5 back to 3: 3 and 4 move down.
    clickCell(f.grdDBAdmin, 4, 0);
    chooseOrdinal(f.cboFieldOrder, "3");
    // The move back shifts the other way, birthDate from 3 to 4 and Sex from 4 to 5, which
    // restores the order the test began with.
    EXPECT_EQ(ordinalOf("firstName"), 3);
    EXPECT_EQ(ordinalOf("birthDate"), 4);
    EXPECT_EQ(ordinalOf("Sex"), 5);
    EXPECT_EQ(ordinalOf("address"), 6);
    EXPECT_EQ(ordinalOf("lastName"), 2);
    EXPECT_EQ(ordinalOf("AccountNumber"), 19);
    EXPECT_EQ(otherGroup(), (QList<double>{3, 4, 5}));
    EXPECT_EQ(cell(f, 2, 1), "firstName");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

// The desk's move of a field whose COMMIT is refused (on a file practice
// another workstation is reading the database past the wait; on a server a
// check deferred to the commit refuses it): one box says the field was not
// moved, the grid shows the order stored, and the same desk's next move is a
// transaction of its own, stored and still there once the program's
// connection is closed. Through the real grid and typed keys.
TEST_P(DBAdminOnBackend, AMoveWhoseCommitIsRefusedIsSaidAndTheNextMoveStays)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    const bool server = GetParam() == 1;
    // Opened before the window, as a second workstation. On SQLite it holds the lock that blocks
    // the commit; on PostgreSQL the trigger does that work.
    auto other = env->inst->connectAsAdmin();
    ASSERT_TRUE(other && other->isOpen());
    const QString database = server ? cn()->serverLink().database : QString();
    if (server) {
        ASSERT_TRUE(dbtest::serverAdmin("CREATE FUNCTION public.refuse_at_commit() RETURNS trigger LANGUAGE plpgsql "
                                        "AS $$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$",
                                        database));
        // Deferred to the commit, the trigger lets the updates of the move succeed and makes the
        // COMMIT itself fail. A trigger that fired at once would test a failing update instead.
        ASSERT_TRUE(dbtest::serverAdmin("CREATE CONSTRAINT TRIGGER refuse AFTER UPDATE ON public.dbfields DEFERRABLE "
                                        "INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION public.refuse_at_commit()",
                                        database));
    } else {
        // A read transaction: its shared lock stays until it ends.
        ASSERT_TRUE(other->execute("BEGIN"));
        // BEGIN alone takes no lock in SQLite; the first read does. Without this query the move's
        // commit would not be blocked.
        ASSERT_GT(other->scalar("SELECT COUNT(*) FROM DBFields").toInt(), 0);
    }
    auto ordinalOf = [](const QString& name) { return fieldValue(name, "ordinal").toDouble(); };

    frmDBAdmin f;
    showAndWait(&f);
    // The one entry expected below has to come from the move.
    ui::clearTranscript();
    clickCell(f.grdDBAdmin, 2, 1);
    ASSERT_EQ(cell(f, 2, 1), "firstName");
    ASSERT_EQ(f.cboFieldOrder->currentText(), "3");
    chooseOrdinal(f.cboFieldOrder, "5");
    const QStringList said = ui::transcript();
    ASSERT_EQ(said.size(), 1) << stest::transcriptText().toStdString();
    EXPECT_TRUE(said[0].contains("The field was not moved; nothing was written.")) << said[0].toStdString();
    // A transaction left open would take in the next move, which would look stored on this
    // connection and be lost when it closes.
    EXPECT_FALSE(cn()->inTransaction());
    // firstName is back in row 2 and Sex in row 4, as before the attempt, so the grid does not go
    // on showing an order that was not stored.
    EXPECT_EQ(cell(f, 2, 1), "firstName");
    EXPECT_EQ(cell(f, 4, 1), "Sex");
    EXPECT_EQ(ordinalOf("firstName"), 3);

    if (server)
        ASSERT_TRUE(dbtest::serverAdmin("DROP TRIGGER refuse ON public.dbfields", database));
    else
        ASSERT_TRUE(other->execute("ROLLBACK"));
    // The obstacle is gone, and the same move is made again in the same window and on the same
    // connection.
    ui::clearTranscript();
    clickCell(f.grdDBAdmin, 2, 1);
    chooseOrdinal(f.cboFieldOrder, "5");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    EXPECT_EQ(cell(f, 4, 1), "firstName");
    f.close();
    // Closing the program's connection drops whatever was not committed, so the value read next
    // through a new connection was truly stored.
    cn()->close();
    auto after = env->inst->connectAsAdmin();
    ASSERT_TRUE(after && after->isOpen());
    // Written out here because fieldValue() asks the program's connection, which is closed by now.
    EXPECT_EQ(after->scalar("select ordinal from DBFields where fieldName='firstName' and DBFieldGroupID in "
                            "(select DBFieldGroupID from DBFieldGroups where GroupName='Patients')")
                  .toDouble(),
              5);
}

// A wheel turned over the position box, shown by a click on a cell but not
// opened, moves no field: the positions in the database stay as they were; on
// two cells one after the other, turned each way.
TEST_P(DBAdminOnBackend, AWheelOverThePositionBoxMovesNothing)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    start();
    // Joins the positions into one text, so that a single comparison covers the fields on which
    // the box is shown, their neighbours and the far end of the list.
    const auto ordinals = [] {
        QStringList out;
        for (const char* name : {"patientID", "lastName", "firstName", "birthDate", "Sex", "address", "AccountNumber"})
            out << name + QString("=") + fieldValue(name, "ordinal").toString();
        return out.join(' ');
    };
    const QString before = ordinals();
    frmDBAdmin f;
    showAndWait(&f);
    // A delta of 120 is one notch of an ordinary wheel, and the sign gives the direction. Both
    // rows have neighbours on either side, so a box that reacted would have a position to go to
    // each way.
    const struct {
        int row, column, delta;
    } turns[] = {{2, 1, -120}, {4, 3, 120}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.row);
        clickCell(f.grdDBAdmin, t.row, t.column);
        ASSERT_TRUE(f.cboFieldOrder->isVisible());
        const QString shown = f.cboFieldOrder->currentText();
        const QPoint at = f.cboFieldOrder->rect().center();
        QWheelEvent wheel(at, f.cboFieldOrder->mapToGlobal(at), QPoint(), QPoint(0, t.delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // Sent straight to the box, with no need for the pointer to be over it. Pending events are
        // then processed, so that a change put off to the event loop would show as well.
        QApplication::sendEvent(f.cboFieldOrder, &wheel);
        QCoreApplication::processEvents();
        EXPECT_EQ(f.cboFieldOrder->currentText(), shown);
        EXPECT_EQ(ordinals().toStdString(), before.toStdString());
    }
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

TEST_P(DBAdminOnBackend, OtherUsersSeeTheFieldsReadOnly)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    // Logs on a user who is no administrator; the window opens all the same, but read-only.
    start(false);
    frmDBAdmin f;
    showAndWait(&f);
    EXPECT_FALSE(f.canEdit());
    EXPECT_TRUE(f.lblReadOnly->isVisible());
    EXPECT_TRUE(f.lblReadOnly->text().contains("Admins"));
    EXPECT_FALSE(f.chkEnableUpdates->isEnabled());
    EXPECT_FALSE(f.dbxadmin1->txtFldCaption->isEnabled());
    // No position combo to move a field.
    clickCell(f.grdDBAdmin, 2, 0);
    EXPECT_FALSE(f.cboFieldOrder->isVisible());
    // Browsing still works.
    f.TabStrip1->setCurrentIndex(1);
    // The click on row 2 still chooses the record for the editor tab, although it brings up no
    // position box.
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 3);
    QTest::mouseClick(f.dbxadmin1->cmdMove[1], Qt::LeftButton);
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 4);
    // Even an editor unlocked by other means does not store.
    f.dbxadmin1->setUpdateEnabled(true);
    QTest::keyClicks(f.dbxadmin1->txtFldCaption, "X");
    // If the question did appear, this OK would let the update go through. The empty transcript
    // shows that the program did not even ask.
    ui::setScriptedAnswers({"OK"});
    QTest::mouseClick(f.dbxadmin1->cmdUpdate, Qt::LeftButton);
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
    // birthDate is record 4, the one that was shown when the X was typed.
    EXPECT_EQ(fieldValue("birthDate", "fieldCaption").toString(), "Date of Birth");
}

INSTANTIATE_TEST_SUITE_P(Backends, DBAdminOnBackend, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

namespace {
// A test installation whose user is an administrator, for the tests that do not run on both
// backends.
struct AdminEnv : stest::Env {
    AdminEnv() : stest::Env(options()) {}
    // Static because it is called for the base class constructor's argument, before the object
    // exists.
    static testinst::Options options()
    {
        testinst::Options o;
        o.userIsAdmin = true;
        return o;
    }
};
}  // namespace

TEST(frmDBAdmin, PreviousAndNextWrapAround)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    frmDBAdmin f;
    // Back from record 1 wraps to the last record, 11; the step forward below wraps to 1 again.
    QTest::mouseClick(f.dbxadmin1->cmdMove[0], Qt::LeftButton);
    EXPECT_EQ(f.dbxadmin1->fldName(), "AccountNumber");
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 11);
    EXPECT_EQ(f.dbxadmin1->FrameName(), "AccountNumber");
    QTest::mouseClick(f.dbxadmin1->cmdMove[1], Qt::LeftButton);
    EXPECT_EQ(f.dbxadmin1->fldName(), "patientID");
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 1);
    // Filling the editor with another record does not count as an edit.
    EXPECT_FALSE(f.dbxadmin1->DataChanged());
}

TEST(frmDBAdmin, EditorTabFollowsTheGridRow)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    frmDBAdmin f;
    showAndWait(&f);
    // Nothing chosen yet: the editor stays on the first field.
    f.TabStrip1->setCurrentIndex(1);
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 1);
    f.TabStrip1->setCurrentIndex(0);

    // Row 5 corresponds to record 6, which the editor shows once its tab is opened.
    clickCell(f.grdDBAdmin, 5, 2);
    f.TabStrip1->setCurrentIndex(1);
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 6);
    EXPECT_EQ(f.dbxadmin1->fldName(), "address");
    // Opening the editor tab has set the current column back to 0, although the click was in
    // column 2.
    EXPECT_EQ(f.grdDBAdmin->currentColumn(), 0);

    // A double-click opens the editor on that row, moving backwards as well.
    f.TabStrip1->setCurrentIndex(0);
    clickCell(f.grdDBAdmin, 2, 1, true);
    EXPECT_EQ(f.TabStrip1->currentIndex(), 1);
    EXPECT_EQ(f.dbxadmin1->RecNumber(), 3);
    EXPECT_EQ(f.dbxadmin1->fldName(), "firstName");
}

TEST(frmDBAdmin, PlainListTypeShowsNoValuesWhenMovedTo)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    // The type is given as "list" without the colon and values that a definition such as
    // "list:Male/Female" has.
    ASSERT_TRUE(gVars->Connection()->execute("update DBFields set displayType=? where fieldName=?", {"list", "birthDate"}));
    ASSERT_TRUE(gVars->Connection()->execute("update DBFields set displayType=? where fieldName=?", {"list", "patientID"}));
    frmDBAdmin f;
    // Shown right after the load: the editor keeps its earlier values.
    EXPECT_EQ(f.dbxadmin1->displayType(), dbxadmin::List_box);
    EXPECT_EQ(listItems(f.dbxadmin1), (QStringList{"Item 1", "Item 2", "Item 3", "Etc."}));
    // Reached with the buttons from a text field: no values.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(f.dbxadmin1->cmdMove[1], Qt::LeftButton);
    ASSERT_EQ(f.dbxadmin1->fldName(), "birthDate");
    EXPECT_EQ(f.dbxadmin1->displayType(), dbxadmin::List_box);
    // The same type shows nothing here, while patientID showed four items after the load: there
    // the editor's initial values were still in place, and moving through the text fields has
    // cleared them.
    EXPECT_TRUE(listItems(f.dbxadmin1).isEmpty());
}

TEST(frmDBAdmin, DefinitionWithoutCodeAtPositionZeroIsListed)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    ASSERT_TRUE(gVars->Connection()->execute(
        "insert into DBFields (ID, Code, fieldName, fieldCaption, DBFieldGroupID, displayType, required, ordinal) "
        "values (?,?,?,?,?,?,?,?)",
        {50, -1, "ChartNo", "Chart", patientGroup(), "text", 0, 0}));
    frmDBAdmin f;
    // The eleven fields of the installation and the new one. Neither position 0 nor the code -1
    // may be taken to mean that there is no field.
    ASSERT_EQ(f.grdDBAdmin->rowCount(), 12);
    EXPECT_EQ(cell(f, 0, 0), "0");
    EXPECT_EQ(cell(f, 0, 1), "ChartNo");
    EXPECT_EQ(f.cboFieldOrder->itemText(0), "0");
    // Position 0 sorts before 1, so the added field is also the first one the editor shows.
    EXPECT_EQ(f.dbxadmin1->fldName(), "ChartNo");
    EXPECT_EQ(f.dbxadmin1->fldCode(), -1);
}

TEST(frmDBAdmin, WithoutDefinitionsTheWindowClosesItself)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    ASSERT_TRUE(gVars->Connection()->execute(
        "delete from DBFields where DBFieldGroupID in (select DBFieldGroupID from DBFieldGroups where GroupName=?)",
        {"Patients"}));
    frmDBAdmin f;
    // The constructor has already reported the missing fields. Code that opens this window can ask
    // isLoaded() before it uses the window.
    ASSERT_FALSE(f.isLoaded());
    EXPECT_EQ(stest::transcriptText(), line("MsgBox", "Scrivana", kNoFields, "OK", "OK"));
    EXPECT_EQ(f.exec(), QDialog::Rejected);  // returns at once
}

TEST(frmDBAdmin, EditedNameIsNotStoredAndTheWindowRecovers)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    frmDBAdmin f;
    showAndWait(&f);
    f.TabStrip1->setCurrentIndex(1);
    QTest::mouseClick(f.chkEnableUpdates, Qt::LeftButton);
    QTest::mouseClick(f.dbxadmin1->cmdMove[1], Qt::LeftButton);
    ASSERT_EQ(f.dbxadmin1->fldName(), "lastName");
    // Typed without selecting the text first, so the X is appended and the name becomes lastNameX,
    // which no stored field has.
    QTest::keyClicks(f.dbxadmin1->txtFldName, "X");
    f.dbxadmin1->txtFldCaption->selectAll();
    QTest::keyClicks(f.dbxadmin1->txtFldCaption, "Surname");
    ui::setScriptedAnswers({"OK"});
    QTest::mouseClick(f.dbxadmin1->cmdUpdate, Qt::LeftButton);
    // Asked, no success reported; the caption reached the row, the name did not.
    EXPECT_EQ(stest::transcriptText(), line("MsgBox.Question", "Update configuration", kConfirm, "OK|Cancel", "OK"));
    // The caption was stored under the old name, lastName. The checks that follow make sure that
    // no field lastNameX came into being and that the last field of the list kept its own caption.
    EXPECT_EQ(fieldValue("lastName", "fieldCaption").toString(), "Surname");
    EXPECT_FALSE(fieldValue("lastNameX", "ID").isValid());
    EXPECT_EQ(fieldValue("AccountNumber", "fieldCaption").toString(), "Account Number");
    EXPECT_TRUE(env.errLogText().contains("Error in frmDBAdmin.upDateDBFields: 3021"));
    // Read again: the editor shows what the database holds.
    EXPECT_EQ(f.dbxadmin1->fldName(), "patientID");
    EXPECT_EQ(cell(f, 1, 2), "Surname");
}

TEST(frmDBAdmin, HelpAndStoredPlacement)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    {
        // The inner block destroys the window before the next one is built, so that the second can
        // know the size only from the stored settings.
        frmDBAdmin f;
        showAndWait(&f);
        QTest::mouseClick(f.cmdHelp, Qt::LeftButton);
        ASSERT_EQ(ui::transcript().size(), 1);
        const QStringList parts = ui::transcript().first().split('\t');
        EXPECT_EQ(parts.value(0), "Help");
        EXPECT_TRUE(parts.value(2).startsWith("17")) << parts.value(2).toStdString();
        f.move(40, 60);
        f.resize(700, 500);
        QTest::mouseClick(f.cmdClose, Qt::LeftButton);
        EXPECT_FALSE(f.isVisible());
    }
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmDBAdmin", "chld1WindowState", ""), "0");
    // Sizes are stored in twips and not in pixels, hence the conversion of the 700 set above.
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmDBAdmin", "chld1Width", ""), QString::number(pixelsToTwips(700)));
    {
        frmDBAdmin f;
        EXPECT_EQ(f.size(), QSize(700, 500));
    }
    // A position beyond the screen counts as none: the window is centred.
    SaveSetting("scrivmain.exe", "frmDBAdmin", "chld1Left", "900000");
    // Only the left position was overwritten and the stored size still applies, so the expected x
    // is worked out from the window's own width. The tolerance of 2 allows for rounding when the
    // halves are taken.
    frmDBAdmin f;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_NEAR(f.x(), (screen.width() - f.width()) / 2, 2);
}

TEST(frmDBAdmin, NoEntryOfItsOwnInTheMainWindow)
{
    AdminEnv env;
    STEST_REQUIRE(env);
    env.logOnDirectly();
    // findChildren searches through all levels, so actions inside submenus are checked too.
    gMainWindow = new frmEditor();
    // The patient fields open from the preferences' "Database Options..." only.
    for (QAction* a : gMainWindow->findChildren<QAction*>())
        EXPECT_FALSE(a->text().contains("Patient &Fields")) << a->objectName().toStdString();
    frmPropertyPage page;
    // The ampersand marks the shortcut letter and is part of the text compared.
    EXPECT_EQ(page.cmdDBOptions->text(), "&Database Options...");
}

}  // namespace
