// The library build tool: definition sections, rows files, the list file and
// the database build, on SQLite and PostgreSQL.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

#include "DbTestEnv.h"
#include "LibraryBuilder.h"
#include "LibraryDefinition.h"
#include "LibraryRows.h"
#include "LibrarySetupList.h"
#include "Recordset.h"
#include "BuildPaths.h"

using namespace scrivlib;

namespace {
// The directory comes from a compile-time macro, so the tests do not depend on the working
// directory. The definition file lies one level above it, the sample rows in its familypractice
// folder.
const QString kSourceDir = QString::fromUtf8(SCRIV_LIBRARY_SOURCE_DIR);

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller has
// to check for empty text before it judges the content.
QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The ASSERT leaves only this helper: the calling test records the failure but runs on. The file
// is opened without text translation, so \r\n and \n reach the disk as given, and it is closed on
// return, before the code under test reads it.
void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Returns the sections in file order, which the comparison by position relies on. EXPECT stands
// here because gtest's ASSERT macros need a function returning void; after a failed read the
// caller gets whatever the reader left in the list.
QList<DefinitionTable> libraryTables()
{
    QList<DefinitionTable> tables;
    QString error;
    EXPECT_TRUE(readDefinitionFile(kSourceDir + "/../tbldata.txt", tables, &error)) << error.toStdString();
    return onlyLibraryTables(tables);
}

// One expected column: its name, type word and size (-1: any size the implementer chose).
struct Col {
    const char* name;
    const char* type;
    // For a column that is not text, 0 is a real expectation: the parsed maxLength must then be 0
    // as well.
    int size;
};
}  // namespace

// The columns, types and sizes the program's readers and writers rely on; a
// wrong type or a missing column here breaks every database made from them.
TEST(LibraryDefinition, SectionsGiveTheColumnsTheProgramReads)
{
    const QString text = readText(kSourceDir + "/../tbldata.txt");
    ASSERT_FALSE(text.isEmpty());
    // The check covers the whole definition text, including sections that onlyLibraryTables leaves
    // out below.
    EXPECT_EQ(definitionProblems(text), QStringList());

    const QList<DefinitionTable> tables = libraryTables();
    // Tables and columns are compared by position, so the order here must follow the file. The key
    // check further down exempts index 5, sysFldID, whose first column is a text and not a record
    // number; a table put in before it moves that index.
    const QList<std::pair<QString, QList<Col>>> expected = {
        {"Templates",
         {{"ID", "dbLong", 0}, {"doctype", "dbInteger", 0}, {"level1", "dbText", 125}, {"level2", "dbText", 125},
          {"level3", "dbText", 125}, {"templateName", "dbText", 125}, {"clsList", "dbText", 255},
          {"specialty", "dbText", 25}, {"ordinal", "dbSingle", 0}, {"modified", "dbBoolean", 0}}},
        {"Insertables",
         {{"ID", "dbLong", 0}, {"Class", "dbText", 75}, {"Class2", "dbText", 75}, {"Class3", "dbText", 75},
          {"Class4", "dbText", 75}, {"level1", "dbText", 125}, {"level2", "dbText", 125}, {"level3", "dbText", 125},
          {"insText", "dbMemo", 0}, {"specialty", "dbText", 25}, {"uid", "dbText", 75}, {"ordinal", "dbSingle", 0},
          {"modified", "dbBoolean", 0}}},
        {"Classes",
         {{"ID", "dbLong", 0}, {"className", "dbText", 75}, {"displayName", "dbText", 35},
          {"detailName", "dbText", 50}, {"menu", "dbText", 75}, {"specialty", "dbText", 25},
          {"ordinal", "dbSingle", 0}, {"modified", "dbBoolean", 0}}},
        {"UserFields",
         {{"ID", "dbLong", 0}, {"UFText", "dbText", 255}, {"UFName", "dbText", 255}, {"SubSpecialty", "dbText", -1},
          {"specialty", "dbText", 25}, {"modified", "dbBoolean", 0}}},
        {"UserFieldValues",
         {{"ID", "dbLong", 0}, {"UFVID", "dbText", -1}, {"UFValue", "dbText", -1}, {"DefaultValue", "dbBoolean", 0},
          {"UFText", "dbText", 255}, {"Specialty", "dbText", 25}, {"SubSpecialty", "dbText", -1},
          {"modified", "dbBoolean", 0}, {"Ordinal", "dbInteger", 0}}},
        {"sysFldID",
         {{"fldText", "dbText", -1}, {"tableName", "dbText", -1}, {"fieldName", "dbText", -1},
          {"EncounterCode", "dbText", -1}, {"modified", "dbBoolean", 0}}},
        {"VcCmds",
         {{"referenceID", "dbLong", 0}, {"procName", "dbText", -1}, {"VCmd", "dbText", -1},
          {"description", "dbText", -1}, {"sysArea", "dbText", -1}, {"cmdType", "dbText", -1},
          {"fileInfo", "dbText", -1}, {"specialty", "dbText", -1}}},
        {"cmdMacros",
         {{"referenceID", "dbLong", 0}, {"procName", "dbText", -1}, {"VCmd", "dbText", -1},
          {"description", "dbText", -1}, {"sysArea", "dbText", -1}, {"cmdType", "dbText", -1},
          {"procList", "dbMemo", 0}, {"ShowInPatientsTab", "dbBoolean", 0}, {"specialty", "dbText", -1}}},
    };
    // The loops index both lists by the same counter, so the sizes must agree first. A fatal check
    // stops the test before an index could run past the shorter list.
    ASSERT_EQ(tables.size(), expected.size());
    for (int t = 0; t < expected.size(); ++t) {
        const DefinitionTable& table = tables[t];
        SCOPED_TRACE(table.name.toStdString());
        EXPECT_EQ(table.name, expected[t].first);
        const QList<Col>& cols = expected[t].second;
        ASSERT_EQ(table.columns.size(), cols.size());
        for (int c = 0; c < cols.size(); ++c) {
            const DefinitionColumn& col = table.columns[c];
            EXPECT_EQ(col.name, cols[c].name);
            EXPECT_EQ(col.typeWord, cols[c].type) << cols[c].name;
            // A size of -1 skips the exact comparison, but a text column must still have a
            // positive size by the check that follows.
            if (cols[c].size >= 0)
                EXPECT_EQ(col.maxLength, cols[c].size) << cols[c].name;
            if (col.typeWord == "dbText")
                EXPECT_GT(col.maxLength, 0) << cols[c].name;
            // Only the record number is the key; the merge matches rows on other columns.
            EXPECT_EQ(col.indexed == 2, c == 0 && t != 5) << cols[c].name;
        }
    }
    // System fields are matched on their text; two rows with one text cannot be told apart.
    EXPECT_EQ(findTable(tables, "sysFldID")->column("fldText")->indexed, 1);
}

TEST(LibraryDefinition, LintFindsWhatTheReaderWouldSwallow)
{
    // Each pair holds a definition text and a fragment of the message it must cause. The fourth
    // and fifth texts differ only in case (ID and id, A and a), so names count as equal without
    // regard to case. In the last one the dbText row has five fields where the others have six,
    // and that row therefore ends table A.
    const QList<std::pair<QString, QString>> cases = {
        {"[A]\n1,ID,id,0,dbLong,2\n[B]\n1,ID,id,0,dbLong,2\n", "section line directly after table A"},
        {"[A]\n1,ID,id,0,dbLong,2\n\n[B]\n\n", "table B has no columns"},
        {"[A]\n1,ID,id,0,dbLongInteger,2\n", "unknown type word dbLongInteger"},
        {"[A]\n1,ID,id,0,dbLong,2\n1,id,id,0,dbLong,0\n", "column id of A is defined twice"},
        {"[A]\n1,ID,id,0,dbLong,2\n\n[a]\n1,ID,id,0,dbLong,2\n", "table a is defined twice"},
        {"[A]\n1,ID,id,x,dbLong,2\n", "must be whole numbers"},
        {"[A]\n1,ID,id,0,dbLong,2\n1,Name,name,50,dbText\n[B]\n", "line ends table A but is not empty"},
    };
    // The messages are joined and searched for the fragment, so a text may cause further messages
    // without failing here.
    for (const auto& [text, problem] : cases) {
        const QStringList found = definitionProblems(text);
        EXPECT_TRUE(found.join("|").contains(problem)) << text.toStdString() << " -> " << found.join("|").toStdString();
    }
    // The counterpart to the faulty texts: with an empty line between the sections and CR LF line
    // ends, no message at all may come.
    EXPECT_EQ(definitionProblems("[A]\r\n1,ID,id,0,dbLong,2\r\n\r\n[B]\r\n1,ID,id,0,dbLong,2\r\n"), QStringList());

    // The reader itself keeps the schema library's rules: a swallowed section is lost.
    QList<DefinitionTable> tables;
    // The line [B] ends table A and is used up by that, so B's column row belongs to no section.
    // Reading resumes at [C], which leaves two tables, A and C, and the call still succeeds.
    ASSERT_TRUE(parseDefinitionText("[A]\n1,ID,id,0,dbLong,2\n[B]\n1,ID,id,0,dbLong,2\n\n[C]\n1,X,x,0,dbLong,0\n",
                                    tables, nullptr));
    ASSERT_EQ(tables.size(), 2);
    EXPECT_EQ(tables[0].name, "A");
    EXPECT_EQ(tables[1].name, "C");
    // The list still holds A and C from the call before. That it is empty afterwards shows that a
    // failed parse clears its output and does not leave old or partial tables behind.
    EXPECT_FALSE(parseDefinitionText("[A]\n1,ID,id,zero,dbLong,2\n", tables, nullptr));
    EXPECT_TRUE(tables.isEmpty());
}

// The raw cells are C++ literals, so each doubled backslash is a single one in a rows file. An
// escaped n becomes CR LF, the line end used in stored texts. \N means Null only as the whole
// cell; an empty cell is empty text, not Null.
TEST(LibraryRows, CellEscapes)
{
    // When ok is false, text and isNull are not compared; a refused cell only has to come with a
    // message.
    struct Case {
        QString raw;
        bool ok;
        QString text;
        bool isNull;
    };
    const QList<Case> cases = {
        {"plain", true, "plain", false},
        {"line\\nbreak", true, "line\r\nbreak", false},
        {"a\\tb", true, "a\tb", false},
        {"c:\\\\dir", true, "c:\\dir", false},
        {"\\N", true, "", true},
        {"", true, "", false},
        {"x\\N", false, "", false},
        {"cr\\r", false, "", false},
        {"ends\\", false, "", false},
    };
    // The outputs are fresh for each case, so a value left over from the case before cannot
    // satisfy the comparison.
    for (const Case& c : cases) {
        QString text;
        bool isNull = false;
        QString error;
        EXPECT_EQ(decodeCell(c.raw, text, isNull, &error), c.ok) << c.raw.toStdString();
        if (c.ok) {
            EXPECT_EQ(text, c.text) << c.raw.toStdString();
            EXPECT_EQ(isNull, c.isNull) << c.raw.toStdString();
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// Conversion refuses what does not fit and never shortens or wraps it: in a text column of size 5,
// \"abcde\" passes and \"abcdef\" fails.
TEST(LibraryRows, CellsConvertByColumnTypeAndMustFit)
{
    struct Case {
        DefinitionColumn column;
        QString text;
        bool ok;
        QVariant value;  // invalid: Null
    };
    // Builds a column with just the parts these cases vary; size 0 is for types that have no
    // length.
    auto col = [](const char* type, short size = 0) {
        DefinitionColumn c;
        c.name = "c";
        c.typeWord = type;
        c.maxLength = size;
        return c;
    };
    // The numbers sit on the edges of the types: 40000 is above 32767, the top of a 16-bit
    // dbInteger, and 2147483648 is one above the top of a 32-bit dbLong. An empty cell stays empty
    // text in a dbText column but becomes Null in a dbInteger one. Yes is stored as -1, whether
    // the cell says True or -1.
    const QList<Case> cases = {
        {col("dbText", 5), "abcde", true, "abcde"},
        {col("dbText", 5), "abcdef", false, {}},
        {col("dbText", 5), "", true, QString("")},
        {col("dbMemo"), QString(3000, 'x'), true, QString(3000, 'x')},
        {col("dbInteger"), "-32768", true, -32768},
        {col("dbInteger"), "40000", false, {}},
        {col("dbInteger"), "", true, {}},
        {col("dbLong"), "2147483647", true, 2147483647},
        {col("dbLong"), "2147483648", false, {}},
        {col("dbLong"), "12a", false, {}},
        {col("dbSingle"), "1.5", true, 1.5},
        {col("dbSingle"), "1,5", false, {}},
        {col("dbBoolean"), "True", true, -1},
        {col("dbBoolean"), "False", true, 0},
        {col("dbBoolean"), "-1", true, -1},
        {col("dbBoolean"), "yes", false, {}},
        {col("dbDate"), "2024-02-29", true, QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {col("dbDate"), "29.02.2024", false, {}},
    };
    for (const Case& c : cases) {
        QVariant v;
        QString error;
        const bool ok = convertCell(c.column, c.text, false, v, &error);
        EXPECT_EQ(ok, c.ok) << c.column.typeWord.toStdString() << " " << c.text.left(20).toStdString();
        // Values are compared only when the cell was rightly accepted; a wrong verdict is already
        // reported above. Validity is compared first, so that Null and a zero or empty value
        // cannot pass for each other.
        if (ok && c.ok) {
            EXPECT_EQ(v.isValid(), c.value.isValid()) << c.text.toStdString();
            if (c.value.isValid())
                EXPECT_EQ(v, c.value) << c.text.toStdString();
        }
    }
    // A number must not depend on the machine's locale.
    QLocale::setDefault(QLocale(QLocale::German));
    // In the German locale the comma is the decimal sign, so a conversion that used the default
    // locale would not read 2.25 as meant. The default is set for the whole process; the checks
    // here are not fatal, so the line that sets it back is reached even when they fail.
    QVariant v;
    EXPECT_TRUE(convertCell(col("dbSingle"), "2.25", false, v, nullptr));
    EXPECT_DOUBLE_EQ(v.toDouble(), 2.25);
    QLocale::setDefault(QLocale::c());
}

// The header ties cells to columns by name, so the column order is free, but each column of the
// table must appear exactly once and in the definition's spelling.
TEST(LibraryRows, HeaderNamesEveryColumnOnceAndRowsFitIt)
{
    DefinitionTable table;
    QList<DefinitionTable> tables;
    // The table has a dbLong ID, a dbText Name of size 10 and a dbBoolean On. \"NameTooLong\" has
    // 11 characters, one more than Name takes.
    ASSERT_TRUE(parseDefinitionText("[T]\n1,ID,id,0,dbLong,2\n1,Name,name,10,dbText,0\n1,On,on,0,dbBoolean,0\n",
                                    tables, nullptr));
    table = tables[0];
    const QList<std::pair<QString, bool>> cases = {
        {"ID\tName\tOn\n1\tA\tTrue\n", true},
        {"On\tID\tName\n\n0\t2\tB\n", true},                 // any order; empty lines ignored
        {"ID\tName\n1\tA\n", false},                         // On missing
        {"ID\tName\tOn\tExtra\n1\tA\tTrue\tx\n", false},     // not a column
        {"ID\tName\tName\tOn\n1\tA\tA\tTrue\n", false},      // named twice
        {"id\tName\tOn\n1\tA\tTrue\n", false},               // spelled otherwise than the definition
        {"ID\tName\tOn\n1\tA\n", false},                     // a cell short
        {"ID\tName\tOn\n1\tA\tTrue\tx\n", false},            // a cell too many
        {"ID\tName\tOn\n1\tNameTooLong\tTrue\n", false},     // does not fit
        {"", false},
    };
    // Each text is parsed into a new RowsFile, so no rows carry over. The last case, an empty
    // text, fails because there is no header to read.
    for (const auto& [text, ok] : cases) {
        RowsFile rows;
        QString error;
        EXPECT_EQ(parseRowsText(text, table, rows, &error), ok) << text.toStdString() << error.toStdString();
    }
    RowsFile rows;
    // The byte order mark and the CR of each line end must be dropped, or the first and last
    // header names would not match the definition. A hex escape in C++ takes in every hex digit
    // that follows, so a header beginning with a letter from A to F would need a split literal
    // here.
    ASSERT_TRUE(parseRowsText("\xEF\xBB\xBFOn\tID\tName\r\n0\t2\tB\r\n", table, rows, nullptr));
    EXPECT_EQ(rows.header, QStringList({"On", "ID", "Name"}));
    ASSERT_EQ(rows.rows.size(), 1);
    // The values stand in the order of the file's header, not of the definition, and are already
    // converted: 0 for On, 2 for ID, B for Name.
    EXPECT_EQ(rows.rows[0], QVariantList({0, 2, "B"}));
}

// Writer and reader are tested against each other: the exact bytes first, then the same four
// values read back from them.
TEST(LibrarySetupList, WritesFourLinesInTheInstallerFormat)
{
    LibraryInfo info{"FamilyPractice", 1, "famprac", "Medical"};
    QByteArray text;
    ASSERT_TRUE(setupListText(info, text, nullptr));
    EXPECT_EQ(text, QByteArray("FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n"));
    EXPECT_EQ(readListFields(text, 4), QStringList({"FamilyPractice", "1.000", "famprac", "Medical"}));

    // The version has three decimals and no grouping: 2.0005 is rounded up to 2.001, and 1234.5
    // has no thousands sign.
    const QList<std::pair<double, QString>> versions = {
        {1, "1.000"}, {12.5, "12.500"}, {0.25, "0.250"}, {2.0005, "2.001"}, {1234.5, "1234.500"}};
    // With a German default a locale-bound format would write 1,000 for version 1, and the reader
    // takes a comma as the end of a field. The default is put back after the loop so that other
    // tests are not affected.
    QLocale::setDefault(QLocale(QLocale::German));
    for (const auto& [v, s] : versions)
        EXPECT_EQ(formatLibraryVersion(v), s) << v;
    QLocale::setDefault(QLocale::c());
}

TEST(LibrarySetupList, RefusesValuesTheInstallerWouldNotReadBack)
{
    // Every bad record is a copy of this good one with a single field changed, so a refusal can
    // only come from that field.
    const LibraryInfo good{"FamilyPractice", 1, "famprac", "Medical"};
    QList<LibraryInfo> bad;
    // Most of these would come back changed from the list file: a comma or line break splits the
    // value, a leading blank is skipped, quotes are stripped. The long name has 35 characters,
    // while the specialty column of Templates holds 25.
    for (const QString& s : {"Family,Practice", " FamilyPractice", "\"Family\"", "", "Family'Practice",
                             "AVeryLongSpecialtyNameThatIsTooLong", "Family\r\nPractice"}) {
        LibraryInfo i = good;
        i.specialty = s;
        bad << i;
    }
    // The stub name becomes the name of the database file in the delivery folder, so a path
    // separator would lead to another place. A blank inside it is refused too.
    for (const QString& s : {"fam/prac", "../famprac", "", "fam prac"}) {
        LibraryInfo i = good;
        i.stubName = s;
        bad << i;
    }
    for (const QString& s : {"Medical,Dental", "", " Medical"}) {
        LibraryInfo i = good;
        i.industry = s;
        bad << i;
    }
    // Not-a-number is listed apart from zero and the negative value because every ordered
    // comparison with it is false: a plain test for v <= 0 would let it through.
    for (double v : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        LibraryInfo i = good;
        i.version = v;
        bad << i;
    }
    for (const LibraryInfo& i : bad) {
        QByteArray text;
        QString error;
        EXPECT_FALSE(setupListText(i, text, &error))
            << i.specialty.toStdString() << "|" << i.stubName.toStdString() << "|" << i.industry.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// A field ends at a comma or a line end, whichever comes first, and quotes keep a comma inside the
// value. Leading blanks and tabs are skipped, an empty line counts as an empty field, and a
// missing final line end does no harm.
TEST(LibrarySetupList, ReaderFollowsTheInstallerRules)
{
    // The second argument of the reader is the greatest number of fields: in the comma case the
    // fifth value, Medical, is dropped. A shorter text gives a shorter list, so a caller must
    // check the size before it indexes.
    const QList<std::pair<QByteArray, QStringList>> cases = {
        {"A\r\nB\r\nC\r\nD\r\n", {"A", "B", "C", "D"}},
        {"A\nB\nC\nD", {"A", "B", "C", "D"}},
        {"  A\r\n\tB\r\nC\r\nD\r\n", {"A", "B", "C", "D"}},
        {"\"A, Inc\"\r\nB\r\nC\r\nD\r\n", {"A, Inc", "B", "C", "D"}},
        // A comma in the specialty shifts every later value by one field.
        {"Family,Practice\r\n1.000\r\nfamprac\r\nMedical\r\n", {"Family", "Practice", "1.000", "famprac"}},
        {"A\r\nB\r\n", {"A", "B"}},
        {"A\r\n\r\nC\r\nD\r\n", {"A", "", "C", "D"}},
    };
    for (const auto& [text, fields] : cases)
        EXPECT_EQ(readListFields(text, 4), fields) << text.toStdString();
}

TEST(LibrarySetupList, LibraryInfoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("library.txt");
    writeText(path, "Specialty=Cardiology\nVersion=2.5\nStubName=card\nIndustry=Medical\n");
    LibraryInfo info;
    ASSERT_TRUE(readLibraryInfo(path, info, nullptr));
    EXPECT_EQ(info.specialty, "Cardiology");
    EXPECT_DOUBLE_EQ(info.version, 2.5);
    EXPECT_EQ(info.stubName, "card");
    EXPECT_EQ(info.industry, "Medical");
    // A missing key, a version that is not a number and an unknown key are refused. The record
    // still holds the values of the good read above, so only the return value tells the outcome.
    for (const char* text : {"Specialty=Cardiology\nStubName=card\n", "Version=two\n", "Colour=red\nVersion=1\n"}) {
        writeText(path, text);
        EXPECT_FALSE(readLibraryInfo(path, info, nullptr)) << text;
    }
}

// The parameter is the database backend, and each test below runs once per backend. The fixture
// holds no state: every test makes its own scratch database.
class LibraryBuild : public ::testing::TestWithParam<dbtest::Kind> {};

// Every table of the definition is made from its section and takes the sample rows
// on both backends, with texts, Yes/No values and ordinals as stored.
TEST_P(LibraryBuild, SampleRowsLoadIntoTablesMadeFromTheSections)
{
    // The check comes before the scratch database is made, so that nothing tries to connect to a
    // server that is not there.
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    ASSERT_EQ(db.cn->State(), 1) << db.cn->lastError().toStdString();
    const QList<DefinitionTable> tables = libraryTables();
    QList<RowsFile> rows;
    QString error;
    ASSERT_TRUE(readLibraryRows(kSourceDir + "/familypractice", tables, rows, &error)) << error.toStdString();
    // The sample must have rows for every section. The build itself may leave a table out, as the
    // delivery test shows, but then its column types would go unchecked here.
    ASSERT_EQ(rows.size(), tables.size());
    ASSERT_TRUE(loadLibraryTables(*db.cn, tables, rows, &error)) << error.toStdString();
    for (const RowsFile& r : rows) {
        bool ok = false;
        // PostgreSQL folds unquoted names to lower case, so the table name must be quoted to keep
        // its capitals. The ok flag separates a failed query from a true count of 0.
        const QVariant n = db.cn->scalar("SELECT COUNT(*) FROM " + db.cn->quoteIdentifier(r.table), {}, &ok);
        ASSERT_TRUE(ok) << r.table.toStdString();
        EXPECT_EQ(n.toInt(), r.rows.size()) << r.table.toStdString();
        // The type word is asked from the database, not from the definition: each backend has its
        // own column types, and they must map back to the word the table was made from.
        for (const DefinitionColumn& c : findTable(tables, r.table)->columns)
            EXPECT_EQ(db.cn->columnTypeWord(r.table, c.name), c.typeWord) << r.table.toStdString() << "." << c.name.toStdString();
    }
    platform::db::Recordset rs;
    ASSERT_TRUE(rs.open(*db.cn, "SELECT [insText],[ordinal],[modified] FROM [Insertables] WHERE [uid]=?",
                        {"FP-ROS-001"}, platform::db::Recordset::Static, &error))
        << error.toStdString();
    ASSERT_FALSE(rs.eof());
    // The passage follows one cell through the whole path: the two characters \\n in the rows file
    // must be stored as CR LF, with no escape left over.
    EXPECT_TRUE(rs.value(0).toString().contains("weight change.\r\nEyes:"));
    EXPECT_FALSE(rs.value(0).toString().contains("\\n"));
    EXPECT_FLOAT_EQ(rs.value(1).toFloat(), 1.0f);
    EXPECT_EQ(rs.value(2).toInt(), 0);

    // System-field texts are unique without regard to case, as the database compares them.
    EXPECT_FALSE(db.cn->execute("INSERT INTO [sysFldID] ([fldText],[tableName],[fieldName]) VALUES (?,?,?)",
                                {"FULLNAME", "System", "alg"}));
}

// The definition and both rows files are valid by themselves; only the database can find the
// repeated key, in the middle of the load.
TEST_P(LibraryBuild, AFailedLoadLeavesNoTable)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    QList<DefinitionTable> tables;
    ASSERT_TRUE(parseDefinitionText("[A]\n1,ID,id,0,dbLong,2\n\n[B]\n1,ID,id,0,dbLong,2\n", tables, nullptr));
    RowsFile a, b;
    ASSERT_TRUE(parseRowsText("ID\n1\n2\n", tables[0], a, nullptr));
    ASSERT_TRUE(parseRowsText("ID\n1\n1\n", tables[1], b, nullptr));  // a duplicate key
    QString error;
    EXPECT_FALSE(loadLibraryTables(*db.cn, tables, {a, b}, &error));
    // The message names the table and the data row, counted from 1 without the header, so that the
    // line can be found in the rows file.
    EXPECT_TRUE(error.contains("B, row 2")) << error.toStdString();
    // Table A comes first and its rows are valid, so its absence shows that the failure in B
    // undoes the whole load, created tables included.
    EXPECT_FALSE(db.cn->hasTable("A"));
    EXPECT_FALSE(db.cn->hasTable("B"));
}

// The function at the end gives each run the name of its backend. Gtest requires such names to be
// unique and to consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, LibraryBuild, ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(LibraryDelivery, BuildWritesTheFolderOrLeavesTheLastGoodOne)
{
    QTemporaryDir dir;
    const QString src = dir.filePath("src");
    const QString out = dir.filePath("out");
    // Only the source folder is made; the output folder does not exist yet, so the first build has
    // to create it.
    ASSERT_TRUE(QDir().mkpath(src));
    // VcCmds is defined but gets no rows file at first. That is allowed and simply keeps the table
    // out of the database; a rows file with a header and no rows is a fault, as shown below.
    writeText(dir.filePath("tables.txt"),
              "[Classes]\n1,ID,identifying number,0,dbLong,2\n1,className,Class Name,75,dbText,0\n\n"
              "[VcCmds]\n1,referenceID,identifying number,0,dbLong,2\n1,VCmd,Voice Command,255,dbText,0\n");
    writeText(src + "/library.txt", "Specialty=Testing\nVersion=2.5\nStubName=tst\nIndustry=Medical\n");
    writeText(src + "/Classes.tsv", "ID\tclassName\n1\tHPI\n2\tPE\n");
    QString error;
    ASSERT_TRUE(buildLibraryDelivery(dir.filePath("tables.txt"), src, out, &error)) << error.toStdString();
    EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), QStringList({"Setup.LST", "tst.mdb"}));
    {
        // The inner block ends the connection's life before the next builds run, since an open
        // file cannot be replaced on every platform.
        platform::db::Connection cn;
        ASSERT_TRUE(cn.openFile(out + "/tst.mdb"));
        EXPECT_EQ(cn.tables(), QStringList({"Classes"}));  // only tables with rows are delivered
        EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM [Classes]").toInt(), 2);
    }
    QFile lst(out + "/Setup.LST");
    ASSERT_TRUE(lst.open(QIODevice::ReadOnly));
    EXPECT_EQ(lst.readAll(), QByteArray("Testing\r\n2.500\r\ntst\r\nMedical\r\n"));
    // Closed for the same reason as the database: the later builds may have to replace this file.
    lst.close();

    // A bad row, an empty command table or an unknown table: the build fails and
    // the last good database stays as it was, with no half-written file beside it.
    const QList<std::pair<QString, QString>> faults = {
        {"Classes.tsv", "ID\tclassName\n1\tHPI\nx\tPE\n"},
        {"VcCmds.tsv", "referenceID\tVCmd\n"},
        {"Macros.tsv", "ID\n1\n"},
    };
    // Each round writes one faulty file, builds over the existing delivery and checks the folder,
    // then clears the fault, so that every failure has a single cause.
    for (const auto& [file, text] : faults) {
        writeText(src + "/" + file, text);
        EXPECT_FALSE(buildLibraryDelivery(dir.filePath("tables.txt"), src, out, &error)) << file.toStdString();
        EXPECT_FALSE(error.isEmpty());
        // The exact file list also rules out a leftover partial file, which a check for the two
        // good names alone would miss.
        EXPECT_EQ(QDir(out).entryList(QDir::Files, QDir::Name), QStringList({"Setup.LST", "tst.mdb"}));
        platform::db::Connection cn;
        ASSERT_TRUE(cn.openFile(out + "/tst.mdb"));
        EXPECT_EQ(cn.scalar("SELECT COUNT(*) FROM [Classes]").toInt(), 2);
        cn.close();
        // In the first round the faulty file is Classes.tsv itself, so removing it is not enough:
        // the good version is written again, or the next round would fail for want of it.
        QFile::remove(src + "/" + file);
        writeText(src + "/Classes.tsv", "ID\tclassName\n1\tHPI\n2\tPE\n");
    }
}
