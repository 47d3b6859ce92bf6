// The NIP class on a practice database, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QLabel>
#include <QSqlQuery>
#include <functional>
#include <stdexcept>

#include "NipTestSupport.h"
#include "ServerRoles.h"
#include "Workgroup.h"
#include "cNIP.h"

using niptest::Kind;
using niptest::Practice;

// Each test gets a practice of its own and runs once per database kind, so rows, columns and log
// lines of one test never reach another.
class NipTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        // The skip comes first so that no practice is set up for a server that is not there.
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        // The second argument decides whether the practice is opened as a member of the Admins
        // group. Nearly all tests need that to change the structure;
        // OnlyAdminsChangeTheStructureButAnyUserSavesValues passes false.
        p = std::make_unique<Practice>(GetParam(), true);
        ASSERT_TRUE(p->ok()) << p->inst->error().toStdString() << p->cn->lastError().toStdString();
    }
    // Index of a field of group g by its name.
    static int fieldIndex(const cNIP& n, int g, const QString& name)
    {
        // Fields count from 1, so the 0 returned for an unknown name cannot be mistaken for a
        // field. The comparison heeds letter case, although the class itself matches names without
        // it.
        for (int f = 1; f <= n.FieldCount(g); ++f)
            if (n.fieldName(g, f) == name)
                return f;
        return 0;
    }
    // Collects the choices in the order the class holds them, so that a comparison checks order as
    // well as content.
    static QStringList choices(const cNIP& n, int g, int f)
    {
        QStringList out;
        for (int i = 1; i <= n.ChoiceListCount(g, f); ++i)
            out << n.ChoiceList(g, f, i).toString();
        return out;
    }
    // The same for the values of a multi-choice list. Gaps show up as empty strings, not as
    // missing entries.
    static QStringList values(const cNIP& n, int g, int f)
    {
        QStringList out;
        for (int i = 1; i <= n.ValueListCount(g, f); ++i)
            out << n.ValueList(g, f, i).toString();
        return out;
    }
    // Each call reads the structure afresh from the database, so definitions must be in place
    // before it, and later changes by others do not show in the object. It works on the practice's
    // connection and must not outlive p.
    std::unique_ptr<cNIP> loaded()
    {
        auto n = std::make_unique<cNIP>();
        n->LoadStructure(p->cn.get());
        return n;
    }
    // An empty "Intro" first, then "Vitals" (table NIP_Custom1): Pulse, its comments, a combo box and a
    // multi-choice list; "History" (NIP_Custom2): a cascading text field.
    void vitalsAndHistory()
    {
        // The first argument is the group's key and the last its ordinal. The class numbers groups
        // by ordinal, so keys 5, 2 and 3 become indexes 1, 2 and 3. Here keys 2 and 3 happen to
        // equal their indexes; other tests have groups where they differ.
        p->group(5, "Intro", "NIP_Custom5", 1);  // an empty first group: Vitals is group 2
        p->group(2, "Vitals", "NIP_Custom1", 5);
        // The arguments are the field's key, its group's key, name, display type, ordinal, rule (1
        // cascades from earlier encounters, 0 does not) and the table that gets the column.
        // Without the last one there is a definition but no column.
        p->field(1001, 2, "Pulse", "text", 1, 0, "NIP_Custom1");
        p->field(1002, 2, "Pulse_Comments", "TEXT", 1, 0, "NIP_Custom1");
        p->field(1003, 2, "Position", "COMBOBOX", 2, 0, "NIP_Custom1");
        p->field(1004, 2, "Symptoms", "LIST-MULTIPLE", 3, 1, "NIP_Custom1");
        p->choice(2, "Position", "Sitting", false, 1);
        p->choice(2, "Position", "Standing", true, 2);
        // The lower-case name is deliberate test data: choices must find the field "Symptoms"
        // whatever the letter case.
        p->choice(2, "symptoms", "Cough", false, 1);
        p->choice(2, "symptoms", "Fever", false, 2);
        p->group(3, "History", "NIP_Custom2", 6);
        p->field(1010, 3, "Smoker", "TEXT", 1, 1, "NIP_Custom2");
        p->field(1011, 3, "Allergies", "TEXT", 2, 0, "NIP_Custom2");
    }

    // Held by the fixture so that it outlives the cNIP objects made in a test body, which use its
    // connection.
    std::unique_ptr<Practice> p;
};

TEST_P(NipTest, NoGroupsGivesAnEmptyStructure)
{
    cNIP n;
    // Without a connection the call returns quietly and leaves the object unloaded, whereas a
    // database without groups counts as loaded.
    n.LoadStructure(nullptr);
    EXPECT_FALSE(n.structureLoaded());
    n.LoadStructure(p->cn.get());
    EXPECT_TRUE(n.structureLoaded());
    EXPECT_EQ(n.GroupCount(), 0);
    EXPECT_EQ(n.RowCountMax(), 0);
    // With no groups at all, index 1 is already outside and throws; Load and Save loop over
    // nothing and succeed.
    EXPECT_THROW(n.FieldCount(1), std::out_of_range);
    EXPECT_THROW(n.value(1, 1), std::out_of_range);
    n.Load(5, "P1", true);  // nothing to load, nothing fails
    EXPECT_TRUE(n.Save());
}

TEST_P(NipTest, StructureLayoutCompanionsAndChoices)
{
    // Group order follows Ordinal; an empty group is listed.
    p->group(4, "Empty", "NIP_Custom3", 1);
    p->group(2, "Vitals", "NIP_Custom1", 2);
    p->field(1001, 2, "Pulse", "text", 1, 0, "NIP_Custom1");
    p->field(1002, 2, "pulse_comments", "TEXT", 1, 0, "NIP_Custom1");   // same ordinal: after its base by name
    p->field(1003, 2, "Temp_COMMENTS", "TEXT", 2, 0, "NIP_Custom1");    // before its base
    p->field(1004, 2, "Temp", "TEXT", 3, 0, "NIP_Custom1");
    p->field(1005, 2, "_COMMENTS", "TEXT", 4, 0, "NIP_Custom1");        // no base at all
    p->field(1006, 2, "  ", "TEXT", 5);                                 // blank name
    p->field(1007, 2, "Position", " combobox ", 6, 0, "NIP_Custom1");
    p->field(1008, 2, "EncounterID", "TEXT", 7);                        // never a NIP field
    p->field(1009, 2, "Remark", "TEXT", 8, 0, "NIP_Custom1");
    // The two defaults have ordinals 1 and 2, and the rows are not inserted in ordinal order, so
    // neither insertion order nor the first default can pass for the right answer.
    p->choice(2, "POSITION", "Sitting", true, 1);
    p->choice(2, "Position", "Standing", false, 3);
    p->choice(2, "position", "Lying", true, 2);
    p->choice(2, "Remark", "not a list", true, 1);  // a text field has no choices

    auto n = loaded();
    ASSERT_EQ(n->GroupCount(), 2);
    EXPECT_EQ(n->GroupName(1), "Empty");
    EXPECT_EQ(n->TableName(1), "NIP_Custom3");
    EXPECT_EQ(n->FieldCount(1), 0);
    EXPECT_EQ(n->RowCount(1), 0);
    EXPECT_EQ(n->GroupName(2), "Vitals");
    // Nine definitions went in; EncounterID, the key column of the tables, is left out.
    ASSERT_EQ(n->FieldCount(2), 8);

    struct Expected {
        const char* name;
        short row;
        short col;
    };
    // A base field opens a new row in column 1. A companion goes to column 2 in the row of its
    // base, but only if the base was placed before it; otherwise it gets row 0. So Temp_COMMENTS
    // uses up no row and Temp still takes row 2, the blank name row 3, Position row 4 and Remark
    // row 5.
    const Expected layout[] = {{"Pulse", 1, 1},  {"pulse_comments", 1, 2}, {"Temp_COMMENTS", 0, 2},
                               {"Temp", 2, 1},   {"_COMMENTS", 0, 2},      {"  ", 3, 1},
                               {"Position", 4, 1}, {"Remark", 5, 1}};
    for (int f = 1; f <= 8; ++f) {
        SCOPED_TRACE(layout[f - 1].name);
        EXPECT_EQ(n->fieldName(2, f), layout[f - 1].name);
        EXPECT_EQ(n->RowIndex(2, f), layout[f - 1].row);
        EXPECT_EQ(n->ColIndex(2, f), layout[f - 1].col);
        EXPECT_EQ(n->GroupID(2, f), 2);
        // The column type is not filled in by loading; a field made by CreateField does have one.
        EXPECT_TRUE(n->dataType(2, f).isEmpty());
    }
    // Rows are counted, not fields: three of the eight are companions and add none.
    EXPECT_EQ(n->RowCount(2), 5);
    EXPECT_EQ(n->RowCountMax(), 5);
    const int pos = fieldIndex(*n, 2, "Position");
    EXPECT_EQ(n->displayType(2, pos), "COMBOBOX");
    EXPECT_EQ(n->displayType(2, 1), "TEXT");
    EXPECT_EQ(choices(*n, 2, pos), (QStringList{"Sitting", "Lying", "Standing"}));
    EXPECT_EQ(n->DefaultValue(2, pos).toString(), "Lying");  // the later of two defaults
    const int remark = fieldIndex(*n, 2, "Remark");
    EXPECT_EQ(n->ChoiceListCount(2, remark), 0);
    EXPECT_FALSE(n->DefaultValue(2, remark).isValid());
    EXPECT_TRUE(p->logHas("cNip.GetFieldList-Trying to add a blank field to a select list"));

    // Negative indexes answer empty values; others outside the arrays throw.
    EXPECT_EQ(n->fieldName(-1, 1), QString());
    EXPECT_EQ(n->Caption(2, -3), QString());
    EXPECT_EQ(n->maxLength(-1, -1), 0);
    EXPECT_EQ(n->GroupID(-2, 1), 0);
    EXPECT_THROW(n->fieldName(3, 1), std::out_of_range);
    EXPECT_THROW(n->Caption(2, 9), std::out_of_range);
    // Zero is not negative, so it throws like group 3 of 2, field 9 of 8 or choice 4 of 3. Callers
    // that pass -1 for "nothing selected" get empty values instead.
    EXPECT_THROW(n->RowIndex(0, 1), std::out_of_range);
    EXPECT_THROW(n->ChoiceList(2, pos, 4), std::out_of_range);

    // Buttons of the panel: twice assigned, two held; asking a field without any keeps none.
    QLabel a, b;
    n->setFieldButtons(2, pos, &a);
    n->setFieldButtons(2, pos, &b);
    EXPECT_EQ(n->FieldButtons(2, pos).size(), 2);
    EXPECT_TRUE(n->FieldButtons(2, 1).isEmpty());
    // Reading the buttons must not create an empty holder: Buttons stays without a value after
    // FieldButtons() was asked.
    EXPECT_FALSE(n->item(2, 1).Buttons.has_value());
    n->setFieldControl(2, 1, &a);
    EXPECT_EQ(n->FieldControl(2, 1), &a);
}

TEST_P(NipTest, ChoicesReachTheirOwnGroupsFieldsInOrder)
{
    // The same field name in two groups, a text field with stray choice rows
    // between two list fields, a list field without choices last, choices of a
    // group that does not exist, and a group of text fields only.
    p->group(2, "Exam", "NIP_Custom1", 1);
    p->field(1001, 2, "Mood", "COMBOBOX", 1, 0, "NIP_Custom1");
    p->field(1002, 2, "Note", "TEXT", 2, 0, "NIP_Custom1");
    p->field(1003, 2, "Side", "LIST", 3, 0, "NIP_Custom1");
    p->field(1004, 2, "Tone", "LIST-MULTIPLE", 4, 0, "NIP_Custom1");
    p->group(3, "Plan", "NIP_Custom2", 2);
    p->field(1010, 3, "Mood", "LIST-EDITCONTENT", 1, 0, "NIP_Custom2");
    p->field(1011, 3, "Mood_Comments", "TEXT", 1, 0, "NIP_Custom2");
    p->field(1012, 3, "Zone", "COMBOBOX-RESTRICTED", 2, 0, "NIP_Custom2");
    // Key 7 becomes index 3. Choice rows name the group by key while the cases below use the
    // index, so mixing the two up shows at once.
    p->group(7, "Free", "NIP_Custom3", 3);
    p->field(1020, 7, "Side", "TEXT", 1, 0, "NIP_Custom3");
    // Rows go in out of order: the ordinals 2, 1, 4, 3 must come back as Anxious, Calm, Tense,
    // Low. Both Calm and Low are marked as default, and Low wins with ordinal 4.
    p->choice(2, "Mood", "Calm", true, 2);
    p->choice(2, "Mood", "Anxious", false, 1);
    p->choice(2, "mood", "Low", true, 4);
    p->choice(2, "Mood", "Tense", false, 3);
    p->choice(2, "Note", "stray", true, 1);
    p->choice(2, "Side", "Right", false, 2);
    p->choice(2, "Side", "Left", false, 1);
    p->choice(3, "Mood", "Poor", true, 2);
    p->choice(3, "Mood", "Good", false, 1);
    p->choice(3, "Zone", "North", false, 1);
    p->choice(7, "Side", "Both", true, 1);
    // No group has key 9, so this row must be passed over without shifting the choices of the
    // fields that follow or reaching a Mood field elsewhere.
    p->choice(9, "Mood", "Orphan", true, 1);

    auto n = loaded();
    ASSERT_EQ(n->GroupCount(), 3);
    struct Case {
        int g;
        const char* field;
        QStringList choices;
        const char* defaultChoice;  // nullptr: none
    };
    const Case cases[] = {
        {1, "Mood", {"Anxious", "Calm", "Tense", "Low"}, "Low"},  // the later of two defaults
        {1, "Note", {}, nullptr},
        {1, "Side", {"Left", "Right"}, nullptr},
        {1, "Tone", {}, nullptr},
        {2, "Mood", {"Good", "Poor"}, "Poor"},
        {2, "Mood_Comments", {}, nullptr},
        {2, "Zone", {"North"}, nullptr},
        {3, "Side", {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.g) + " " + c.field);
        const int f = fieldIndex(*n, c.g, c.field);
        // fieldIndex() gives 0 for an unknown name; stopping here keeps that 0 from being used as
        // an index below.
        ASSERT_GT(f, 0);
        EXPECT_EQ(choices(*n, c.g, f), c.choices);
        if (c.defaultChoice)
            EXPECT_EQ(n->DefaultValue(c.g, f).toString(), c.defaultChoice);
        else
            EXPECT_FALSE(n->DefaultValue(c.g, f).isValid());
    }
}

TEST_P(NipTest, PropertyLetsMarkTheDefinitionOnlyWhenChanged)
{
    vitalsAndHistory();
    auto n = loaded();
    // These calls set what is already there: the stored display type "text" and "TEXT" count as
    // equal because types are compared in upper case.
    n->setCaption(2, 1, "Pulse");
    n->setMaxLength(2, 1, 50);
    n->setDisplayType(2, 1, "TEXT");
    n->setFieldName(2, 1, "Pulse");
    // This one does change a value, but the row is worked out from the definitions on loading, so
    // it does not mark the definition.
    n->setRowIndex(2, 1, 7);
    EXPECT_FALSE(n->item(2, 1).StructureChanged);
    n->setDisplayType(2, 1, " list ");
    EXPECT_EQ(n->displayType(2, 1), "LIST");
    EXPECT_TRUE(n->item(2, 1).StructureChanged);
    // A rename is held in FieldNameNew beside the stored name, since the column still bears the
    // old name until SaveStructure() has run.
    n->setFieldName(2, 2, "Rate");
    EXPECT_EQ(n->fieldName(2, 2), "Pulse_Comments");  // the stored name stays until saved
    EXPECT_EQ(n->item(2, 2).FieldNameNew, "Rate");
    // Position has two choices; setting the fourth fills the third with an empty one.
    n->setChoiceList(2, 3, 4, "Kneeling");
    EXPECT_EQ(choices(*n, 2, 3), (QStringList{"Sitting", "Standing", "", "Kneeling"}));
    EXPECT_TRUE(n->item(2, 3).StructureChanged);
}

TEST_P(NipTest, NewNipTakesDefaultsAndTheLatestEncounterWithARow)
{
    vitalsAndHistory();
    p->encounter(1, "P1", "2020-01-10T00:00:00");
    p->encounter(2, "P1", "2021-03-01T00:00:00");  // no History row: the older one cascades
    p->encounter(3, "P1", "2019-05-01T00:00:00");
    p->encounter(4, "P2", "2022-01-01T00:00:00");
    p->encounter(5, "P1", "2020-01-10T00:00:00");  // same date as 1, higher key: wins
    p->exec("INSERT INTO NIP_Custom2([EncounterID],[Smoker],[Allergies]) VALUES(1,'no','dust')");
    p->exec("INSERT INTO NIP_Custom2([EncounterID],[Smoker],[Allergies]) VALUES(3,'yes','cats')");
    p->exec("INSERT INTO NIP_Custom2([EncounterID],[Smoker],[Allergies]) VALUES(5,'quit','none')");
    p->exec("INSERT INTO NIP_Custom2([EncounterID],[Smoker],[Allergies]) VALUES(4,'other patient','x')");
    // Encounter 3 is the oldest of P1 but the only one with a row in this table. The source is
    // looked for in each table separately, so Symptoms comes from 3 while Smoker comes from 5.
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Symptoms]) VALUES(3,'Cough|Fever')");

    auto n = loaded();
    // The key -1 stands for a NIP not stored yet, and true asks for defaults and cascading values.
    // For Smoker, encounter 2 is newest but has no row; 1 and 5 share the next date, and the
    // higher key 5 gives "quit".
    n->Load(-1, "P1", true);
    EXPECT_EQ(n->value(3, 1).toString(), "quit");   // cascades
    // Encounter 5 does hold "none" for Allergies, yet a field with rule 0 does not take it over.
    EXPECT_EQ(n->value(3, 2).toString(), "");       // rule 0, no default
    EXPECT_EQ(n->value(2, 3).toString(), "Standing");  // the default choice
    EXPECT_EQ(n->value(2, 4).toString(), "Cough|Fever");  // cascade from the only row there
    EXPECT_EQ(values(*n, 2, 4), (QStringList{"Cough", "Fever"}));
    // Every field of a new NIP counts as edited, which makes the first save write defaults and
    // cascaded values the user never touched. Intro is left out as it has no fields.
    for (int g = 2; g <= 3; ++g)
        for (int f = 1; f <= n->FieldCount(g); ++f)
            EXPECT_TRUE(n->item(g, f).Edited);

    // A patient with no rows anywhere: cascading fields empty, defaults kept.
    auto fresh = loaded();
    fresh->Load(-1, "P9", true);
    EXPECT_EQ(fresh->value(3, 1).toString(), "");
    EXPECT_EQ(fresh->value(2, 3).toString(), "Standing");
    EXPECT_EQ(fresh->ValueListCount(2, 4), 0);

    // Saving the new NIP writes a row in every group that has fields.
    fresh->setEncounterID(6);
    fresh->setValue(2, 1, "72");
    ASSERT_TRUE(fresh->Save());
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 6), "72");
    EXPECT_EQ(p->cell("NIP_Custom1", "Position", 6), "Standing");
    EXPECT_EQ(p->cell("NIP_Custom1", "Symptoms", 6), "");
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 6), "");
    ASSERT_TRUE(fresh->Save());  // again: updates, no second row
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM NIP_Custom1 WHERE [EncounterID]=6").toInt(), 1);
}

TEST_P(NipTest, ExistingNipLoadsAndSavesItsValues)
{
    vitalsAndHistory();
    p->encounter(1, "P1", "2020-01-10T00:00:00");
    // The row has only two of its columns filled, and History gets no row at all, so both a partly
    // filled and a missing row are loaded.
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Pulse],[Symptoms]) VALUES(1,'64','Cough|Fever|Rash')");
    auto n = loaded();
    n->Load(1, "P1", false);
    EXPECT_EQ(n->value(2, 1).toString(), "64");
    // The loaded value is kept as the original next to the current one, and loading an existing
    // NIP leaves the field unedited, unlike a new NIP.
    EXPECT_EQ(n->item(2, 1).ValueOriginal.toString(), "64");
    EXPECT_FALSE(n->item(2, 1).Edited);
    EXPECT_EQ(values(*n, 2, 4), (QStringList{"Cough", "Fever", "Rash"}));
    EXPECT_EQ(n->value(3, 1).toString(), "");  // no row in History yet

    // A History value of this encounter: a row with the key and that field only.
    n->setValue(3, 2, "pollen");
    // The multi-choice list: two values, then one grown three places beyond.
    n->setValueListCount(2, 4, 2);
    n->setValueList(2, 4, 5, "Itch");
    EXPECT_EQ(values(*n, 2, 4), (QStringList{"Cough", "Fever", "", "", "Itch"}));
    ASSERT_TRUE(n->Save());
    EXPECT_EQ(p->cell("NIP_Custom2", "Allergies", 1), "pollen");
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 1), "");
    // cell() also gives "" for a null, so the column is read directly to prove that Smoker was
    // left out of the insert and not written as empty text.
    EXPECT_TRUE(p->cn->scalar("SELECT [Smoker] FROM NIP_Custom2 WHERE [EncounterID]=1").isNull());
    // The gaps are kept in the stored text: five values are joined by four separators, two of them
    // empty in between, which gives three separators in a row.
    EXPECT_EQ(p->cell("NIP_Custom1", "Symptoms", 1), "Cough|Fever|||Itch");
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 1), "64");  // not edited, not written

    // One empty value saves as empty text and loads back as no values.
    n->setValueListCount(2, 4, 1);
    n->setValueList(2, 4, 1, "");
    ASSERT_TRUE(n->Save());
    EXPECT_EQ(p->cell("NIP_Custom1", "Symptoms", 1), "");
    auto again = loaded();
    again->Load(1, "P1", false);
    // Empty text is read as a list of no values, not as a list holding one empty value, so the
    // count does not come back as the 1 that was saved.
    EXPECT_EQ(again->ValueListCount(2, 4), 0);
    EXPECT_EQ(again->value(3, 2).toString(), "pollen");
}

TEST_P(NipTest, AFieldWithoutItsColumnIsLeftOutAndItsSaveFailsWhole)
{
    vitalsAndHistory();
    p->field(1005, 3, "Ghost", "TEXT", 4);  // History, no column
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Pulse]) VALUES(1,'80')");
    p->exec("INSERT INTO NIP_Custom2([EncounterID],[Smoker]) VALUES(1,'no')");
    auto n = loaded();
    n->Load(1, "P1", false);
    EXPECT_EQ(n->value(2, 1).toString(), "80");
    EXPECT_EQ(n->value(3, 1).toString(), "no");
    const int ghost = fieldIndex(*n, 3, "Ghost");
    // A missing column must not spoil the reading of the group's other fields: Smoker still loads,
    // and the field itself reads as empty and is named in the log.
    EXPECT_EQ(n->value(3, ghost).toString(), "");
    EXPECT_TRUE(p->logHas("Ghost"));

    // Taken after loading and before any edit, so the comparison below covers the already written
    // Pulse as well as the group that fails.
    const QStringList before = p->snapshot();
    n->setValue(2, 1, "90");  // Vitals is written first, and taken back
    n->setValue(3, 1, "yes");
    n->setValue(3, ghost, "boo");
    EXPECT_FALSE(n->Save());
    EXPECT_EQ(p->snapshot(), before);
    EXPECT_TRUE(p->logHas("Error in cNip.Save: "));
}

TEST_P(NipTest, SaveInsideTheCallersTransactionUndoesOnlyItsOwnPart)
{
    vitalsAndHistory();
    p->field(1005, 3, "Ghost", "TEXT", 4);  // History, no column
    auto n = loaded();
    // The values are loaded before the encounter's row exists; it is inserted only inside the
    // transaction below.
    n->Load(7, "P1", false);
    n->setValue(2, 1, "90");
    const int ghost = fieldIndex(*n, 3, "Ghost");
    n->setValue(3, ghost, "boo");
    ASSERT_TRUE(p->cn->beginTransaction());
    p->encounter(7, "P1", "2024-01-01T00:00:00");
    // Save() runs inside the open transaction. When Ghost fails it may take back only what it
    // wrote itself, so the encounter inserted just before survives the caller's commit.
    EXPECT_FALSE(n->Save());
    EXPECT_TRUE(p->cn->inTransaction());
    ASSERT_TRUE(p->cn->commitTransaction());
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM Encounter WHERE [EncounterID]=7").toInt(), 1);
    // cell() answers "<no row>" if the table has no row for the encounter, which tells an undone
    // insert from an empty value.
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 7), "<no row>");
}

// Two workstations load the same NIP; the panel hands every field back on a
// save, changed or not. Each save writes only what its user changed: changes
// to different fields are both kept; a field the other saved meanwhile (also
// in a row the other inserted) refuses the whole save, naming the field.
TEST_P(NipTest, TwoWorkstationsKeepEachOthersValuesOrAreToldWhichFieldClashed)
{
    vitalsAndHistory();
    // One user action: group index, field index and the new value, with list values joined by a
    // bar as they are stored.
    struct Change {
        int g, f;
        QString value;  // "a|b" for the list
    };
    struct Case {
        const char* name;
        QList<Change> first, second;
        QList<QPair<int, int>> clash;  // the second's refusal; none: both stored
        QStringList stored;            // "table.column=value" afterwards
    };
    // The changes are typed by index, the stored results by table. In the refused cases a harmless
    // change sits beside the clashing one, and its old value must still be there: Position stays
    // Standing and Pulse stays 64. In the last case both users type 70 for Pulse; that is no
    // clash, so only the list is named.
    const QList<Case> cases = {
        {"other fields of one row", {{2, 1, "72"}}, {{2, 3, "Sitting"}}, {},
         {"NIP_Custom1.Pulse=72", "NIP_Custom1.Position=Sitting", "NIP_Custom1.Pulse_Comments=calm"}},
        {"rows of two groups, one inserted meanwhile", {{3, 1, "yes"}}, {{3, 2, "dust"}, {2, 2, "fast"}}, {},
         {"NIP_Custom2.Smoker=yes", "NIP_Custom2.Allergies=dust", "NIP_Custom1.Pulse_Comments=fast"}},
        {"the same field", {{2, 1, "72"}}, {{2, 3, "Sitting"}, {2, 1, "80"}}, {{2, 1}},
         {"NIP_Custom1.Pulse=72", "NIP_Custom1.Position=Standing"}},
        {"the same field of a row inserted meanwhile", {{3, 1, "yes"}}, {{2, 1, "90"}, {3, 1, "no"}}, {{3, 1}},
         {"NIP_Custom2.Smoker=yes", "NIP_Custom1.Pulse=64"}},
        {"the same list, and the same value typed by both", {{2, 4, "Cough"}, {2, 1, "70"}},
         {{2, 1, "70"}, {2, 4, "Fever"}}, {{2, 4}}, {"NIP_Custom1.Symptoms=Cough", "NIP_Custom1.Pulse=70"}},
    };
    // Raised before use, so the five cases work on encounters 21 to 25 and none sees the rows of
    // another.
    int encounter = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++encounter;
        p->encounter(encounter, "P1", "2024-02-01T00:00:00");
        // Only NIP_Custom1 gets a row. The cases that set a field of group 3 therefore test a row
        // the first workstation inserts after the second has loaded.
        p->exec("INSERT INTO NIP_Custom1([EncounterID],[Pulse],[Pulse_Comments],[Position]) VALUES(?,'64','calm',"
                "'Standing')",
                {encounter});
        // Both load before either saves; the second on its own connection.
        auto first = loaded();
        cNIP second;
        // This one uses the administrator's connection, so the two objects share neither a
        // connection nor a transaction.
        second.LoadStructure(p->adminCn.get());
        first->Load(encounter, "P1", false);
        second.Load(encounter, "P1", false);
        // Every field is first handed back with its present value and only then are the changes
        // made. Save() therefore has to find out what differs by comparing values; having been set
        // is not enough.
        const auto save = [&](cNIP& n, const QList<Change>& changes) {
            for (int g = 2; g <= 3; ++g)
                for (int f = 1; f <= n.FieldCount(g); ++f) {
                    // Multi-choice lists are set through their count and their single values, all
                    // other fields through setValue().
                    if (n.displayType(g, f) == "LIST-MULTIPLE")
                        n.setValueListCount(g, f, n.ValueListCount(g, f));
                    else
                        n.setValue(g, f, n.value(g, f));
                }
            for (const Change& ch : changes) {
                if (n.displayType(ch.g, ch.f) != "LIST-MULTIPLE") {
                    n.setValue(ch.g, ch.f, ch.value);
                    continue;
                }
                const QStringList parts = ch.value.split('|');
                // The count is set first so that values left from a longer list are cut off; the
                // places are then filled from 1.
                n.setValueListCount(ch.g, ch.f, short(parts.size()));
                for (int i = 0; i < parts.size(); ++i)
                    n.setValueList(ch.g, ch.f, i + 1, parts[i]);
            }
            return n.Save();
        };
        ASSERT_TRUE(save(*first, c.first));
        EXPECT_EQ(first->SaveOutcome(), records::ChangeOutcome::Written);
        // Kept so that a refused second save can be shown to have changed nothing at all, in any
        // group.
        const QStringList afterFirst = p->snapshot();
        EXPECT_EQ(save(second, c.second), c.clash.isEmpty());
        if (c.clash.isEmpty()) {
            EXPECT_EQ(second.SaveOutcome(), records::ChangeOutcome::Written);
        } else {
            EXPECT_EQ(second.SaveOutcome(), records::ChangeOutcome::ChangedElsewhere);
            EXPECT_EQ(second.FieldsChangedElsewhere(), c.clash);
            EXPECT_EQ(p->snapshot(), afterFirst);  // nothing of the second's save
        }
        // For "NIP_Custom1.Pulse=72" the part before the dot is the table, the part between dot
        // and equals sign the column, and the rest the expected value.
        for (const QString& cell : c.stored)
            EXPECT_EQ(p->cell(cell.section('.', 0, 0), cell.section('.', 1).section('=', 0, 0), encounter),
                      cell.section('=', 1))
                << cell.toStdString();
    }
}

// A save compares with what the last save stored: a field saved once and
// then changed by the other workstation keeps the other's value when this one
// saves again without changing it. A save inside the caller's transaction
// counts as stored only once the caller has committed it.
TEST_P(NipTest, ASecondSaveWritesOnlyWhatChangedSinceTheFirst)
{
    vitalsAndHistory();
    p->encounter(1, "P1", "2024-02-01T00:00:00");
    auto n = loaded();
    n->Load(1, "P1", false);
    n->setValue(2, 1, "72");
    ASSERT_TRUE(n->Save());
    // Stands in for the other workstation: the row changes without this object knowing.
    p->exec("UPDATE NIP_Custom1 SET [Pulse]='88' WHERE [EncounterID]=1");
    // 72 equals what the first save stored, so it is no change and the 88 must stay. If the object
    // still compared with the value from Load(), it would see an edit here and clash.
    n->setValue(2, 1, "72");
    n->setValue(3, 1, "no");
    ASSERT_TRUE(n->Save());
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 1), "88");
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 1), "no");

    // Undone by the caller: the next save writes it still.
    n->setValue(3, 1, "yes");
    ASSERT_TRUE(p->cn->beginTransaction());
    ASSERT_TRUE(n->Save());
    ASSERT_TRUE(p->cn->rollbackTransaction());
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 1), "no");
    // Nothing was set since the rollback. The field is written again because a save inside the
    // caller's transaction does not by itself make the value the new base of comparison.
    ASSERT_TRUE(n->Save());
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 1), "yes");
    // Committed by the caller: the same value, now stored, is compared with.
    n->setValue(3, 1, "quit");
    ASSERT_TRUE(p->cn->beginTransaction());
    ASSERT_TRUE(n->Save());
    ASSERT_TRUE(p->cn->commitTransaction());
    // Needed after the commit: it tells the object that "quit" is now stored. Only then does the
    // next save see no change in Smoker and leave the other workstation's "again" alone.
    n->SaveCommitted();
    p->exec("UPDATE NIP_Custom2 SET [Smoker]='again' WHERE [EncounterID]=1");
    ASSERT_TRUE(n->Save());
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 1), "again");
}

// An encounter deleted on another workstation after its NIP was loaded gets
// no values: nothing is written, and the save says why.
TEST_P(NipTest, ASaveToAnEncounterDeletedSinceTheLoadWritesNothing)
{
    vitalsAndHistory();
    p->encounter(9, "P1", "2024-02-01T00:00:00");
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Pulse]) VALUES(9,'64')");
    auto n = loaded();
    n->Load(9, "P1", false);
    // Deleted through the other connection after the load, so the object still holds the
    // encounter's values and learns of the deletion only in Save().
    ASSERT_TRUE(p->adminCn->execute("DELETE FROM Encounter WHERE [EncounterID]=9"));
    const QStringList before = p->snapshot();
    n->setValue(2, 1, "70");
    n->setValue(3, 1, "yes");  // a group without a row: none is made
    EXPECT_FALSE(n->Save());
    // The outcome is NoRow and not ChangedElsewhere, so a caller can tell a deleted encounter from
    // a clash. It depends on the row having gone since the load:
    // NewFieldsAreWrittenWithColumnsAndChoices saves under a key that has no encounter row, and
    // succeeds.
    EXPECT_EQ(n->SaveOutcome(), records::ChangeOutcome::NoRow);
    EXPECT_EQ(p->snapshot(), before);
    EXPECT_EQ(p->cell("NIP_Custom2", "Smoker", 9), "<no row>");
    EXPECT_TRUE(p->logHas("cNip.Save: the encounter 9 has been deleted since it was loaded"));
}

// Two administrators edit definitions from structures loaded before either
// saved: each save writes only the properties its user changed (the choice
// list only when it changed); a property the other saved meanwhile, or a field
// the other deleted, refuses the whole save and is named.
TEST_P(NipTest, TwoWorkstationsKeepEachOthersDefinitionsOrAreToldWhichClashed)
{
    vitalsAndHistory();
    using Edit = std::function<bool(cNIP&)>;
    struct Case {
        const char* name;
        Edit first, second;
        records::ChangeOutcome outcome;
        QList<QPair<int, int>> fields;  // the second's refusal
        QStringList columns;
        QStringList stored;  // "ID.column=value" afterwards, "ID.choices=a|b" for the list
    };
    // Captured by value, because the edit runs long after this call has returned and its arguments
    // are gone.
    const auto caption = [](int g, int f, const QString& c) {
        return Edit([=](cNIP& n) {
            n.setCaption(g, f, c);
            return n.SaveStructure();
        });
    };
    // The cases run in this order on one database, and each starts from what the earlier ones
    // left. The width 12 of the first is expected again in the second, and "Lying" from the third
    // is part of the list in the fourth. Adding or moving a case changes these expectations.
    const QList<Case> cases = {
        {"the caption here, the width there", caption(2, 1, "Heart rate"),
         [](cNIP& n) {
             n.setMaxLength(2, 1, 12);
             return n.SaveStructure();
         },
         records::ChangeOutcome::Written, {}, {}, {"1001.fieldCaption=Heart rate", "1001.MaxLength=12"}},
        {"the caption on both", caption(2, 1, "HR"),
         [](cNIP& n) {
             // The width clashes with nothing, but it is refused together with the caption, so
             // MaxLength keeps the 12 of the case before.
             n.setMaxLength(2, 1, 30);
             n.setCaption(2, 1, "Pulse rate");
             return n.SaveStructure();
         },
         records::ChangeOutcome::ChangedElsewhere, {{2, 1}}, {"FieldCaption"},
         {"1001.fieldCaption=HR", "1001.MaxLength=12"}},
        {"the choices here, the caption there",
         [](cNIP& n) {
             n.setChoiceList(2, 3, 3, "Lying");
             return n.SaveStructure();
         },
         caption(2, 3, "Posture"), records::ChangeOutcome::Written, {}, {},
         {"1003.fieldCaption=Posture", "1003.choices=Sitting|Standing|Lying"}},
        {"the choices on both",
         [](cNIP& n) {
             n.setChoiceList(2, 3, 1, "Seated");
             return n.SaveStructure();
         },
         [](cNIP& n) {
             // The choice list is compared as a whole: the first user changed place 1 and this one
             // place 2, which is still a clash, reported as "Choices".
             n.setChoiceList(2, 3, 2, "Upright");
             // A change to another field in the same save. It is not named in the refusal, yet it
             // must not be stored either.
             n.setCaption(2, 4, "Complaints");
             return n.SaveStructure();
         },
         records::ChangeOutcome::ChangedElsewhere, {{2, 3}}, {"Choices"},
         {"1003.choices=Seated|Standing|Lying", "1004.fieldCaption=Symptoms"}},
        {"deleted there", [](cNIP& n) { return n.DeleteField(3, 2); }, caption(3, 2, "Allergic to"),
         records::ChangeOutcome::NoRow, {{3, 2}}, {}, {"1011.fieldCaption=<none>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both structures are read before either edit runs; loading the second one later would
        // show it the first one's changes and no case could clash.
        auto first = loaded();
        cNIP second;
        second.LoadStructure(p->adminCn.get());
        ASSERT_TRUE(c.first(*first)) << p->errorLog().join("\n").toStdString();
        const QStringList afterFirst = p->snapshot();
        EXPECT_EQ(c.second(second), c.outcome == records::ChangeOutcome::Written);
        EXPECT_EQ(second.StructureSaveOutcome(), c.outcome);
        // Clashes are gathered as index pairs and compared as a list, so a missing or an extra one
        // fails too, and not only a wrong one.
        QList<QPair<int, int>> fields;
        for (const cNIP::DefinitionClash& clash : second.DefinitionsChangedElsewhere()) {
            fields.append({clash.g, clash.f});
            EXPECT_EQ(clash.columns, c.columns);
        }
        EXPECT_EQ(fields, c.fields);
        if (c.outcome != records::ChangeOutcome::Written)
            EXPECT_EQ(p->snapshot(), afterFirst);  // nothing of the second's save
        for (const QString& cell : c.stored) {
            const QString id = cell.section('.', 0, 0), column = cell.section('.', 1).section('=', 0, 0);
            QString value;
            if (column == "choices") {
                QStringList list;
                // The choices hang on the field's name and not on its key, so the name is looked
                // up first. After a rename this finds the rows only if they took the new name too.
                // The query does not ask for the group, so the name must be unique among the
                // groups of this test.
                QSqlQuery q(p->cn->database());
                q.exec(p->cn->translate("SELECT [FieldValue] FROM DBFieldValues WHERE [FieldName]=(SELECT [fieldName] "
                                        "FROM DBFields WHERE [ID]=" + id + ") ORDER BY [Ordinal]"));
                while (q.next())
                    list << q.value(0).toString();
                value = list.join('|');
            } else {
                const QVariant v = p->cn->scalar("SELECT [" + column + "] FROM DBFields WHERE [ID]=" + id);
                value = v.isValid() ? v.toString() : QString("<none>");
            }
            EXPECT_EQ(value, cell.section('=', 1)) << cell.toStdString();
        }
    }
}

TEST_P(NipTest, CreateFieldRefusesNamesThatCannotNameAColumn)
{
    vitalsAndHistory();
    auto n = loaded();
    n->setFieldName(2, 3, "Posture");  // a pending rename counts as taken
    // One letter and 64 more make 65 characters, one too many; the name of exactly 64 further down
    // is accepted.
    const QString tooLong = "a" + QString(64, 'b');
    // These cover the ways to fail: empty, a digit first, a blank or a semicolon inside, the key
    // column in either case, a name in use, the pending new name, and a letter outside the plain
    // alphabet.
    const char* refused[] = {"", "1Pulse", "Pul se", "Pulse;drop", "EncounterID", "encounterid",
                             "pulse", "POSTURE", "Ä"};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        int f = 0;
        EXPECT_FALSE(n->CreateField(2, f, name, "x", 10, "TEXT", 0, {}, ""));
        // A refused field must not stay behind in memory, or the next SaveStructure() would try to
        // write it. Vitals keeps its four fields.
        EXPECT_EQ(n->FieldCount(2), 4);
    }
    int f = 0;
    EXPECT_FALSE(n->CreateField(2, f, tooLong, "x", 10, "TEXT", 0, {}, ""));
    EXPECT_TRUE(p->logHas("\"pulse\" is already used in group Vitals"));
    EXPECT_TRUE(p->logHas("\"1Pulse\" is not a letter"));
    // Unlike the reading methods, CreateField answers a bad group index with false, and for -1
    // with a log line, instead of throwing.
    EXPECT_FALSE(n->CreateField(-1, f, "Ok", "x", 10, "TEXT", 0, {}, ""));
    EXPECT_TRUE(p->logHas("cNip.CreateField error: pGroupIndex=-1"));
    EXPECT_FALSE(n->CreateField(9, f, "Ok", "x", 10, "TEXT", 0, {}, ""));
    EXPECT_TRUE(n->CreateField(2, f, QString(64, 'c'), "x", 10, "TEXT", 0, {}, ""));
    // The check for used names applies to edits as well: Symptoms belongs to another field of the
    // group.
    EXPECT_FALSE(n->EditField(2, 1, "Symptoms", "x", 10, "TEXT", 0, {}, "", 0));
    EXPECT_TRUE(n->EditField(2, 1, "PULSE", "x", 10, "TEXT", 0, {}, "", 0));  // its own name in other case
}

TEST_P(NipTest, NewFieldsAreWrittenWithColumnsAndChoices)
{
    p->group(2, "Vitals", "NIP_Custom1", 5, false);  // its table was never made
    p->field(1001, 2, "Pulse", "TEXT", 1);
    auto n = loaded();
    int f = 0;
    // The index of the new field comes back in f: the group had one field, so it is 2. Until
    // SaveStructure() the field exists only in memory.
    ASSERT_TRUE(n->CreateField(1, f, "Mood", "Mood", 20, "LIST", 0, {"Good", "Fair", "Poor"}, "Fair"));
    EXPECT_EQ(f, 2);
    EXPECT_EQ(n->Ordinal(1, f), 3);
    EXPECT_TRUE(n->item(1, f).NewlyCreated);
    EXPECT_EQ(n->dataType(1, f), "dbText");
    // A companion takes the ordinal of its base, which puts it in the same row when the structure
    // is read again.
    ASSERT_TRUE(n->CreateField(1, f, "pulse_Comments", "Remarks", 200, "TEXT", 0, {}, ""));
    EXPECT_EQ(n->Ordinal(1, f), 1);  // beside its base, in any letter case
    ASSERT_TRUE(n->CreateField(1, f, "Other_Comments", "Remarks", 200, "TEXT", 0, {}, ""));
    EXPECT_EQ(n->Ordinal(1, f), 0);  // no base field
    // One call makes the missing table with its key, adds the columns and writes the definitions
    // and choices.
    ASSERT_TRUE(n->SaveStructure());

    EXPECT_TRUE(p->cn->hasTable("NIP_Custom1"));
    EXPECT_EQ(p->cn->primaryKey("NIP_Custom1").join(",").toLower(), "encounterid");
    for (const char* c : {"Mood", "pulse_Comments", "Other_Comments"})
        EXPECT_FALSE(p->cn->catalogColumnName("NIP_Custom1", c).isEmpty()) << c;
    // New definitions take the next keys after the highest: 1001 was there and three were added,
    // so 1004.
    EXPECT_EQ(p->cn->scalar("SELECT MAX([ID]) FROM DBFields").toInt(), 1004);

    auto r = loaded();
    ASSERT_EQ(r->FieldCount(1), 4);
    const int mood = fieldIndex(*r, 1, "Mood");
    ASSERT_GT(mood, 0);
    EXPECT_EQ(r->Caption(1, mood), "Mood");
    EXPECT_EQ(r->maxLength(1, mood), 20);
    EXPECT_EQ(choices(*r, 1, mood), (QStringList{"Good", "Fair", "Poor"}));
    EXPECT_EQ(r->DefaultValue(1, mood).toString(), "Fair");
    EXPECT_EQ(r->ColIndex(1, fieldIndex(*r, 1, "pulse_Comments")), 2);
    // Other_Comments, with ordinal 0, is read first, but without a base it uses up no row, so
    // Pulse and its companion share row 1.
    EXPECT_EQ(r->RowIndex(1, fieldIndex(*r, 1, "pulse_Comments")), 1);
    // Values go into the new columns; a long text fits whatever maxLength says.
    r->Load(3, "P1", false);
    r->setValue(1, fieldIndex(*r, 1, "pulse_Comments"), QString(300, 'x'));
    ASSERT_TRUE(r->Save());
    EXPECT_EQ(p->cell("NIP_Custom1", "pulse_Comments", 3).size(), 300);
}

TEST_P(NipTest, OrdinalMovesShiftTheRowsBetween)
{
    p->group(2, "Vitals", "NIP_Custom1", 5);
    const char* names[] = {"A", "B", "C", "D", "E"};
    for (int i = 0; i < 5; ++i)
        p->field(1001 + i, 2, names[i], "TEXT", i + 1, 0, "NIP_Custom1");
    p->field(1010, 2, "E_comments", "TEXT", 5, 0, "NIP_Custom1");

    struct Move {
        const char* field;
        short to;
        QList<short> ordinals;  // A..E, E_comments after the move
    };
    // Moving E from 5 to 2 pushes B, C and D down by one. Moving B from 2 to 5 pulls C, D and E up
    // by one, and E_comments goes along with E in both cases.
    const Move moves[] = {{"E", 2, {1, 3, 4, 5, 2, 2}}, {"B", 5, {1, 5, 2, 3, 4, 4}}};
    for (const Move& m : moves) {
        SCOPED_TRACE(m.field);
        // Loaded anew for each move and never saved, so the second move starts from 1 to 5 again
        // and not from the result of the first.
        auto n = loaded();
        n->setOrdinal(1, fieldIndex(*n, 1, m.field), m.to);
        QList<short> got;
        for (const char* name : {"A", "B", "C", "D", "E", "E_comments"})
            got << n->Ordinal(1, fieldIndex(*n, 1, name));
        EXPECT_EQ(got, m.ordinals);
        // A move marks every field of the group, even A, whose ordinal stays 1 in both cases.
        for (int f = 1; f <= n->FieldCount(1); ++f)
            EXPECT_TRUE(n->item(1, f).StructureChanged);
    }

    // A move to the field's own row changes only that field.
    auto same = loaded();
    // The last argument is the wanted ordinal, and C already has 3. The new caption and width mark
    // C itself, and no shifting marks its neighbours.
    ASSERT_TRUE(same->EditField(1, 3, "C", "Cee", 50, "TEXT", 0, {}, "", 3));
    for (int f = 1; f <= same->FieldCount(1); ++f)
        EXPECT_EQ(same->item(1, f).StructureChanged, f == 3) << f;

    // Saved and read again, the order follows.
    auto n = loaded();
    ASSERT_TRUE(n->EditField(1, fieldIndex(*n, 1, "E"), "E", "Ee", 50, "TEXT", 0, {}, "", 2));
    ASSERT_TRUE(n->SaveStructure());
    auto r = loaded();
    QStringList order;
    for (int f = 1; f <= r->FieldCount(1); ++f)
        order << r->fieldName(1, f);
    // E and its companion now share ordinal 2, and the companion follows its base by name.
    EXPECT_EQ(order, (QStringList{"A", "E", "E_comments", "B", "C", "D"}));
    EXPECT_EQ(r->Caption(1, 2), "Ee");
}

TEST_P(NipTest, RenamedListFieldKeepsItsChoicesAndValues)
{
    vitalsAndHistory();
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Position]) VALUES(1,'Sitting')");
    auto n = loaded();
    // Name, display type, choices and default are all changed in one edit, so the save has to
    // carry the choices over to the new name while replacing them.
    ASSERT_TRUE(n->EditField(2, 3, "Posture", "Posture", 30, "COMBOBOX-RESTRICTED", 0,
                             {"Sitting", "Standing", "Lying"}, "Lying", 0));
    ASSERT_TRUE(n->SaveStructure());
    // The column is renamed, not made anew: the old name is gone and encounter 1 still has its
    // value under the new one.
    EXPECT_TRUE(p->cn->catalogColumnName("NIP_Custom1", "Position").isEmpty());
    EXPECT_EQ(p->cell("NIP_Custom1", "Posture", 1), "Sitting");
    // Choice rows are found by field name, so any left under the old one would be orphans and
    // would attach themselves to a later field called Position.
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldValues WHERE [FieldName]='Position'").toInt(), 0);

    auto r = loaded();
    const int f = fieldIndex(*r, 2, "Posture");
    ASSERT_GT(f, 0);
    EXPECT_EQ(r->displayType(2, f), "COMBOBOX-RESTRICTED");
    EXPECT_EQ(choices(*r, 2, f), (QStringList{"Sitting", "Standing", "Lying"}));
    EXPECT_EQ(r->DefaultValue(2, f).toString(), "Lying");

    // A rename in letter case only leaves the column as it is.
    ASSERT_TRUE(r->EditField(2, f, "POSTURE", "Posture", 30, "COMBOBOX-RESTRICTED", 0, {"Sitting"}, "", 0));
    ASSERT_TRUE(r->SaveStructure());
    EXPECT_EQ(p->cell("NIP_Custom1", "posture", 1), "Sitting");
    auto c = loaded();
    EXPECT_EQ(c->fieldName(2, f), "POSTURE");
    EXPECT_EQ(choices(*c, 2, f), QStringList{"Sitting"});
}

TEST_P(NipTest, NewGroupsTakeTheNextTableNumberAndKey)
{
    p->group(2, "One", "NIP_Custom1", 3);
    p->group(3, "Two", "NIP_Custom2", 4);
    // The number 10 sorts before 2 as text. Only comparing the ends of the names as numbers gives
    // 11 as the next; a text comparison would find 2 highest and give 3.
    p->group(7, "Ten", "NIP_Custom10", 5);
    auto n = loaded();
    EXPECT_FALSE(n->CreateGroup("  "));
    EXPECT_TRUE(p->logHas("cNip.CreateGroup: a group needs a name"));
    // A group is written at once, with its table, and needs no SaveStructure().
    ASSERT_TRUE(n->CreateGroup("Eleven"));
    EXPECT_EQ(n->GroupCount(), 4);
    EXPECT_EQ(n->TableName(4), "NIP_Custom11");
    EXPECT_TRUE(p->cn->hasTable("NIP_Custom11"));
    EXPECT_EQ(p->cn->primaryKey("NIP_Custom11").join(",").toLower(), "encounterid");
    // Key and ordinal each go one beyond the highest in use: 7 gives 8, and 5 gives 6.
    EXPECT_EQ(p->cn->scalar("SELECT [TableName] FROM DBFieldGroups WHERE [DBFieldGroupID]=8").toString(),
              "NIP_Custom11");
    EXPECT_EQ(p->cn->scalar("SELECT [Ordinal] FROM DBFieldGroups WHERE [DBFieldGroupID]=8").toDouble(), 6);
    auto r = loaded();
    EXPECT_EQ(r->GroupName(r->GroupCount()), "Eleven");
    EXPECT_EQ(r->FieldCount(r->GroupCount()), 0);
    // A field in it goes straight into the new table.
    int f = 0;
    // The structure was read after the group was made, so the group is the last one and the field
    // gets index 1 in it.
    ASSERT_TRUE(r->CreateField(r->GroupCount(), f, "Note", "Note", 40, "TEXT", 0, {}, ""));
    ASSERT_TRUE(r->SaveStructure());
    EXPECT_FALSE(p->cn->catalogColumnName("NIP_Custom11", "Note").isEmpty());
}

TEST_P(NipTest, AnUnknownTypeWordGivesATextColumn)
{
    p->group(2, "Vitals", "NIP_Custom1", 5);
    auto n = loaded();
    QString error;
    // An unknown type is no failure: the column is made as text, the call returns true, and only
    // the log tells that the type was replaced.
    ASSERT_TRUE(n->CreateFieldInDatabase("Odd", "dbCurrency", 0, 20, "NIP_Custom1", error)) << error.toStdString();
    EXPECT_EQ(p->cn->columnTypeWord("NIP_Custom1", "Odd"), "dbText");
    EXPECT_TRUE(p->logHas("*Error in cNip.CreateFieldInDatabase: Unable to create field of type dbCurrency.  "
                          "Using text data type as default instead."));
    ASSERT_TRUE(n->CreateFieldInDatabase("Count", "dbLong", 0, 0, "NIP_Custom1", error));
    EXPECT_EQ(p->cn->columnTypeWord("NIP_Custom1", "Count"), "dbLong");
}

TEST_P(NipTest, DeletingFieldsAndGroups)
{
    vitalsAndHistory();
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Pulse],[Position]) VALUES(1,'70','Sitting')");
    auto n = loaded();
    // Deleting takes effect in the database straight away, without SaveStructure(). The checks
    // below cover each place the field was kept: column, definition and choices.
    ASSERT_TRUE(n->DeleteField(2, 3));  // Position, with its choices and column
    EXPECT_TRUE(p->cn->catalogColumnName("NIP_Custom1", "Position").isEmpty());
    // The row itself must survive the loss of its column.
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 1), "70");
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFields WHERE [ID]=1003").toInt(), 0);
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldValues WHERE [FieldName]='Position'").toInt(), 0);
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldValues WHERE [FieldName]='Symptoms'").toInt(), 2);

    // A group whose table is gone: the definition still goes, the log says why.
    ASSERT_TRUE(p->cn->dropTable("NIP_Custom2"));
    ASSERT_TRUE(n->DeleteField(3, 1));
    EXPECT_TRUE(p->logHas("Error in cNip.DeleteField: deleting field, but table does not exist:NIP_Custom2"));
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFields WHERE [ID]=1010").toInt(), 0);

    ASSERT_TRUE(n->DeleteGroup(2));
    EXPECT_FALSE(p->cn->hasTable("NIP_Custom1"));
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFields WHERE [DBFieldGroupID]=2").toInt(), 0);
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldValues WHERE [DBFieldGroupID]=2").toInt(), 0);
    EXPECT_EQ(p->cn->scalar("SELECT COUNT(*) FROM DBFieldGroups WHERE [DBFieldGroupID]=2").toInt(), 0);
    // Group 1 is not among those this test set up, so its definitions show that the deletion kept
    // to its own group.
    EXPECT_GT(p->cn->scalar("SELECT COUNT(*) FROM DBFields WHERE [DBFieldGroupID]=1").toInt(), 0);
    auto r = loaded();
    // Intro and History are left, and History moves from index 3 to 2. Indexes noted before a
    // deletion are not valid for a structure loaded after it.
    ASSERT_EQ(r->GroupCount(), 2);
    EXPECT_EQ(r->GroupName(2), "History");
}

TEST_P(NipTest, FailuresHalfWayLeaveTheDatabaseAsItWas)
{
    vitalsAndHistory();
    p->exec("INSERT INTO NIP_Custom1([EncounterID],[Pulse]) VALUES(1,'70')");
    const QStringList before = p->snapshot();

    // The second new field's column is already there: the first goes too.
    {
        // A column without a definition: CreateField() checks only the fields it knows and accepts
        // "Height", so the collision comes up in SaveStructure().
        ASSERT_TRUE(p->cn->addColumn("NIP_Custom2", {"Height", "dbText", 10, 0}));
        const QStringList withColumn = p->snapshot();
        auto n = loaded();
        int f = 0;
        ASSERT_TRUE(n->CreateField(2, f, "Weight", "Weight", 10, "LIST", 0, {"light", "heavy"}, "light"));
        // A rename is added to the same save so that undoing has to cover an added column, a
        // renamed one and new choice rows, not only definitions.
        ASSERT_TRUE(n->EditField(2, 1, "HeartRate", "Rate", 10, "TEXT", 0, {}, "", 0));
        ASSERT_TRUE(n->CreateField(3, f, "Height", "Height", 10, "TEXT", 0, {}, ""));
        EXPECT_FALSE(n->SaveStructure());
        EXPECT_EQ(p->snapshot(), withColumn);
        EXPECT_TRUE(p->logHas("Error in cNip.SaveStructure: "));
        // Takes away what this block added, so that the next one starts from the state at the top;
        // the check below confirms it.
        ASSERT_TRUE(p->cn->dropColumn("NIP_Custom2", "Height"));
        EXPECT_EQ(p->snapshot(), before);
    }
    // A definition row gone behind the object's back: the update changes no row.
    {
        auto n = loaded();
        p->exec("DELETE FROM DBFields WHERE [ID]=1011");
        const QStringList withoutRow = p->snapshot();
        // This first update would succeed by itself. It must be taken back when the second one
        // finds no row to change, so a count of 0 has to be treated as an error.
        n->setCaption(2, 1, "Heart rate");
        n->setCaption(3, 2, "Allergic to");
        EXPECT_FALSE(n->SaveStructure());
        EXPECT_EQ(p->snapshot(), withoutRow);
        EXPECT_TRUE(p->logHas("updated 0 record(s) for field Allergies in group History"));
    }
}

TEST_P(NipTest, OnlyAdminsChangeTheStructureButAnyUserSavesValues)
{
    // The fixture's practice is opened as an administrator; it is given up before another is
    // opened as an ordinary user.
    p.reset();
    auto user = std::make_unique<Practice>(GetParam(), false);
    ASSERT_TRUE(user->ok());
    p = std::move(user);
    vitalsAndHistory();
    const QStringList before = p->snapshot();
    auto n = loaded();
    int f = 0;
    // Building a field in memory needs no rights; they are checked when the structure is to be
    // stored.
    ASSERT_TRUE(n->CreateField(2, f, "Weight", "Weight", 10, "TEXT", 0, {}, ""));  // memory only
    EXPECT_FALSE(n->SaveStructure());
    EXPECT_FALSE(n->CreateGroup("More"));
    EXPECT_FALSE(n->DeleteField(2, 1));
    EXPECT_FALSE(n->DeleteGroup(3));
    EXPECT_EQ(p->snapshot(), before);
    // One line for each refused call: SaveStructure, CreateGroup, DeleteField and DeleteGroup.
    EXPECT_EQ(p->errorLog().filter("cNip: only members of the Admins group can change the NIP structure").size(), 4);

    // A fresh structure is used, because n still holds the unsaved field Weight, which has no
    // column to save a value into.
    auto v = loaded();
    v->Load(1, "P1", false);
    v->setValue(2, 1, "66");
    ASSERT_TRUE(v->Save());
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 1), "66");
}

TEST_P(NipTest, ValuesOfAGroupAnAdminMadeAreSavedByAnyUser)
{
    auto n = loaded();
    ASSERT_TRUE(n->CreateGroup("Vitals"));
    // Read again after the group was made; the field is then added and stored through this second
    // object.
    auto s = loaded();
    int f = 0;
    ASSERT_TRUE(s->CreateField(1, f, "Pulse", "Pulse", 10, "TEXT", 0, {}, ""));
    ASSERT_TRUE(s->SaveStructure());

    // Another account of the practice, not in the Admins group.
    const QString user = "nurse" + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
    const QString password = "Nurse-pass-1";
    std::unique_ptr<platform::db::Connection> nurse = std::make_unique<platform::db::Connection>();
    // On SQLite the accounts are kept in the workgroup file, on PostgreSQL they are server roles,
    // which takes a separate connection with the right to create them. Either way the account is
    // left out of the Admins group.
    if (GetParam() == Kind::SQLite) {
        platform::db::WorkgroupFile wg(p->inst->workgroupPath());
        ASSERT_TRUE(wg.addAccount(user, password) && wg.addMember(user, "Users")) << wg.lastError().toStdString();
    } else {
        platform::db::Connection admin;
        ASSERT_TRUE(admin.openServer(p->cn->serverLink(), dbtest::superUser(), QString()));
        QString error;
        ASSERT_TRUE(serverroles::createUser(admin, p->cn->serverLink().database, user, password, false, &error))
            << error.toStdString();
    }
    // From here on both kinds go the same way. Saving needs the rights on a table made while the
    // program was running, which must hold for users who did not make it.
    ASSERT_TRUE(nurse->open(p->inst->databasePath(), p->inst->workgroupPath(), user, password))
        << nurse->lastError().toStdString();
    cNIP v;
    v.LoadStructure(nurse.get());
    v.Load(4, "P1", false);
    v.setValue(1, 1, "68");
    ASSERT_TRUE(v.Save());
    EXPECT_EQ(p->cell("NIP_Custom1", "Pulse", 4), "68");
    // Being able to save values gives no right to change the structure.
    EXPECT_FALSE(v.CreateGroup("Not mine"));
}

// Runs each test of the fixture once per kind; the function supplies the ending of the test's
// name, so a failure shows which database it happened on.
INSTANTIATE_TEST_SUITE_P(Backends, NipTest, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });
