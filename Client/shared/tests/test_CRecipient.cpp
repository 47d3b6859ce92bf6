/*
 * Checks how CRecipient turns the preference number of a contact into an ordered collection of
 * receipt media, on SQLite and PostgreSQL. Setting type 1 on a recipient that already has an ID
 * starts the load: the Referrals row gives mediapref, whose decimal digits are read from left to
 * right as media IDs, and transmedia gives each ID its name. The order of calls therefore matters,
 * ID first and type second. Problems in the stored data go to the error log and not to the user.
 * The last test shows which calls leave the database alone.
 */
#include <gtest/gtest.h>

#include "CRecipient.h"
#include "DbTestEnv.h"
#include "RecordsTestSupport.h"
#include "SharedTestSupport.h"

using dbtest::Kind;

class RecipientRecord : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        recordstest::createTables(db->cn.get(), {"Referrals", "transmedia"});
        // Only transmedia is filled here; Referrals stays empty, so each test decides which
        // contacts exist.
        recordstest::loadRows(db->cn.get(), "transmedia");
        platform::db::Connection* c = db->cn.get();
        appinfo::setMainConnectionProvider([c] { return c; });
    }
    void TearDown() override { appinfo::setMainConnectionProvider(nullptr); }
    // mediapref is a variant so that a test can store Null as well as a number.
    void addContact(int number, const QVariant& mediapref)
    {
        ASSERT_TRUE(db->cn->execute("INSERT INTO Referrals([number],[lastName],[ContactTypeID],[mediapref]) "
                                    "VALUES(?,?,?,?)",
                                    {number, "Contact", 1, mediapref}))
            << db->cn->lastError().toStdString();
    }
    // Turns the collection into texts such as "3:email" that compare in order. It dereferences the
    // optional unchecked, so a load must have filled it before.
    static QStringList prefs(const CRecipient& r)
    {
        QStringList out;
        for (const CReceiptPref& p : *r.ReceiptPrefs())
            out << QString("%1:%2").arg(p.ID()).arg(p.Media());
        return out;
    }
};

TEST_P(RecipientRecord, TheSeededMediaAreTheOnesDeliveryKnows)
{
    QStringList media;
    for (int id : {1, 2, 3})
        media << db->cn->scalar("SELECT [media] FROM transmedia WHERE [ID]=?", {id}).toString();
    EXPECT_EQ(media, QStringList({"postal mail", "fax", "email"}));
}

TEST_P(RecipientRecord, AContactsPreferencesLoadInStoredOrderWithTheirNames)
{
    addContact(10, 31);
    addContact(11, 232);
    struct Case {
        int number;
        QStringList expected;
    };
    // 31 is read as 3 and then 1, not sorted. 232 gives fax, email and fax again: a repeated digit
    // stays a second entry.
    for (const Case& c : {Case{10, {"3:email", "1:postal mail"}}, Case{11, {"2:fax", "3:email", "2:fax"}}}) {
        CRecipient r;
        r.setID(c.number);
        r.setDocumentID("P1-03052024-7a");
        ASSERT_TRUE(r.setRecType(1));
        ASSERT_TRUE(r.ReceiptPrefs().has_value());
        EXPECT_EQ(prefs(r), c.expected) << c.number;
    }
    // The ID may come as text of the number, as a document's rows hand it over.
    CRecipient r;
    r.setID("10");
    r.setRecType(1);
    EXPECT_EQ(prefs(r), QStringList({"3:email", "1:postal mail"}));
    EXPECT_TRUE(env.errLog().isEmpty());
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_P(RecipientRecord, NoPreferenceGivesAnEmptyCollection)
{
    addContact(20, 0);
    addContact(21, QVariant());
    // 0 and Null: a contact who ticked no medium; 99 a contact that is not there;
    // a patient ID under type 1 names no contact.
    for (const QVariant& id : {QVariant(20), QVariant(21), QVariant(99), QVariant("PAT-7")}) {
        CRecipient r;
        r.setID(id);
        r.setRecType(1);
        // The optional holds an empty collection here. That differs from a recipient whose load
        // never ran, where the optional has no value at all.
        ASSERT_TRUE(r.ReceiptPrefs().has_value()) << id.toString().toStdString();
        EXPECT_TRUE(r.ReceiptPrefs()->isEmpty()) << id.toString().toStdString();
    }
    EXPECT_TRUE(env.errLog().isEmpty());
    EXPECT_TRUE(ui::transcript().isEmpty());
}

TEST_P(RecipientRecord, AMediumWithoutARowKeepsItsNumberAndLogsOneLine)
{
    addContact(30, 19);
    CRecipient r;
    r.setID(30);
    r.setRecType(1);
    // 19 splits into 1, which has a name, and 9, which has no transmedia row. The 9 stays in the
    // collection with an empty name.
    EXPECT_EQ(prefs(r), QStringList({"1:postal mail", "9:"}));
    const QString log = env.errLog();
    EXPECT_EQ(log.count("Error in GetReceiptTypeNameFromID: no data found for transmedia type 9"), 1);
    EXPECT_EQ(log.count("\n"), 1);
}

TEST_P(RecipientRecord, ANegativeStoredValueKeepsWhatWasReadAndLogs)
{
    addContact(31, -13);
    CRecipient r;
    r.setID(31);
    r.setRecType(1);
    ASSERT_TRUE(r.ReceiptPrefs().has_value());
    // Reading -13 from the left meets the minus sign first, which is no digit, so nothing had been
    // added when the load stopped.
    EXPECT_TRUE(r.ReceiptPrefs()->isEmpty());
    // The 13 in the message is the error number of a type mismatch in Visual Basic, not the digits
    // of the stored -13.
    EXPECT_TRUE(env.errLog().contains("Error in CRecipient.RecType: 13 Type mismatch"));
}

TEST_P(RecipientRecord, TypeOneTwiceRebuildsTheCollection)
{
    addContact(40, 1);
    CRecipient r;
    r.setID(40);
    r.setRecType(1);
    EXPECT_EQ(prefs(r), QStringList({"1:postal mail"}));
    ASSERT_TRUE(db->cn->execute("UPDATE Referrals SET [mediapref]=? WHERE [number]=?", {23, 40}));
    r.setRecType(1);
    // 23 gives 2 and 3. The 1 from the first load is gone, so the second load replaces the
    // collection and does not append to it.
    EXPECT_EQ(prefs(r), QStringList({"2:fax", "3:email"}));
    // Setting the ID afterwards does not reload.
    r.setID(41);
    EXPECT_EQ(prefs(r), QStringList({"2:fax", "3:email"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RecipientRecord, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(RecipientValues, TypeBeforeIDOrPatientTypeTouchNoDatabase)
{
    sharedtest::Env env;
    // No connection at all: any statement would be reported in a box.
    appinfo::setMainConnectionProvider(nullptr);
    CRecipient r;
    EXPECT_FALSE(r.ID().isValid());
    EXPECT_EQ(r.RecType(), 0);
    EXPECT_FALSE(r.MainRecipient());
    r.setRecType(1);  // before ID: nothing to load
    EXPECT_FALSE(r.ReceiptPrefs().has_value());
    r.setID("PAT-7");
    // Type 2 loads nothing even though an ID is set.
    r.setRecType(2);
    EXPECT_EQ(r.RecType(), 2);
    EXPECT_FALSE(r.ReceiptPrefs().has_value());
    // Outside 16 bits the type is refused and kept.
    EXPECT_FALSE(r.setRecType(40000));
    EXPECT_EQ(r.RecType(), 2);
    EXPECT_TRUE(ui::transcript().isEmpty());

    r.setName("Dr. Ann Lee");
    r.setMainRecipient(true);
    // The address keeps its line break as given; the setters store text unchanged.
    r.setAddress("12 Main St\r\nSpringfield, IL 62701");
    r.setEmail("alee@example.org");
    r.setFaxNumber("(217) 555-0101");
    r.setDegree("MD");
    r.setSalutation("Dear Dr. Lee:");
    r.setGreeting("Ann");
    r.setDocumentID("P1-03052024-7a");
    EXPECT_EQ(r.Name(), "Dr. Ann Lee");
    EXPECT_TRUE(r.MainRecipient());
    EXPECT_EQ(r.Address(), "12 Main St\r\nSpringfield, IL 62701");
    EXPECT_EQ(r.Salutation(), "Dear Dr. Lee:");
    EXPECT_EQ(r.DocumentID(), "P1-03052024-7a");

    CReceiptPref p;
    EXPECT_EQ(p.ID(), 0);
    p.setID(3);
    // The ID and the name are independent: 3 is email in transmedia, yet the name set here stays,
    // because a preference looks nothing up by itself.
    p.setMedia("postal mail");
    EXPECT_EQ(p.Media(), "postal mail");
}
