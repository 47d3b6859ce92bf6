// An account's permissions on the practice's records held by its SQLite
// connection: a change it may not make is refused before SQLite runs it, with
// the refusal's text, and leaves the rows as they were; locks, print marks,
// the account's own settings and unguarded tables stay open to it.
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
    ASSERT_TRUE(cn.createTable("UserDB", {{"Key", "dbText", 255, 2}, {"Value", "dbMemo"}}));
    ASSERT_TRUE(cn.createTable("Vitals", {{"EncounterID", "dbLong", 0, 2}, {"Pulse", "dbText", 10}}));
    ASSERT_TRUE(cn.execute("INSERT INTO Documents VALUES ('D1','stored','',0,'')"));
    ASSERT_TRUE(cn.execute("INSERT INTO printinfo VALUES ('D1',0,0)"));
    const QString rows = "SELECT (SELECT group_concat(DocText||'/'||deleted||'/'||Locked||'/'||LockedBy) FROM "
                         "Documents)||'|'||(SELECT group_concat(docprinted||'/'||finalized) FROM printinfo)||'|'||"
                         "(SELECT COUNT(*) FROM UserDB)||'|'||(SELECT COUNT(*) FROM Vitals)";
    const QString before = cn.scalar(rows).toString();

    const char* const statements[] = {
        "INSERT INTO Documents (ReferenceID,DocText) VALUES ('D2','new')",  // 0
        "UPDATE Documents SET DocText='changed'",                           // 1
        "UPDATE Documents SET Locked=-1, LockedBy='reader'",                // 2
        "UPDATE Documents SET deleted='1'",                                 // 3
        "UPDATE Documents SET deleted='1', DocText='x'",                    // 4
        "DELETE FROM Documents",                                            // 5
        "UPDATE printinfo SET docprinted=-1",                               // 6
        "UPDATE printinfo SET finalized=-1",                                // 7
        "INSERT INTO UserDB ([Key],[Value]) VALUES ('reader_Zoom','2')",    // 8
        "INSERT INTO Vitals (EncounterID,Pulse) VALUES (1,'70')",           // 9
    };
    const struct {
        int rights;
        int refused[10];  // the permission each statement wants, 0 when it runs
    } cases[] = {
        {RightToRead, {RightToWrite, RightToWrite, 0, RightToDelete, RightToDelete, RightToDelete, 0, RightToWrite,
                       0, RightToWrite}},
        {RightToRead | RightToWrite, {0, 0, 0, RightToDelete, RightToDelete, RightToDelete, 0, 0, 0, 0}},
        {RightToRead | RightToDelete, {RightToWrite, RightToWrite, 0, 0, RightToWrite, 0, 0, RightToWrite, 0,
                                       RightToWrite}},
        {AllChangeRights, {}},
        {0, {RightToWrite, RightToWrite, 0, RightToDelete, RightToDelete, RightToDelete, 0, RightToWrite, 0,
             RightToWrite}},
    };
    for (const auto& c : cases) {
        cn.setChangeRights(c.rights, {"Vitals"});
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(std::to_string(c.rights) + ": " + statements[i]);
            // Each statement on the same rows: what runs is taken back.
            ASSERT_TRUE(cn.beginTransaction());
            const bool ran = cn.execute(statements[i]);
            if (c.refused[i]) {
                EXPECT_FALSE(ran);
                EXPECT_EQ(cn.lastError().toStdString(), changeRefusalText(c.refused[i]).toStdString());
                EXPECT_EQ(cn.scalar(rows).toString(), before);
            } else {
                EXPECT_TRUE(ran) << cn.lastError().toStdString();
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

}  // namespace
