/*
 * Exercises stored key/value settings, record-number counters and small quote and array helpers,
 * with the database cases repeated on SQLite and PostgreSQL. Each parameterised test gets its own
 * scratch database and tables, and SetUp registers that connection as the main one, so calls that
 * name no connection reach it. Messages that would be shown to the user collect in the ui
 * transcript, where their number can be checked.
 */
#include <gtest/gtest.h>

#include "DbTestEnv.h"
#include "SharedTestSupport.h"
#include "mainModule.h"

using dbtest::Kind;

class KeyValue : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        for (const char* t : {"ProgUtils", "UserDB"})
            ASSERT_TRUE(db->cn->createTable(t, {{"Key", "dbText", 255, 2}, {"Value", "dbMemo", 0, 0}}));
        ASSERT_TRUE(db->cn->createTable("nextid", {{"tablename", "dbText", 50, 2}, {"nextid", "dbLong", 0, 0}}));
        ASSERT_TRUE(db->cn->createTable("Docs", {{"ID", "dbLong", 0, 2}}));
        platform::db::Connection* c = db->cn.get();
        appinfo::setMainConnectionProvider([c] { return c; });
    }
    // The provider hands out a raw pointer into db, so it is cleared here, before the fixture's
    // members are destroyed.
    void TearDown() override { appinfo::setMainConnectionProvider(nullptr); }
};

TEST_P(KeyValue, GetAndSetValues)
{
    // An empty default gives the marker text; a default with text in it comes back as it is.
    EXPECT_EQ(gGetValue("ProgUtils", "globalSetup", ""), "NO_VALUE_FOUND");
    EXPECT_EQ(gGetValue("ProgUtils", "globalSetup", "False"), "False");
    ASSERT_TRUE(gSetValue("ProgUtils", "owner", "O'Brien"));
    EXPECT_EQ(gGetValue("ProgUtils", "owner", ""), "O'Brien");
    ASSERT_TRUE(gSetValue("ProgUtils", "owner", "Smith"));
    // Setting an existing key replaces its value: after "O'Brien" and "Smith" there is still one
    // row.
    EXPECT_EQ(db->cn->scalar("SELECT COUNT(*) FROM ProgUtils").toInt(), 1);
    EXPECT_EQ(gGetValue("ProgUtils", "OWNER", ""), "Smith");  // keys compare as the database compares text
    // A key from a user is a value, never SQL.
    EXPECT_EQ(gGetValue("ProgUtils", "x' OR '1'='1", ""), "NO_VALUE_FOUND");
    // A Null value reads as empty text, whatever the default.
    ASSERT_TRUE(db->cn->execute("INSERT INTO ProgUtils([Key]) VALUES(?)", {"nullkey"}));
    EXPECT_EQ(gGetValue("ProgUtils", "nullkey", "dflt"), "");
    // A rejected statement is a failure, not a success.
    EXPECT_FALSE(gSetValue("NoTable", "k", "v"));
    // Only the rejected write shows a box; the lookups that found no key stayed silent.
    EXPECT_EQ(ui::transcript().size(), 1);
}

TEST_P(KeyValue, RecordNumbers)
{
    EXPECT_EQ(lGetNextID("DocumentContacts", false), 1);
    EXPECT_EQ(lGetNextID("DocumentContacts", false), 2);
    EXPECT_EQ(db->cn->scalar("SELECT [nextid] FROM nextid WHERE [tablename]=?", {"DocumentContacts"}).toInt(), 2);
    EXPECT_EQ(lGetNextID("tmpltHdrCfg", true), 0);  // no counter, decrement: nothing made
    // The stored 2 goes down to 1, and the lowered number is what is returned.
    EXPECT_EQ(lGetNextID("DocumentContacts", true), 1);
    EXPECT_EQ(gGetMaxID(db->cn.get(), "Docs", "ID"), 0);
    ASSERT_TRUE(db->cn->execute("INSERT INTO Docs([ID]) VALUES(?)", {41}));
    EXPECT_EQ(gGetMaxID(db->cn.get(), "Docs", "ID"), 41);
    EXPECT_EQ(gGetNextStandardDocID(), 0);  // no such table: 0
}

TEST_P(KeyValue, NextIdNeverHandsOutANumberItDidNotStore)
{
    platform::db::Connection closed;
    EXPECT_EQ(lGetNextID(&closed, "DocumentContacts", false), 0);
    ASSERT_TRUE(db->cn->dropTable("nextid"));
    EXPECT_EQ(lGetNextID("DocumentContacts", false), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, KeyValue, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(KeyValueText, QuotesAndArrays)
{
    // Every quote is doubled, even those already in pairs, so four quotes become eight.
    EXPECT_EQ(gFixQuotes("O'Brien''s'"), "O''Brien''''s''");
    EXPECT_EQ(gFixQuotes("plain"), "plain");
    EXPECT_EQ(gArrayMin({12, 5}), QVariant(5));
    EXPECT_EQ(gArrayMax({12, 5, 30}), QVariant(30));
    EXPECT_EQ(gArrayMin({7}), QVariant(-1));
}
