// The customizer's records and module procedures on both backends.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "CKZVClass.h"
#include "CKZVElementStore.h"
#include "CKZVInsertable.h"
#include "CKZVTemplate.h"
#include "CKZVUserField.h"
#include "ForgeTestEnv.h"
#include "RecordSupport.h"
#include "SQLData.h"

using namespace scrivforge;

// Runs the customizer's record objects, its lookup functions and the element store's static saves
// against a test database, once per backend. Each test skips where its server is absent, builds an
// environment for the backend and only then uses the globals gVars and gCustVars. The code under
// test works through the connection in gVars, while a separate admin or second connection prepares
// rows and plays the other workstation. Results are mostly read back from the tables, so a test
// sees what was stored and not just what the object holds. Several tests depend on the order load,
// change elsewhere, save.
class Records : public ::testing::TestWithParam<int> {};

TEST_P(Records, ClassListGivesClassAndItemNamesOfTheSpecialtyOnly)
{
    // The skip has to stand before the environment, which is built for the same backend number.
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    env.addSecondLibrary("Cardiology");
    CKZVTemplate t;
    t.setClassList("CC,HPI");
    // The list carries one empty entry after the last class: "CC,HPI" gives three entries, and the
    // empty class list further down gives just that empty one. ItemList and setItemList leave the
    // empty entry out of their text.
    EXPECT_EQ(t.getClassNames(), (QStringList{"CC", "HPI", ""}));
    EXPECT_EQ(t.ItemList(), "Chief Complaint,History of Present Illness");
    EXPECT_EQ(t.setItemList(), "Chief Complaint,History of Present Illness");
    // A class of another specialty has no display name here.
    t.setClassList("CC,HeartExam");
    // A class without a display name keeps its place as an empty string, so index 1 here still
    // belongs to HeartExam and the names line up with the class names.
    EXPECT_EQ(t.getItemNames(), (QStringList{"Chief Complaint", "", ""}));
    t.setClassList("");
    EXPECT_EQ(t.getClassNames(), QStringList{""});
    EXPECT_EQ(getClsDsplyNm("HeartExam"), "");
    // The lookup functions take the specialty from gCustVars and not from an argument, so the same
    // call that gave an empty name above now finds "Heart".
    gCustVars->setSpecialty("Cardiology");
    EXPECT_EQ(getClsDsplyNm("HeartExam"), "Heart");
    EXPECT_EQ(getItmClsNm("Heart"), "HeartExam");
    EXPECT_EQ(getItmClsNm(""), "");
}

// Setting the key is what triggers the load. The template's key is set three times, each time with
// one more precondition met, and the name stays empty until both the existing flag and the
// connection are there.
TEST_P(Records, KeysLoadOnlyWhenExistingAndConnected)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    // Prepares both special readings checked below: a stored document type of 0 and an ordinal
    // with a fraction.
    ASSERT_TRUE(env.admin()->execute("UPDATE Templates SET doctype=0, ordinal=? WHERE ID=1", {1.2}));
    CKZVTemplate t;
    t.setID(1);
    EXPECT_EQ(t.TemplateName(), "");  // not marked existing
    t.setExisting(true);
    t.setID(1);
    EXPECT_EQ(t.TemplateName(), "");  // no connection
    t.setConnection(gVars->Connection());
    t.setID(1);
    EXPECT_EQ(t.TemplateName(), "Annual Physical Exam");
    EXPECT_EQ(t.DocType(), 1);  // 0 reads as an exam
    // 1.2 has no exact binary form, so the comparison is made in float precision and not for
    // equality with a double.
    EXPECT_FLOAT_EQ(t.Ordinal(), 1.2f);

    CKZVInsertable i;
    i.setSpecialty("FamilyPractice");
    i.setExisting(true);
    i.setConnection(gVars->Connection());
    i.setUID("FP-CC-001");
    EXPECT_EQ(i.Class(), "CC");
    EXPECT_EQ(i.mnuLevel1(), "Reason for Visit");
    EXPECT_EQ(i.Ordinal(), "1");
    // The key is looked up within the specialty. A key that is not found neither clears the fields
    // nor raises an error here, so the values of the previous load remain.
    i.setSpecialty("Cardiology");
    i.setUID("FP-CC-001");  // not in that specialty: values stay
    EXPECT_EQ(i.Class(), "CC");
    EXPECT_EQ(i.UID(), "FP-CC-001");

    // The setter takes its argument by reference and writes the normalized value back: the caller
    // passes 0 and holds 1 afterwards.
    short dt = 0;
    t.setDocType(dt);
    EXPECT_EQ(dt, 1);

    // The spy is attached only now, after the load by key, so the count of 1 belongs to the
    // GetInsertableData call alone.
    QSignalSpy loads(&i, &CKZVInsertable::OnLoad);
    i.GetInsertableData("A", "", "", "", "1", "2", "3", "u", "x", 2.5, "FamilyPractice");
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(i.Ordinal(), "2.5");
    // Widened to double, 1.2f is about 1.2000000477. The ordinal's text must still read "1.2",
    // without the digits that the widening brings in.
    i.GetInsertableData("A", "", "", "", "1", "2", "3", "u", "x", double(1.2f), "FamilyPractice");
    EXPECT_EQ(i.Ordinal(), "1.2");

    CKZVClass c;
    QSignalSpy classLoads(&c, &CKZVClass::OnLoad);
    // Unlike the template and the insertable above, the class record loads from its key with
    // neither the existing flag nor a connection set by the caller.
    c.setID(2);
    EXPECT_EQ(classLoads.count(), 1);
    EXPECT_EQ(c.ClassName(), "HPI");
    EXPECT_EQ(c.MenuHeading(), "Subjective");
    EXPECT_EQ(c.DisplayName(), "History of Present Illness");
}

TEST_P(Records, FilterFieldKeepsPrefixMatchesIgnoringCase)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    const CustRows rows = readRows("select className from Classes where specialty=? order by ID", {"FamilyPractice"});
    // Guards the checks below: with next to no rows, a filter that drops nothing could pass
    // unnoticed.
    ASSERT_GT(rows.size(), 5);
    // The query selected className and the filter asks for CLASSNAME, so the field name matches in
    // any case too, just as the lower-case "p" finds PE and PMH.
    const CustRows p = FilterField(rows, "CLASSNAME", "p");
    QStringList names;
    for (const auto& r : p)
        names << r.first().toString();
    for (const QString& n : names)
        EXPECT_TRUE(n.startsWith("P", Qt::CaseInsensitive)) << n.toStdString();
    // The loop above would also pass on an empty result; these two names show that matches were
    // really kept.
    EXPECT_TRUE(names.contains("PE"));
    EXPECT_TRUE(names.contains("PMH"));
    EXPECT_EQ(FilterField(rows, "className", "zz").size(), 0);
    // An empty prefix matches every row, so it returns the whole list, while a prefix that fits
    // nothing returns an empty one.
    EXPECT_EQ(FilterField(rows, "className", "").size(), rows.size());
}

TEST_P(Records, NewUserFieldSavesValuesFrom20000)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    // Read before the save, because the new values are expected to take the IDs that directly
    // follow the highest one present.
    const qlonglong maxValueID = env.cell("select max(ID) from UserFieldValues").toLongLong();
    CKZVUserField f;
    f.setUFText("SIDE");
    f.setUFName("Side");
    f.AddValue("Left");
    f.AddValue("Right");
    f.AddValue("Both");
    f.setUFDefault(1, true);
    ASSERT_TRUE(f.Save()) << f.lastError().toStdString();
    // The field was never given a specialty here, yet its row is expected under FamilyPractice.
    EXPECT_EQ(env.cell("select count(*) from UserFields where UFText='SIDE' and specialty='FamilyPractice'"), "1");
    EXPECT_NE(env.cell("select modified from UserFields where UFText='SIDE'"), "0");
    SQLData rs;
    ASSERT_TRUE(rs.SQL(gVars->Connection(),
                       "select ID,UFVID,UFValue,Ordinal,DefaultValue,modified from UserFieldValues where UFText=? "
                       "order by Ordinal",
                       0, 0, {"SIDE"}));
    QStringList got;
    qlonglong id = maxValueID + 1;
    while (!rs.Eof()) {
        // Packs one row into value:UFVID:ordinal:marks. "Right:20001:1:dm" is the second value,
        // with UFVID 20001 and ordinal 1, being the default and marked as modified. The flags go
        // through readFlag so that the text is the same on both backends.
        got << rs.Data("UFValue").toString() + ":" + rs.Data("UFVID").toString() + ":" +
                   rs.Data("Ordinal").toString() + ":" + (records::readFlag(rs.Data("DefaultValue")) ? "d" : "-") +
                   (records::readFlag(rs.Data("modified")) ? "m" : "-");
        // The rows come in ordinal order, so this checks that IDs are handed out without gaps in
        // the order the values were added.
        EXPECT_EQ(rs.Data("ID").toLongLong(), id++);
        rs.NextRow();
    }
    EXPECT_EQ(got, (QStringList{"Left:20000:0:-m", "Right:20001:1:dm", "Both:20002:2:-m"}));
}

// A save deletes the values and writes them again, so keys and modified marks survive only if the
// object carries them from the load to the save. This test saves once without a change and once
// with one, and compares the rows.
TEST_P(Records, LoadedFieldKeepsKeysAndMarksOfValuesOnlyRewritten)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    auto a = env.admin();
    const QString uf = "MOTHER / FATHER / PARENTS / GUARDIAN";
    // Ordinals with gaps, one value delivered as changed by the practice.
    ASSERT_TRUE(a->execute("UPDATE UserFieldValues SET Ordinal=5 WHERE ID=1"));
    ASSERT_TRUE(a->execute("UPDATE UserFieldValues SET Ordinal=1, modified=-1 WHERE ID=2"));
    ASSERT_TRUE(a->execute("UPDATE UserFieldValues SET Ordinal=3 WHERE ID=3"));
    CKZVUserField f;
    ASSERT_TRUE(f.Load(uf, "FamilyPractice"));
    ASSERT_GE(f.UFValueCount(), 3);
    // The value with ID 2 now has ordinal 1 and that with ID 1 has ordinal 5, so the list must
    // follow the ordinals and not the IDs.
    EXPECT_EQ(f.UFValue(0), "(his_her) father");
    EXPECT_FALSE(f.Changed());
    const int n = f.UFValueCount();
    // ID and UFVID are noted in list order before the save. The rows are read back by ordinal
    // afterwards, so comparing the two lists proves that both the keys and the order were kept.
    QStringList before;
    for (int i = 0; i < n; ++i)
        before << QString::number(f.valueAt(i).ID) + "/" + f.valueAt(i).UFVID.toString();
    ASSERT_TRUE(f.Save()) << f.lastError().toStdString();
    SQLData rs;
    ASSERT_TRUE(rs.SQL(gVars->Connection(), "select ID,UFVID,Ordinal,modified from UserFieldValues where UFText=? order by Ordinal, ID",
                       0, 0, {uf}));
    QStringList after;
    QStringList marks;
    while (!rs.Eof()) {
        after << rs.Data("ID").toString() + "/" + rs.Data("UFVID").toString();
        marks << (records::readFlag(rs.Data("modified")) ? "m" : "-");
        rs.NextRow();
    }
    EXPECT_EQ(after, before);
    // The values whose place did not change keep their marks (the practice's stays).
    EXPECT_EQ(marks.at(0), "m");
    // Looks at the fourth value onwards, n - 3 entries; the marks at places 1 and 2 are not
    // checked.
    EXPECT_EQ(marks.mid(3), QStringList(n - 3, "-"));
    // Changing a text marks that value; the field row is marked when its description changes.
    CKZVUserField g;
    ASSERT_TRUE(g.Load(uf, "FamilyPractice"));
    g.setUFValue(n - 1, g.UFValue(n - 1) + " (legal)");
    g.setUFName("Brought in by");
    EXPECT_TRUE(g.Changed());
    ASSERT_TRUE(g.Save());
    // The row is found by its ID, since its text has just changed and the ID is expected to stay.
    EXPECT_TRUE(records::readFlag(
        a->scalar("select modified from UserFieldValues where UFText=? and ID=?", {uf, qlonglong(g.valueAt(n - 1).ID)})));
    EXPECT_EQ(a->scalar("select UFValue from UserFieldValues where UFText=? and ID=?", {uf, qlonglong(g.valueAt(n - 1).ID)})
                  .toString(),
              g.UFValue(n - 1));
    EXPECT_TRUE(records::readFlag(a->scalar("select modified from UserFields where UFText=?", {uf})));
    EXPECT_EQ(a->scalar("select UFName from UserFields where UFText=?", {uf}).toString(), "Brought in by");
}

TEST_P(Records, UserFieldValueEdits)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    struct Case {
        // Each case starts from the values a and b with a as the default, and applies one step. A
        // defaultIndex of -1 means that no value is the default.
        const char* name;
        std::function<void(CKZVUserField&)> step;
        QStringList values;
        int defaultIndex;
    };
    // The default belongs to the value and not to the index: inserting c in front moves it from 0
    // to 1 along with a. Deleting the default value leaves none, and b does not inherit it. In the
    // last case both indexes are out of range, as two values have the indexes 0 and 1 only.
    const QList<Case> cases = {
        {"append", [](CKZVUserField& f) { f.AddValue("c"); }, {"a", "b", "c"}, 0},
        {"insert first", [](CKZVUserField& f) { f.AddValue("c", 0); }, {"c", "a", "b"}, 1},
        {"delete first", [](CKZVUserField& f) { f.DeleteValue(0); }, {"b"}, -1},
        {"default moves", [](CKZVUserField& f) { f.setUFDefault(1, true); }, {"a", "b"}, 1},
        {"no default", [](CKZVUserField& f) { f.setUFDefault(-1, false); }, {"a", "b"}, -1},
        {"bad index changes nothing", [](CKZVUserField& f) { f.setUFDefault(7, true); f.setUFValue(2, "x"); },
         {"a", "b"}, 0},
    };
    for (const Case& c : cases) {
        CKZVUserField f;
        f.AddValue("a");
        f.AddValue("b");
        f.setUFDefault(0, true);
        c.step(f);
        QStringList values;
        int def = -1;
        for (int i = 0; i < f.UFValueCount(); ++i) {
            values << f.UFValue(i);
            if (f.UFDefault(i))
                def = i;
        }
        EXPECT_EQ(values, c.values) << c.name;
        EXPECT_EQ(def, c.defaultIndex) << c.name;
        // Holds for the step with bad indexes as well, because adding a and b had already changed
        // the field.
        EXPECT_TRUE(f.Changed()) << c.name;
    }
    // Reading past the end of an empty field gives an empty text and false, and leaves a line in
    // the log. The field has no text yet, hence nothing between "UF:" and the full stop.
    CKZVUserField f;
    EXPECT_EQ(f.UFValue(0), "");
    EXPECT_FALSE(f.UFDefault(0));
    EXPECT_TRUE(env.forgeLog().contains("CKZVUserField.Get UFValue: attempting to retrieve value of index 0 of UF:.  Value Count:0"))
        << env.forgeLog().toStdString();
    // This line was logged by the bad-index case in the loop above, so the check depends on that
    // case having run.
    EXPECT_TRUE(env.forgeLog().contains("CKZVUserField.Let UFDefault: attempting to set default of index 7"));
}

TEST_P(Records, FailingSaveLeavesTheOldRows)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    const QString uf = "MOTHER / FATHER / PARENTS / GUARDIAN";
    // Counted before the save as the number that must be found again after it fails.
    const QString before = env.cell("select count(*) from UserFieldValues where UFText=?", {uf});
    CKZVUserField f;
    ASSERT_TRUE(f.Load(uf, "FamilyPractice"));
    // Two equal values of one field break a unique index of the fixture: the
    // save fails halfway, after the old values were deleted and some written.
    platform::db::IndexInfo unique;
    unique.name = "ufv_unique_value";
    unique.unique = true;
    unique.columns = {"UFText", "UFValue"};
    QString why;
    // Building the index also proves that the stored values hold no equal pair so far, as a unique
    // index cannot be created over duplicates. The later failure therefore comes from the added
    // values.
    ASSERT_TRUE(env.admin()->createIndex("UserFieldValues", unique, &why)) << why.toStdString();
    // The object accepts the duplicate in memory; it is the write to the table that fails.
    f.AddValue("twice");
    f.AddValue("twice");
    EXPECT_FALSE(f.Save());
    // The unchanged count shows that the deleted values are back, and the next check shows that
    // the first "twice" did not stay. Both are needed to prove that the save is undone as a whole.
    EXPECT_EQ(env.cell("select count(*) from UserFieldValues where UFText=?", {uf}), before);
    EXPECT_EQ(env.cell("select count(*) from UserFieldValues where UFText=? and UFValue='twice'", {uf}), "0");
    EXPECT_FALSE(f.lastError().isEmpty());
    EXPECT_TRUE(env.forgeLog().contains("CKZVUserField.Save: "));
    // A changed text of a stored field is refused: it would leave its values behind.
    CKZVUserField g;
    ASSERT_TRUE(g.Load(uf, "FamilyPractice"));
    g.setUFText("PARENT");
    EXPECT_FALSE(g.Save());
    EXPECT_EQ(env.cell("select count(*) from UserFields where UFText='PARENT'"), "0");
    EXPECT_TRUE(env.forgeLog().contains("cannot be changed"));
}

// A user field deleted at another workstation while it was open here: its
// save writes none of its values (they would stand for no field) and says
// why, whether or not its description changed.
TEST_P(Records, AUserFieldDeletedElsewhereTakesNoValues)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    const QString uf = "MOTHER / FATHER / PARENTS / GUARDIAN";
    // The first round changes only the values, the second the description too, so the deletion
    // must be noticed even when the field row itself has nothing to write.
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed);
        CKZVUserField f;
        ASSERT_TRUE(f.Load(uf, "FamilyPractice"));
        // Deleted after the load, so the object still holds a field and values that the tables no
        // longer have.
        ASSERT_TRUE(env.admin()->execute("delete from UserFields where UFText=?", {uf}));
        ASSERT_TRUE(env.admin()->execute("delete from UserFieldValues where UFText=?", {uf}));
        // Gives the save a value to write, which would otherwise end up in the table without a
        // field.
        f.AddValue("(his_her) aunt");
        if (renamed)
            f.setUFName("Brought in by");
        EXPECT_FALSE(f.Save());
        EXPECT_TRUE(f.lastError().contains("was deleted on another workstation since it was opened"))
            << f.lastError().toStdString();
        EXPECT_EQ(env.cell("select count(*) from UserFieldValues where UFText=?", {uf}), "0");
        EXPECT_EQ(env.cell("select count(*) from UserFields where UFText=?", {uf}), "0");
        // Stored again for the next round.
        CKZVUserField again;
        // This object was not loaded, so its save stores the field as a new one under the same
        // text. Without it the next round's load would fail.
        again.setUFText(uf);
        again.setUFName("Parents");
        again.AddValue("(his_her) father");
        ASSERT_TRUE(again.Save()) << again.lastError().toStdString();
    }
}

// A user field's description changed on another workstation since this one
// loaded it: this one's change of it writes nothing and says why; a save
// that leaves the description as loaded keeps the other's.
TEST_P(Records, AUserFieldDescriptionChangedElsewhereIsNotSavedOver)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    const QString uf = "MOTHER / FATHER / PARENTS / GUARDIAN";
    CKZVUserField mine;
    ASSERT_TRUE(mine.Load(uf, "FamilyPractice"));
    // Must come after the load: the object then still holds the old description, and its own
    // change collides with this one.
    ASSERT_TRUE(env.admin()->execute("update UserFields set UFName='Set at the other desk' where UFText=?", {uf}));
    mine.setUFName("Set here");
    EXPECT_FALSE(mine.Save());
    EXPECT_TRUE(mine.lastError().contains("was changed on another workstation since it was opened"))
        << mine.lastError().toStdString();
    EXPECT_EQ(env.cell("select UFName from UserFields where UFText=?", {uf}), "Set at the other desk");
}

// Another workstation changed the field's values after this one loaded
// them: this one's save writes its own changes over the stored list and
// keeps what the other did where this one left it alone; where both changed
// the same value, the default or the order, nothing is written and the save
// names it.
TEST_P(Records, UserFieldValuesSavedOverAnotherWorkstationsChanges)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    auto other = env.admin();
    const QString uf = "MOTHER / FATHER / PARENTS / GUARDIAN";
    // The position is the ordinal, 0 to 4, and a trailing asterisk marks the default value. The
    // same notation is used for the expected lists below.
    const QStringList loaded = {"(his_her) mother", "(his_her) father", "(his_her) parents", "a parent*",
                                "a legal guardian"};
    // Reads the stored list in that notation. Equal ordinals are ordered by ID, which keeps the
    // result definite.
    const auto stored = [&] {
        QStringList out;
        SQLData rs;
        EXPECT_TRUE(rs.SQL(gVars->Connection(),
                           "select UFValue, DefaultValue from UserFieldValues where UFText=? order by Ordinal, ID", 0,
                           0, {uf}));
        while (!rs.Eof()) {
            out << rs.Data("UFValue").toString() + (records::readFlag(rs.Data("DefaultValue")) ? "*" : "");
            rs.NextRow();
        }
        return out;
    };
    // Puts the five values back with IDs 1 to 5 and no modified marks, so that no case builds on
    // the one before. The field row in UserFields is left alone, as the load needs it.
    const auto reset = [&] {
        ASSERT_TRUE(other->execute("delete from UserFieldValues where UFText=?", {uf}));
        for (int i = 0; i < loaded.size(); ++i) {
            QString text = loaded[i];
            // The asterisk is notation only: it is turned into the flag and taken out of the text
            // before the insert.
            const bool def = text.endsWith('*');
            text.remove('*');
            ASSERT_TRUE(other->execute("insert into UserFieldValues (ID, UFVID, UFValue, DefaultValue, UFText, "
                                       "Specialty, SubSpecialty, modified, Ordinal) values (?,?,?,?,?,?,?,?,?)",
                                       {i + 1, QString::number(i + 1), text, records::storedFlag(def), uf,
                                        "FamilyPractice", "", records::storedFlag(false), i}))
                << other->lastError().toStdString();
        }
    };
    struct Case {
        // "here" changes the loaded object, "there" holds statements run on the other connection.
        // Each statement gets the field text as its single parameter, so it must contain exactly
        // one placeholder. "named" is what a refused save has to report.
        const char* name;
        std::function<void(CKZVUserField&)> here;
        QStringList there;
        QStringList after;  // empty: refused, nothing written
        QString named;
    };
    // In the first case the aunt was stored behind the legal guardian; after the reversal the
    // guardian leads and the aunt still follows it. In the third, the default moves to the
    // guardian here while the renamed father and the mother's move to the end come from there, and
    // all three survive. The refused cases touch the same thing on both sides: the order, the
    // default, or one value that is edited here and gone there.
    const QList<Case> cases = {
        {"reversed here, added there",
         [](CKZVUserField& f) { f.ReorderValues({4, 3, 2, 1, 0}); },
         {"insert into UserFieldValues (ID, UFVID, UFValue, DefaultValue, UFText, Specialty, SubSpecialty, "
          "modified, Ordinal) values (9001, '9001', '(his_her) aunt', 0, ?, 'FamilyPractice', '', -1, 5)"},
         {"a legal guardian", "(his_her) aunt", "a parent*", "(his_her) parents", "(his_her) father",
          "(his_her) mother"}},
        {"added here, removed there",
         [](CKZVUserField& f) { f.AddValue("(his_her) aunt", 3); },
         {"delete from UserFieldValues where UFText=? and UFValue='(his_her) mother'"},
         {"(his_her) father", "(his_her) parents", "(his_her) aunt", "a parent*", "a legal guardian"}},
        {"default here, text and order there",
         [](CKZVUserField& f) { f.setUFDefault(4, true); },
         {"update UserFieldValues set UFValue='(his_her) dad' where UFText=? and UFValue='(his_her) father'",
          "update UserFieldValues set Ordinal=9 where UFText=? and UFValue='(his_her) mother'"},
         {"(his_her) dad", "(his_her) parents", "a parent", "a legal guardian*", "(his_her) mother"}},
        {"removed here, moved there",
         [](CKZVUserField& f) { f.DeleteValue(1); },
         {"update UserFieldValues set Ordinal=-1 where UFText=? and UFValue='a legal guardian'"},
         {"a legal guardian", "(his_her) mother", "(his_her) parents", "a parent*"}},
        {"nothing here, changed there", [](CKZVUserField&) {},
         {"update UserFieldValues set UFValue='both parents' where UFText=? and UFValue='(his_her) parents'"},
         {"(his_her) mother", "(his_her) father", "both parents", "a parent*", "a legal guardian"}},
        {"moved here, moved there",
         [](CKZVUserField& f) { f.MoveValue(0, 1); },
         {"update UserFieldValues set Ordinal=-1 where UFText=? and UFValue='a legal guardian'"},
         {},
         "Order of the Values"},
        {"default here, default there",
         [](CKZVUserField& f) { f.setUFDefault(0, true); },
         {"update UserFieldValues set DefaultValue=0 where UFText=? and UFValue='a parent'",
          "update UserFieldValues set DefaultValue=-1 where UFText=? and UFValue='(his_her) father'"},
         {},
         "Default Value"},
        {"edited here, removed there",
         [](CKZVUserField& f) { f.setUFValue(2, "(his_her) both parents"); },
         {"delete from UserFieldValues where UFText=? and UFValue='(his_her) parents'"},
         {},
         "Value \"(his_her) parents\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal assertion inside the lambda leaves only the lambda, so this wrapper is needed to
        // stop the test when the reset fails.
        ASSERT_NO_FATAL_FAILURE(reset());
        CKZVUserField f;
        ASSERT_TRUE(f.Load(uf, "FamilyPractice"));
        c.here(f);
        // Runs after the load and the local change, so the object cannot know of it before the
        // save.
        for (const QString& sql : c.there)
            ASSERT_TRUE(other->execute(sql, {uf})) << other->lastError().toStdString();
        // Taken after the other side's changes: a refused save must leave those in place, not
        // return to the list that was loaded.
        const QStringList before = stored();
        if (c.after.isEmpty()) {
            EXPECT_FALSE(f.Save());
            EXPECT_EQ(f.changedElsewhere(), QStringList{c.named}) << f.lastError().toStdString();
            EXPECT_EQ(stored().join(" | ").toStdString(), before.join(" | ").toStdString());
        } else {
            ASSERT_TRUE(f.Save()) << f.lastError().toStdString();
            EXPECT_EQ(stored().join(" | ").toStdString(), c.after.join(" | ").toStdString());
            // The object holds the list as stored: a save again writes nothing.
            QStringList held;
            // The object must take over the other side's changes as well. In the third case it
            // holds "(his_her) dad" after the save, although it was loaded with the father.
            for (int i = 0; i < f.UFValueCount(); ++i)
                held << f.UFValue(i) + (f.UFDefault(i) ? "*" : "");
            EXPECT_EQ(held.join(" | ").toStdString(), c.after.join(" | ").toStdString());
            EXPECT_TRUE(f.Save()) << f.lastError().toStdString();
            EXPECT_EQ(stored().join(" | ").toStdString(), c.after.join(" | ").toStdString());
        }
    }
}

TEST_P(Records, OnlyAdministratorsWrite)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    // The second argument builds the environment for a user without administrator rights, which
    // CanChange confirms below.
    forgetest::Env env(GetParam(), false);
    FORGE_REQUIRE(env);
    EXPECT_FALSE(gCustVars->CanChange());
    CKZVUserField f;
    f.setUFText("NEW FIELD");
    f.AddValue("x");
    EXPECT_FALSE(f.Save());
    EXPECT_EQ(f.lastError(), kNeedsAdminText);
    EXPECT_EQ(env.cell("select count(*) from UserFields where UFText='NEW FIELD'"), "0");
    CKZVElementStore::InsertableRow row;
    row.level1 = "a";
    row.level2 = "b";
    row.level3 = "c";
    row.insText = "t";
    row.Class = "CC";
    row.ordinal = "1";
    row.uid = "ifami_usr_1";
    // The store is called directly with a connection, without a record object in between, so the
    // refusal must also come from the store itself.
    const auto out = CKZVElementStore::saveInsertable(gVars->Connection().get(), "FamilyPractice", row, true);
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(env.cell("select count(*) from Insertables where uid='ifami_usr_1'"), "0");
}

// Both saves offer the same new key. The first keeps it; the second must get the next one and be
// told through keyReplaced, instead of failing or overwriting the first row.
TEST_P(Records, TwoWorkstationsSavingAtOnceGetDistinctKeys)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    auto other = env.secondConnection();
    CKZVElementStore::InsertableRow row;
    row.level1 = "Mine";
    row.level2 = "Two";
    row.insText = "text";
    row.Class = "CC";
    row.ordinal = "1";
    row.uid = "ifami_usr_1";  // both were shown the same new key
    row.level3 = "first";
    // The last argument says that the row is new; only level3 differs between the two saves, so
    // the rows can be told apart.
    const auto a = CKZVElementStore::saveInsertable(gVars->Connection().get(), "FamilyPractice", row, true);
    row.level3 = "second";
    const auto b = CKZVElementStore::saveInsertable(other.get(), "FamilyPractice", row, true);
    ASSERT_TRUE(a.ok) << a.error.toStdString();
    ASSERT_TRUE(b.ok) << b.error.toStdString();
    EXPECT_EQ(a.key, "ifami_usr_1");
    EXPECT_EQ(b.key, "ifami_usr_2");
    EXPECT_TRUE(b.keyReplaced);
    // The numeric ID must be distinct too, not just the visible key.
    EXPECT_EQ(env.cell("select count(distinct ID) from Insertables where uid like 'ifami_usr_%'"), "2");
    CKZVElementStore::TemplateRow t;
    // Fetched once before either save, so both templates arrive with the same ID and the second
    // has to be given another.
    t.ID = long(CKZVElementStore::nextID(gVars->Connection().get(), "Templates"));
    t.level1 = "x";
    t.level2 = "y";
    t.level3 = "z";
    t.templateName = "T1";
    const auto ta = CKZVElementStore::saveTemplate(gVars->Connection().get(), "FamilyPractice", t, true, nullptr);
    t.level3 = "zz";
    const auto tb = CKZVElementStore::saveTemplate(other.get(), "FamilyPractice", t, true, nullptr);
    ASSERT_TRUE(ta.ok && tb.ok);
    EXPECT_NE(ta.key, tb.key);
    EXPECT_TRUE(tb.keyReplaced);
    EXPECT_NE(ta.key.toLongLong(), 0);
    // The new template's ordinal 0 became 1.1.
    EXPECT_NEAR(env.cell("select ordinal from Templates where ID=?", {ta.key.toLongLong()}).toDouble(), 1.1, 1e-6);
}

TEST_P(Records, RenamedTemplateTakesItsVoiceCommands)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    forgetest::Env env(GetParam());
    FORGE_REQUIRE(env);
    auto a = env.admin();
    // Only the first command may change: the second belongs to another template, and the third has
    // the same name but another specialty.
    for (const QVariantList& r : QList<QVariantList>{
             {9101, "Annual Physical Exam/Templates/tmplt", "FamilyPractice"},
             {9102, "Acute Visit/Templates/tmplt", "FamilyPractice"},
             {9103, "Annual Physical Exam/Templates/tmplt", "Cardiology"}})
        ASSERT_TRUE(a->execute("insert into VcCmds (referenceID, procName, VCmd, cmdType, fileInfo, specialty) values "
                               "(?, 'p', 'v', 'template', ?, ?)", r)) << a->lastError().toStdString();
    CKZVElementStore::TemplateRow t;
    t.ID = 1;
    t.level1 = "Office Visits";
    t.level2 = "Adult";
    // The menu text keeps the old name and only templateName differs, so it is the change of
    // templateName that moves the commands.
    t.level3 = "Annual Physical Exam";
    t.templateName = "Yearly Physical";
    t.clsList = "CC,HPI";
    t.docType = 1;
    t.ordinal = 1.2f;
    // Written whole (no loaded row): the commands move from the name stored at the save.
    const auto out = CKZVElementStore::saveTemplate(gVars->Connection().get(), "FamilyPractice", t, false, nullptr);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    // Just the part before the first slash is replaced; "/Templates/tmplt" stays as it was.
    EXPECT_EQ(env.cell("select fileInfo from VcCmds where referenceID=9101"), "Yearly Physical/Templates/tmplt");
    EXPECT_EQ(env.cell("select fileInfo from VcCmds where referenceID=9102"), "Acute Visit/Templates/tmplt");
    EXPECT_EQ(env.cell("select fileInfo from VcCmds where referenceID=9103"), "Annual Physical Exam/Templates/tmplt");
    // Stored from a float, 1.2 may come back as about 1.2000000477, which is well inside the
    // tolerance.
    EXPECT_NEAR(env.cell("select ordinal from Templates where ID=1").toDouble(), 1.2, 1e-6);
    EXPECT_TRUE(records::readFlag(env.cn()->scalar("select modified from Templates where ID=1")));
}

// The function turns the number into the last part of the test name: 0 gives SQLite and any other
// value PostgreSQL, so a third backend would need a name of its own here.
INSTANTIATE_TEST_SUITE_P(Backends, Records, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });
