// The library validator's checks on the sample library and on broken copies of it.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "TableHold.h"
#include "ForgedTestEnv.h"
#include "LibraryValidator.h"
#include "frmValidator.h"
#include "settings.h"

namespace {

// The two lists run in parallel: the callback in run() adds to both at once, so places[i] belongs
// to lines[i]. A header line takes a slot too, which is why the place of the first field under a
// header is read at index 1.
struct Found {
    QStringList lines;
    QStringList places;
};

// Runs one check on a fresh validator and collects what it reports. 1 is the insertables, 2 the
// class lists, and any other number falls to the user field values. The callback holds f by
// reference, which works because the validator is local and ends with this function.
Found run(platform::db::Connection* cn, int check)
{
    Found f;
    LibraryValidator v(cn);
    v.finding = [&](const QString& line, const QString& place) {
        f.lines << line;
        f.places << place;
    };
    if (check == 1)
        v.checkInsertables();
    else if (check == 2)
        v.checkClasses();
    else
        v.checkUserFieldValues();
    return f;
}

class ValidatorOnBackends : public ::testing::TestWithParam<int> {};

TEST_P(ValidatorOnBackends, TheSampleLibraryPassesEveryCheck)
{
    FORGED_ENV(env, GetParam());
    for (int check : {1, 2, 3}) {
        const Found f = run(env.cn.get(), check);
        EXPECT_TRUE(f.lines.isEmpty()) << "check " << check << ": " << f.lines.join(" | ").toStdString();
    }
}

TEST_P(ValidatorOnBackends, BrokenCopiesGiveExactlyTheirFindingsWithTheirPlaces)
{
    FORGED_ENV(env, GetParam());
    auto* cn = env.cn.get();
    const QString S = "FamilyPractice";
    const QString H = LibraryValidator::missingHeader(S);
    // A field used twice in one insertable, then deleted.
    ASSERT_TRUE(cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9001, 'Zeta', 'z', ?)", {S}));
    ASSERT_TRUE(cn->execute("insert into Insertables (ID, Class, level1, level2, level3, insText, specialty, uid, "
                            "ordinal) values (9001, 'x', 'L1', 'L2', 'L3', 'a {zeta} b {Zeta} c', ?, 'uzeta', 1)",
                            {S}));
    EXPECT_TRUE(run(cn, 1).lines.isEmpty()) << "fields match without regard to case";
    ASSERT_TRUE(cn->execute("delete from UserFields where ID = 9001"));
    Found f = run(cn, 1);
    // One header, then each spelling as it stands in the text: {zeta} and {Zeta} match the same
    // field while it exists, but are listed separately once it is gone.
    EXPECT_EQ(f.lines, (QStringList{H, "zeta", "Zeta"}));
    EXPECT_EQ(f.places.value(1), "Insertables: uid uzeta, L1 / L2 / L3; specialty FamilyPractice");

    // An unclosed brace is its own finding, not the previous name again.
    ASSERT_TRUE(cn->execute("update Insertables set insText = 'a {PAIN} and {open end' where ID = 9001"));
    f = run(cn, 1);
    ASSERT_EQ(f.lines.size(), 3) << f.lines.join(" | ").toStdString();
    EXPECT_EQ(f.lines[0], H);
    EXPECT_TRUE(f.lines[1] == "PAIN" || f.lines[2].startsWith("{open end")) << f.lines.join(" | ").toStdString();
    // The unclosed brace stands last in the text, so its place is expected last as well.
    EXPECT_TRUE(f.places.last().startsWith("unclosed \"{\"")) << f.places.last().toStdString();
    ASSERT_TRUE(cn->execute("delete from Insertables where ID = 9001"));

    // A renamed class, and a blank after a comma, in a template's class list.
    const QString cls = cn->scalar("select min(className) from Classes where specialty = ?", {S}).toString();
    // The smallest and largest names differ only if the specialty has at least two classes; the
    // steps below need two different names.
    const QString other = cn->scalar("select max(className) from Classes where specialty = ?", {S}).toString();
    ASSERT_TRUE(cn->execute("insert into Templates (ID, doctype, templateName, clsList, specialty, ordinal) values "
                            "(9001, 1, 'Broken', ?, ?, 1)",
                            {cls + ", " + other, S}));
    f = run(cn, 2);
    // The list is cut at the comma alone, so the blank stays in the name and " X" does not match
    // the class X. The first name matches and gives no line. This check reports no header, so the
    // finding is at index 0.
    EXPECT_EQ(f.lines, (QStringList{" " + other}));
    EXPECT_EQ(f.places.value(0), "Templates: template Broken; specialty FamilyPractice");
    // Takes the blank out again, so that the next findings come from the renaming alone.
    ASSERT_TRUE(cn->execute("update Templates set clsList = ? where ID = 9001", {cls + "," + other}));
    ASSERT_TRUE(cn->execute("update Classes set className = 'renamedClass' where className = ? and specialty = ?",
                            {cls, S}));
    f = run(cn, 2);
    // Every template of the class names it, the broken one among them.
    EXPECT_FALSE(f.lines.isEmpty());
    EXPECT_TRUE(f.lines.contains(cls));
    // The check goes from the templates' lists to the classes: a class that no template names is
    // not a finding.
    EXPECT_FALSE(f.lines.contains("renamedClass"));
    // A class of another specialty does not count.
    ASSERT_TRUE(cn->execute("update Classes set className = ?, specialty = 'Other' where className = 'renamedClass'",
                            {cls}));
    EXPECT_TRUE(run(cn, 2).lines.contains(cls));

    // A missing field nested in a value, and a field nobody uses.
    const QString uf = cn->scalar("select min(UFText) from UserFieldValues where specialty = ?", {S}).toString();
    ASSERT_TRUE(cn->execute("insert into UserFieldValues (ID, UFText, UFValue, specialty, Ordinal) values "
                            "(9001, ?, 'see {Nowhere}', ?, 99)",
                            {uf, S}));
    ASSERT_TRUE(cn->execute("insert into UserFields (ID, UFText, UFName, specialty) values (9002, 'Lonely', 'l', ?)",
                            {S}));
    f = run(cn, 3);
    // Two groups, each a header with its finding below it, so the missing field's place is at
    // index 1 and the unused field's at index 3.
    EXPECT_EQ(f.lines, (QStringList{H, "Nowhere", LibraryValidator::unusedHeader(S), "Lonely"}));
    EXPECT_EQ(f.places.value(1), "UserFieldValues: a value of {" + uf + "}; specialty FamilyPractice");
    EXPECT_TRUE(f.places.value(3).startsWith("UserFields:"));
}

INSTANTIATE_TEST_SUITE_P(Backends, ValidatorOnBackends, ::testing::Values(0, 1),
                         [](const auto& i) { return i.param == 0 ? "SQLite" : "PostgreSQL"; });

TEST(LibraryValidatorText, FindFieldAndFindClassField)
{
    struct Case {
        QString text, name, rest;
        bool unclosed;
    };
    // FindField takes the first name and leaves the text after its closing brace: "a {B} c {D}"
    // gives B and leaves " c {D}" for the next call. "{}x" also gives an empty name but leaves
    // "x", so an empty name alone does not mean the text is used up.
    for (const Case& c : {Case{"a {B} c {D}", "B", " c {D}", false}, Case{"no braces", "", "", false},
                          Case{"{}x", "", "x", false}, Case{"x {open", "open", "", true}}) {
        // The name starts out filled, so a call that finds nothing must empty it and not leave the
        // old one.
        QString t = c.text, n = "previous";
        bool unclosed = false;
        LibraryValidator::FindField(t, n, &unclosed);
        EXPECT_EQ(n, c.name) << c.text.toStdString();
        EXPECT_EQ(t, c.rest) << c.text.toStdString();
        EXPECT_EQ(unclosed, c.unclosed) << c.text.toStdString();
    }
    QString list = "A, B,";
    // Each call cuts one name off the front of the list: "A, B," becomes " B,", then empty. The
    // trailing comma adds no third name.
    EXPECT_EQ(LibraryValidator::FindClassField(list), "A");
    EXPECT_EQ(LibraryValidator::FindClassField(list), " B");
    EXPECT_EQ(list, "");
}

TEST(ValidatorWindow, CloseStopsARunningCheckAndShowsNoCompletion)
{
    FORGED_ENV(env, 0);
    frmValidator w(nullptr, env.cn);
    w.pumpIntervalMs = 0;
    w.show();
    int pumps = 0;
    // Called from inside the running check, so the click on Close arrives while CMDValList_Click
    // has not yet returned. Only the first pump clicks; a second one would show that the check
    // went on.
    w.onPump = [&] {
        if (++pumps == 1)
            QTest::mouseClick(w.CMDExit, Qt::LeftButton);
    };
    w.CMDValList_Click();
    EXPECT_EQ(pumps, 1);
    EXPECT_FALSE(w.isRunning());
    EXPECT_FALSE(ui::transcript().join("\n").contains("Search Complete"));
    EXPECT_TRUE(w.CMDCheck->isEnabled());

    // The same window must still run a whole check after a stopped one. The hook is removed so
    // that nothing closes it this time.
    ui::clearTranscript();
    w.onPump = nullptr;
    w.CMDClasss_Click();
    EXPECT_TRUE(ui::transcript().join("\n").contains("Search Complete"));
}

// A read of the library that fails part way (another session holds the
// insertables, as a VACUUM FULL does) ends the check with the busy server
// said once: no finding of what was not read (every field an insertable uses
// would be "not used"), no "Search Complete". Clicked again once the table is
// free, the check runs whole.
TEST(ValidatorWindow, AReadThatFailsEndsTheCheckWithNoFindingsAndNoCompletion)
{
    FORGED_ENV(env, 1);
    testinst::TableHold hold(*env.inst, env.cn.get());
    ASSERT_TRUE(hold.hold("insertables"));
    frmValidator w(nullptr, env.cn);
    w.show();
    // Cleared just before the click, so that the count below covers this check's messages alone.
    ui::clearTranscript();
    QTest::mouseClick(w.CMDValList, Qt::LeftButton);
    const QString said = ui::transcript().join("\n");
    // 55P03 is PostgreSQL's code for a lock that could not be had, so this test runs on backend 1
    // only.
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_FALSE(said.contains("Search Complete")) << said.toStdString();
    EXPECT_TRUE(w.resultLines().isEmpty()) << w.resultLines().join(" | ").toStdString();
    EXPECT_FALSE(w.isRunning());
    EXPECT_TRUE(w.CMDValList->isEnabled());
    ASSERT_TRUE(hold.release());

    ui::clearTranscript();
    QTest::mouseClick(w.CMDValList, Qt::LeftButton);
    // The single entry is the completion message; a leftover busy message would make it two.
    EXPECT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(ui::transcript().join("\n").contains("Search Complete"));
    EXPECT_TRUE(w.resultLines().isEmpty()) << w.resultLines().join(" | ").toStdString();
}

}  // namespace
