// Demographics header lists: the first list through the prompt, lists made and
// reopened from the print-configuration editor, refusals and a failed write.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "GeometryAtSizes.h"
#include "PrintCfgTestEnv.h"
#include "ProgramEnd.h"
#include "settings.h"
#include "editor/frmEditor.h"
#include "printcfg/frmDemoSelect.h"
#include "printcfg/frmNoDemoCfg.h"
#include "printcfg/frmPrintCfg.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

// The helpers below drive the two list boxes of the editor and read them back. Several contain
// ASSERT macros, which leave just the helper when they fail: the calling test goes on, so its own
// later expectations may fail as a consequence of the first one.
class Demographics : public pctest::Fixture {
protected:
    // Selects by exact caption without a mouse event. The entry is made both current and selected,
    // so a handler that reads either one finds the same row.
    void pick(QListWidget* list, const QString& text)
    {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        list->setCurrentItem(found.first());
        found.first()->setSelected(true);
    }
    // Calls the click handler directly, so it runs even while the Add button is disabled. Tests
    // that need the button's enabled state checked go through QTest::mouseClick instead.
    void add(frmDemoSelect* d, const QString& text)
    {
        pick(d->lstFields, text);
        d->cmdAdd_Click();
    }
    // Keeps the row order, so comparing the result with a QStringList checks the sequence of the
    // fields as well as their presence.
    QStringList texts(QListWidget* list)
    {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    // Clicks the entry in the list, as the user does.
    void click(QListWidget* list, const QString& text)
    {
        const auto found = list->findItems(text, Qt::MatchExactly);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        // visualItemRect answers in viewport coordinates. An entry outside the visible part would
        // give a point off the viewport and the click would miss it, hence the scroll first.
        list->scrollToItem(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.first()).center());
    }
    // Removes the lists but leaves printconfig as it is, so configurations may still name a list
    // that is gone. Tests that care about those references set them themselves.
    void noLists() { ASSERT_TRUE(env->cn()->execute("delete from tmpltHdrCfg")); }
};


// Runs prompt and editor nested and then checks which configurations received the new list.
// Configurations 1 and 4 are the exam ones, 4 being spelled in capitals to show that case does not
// matter; 2 and 3 must end with 0.
TEST_P(Demographics, TheFirstListThroughThePromptHeadsTheExamConfigurations)
{
    noLists();
    // Gives configuration 2 a list number that has no row. The run must reset it to 0 rather than
    // leave it or give it the new list.
    ASSERT_TRUE(env->cn()->execute("update printconfig set tmpltHdrCfg=7 where printCfgID=2"));
    ASSERT_TRUE(env->cn()->execute("insert into printconfig (printCfgID, description) values (4, 'EXAM - late')"));
    bool editorSeen = false;
    // The handler has to be registered before gShowNoDemoCfg is called, because that call returns
    // only once the prompt is closed. The same holds for the nested handler, which is registered
    // before OK is clicked.
    pctest::onModal<frmNoDemoCfg>([&](frmNoDemoCfg* p) {
        EXPECT_EQ(p->windowTitle(), "Patient Demographics");
        // This tick is what the stored _DontAskHdrCfg value checked at the end comes from; the
        // test that cancels the prompt leaves it unticked and expects no "True" there.
        p->chkDont->setChecked(true);
        pctest::onModal<frmDemoSelect>([&](frmDemoSelect* d) {
            editorSeen = true;
            EXPECT_EQ(d->txtCfgName->text(), "Standard");
            EXPECT_FALSE(d->txtCfgName->isEnabled());
            EXPECT_FALSE(d->cmdAdd->isEnabled());
            EXPECT_TRUE(d->cmdBlankLine->isEnabled());
            // Add is still disabled with nothing selected, while a blank line needs no selection,
            // so the list can begin with one.
            d->cmdBlankLine_Click();
            add(d, "Date of Exam");
            d->cmdSave_Click();
        });
        p->cmdOK->click();
    });
    gShowNoDemoCfg();
    // Expectations inside a modal handler are silently skipped if the dialog never opens. The flag
    // turns that case into a failure.
    ASSERT_TRUE(editorSeen);
    EXPECT_TRUE(gDemoPromptClosed);
    EXPECT_EQ(count("select count(*) from tmpltHdrCfg"), 1);
    const QString id = cell("select ID from tmpltHdrCfg");
    EXPECT_EQ(cell("select name from tmpltHdrCfg"), "Standard");
    // The stored form is the field numbers in display order, joined by commas: the blank line is 0
    // and Date of Exam is 1002, which gives "0,1002".
    EXPECT_EQ(cell("select fldlist from tmpltHdrCfg"), "0,1002");
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=1"), id);
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=4"), id);
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=2"), "0");
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=3"), "0");
    EXPECT_EQ(gGetValue("ProgUtils", "HeaderCfgExists", ""), "True");
    EXPECT_EQ(gGetValue("UserDB", gCurrentUser->Name() + "_DontAskHdrCfg", ""), "True");
    // Shown once a run through that path.
    gShowNoDemoCfg();
    // No handler is registered for the second call, so a prompt opened by it would have nothing to
    // answer it. Reaching this line at all already shows that the call returned by itself.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Print Options asks for the first list when there is none and then shows it
// as the configuration's list, ready to edit.
TEST_P(Demographics, PrintOptionsShowsTheFirstListItsPromptJustMade)
{
    noLists();
    ASSERT_TRUE(env->cn()->execute("update printconfig set tmpltHdrCfg=0"));
    // Form_Load shows the configuration named by this user setting, so the checks on configuration
    // 1 below depend on it.
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    bool editorSeen = false;
    pctest::onModal<frmNoDemoCfg>([&](frmNoDemoCfg* p) {
        pctest::onModal<frmDemoSelect>([&](frmDemoSelect* d) {
            editorSeen = true;
            add(d, "Date of Exam");
            // Goes through the button, unlike the direct handler calls elsewhere, so it also
            // requires that Save is enabled once a field has been added.
            d->cmdSave->click();
        });
        p->cmdOK->click();
    });
    frmPrintCfg f;
    f.Form_Load();
    f.show();
    ASSERT_TRUE(editorSeen);
    const QString id = cell("select ID from tmpltHdrCfg");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=1"), id);
    EXPECT_EQ(f.cboTmpltHdrCfg->currentText(), "Standard");
    // The entry's caption is the list name and its data is the row's ID. Checking both shows that
    // the box was filled after the prompt had stored the list, not before.
    EXPECT_EQ(f.cboTmpltHdrCfg->currentData().toString(), id);
    EXPECT_TRUE(f.cmdEditTmpltHdrCfg->isEnabled());
    f.close();
}

// Cancel does not close the prompt at once: the click starts a 500 ms timer and the prompt is
// still visible right after it. The clock starts just before the click, and it is read after
// gShowNoDemoCfg has returned.
TEST_P(Demographics, CancellingThePromptClosesItFromItsTimer)
{
    noLists();
    qint64 closedAfter = 0;
    QElapsedTimer clock;
    pctest::onModal<frmNoDemoCfg>([&](frmNoDemoCfg* p) {
        clock.start();
        p->cmdCancel->click();
        EXPECT_TRUE(p->isVisible());
        EXPECT_TRUE(p->timUnload->isActive());
        EXPECT_EQ(p->timUnload->interval(), 500);
    });
    gShowNoDemoCfg();
    closedAfter = clock.elapsed();
    // The bound lies 100 ms under the interval so that a timer firing a little early still passes,
    // while a prompt closed directly by the click would measure close to 0.
    EXPECT_GE(closedAfter, 400);
    EXPECT_TRUE(gDemoPromptClosed);
    EXPECT_EQ(count("select count(*) from tmpltHdrCfg"), 0);
    EXPECT_NE(gGetValue("UserDB", gCurrentUser->Name() + "_DontAskHdrCfg", ""), "True");
}

TEST_P(Demographics, ASecondListIsAssignedToTheShownConfigurationAndAListReopens)
{
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    frmPrintCfg f;
    f.Form_Load();
    f.show();
    ASSERT_EQ(f.cboTmpltHdrCfg->currentText(), "Exam - Standard");  // the seeded list of configuration 1
    EXPECT_TRUE(f.cmdEditTmpltHdrCfg->isEnabled());
    // 999 is the data value of the entry that makes a new list; the other entries carry the ID of
    // a stored list. Choosing this one opens the editor, so its handler is registered first.
    const int newEntry = f.cboTmpltHdrCfg->findData(999);
    ASSERT_EQ(f.cboTmpltHdrCfg->itemText(newEntry), "New Demographics List...");
    pctest::onModal<frmDemoSelect>([&](frmDemoSelect* d) {
        EXPECT_TRUE(d->txtCfgName->isEnabled());
        d->txtCfgName->setText("Knee");
        add(d, "Full Name (Last name, First name)");
        add(d, "Date of Report");
        pick(d->lstChoices, "Date of Report");
        // The fields were added as 1000 and then 1004. Moving Date of Report up one place swaps
        // them, which is why "1004,1000" is expected in the table.
        d->cmdUp_Click();
        d->cmdSave_Click();
    });
    pctest::choose(f.cboTmpltHdrCfg, newEntry);
    const QString id = cell("select ID from tmpltHdrCfg where name='Knee'");
    ASSERT_FALSE(id.isEmpty());
    // The new list must get a row of its own; ID 1 would mean that the seeded list had been
    // overwritten.
    EXPECT_NE(id, "1");
    EXPECT_EQ(cell("select fldlist from tmpltHdrCfg where name='Knee'"), "1004,1000");
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=1"), id);
    EXPECT_EQ(f.cboTmpltHdrCfg->currentText(), "Knee");
    EXPECT_TRUE(f.changed());

    // Reopened: the stored entries with their captions, both full names still offered.
    ASSERT_TRUE(env->cn()->execute("update tmpltHdrCfg set fldlist='1000,0,x,1002' where ID=1"));
    // Returns to list 1, whose fields were just altered in the database. The editor must read them
    // when it opens instead of using anything loaded earlier with the window.
    pctest::choose(f.cboTmpltHdrCfg, f.cboTmpltHdrCfg->findData(1));
    pctest::onModal<frmDemoSelect>([&](frmDemoSelect* d) {
        // Of "1000,0,x,1002" three entries survive: 1000 appears under its short caption Patient
        // Name, 0 as the blank line and 1002 as Date of Exam. The "x" is dropped and goes to the
        // error log.
        EXPECT_EQ(texts(d->lstChoices), QStringList({"Patient Name", "-- blank line --", "Date of Exam"}));
        EXPECT_TRUE(texts(d->lstFields).contains("Full Name (Last name, First name)"));
        EXPECT_TRUE(texts(d->lstFields).contains("Full Name (First name Last name)"));
        EXPECT_FALSE(texts(d->lstFields).contains("Date of Exam"));
        // Removing the blank line gives nothing back.
        const int before = d->lstFields->count();
        pick(d->lstChoices, "-- blank line --");
        d->cmdRemove_Click();
        EXPECT_EQ(d->lstFields->count(), before);
        QSignalSpy spy(d, &frmDemoSelect::sendMessage);
        d->cmdSave_Click();
        EXPECT_EQ(spy.count(), 0);  // a changed existing list raises nothing
    });
    f.cmdEditTmpltHdrCfg->click();
    // The blank line was removed by hand and "x" was already lost on reading, so saving
    // "1000,0,x,1002" leaves "1000,1002".
    EXPECT_EQ(cell("select fldlist from tmpltHdrCfg where ID=1"), "1000,1002");
    EXPECT_TRUE(env->errLogText().contains("the entry \"x\" of demographics list 1 is not a number"));
    f.close();
}

// Another workstation renames the list after this window showed it: the
// field added here is stored and the other's name stays. Then it stores other
// fields: a save here that moved a field is refused in one box naming them,
// nothing is written, and the window stays with its list.
TEST_P(Demographics, ASaveWritesOnlyWhatChangedHereAndNeverOverAnotherDesksChange)
{
    ASSERT_TRUE(env->cn()->execute("update tmpltHdrCfg set name='Standard', fldlist='1000,1002' where ID=1"));
    // A separate connection stands for the other workstation, so its updates reach the table
    // independently of the one the editor uses.
    auto a = env->inst->connectAsAdmin();
    ASSERT_TRUE(a && a->isOpen());
    {
        frmDemoSelect d;
        d.setConnection(gVars->Connection());
        d.setID(1);
        d.display(false, false);
        ASSERT_EQ(d.lstChoices->count(), 2);
        // The rename comes after the editor has loaded the list. The editor still holds
        // "Standard", and writing that name back with the new field would undo the other desk's
        // change.
        ASSERT_TRUE(a->execute("update tmpltHdrCfg set name=? where ID=1", {"Front Desk"}));
        click(d.lstFields, "Date of Report");
        ASSERT_TRUE(d.cmdAdd->isEnabled());
        QTest::mouseClick(d.cmdAdd, Qt::LeftButton);
        ui::clearTranscript();
        QTest::mouseClick(d.cmdSave, Qt::LeftButton);
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
        EXPECT_EQ(cell("select name from tmpltHdrCfg where ID=1"), "Front Desk");
        // The field added here goes to the end: "1000,1002" becomes "1000,1002,1004". Together
        // with the name above, this shows that only the changed column was written.
        EXPECT_EQ(cell("select fldlist from tmpltHdrCfg where ID=1"), "1000,1002,1004");
        EXPECT_FALSE(d.isVisible());
    }
    frmDemoSelect d;
    d.setConnection(gVars->Connection());
    d.setID(1);
    d.display(false, false);
    ASSERT_EQ(d.txtCfgName->text(), "Front Desk");
    ASSERT_EQ(d.lstChoices->count(), 3);
    // Now both sides change the same column: the other desk stores "1002" while this editor,
    // loaded with "1000,1002,1004", moves Date of Exam up to get "1002,1000,1004".
    ASSERT_TRUE(a->execute("update tmpltHdrCfg set fldlist=? where ID=1", {"1002"}));
    click(d.lstChoices, "Date of Exam");
    ASSERT_TRUE(d.cmdUp->isEnabled());
    QTest::mouseClick(d.cmdUp, Qt::LeftButton);
    const QStringList before = texts(d.lstChoices);
    // Saves twice on purpose. If the refusal took the newly stored value as the new basis for
    // comparison, the second save would go through and overwrite the other desk's list.
    for (int turn = 0; turn < 2; ++turn) {
        ui::clearTranscript();
        QTest::mouseClick(d.cmdSave, Qt::LeftButton);
        const QStringList shown = ui::transcript();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        // Transcript lines are separated by tabs; parts 1 and 2 are the box's title and its text.
        // Line breaks in the text are recorded as a backslash and an n, hence the doubled
        // backslashes.
        EXPECT_EQ(shown[0].section('\t', 1, 2),
                  "Demographics List Changed\tThe demographics list \"Front Desk\" was not saved: its selected "
                  "demographics was changed on another workstation since this window showed it.\\n\\nClose this "
                  "window and open the list again to see what is stored there.");
        EXPECT_EQ(cell("select fldlist from tmpltHdrCfg where ID=1"), "1002");
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(texts(d.lstChoices), before);
    }
    d.cmdCancel_Click();
}

// Another workstation gives configuration 1 another list after Print
// Options showed it: a list chosen here by the keyboard is refused in one box
// naming it, the other's list stays, the window shows its list again and is
// not marked changed. Opened again, Print Options show the other's list, and
// a list chosen then is stored.
TEST_P(Demographics, AListChosenOverAnotherDesksChoiceIsRefused)
{
    // Leaves exactly lists 1, 7 and 8 in the box, so that one arrow key press leads to a known
    // neighbour. The assertion on the next item's data guards that order.
    ASSERT_TRUE(env->cn()->execute("delete from tmpltHdrCfg where ID<>1"));
    ASSERT_TRUE(env->cn()->execute("insert into tmpltHdrCfg (ID, name, fldlist) values (?,?,?)", {7LL, "Knee", "1002"}));
    ASSERT_TRUE(env->cn()->execute("insert into tmpltHdrCfg (ID, name, fldlist) values (?,?,?)", {8LL, "Hip", "1004"}));
    ASSERT_TRUE(env->cn()->execute("update printconfig set tmpltHdrCfg=1 where printCfgID=1"));
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    frmPrintCfg f;
    f.Form_Load();
    f.show();
    ASSERT_EQ(f.cboTmpltHdrCfg->currentData().toLongLong(), 1);
    ASSERT_EQ(f.cboTmpltHdrCfg->itemData(f.cboTmpltHdrCfg->currentIndex() + 1).toLongLong(), 7);
    EXPECT_FALSE(f.changed());
    auto a = env->inst->connectAsAdmin();
    // Three different values make the outcome unambiguous: the window shows 1, the key will choose
    // 7 and the other desk has stored 8. After the refusal the table must hold 8 and the box must
    // show 1.
    ASSERT_TRUE(a && a->execute("update printconfig set tmpltHdrCfg=? where printCfgID=1", {8}));
    f.cboTmpltHdrCfg->setFocus();
    ui::clearTranscript();
    QTest::keyClick(f.cboTmpltHdrCfg, Qt::Key_Down);
    // Keeps only message boxes, so other transcript entries do not count towards the single box
    // expected.
    const QStringList shown = ui::transcript().filter(QRegularExpression("^MsgBox"));
    ASSERT_EQ(shown.size(), 1) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(shown[0].section('\t', 1, 2),
              "Print Configuration Changed\tThe print configuration \"Exam - Standard\" was not changed: "
              "Demographics List was changed on another workstation since this window showed it.\\n\\nClose "
              "Print Options and open them again to see what is stored there.");
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=1").toLongLong(), 8);
    EXPECT_EQ(f.cboTmpltHdrCfg->currentData().toLongLong(), 1);
    EXPECT_FALSE(f.changed());

    f.close();
    frmPrintCfg g;
    g.Form_Load();
    g.show();
    ASSERT_EQ(g.cboTmpltHdrCfg->currentData().toLongLong(), 8);
    g.cboTmpltHdrCfg->setFocus();
    ui::clearTranscript();
    // List 8 is shown and 7 stands directly above it, so one step up chooses 7. This window loaded
    // the other desk's value, so nothing conflicts and the choice is stored without a box.
    QTest::keyClick(g.cboTmpltHdrCfg, Qt::Key_Up);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(cell("select tmpltHdrCfg from printconfig where printCfgID=1").toLongLong(), 7);
    EXPECT_TRUE(g.changed());
    g.close();
}

// Covers two refusals by the form itself, an empty field list and an empty name, and then one by
// the database. Each time the editor stays open and the number of rows is the one counted at the
// start.
TEST_P(Demographics, RefusalsAndAFailedWriteKeepTheFormOpenAndWriteNothing)
{
    const int lists = count("select count(*) from tmpltHdrCfg");
    frmDemoSelect d;
    d.setConnection(gVars->Connection());
    d.display(false, true);
    ui::clearTranscript();
    d.cmdSave_Click();
    EXPECT_TRUE(stest::transcriptText().contains("Please compose a list of fields before attempting Save operation."));
    add(&d, "Date of Exam");
    d.txtCfgName->clear();
    d.cmdSave_Click();
    EXPECT_TRUE(stest::transcriptText().contains("Please enter a name for this list before attempting Save operation."));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(count("select count(*) from tmpltHdrCfg"), lists);

    // The database refuses the row.
    platform::db::Connection* cn = env->cn();
    // The trigger statements need the table's name as the catalogue holds it, quoted, since an
    // unquoted mixed-case name would be folded to lower case by PostgreSQL.
    const QString table = cn->quoteIdentifier(cn->catalogTableName("tmpltHdrCfg"));
    // SQLite can raise the error inside the trigger body, while PostgreSQL needs a trigger
    // function for it. In both cases the insert fails inside the database, after the form's own
    // checks have passed.
    if (cn->backend() == platform::db::Backend::SQLite) {
        ASSERT_TRUE(cn->execute("CREATE TRIGGER refuse_lists BEFORE INSERT ON " + table +
                                " BEGIN SELECT RAISE(ABORT, 'lists refused'); END"))
            << cn->lastError().toStdString();
    } else {
        // Functions and triggers are the administrator's to make.
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin);
        // The pointer is borrowed from admin, which is destroyed at the end of this branch. The
        // code after the branch must not use cn again; it reads through the fixture's count and
        // cell.
        cn = admin.get();
        ASSERT_TRUE(cn->execute("CREATE FUNCTION refuse_lists() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                                "'lists refused'; END $$ LANGUAGE plpgsql"))
            << cn->lastError().toStdString();
        ASSERT_TRUE(cn->execute("CREATE TRIGGER refuse_lists BEFORE INSERT ON " + table +
                                " FOR EACH ROW EXECUTE FUNCTION refuse_lists()"))
            << cn->lastError().toStdString();
    }
    // Read just before the failing save. An unchanged counter afterwards shows that taking a
    // number and inserting the row belong to one transaction.
    const QString counter = cell("select nextid from nextid where tablename='tmpltHdrCfg'");
    d.txtCfgName->setText("Refused");
    ui::clearTranscript();
    d.cmdSave_Click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(stest::transcriptText().contains("Error in frmDemoSelect.cmdSave_Click(): ")) << stest::transcriptText().toStdString();
    EXPECT_EQ(count("select count(*) from tmpltHdrCfg"), lists);
    EXPECT_EQ(cell("select nextid from nextid where tablename='tmpltHdrCfg'"), counter);  // rolled back too
    // The typed name and the composed fields survive the failed write, so the user can try again
    // without entering them anew.
    EXPECT_EQ(d.txtCfgName->text(), "Refused");
    EXPECT_EQ(texts(d.lstChoices), QStringList({"Date of Exam"}));
    d.cmdCancel_Click();
    // No row was written, so the form still carries -1 and no caller can take the cancelled list
    // for a stored one.
    EXPECT_EQ(d.ID(), -1);
}

// A list composed and not saved is kept, fields in their order, at an end of
// the program that cannot ask; one shown untouched or saved holds nothing.
TEST_P(Demographics, AListComposedAndNotSavedIsKeptAtAnEndThatCannotAsk)
{
    QTemporaryDir data;
    // A null array means the variable was not set, which differs from set but empty. The guard
    // below uses this to unset it again or to put the old value back.
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    // Runs on every way out, including the early return of a failed ASSERT. As it is declared
    // after the temporary folder, it restores the environment before that folder is deleted.
    const auto restore = qScopeGuard([&] {
        before.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", before);
        DeleteSetting("scrivmain.exe", "UnsavedTextAtEnd");
    });
    const auto kept = [&] {
        return QDir(programend::ownFolder()).entryList({"demographics-list-unsaved-*.txt"}, QDir::Files);
    };
    frmDemoSelect d;
    d.setConnection(gVars->Connection());
    d.display(false, true);
    // keepHeldInput returns how many inputs it kept. A new list that is merely shown counts as 0;
    // with a field, a blank line and a name entered, it becomes 1.
    EXPECT_EQ(programend::keepHeldInput("a test"), 0) << "nothing was composed";
    add(&d, "Date of Exam");
    d.cmdBlankLine_Click();
    d.txtCfgName->setText("Knee");
    ASSERT_EQ(programend::keepHeldInput("a test"), 1);
    const QStringList files = kept();
    ASSERT_EQ(files.size(), 1);
    QFile f(QDir(programend::ownFolder()).filePath(files[0]));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("List name: Knee")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n    Date of Exam")) << text.toStdString();
    EXPECT_TRUE(text.contains("\n    -- blank line --")) << text.toStdString();
    d.cmdSave_Click();
    ASSERT_EQ(count("select count(*) from tmpltHdrCfg where name='Knee'"), 1);
    // Shown again after saving, the editor holds nothing that differs from the table, so the same
    // call has to return 0.
    d.display(false, false);
    EXPECT_EQ(programend::keepHeldInput("a test"), 0) << "the saved list was kept again";
    d.cmdCancel_Click();
}

// Inserting after Date of Exam puts the blank line at index 1 and pushes Date of Report to 2.
// Moving the first entry up or the last one down must then leave indexes 0 and 2 as they are.
TEST_P(Demographics, BlankInsertsAfterTheSelectionAndMovesKeepTheirBounds)
{
    frmDemoSelect d;
    d.setConnection(gVars->Connection());
    d.display(false, true);
    add(&d, "Date of Exam");
    add(&d, "Date of Report");
    pick(d.lstChoices, "Date of Exam");
    d.cmdBlankLine_Click();
    EXPECT_EQ(texts(d.lstChoices), QStringList({"Date of Exam", "-- blank line --", "Date of Report"}));
    pick(d.lstChoices, "Date of Exam");
    d.cmdUp_Click();
    EXPECT_EQ(d.lstChoices->item(0)->text(), "Date of Exam");
    pick(d.lstChoices, "Date of Report");
    d.cmdDown_Click();
    EXPECT_EQ(d.lstChoices->item(2)->text(), "Date of Report");
    // Removed fields go back to the end of the available list.
    pick(d.lstChoices, "Date of Exam");
    d.cmdRemove_Click();
    EXPECT_EQ(d.lstFields->item(d.lstFields->count() - 1)->text(), "Date of Exam");
    d.close();
}

// The editor as the print settings open it, checked where a user can take
// it: at the size it comes up with and dragged in to the smallest it allows.
TEST_P(Demographics, TheEditorIsLaidOutWholeAtItsSizes)
{
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    bool seen = false;
    pctest::onModal<frmPrintCfg>([&](frmPrintCfg* f) {
        ASSERT_TRUE(f->cmdEditTmpltHdrCfg->isEnabled());
        // The geometry check opens the editor itself through the function passed to it. The editor
        // is then opened a second time below for the width comparison.
        expectModalGeometrySound([f] { QTest::mouseClick(f->cmdEditTmpltHdrCfg, Qt::LeftButton); });
        // At its least size too the two lists are equally wide.
        pctest::onModal<frmDemoSelect>([](frmDemoSelect* d) {
            d->resize(d->minimumSize());
            // Lets the layout react to the new size before the widths are read; otherwise they
            // could still be those of the earlier size.
            QApplication::processEvents();
            EXPECT_EQ(d->lstFields->width(), d->lstChoices->width());
            // The click that opens the editor does not return while the editor is open, so the
            // handler has to close it for the outer handler to reach its last lines.
            QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
        });
        QTest::mouseClick(f->cmdEditTmpltHdrCfg, Qt::LeftButton);
        seen = true;
        QTest::mouseClick(f->cmdClose, Qt::LeftButton);
    });
    gMainWindow->tools().tool("ID_PrintSettings")->trigger();
    EXPECT_TRUE(seen);
    delete gMainWindow.data();
    gMainWindow = nullptr;
}

// Print options whose lists another session holds (as a VACUUM FULL does):
// the busy server is said once, with no box of the window's own; no list
// is shown as the one stored and none is offered to edit; the next opening,
// once the hold has ended, shows and edits what is stored.
TEST_P(Demographics, ListsThatCannotBeReadAreSaidBusyOnceAndReadAtTheNextOpening)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    ASSERT_TRUE(env->cn()->execute("update tmpltHdrCfg set fldlist='1000,1002' where ID=1"));
    // A wait of one second makes the held lock fail quickly. The fixture's connection is already
    // open, so the limit has to be applied to it explicitly.
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env->cn()->applyServerLimits();
    auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    // ACCESS EXCLUSIVE blocks plain reads from other sessions too, and PostgreSQL keeps the lock
    // until the transaction ends. The transaction therefore stays open until the rollback that
    // releases it.
    const auto hold = [&](const QString& tables) {
        ASSERT_TRUE(admin->beginTransaction());
        ASSERT_TRUE(admin->execute("LOCK TABLE " + tables + " IN ACCESS EXCLUSIVE MODE")) << admin->lastError().toStdString();
    };
    // 55P03 is PostgreSQL's code for a lock that could not be obtained, so these boxes are counted
    // apart from other messages.
    const auto busyBoxes = [] { return ui::transcript().filter("The database server is busy (55P03").size(); };
    // The list editor, when it opens, is noted and closed.
    QStringList opened;
    // The timer fires when events are next processed. If the editor opens, that is within its
    // modal loop, where it is noted and rejected so that the opening click can return.
    const auto watchEditor = [&] {
        QTimer::singleShot(0, [&] {
            if (auto* d = qobject_cast<frmDemoSelect*>(QApplication::activeModalWidget())) {
                opened << "editor: " + texts(d->lstChoices).join(", ");
                d->reject();
            }
        });
    };

    // A failed ASSERT inside hold leaves only the lambda; this wrapper makes the test itself stop,
    // as the checks below mean nothing without the lock.
    ASSERT_NO_FATAL_FAILURE(hold("printconfig, tmpltHdrCfg"));
    ui::clearTranscript();
    {
        frmPrintCfg f;
        f.Form_Load();
        f.show();
        const QString said = ui::transcript().join("\n");
        // Both tables are held, yet one box is expected: the first failed read must not be
        // followed by a second message for the other table.
        EXPECT_EQ(busyBoxes(), 1) << said.toStdString();
        EXPECT_FALSE(said.contains("Error in frmPrintCfg")) << said.toStdString();
        EXPECT_EQ(f.cboPrintCfg->count(), 0);
        EXPECT_FALSE(f.cboPrintCfg->isEnabled());
        EXPECT_EQ(f.cboTmpltHdrCfg->count(), 0);
        EXPECT_FALSE(f.cboTmpltHdrCfg->isEnabled());
        EXPECT_FALSE(f.cmdEditTmpltHdrCfg->isEnabled());
        f.close();
    }
    ASSERT_TRUE(admin->rollbackTransaction());
    ui::clearTranscript();

    frmPrintCfg f;
    f.Form_Load();
    f.show();
    ASSERT_EQ(f.cboTmpltHdrCfg->currentText(), "Exam - Standard");
    EXPECT_TRUE(f.cboPrintCfg->isEnabled());
    EXPECT_GT(f.cboPrintCfg->count(), 0);
    EXPECT_TRUE(f.cboTmpltHdrCfg->isEnabled());
    ASSERT_TRUE(f.cmdEditTmpltHdrCfg->isEnabled());
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();

    // The shown list edited while its table is held: no editor of an empty list.
    ASSERT_NO_FATAL_FAILURE(hold("tmpltHdrCfg"));
    watchEditor();
    QTest::mouseClick(f.cmdEditTmpltHdrCfg, Qt::LeftButton);
    // No editor should have opened, so the watcher's timer may still be waiting. It is run here,
    // before the check, and cannot fire later into the second watch.
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty()) << opened.join("; ").toStdString();
    EXPECT_EQ(busyBoxes(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_FALSE(f.cboTmpltHdrCfg->isEnabled());
    EXPECT_FALSE(f.cmdEditTmpltHdrCfg->isEnabled());
    // Released before the stored list is read below, because that read would otherwise wait on the
    // lock as well.
    ASSERT_TRUE(admin->rollbackTransaction());
    f.close();
    // The failed opening must not have written an empty field list over the stored one.
    EXPECT_EQ(cell("select fldlist from tmpltHdrCfg where ID=1"), "1000,1002");

    // Opened again: the stored list, edited with its fields.
    ui::clearTranscript();
    frmPrintCfg again;
    again.Form_Load();
    again.show();
    ASSERT_TRUE(again.cmdEditTmpltHdrCfg->isEnabled());
    opened.clear();
    watchEditor();
    QTest::mouseClick(again.cmdEditTmpltHdrCfg, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList({"editor: Patient Name, Date of Exam"}));
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    again.close();
}

// Runs each test with 0 and with 1; 1 is the server, the only value the lock test accepts.
INSTANTIATE_TEST_SUITE_P(Databases, Demographics, ::testing::Values(0, 1));

}  // namespace
