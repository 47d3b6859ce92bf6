/*
 * Exercises CKZVDBUpdate against real scratch databases: copying a table, converting single values
 * between column types, finding keys and columns, merging rows by key, and sorting tables by how
 * they differ from a definition file. The copy tests build a source table, run CopyTable into a
 * second database, then read both sides back and compare them as text normalised by column type.
 * Failures are observed through signals, so a spy has to be attached before the call it watches.
 * Tests share no state: each builds its own databases or temporary files, or works on plain
 * values.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"

using platform::db::ColumnInfo;
using platform::db::Connection;
using platform::db::IndexInfo;

namespace {
// A table of every kind of column, with the values a practice database holds:
// Null, blank and spaced text, keys with gaps, yes/no values, dates and binary.
void makeSource(Connection& cn)
{
    // The last number of a column asks for an index: the copy test later finds 2 on ID as a unique
    // primary key and 3 on Code as a plain, non-unique index. The third value is the text length,
    // 0 where no length is given. This function has to return void, because the ASSERT macros
    // leave it with a bare return.
    ASSERT_TRUE(cn.createTable("Visits", {{"ID", "dbLong", 0, 2},
                                          {"Name", "dbText", 30, 0},
                                          {"Notes", "dbMemo", 0, 0},
                                          {"Count", "dbInteger", 0, 0},
                                          {"Paid", "dbBoolean", 0, 0},
                                          {"Seen", "dbDate", 0, 0},
                                          {"Weight", "dbDouble", 0, 0},
                                          {"Ratio", "dbSingle", 0, 0},
                                          {"Fee", "dbCurrency", 0, 0},
                                          {"Scan", "dbLongBinary", 0, 0},
                                          {"Ref", "dbGUID", 0, 0},
                                          {"Code", "dbText", 10, 3}}))
        << cn.lastError().toStdString();
    // The two flags are unique and primary, in that order, since the copy test expects this index
    // back as name+seen:1:0. It spans two columns so that column order within an index is checked
    // as well.
    ASSERT_TRUE(cn.createIndex("Visits", {"Visits_NameSeen", true, false, {"Name", "Seen"}}));
    const QString ins = "INSERT INTO Visits([ID],[Name],[Notes],[Count],[Paid],[Seen],[Weight],[Ratio],[Fee],[Scan],"
                        "[Ref],[Code]) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)";
    // The row with a value in every column. The byte array is given its length of 3 because its
    // first byte is zero; without the length it would be read as a C string and end up empty. The
    // apostrophe and the line break would show up any careless quoting of text.
    ASSERT_TRUE(cn.execute(ins, {7, "O'Hara", "line\nnext", 3, -1, QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), 70.5,
                                 1.5, 12.25, QByteArray("\x00\x01\xff", 3),
                                 "0f8fad5b-d9cb-469f-a165-70867728950e", "A1"}))
        << cn.lastError().toStdString();
    // Blank and space-only text beside Nulls. The key jumps from 7 to 9, so a copy that renumbered
    // its rows would be noticed.
    ASSERT_TRUE(cn.execute(ins, {9, "", "   ", QVariant(), 0, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                                 QVariant(), "B2"}))
        << cn.lastError().toStdString();
    // Here Name and Notes are Null where the row before has blanks, and Weight and Fee are zero
    // where that row has Null, so confusing Null with blank or with zero in either direction
    // changes a compared value.
    ASSERT_TRUE(cn.execute(ins, {12, QVariant(), QVariant(), 0, QVariant(), QVariant(), 0.0, QVariant(), 0, QByteArray(),
                                 QVariant(), "C3"}))
        << cn.lastError().toStdString();
}

// Reads a whole table as rows of raw values. Sorting by the first column, the key in these tests,
// gives both databases the same row order, so rows can be compared by position. The name goes
// through catalogTableName before quoting, because quoted names can be case-sensitive and the
// backends may store a different case.
QList<QVariantList> tableCopyRowsOf(Connection& cn, const QString& table)
{
    QList<QVariantList> out;
    QSqlQuery q(cn.database());
    q.exec("SELECT * FROM " + cn.quoteIdentifier(cn.catalogTableName(table)) + " ORDER BY 1");
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        out << row;
    }
    return out;
}

// Values compared as the program reads them back: a date as a date, a number as a number.
QString shown(const QVariant& v, const QString& typeWord)
{
    // Null is settled before any conversion, since a Null turned into text or a number would look
    // like blank or 0.
    if (v.isNull())
        return "<null>";
    // Goes through a date-time, so a backend handing back ISO text and one handing back a date
    // give the same string. Fractions of a second are dropped.
    if (typeWord == "dbDate")
        return v.toDateTime().toString(Qt::ISODate);
    // Hex keeps zero bytes visible: the three bytes of the first row become 0001ff.
    if (typeWord == "dbLongBinary")
        return QString::fromLatin1(v.toByteArray().toHex());
    // Parsing and printing again evens out braces and letter case, which may differ between
    // backends.
    if (typeWord == "dbGUID")
        return QUuid(v.toString()).toString();
    // What remains besides text is numeric, yes/no columns included. The default format keeps six
    // significant digits, enough for values such as 70.5 and 12.25.
    if (typeWord != "dbText" && typeWord != "dbMemo")
        return QString::number(v.toDouble());
    // The quotes make spaces visible in a failure message and keep a stored text <null> apart from
    // a real Null.
    return "'" + v.toString() + "'";
}

using BackendPair = std::pair<dbtest::Kind, dbtest::Kind>;
}  // namespace

// The parameter's first kind is the source and its second the destination. The fixture itself
// holds nothing.
class TableCopy : public ::testing::TestWithParam<BackendPair> {};

// Copies the full source table between two backends, then compares columns, key, indexes and
// values in turn. The source is asked for as "visits" though it was created as "Visits", so the
// lookup must ignore case.
TEST_P(TableCopy, ColumnsIndexesAndEveryValueArriveUnchanged)
{
    // Both kinds are checked before a scratch database is made for either.
    SCRIV_SKIP_WITHOUT_SERVER(GetParam().first);
    SCRIV_SKIP_WITHOUT_SERVER(GetParam().second);
    dbtest::ScratchDb from(GetParam().first);
    dbtest::ScratchDb to(GetParam().second);
    makeSource(*from.cn);
    CKZVDBUpdate u;
    // Both spies must exist before CopyTable runs, or its signals would go uncounted. The error
    // spy also supplies the message if the copy fails.
    QSignalSpy progress(&u, &CKZVDBUpdate::OnProgress);
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    ASSERT_TRUE(u.CopyTable(from.cn.get(), to.cn.get(), "visits", "Visits", false))
        << (errors.isEmpty() ? "" : errors.first().first().toString().toStdString());
    EXPECT_EQ(progress.count(), 3);
    // A successful copy must have ended its transaction, or the caller's next work would join it.
    EXPECT_FALSE(to.cn->inTransaction());

    const QList<ColumnInfo> a = from.cn->columnInfo("Visits");
    const QList<ColumnInfo> b = to.cn->columnInfo("Visits");
    // A fatal check, because the loop below indexes b by positions taken from a.
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        // Names are compared without case, as a backend may fold them; type words must match
        // exactly.
        EXPECT_EQ(a[i].name.toLower(), b[i].name.toLower());
        EXPECT_EQ(a[i].typeWord, b[i].typeWord) << a[i].name.toStdString();
    }
    EXPECT_EQ(CKZVDBUpdate::szPrimaryKeyColumn(to.cn.get(), "Visits").toLower(), "id");
    // Each index is written as columns:unique:primary and the list is sorted, so neither index
    // names nor catalogue order matter. Code's plain index becomes code:0:0 and the key becomes
    // id:1:1.
    QStringList indexes;
    for (const IndexInfo& i : to.cn->indexes("Visits"))
        indexes << QString("%1:%2:%3").arg(i.columns.join("+").toLower()).arg(i.unique).arg(i.primary);
    indexes.sort();
    EXPECT_EQ(indexes, (QStringList{"code:0:0", "id:1:1", "name+seen:1:0"}));

    const QList<QVariantList> src = tableCopyRowsOf(*from.cn, "Visits");
    const QList<QVariantList> dst = tableCopyRowsOf(*to.cn, "Visits");
    ASSERT_EQ(src.size(), dst.size());
    // The position c picks both the value and its type word, which relies on SELECT * returning
    // columns in the order of columnInfo. The source's type word formats both sides.
    for (int r = 0; r < src.size(); ++r)
        for (int c = 0; c < a.size(); ++c)
            EXPECT_EQ(shown(src[r][c], a[c].typeWord), shown(dst[r][c], a[c].typeWord))
                << "row " << r << " column " << a[c].name.toStdString();
    // Blank text stays blank: "" and "   " are not turned into Null.
    EXPECT_EQ(to.cn->scalar("SELECT COUNT(*) FROM Visits WHERE [Name] = ''").toInt(), 1);
    EXPECT_EQ(to.cn->scalar("SELECT COUNT(*) FROM Visits WHERE [Notes] = '   '").toInt(), 1);
}

// Runs CopyTable with requests it must refuse, and checks that each gives one error signal and
// leaves the destination as it was.
TEST_P(TableCopy, RefusalsAndAFailedRowLeaveNothingBehind)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam().first);
    SCRIV_SKIP_WITHOUT_SERVER(GetParam().second);
    dbtest::ScratchDb from(GetParam().first);
    dbtest::ScratchDb to(GetParam().second);
    makeSource(*from.cn);
    // The one row in Taken is the witness: it must still be there after a copy onto that name has
    // been refused.
    ASSERT_TRUE(to.cn->createTable("Taken", {{"ID", "dbLong", 0, 2}}));
    ASSERT_TRUE(to.cn->execute("INSERT INTO Taken([ID]) VALUES(1)"));
    CKZVDBUpdate u;
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    struct Case {
        const char* source;
        const char* dest;
        const char* says;
    };
    // A missing source, a destination that exists under another letter case, and a destination
    // name of just a space.
    for (const Case& c : {Case{"NoSuchTable", "Copy", "has no table NoSuchTable"},
                          Case{"Visits", "TAKEN", "already has a table TAKEN"}, Case{"Visits", " ", "No destination"}}) {
        // Cleared on each pass so that the count of 1 below belongs to this case alone.
        errors.clear();
        EXPECT_FALSE(u.CopyTable(from.cn.get(), to.cn.get(), c.source, c.dest)) << c.source;
        ASSERT_EQ(errors.count(), 1);
        const QString text = errors.first().first().toString();
        EXPECT_TRUE(text.startsWith(QString("Error copying table ") + c.source + ": ")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
    }
    EXPECT_EQ(to.cn->scalar("SELECT COUNT(*) FROM Taken").toInt(), 1);
    EXPECT_FALSE(to.cn->hasTable("Copy"));

}

// Runs the tests above for the four source and destination pairings of the two backends, same-kind
// copies included.
INSTANTIATE_TEST_SUITE_P(Backends, TableCopy,
                         ::testing::Values(BackendPair{dbtest::Kind::SQLite, dbtest::Kind::SQLite},
                                           BackendPair{dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL},
                                           BackendPair{dbtest::Kind::PostgreSQL, dbtest::Kind::SQLite},
                                           BackendPair{dbtest::Kind::PostgreSQL, dbtest::Kind::PostgreSQL}),
                         [](const auto& info) {
                             // Joins the two kind names with "To". Test names must be unique
                             // within the suite, and the order of the names keeps the two mixed
                             // pairings apart.
                             return dbtest::kindName(info.param.first) + "To" + dbtest::kindName(info.param.second);
                         });

// A value too long for its column (SQLite keeps it; the definition does not)
// fails the copy with table, row and column, never the value, and leaves no table.
TEST(TableCopyFailure, ARowThatDoesNotFitUndoesTheCopy)
{
    dbtest::ScratchDb from(dbtest::Kind::SQLite);
    dbtest::ScratchDb to(dbtest::Kind::SQLite);
    ASSERT_TRUE(from.cn->createTable("Short", {{"ID", "dbLong", 0, 2}, {"Code", "dbText", 4, 0}}));
    // The first row fits the four characters of Code and the second, with eleven, does not. The
    // copy therefore fails with a good row before the bad one, and undoing it has to remove that
    // row and the new table too.
    ASSERT_TRUE(from.cn->execute("INSERT INTO Short([ID],[Code]) VALUES(1,'ok'),(2,'SECRETVALUE')"));
    CKZVDBUpdate u;
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    EXPECT_FALSE(u.CopyTable(from.cn.get(), to.cn.get(), "Short", "Short", true));
    ASSERT_EQ(errors.count(), 1);
    const QString text = errors.first().first().toString();
    EXPECT_TRUE(text.startsWith("Error copying table Short: row 2, column Code:")) << text.toStdString();
    EXPECT_FALSE(text.contains("SECRETVALUE"));
    EXPECT_FALSE(to.cn->hasTable("Short"));
    EXPECT_FALSE(to.cn->inTransaction());
}

// Table-driven check of ConvertFieldValue: each case gives two type words and a value, and states
// whether it converts and to what.
TEST(FieldConversion, EveryPairWhereTheValueFits)
{
    const QDateTime when(QDate(1999, 12, 31), QTime(23, 59, 58));
    // Size and nullable describe the destination column; the source is always unsized and
    // nullable. A size of 0 sets no length limit, so a 19-character date fits. For a case that
    // must fail, expected is never looked at.
    struct Case {
        const char* from;
        const char* to;
        QVariant value;
        bool ok;
        QVariant expected;  // compared as text
        int size = 0;
        bool nullable = true;
    };
    // Limits are tested at or just past the edge. 40000 exceeds the 32767 of a 16-bit dbInteger
    // while -32768 is still allowed; 3e9 exceeds a 32-bit dbLong, and 1e300 a single. 4.0 becomes
    // 4 but 4.5 would lose its fraction. "abc" fills size 3 and "abcd" is refused, never cut. True
    // is stored as -1, so 1 becomes -1 and 7 is no yes/no value. Blank text becomes a Null number,
    // which fails if the destination refuses Null.
    const Case cases[] = {
        {"dbLong", "dbDouble", 5, true, 5.0},
        {"dbSingle", "dbDouble", 1.5, true, 1.5},
        {"dbInteger", "dbLong", -3, true, -3},
        {"dbDouble", "dbLong", 4.0, true, 4},
        {"dbDouble", "dbLong", 4.5, false, {}},
        {"dbLong", "dbInteger", 40000, false, {}},
        {"dbLong", "dbInteger", -32768, true, -32768},
        {"dbDouble", "dbLong", 3e9, false, {}},
        {"dbDate", "dbText", when, true, "1999-12-31 23:59:58"},
        {"dbDate", "dbMemo", "2001-02-03T04:05:06", true, "2001-02-03 04:05:06"},
        {"dbDate", "dbText", when, false, {}, 10},
        {"dbText", "dbDate", "2001-02-03", true, "2001-02-03T00:00:00"},
        {"dbText", "dbDate", "next week", false, {}},
        {"dbText", "dbLong", " 42 ", true, 42},
        {"dbText", "dbLong", "4 2", false, {}},
        {"dbText", "dbDouble", "2.5", true, 2.5},
        {"dbText", "dbDouble", "", true, QVariant()},
        {"dbText", "dbDouble", "", false, {}, 0, false},
        {"dbLong", "dbText", 12345, true, "12345"},
        {"dbDouble", "dbText", 0.1, true, "0.1"},
        {"dbLong", "dbText", 123456, false, {}, 5},
        {"dbMemo", "dbText", "abc", true, "abc", 3},
        {"dbMemo", "dbText", "abcd", false, {}, 3},
        {"dbBoolean", "dbLong", -1, true, -1},
        {"dbLong", "dbBoolean", 1, true, -1},
        {"dbLong", "dbBoolean", 0, true, 0},
        {"dbLong", "dbBoolean", 7, false, {}},
        {"dbBoolean", "dbText", -1, true, "True"},
        {"dbText", "dbGUID", "0f8fad5b-d9cb-469f-a165-70867728950e", true, "0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"dbText", "dbGUID", "zq-17", false, {}},
        {"dbDate", "dbLong", when, false, {}},
        {"dbLong", "dbDate", 5, false, {}},
        {"dbText", "dbLongBinary", "x", false, {}},
        {"dbLongBinary", "dbText", QByteArray("qqq"), false, {}},
        {"dbLongBinary", "dbLongBinary", QByteArray("\x01\x02", 2), true, QByteArray("\x01\x02", 2)},
        {"dbDate", "dbText", QVariant(), true, QVariant()},
        {"dbLong", "dbLong", QVariant(), false, {}, 0, false},
        {"dbDouble", "dbSingle", 1e300, false, {}},
    };
    for (const Case& c : cases) {
        const ColumnInfo src{"Src", c.from, 0, true};
        const ColumnInfo dst{"Dst", c.to, c.size, c.nullable};
        QVariant out;
        QString why;
        const bool ok = CKZVDBUpdate::ConvertFieldValue(src, dst, c.value, &out, &why);
        const std::string label = std::string(c.from) + "->" + c.to + " " + c.value.toString().toStdString();
        // Fatal, so the first case with the wrong outcome ends the test; the label and the reason
        // identify it.
        ASSERT_EQ(ok, c.ok) << label << " " << why.toStdString();
        if (!ok) {
            EXPECT_FALSE(why.isEmpty()) << label;
            // A Null or blank value has to be left out here, because every string contains the
            // empty string and the check would fail.
            if (!c.value.toString().isEmpty())
                EXPECT_FALSE(why.contains(c.value.toString())) << label;  // never the value itself
            continue;
        }
        // Compared separately because a Null also reads as "" or 0, so the value checks below
        // could not tell them apart.
        EXPECT_EQ(out.isNull(), c.expected.isNull()) << label;
        // Wrapping the word in QString compares the text; two plain char pointers would be
        // compared by address.
        if (c.to == QString("dbDate"))
            EXPECT_EQ(out.toDateTime().toString(Qt::ISODate), c.expected.toString()) << label;
        else if (c.to == QString("dbDouble"))
            EXPECT_DOUBLE_EQ(out.toDouble(), c.expected.toDouble()) << label;
        else
            EXPECT_EQ(out.toString(), c.expected.toString()) << label;
    }
}

TEST(FieldConversion, TypeNamesOfColumnTypeNumbers)
{
    // Several numbers may share a word: 130 and 202 both give dbText. Going from number to word
    // and back need not return the same number, which is why the second loop starts from words.
    // The last four numbers are unknown and must give an empty string.
    const std::pair<int, const char*> names[] = {
        {2, "dbInteger"}, {3, "dbLong"},   {4, "dbSingle"},  {5, "dbDouble"},   {6, "dbCurrency"},  {7, "dbDate"},
        {11, "dbBoolean"}, {72, "dbGUID"}, {130, "dbText"},  {202, "dbText"},   {203, "dbMemo"},    {205, "dbLongBinary"},
        {0, ""},           {8, ""},        {131, ""},        {204, ""}};
    for (const auto& [number, name] : names)
        EXPECT_EQ(CKZVDBUpdate::szDAOTypeName(number), QString(name)) << number;
    // Every word this library writes reads back to itself through its number.
    for (const char* w : {"dbText", "dbInteger", "dbLong", "dbMemo", "dbDouble", "dbSingle", "dbBoolean", "dbDate",
                          "dbCurrency", "dbGUID", "dbLongBinary"})
        EXPECT_EQ(CKZVDBUpdate::szDAOTypeName(CKZVDBUpdate::adoTypeOf(w)), QString(w));
}

// Checks how the key column is chosen and how columns are looked up, by table name or in an open
// recordset.
TEST(TableKeys, KeyColumnAndColumnLookup)
{
    dbtest::ScratchDb db(dbtest::Kind::SQLite);
    Connection& cn = *db.cn;
    ASSERT_TRUE(cn.createTable("Keyed", {{"Code", "dbText", 10, 2}, {"Other", "dbLong", 0, 1}}));
    ASSERT_TRUE(cn.execute("CREATE TABLE ByID (a INTEGER, b TEXT)"));
    // The index lists b before a, the reverse of the table, so the expected answer b can only come
    // from the index order.
    ASSERT_TRUE(cn.execute("CREATE INDEX \"ID\" ON ByID(b, a)"));
    ASSERT_TRUE(cn.execute("CREATE TABLE Loose (a INTEGER, b TEXT)"));
    ASSERT_TRUE(cn.execute("CREATE UNIQUE INDEX LooseA ON Loose(a)"));
    // The table is found whatever its case, and the column name comes back as it was created.
    EXPECT_EQ(CKZVDBUpdate::szPrimaryKeyColumn(&cn, "keyed"), "Code");
    EXPECT_EQ(CKZVDBUpdate::szPrimaryKeyColumn(&cn, "ByID"), "b");  // an index named ID counts, by its first column
    EXPECT_EQ(CKZVDBUpdate::szPrimaryKeyColumn(&cn, "Loose"), "");   // a unique index is no key
    EXPECT_EQ(CKZVDBUpdate::szPrimaryKeyColumn(&cn, "Nobody"), "");
    EXPECT_TRUE(CKZVDBUpdate::bHasColumn(&cn, "KEYED", "other"));
    EXPECT_FALSE(CKZVDBUpdate::bHasColumn(&cn, "Keyed", "Missing"));
    EXPECT_FALSE(CKZVDBUpdate::bHasColumn(&cn, "Nobody", "Code"));
    platform::db::Recordset rs;
    // The recordset lookup goes by the names in the result, so the alias is found and the
    // underlying column name is not.
    ASSERT_TRUE(rs.open(cn, "SELECT [Code] AS Alias FROM Keyed", {}, platform::db::Recordset::Static, nullptr));
    EXPECT_TRUE(CKZVDBUpdate::bHasColumn(rs, "ALIAS"));
    EXPECT_FALSE(CKZVDBUpdate::bHasColumn(rs, "Code"));
    // A recordset that was never opened has no columns, and the answer is a plain false.
    EXPECT_FALSE(CKZVDBUpdate::bHasColumn(platform::db::Recordset(), "Code"));
}

// Resource rows merged into a result database by key: missing rows added,
// empty text completed, filled or Null fields kept; "Lib" overwritten.
TEST(ResourceRowMerge, AddsMissingRowsAndCompletesEmptyText)
{
    // Declared before the updater, so it is destroyed after it, and the files are still there
    // while the updater lives.
    QTemporaryDir dir;
    const QString rscPath = dir.path() + "/rsc.mdb";
    const QString resultPath = dir.path() + "/result.mdb";
    for (const QString& path : {rscPath, resultPath}) {
        Connection cn;
        ASSERT_TRUE(cn.openFile(path, true));
        for (const char* t : {"Words", "Lib"})
            ASSERT_TRUE(cn.createTable(t, {{"ID", "dbText", 20, 2}, {"Said", "dbText", 50, 0}, {"N", "dbLong", 0, 0}}));
        ASSERT_TRUE(cn.createTable("NoKey", {{"Said", "dbText", 50, 0}}));
        // Table name and key name differ between the two files in letter case alone. Further down,
        // merging this table must return false while the error text stays empty.
        ASSERT_TRUE(cn.createTable(path == rscPath ? "OtherKey" : "otherkey",
                                   {{path == rscPath ? "ID" : "Id", "dbText", 20, 2}}));
    }
    {
        Connection rsc;
        ASSERT_TRUE(rsc.openFile(rscPath));
        for (const char* t : {"Words", "Lib"})
            ASSERT_TRUE(rsc.execute(QString("INSERT INTO %1([ID],[Said],[N]) VALUES ('aa','from rsc',1),('bb','from rsc',2),"
                                            "('cc','from rsc',3),('dd','new row',4)")
                                        .arg(t)));
        ASSERT_TRUE(rsc.execute("INSERT INTO NoKey([Said]) VALUES ('x')"));
        Connection res;
        ASSERT_TRUE(res.openFile(resultPath));
        // One row for each state of the target: blank text with a Null number, Null text with a
        // number, and both filled. The key dd is absent, so it can only arrive from the resource
        // rows.
        for (const char* t : {"Words", "Lib"})
            ASSERT_TRUE(res.execute(QString("INSERT INTO %1([ID],[Said],[N]) VALUES ('aa','',NULL),('bb',NULL,20),"
                                            "('cc','mine',30)")
                                        .arg(t)));
    }
    CKZVDBUpdate u;
    // Both paths are set before openResultDatabase, and CopyTableRows is called after that has
    // succeeded.
    ASSERT_TRUE(u.setResourceDB(rscPath));
    u.setResultDB(resultPath);
    QString err;
    ASSERT_TRUE(u.openResultDatabase(err)) << err.toStdString();
    ASSERT_TRUE(u.CopyTableRows("Words", &err)) << err.toStdString();
    ASSERT_TRUE(u.CopyTableRows("Lib", &err)) << err.toStdString();
    EXPECT_TRUE(u.CopyTableRows("NoKey", &err));  // no key: nothing merged, no failure
    EXPECT_FALSE(u.CopyTableRows("OtherKey", &err));
    EXPECT_TRUE(err.isEmpty());

    Connection* res = u.targetConnection();
    // Gives text and number as one string, such as mine/30, with a Null number shown as the word
    // null. A Null text makes the whole SQL concatenation Null, which reads as "", so the row bb
    // in Words is checked with its own query.
    const auto said = [res](const QString& table, const QString& id) {
        return res->scalar("SELECT [Said] || '/' || COALESCE([N], 'null') FROM " + table + " WHERE [ID]=?", {id})
            .toString();
    };
    EXPECT_EQ(said("Words", "aa"), "from rsc/null");  // empty text completed; the Null number stays
    EXPECT_EQ(res->scalar("SELECT [Said] IS NULL FROM Words WHERE [ID]='bb'").toInt(), 1);  // Null kept
    EXPECT_EQ(said("Words", "cc"), "mine/30");
    EXPECT_EQ(said("Words", "dd"), "new row/4");
    // Three rows of its own plus the added dd; matching keys must not be inserted a second time.
    EXPECT_EQ(res->scalar("SELECT COUNT(*) FROM Words").toInt(), 4);
    // For Lib the same starting rows give the resource values throughout, even where text or
    // number was Null or already filled.
    EXPECT_EQ(said("Lib", "aa"), "from rsc/1");
    EXPECT_EQ(said("Lib", "bb"), "from rsc/2");
    EXPECT_EQ(said("Lib", "cc"), "from rsc/3");
    EXPECT_EQ(res->scalar("SELECT COUNT(*) FROM NoKey").toInt(), 0);
}

// Compares an existing database with a definition file and checks which of four lists each table
// lands in: unchanged, different, not found, or left from an earlier install.
TEST(Differences, TablesSortedIntoFourListsAfresh)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/existing.mdb";
    {
        Connection cn;
        ASSERT_TRUE(cn.openFile(path, true));
        // Matches [Patients] in the file despite the letter case, and its additional column Extra
        // does not make it different.
        ASSERT_TRUE(cn.createTable("PATIENTS", {{"ID", "dbLong", 0, 2}, {"Name", "dbText", 20, 0}, {"Extra", "dbMemo", 0, 0}}));
        // Name is a memo here and a 20-character text in the file, which puts the table among the
        // different ones.
        ASSERT_TRUE(cn.createTable("Changed", {{"ID", "dbLong", 0, 2}, {"Name", "dbMemo", 0, 0}}));
        ASSERT_TRUE(cn.createTable("LowerWord", {{"ID", "dbLong", 0, 2}}));
        ASSERT_TRUE(cn.createTable("OldStuff", {{"ID", "dbLong", 0, 2}}));
        ASSERT_TRUE(cn.createTable("Bare", {{"X", "dbLong", 0, 0}}));
        // The view must appear in none of the lists, not even among the leftovers.
        ASSERT_TRUE(cn.execute("CREATE VIEW SomeView AS SELECT * FROM OldStuff"));
    }
    CKZVDBUpdate u;
    QSignalSpy errors(&u, &CKZVDBUpdate::SystemException);
    // Called before a definition file is set, the comparison must fail with a message and leave
    // the definitions marked as not valid.
    EXPECT_FALSE(u.AssessDifferences());
    EXPECT_EQ(u.LastErrorMsg(), "Attempted to AssessDifferences without setting DBDefinitionFile");
    EXPECT_FALSE(u.ValidDBDefs());
    ASSERT_TRUE(u.setExistingDB(path));

    const QString defPath = dir.path() + "/tbldata.txt";
    {
        QFile f(defPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A section names a table and its lines give the columns, ending in length, type word and
        // index number as in createTable. LowerWord spells its type dblong, and that difference in
        // case alone makes the table count as different. Bare has no column lines and counts as
        // unchanged, although the real table has a column.
        f.write("[Patients]\n1,id,id,0,dbLong,2\n1,NAME,Name,20,dbText,0\n\n"
                "[Changed]\n1,ID,ID,0,dbLong,2\n1,Name,Name,20,dbText,0\n\n"
                "[LowerWord]\n1,ID,ID,0,dblong,2\n\n"
                "[Missing]\n1,ID,ID,0,dbLong,2\n\n"
                "[Bare]\n\n");
    }
    u.setDBDefinitionFile(defPath);
    QSignalSpy valid(&u, &CKZVDBUpdate::OnValidDBDefinition);
    // The second round must give identical lists, which shows they are rebuilt; if results were
    // appended, each name would appear twice.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(u.AssessDifferences());
        // Names are spelled as in the definition file, so Patients and not PATIENTS, and each list
        // ends with an empty entry.
        EXPECT_EQ(u.TablesNoChange(), (QStringList{"Patients", "Bare", ""}));
        EXPECT_EQ(u.TablesDifferentDefs(), (QStringList{"Changed", "LowerWord", ""}));
        EXPECT_EQ(u.TablesNotFound(), (QStringList{"Missing", ""}));
        EXPECT_EQ(u.TablesFromPreviousInstall(), (QStringList{"OldStuff", ""}));
    }
    // One signal per round; the spy was attached after the failed first call.
    EXPECT_EQ(valid.count(), 2);
    EXPECT_TRUE(u.ValidDBDefs());
    // Each entry is followed by a line break, and the empty last entry adds the final bare one.
    EXPECT_EQ(u.GetStringOfTables(u.TablesDifferentDefs()), "Changed\r\nLowerWord\r\n\r\n");
}
