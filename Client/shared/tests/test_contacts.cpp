/*
 * Checks e-mail address validation, the state and province seed data, and the lookups and combo
 * list built on that data. Two readers parse the table definition and the seed rows from the
 * source tree, and signal failure with an empty list. One test compares the two files without a
 * database. The fixture then builds the same table in a scratch database for each backend and
 * registers that connection as the main one, so the calls that take no connection reach it too.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include "DbTestEnv.h"
#include "SharedTestSupport.h"
#include "mainModule_contacts.h"

using dbtest::Kind;

// ---- e-mail addresses ----

TEST(EmailCheck, AddressesMailServersTakePass)
{
    // The last two entries sit exactly on the length limits: 64 characters before the "@" and 63
    // in one domain label. The refused list holds the same shapes with one character more.
    const QString accepted[] = {
        "a@b.co",
        "john.smith@example.com",
        "john+invoices@example.com",           // "+" tags
        "user@mail.clinic.example.co.uk",       // subdomains
        "office@example.photography",           // long top-level domains
        "frontdesk@example.museum",
        "o'brien@example.ie",
        "first_last@example.com",               // "_" before the "@"
        "a-b@ex-ample.com",
        "UPPER.Case@Example.COM",
        "1234@123.example.org",
        "user@xn--bcher-kva.example",           // a domain in its ASCII form
        "!#$%&'*+-/=?^_`{|}~@example.com",
        QString(64, 'l') + "@example.com",
        "x@" + QString(63, 'd') + ".com",
    };
    for (const QString& a : accepted)
        EXPECT_TRUE(bIsValidEmail(a)) << a.toStdString();
}

TEST(EmailCheck, AddressesWithoutAUsableDomainOrWithStrayCharactersFail)
{
    // The last entry has labels of 62 letters, each short enough, so only the total refuses it: 2
    // + 4 * 63 + 3 = 257 characters.
    const QString refused[] = {
        "",
        "plainaddress",
        "@example.com",            // no local part
        "user@",                   // no domain
        "user@localhost",          // a domain mail cannot be routed to
        "a.b@c",
        "user@example.com.",       // empty last label
        "user@.example.com",
        "user@example..com",
        "user@exa_mple.com",       // "_" after the "@"
        "two@@example.com",
        "a@b@example.com",
        "john smith@example.com",  // a blank
        " user@example.com",
        "user@example.com ",
        "john,smith@example.com",  // a comma
        "user@example,com",
        QString::fromUtf8("j\u00f6hn@example.com"),  // accented letters
        QString::fromUtf8("user@ex\u00e4mple.com"),
        ".user@example.com",
        "user.@example.com",
        "us..er@example.com",
        "user@-example.com",
        "user@example-.com",
        "user@example.123",        // no top-level domain is all digits
        "user@example.c",          // nor one letter
        "\"quoted\"@example.com",
        QString(65, 'l') + "@example.com",
        "x@" + QString(64, 'd') + ".com",
        "x@" + (QString(62, 'd') + ".").repeated(4) + "com",  // more than 254 characters
    };
    for (const QString& a : refused)
        EXPECT_FALSE(bIsValidEmail(a)) << a.toStdString();
}

// ---- the state and province table ----

namespace {
QString resourcePath(const QString& relative)
{
    // With the variable unset the path starts at "/resources", so the tests need it in their
    // environment.
    return qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/" + relative;
}

// The columns of a table as the definition-file section gives them.
QList<platform::db::ColumnSpec> definitionOf(const QString& table)
{
    // Stays empty when the file or the section is not found; callers must check that before they
    // index into it.
    QList<platform::db::ColumnSpec> cols;
    QFile f(resourcePath("tbldata.txt"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return cols;
    QTextStream in(&f);
    bool inTable = false;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (!inTable) {
            // The whole trimmed line has to match, including case. The heading is skipped by the
            // "continue", so parsing starts on the line after it.
            inTable = line.trimmed() == "[" + table + "]";
            continue;
        }
        const QStringList items = line.split(',');
        // A blank line or the next heading has fewer than six fields and so ends the section.
        if (items.size() < 6)
            break;
        // Fields 0 and 2 are not used. A number field that does not parse becomes 0 without an
        // error.
        cols.push_back({items[1], items[4], items[3].toInt(), items[5].toInt()});
    }
    return cols;
}

// Header and rows of a seed-row file (tab-separated).
QList<QStringList> seedRows(const QString& table)
{
    QList<QStringList> rows;
    QFile f(resourcePath("rsc/" + table + ".tsv"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    // Skipping empty parts drops the piece after the final newline, which would otherwise count as
    // a row. Text mode has already turned CR LF into LF, so the last column carries no stray CR.
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    // Empty cells are kept here, so the later columns do not shift to the left.
    for (const QString& line : lines)
        rows << line.split('\t');
    return rows;
}
}  // namespace

TEST(StateProvinceRows, DefinitionAndSeedRowsAgree)
{
    const auto cols = definitionOf("stateprovince");
    // Fatal, because the lines below index the three columns directly.
    ASSERT_EQ(cols.size(), 3);
    EXPECT_EQ(cols[0].name, "stateprovince");
    EXPECT_EQ(cols[0].indexed, 2);  // the full name is the key
    EXPECT_EQ(cols[1].name, "abbreviation");
    EXPECT_EQ(cols[2].name, "Country");
    for (const auto& c : cols)
        EXPECT_EQ(c.typeWord, "dbText");

    const auto rows = seedRows("stateprovince");
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0], (QStringList{"stateprovince", "abbreviation", "Country"}));
    QSet<QString> names, usa, canada;
    for (int i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 3) << i;
        // Compared in lower case because the lookup ignores case: "New York" and "new york" would
        // be two rows for one key.
        EXPECT_FALSE(names.contains(rows[i][0].toLower())) << rows[i][0].toStdString();
        names << rows[i][0].toLower();
        EXPECT_LE(rows[i][0].size(), cols[0].maxLength);
        EXPECT_EQ(rows[i][1].size(), 2);
        EXPECT_EQ(rows[i][1], rows[i][1].toUpper());
        if (rows[i][2] == "USA")
            usa << rows[i][1];
        else if (rows[i][2] == "Canada")
            canada << rows[i][1];
        else
            ADD_FAILURE() << "country " << rows[i][2].toStdString();
    }
    // The sets drop repeats, so an abbreviation used twice within a country also makes these
    // counts fail.
    EXPECT_EQ(usa.size(), 51);  // the states and DC
    EXPECT_TRUE(usa.contains("DC"));
    EXPECT_EQ(canada.size(), 13);  // provinces and territories
    EXPECT_TRUE(canada.contains("NU"));
}

// Each test gets its own freshly filled table, so a test may delete rows or drop the table without
// affecting the others.
class StateProvince : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    void SetUp() override
    {
        // Comes before the scratch database is created. After a skip TearDown still runs, with db
        // null, so TearDown must not use it.
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        const auto cols = definitionOf("stateprovince");
        ASSERT_FALSE(cols.isEmpty());
        ASSERT_TRUE(db->cn->createTable("stateprovince", cols));
        const auto rows = seedRows("stateprovince");
        ASSERT_FALSE(rows.isEmpty());
        QStringList names;
        for (const QString& c : rows[0]) {
            // The insert uses the column names as the database's catalog has them, since a backend
            // may store them in another case than the seed header.
            const QString real = db->cn->catalogColumnName("stateprovince", c);
            ASSERT_FALSE(real.isEmpty()) << c.toStdString();
            names << "[" + real + "]";
        }
        // Three placeholders, so the seed header must have exactly three columns.
        const QString sql = "INSERT INTO stateprovince(" + names.join(',') + ") VALUES(?,?,?)";
        ASSERT_TRUE(db->cn->beginTransaction());
        for (int i = 1; i < rows.size(); ++i)
            ASSERT_TRUE(db->cn->execute(sql, {rows[i][0], rows[i][1], rows[i][2]}));
        ASSERT_TRUE(db->cn->commitTransaction());
        // The provider holds a plain pointer while db keeps ownership. TearDown clears the
        // provider before the fixture's members are destroyed, so it never hands out a dead
        // connection.
        platform::db::Connection* c = db->cn.get();
        appinfo::setMainConnectionProvider([c] { return c; });
    }
    void TearDown() override { appinfo::setMainConnectionProvider(nullptr); }
};

TEST_P(StateProvince, SpokenNamesGiveTheirAbbreviation)
{
    const struct {
        QString name;
        QString abbreviation;
    } cases[] = {
        {"New York", "NY"},
        {"new york", "NY"},  // the database's comparison ignores case
        {"NEWFOUNDLAND AND LABRADOR", "NL"},
        {"Quebec", "QC"},
        {"District of Columbia", "DC"},
        {"Atlantis", "undefined"},
        {"New York ", "undefined"},  // the name is used as it is
        {"", "undefined"},
        {"x' OR '1'='1", "undefined"},  // a spoken text is a value, never SQL
        {"O'Higgins", "undefined"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(szGetStateAbbreviation(c.name), c.abbreviation) << c.name.toStdString();
    // A name that is not found is an ordinary result and is not reported, unlike the failing query
    // in the next test.
    EXPECT_TRUE(ui::transcript().isEmpty());
    EXPECT_EQ(szGetStateAbbreviation(db->cn.get(), "Texas"), "TX");
}

TEST_P(StateProvince, AFailingLookupIsReportedAndGivesUndefined)
{
    // Without the table the query itself fails, which is a different path from finding no row.
    ASSERT_TRUE(db->cn->dropTable("stateprovince"));
    EXPECT_EQ(szGetStateAbbreviation("Ohio"), "undefined");
    EXPECT_EQ(ui::transcript().size(), 1);  // the query class's own report
    EXPECT_FALSE(env.errLog().isEmpty());
    // This connection was never opened; the caller still gets the same fallback text.
    platform::db::Connection closed;
    EXPECT_EQ(szGetStateAbbreviation(&closed, "Ohio"), "undefined");
}

TEST_P(StateProvince, ComboListsAbbreviationsGroupedByCountry)
{
    // The three rows are inserted in an order that differs from the expected list. AK comes before
    // AL although Alabama precedes Alaska by name and by insertion, so the sort is on the
    // abbreviation. USA comes before Canada, which is not alphabetical.
    ASSERT_TRUE(db->cn->execute("DELETE FROM stateprovince"));
    for (const QStringList& r : {QStringList{"Ontario", "ON", "Canada"}, QStringList{"Alabama", "AL", "USA"},
                                 QStringList{"Alaska", "AK", "USA"}})
        ASSERT_TRUE(db->cn->execute("INSERT INTO stateprovince([stateprovince],[abbreviation],[Country]) VALUES(?,?,?)",
                                    {r[0], r[1], r[2]}));
    QComboBox combo;
    gLoadStateProvinceCombo(&combo);
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items << combo.itemText(i);
    EXPECT_EQ(items, (QStringList{"", "AK", "AL", "--", "ON"}));
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_P(StateProvince, ComboWithTheSeedRows)
{
    QComboBox combo;
    // The old entry must be gone after loading, which shows that the list is replaced and not
    // extended.
    combo.addItem("placeholder");
    gLoadStateProvinceCombo(db->cn.get(), &combo);
    // One empty entry, 51 for the USA, the separator and 13 for Canada make 66: indexes 1 to 51
    // are the USA, 52 the separator and 53 to 65 Canada.
    ASSERT_EQ(combo.count(), 1 + 51 + 1 + 13);
    EXPECT_EQ(combo.itemText(0), "");  // the first entry is made empty
    EXPECT_EQ(combo.itemText(1), "AK");
    EXPECT_EQ(combo.itemText(51), "WY");
    EXPECT_EQ(combo.itemText(52), "--");
    EXPECT_EQ(combo.itemText(53), "AB");
    EXPECT_EQ(combo.itemText(65), "YT");
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_P(StateProvince, AFailingComboQueryLeavesTheList)
{
    ASSERT_TRUE(db->cn->dropTable("stateprovince"));
    QComboBox combo;
    combo.addItems({"NY", "NJ"});
    // A successful load selects index 0, so index 1 shows whether the failed one touched the
    // selection.
    combo.setCurrentIndex(1);
    gLoadStateProvinceCombo(&combo);
    EXPECT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), "NY");
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_EQ(ui::transcript().size(), 1);
}

// The backend's name becomes the suffix of each test name. GoogleTest needs these suffixes to be
// unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, StateProvince, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });
