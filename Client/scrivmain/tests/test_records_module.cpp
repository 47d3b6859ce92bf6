// The shared entry module of the record editors: contact links and keys, the
// finalized flag, display names, the completion pattern, remembered entries,
// and the stored form of preferred media.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "MediaPref.h"
#include "RecordEditorsTestEnv.h"
#include "records/LikePattern.h"
#include "settings.h"

using dbtest::Kind;

class RecordsModule : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordeditors::Env> env;
    void SetUp() override { env = std::make_unique<recordeditors::Env>(GetParam()); }
    void TearDown() override { env.reset(); }
};

TEST_P(RecordsModule, LinksAreAddedOncePerPairAndNeverMovedFromAnotherPatient)
{
    // A new pair on an empty table takes key 1.
    setReferralKey("P1", 7);
    EXPECT_EQ(env->links(), "1:7:P1");
    // The same pair again adds nothing.
    setReferralKey("P1", 7);
    EXPECT_EQ(env->links(), "1:7:P1");
    // Another patient of the same contact gets a link of its own; P1's stays.
    setReferralKey("P2", 7);
    EXPECT_EQ(env->links(), "1:7:P1 2:7:P2");
    EXPECT_TRUE(bAddReferralKey(9, "P1"));
    EXPECT_EQ(env->links(), "1:7:P1 2:7:P2 3:9:P1");
    // -1 removes the patient's first link by key, and nothing without links.
    setReferralKey("P1", -1);
    EXPECT_EQ(env->links(), "2:7:P2 3:9:P1");
    setReferralKey("P9", -1);
    EXPECT_EQ(env->links(), "2:7:P2 3:9:P1");
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
}

TEST_P(RecordsModule, NextKeysOnEmptyAndFilledTables)
{
    EXPECT_EQ(lGetNextRfKeyID(1), 1);
    EXPECT_EQ(lGetNextRfKeyID(0), 1);
    env->contact(41, "Ann", "Lee");
    env->link(5, 41, "P1");
    EXPECT_EQ(lGetNextRfKeyID(1), 6);
    EXPECT_EQ(lGetNextRfKeyID(0), 42);
}

// A contact's row lost while its link to a patient and its place among a
// document's recipients stay: a new contact is proposed and stored under a
// number beyond both, never the lost one's, which would make it that
// patient's contact and that document's recipient.
TEST_P(RecordsModule, ANewContactIsNeverGivenTheNumberALostOneLeftItsLinksUnder)
{
    env->tables({"DocumentContacts"});
    env->contact(41, "Ann", "Lee");
    env->link(5, 57, "P1");
    ASSERT_TRUE(env->cn->execute("insert into DocumentContacts (ID,documentID,Main_Recip,referralID,patientID) "
                                 "values (1,'P1-01012025-7',-1,63,'P1')"));
    EXPECT_EQ(lGetNextRfKeyID(0), 64);
    long number = 0;
    QString why;
    ASSERT_TRUE(bAddReferral({{"lastName", QString("Newcontact")}}, "P2", number, &why)) << why.toStdString();
    EXPECT_EQ(number, 64);
    EXPECT_EQ(env->links(), "5:57:P1 6:64:P2");
}

TEST_P(RecordsModule, FinalizedFlagAndMissingRow)
{
    ASSERT_TRUE(env->cn->execute("insert into printinfo (referenceID,finalized) values ('D1',?)", {-1}))
        << env->cn->lastError().toStdString();
    ASSERT_TRUE(env->cn->execute("insert into printinfo (referenceID,finalized) values ('D2',?)", {0}))
        << env->cn->lastError().toStdString();
    EXPECT_TRUE(IsFinalized("D1"));
    EXPECT_FALSE(IsFinalized("D2"));
    EXPECT_FALSE(IsFinalized("D3"));
    EXPECT_EQ(env->errLog().count("Error in frmEntryModule.IsFinalized: No data found in table printinfo for document id D3."), 1);
}

TEST_P(RecordsModule, DisplayNames)
{
    ASSERT_TRUE(env->cn->execute("insert into Referrals (number,firstName,middleInitial,lastName,degree) values "
                                 "(1,'First','M','Last','Deg'),(2,'Ann',NULL,'Lee',''),(3,'Bo','','Ray',NULL)"));
    const QList<QPair<long, QString>> cases = {
        {1, "First M Last, Deg"}, {2, "Ann Lee"}, {3, "Bo Ray"}, {99, ""}, {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(szGetReferralName(c.first), c.second) << c.first;
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordsModule, RECORDSDB_PARAMS);

TEST(RecordsPattern, CaseSensitiveWildcardRule)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"Smith", "Sm*", true},       {"Smith", "sm*", false},       {"12 Oak Street", "#2*", true},
        {"#2 Main", "#2*", false},    {"Dr.", "Dr*", true},          {"Smythe", "Sm?the*", true},
        {"Smith", "S[lm]ith", true},  {"Snith", "S[!m]ith", true},   {"Smith", "S[a-l]ith", false},
        {"", "*", true},              {"abc", "a*c", true},          {"abcd", "a*c", false},
        {"a*b", "a[*]b", true},       {"x", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordentry::likeMatch(c.text, c.pattern), c.match) << c.text << " / " << c.pattern;
    bool valid = true;
    EXPECT_FALSE(recordentry::likeMatch("S[m", "S[m*", &valid));
    EXPECT_FALSE(valid);
}

class RecordsSavedEntries : public ::testing::Test {
protected:
    std::unique_ptr<recordeditors::Env> env;
    void SetUp() override { env = std::make_unique<recordeditors::Env>(Kind::SQLite); }
};

TEST_F(RecordsSavedEntries, NineKeysThenKeyZeroAndNoDuplicates)
{
    for (int i = 1; i <= 9; ++i)
        vSaveDBSaveEntries("CITY", QString("Town%1").arg(i));
    QStringList expected;
    for (int i = 1; i <= 9; ++i)
        expected << QString("Town%1").arg(i);
    EXPECT_EQ(savedEntriesOf("CITY"), expected);
    EXPECT_TRUE(GetSetting("scrivmain.exe", "DBSave", "CITY9").isEmpty());
    // The tenth new value replaces key 0; a known one changes nothing.
    vSaveDBSaveEntries("CITY", "Town10");
    EXPECT_EQ(GetSetting("scrivmain.exe", "DBSave", "CITY0"), "Town10");
    vSaveDBSaveEntries("CITY", "Town5");
    vSaveDBSaveEntries("CITY", "");
    EXPECT_EQ(GetSetting("scrivmain.exe", "DBSave", "CITY0"), "Town10");
    EXPECT_TRUE(GetSetting("scrivmain.exe", "DBSave", "CITY9").isEmpty());
}

TEST_F(RecordsSavedEntries, CompletionTakesTheFirstSortedMatchAndKeepsCommasWhole)
{
    for (const char* v : {"Smythe", "Smith, Jr", "Jones"})
        vSaveDBSaveEntries("LASTNAME", v);
    EXPECT_EQ(szMatchSavedEntry("LASTNAME", "Sm"), "Smith, Jr");
    EXPECT_EQ(szMatchSavedEntry("LASTNAME", "Smy"), "Smythe");
    EXPECT_EQ(szMatchSavedEntry("LASTNAME", "sm"), "sm");
    EXPECT_EQ(szMatchSavedEntry("LASTNAME", "Xy"), "Xy");
    EXPECT_EQ(szMatchSavedEntry("FIRSTNAME", "Al"), "Al");
    for (const char* v : {"100", "25", "3"})
        vSaveDBSaveEntries("ROOM", v);
    // Numbers sort by value.
    EXPECT_EQ(szMatchSavedEntry("ROOM", "*"), "3");
}

TEST(RecordsSavedEntriesRule, IdentifiersAndDatesAreNotRemembered)
{
    EXPECT_TRUE(isExcludedFromSavedEntries("ACCOUNTNUMBER", "text"));
    EXPECT_TRUE(isExcludedFromSavedEntries("PATIENTID", "text"));
    EXPECT_TRUE(isExcludedFromSavedEntries("SSNUMBER", "ssnumber"));
    EXPECT_TRUE(isExcludedFromSavedEntries("BIRTHDATE", "date"));
    EXPECT_FALSE(isExcludedFromSavedEntries("CITY", "text"));
    EXPECT_FALSE(isExcludedFromSavedEntries("HOMEPHONE", "phone"));
}

TEST(RecordsMediaPref, EncodeDecodeAndRefusals)
{
    short v = -1;
    EXPECT_TRUE(mediapref::encode({1, 3}, v));
    EXPECT_EQ(v, 13);
    EXPECT_EQ(mediapref::decode(QVariant(13)), (QList<short>{1, 3}));
    EXPECT_EQ(mediapref::decode(QVariant("0")), QList<short>{});
    EXPECT_EQ(mediapref::decode(QVariant()), QList<short>{});
    EXPECT_TRUE(mediapref::encode({}, v));
    EXPECT_EQ(v, 0);
    QString why;
    EXPECT_FALSE(mediapref::encode({0, 1}, v, &why));
    EXPECT_TRUE(why.contains("medium ID 0"));
    EXPECT_FALSE(mediapref::encode({12}, v, &why));
    EXPECT_FALSE(mediapref::encode({4, 5, 6, 7, 8}, v, &why));
    EXPECT_TRUE(why.contains("45678 is above 32767"));
    EXPECT_FALSE(mediapref::encode({1, 2, 3, 4, 5, 6}, v, &why));
    EXPECT_TRUE(mediapref::encode({1, 2, 3, 4, 5}, v));
    EXPECT_EQ(v, 12345);
    bool ok = true;
    EXPECT_EQ(mediapref::decode(QVariant("1x3"), &ok), QList<short>{1});
    EXPECT_FALSE(ok);
}

// The telephone and social security rules both editors type by: each case is
// typed one character at a time, the rule running after each change.
TEST(RecordsEntryRules, PhoneAndSocialSecurityAsTyped)
{
    struct Case {
        void (*rule)(QLineEdit*);
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {formatPhoneEntry, "", ""},
        {formatPhoneEntry, "5", "(5"},
        {formatPhoneEntry, "555", "(555) "},
        {formatPhoneEntry, "5551", "(555) 1"},
        {formatPhoneEntry, "555123", "(555) 123-"},
        {formatPhoneEntry, "5551234567", "(555) 123-4567"},
        {formatPhoneEntry, "55512345678", "(555) 123-45678"},
        // Separators typed by the user are never doubled; the digits keep their order.
        {formatPhoneEntry, "217-555-0300", "(217) 555-0300"},
        {formatPhoneEntry, "(217) 555-0300", "(217) 555-0300"},
        {formatPhoneEntry, "217 555 0300", "(217) 555-0300"},
        {formatPhoneEntry, "5551234567 ext 12", "(555) 123-4567 ext 12"},
        {formatPhoneEntry, "a12", "a12"},
        {formatSSEntry, "12", "12"},
        {formatSSEntry, "123", "123-"},
        {formatSSEntry, "12345", "123-45-"},
        {formatSSEntry, "123456789", "123-45-6789"},
    };
    for (const Case& c : cases) {
        QLineEdit box;
        for (const QChar ch : QString(c.typed)) {
            box.setText(box.text() + ch);
            c.rule(&box);
        }
        EXPECT_EQ(box.text(), c.shown) << c.typed;
        EXPECT_EQ(box.cursorPosition(), box.text().size()) << c.typed;
    }
    // A number pasted or stored whole takes the same form; other texts stay.
    EXPECT_EQ(formattedPhoneText("217-555-0300"), "(217) 555-0300");
    EXPECT_EQ(formattedPhoneText("(217)555-0300"), "(217) 555-0300");
    EXPECT_EQ(formattedPhoneText("217.555.0300"), "217.555.0300");
    EXPECT_EQ(formattedPhoneText("+1 217 555 0300"), "+1 217 555 0300");
    EXPECT_EQ(formattedPhoneText("1-217-555-0300"), "1-217-555-0300");
}
