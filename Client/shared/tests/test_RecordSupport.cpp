/*
 * Feeds tables of sample values to the record helpers that turn stored values into keys, flags and
 * date-times, and compares the results. The last test walks the column definitions instead,
 * checking their type words, their key column and the names the records rely on. No database is
 * opened, so a new input form needs just one more row in its table.
 */
#include <gtest/gtest.h>

#include "RecordSupport.h"
#include "RecordsTestSupport.h"

TEST(RecordSupport, KeysAreWholeNumbersOnly)
{
    struct Case {
        QVariant value;
        bool ok;
        qlonglong key;
    };
    // The value decides, not its spelling: "12.0" passes because it is whole, "12.5" does not.
    // 9000000000 does not fit in 32 bits, so the key must stay a 64-bit number. A bool is refused
    // although QVariant could convert true to 1.
    const Case cases[] = {
        {12, true, 12},          {QVariant(qlonglong(9000000000)), true, 9000000000}, {"12", true, 12},
        {" 12 ", true, 12},      {"12.0", true, 12},  {-1, true, -1},     {"-1", true, -1},
        {"12.5", false, 0},      {"", false, 0},      {QVariant(), false, 0}, {"abc", false, 0},
        {"1 OR 1=1", false, 0},  {"1;DROP", false, 0}, {true, false, 0},  {"1e400", false, 0},
    };
    for (const Case& c : cases) {
        // Starts from 0 for each case, so a key left from the case before cannot pass for this
        // one.
        qlonglong k = 0;
        EXPECT_EQ(records::wholeNumber(c.value, k), c.ok) << c.value.toString().toStdString();
        if (c.ok)
            EXPECT_EQ(k, c.key);
    }
}

TEST(RecordSupport, FlagsAsStored)
{
    struct Case {
        QVariant value;
        bool flag;
    };
    // Unlike a key, a flag has no refusal: null, empty and unknown text such as "maybe" read as
    // false. Both -1 and 1 count as true, as numbers or as text.
    const Case cases[] = {{true, true},      {false, false},  {-1, true},        {1, true},
                          {0, false},        {"True", true},  {"TRUE", true},    {"-1", true},
                          {"False", false},  {"0", false},    {"", false},       {QVariant(), false},
                          {"maybe", false}};
    for (const Case& c : cases)
        EXPECT_EQ(records::readFlag(c.value), c.flag) << c.value.toString().toStdString();
}

TEST(RecordSupport, DateTextsInTheFormsTheProgramMeets)
{
    struct Case {
        const char* text;
        QDateTime expected;  // invalid: no date
    };
    // The month comes first, so "13/5/2024" is refused and not turned round to 13 May. Of the
    // two-digit years, 24 gives 2024 and 45 gives 1945.
    const Case cases[] = {
        {"3/5/2024", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"03/05/2024", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"3/5/24", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"3/5/45", QDateTime(QDate(1945, 3, 5), QTime(0, 0))},
        {"3/5/2024 2:30:15 PM", QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))},
        {"3/5/2024 2:30 am", QDateTime(QDate(2024, 3, 5), QTime(2, 30))},
        {"3/5/2024 14:30:15", QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))},
        {"2024-03-05", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"2024-03-05T14:30:15", QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))},
        {"2024-03-05 14:30:15", QDateTime(QDate(2024, 3, 5), QTime(14, 30, 15))},
        {"March 5, 2024", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"5-Mar-2024", QDateTime(QDate(2024, 3, 5), QTime(0, 0))},
        {"", QDateTime()},
        {"tomorrow", QDateTime()},
        {"13/5/2024", QDateTime()},
        {"2/30/2024", QDateTime()},
        {"12", QDateTime()},
    };
    for (const Case& c : cases) {
        const auto d = records::parseDateText(c.text);
        if (c.expected.isValid()) {
            // Must be fatal: reading *d from an empty optional on the next line would be
            // undefined.
            ASSERT_TRUE(d.has_value()) << c.text;
            EXPECT_EQ(*d, c.expected) << c.text;
        } else {
            EXPECT_FALSE(d.has_value()) << c.text;
        }
    }
}

// The definition sections parse and use only words table creation knows.
TEST(RecordSupport, DefinitionSectionsAreWellFormed)
{
    for (const char* t : {"Provider", "Encounter", "Attachment", "transmedia", "Referrals"}) {
        const auto cols = recordstest::tableColumns(t);
        ASSERT_FALSE(cols.isEmpty()) << t;
        int keys = 0;
        for (const auto& c : cols) {
            EXPECT_TRUE(platform::db::isKnownTypeWord(c.typeWord)) << t << "." << c.name.toStdString();
            // Adds 1 for a column whose indexed value is 2, the mark of the key column; a table
            // must end with exactly one.
            keys += c.indexed == 2;
        }
        EXPECT_EQ(keys, 1) << t;
    }
    // Every column the records read is there.
    const auto has = [](const QString& table, const QStringList& names) {
        QStringList have;
        for (const auto& c : recordstest::tableColumns(table))
            have << c.name;
        // The comparison is case-sensitive, so a column renamed only in its letter case fails here
        // too.
        for (const QString& n : names)
            EXPECT_TRUE(have.contains(n)) << table.toStdString() << "." << n.toStdString();
    };
    has("Referrals", {"number", "mediapref", "address 1", "address 2", "ContactTypeID", "salutation"});
    has("transmedia", {"ID", "media", "isdefault"});
    has("Encounter", {"EncounterID", "EncounterMethodID", "PatientID", "ProviderID", "ForeignProviderID",
                      "LocationID", "EncounterDate", "Outgoing", "Description", "Transport"});
    has("Attachment", {"AttachmentID", "AttachmentType", "EncounterID", "Description", "Category", "Archived",
                       "Deleted", "Origin", "Filename", "EntryDate", "OriginDate", "Orientation", "Locked",
                       "InUseBy"});
    has("Provider", {"ProviderID", "ProviderType", "Scope", "Password", "ForeignProviderID", "TAXID"});
}
