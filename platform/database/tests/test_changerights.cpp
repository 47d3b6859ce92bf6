// An account's permissions on the practice's records held by its SQLite
// connection: a change it may not make is refused before SQLite runs it (or,
// for a delete mark, by the values it is given), with the refusal's text, and
// leaves the rows as they were; locks, print marks, the account's own
// settings, unguarded tables, a save that writes a delete mark as it stands
// and the recipient rows a save rewrites stay open to Write alone.
#include <gtest/gtest.h>

#include "ChangeRights.h"
#include "DbTestEnv.h"

namespace {

using namespace platform::db;

TEST(ChangeRights, ASQLiteConnectionRefusesWhatTheAccountMayNotChange)
{
    dbtest::ScratchDb db(dbtest::Kind::SQLite);
    Connection& cn = *db.cn;
    ASSERT_TRUE(cn.isOpen()) << cn.lastError().toStdString();
    // The records' columns the rules name, and two tables outside them.
    ASSERT_TRUE(cn.createTable("Documents", {{"ReferenceID", "dbText", 64, 2},
                                             {"DocText", "dbMemo"},
                                             {"deleted", "dbText", 1},
                                             {"Locked", "dbBoolean"},
                                             {"LockedBy", "dbText", 64}}));
    ASSERT_TRUE(cn.createTable("printinfo", {{"referenceID", "dbText", 64, 2},
                                             {"docprinted", "dbBoolean"},
                                             {"finalized", "dbBoolean"}}));
    ASSERT_TRUE(cn.createTable("DocumentContacts", {{"ID", "dbLong", 0, 2},
                                                    {"documentID", "dbText", 64},
                                                    {"referralID", "dbLong"}}));
    ASSERT_TRUE(cn.createTable("UserDB", {{"Key", "dbText", 255, 2}, {"Value", "dbMemo"}}));
    ASSERT_TRUE(cn.createTable("Vitals", {{"EncounterID", "dbLong", 0, 2}, {"Pulse", "dbText", 10}}));
    // D1 is present, D0 deleted already.
    ASSERT_TRUE(cn.execute("INSERT INTO Documents VALUES ('D1','stored','',0,'')"));
    ASSERT_TRUE(cn.execute("INSERT INTO Documents VALUES ('D0','gone','1',0,'')"));
    ASSERT_TRUE(cn.execute("INSERT INTO printinfo VALUES ('D1',0,0)"));
    ASSERT_TRUE(cn.execute("INSERT INTO DocumentContacts VALUES (1,'D1',7)"));
    const QString rows = "SELECT (SELECT group_concat(DocText||'/'||deleted||'/'||Locked||'/'||LockedBy) FROM "
                         "Documents)||'|'||(SELECT group_concat(docprinted||'/'||finalized) FROM printinfo)||'|'||"
                         "(SELECT group_concat(ID||'/'||referralID) FROM DocumentContacts)||'|'||"
                         "(SELECT COUNT(*) FROM UserDB)||'|'||(SELECT COUNT(*) FROM Vitals)";
    const QString before = cn.scalar(rows).toString();

    const char* const statements[] = {
        "INSERT INTO Documents (ReferenceID,DocText) VALUES ('D2','new')",                 // 0
        "UPDATE Documents SET DocText='changed'",                                          // 1
        "UPDATE Documents SET Locked=-1, LockedBy='reader'",                               // 2
        "UPDATE Documents SET deleted='1' WHERE ReferenceID='D1'",                         // 3 marks it deleted
        "UPDATE Documents SET deleted='1', DocText='x' WHERE ReferenceID='D1'",            // 4
        "DELETE FROM Documents",                                                           // 5
        "UPDATE printinfo SET docprinted=-1",                                              // 6
        "UPDATE printinfo SET finalized=-1",                                               // 7
        "INSERT INTO UserDB ([Key],[Value]) VALUES ('reader_Zoom','2')",                   // 8
        "INSERT INTO Vitals (EncounterID,Pulse) VALUES (1,'70')",                          // 9
        "UPDATE Documents SET DocText='saved', deleted='' WHERE ReferenceID='D1'",         // 10 a save, mark as it is
        "UPDATE Documents SET deleted='' WHERE ReferenceID='D1'",                          // 11 the mark as it is
        "UPDATE Documents SET deleted='False' WHERE ReferenceID='D1'",                     // 12 another that marks nothing
        "UPDATE Documents SET deleted='' WHERE ReferenceID='D0'",                          // 13 takes the mark away
        "UPDATE Documents SET deleted='1' WHERE ReferenceID='D0'",                         // 14 marked already
        "DELETE FROM DocumentContacts WHERE documentID='D1'",                              // 15 a save's recipients
        "INSERT INTO DocumentContacts VALUES (2,'D1',8)",                                  // 16
    };
    constexpr int n = sizeof(statements) / sizeof(statements[0]);
    const int W = RightToWrite, D = RightToDelete;
    const struct {
        int rights;
        int refused[n];  // the permission each statement wants, 0 when it runs
    } cases[] = {
        {RightToRead, {W, W, 0, D, W, D, 0, W, 0, W, W, 0, 0, W, 0, W, W}},
        {RightToRead | RightToWrite, {0, 0, 0, D, D, D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {RightToRead | RightToDelete, {W, W, 0, 0, W, 0, 0, W, 0, W, W, 0, 0, W, 0, W, W}},
        {AllChangeRights, {}},
        {0, {W, W, 0, D, W, D, 0, W, 0, W, W, 0, 0, W, 0, W, W}},
    };
    for (const auto& c : cases) {
        cn.setChangeRights(c.rights, {"Vitals"});
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(std::to_string(c.rights) + ": " + statements[i]);
            // Each statement on the same rows: what runs is taken back.
            ASSERT_TRUE(cn.beginTransaction());
            const quint64 refusals = cn.refusals();
            const bool ran = cn.execute(statements[i]);
            if (c.refused[i]) {
                EXPECT_FALSE(ran);
                EXPECT_EQ(cn.lastError().toStdString(), changeRefusalText(c.refused[i]).toStdString());
                EXPECT_EQ(cn.refusals(), refusals + 1);
                EXPECT_EQ(cn.lastRefusal(), c.refused[i]);
                EXPECT_EQ(cn.scalar(rows).toString(), before);
            } else {
                EXPECT_TRUE(ran) << cn.lastError().toStdString();
                EXPECT_EQ(cn.refusals(), refusals);
            }
            ASSERT_TRUE(cn.rollbackTransaction());
        }
    }
    EXPECT_EQ(cn.scalar(rows).toString(), before);

    // Another opening (no account, or another one) starts with every permission.
    cn.setChangeRights(RightToRead);
    EXPECT_FALSE(cn.execute(statements[1]));
    ASSERT_TRUE(cn.openFile(db.dir.path() + "/scratch.db"));
    EXPECT_TRUE(cn.mayChange(AllChangeRights));
    EXPECT_TRUE(cn.execute(statements[1])) << cn.lastError().toStdString();
}

// A server refuses a change of a definition table to an account that is no
// administrator in its own words; the program says it as the refusal it is
// (never as an error to restart for). Any other table's refusal, or another
// error, is no such refusal; the program's own refusals read back as before.
TEST(ChangeRights, AServersRefusalOfADefinitionTableIsSaidAsTheAdministratorsRight)
{
    const struct {
        QString error;
        int right;
    } cases[] = {
        {"42501: permission denied for table vccmds", RightOfAdministrators},
        {"42501: permission denied for table cmdmacros", RightOfAdministrators},
        {"42501: permission denied for relation \"DBFields\"", RightOfAdministrators},
        {"42501: permission denied for table patients", 0},
        {"42501: permission denied for database scriv", 0},
        {"23505: duplicate key value violates unique constraint", 0},
        {"permission denied for table vccmds", 0},
        {"42501: " + changeRefusalText(RightToWrite), RightToWrite},
        {changeRefusalText(RightToDelete), RightToDelete},
        {"42501: " + changeRefusalText(RightOfAdministrators), RightOfAdministrators},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusalIn(c.error), c.right) << c.error.toStdString();
    EXPECT_TRUE(changeRefusalText(RightOfAdministrators).contains("nothing was changed"));
    EXPECT_NE(changeRefusalText(RightOfAdministrators), changeRefusalText(RightToWrite));
}

// The practice-wide tables an account's work writes are held as the server
// holds them: a change by Write, a delete by Delete, a style's attributes
// (which its save rewrites) deleted by Write; the key-value tables are left
// to the programs that write them, row by row.
TEST(ChangeRights, ASQLiteConnectionHoldsThePracticeWideTablesToo)
{
    dbtest::ScratchDb db(dbtest::Kind::SQLite);
    Connection& cn = *db.cn;
    ASSERT_TRUE(cn.isOpen()) << cn.lastError().toStdString();
    ASSERT_TRUE(cn.createTable("printconfig", {{"printCfgID", "dbLong", 0, 2}, {"description", "dbText", 255}}));
    ASSERT_TRUE(cn.createTable("style_attr", {{"ID", "dbLong", 0, 2}, {"styleid", "dbLong"}}));
    ASSERT_TRUE(cn.createTable("nextid", {{"tablename", "dbText", 64, 2}, {"nextid", "dbLong"}}));
    ASSERT_TRUE(cn.createTable("UserDB", {{"Key", "dbText", 255, 2}, {"Value", "dbMemo"}}));
    ASSERT_TRUE(cn.execute("INSERT INTO printconfig VALUES (1,'Letters')"));
    ASSERT_TRUE(cn.execute("INSERT INTO style_attr VALUES (1,1)"));
    ASSERT_TRUE(cn.execute("INSERT INTO nextid VALUES ('Documents',5)"));
    const char* const statements[] = {
        "UPDATE printconfig SET description='Mine'",
        "INSERT INTO printconfig VALUES (2,'New')",
        "DELETE FROM printconfig",
        "DELETE FROM style_attr WHERE styleid=1",
        "UPDATE nextid SET nextid=6",
        "INSERT INTO UserDB ([Key],[Value]) VALUES ('reader_Zoom','2')",
    };
    constexpr int n = sizeof(statements) / sizeof(statements[0]);
    const int W = RightToWrite, D = RightToDelete;
    const struct {
        int rights;
        int refused[n];
    } cases[] = {
        {RightToRead, {W, W, D, W, W, 0}},
        {RightToRead | RightToWrite, {0, 0, D, 0, 0, 0}},
        {AllChangeRights, {}},
    };
    for (const auto& c : cases) {
        cn.setChangeRights(c.rights);
        for (int i = 0; i < n; ++i) {
            SCOPED_TRACE(std::to_string(c.rights) + ": " + statements[i]);
            ASSERT_TRUE(cn.beginTransaction());
            const bool ran = cn.execute(statements[i]);
            EXPECT_EQ(ran, c.refused[i] == 0) << cn.lastError().toStdString();
            if (c.refused[i])
                EXPECT_EQ(cn.lastError().toStdString(), changeRefusalText(c.refused[i]).toStdString());
            ASSERT_TRUE(cn.rollbackTransaction());
        }
    }
}

// The rule of a key-value row, as the programs and the server apply it.
TEST(ChangeRights, EachKeyValueRowHasItsRule)
{
    const QStringList accounts = {"bob", "bob_x", "ann"};
    const struct {
        const char* table;
        const char* key;
        const char* account;
        int need;
    } cases[] = {
        {"ProgUtils", "version", "bob", KeyRowWrite},
        {"progutils", "Version", "bob", KeyRowWrite},
        {"ProgUtils", "FaxPropertiesSet", "bob", KeyRowWrite},
        {"ProgUtils", "DBVersion", "bob", KeyRowAdmins},
        {"ProgUtils", "bob_Zoom", "bob", KeyRowAdmins},
        {"UserDB", "bob_Zoom", "bob", KeyRowFree},
        {"userdb", "BOB_ExamHeader", "bob", KeyRowFree},
        {"UserDB", "bob_RIGHTS", "bob", KeyRowRightsRow},
        {"UserDB", "ann_Zoom", "bob", KeyRowAdmins},
        {"UserDB", "bob_x_Zoom", "bob", KeyRowAdmins},
        {"UserDB", "bob_x_Zoom", "bob_x", KeyRowFree},
        {"UserDB", "businessName", "bob", KeyRowAdmins},
        {"UserDB", "userbob", "bob", KeyRowAdmins},
        {"printconfig", "anything", "bob", KeyRowFree},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyRowNeed(c.table, c.key, c.account, accounts), c.need)
            << c.table << " " << c.key << " " << c.account;
}

}  // namespace
