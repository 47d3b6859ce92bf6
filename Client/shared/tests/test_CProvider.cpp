/*
 * Checks how CProvider loads a provider row by key, hands out its values by column name, and
 * counts, lists and picks local providers, on SQLite and PostgreSQL. The fixture registers the
 * connection of a scratch database as the main connection, and the records find their data through
 * it, since no test passes them a connection. The tests insert rows first, then set a key or call
 * Default and read the record back. Several also expect ui::transcript to stay empty, which means
 * that no message reached the user. The last test runs without a connection and covers the setters
 * alone.
 */
#include <gtest/gtest.h>

#include "CProvider.h"
#include "DbTestEnv.h"
#include "RecordsTestSupport.h"
#include "SharedTestSupport.h"

using dbtest::Kind;

namespace {
// Goes into the Password column of the rows inserted here, so a test can tell whether the stored
// value ever comes back out of a record.
const char* const kSecret = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
}

class ProviderRecord : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        recordstest::createTables(db->cn.get(), {"Provider"});
        platform::db::Connection* c = db->cn.get();
        // The lambda holds a bare pointer into db and does not keep the connection alive, so it
        // must be unregistered before db is destroyed.
        appinfo::setMainConnectionProvider([c] { return c; });
    }
    // Runs before the fixture's members are destroyed, which is why the bare pointer never
    // outlives its connection. GoogleTest calls it after a skipped SetUp too, when db is still
    // null, so it must not use db.
    void TearDown() override { appinfo::setMainConnectionProvider(nullptr); }

    void addProvider(int id, int scope, const QString& first, const QString& middle, const QString& last,
                     const QString& suffix)
    {
        // A failed assertion leaves only this helper; the test that called it goes on and fails
        // again at its own checks.
        ASSERT_TRUE(db->cn->execute("INSERT INTO Provider([ProviderID],[Scope],[FirstName],[MiddleName],[LastName],"
                                    "[Suffix],[Password]) VALUES(?,?,?,?,?,?,?)",
                                    {id, scope, first, middle, last, suffix, kSecret}))
            << db->cn->lastError().toStdString();
    }
};

TEST_P(ProviderRecord, LoadsARowByKeyAndHandsOutValuesByColumnName)
{
    // Address2 is not among the columns, so it stays Null; the check for an empty Address2 below
    // depends on that.
    ASSERT_TRUE(db->cn->execute(
        "INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[LastName],[MiddleName],[FirstName],[Suffix],"
        "[Address1],[City],[State],[ZipCode],[Phone],[FAX],[Email],[LicenseNo],[LicenseExpiration],[UPIN],[DEAID],"
        "[ForeignProviderID],[Password]) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        {7, "DR", 1, "O'Hara", "Q", "Maeve", "MD", "12 Main St", "Springfield", "IL", "62701", "(217) 555-0100",
         "(217) 555-0101", "mohara@example.org", "IL-4411", "12/31/2026", "U123", "BO1234567", "EXT-9", kSecret}));
    CProvider p;
    // Before a key is set the ID is an invalid variant, not 0 or an empty text.
    EXPECT_FALSE(p.ProviderID().isValid());
    p.setProviderID(7);
    EXPECT_EQ(p.ProviderID().toString(), "7");
    EXPECT_EQ(p.ProviderType(), "DR");
    EXPECT_EQ(p.Scope(), 1);
    EXPECT_EQ(p.LastName(), "O'Hara");
    EXPECT_EQ(p.FirstName(), "Maeve");
    EXPECT_EQ(p.ZipCode(), "62701");
    EXPECT_EQ(p.LicenseExpiration(), "12/31/2026");
    EXPECT_EQ(p.ForeignProviderID(), "EXT-9");
    EXPECT_EQ(p.Address2(), "");  // Null text reads empty

    struct Case {
        const char* name;
        const char* value;
    };
    // Field matches names by exact case, so "lastname" and "LASTNAME" are as unknown as
    // "Nickname". Scope comes back as words, not as the stored 1. Password is a known name, but
    // its answer is empty.
    for (const Case& c : {Case{"ProviderID", "7"}, Case{"ProviderType", "DR"}, Case{"Scope", "Local Provider"},
                          Case{"LastName", "O'Hara"}, Case{"Suffix", "MD"}, Case{"City", "Springfield"},
                          Case{"FAX", "(217) 555-0101"}, Case{"Email", "mohara@example.org"},
                          Case{"DEAID", "BO1234567"}, Case{"lastname", "Unknown Provider Property"},
                          Case{"LASTNAME", "Unknown Provider Property"}, Case{"Nickname", "Unknown Provider Property"},
                          Case{"", "Unknown Provider Property"}, Case{"Password", ""}})
        EXPECT_EQ(p.Field(c.name), c.value) << c.name;
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_P(ProviderRecord, ThePasswordNeverReachesTheRecord)
{
    addProvider(3, 1, "Ann", "", "Lee", "");
    CProvider p;
    p.setProviderID(3);
    // textColumns leaves out the key, the type and the scope, so they are added by hand, along
    // with Password itself.
    QStringList names = CProvider::textColumns();
    names << "ProviderID" << "ProviderType" << "Scope" << "Password";
    for (const QString& n : names)
        EXPECT_NE(p.Field(n), kSecret) << n.toStdString();
    EXPECT_EQ(p.Field("Password"), "");
    EXPECT_FALSE(CProvider::textColumns().contains("Password"));
}

TEST_P(ProviderRecord, AKeyWithoutARowBlanksTheRecordAndKeepsTheKey)
{
    addProvider(1, 1, "Ann", "B", "Lee", "DO");
    struct Case {
        QVariant key;
        QString kept;
    };
    // 0 is what loading a document by voice command sets; text keys are not SQL.
    for (const Case& c : {Case{99, "99"}, Case{0, "0"}, Case{"1 OR 1=1", "1 OR 1=1"}, Case{"abc", "abc"},
                          Case{QString(), ""}}) {
        // Row 1 is loaded first, so a value left over from it would show up after the second key.
        CProvider p;
        p.setProviderID(1);
        ASSERT_EQ(p.LastName(), "Lee");
        // Pasted into a statement, "1 OR 1=1" would match row 1 and bring the last name back; the
        // blank fields show that it is compared as a value. A null text is kept as an empty key.
        p.setProviderID(c.key);
        EXPECT_EQ(p.ProviderID().toString(), c.kept);
        EXPECT_EQ(p.LastName(), "");
        EXPECT_EQ(p.FirstName(), "");
        EXPECT_EQ(p.Suffix(), "");
        EXPECT_EQ(p.ProviderType(), "");
        EXPECT_EQ(p.Scope(), 0);
    }
    // A key that is no number is not an error the user has to see.
    EXPECT_TRUE(ui::transcript().isEmpty());
    // A key given as text of a number loads as the number does.
    CProvider p;
    // The blanks around the digit are ignored: " 1 " finds row 1.
    p.setProviderID(" 1 ");
    EXPECT_EQ(p.LastName(), "Lee");
}

TEST_P(ProviderRecord, ScopeDecidesLocalInFieldCountDefaultAndList)
{
    struct Case {
        int scope;
        const char* field;
    };
    int id = 10;
    // Only a scope of exactly 1 is local; 0, 2 and -1 all read as non-local.
    for (const Case& c : {Case{1, "Local Provider"}, Case{0, "Non-local Provider"}, Case{2, "Non-local Provider"},
                          Case{-1, "Non-local Provider"}}) {
        addProvider(id, c.scope, "F", "", "L", "");
        CProvider p;
        p.setProviderID(id);  // non-local providers still load by key
        EXPECT_EQ(p.Scope(), c.scope);
        EXPECT_EQ(p.LastName(), "L");
        EXPECT_EQ(p.Field("Scope"), c.field) << c.scope;
        ++id;
    }
    CProvider p;
    // Of the rows 10 to 13 only row 10 has scope 1. Its name is first, middle, last and suffix
    // joined by single blanks, so "F", "", "L", "" gives "F  L ".
    EXPECT_EQ(p.count(), 1);
    EXPECT_EQ(p.list(), QStringList({"F  L ", "10", ""}));
}

TEST_P(ProviderRecord, ListsLocalProvidersWithTheirKeys)
{
    // Inserted out of key order, so the list's order 2, 5, 8 has to come from the query and not
    // from the order of insertion.
    addProvider(5, 1, "Carl", "J", "Diaz", "MD");
    addProvider(2, 1, "Ann", "", "Lee", "");
    addProvider(9, 2, "Remote", "", "Doc", "");
    addProvider(8, 1, "Bea", "K", "Moss", "");
    CProvider p;
    EXPECT_EQ(p.count(), 3);
    const QStringList l = p.list("anyuser");
    // Three providers give a name and a key each, and one empty entry closes the list: 3 * 2 + 1 =
    // 7.
    ASSERT_EQ(l.size(), 7);
    // Empty parts keep their blanks: no middle name gives two, no suffix a trailing one.
    EXPECT_EQ(l, QStringList({"Ann  Lee ", "2", "Carl J Diaz MD", "5", "Bea K Moss ", "8", ""}));
    EXPECT_EQ(p.list(), l);  // the user name has no effect
    // count and list leave the record alone.
    EXPECT_FALSE(p.ProviderID().isValid());
    // With several local providers Default takes the first of the list, here key 2.
    p.Default();
    EXPECT_EQ(p.ProviderID().toString(), "2");
    EXPECT_EQ(p.LastName(), "Lee");
}

TEST_P(ProviderRecord, WithoutLocalProvidersNothingIsChosen)
{
    addProvider(4, 2, "Remote", "", "Doc", "");
    CProvider p;
    EXPECT_EQ(p.count(), 0);
    // An empty result is the single entry "NONE" without the closing empty entry, so a caller
    // cannot assume pairs.
    EXPECT_EQ(p.list(), QStringList({"NONE"}));
    p.setProviderID(4);
    p.Default();  // no local provider: the record stays as it was
    EXPECT_EQ(p.ProviderID().toString(), "4");
    EXPECT_EQ(p.LastName(), "Doc");
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_P(ProviderRecord, ExactlyOneLocalProviderIsTheDefault)
{
    addProvider(12, 1, "Only", "", "One", "");
    CProvider p;
    ASSERT_EQ(p.count(), 1);
    p.Default();
    EXPECT_EQ(p.ProviderID().toString(), "12");
    EXPECT_EQ(p.Field("FirstName"), "Only");
}

INSTANTIATE_TEST_SUITE_P(Backends, ProviderRecord, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(ProviderRecordValues, SettersStoreWithoutTheDatabase)
{
    sharedtest::Env env;
    // With no connection to fall back on, a setter that ran a statement could not go unnoticed.
    appinfo::setMainConnectionProvider(nullptr);
    CProvider p;
    EXPECT_EQ(p.Scope(), 0);
    EXPECT_TRUE(p.setScope(1));
    EXPECT_EQ(p.Field("Scope"), "Local Provider");
    // Outside 16 bits the value is refused and the stored one kept.
    EXPECT_FALSE(p.setScope(32768));
    EXPECT_FALSE(p.setScope(-32769));
    EXPECT_EQ(p.Scope(), 1);
    EXPECT_TRUE(p.setScope(-32768));
    p.setLastName("Ng");
    p.setTAXID("12-3456789");
    EXPECT_EQ(p.Field("LastName"), "Ng");
    EXPECT_EQ(p.Field("TAXID"), "12-3456789");
    EXPECT_TRUE(ui::transcript().isEmpty());
}
