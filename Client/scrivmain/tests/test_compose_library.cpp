// The composition on a test installation with the sample library, on SQLite
// and PostgreSQL: new documents, menus, insertables, user fields and
// defaults, system fields, the class index, the command timer and pictures.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <stdexcept>

#include "ComposeTestEnv.h"
#include "PreviewControl.h"
#include "clsMenu.h"
#include "compose/SystemFields.h"
#include "compose/frmTimer.h"
#include "document/VSViewModule.h"
#include "settings.h"
#include "records/frmEntryModule.h"
#include "ui.h"

using namespace CursorControl;

namespace {

// Runs the composition against a test installation on each database backend and checks the text,
// the controller's state, the stored rows, the message boxes and the error log. Most steps call
// the controller directly instead of going through the widgets. Dialogs take their answers from a
// script set beforehand, and the boxes shown are read back from a transcript. Library, referral
// and command rows are written over an administrator connection, then read by the code under test.
// The constant is the section sign that opens a heading.
const QString S = QString(QChar(0x00A7));

class Composition : public ::testing::TestWithParam<int> {
protected:
    // The skip comes before the environment is built, since the PostgreSQL run needs a server. The
    // two patients record their sex in different forms, "F" and "male". The transcript is cleared
    // last, so a test sees only the boxes that it caused itself.
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<ctest::ComposeEnv>(GetParam());
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->libraryOk) << env->libraryError.toStdString();
        env->addPatient("P1", "Ann", "Lee", "F", "2/3/1960");
        env->addPatient("P2", "Bob", "Ray", "male", "4/5/1970");
        env->patient = "P1";
        ui::clearTranscript();
    }
    // Runs even when an assertion ends a test early, so unused answers cannot reach the dialogs of
    // the next test.
    void TearDown() override { ui::clearScript(); }
    // Reads the whole file on each call, so a line written by an earlier step of the same test
    // matches too. A log that cannot be opened gives an empty string, and the check for a line
    // then fails normally.
    QString readLog() const
    {
        QFile f(gProgramDir + "/ERR.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    std::unique_ptr<ctest::ComposeEnv> env;
};

TEST_P(Composition, NewDocumentFromATemplateWritesHeadingsCaretAndPronouns)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    const QString t = env->text();
    QString expected;
    // The codes stand in the order of the template's items. Each item is its heading followed by
    // one empty line, so the nine codes also account for the nine top-level tree items checked
    // below.
    for (const QString& k : QString("CC,HPI,MEDS,ALLERGY,VITALS,PE,ASSESS,PLAN,FOLLOWUP").split(','))
        expected += szFormatItemHeading(gGetClassDisplayName(k), k) + "\r\n";
    EXPECT_EQ(t, expected);
    // The expected text above comes from the same formatting function as the document's headings
    // may, so this line checks the beginning against a literal.
    EXPECT_TRUE(t.startsWith("\r\n" + S + " Chief Complaint:"));
    // The caret stands at the start of the first item's empty line.
    const qint32 first = qint32(szFormatItemHeading("Chief Complaint", "CC").size());
    EXPECT_EQ(env->compose->mFirstInsertionPoint, first);
    EXPECT_EQ(env->compose->SelStart(), first);
    CLoadedDoc* d = env->doc.get();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->He_She, "she");
    EXPECT_EQ(d->patientName, "Ann Lee");
    EXPECT_EQ(d->DocTitle(), "Follow-up Visit");
    EXPECT_TRUE(d->NewDocument);
    EXPECT_TRUE(d->FileName().startsWith("P1-"));
    EXPECT_EQ(env->currentDocumentID, d->FileName());
    EXPECT_EQ(env->status[1], "Follow-up Visit");
    EXPECT_EQ(env->page->TreeView1->topLevelItemCount(), 9);
    // Writing the template does not count as an edit: there is nothing to undo and nothing to save
    // yet.
    EXPECT_EQ(env->compose->undoList().level, 0);
    EXPECT_FALSE(env->tools.isEnabled("ID_Save"));
    EXPECT_TRUE(env->tools.isEnabled("ID_GoNext"));
    // The print configuration: the setting when there is one, else the type's first.
    EXPECT_EQ(d->PrintCfg, gGetPrintCfgForDocType(1));
    // The setting is written only after the fallback has been checked, because from here on it
    // takes precedence.
    SaveSetting("scrivmain.exe", "printCfg", "defaultExamPrintCfg", "42");
    EXPECT_EQ(env->compose->lGetDefaultPrintCfg(), 42);
}

TEST_P(Composition, MaleAndMissingPatientsAndANoneTemplate)
{
    env->patient = "P2";
    // Fills in the document's patient data without writing any text, so the pronouns can be
    // checked on their own.
    env->compose->getDocInfoParameters(1, 1, "x", "CC");
    EXPECT_EQ(env->doc->Capital_His_Her, "His");
    // A patient number without a row is not a failure: the document gets neutral pronouns and an
    // error mark in place of the name.
    env->patient = "NOBODY";
    env->compose->getDocInfoParameters(1, 1, "x", "none");
    EXPECT_EQ(env->doc->He_She, "the patient");
    EXPECT_EQ(env->doc->Himself_Herself, "themself");
    EXPECT_EQ(env->doc->patientName, "(error)");
    // A template without items leaves an empty text with the insertion point at 0, and with
    // nothing to walk through both navigation tools are off.
    env->compose->writeTemplate(1, "none");
    EXPECT_EQ(env->text(), "");
    EXPECT_EQ(env->compose->mFirstInsertionPoint, 0);
    EXPECT_FALSE(env->tools.isEnabled("ID_GoNext"));
    EXPECT_FALSE(env->tools.isEnabled("ID_GoPrevious"));
}

TEST_P(Composition, ClassIndexIsInsertedSortedAndMergedOnSave)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    QString list = "PLAN,CC";
    // The first call creates the patient's row with the codes sorted. Had creating the document
    // already indexed its nine classes, they would show up here as well.
    EXPECT_EQ(env->compose->mGetNewClsList(list), "CC,PLAN");
    EXPECT_EQ(env->cell("select ClsList from WSIndex where WSID=?", {"P1"}), "CC,PLAN");
    QString same = "PLAN,CC";
    EXPECT_EQ(env->compose->mGetNewClsList(same), "PLAN,CC");  // nothing new: unchanged, nothing stored
    QString more = "HPI";
    // One new code is enough to merge and sort again: HPI joins the stored CC,PLAN and the row
    // becomes CC,HPI,PLAN.
    EXPECT_EQ(env->compose->mGetNewClsList(more), "CC,HPI,PLAN");
    EXPECT_EQ(env->cell("select ClsList from WSIndex where WSID=?", {"P1"}), "CC,HPI,PLAN");
}

TEST_P(Composition, TemplateMenuIsBuiltOnceAndChosenByCaptions)
{
    clsMenu m;
    int cleared = 0;
    QObject::connect(&m, &clsMenu::ClearedMenu, [&] { ++cleared; });
    m.Loadmenu(nullptr, env->cn(), "FamilyPractice", clsMenu::Templates, 1, QString(), false);
    const int queries = m.queriesRun();
    EXPECT_EQ(queries, 1);  // the rows are read once for the whole tree
    // Loading again with the same arguments must reuse the tree: no further query is run and the
    // cleared signal is not sent a second time.
    m.Loadmenu(nullptr, env->cn(), "FamilyPractice", clsMenu::Templates, 1, QString(), false);
    EXPECT_EQ(m.queriesRun(), queries);
    EXPECT_EQ(cleared, 1);
    EXPECT_TRUE(m.MenuLoaded);
    // The answer is the path through the menu, with the captions of its levels separated by bars.
    // The chosen row's columns can be read from the menu afterwards.
    ui::setScriptedAnswers({"Office Visits|Problem Visits|Acute Visit"});
    ASSERT_TRUE(m.Popup(0, 0));
    EXPECT_EQ(m.Fields("templateName").toString(), "Acute Visit");
    EXPECT_EQ(m.Fields("ID").toInt(), 2);
    EXPECT_EQ(m.GetMenuTypeName(clsMenu::Classes, true), "Classe");
    // An empty insertables menu says so and chooses nothing.
    clsMenu empty;
    // Set by the signal that precedes a popup. It must stay false, because a menu without rows
    // shows a message and stops before that point.
    bool before = false;
    QObject::connect(&empty, &clsMenu::BeforePopup, [&] { before = true; });
    empty.Loadmenu(nullptr, env->cn(), "FamilyPractice", clsMenu::Insertables, -1, "NOSUCHCLASS", false);
    EXPECT_FALSE(empty.Popup(0, 0));
    EXPECT_FALSE(before);
    const QStringList t = ui::transcript();
    ASSERT_FALSE(t.isEmpty());
    EXPECT_TRUE(t.last().contains("The FamilyPractice specialty library you have currently loaded does not have any "
                                  "Insertables for the requested Class"));
}

TEST_P(Composition, ALevelTextWithAnApostropheAndSeparators)
{
    auto admin = env->inst->connectAsAdmin();  // library tables are written by administrators
    // The doubled apostrophe is SQL quoting, so the stored text is Dr's notes. The ordinals put
    // the separator row (899) ahead of the two rows that share this first level (900 and 901).
    ASSERT_TRUE(admin->execute(
        "insert into Templates (ID,doctype,level1,level2,level3,templateName,clsList,specialty,ordinal) values "
        "(900,1,'Dr''s notes','Short','One','T1','CC','FamilyPractice',900),"
        "(901,1,'-','-','-','sep','CC','FamilyPractice',899),"
        "(902,1,'Dr''s notes','-','x','T3','CC','FamilyPractice',901)"));
    clsMenu m;
    m.Loadmenu(nullptr, env->cn(), "FamilyPractice", clsMenu::Templates, 1, QString(), false);
    KZVMenu* k = m.menu();
    long sep = 0, notes = 0;
    // Menu items are numbered from 1, and a parent of 0 means the top level. This leaves 0 free to
    // mean not found in the two variables.
    for (long i = 1; i <= k->itemCount(); ++i) {
        // The caption alone would not do, since a separator could also stand inside a submenu.
        if (k->captionOf(i) == "-" && k->parentOf(i) == 0)
            sep = i;
        if (k->captionOf(i) == "Dr's notes")
            notes = i;
    }
    ASSERT_GT(sep, 0);
    EXPECT_FALSE(k->hasSubmenu(sep));
    ASSERT_GT(notes, 0);
    QStringList children;
    for (long i = 1; i <= k->itemCount(); ++i)
        if (k->parentOf(i) == notes)
            children << k->captionOf(i);
    EXPECT_EQ(children, QStringList{"Short"});  // the "-" level-2 row is left out
}

TEST_P(Composition, InsertableLandsAtItemEndWithSystemFieldsAndSelectsItsField)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    // Takes the current class from the item that holds the caret. This has to happen before the
    // popup, which offers the insertables of that class.
    env->compose->vSyncTreeToCaret();
    EXPECT_EQ(env->compose->mCurrent_Class_Id, "CC");
    EXPECT_TRUE(env->tools.isEnabled("ID_Insertables"));
    ui::setScriptedAnswers({"Reason for Visit|Preventive|Well child check"});
    env->compose->PopupInsertableMenu(0, 0);
    const QString t = env->text();
    EXPECT_TRUE(t.contains("Ann Lee is brought in by {MOTHER / FATHER / PARENTS / GUARDIAN} for a routine "
                           "well-child examination.\r\n"))
        << t.toStdString();
    // The field of the inserted text is selected and its values listed.
    EXPECT_EQ(env->compose->model().selectedText(), "{MOTHER / FATHER / PARENTS / GUARDIAN}");
    QListWidget* l = env->page->lstDefaultValues;
    // The library lists five values for this field although its text names four. Row 3 is the
    // default, which is why it is already current.
    ASSERT_EQ(l->count(), 5);
    EXPECT_EQ(l->item(0)->text(), "her mother");  // (his_her) resolved for a female patient
    EXPECT_EQ(l->currentRow(), 3);                // the default row
    // A single choice replaces the field and moves on.
    l->setCurrentRow(1);
    // The second argument is the modifier state: 0 is a plain choice that settles the field at
    // once, while 2 stands for Ctrl and keeps it open for more.
    env->compose->vInsertChosenValue(1, 0);
    EXPECT_TRUE(env->text().contains("brought in by her father for a routine"));
    // Undo brings the field back, redo the choice.
    env->compose->ID_UNDO();
    EXPECT_TRUE(env->text().contains("{MOTHER / FATHER / PARENTS / GUARDIAN}"));
    env->compose->ID_REDO();
    EXPECT_TRUE(env->text().contains("brought in by her father"));
}

TEST_P(Composition, CtrlChoicesCombineUntilCtrlIsReleased)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    env->compose->replaceSelection("{MOTHER / FATHER / PARENTS / GUARDIAN} and {MOTHER / FATHER / PARENTS / GUARDIAN}");
    // Both fields have the same text, so the selection alone cannot tell them apart. The final
    // text shows that it was the first one that was replaced.
    env->compose->ID_GO_NEXT_FIELD();
    QListWidget* l = env->page->lstDefaultValues;
    ASSERT_EQ(l->count(), 5);
    l->setCurrentRow(0);
    env->compose->vInsertChosenValue(1, 2);
    // The tree is not rebuilt while choices are being combined. The flag must drop again on
    // release, or the tree would no longer follow the text.
    EXPECT_TRUE(env->compose->mSuppressTreeRebuild);
    // isVisibleTo() asks whether the button would show if the page did. The fixture does not show
    // the window itself, so isVisible() could not be relied on.
    EXPECT_TRUE(env->page->cmdPunc[6]->isVisibleTo(env->page));
    env->compose->cmdPunc_Click(6);
    l->setCurrentRow(1);
    env->compose->vInsertChosenValue(1, 2);
    // 17 is the key code of Ctrl. Its release ends the combination, hides the punctuation buttons
    // and moves on to the next field.
    env->compose->txtEditor_KeyUp(17);
    EXPECT_FALSE(env->compose->mSuppressTreeRebuild);
    // The comma comes from the punctuation button, while the "and" belongs to the text that was
    // already there.
    EXPECT_TRUE(env->text().contains("her mother, her father and {MOTHER")) << env->text().toStdString();
    // The next field is selected.
    EXPECT_EQ(env->compose->model().selectedText(), "{MOTHER / FATHER / PARENTS / GUARDIAN}");
    EXPECT_FALSE(env->page->cmdPunc[6]->isVisibleTo(env->page));
}

TEST_P(Composition, DefaultsReplaceEveryOccurrenceAndKeepFieldsWithout)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    // The first two fields differ only in case and get the same default, so the lookup ignores
    // case. The third has no values in the library and must stay as it is, braces included.
    env->compose->replaceSelection("{MOTHER / FATHER / PARENTS / GUARDIAN}, {mother / father / parents / guardian} "
                                   "and {NO SUCH FIELD}");
    env->compose->ID_TAKE_DEFAULTS();
    EXPECT_TRUE(env->text().contains("a parent, a parent and {NO SUCH FIELD}")) << env->text().toStdString();
}

TEST_P(Composition, SystemFieldsOfEverySource)
{
    auto adminCn = env->inst->connectAsAdmin();
    auto* cn = adminCn.get();
    ASSERT_TRUE(cn->execute("insert into Referrals (number,firstName,lastName,degree) values (5,'Zoe','Ames','MD')"));
    ASSERT_TRUE(cn->execute("insert into Referrals (number,firstName,lastName) values (6,'Carl','Bo')"));
    // Two referrals are linked to the patient. The one with the lower key, number 6 (Bo), is used
    // as long as the document names no recipient.
    ASSERT_TRUE(cn->execute("insert into ReferralKey (rfKeyID,number,patientID) values (1,6,'P1'),(2,5,'P1')"));
    // One row for each way a field can resolve: a patient column, a column that does not exist, a
    // referral column, a fixed text, an encounter value and an empty text. The table name is
    // written in two cases on purpose, since both must be recognised.
    ASSERT_TRUE(cn->execute("insert into sysFldID (fldText,tableName,fieldName) values "
                            "('ptLast','patients','lastName'),('ptBad','PATIENTS','noSuchField'),"
                            "('refLast','Referrals','lastName'),('lit','LITERAL','as written'),"
                            "('nipBP','NIPVitals','BP'),('empty','LITERAL','')"));
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    // Offers one group with one field, named to match the nipBP row above. When it is marked as
    // not read whole it returns an empty value, which the resolver must report as unresolved
    // instead of inserting.
    struct FakeNIP : NIPFieldSource {
        long encounter = -2;
        void LoadStructure(platform::db::Connection*) override {}
        void Load(long e, const QString&, bool) override { encounter = e; }
        int GroupCount() const override { return 1; }
        QString TableName(int) const override { return "NIPVitals"; }
        int FieldCount(int) const override { return 1; }
        QString fieldName(int, int) const override { return "BP"; }
        QVariant value(int, int) const override { return whole ? "120/80" : ""; }
        bool readWhole() const override { return whole; }
        bool whole = true;
    };
    // The factory is shared by the whole program and is put back at the end. Only non-fatal checks
    // stand in between, so a failed one does not skip the restoring.
    auto saved = nipFieldSourceFactory();
    // A NIP that could not be read gives no empty value in its place.
    nipFieldSourceFactory() = [] {
        auto unread = std::make_unique<FakeNIP>();
        unread->whole = false;
        return unread;
    };
    EXPECT_EQ(env->compose->ResolveSystemFields("BP (nipBP) today"), "BP *Unable to resolve system field* today");
    nipFieldSourceFactory() = [] { return std::make_unique<FakeNIP>(); };
    // Also covers the names that are not in the table: the pronoun fields keep the case of their
    // first letter, giving She and she, and an unknown name stays in its parentheses.
    const QString in = "(ptLast) (ptBad) (refLast) (lit) (nipBP) (He_She) (he_she) (Mr_Ms) (unknown name)";
    EXPECT_EQ(env->compose->ResolveSystemFields(in).toStdString(),
              "Lee *Unable to resolve system field* Bo as written 120/80 She she Mrs. (unknown name)");
    // An empty value takes its line break along when text follows.
    EXPECT_EQ(env->compose->ResolveSystemFields("a(empty)\r\nb"), "ab");
    // Without a line break behind it only the field itself goes, so the spaces on both sides
    // remain.
    EXPECT_EQ(env->compose->ResolveSystemFields("a (empty) b"), "a  b");
    // A main recipient that is a contact is the referral of its fields.
    env->doc->AddDocContact(true, 5);
    EXPECT_EQ(env->compose->ResolveSystemFields("(refLast)"), "Ames");
    // An unclosed parenthesis is logged; the text keeps what follows it.
    EXPECT_EQ(env->compose->ResolveSystemFields("(lit) and (open"), "as written and (open");
    EXPECT_TRUE(readLog().contains("neverending system field"));
    // The degree follows the name after a comma. A number without a referral gives an empty name
    // and no error text.
    EXPECT_EQ(szGetReferralName(5), "Zoe Ames, MD");
    EXPECT_EQ(szGetReferralName(-1), "");
    nipFieldSourceFactory() = saved;
}

// The title and pronouns follow the recorded sex; a patient without one (or
// with one that is neither) gets the neutral forms, never "Mrs." and "she".
TEST_P(Composition, TitleAndPronounsFollowTheRecordedSex)
{
    const QString in = "Dear (Mr_Ms) (lastName): (He_She) saw (him_her) with (his_her) chart; sex (sex).";
    const QString male = "Dear Mr. Brennan: He saw him with his chart; sex male.";
    const QString female = "Dear Mrs. Brennan: She saw her with her chart; sex female.";
    // The title resolves to nothing, which leaves the two spaces after "Dear". The sex is left
    // empty as well, even when the record holds a value such as U.
    const QString neutral = "Dear  Brennan: The patient saw the patient with the patient's chart; sex .";
    struct Case {
        const char* sex;
        QString out;
    } cases[] = {
        {"M", male}, {"Male", male}, {"m", male}, {"F", female}, {"Female", female},
        {"", neutral}, {"U", neutral}, {"Unknown", neutral},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sex);
        // Each case gets its own patient, S1 to S8, so no row is reused with a different sex.
        const QString id = QString("S%1").arg(++n);
        env->addPatient(id, "Thomas", "Brennan", c.sex, "2/3/1960");
        env->patient = id;
        // The document takes its pronouns from the patient when it is created, so every case needs
        // a new one.
        ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
        EXPECT_EQ(env->compose->ResolveSystemFields(in), c.out);
    }
}

TEST_P(Composition, NavigationWalksFieldsAndItemEnds)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    env->compose->replaceSelection("{a} x {b}");
    auto* c = env->compose;
    // Starting at the very beginning makes the walk predictable: first {a}, then {b}, then the end
    // of the item that holds them.
    c->setSelection(0, 0);
    c->ID_GO_NEXT();
    EXPECT_EQ(c->model().selectedText(), "{a}");
    c->ID_GO_NEXT();
    EXPECT_EQ(c->model().selectedText(), "{b}");
    c->ID_GO_NEXT();  // the end of the first item
    EXPECT_EQ(c->SelLength(), 0);
    EXPECT_EQ(c->SelStart(), gBookMarks[0].EndPos - 1);
    c->ID_NEXT_ITEM();
    // The second heading is looked up from the end of the first item, so the check does not depend
    // on how the two fields are placed among the bookmarks.
    const qint32 second = lFindElement(gBookMarks[0].EndPos, true, "C", true, c->model().length());
    EXPECT_EQ(c->SelStart(), gBookMarks[second].EndPos - 1);
    c->ID_PREVIOUS_ITEM();
    EXPECT_EQ(c->SelStart(), gBookMarks[0].EndPos - 1);
    c->ID_PREVIOUS_ITEM();  // from the first item: the end of the last
    // The last item ends with its line break of two characters, and the caret stops in front of
    // it.
    EXPECT_EQ(c->SelStart(), c->model().length() - 2);
    // No field follows the last item, so the search goes round to the first field of the document.
    c->ID_GO_NEXT_FIELD();
    EXPECT_EQ(c->model().selectedText(), "{a}");
    QTreeWidget* t = env->page->TreeView1;
    EXPECT_EQ(t->topLevelItem(0)->childCount(), 2);
}

TEST_P(Composition, TimerRunsRowsOfEachKind)
{
    auto adminCn = env->inst->connectAsAdmin();
    auto* cn = adminCn.get();
    ctest::ComposeEnv& e = *env;
    // The command rows name procedures, and those must be registered before the timer can find
    // them. The hooks connect the timer's other kinds of command to this controller.
    installComposeShellHooks(e.compose);
    registerComposeCommands(e.compose);
    auto add = [&](long id, const QString& proc, const QString& type, const QString& file, const QVariant& sp,
                   const QString& area = "frmEditor") {
        ASSERT_TRUE(cn->execute("insert into VcCmds (referenceID,procName,VCmd,sysArea,cmdType,fileInfo,specialty) "
                                "values (?,?,?,?,?,?,?)",
                                {qlonglong(id), proc, "cmd" + QString::number(id), area, type, file, sp}));
    };
    add(9001, "ID_TAKE_DEFAULTS", "document", "n/a", "FamilyPractice");
    add(9002, "ID_GO_NEXT", "document", "n/a", "FamilyPractice", "frmMain");
    // The file information has three parts separated by slashes: the entry's name, its kind and a
    // key. Row 9006 leaves out the third, which causes the subscript error expected below.
    add(9003, "", "template", "Acute Visit/Templates/tmplt", "FamilyPractice");
    add(9004, "", "insert", "FP-CC-001/Insertables/CC", "Cardiology");
    // The type is compared with its case: "System" is rejected as unknown, while "system" in row
    // 9007 is accepted and fails only at the missing procedure.
    add(9005, "", "System", "n/a", "FamilyPractice");
    add(9006, "", "insert", "FP-CC-001/Insertables", "FamilyPractice");
    add(9007, "NoSuchProcedure", "system", "n/a", "FamilyPractice");
    frmTimer* t = frmTimer::instance();
    // Calls the timer's handler directly instead of waiting for it. Whatever the row leads to, a
    // failure included, the timer must be idle afterwards.
    auto tick = [&](long id) {
        t->arm(id, 15);
        t->Timer1_Timer();
        EXPECT_FALSE(t->isArmed()) << id;
    };
    // The template command comes first because it creates the document that the commands after it
    // work on.
    tick(9003);
    ASSERT_TRUE(env->doc);
    EXPECT_EQ(env->doc->DocTitle(), "Acute Visit");
    tick(9002);
    // The row belongs to another specialty than the user's. The conflict is reported, and the
    // user's specialty must stay as it was.
    tick(9004);
    EXPECT_TRUE(ui::transcript().last().contains("Insertable Library Conflict"));
    EXPECT_EQ(gCurrentUser->Specialty(), "FamilyPractice");
    tick(9005);
    EXPECT_TRUE(readLog().contains("Invalid database record: unknown cmdType = [System] in VcCmds table."));
    tick(9006);
    EXPECT_TRUE(readLog().contains("Error in frmTimer.Timer1_Timer loading commandID 9006: 9 Subscript out of range"));
    tick(9007);
    EXPECT_TRUE(readLog().contains("Error in frmTimer.Timer1_Timer loading commandID 9007: 438"));
    tick(123456);
    EXPECT_TRUE(readLog().contains("Error in frmTimer.Timer1_Timer: no data found in table VcCmds"));
    // The last arming wins.
    t->arm(9002, 1000);
    t->arm(9001, 1000);
    EXPECT_EQ(gPendingCommandID, 9001);
    t->stop();
}

// Commands heard while a command runs (its dialog open) run after it, once
// each and in the order heard; none is lost.
TEST_P(Composition, TimerRunsCommandsArmedWhileOneRunsAfterIt)
{
    auto adminCn = env->inst->connectAsAdmin();
    auto* cn = adminCn.get();
    for (long id : {9101, 9102, 9103})
        ASSERT_TRUE(cn->execute("insert into VcCmds (referenceID,procName,VCmd,sysArea,cmdType,fileInfo,specialty) "
                                "values (?,?,?,'frmEditor','system','n/a','FamilyPractice')",
                                {qlonglong(id), QString("ID_T%1").arg(id), QString("cmd%1").arg(id)}));
    frmTimer* t = frmTimer::instance();
    QStringList ran;
    CommandRegistry& r = CommandRegistry::instance();
    // Each registered procedure only notes its number, so the list shows both the order of the
    // runs and how often each one took place.
    r.add("ID_T9101", [&] {
        ran << "9101";
        // Arming from inside a running command is the case that matters: the two must queue up,
        // whereas with an idle timer the later one would replace the earlier.
        t->arm(9102, 100);
        t->arm(9103, 100);
        // The command's own window pumps events while it is open.
        QTest::qWait(50);
    });
    r.add("ID_T9102", [&] { ran << "9102"; });
    r.add("ID_T9103", [&] { ran << "9103"; });
    t->arm(9101, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3 && !t->isArmed(); }, 5000));
    // The extra wait gives a command that runs twice the time to do so, which would add a fourth
    // entry to the list.
    QTest::qWait(50);
    EXPECT_EQ(ran, QStringList({"9101", "9102", "9103"}));
    EXPECT_FALSE(t->isArmed());
}

// A procedure that traps its own failures writes its catch-all line to
// ERR.txt and ends; nothing escapes to the caller.
TEST_P(Composition, UnexpectedFailuresWriteTheProceduresLine)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    ComposeController* c = env->compose;
    // Throws a plain C++ exception whenever the controller asks the host for the current patient.
    // The expected lines report it with number 440 and its own text.
    const auto gone = [] () -> QString { throw std::runtime_error("the patient list is gone"); };
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* line;
        // Tells whether the line must also appear in a message box. The check compares both ways,
        // so a box that should not be there fails the case too.
        bool shown;
    } cases[] = {
        {"loader", [c] { c->ID_LOADFILE_VCMD("Follow-up Visit", "Templates", "tmplt"); },
         "frmEditor.ID_LOADFILE_VCMD Error: 440:the patient list is gone on line 0", true},
        {"system fields", [c] { EXPECT_EQ(c->ResolveSystemFields("(lastName) x"), "(lastName) x"); },
         "Error in frmEditor.ResolveSystemFields:440:the patient list is gone on line 0", false},
        {"insertables popup",
         [c] {
             // With speech enabled the popup asks the host for a voice menu, which throws here.
             // The flag is global, so the same action switches it off again.
             gDragonEnabled = true;
             c->host().insertablesVoiceMenu = []() -> speech::VoiceMenu* { throw std::runtime_error("no menu"); };
             c->PopupInsertableMenu(-1, -1);
             gDragonEnabled = false;
         },
         "Error in frmEditor.PopupInsertableMenu: 440:no menu on line 0", false},
    };
    // Installed only after the document exists, because creating it needs a working patient
    // lookup.
    c->host().CurrentPatientID = gone;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ui::clearTranscript();
        ASSERT_NO_THROW(k.act());
        EXPECT_TRUE(readLog().contains(k.line)) << readLog().toStdString();
        EXPECT_EQ(stest::transcriptText().contains(k.line), k.shown) << stest::transcriptText().toStdString();
    }
    EXPECT_FALSE(gVars->SystemAction()) << "the popup's failure clears the system action";
}

TEST_P(Composition, PicturesAreNumberedPerDocument)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    const QString file = env->inst->root() + "/pic.png";
    QImage img(4, 4, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(file));
    // The same file is placed twice and must get two numbers and two rows. The third dialog is
    // cancelled and must leave neither a mark nor a row.
    ui::setScriptedAnswers({file, file, "<Cancel>"});
    env->compose->ID_InsertPicture();
    env->compose->ID_InsertPicture();
    env->compose->ID_InsertPicture();
    const QString t = env->text();
    EXPECT_TRUE(t.contains(QString(QChar(0x00AB)) + "PIC:1" + QChar(0x00BB)));
    EXPECT_TRUE(t.contains(QString(QChar(0x00AB)) + "PIC:2" + QChar(0x00BB)));
    EXPECT_EQ(env->cell("select count(*) from Pictures where referenceID=?", {env->doc->FileName()}), "2");
    // A file outside the shared folder asks; No writes nothing.
    const QString outside = QDir::tempPath() + "/scriv-outside-pic.png";
    ASSERT_TRUE(img.save(outside));
    ui::setScriptedAnswers({outside, "No"});
    env->compose->ID_InsertPicture();
    // Counts the rows of all documents, so a row stored under any other key would be noticed as
    // well.
    EXPECT_EQ(env->cell("select count(*) from Pictures"), "2");
    QFile::remove(outside);
}

TEST_P(Composition, PlacedPicturesAreDrawnUnderTheirLinesWhenTheDocumentIsRendered)
{
    ASSERT_TRUE(env->newFromTemplate("Follow-up Visit"));
    // Colour and shape differ, so a drawn picture can be recognised by its centre pixel and by its
    // proportions: 40 by 20 gives 2, and 10 by 30 gives one third.
    QImage red(40, 20, QImage::Format_RGB32), blue(10, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    // One picture in the shared folder, one outside it that the user keeps.
    const QString inside = env->inst->root() + "/red.png";
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("blue.png");
    ASSERT_TRUE(red.save(inside) && blue.save(outside));
    env->compose->replaceSelection("Knee films ");
    // Yes answers the question raised by the second file only. The first lies in the shared folder
    // and is placed without asking.
    ui::setScriptedAnswers({inside, outside, "Yes"});
    env->compose->ID_InsertPicture();
    env->compose->replaceSelection("\r\nShoulder films ");
    env->compose->ID_InsertPicture();
    env->compose->replaceSelection("\r\nAfter the pictures.");
    ASSERT_TRUE(env->doc->SaveDocumentToDB());

    preview::PreviewControl vs;
    connectVSViewEvents(&vs, "frmEditor");
    struct Drawn {
        QColor colour;
        QRectF rect;
    };
    // Renders the document again and collects the pictures with their places. The transcript is
    // cleared first, so the boxes read afterwards belong to this rendering alone.
    auto render = [&] {
        ui::clearTranscript();
        env->doc->setVSViewFilesUpdated(false);
        EXPECT_TRUE(RenderDocument(&vs, *env->doc));
        QList<Drawn> pictures;
        // A negative value means that the line was not found, which the checks below turn into a
        // failure before the positions are compared.
        double after = -1, knee = -1, shoulder = -1;
        for (int p = 1; p <= vs.pageCount(); ++p)
            for (const preview::DisplayItem& i : vs.page(p).items) {
                if (i.kind == preview::DisplayItem::Picture)
                    pictures.append({i.image.pixelColor(i.image.width() / 2, i.image.height() / 2), i.rect()});
                else if (i.kind == preview::DisplayItem::Text && i.text.contains("Knee films"))
                    knee = i.pos.y();
                else if (i.kind == preview::DisplayItem::Text && i.text.contains("Shoulder films"))
                    shoulder = i.pos.y();
                else if (i.kind == preview::DisplayItem::Text && i.text.contains("After the pictures"))
                    after = i.pos.y();
            }
        EXPECT_GT(knee, 0);
        EXPECT_GT(shoulder, 0);
        EXPECT_GT(after, 0);
        // Each picture lies below its line and above the next one (all on page 1).
        if (pictures.size() == 2) {
            EXPECT_GT(pictures[0].rect.top(), knee);
            EXPECT_LT(pictures[0].rect.bottom(), shoulder);
            EXPECT_GT(pictures[1].rect.top(), shoulder);
            EXPECT_LT(pictures[1].rect.bottom(), after);
        }
        return pictures;
    };
    const QList<Drawn> drawn = render();
    ASSERT_EQ(drawn.size(), 2) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(drawn[0].colour, QColor(Qt::red));
    EXPECT_EQ(drawn[1].colour, QColor(Qt::blue));
    // Kept in proportion.
    EXPECT_NEAR(drawn[0].rect.width() / drawn[0].rect.height(), 2.0, 0.05);
    EXPECT_NEAR(drawn[1].rect.width() / drawn[1].rect.height(), 1.0 / 3, 0.05);
    // No box about a picture (a missing printer may be reported, as on any machine without one).
    EXPECT_FALSE(ui::transcript().join("\n").contains("picture", Qt::CaseInsensitive))
        << ui::transcript().join("\n").toStdString();
    EXPECT_FALSE(ui::transcript().join("\n").contains("image file")) << ui::transcript().join("\n").toStdString();

    // Both are stored relative to the shared folder: the outside one as a copy
    // made when it was placed, so it prints on every workstation, also once
    // the original is gone.
    const QString key = env->doc->FileName();
    EXPECT_EQ(env->cell("select Filename from Pictures where referenceID=? and PicNum=1", {key}), "red.png");
    const QString copy = env->cell("select Filename from Pictures where referenceID=? and PicNum=2", {key});
    // The copy is named after the document's key with a counter of its own: picture 2 ends in -1,
    // because it is the first file copied for this document.
    EXPECT_EQ(copy, "pictures/" + key + "-1.png");
    // With the original gone, the second picture can only come from the copy.
    ASSERT_TRUE(QFile::remove(outside));
    const QList<Drawn> kept = render();
    ASSERT_EQ(kept.size(), 2) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(kept[1].colour, QColor(Qt::blue));

    // A full path outside the shared and attachments folders is not read, though the file is there.
    ASSERT_TRUE(blue.save(outside));
    ASSERT_TRUE(env->cn()->execute("update Pictures set Filename=? where referenceID=? and PicNum=2", {outside, key}));
    const QList<Drawn> refused = render();
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused[0].colour, QColor(Qt::red));
    // The transcript writes a line break inside a box as a backslash and an n, hence the doubled
    // backslash here.
    EXPECT_TRUE(ui::transcript().join("\n").contains("Was not able to find image file\\n" + outside))
        << ui::transcript().join("\n").toStdString();
    // A full path inside the shared folder is read.
    ASSERT_TRUE(env->cn()->execute("update Pictures set Filename=? where referenceID=? and PicNum=2",
                                   {gSharedDir + "/" + copy, key}));
    EXPECT_EQ(render().size(), 2) << ui::transcript().join("\n").toStdString();

    // A picture file gone since: the box names it, the other picture is still drawn.
    ASSERT_TRUE(QFile::remove(gSharedDir + "/" + copy));
    const QList<Drawn> left = render();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].colour, QColor(Qt::red));
    EXPECT_TRUE(ui::transcript().join("\n").contains("Was not able to find image file\\n" + gSharedDir + "/" + copy))
        << ui::transcript().join("\n").toStdString();
}

// Runs every test above once per backend. The number is the one handed to the environment, and the
// lambda turns it into a readable name in the test's title.
INSTANTIATE_TEST_SUITE_P(Backends, Composition, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
