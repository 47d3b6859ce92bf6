#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QScopeGuard>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <sys/stat.h>
#include <QTemporaryDir>
#include <QUuid>

#include "Connection.h"
#include "DbTestEnv.h"
#include "LinkFile.h"
#include "OutsideConnection.h"
#include "PracticeDatabase.h"
#include "Recordset.h"
#include "RowReader.h"
#include "RowWriter.h"
#include "Sessions.h"
#include "Workgroup.h"

using namespace platform::db;

class DatabaseLayer : public ::testing::TestWithParam<dbtest::Kind> {};

namespace {
void makeSample(Connection& cn)
{
    ASSERT_TRUE(cn.createTable("People", {{"ID", "dbLong", 0, 2},
                                          {"LastName", "dbText", 50, 3},
                                          {"Notes", "dbMemo", 0, 0},
                                          {"Age", "dbInteger", 0, 0},
                                          {"Active", "dbBoolean", 0, 0}}))
        << cn.lastError().toStdString();
    ASSERT_TRUE(cn.execute("INSERT INTO People([ID],[LastName],[Age],[Active]) VALUES(?,?,?,?)",
                           {1, "O'Brien", 42, -1}));
    ASSERT_TRUE(cn.execute("INSERT INTO People([ID],[LastName],[Age],[Active]) VALUES(?,?,?,?)",
                           {2, "smith", QVariant(), 0}));
}
}  // namespace

TEST_P(DatabaseLayer, CatalogStatementsAndCaseInsensitiveText)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    ASSERT_EQ(db.cn->State(), 1) << db.cn->lastError().toStdString();
    makeSample(*db.cn);
    EXPECT_TRUE(db.cn->hasTable("PEOPLE"));
    EXPECT_TRUE(db.cn->hasColumn("people", "lastname"));
    EXPECT_EQ(db.cn->columnTypeWord("People", "ID"), "dbLong");
    EXPECT_EQ(db.cn->columnTypeWord("People", "LastName"), "dbText");
    EXPECT_EQ(db.cn->columnTypeWord("People", "Notes"), "dbMemo");
    EXPECT_EQ(db.cn->columnTypeWord("People", "Age"), "dbInteger");
    EXPECT_EQ(db.cn->columnTypeWord("People", "Active"), "dbBoolean");
    ASSERT_EQ(db.cn->primaryKey("People").size(), 1);

    // Text compares without regard to case, as the program expects.
    bool ok = false;
    EXPECT_EQ(db.cn->scalar("SELECT [ID] FROM People WHERE [LastName]=?", {"SMITH"}, &ok).toInt(), 2);
    EXPECT_TRUE(ok);
    long n = -5;
    ASSERT_TRUE(db.cn->execute("UPDATE People SET [Age]=? WHERE [LastName]=?", {7, "nobody"}, &n));
    EXPECT_EQ(n, 0);
    ASSERT_TRUE(db.cn->execute("UPDATE People SET [Age]=? WHERE [LastName] LIKE ?", {7, "O%"}, &n));
    EXPECT_EQ(n, 1);
    // A value is data, never SQL.
    ASSERT_TRUE(db.cn->execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {3, "x'); DROP TABLE People;--"}));
    EXPECT_TRUE(db.cn->hasTable("People"));
    // A duplicate primary key is refused.
    EXPECT_FALSE(db.cn->execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {1, "dup"}));
}

TEST_P(DatabaseLayer, CursorModesAndWritableRowByKey)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    QString err;
    Recordset fwd;
    ASSERT_TRUE(fwd.open(*db.cn, "SELECT * FROM People ORDER BY [ID]", {}, Recordset::ForwardOnly, &err));
    EXPECT_EQ(fwd.recordCount(), -2);
    int rows = 0;
    while (!fwd.eof()) {
        ++rows;
        fwd.moveNext();
    }
    EXPECT_EQ(rows, 2);

    Recordset stat;
    ASSERT_TRUE(stat.open(*db.cn, "SELECT * FROM People", {}, Recordset::Static, &err));
    EXPECT_EQ(stat.recordCount(), 2);
    EXPECT_GE(stat.indexOf("LASTNAME"), 0);
    EXPECT_TRUE(stat.isNumericField(stat.indexOf("age")));
    EXPECT_FALSE(stat.isNumericField(stat.indexOf("lastname")));

    Recordset dyn;
    ASSERT_TRUE(dyn.open(*db.cn, "select * from People where [ID]=?", {2}, Recordset::Dynamic, &err));
    ASSERT_TRUE(dyn.setValue(dyn.indexOf("Age"), 30, &err));
    ASSERT_TRUE(dyn.update(&err)) << err.toStdString();
    EXPECT_EQ(db.cn->scalar("SELECT [Age] FROM People WHERE [ID]=2").toInt(), 30);

    Recordset ro;
    ASSERT_TRUE(ro.open(*db.cn, "SELECT * FROM People", {}, Recordset::Static, &err));
    EXPECT_FALSE(ro.setValue(0, 5, &err));
    EXPECT_EQ(err, "Attempt to write results to ReadOnly Recordset");
}

namespace {
std::unique_ptr<Connection> secondConnection(dbtest::ScratchDb& db)
{
    auto other = std::make_unique<Connection>();
    if (db.kind == dbtest::Kind::SQLite)
        EXPECT_TRUE(other->openFile(db.cn->databasePath()));
    else
        EXPECT_TRUE(other->openServer(db.cn->serverLink(), dbtest::superUser(), QString()));
    return other;
}
}  // namespace

// Another workstation changes the row between the read and the write-back: the
// write-back is a reported conflict and the other change stays.
TEST_P(DatabaseLayer, WriteBackDetectsAChangeMadeMeanwhile)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    ASSERT_TRUE(db.cn->createTable("Scores", {{"ID", "dbLong", 0, 2}, {"Score", "dbSingle", 0, 0},
                                              {"Seen", "dbDate", 0, 0}, {"Note", "dbText", 20, 0}}));
    ASSERT_TRUE(db.cn->execute("INSERT INTO Scores([ID],[Score],[Seen],[Note]) VALUES(?,?,?,?)",
                               {1, 0.1, QDateTime(QDate(2024, 3, 5), QTime(9, 30)), "a"}));
    struct Case {
        const char* what;
        const char* select;
        QVariantList selectParams;
        const char* otherChange;
        QVariantList otherParams;
        const char* column;   // written by the cursor
        QVariant value;
        const char* verify;   // must still give `kept`
        QVariant kept;
    };
    const QList<Case> cases = {
        {"another text column", "select * from People where [ID]=?", {1},
         "UPDATE People SET [Notes]=? WHERE [ID]=?", {"allergic", 1}, "Age", 50,
         "SELECT [Notes] FROM People WHERE [ID]=1", "allergic"},
        {"the written column itself", "select * from People where [ID]=?", {1},
         "UPDATE People SET [Age]=? WHERE [ID]=?", {43, 1}, "Age", 50, "SELECT [Age] FROM People WHERE [ID]=1", 43},
        {"a Null filled in", "select * from People where [ID]=?", {2},
         "UPDATE People SET [Age]=? WHERE [ID]=?", {9, 2}, "LastName", "Smyth",
         "SELECT [LastName] FROM People WHERE [ID]=2", "smith"},
        {"the row removed", "select * from People where [ID]=?", {2}, "DELETE FROM People WHERE [ID]=?", {2},
         "Age", 3, "SELECT count(*) FROM People WHERE [ID]=2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString err;
        Recordset rs;
        ASSERT_TRUE(rs.open(*db.cn, c.select, c.selectParams, Recordset::Dynamic, &err)) << err.toStdString();
        ASSERT_FALSE(rs.eof());
        {
            auto other = secondConnection(db);
            ASSERT_TRUE(other->execute(c.otherChange, c.otherParams)) << other->lastError().toStdString();
        }
        ASSERT_TRUE(rs.setValue(rs.indexOf(c.column), c.value, &err));
        EXPECT_FALSE(rs.update(&err));
        EXPECT_TRUE(err.contains("changed since it was last read")) << err.toStdString();
        EXPECT_EQ(db.cn->scalar(c.verify).toString(), c.kept.toString());
        EXPECT_FALSE(db.cn->inTransaction());
    }
    // Unchanged rows of every column type are found again, single-precision numbers and dates included.
    QString err;
    Recordset rs;
    ASSERT_TRUE(rs.open(*db.cn, "select * from Scores", {}, Recordset::Dynamic, &err));
    ASSERT_TRUE(rs.setValue(rs.indexOf("Note"), "b", &err));
    EXPECT_TRUE(rs.update(&err)) << err.toStdString();
    EXPECT_EQ(db.cn->scalar("SELECT [Note] FROM Scores WHERE [ID]=1").toString(), "b");
}

// Rows without the table's key (or from a table without one) are never written back:
// such a write could reach every row holding the same values.
TEST_P(DatabaseLayer, WriteBackWithoutTheKeyIsRefused)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    ASSERT_TRUE(db.cn->createTable("Loose", {{"Name", "dbText", 20, 0}, {"Age", "dbInteger", 0, 0}}));
    ASSERT_TRUE(db.cn->execute("INSERT INTO People([ID],[LastName],[Age]) VALUES(?,?,?)", {3, "Twin", 30}));
    ASSERT_TRUE(db.cn->execute("INSERT INTO People([ID],[LastName],[Age]) VALUES(?,?,?)", {4, "Twin", 30}));
    ASSERT_TRUE(db.cn->execute("INSERT INTO Loose([Name],[Age]) VALUES(?,?)", {"Twin", 30}));
    ASSERT_TRUE(db.cn->execute("INSERT INTO Loose([Name],[Age]) VALUES(?,?)", {"Twin", 30}));
    struct Case {
        const char* select;
        const char* table;
        const char* reason;
    };
    for (const Case& c : {Case{"select [LastName], [Age] from People where [LastName]=?", "People", "key column"},
                          Case{"select * from Loose where [Name]=?", "Loose", "no primary key"}}) {
        SCOPED_TRACE(c.select);
        QString err;
        Recordset rs;
        ASSERT_TRUE(rs.open(*db.cn, c.select, {"Twin"}, Recordset::Dynamic, &err));
        ASSERT_TRUE(rs.setValue(rs.indexOf("Age"), 31, &err));
        EXPECT_FALSE(rs.update(&err));
        EXPECT_TRUE(err.contains(c.reason)) << err.toStdString();
        EXPECT_EQ(db.cn->scalar(QString("SELECT count(*) FROM ") + c.table + " WHERE [Age]=31").toInt(), 0);
    }
}

// Server errors are logged and shown without their DETAIL lines, which carry row values.
TEST_P(DatabaseLayer, ErrorsCarryNoRowValues)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    EXPECT_FALSE(db.cn->execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {1, "Confidential-Name"}));
    const QString err = db.cn->lastError();
    EXPECT_FALSE(err.isEmpty());
    EXPECT_FALSE(err.contains("DETAIL", Qt::CaseInsensitive)) << err.toStdString();
    EXPECT_FALSE(err.contains("(1)")) << err.toStdString();
    EXPECT_FALSE(err.contains("Confidential-Name")) << err.toStdString();
    if (GetParam() == dbtest::Kind::PostgreSQL)
        EXPECT_TRUE(err.startsWith("23505: duplicate key value")) << err.toStdString();
    if (GetParam() != dbtest::Kind::PostgreSQL)
        return;
    // A value the server quotes back in its message is masked too.
    QString rsErr;
    Recordset rs;
    EXPECT_FALSE(rs.open(*db.cn, "SELECT * FROM People WHERE [ID]=CAST(? AS integer)", {"Confidential-Name"},
                         Recordset::Static, &rsErr));
    EXPECT_FALSE(rsErr.contains("Confidential-Name")) << rsErr.toStdString();
}

// An indexed text column refuses the empty text, as the definition's index kinds say; a plain one takes it.
TEST_P(DatabaseLayer, IndexedTextRefusesTheEmptyText)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    ASSERT_TRUE(db.cn->createTable("T", {{"ID", "dbLong", 0, 2}, {"Name", "dbText", 20, 1}, {"Note", "dbText", 20, 0},
                                         {"Tag", "dbText", 20, 3}}));
    EXPECT_TRUE(db.cn->execute("INSERT INTO T([ID],[Name],[Note],[Tag]) VALUES(1,'a','','t')"));
    EXPECT_FALSE(db.cn->execute("INSERT INTO T([ID],[Name],[Note],[Tag]) VALUES(2,'','x','t')"));
    EXPECT_FALSE(db.cn->execute("INSERT INTO T([ID],[Name],[Note],[Tag]) VALUES(3,'c','x','')"));
    EXPECT_EQ(db.cn->scalar("SELECT COUNT(*) FROM T").toInt(), 1);
}

TEST_P(DatabaseLayer, TransactionRollsBackEverything)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    ASSERT_TRUE(db.cn->beginTransaction());
    ASSERT_TRUE(db.cn->execute("DELETE FROM People"));
    ASSERT_TRUE(db.cn->rollbackTransaction());
    EXPECT_EQ(db.cn->scalar("SELECT COUNT(*) FROM People").toInt(), 2);
}

// A COMMIT the database refuses (SQLite: another connection still reading,
// so the write lock is not had in time; a server: a check deferred to the
// commit) ends its transaction: nothing of it is stored, and the next write
// of the same connection is a transaction of its own, stored and still there
// once that connection is closed.
TEST_P(DatabaseLayer, ARefusedCommitEndsItsTransactionAndTheNextWriteStays)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    const bool server = GetParam() == dbtest::Kind::PostgreSQL;
    Connection reader;
    if (server) {
        ASSERT_TRUE(db.cn->execute("CREATE FUNCTION refuse_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                                   "$$ BEGIN RAISE EXCEPTION 'refused at commit'; END $$"))
            << db.cn->lastError().toStdString();
        ASSERT_TRUE(db.cn->execute("CREATE CONSTRAINT TRIGGER refuse AFTER DELETE ON people DEFERRABLE INITIALLY "
                                   "DEFERRED FOR EACH ROW EXECUTE FUNCTION refuse_at_commit()"))
            << db.cn->lastError().toStdString();
    } else {
        ASSERT_TRUE(reader.openFile(db.dir.path() + "/scratch.db"));
        // A read transaction: its shared lock stays until it ends.
        ASSERT_TRUE(reader.execute("BEGIN"));
        ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM People").toInt(), 2);
    }
    ASSERT_TRUE(db.cn->beginTransaction());
    ASSERT_TRUE(db.cn->execute("DELETE FROM People WHERE [ID]=1"));
    EXPECT_FALSE(db.cn->commitTransaction());
    EXPECT_FALSE(db.cn->lastError().isEmpty());
    EXPECT_FALSE(db.cn->inTransaction());
    if (server)
        ASSERT_TRUE(db.cn->execute("DROP TRIGGER refuse ON people"));
    else
        ASSERT_TRUE(reader.execute("ROLLBACK"));

    ASSERT_TRUE(db.cn->beginTransaction()) << db.cn->lastError().toStdString();
    ASSERT_TRUE(db.cn->execute("INSERT INTO People([ID],[LastName]) VALUES(3,'after')"));
    ASSERT_TRUE(db.cn->commitTransaction()) << db.cn->lastError().toStdString();
    ASSERT_TRUE(db.cn->execute("INSERT INTO People([ID],[LastName]) VALUES(4,'later')"));
    db.cn->close();

    Connection after;
    ASSERT_TRUE(server ? after.openServer(dbtest::serverLink(db.pgName), dbtest::superUser(), QString())
                       : after.openFile(db.dir.path() + "/scratch.db"));
    EXPECT_EQ(after.scalar("SELECT COUNT(*) FROM People WHERE [ID] IN (1, 3, 4)").toInt(), 3);
}

TEST_P(DatabaseLayer, CatalogFollowsChangesMadeElsewhereAndUndone)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    EXPECT_EQ(db.cn->catalogColumnName("people", "lastname"), db.cn->catalogColumnName("People", "LastName"));
    EXPECT_TRUE(db.cn->catalogTableName("Other").isEmpty());
    // Another connection (another workstation) adds a table and a column.
    std::unique_ptr<Connection> other = std::make_unique<Connection>();
    if (GetParam() == dbtest::Kind::SQLite)
        ASSERT_TRUE(other->openFile(db.cn->databasePath()));
    else
        ASSERT_TRUE(other->openServer(db.cn->serverLink(), dbtest::superUser(), QString()));
    ASSERT_TRUE(other->createTable("Other", {{"ID", "dbLong", 0, 2}}));
    ASSERT_TRUE(other->addColumn("People", {"Nickname", "dbText", 20, 0}));
    EXPECT_FALSE(db.cn->catalogTableName("other").isEmpty());
    EXPECT_FALSE(db.cn->catalogColumnName("People", "nickname").isEmpty());
    other.reset();
    // A column added inside a transaction that is rolled back is gone from the catalog too.
    ASSERT_TRUE(db.cn->beginTransaction());
    ASSERT_TRUE(db.cn->addColumn("People", {"Temp", "dbLong", 0, 0}));
    EXPECT_FALSE(db.cn->catalogColumnName("People", "Temp").isEmpty());
    ASSERT_TRUE(db.cn->rollbackTransaction());
    EXPECT_TRUE(db.cn->catalogColumnName("People", "Temp").isEmpty());
}

TEST_P(DatabaseLayer, RenameAndDropColumnsKeepTheRows)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    QString err;
    // A rename keeps the values under the new name.
    ASSERT_TRUE(db.cn->renameColumn("people", "age", "Years", &err)) << err.toStdString();
    EXPECT_TRUE(db.cn->catalogColumnName("People", "Age").isEmpty());
    EXPECT_FALSE(db.cn->catalogColumnName("People", "years").isEmpty());
    EXPECT_EQ(db.cn->scalar("SELECT [Years] FROM People WHERE [ID]=1").toInt(), 42);
    // Only the letter case differs: the same column, left as it is.
    const QString before = db.cn->catalogColumnName("People", "Years");
    ASSERT_TRUE(db.cn->renameColumn("People", "Years", "YEARS", &err)) << err.toStdString();
    EXPECT_EQ(db.cn->catalogColumnName("People", "years"), before);
    // Refusals leave the table as it was.
    struct Refused {
        const char* table;
        const char* column;
        const char* newName;
    };
    for (const Refused& r : {Refused{"Nobody", "Years", "Y"}, Refused{"People", "Missing", "Y"},
                             Refused{"People", "Years", "LastName"}, Refused{"People", "Years", " "}}) {
        err.clear();
        EXPECT_FALSE(db.cn->renameColumn(r.table, r.column, r.newName, &err)) << r.table << r.column << r.newName;
        EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_EQ(db.cn->columns("People").size(), 5);
    // Dropping a column, an indexed one too, keeps the other columns and the rows.
    ASSERT_TRUE(db.cn->dropColumn("People", "notes", &err)) << err.toStdString();
    ASSERT_TRUE(db.cn->dropColumn("People", "LastName", &err)) << err.toStdString();
    EXPECT_TRUE(db.cn->catalogColumnName("People", "LastName").isEmpty());
    EXPECT_EQ(db.cn->columns("People").size(), 3);
    EXPECT_EQ(db.cn->scalar("SELECT COUNT(*) FROM People").toInt(), 2);
    EXPECT_FALSE(db.cn->dropColumn("People", "LastName", &err));
    EXPECT_FALSE(db.cn->dropColumn("Nobody", "ID", &err));
    // Inside a transaction that is rolled back, both are undone.
    ASSERT_TRUE(db.cn->beginTransaction());
    ASSERT_TRUE(db.cn->renameColumn("People", "Years", "Age", &err)) << err.toStdString();
    ASSERT_TRUE(db.cn->dropColumn("People", "Active", &err)) << err.toStdString();
    ASSERT_TRUE(db.cn->rollbackTransaction());
    EXPECT_FALSE(db.cn->catalogColumnName("People", "Years").isEmpty());
    EXPECT_FALSE(db.cn->catalogColumnName("People", "Active").isEmpty());
    EXPECT_TRUE(db.cn->catalogColumnName("People", "Age").isEmpty());
}

TEST_P(DatabaseLayer, ColumnsOfAnyOriginWithTypeSizeAndNulls)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    const bool pg = GetParam() == dbtest::Kind::PostgreSQL;
    // A table another program made, in that backend's own words.
    const QString ddl = pg ? "CREATE TABLE outside (code varchar(12) NOT NULL, note text, pic bytea, tag uuid, "
                             "amount numeric(9,2), flag boolean, born date, big bigint, fee money, at time)"
                           : "CREATE TABLE outside (code CHAR(12) NOT NULL, note CLOB, pic BLOB, tag GUID, "
                             "amount NUMERIC(9,2), flag BOOL, born DATE, big BIGINT, fee MONEY, at TIME)";
    ASSERT_TRUE(db.cn->execute(ddl)) << db.cn->lastError().toStdString();
    struct Case {
        const char* table;
        const char* column;
        const char* typeWord;
        int size;
        bool nullable;
    };
    const Case cases[] = {
        {"People", "ID", "dbLong", 0, false},        {"People", "LastName", "dbText", pg ? 0 : 50, false},
        {"People", "Notes", "dbMemo", 0, true},      {"People", "Age", "dbInteger", 0, true},
        {"People", "Active", "dbBoolean", 0, true},  {"outside", "code", "dbText", 12, false},
        {"outside", "note", "dbMemo", 0, true},      {"outside", "pic", "dbLongBinary", 0, true},
        {"outside", "tag", "dbGUID", 0, true},       {"outside", "amount", "dbDouble", 0, true},
        {"outside", "flag", "dbBoolean", 0, true},   {"outside", "born", "dbDate", 0, true},
        {"outside", "big", "dbLong", 0, true},       {"outside", "fee", "dbCurrency", 0, true},
        {"outside", "at", "dbDate", 0, true},
    };
    QHash<QString, ColumnInfo> found;
    QStringList order;
    for (const char* t : {"PEOPLE", "outside"})
        for (const ColumnInfo& c : db.cn->columnInfo(t)) {
            found.insert(QString(t).toLower() + "." + c.name.toLower(), c);
            order << c.name.toLower();
        }
    EXPECT_EQ(order.mid(0, 5), (QStringList{"id", "lastname", "notes", "age", "active"}));
    for (const Case& c : cases) {
        const QString key = QString(c.table).toLower() + "." + QString(c.column).toLower();
        ASSERT_TRUE(found.contains(key)) << key.toStdString();
        EXPECT_EQ(found[key].typeWord, c.typeWord) << key.toStdString();
        EXPECT_EQ(found[key].size, c.size) << key.toStdString();
        EXPECT_EQ(found[key].nullable, c.nullable) << key.toStdString();
    }
    EXPECT_TRUE(db.cn->columnInfo("Nobody").isEmpty());
}

TEST_P(DatabaseLayer, IndexesListedMadeAndEnforced)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    makeSample(*db.cn);
    QString err;
    ASSERT_TRUE(db.cn->createIndex("people", {"ByAgeAndName", false, false, {"age", "LASTNAME"}}, &err))
        << err.toStdString();
    ASSERT_TRUE(db.cn->createIndex("People", {"OneNote", true, false, {"Notes"}}, &err)) << err.toStdString();
    const QList<IndexInfo> idx = db.cn->indexes("PEOPLE");
    ASSERT_FALSE(idx.isEmpty());
    EXPECT_TRUE(idx.first().primary);
    EXPECT_EQ(idx.first().name, "PrimaryKey");
    EXPECT_EQ(idx.first().columns.join(",").toLower(), "id");
    QHash<QString, IndexInfo> byName;
    for (const IndexInfo& i : idx)
        byName.insert(i.name.toLower(), i);
    ASSERT_TRUE(byName.contains("byageandname"));
    EXPECT_FALSE(byName["byageandname"].unique);
    EXPECT_EQ(byName["byageandname"].columns.join(",").toLower(), "age,lastname");  // in the index's order
    ASSERT_TRUE(byName.contains("onenote"));
    EXPECT_TRUE(byName["onenote"].unique);
    ASSERT_TRUE(byName.contains("people_lastname"));  // made with the table
    EXPECT_FALSE(byName["people_lastname"].unique);
    // The unique index holds.
    ASSERT_TRUE(db.cn->execute("UPDATE People SET [Notes]='x' WHERE [ID]=1"));
    EXPECT_FALSE(db.cn->execute("UPDATE People SET [Notes]='x' WHERE [ID]=2"));
    // Refusals name what is wrong and make nothing.
    const struct {
        const char* table;
        IndexInfo index;
    } refused[] = {{"Nobody", {"i1", false, false, {"ID"}}},
                   {"People", {"i2", false, false, {"Missing"}}},
                   {"People", {"i3", true, true, {"Age"}}},
                   {"People", {"", false, false, {"Age"}}},
                   {"People", {"i5", false, false, {}}}};
    for (const auto& r : refused) {
        err.clear();
        EXPECT_FALSE(db.cn->createIndex(r.table, r.index, &err)) << r.index.name.toStdString();
        EXPECT_FALSE(err.isEmpty());
    }
    EXPECT_EQ(db.cn->indexes("People").size(), idx.size());
    // A whole-number key of SQLite's own making is listed too.
    ASSERT_TRUE(db.cn->execute("CREATE TABLE plain (k INTEGER PRIMARY KEY, v TEXT)"));
    const QList<IndexInfo> plain = db.cn->indexes("plain");
    ASSERT_EQ(plain.size(), 1);
    EXPECT_TRUE(plain[0].primary);
    EXPECT_EQ(plain[0].columns, QStringList{"k"});
}

// Rows written many at once are stored exactly as Qt's own binding stores
// them: Nulls (untyped, typed, a null text), the empty text, letters beyond
// Latin, whole and decimal numbers and a date, a refused row reported with the
// database's reason while the next rows still go in. On SQLite the rows of
// plain values go straight to SQLite's own statement.
TEST_P(DatabaseLayer, RowsWrittenManyAtOnceAsQtWritesThem)
{
    SCRIV_SKIP_WITHOUT_SERVER(GetParam());
    dbtest::ScratchDb db(GetParam());
    for (const char* t : {"Many", "Single"})
        ASSERT_TRUE(db.cn->createTable(t, {{"ID", "dbLong", 0, 2},
                                            {"Name", "dbText", 50, 0},
                                            {"Note", "dbMemo", 0, 0},
                                            {"Count", "dbLong", 0, 0},
                                            {"Fee", "dbDouble", 0, 0},
                                            {"Seen", "dbDate", 0, 0}}))
            << db.cn->lastError().toStdString();
    const QList<QList<QVariant>> rows = {
        {1, QString::fromUtf8("M\xC3\xBCller"), QVariant(), 42, 1.5, QDate(2020, 1, 2)},
        {2, QString::fromUtf8("\xE6\x9D\x8E"), QString(), qlonglong(70000), QVariant(QMetaType::fromType<double>()),
         QVariant()},
        {3, QString(""), QString::fromUtf8("\xC3\x98" "deg\xC3\xA5rd"), QVariant(QMetaType::fromType<int>()), -0.25,
         QVariant()},
        {4, "O'Brien", "x", -7, 0.0, QVariant()},
    };
    const QString insert = "INSERT INTO %1 ([ID], [Name], [Note], [Count], [Fee], [Seen]) VALUES (?, ?, ?, ?, ?, ?)";
    RowWriter writer(*db.cn);
    ASSERT_TRUE(writer.prepare(db.cn->translate(insert.arg("Many")))) << writer.lastError().toStdString();
    for (const QList<QVariant>& r : rows) {
        ASSERT_TRUE(writer.exec(r)) << writer.lastError().toStdString();
        ASSERT_TRUE(db.cn->execute(insert.arg("Single"), r)) << db.cn->lastError().toStdString();
    }
    EXPECT_EQ(writer.directRows(), GetParam() == dbtest::Kind::SQLite ? 3 : 0);
    // A key given twice: the database's reason, the same as through Qt's query.
    QList<QVariant> again = rows[1];
    EXPECT_FALSE(writer.exec(again));
    QSqlQuery qt(db.cn->database());
    ASSERT_TRUE(qt.prepare(db.cn->translate(insert.arg("Many"))));
    for (int i = 0; i < again.size(); ++i)
        qt.bindValue(i, again[i]);
    EXPECT_FALSE(qt.exec());
    EXPECT_FALSE(writer.lastError().isEmpty());
    EXPECT_EQ(writer.lastError(), errorText(qt.lastError()));
    again[0] = 5;
    EXPECT_TRUE(writer.exec(again)) << writer.lastError().toStdString();
    ASSERT_TRUE(db.cn->execute(insert.arg("Single"), again));

    const QString typed = GetParam() == dbtest::Kind::SQLite
                              ? "SELECT [ID], [Name], typeof([Name]), [Note], typeof([Note]), [Count], typeof([Count]), "
                                "[Fee], typeof([Fee]), [Seen], typeof([Seen]) FROM %1 ORDER BY [ID]"
                              : "SELECT [ID], [Name], [Note], [Count], [Fee], [Seen] FROM %1 ORDER BY [ID]";
    QSqlQuery many(db.cn->database()), single(db.cn->database());
    ASSERT_TRUE(many.exec(db.cn->translate(typed.arg("Many"))));
    ASSERT_TRUE(single.exec(db.cn->translate(typed.arg("Single"))));
    int count = 0;
    while (single.next()) {
        ASSERT_TRUE(many.next());
        ++count;
        for (int c = 0; c < single.record().count(); ++c) {
            EXPECT_EQ(many.value(c).isNull(), single.value(c).isNull()) << "row " << count << " column " << c;
            EXPECT_EQ(many.value(c), single.value(c)) << "row " << count << " column " << c << ": "
                                                      << many.value(c).toString().toStdString();
        }
    }
    EXPECT_FALSE(many.next());
    EXPECT_EQ(count, 5);
}

INSTANTIATE_TEST_SUITE_P(Backends, DatabaseLayer,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });

TEST(Workgroup, AccountsGroupsAndHashedPasswords)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/KZV1.MDW";
    ASSERT_TRUE(WorkgroupFile::create(path));
    EXPECT_TRUE(WorkgroupFile::isWorkgroupFile(path));
    WorkgroupFile wg(path);
    EXPECT_TRUE(wg.verify("Admin", ""));
    EXPECT_TRUE(wg.verify("admin", ""));  // account names ignore case, as the engine's did
    EXPECT_TRUE(wg.isMember("Admin", "Admins"));
    ASSERT_TRUE(wg.addAccount("drsmith", "s3cret"));
    EXPECT_FALSE(wg.addAccount("DRSMITH", "x"));
    EXPECT_TRUE(wg.verify("drsmith", "s3cret"));
    EXPECT_FALSE(wg.verify("drsmith", "S3CRET"));
    EXPECT_FALSE(wg.setPassword("drsmith", "wrong", "new"));
    ASSERT_TRUE(wg.setPassword("drsmith", "s3cret", "n3w"));
    EXPECT_TRUE(wg.verify("drsmith", "n3w"));
    EXPECT_FALSE(wg.isMember("drsmith", "Admins"));
    ASSERT_TRUE(wg.addMember("drsmith", "Admins"));
    EXPECT_TRUE(wg.isMember("DrSmith", "admins"));
    ASSERT_TRUE(wg.setRights("drsmith", "Documents", FullRights));
    EXPECT_EQ(wg.rights("drsmith", "documents"), FullRights);
    // The file never holds a password in the clear.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("n3w"));
}

TEST(Workgroup, ConnectionChecksTheAccountAndTheFiles)
{
    QTemporaryDir dir;
    const QString wgPath = dir.path() + "/KZV1.MDW";
    const QString dbPath = dir.path() + "/main.mdb";
    ASSERT_TRUE(WorkgroupFile::create(wgPath));
    {
        WorkgroupFile wg(wgPath);
        ASSERT_TRUE(wg.addAccount("nurse", "pw"));
    }
    {
        Connection c;
        ASSERT_TRUE(c.openFile(dbPath, true));
    }
    Connection cn;
    EXPECT_FALSE(cn.open(dbPath, wgPath, "nurse", "bad"));
    EXPECT_EQ(cn.lastError(), "Not a valid account name or password.");
    EXPECT_EQ(cn.State(), 0);
    EXPECT_FALSE(cn.open(dbPath, dir.path() + "/none.mdw", "nurse", "pw"));
    EXPECT_FALSE(cn.open(dir.path() + "/none.mdb", wgPath, "nurse", "pw"));
    ASSERT_TRUE(cn.open(dbPath, wgPath, "nurse", "pw"));
    EXPECT_EQ(cn.State(), 1);
    EXPECT_FALSE(cn.isMemberOf("nurse", "Admins"));
    EXPECT_TRUE(cn.isMemberOf("Admin", "Admins"));
}

// The practice's files gone from under an open connection (its folder moved
// away and an empty one left in its place, as a share that went leaves its
// mount point): asking the workgroup answers no and makes nothing, nor does
// opening the workgroup or the database there. Files whose path holds
// characters an address escapes are made, opened and found all the same.
TEST(Workgroup, FilesGoneUnderAnOpenConnectionAreNeverMadeAnew)
{
    QTemporaryDir dir;
    const QString practice = dir.path() + "/mnt/practice";
    const QString wgPath = practice + "/KZV1.MDW", dbPath = practice + "/Database/scrivmain.mdb";
    ASSERT_TRUE(QDir().mkpath(practice + "/Database"));
    ASSERT_TRUE(WorkgroupFile::create(wgPath));
    {
        Connection c;
        ASSERT_TRUE(c.openFile(dbPath, true));
    }
    Connection cn;
    ASSERT_TRUE(cn.open(dbPath, wgPath, "Admin", ""));
    ASSERT_TRUE(cn.isMemberOf("Admin", "Admins"));
    ASSERT_TRUE(QDir().rename(practice, dir.path() + "/moved"));
    ASSERT_TRUE(QDir().mkpath(practice + "/Database"));
    const auto made = [&] {
        return QDir(practice).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) +
               QDir(practice + "/Database").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    EXPECT_FALSE(cn.isMemberOf("Admin", "Admins"));
    EXPECT_EQ(made(), QStringList{"Database"});
    {
        WorkgroupFile wg(wgPath);
        EXPECT_FALSE(wg.isOpen());
        EXPECT_FALSE(wg.verify("Admin", ""));
    }
    EXPECT_FALSE(WorkgroupFile::isWorkgroupFile(wgPath));
    Connection again;
    EXPECT_FALSE(again.open(dbPath, wgPath, "Admin", ""));
    EXPECT_FALSE(again.openFile(dbPath, false));
    EXPECT_EQ(again.lastError(), "Could not find file '" + dbPath + "'.");
    EXPECT_EQ(made(), QStringList{"Database"});

    const QString odd = dir.path() + "/a b?c#d%41e\u00fc";
    ASSERT_TRUE(QDir().mkpath(odd));
    ASSERT_TRUE(WorkgroupFile::create(odd + "/KZV1.MDW"));
    {
        Connection c;
        ASSERT_TRUE(c.openFile(odd + "/main.mdb", true));
        ASSERT_TRUE(c.execute("CREATE TABLE t(x INTEGER)"));
    }
    EXPECT_EQ(QDir(odd).entryList(QDir::Files, QDir::Name), (QStringList{"KZV1.MDW", "main.mdb"}));
    Connection oddCn;
    ASSERT_TRUE(oddCn.open(odd + "/main.mdb", odd + "/KZV1.MDW", "Admin", "")) << oddCn.lastError().toStdString();
    EXPECT_TRUE(oddCn.isMemberOf("Admin", "Admins"));
    EXPECT_TRUE(oddCn.hasTable("t"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/a b"));
}

// A file of another kind where the database or the workgroup file belongs is
// said as such, never as a refused password; only a refused account is one
// that asking the user again may mend.
TEST(Workgroup, AFileOfAnotherKindIsSaidAsSuchNeverAsARefusedPassword)
{
    QTemporaryDir dir;
    const QString wg = dir.path() + "/KZV1.MDW";
    const QString db = dir.path() + "/main.mdb";
    ASSERT_TRUE(WorkgroupFile::create(wg));
    {
        WorkgroupFile w(wg);
        ASSERT_TRUE(w.addAccount("nurse", "pw"));
    }
    {
        Connection c;
        ASSERT_TRUE(c.openFile(db, true));
        ASSERT_TRUE(c.execute("CREATE TABLE t(x INTEGER)"));
    }
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.path() + "/" + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString note = write("note.txt", "Practice notes: call the lab on Monday.\n");
    const QString letter = write("letter.txt", QByteArray("Dear Dr. Carter,\nthank you for the referral.\n").repeated(40));
    struct Case {
        QString database, workgroup, password;
        QString error;  // empty: it opens
        bool refused;
    };
    const Case cases[] = {
        {note, wg, "pw", "The file " + note + " is not a database.", false},
        {letter, wg, "pw", "The file " + letter + " is not a database.", false},
        {db, note, "pw", "The workgroup information file " + note + " is not a workgroup file.", false},
        // A database, but not a workgroup file.
        {db, db, "pw", "The workgroup information file " + db + " is not a workgroup file.", false},
        {db, wg, "bad", "Not a valid account name or password.", true},
        {db, wg, "pw", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.database + " " + c.workgroup + " " + c.password).toStdString());
        Connection cn;
        EXPECT_EQ(cn.open(c.database, c.workgroup, "nurse", c.password), c.error.isEmpty());
        EXPECT_EQ(cn.lastError(), c.error);
        EXPECT_EQ(cn.logOnRefused(), c.refused);
        EXPECT_EQ(cn.State(), c.error.isEmpty() ? 1 : 0);
    }
    // Without a workgroup file too.
    Connection plain;
    EXPECT_FALSE(plain.openFile(letter));
    EXPECT_EQ(plain.lastError(), "The file " + letter + " is not a database.");
    // The files are left as they were.
    QFile f(note);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "Practice notes: call the lab on Monday.\n");
}

// A server that refuses the role or its password is told apart from a
// server that lacks the database: the first may be asked again, in the
// server's own words; the second is said as it is.
TEST(ServerLogOn, ARefusedRoleIsToldApartFromAMissingDatabase)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const QString role = "scriv_logon_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN PASSWORD 'Right-pass-4'"));
    struct Case {
        QString database, role, password;
        bool opens, refused;
        QString reason;  // in the server's words, when refused
        QString error;
    };
    // No password file answers for the role.
    QTemporaryDir dir;
    const QByteArray passFile = qgetenv("PGPASSFILE");
    const bool hadPassFile = qEnvironmentVariableIsSet("PGPASSFILE");
    qputenv("PGPASSFILE", (dir.path() + "/none").toUtf8());
    const Case cases[] = {
        {"postgres", role, "Right-pass-4", true, false, "", ""},
        {"postgres", role, "Wrong-pass-4", false, true, "password authentication failed for user \"" + role + "\"",
         "Not a valid account name or password."},
        {"postgres", role, "", false, true, "no password supplied", "Not a valid account name or password."},
        {"postgres", role + "x", "Right-pass-4", false, true, "", "Not a valid account name or password."},
        {"scriv_no_such_db_" + role, role, "Right-pass-4", false, false, "",
         "database \"scriv_no_such_db_" + role + "\" does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.database + " " + c.role + " " + c.password).toStdString());
        Connection cn;
        EXPECT_EQ(cn.openServer(dbtest::serverLink(c.database), c.role, c.password), c.opens);
        EXPECT_EQ(cn.logOnRefused(), c.refused);
        // The server's words alone, not the client library's account of the socket.
        if (!c.reason.isEmpty())
            EXPECT_EQ(cn.refusalReason(), c.reason);
        EXPECT_EQ(cn.refusalReason().isEmpty(), !c.refused);
        EXPECT_TRUE(cn.lastError().contains(c.error)) << cn.lastError().toStdString();
        EXPECT_FALSE(cn.lastError().contains("Right-pass-4") || cn.refusalReason().contains("Wrong-pass-4"));
    }
    hadPassFile ? qputenv("PGPASSFILE", passFile) : qunsetenv("PGPASSFILE");
    dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
}

// A server session that ends under the connection (the server restarted, an
// administrator ended it): the statement that met the end fails and says so;
// while the database takes no connections the connection stays closed and is
// tried again once each time the program has waited for the user; once it
// takes them, the next use opens it again as the same role with the password
// it was opened with. A transaction the end took is never carried on in the
// new session: its next statement and its commit fail, and the connection
// opens again only after it.
TEST(ServerConnection, AnEndedSessionOpensAgainAtTheNextUseButNeverWithinItsTransaction)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    static int argc = 1;
    static char arg0[] = "test_database";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);  // the waits for the user
    (void)app;
    dbtest::ScratchDb scratch(dbtest::Kind::PostgreSQL);
    ASSERT_NO_FATAL_FAILURE(makeSample(*scratch.cn));
    // A role that logs on with a password, as a practice's users do.
    const QString role = "scriv_lost_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
    ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN PASSWORD 'Lost-pass-7'"));
    ASSERT_TRUE(dbtest::serverAdmin("GRANT ALL ON ALL TABLES IN SCHEMA public TO " + role, scratch.pgName));
    const auto cleanup = qScopeGuard([&] {
        dbtest::serverAdmin("ALTER DATABASE " + scratch.pgName + " ALLOW_CONNECTIONS true");
        dbtest::serverAdmin("DROP OWNED BY " + role, scratch.pgName);
        dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
    });
    Connection cn;
    ASSERT_TRUE(cn.openServer(dbtest::serverLink(scratch.pgName), role, "Lost-pass-7")) << cn.lastError().toStdString();
    // The server ends the role's sessions (waiting until they are gone); the
    // database takes new ones again or not.
    const auto endSessions = [&](bool takesConnections) {
        return dbtest::serverAdmin("ALTER DATABASE " + scratch.pgName + " ALLOW_CONNECTIONS " +
                                   (takesConnections ? "true" : "false")) &&
               dbtest::serverAdmin("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = '" +
                                   role + "'");
    };
    // The program waits for the user's next step: its event loop waits a moment.
    const auto waitForTheUser = [] {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    };

    ASSERT_TRUE(endSessions(false));
    EXPECT_FALSE(cn.execute("UPDATE People SET Age = 43 WHERE ID = 1"));
    EXPECT_TRUE(cn.lastError().startsWith("The connection to the database server was lost: "))
        << cn.lastError().toStdString();
    EXPECT_TRUE(cn.connectionLost());
    EXPECT_EQ(cn.losses(), 1u);
    EXPECT_FALSE(cn.lossTold());
    cn.setLossTold();
    // Tried at once, and refused: said as a server that cannot be reached.
    EXPECT_EQ(cn.State(), 0);
    EXPECT_TRUE(cn.lastError().startsWith("The database server cannot be reached: ")) << cn.lastError().toStdString();
    // Back, but not tried again before the program has waited for the user.
    ASSERT_TRUE(dbtest::serverAdmin("ALTER DATABASE " + scratch.pgName + " ALLOW_CONNECTIONS true"));
    EXPECT_EQ(cn.State(), 0);
    EXPECT_FALSE(cn.execute("UPDATE People SET Age = 43 WHERE ID = 1"));
    waitForTheUser();
    EXPECT_EQ(cn.State(), 1);
    EXPECT_FALSE(cn.connectionLost());
    EXPECT_TRUE(cn.execute("UPDATE People SET Age = 43 WHERE ID = 1")) << cn.lastError().toStdString();
    EXPECT_EQ(scratch.cn->scalar("SELECT Age FROM People WHERE ID = 1").toInt(), 43);
    // The same role, and the session named as the first was.
    EXPECT_EQ(cn.scalar("SELECT current_user").toString(), role);
    EXPECT_EQ(cn.scalar("SELECT current_setting('application_name')").toString(), sessionName());
    EXPECT_EQ(cn.losses(), 1u);
    EXPECT_TRUE(cn.lossTold());

    // Ended within a transaction: nothing of it is saved, nothing after it runs.
    ASSERT_TRUE(cn.beginTransaction());
    ASSERT_TRUE(cn.execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {3, "Before"}));
    ASSERT_TRUE(endSessions(true));
    EXPECT_FALSE(cn.execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {4, "During"}));
    EXPECT_EQ(cn.losses(), 2u);
    EXPECT_FALSE(cn.lossTold());
    waitForTheUser();
    EXPECT_EQ(cn.State(), 0);
    EXPECT_FALSE(cn.execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {5, "After"}));
    EXPECT_TRUE(cn.lastError().contains("during a transaction")) << cn.lastError().toStdString();
    EXPECT_FALSE(cn.commitTransaction());
    EXPECT_FALSE(cn.inTransaction());
    EXPECT_EQ(cn.State(), 1);
    EXPECT_EQ(scratch.cn->scalar("SELECT count(*) FROM People WHERE ID >= 3").toInt(), 0);
    // The connection serves as before, its own transactions included.
    ASSERT_TRUE(cn.beginTransaction());
    ASSERT_TRUE(cn.execute("INSERT INTO People([ID],[LastName]) VALUES(?,?)", {6, "Later"}));
    ASSERT_TRUE(cn.commitTransaction());
    EXPECT_EQ(scratch.cn->scalar("SELECT LastName FROM People WHERE ID = 6").toString(), "Later");
    // Closed by its holder, it is not opened again.
    cn.close();
    EXPECT_EQ(cn.State(), 0);
    EXPECT_FALSE(cn.connectionLost());
}

// New database and workgroup files are private to their owner from the start.
TEST(PrivateFiles, NewDatabaseAndWorkgroupFilesAreOwnerOnly)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
    const mode_t old = ::umask(0022);
    {
        Connection c;
        ASSERT_TRUE(c.openFile(dir.path() + "/new.mdb", true));
        ASSERT_TRUE(c.execute("CREATE TABLE t(x INTEGER)"));
    }
    ASSERT_TRUE(WorkgroupFile::create(dir.path() + "/KZV1.MDW"));
    ::umask(old);
    for (const char* name : {"/new.mdb", "/KZV1.MDW"}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() + name).toLocal8Bit().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(LinkFiles, RoundTripAndNeverCarryAPassword)
{
    QTemporaryDir dir;
    const QString p = dir.path() + "/scrivmain.mdb";
    ServerLink l{"/run/pg", 5433, "practice"};
    ASSERT_TRUE(writeLinkFile(p, l));
    EXPECT_TRUE(isLinkFile(p));
    ServerLink r;
    ASSERT_TRUE(readLinkFile(p, r));
    EXPECT_EQ(r.host, "/run/pg");
    EXPECT_EQ(r.port, 5433);
    EXPECT_EQ(r.database, "practice");
    QFile f(p);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().toLower().contains("password"));
    Connection c;
    EXPECT_FALSE(c.openFile(p));  // a server database needs an account
}

// A server database named by the address a log-on to the server by its name
// keeps: read back whole (a socket folder as the host too), and any other
// text (a path, a link file's own path) is no address.
TEST(LinkFiles, AServerAddressReadsBackAndNothingElseIsOne)
{
    const struct {
        const char* text;
        bool address;
        ServerLink link;
    } cases[] = {
        {"postgresql://db.practice.lan:5433/practice", true, {"db.practice.lan", 5433, "practice"}},
        {"postgresql:///run/postgresql:5432/practice_u260101", true, {"/run/postgresql", 5432, "practice_u260101"}},
        {"postgresql://db:0/practice", false, {}},
        {"postgresql://db:5432/", false, {}},
        {"postgresql://db/practice", false, {}},
        {"postgresql://db:5432/practice/extra", false, {}},
        {"/srv/practice/Database/scrivmain.mdb", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ServerLink r;
        EXPECT_EQ(readServerAddress(c.text, r), c.address);
        if (!c.address)
            continue;
        EXPECT_EQ(r.host, c.link.host);
        EXPECT_EQ(r.port, c.link.port);
        EXPECT_EQ(r.database, c.link.database);
        EXPECT_EQ(serverAddress(r), c.text);
    }
}

// A database file that an upgrade stopped half way took away (its note is
// there, the file is not) is said as that by every program that opens it,
// with what completes the upgrade; a file that is simply not there is said
// as before.
TEST(Workgroup, ADatabaseAStoppedUpgradeTookAwayIsSaidAsThat)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/Database");
    const QString db = dir.path() + "/Database/scrivmain.mdb";
    const QString workgroup = dir.path() + "/KZV1.MDW";
    Connection cn;
    EXPECT_FALSE(cn.open(db, workgroup, "Admin", "x"));
    EXPECT_EQ(cn.lastError(), "Could not find file '" + db + "'.");
    QFile note(upgradeNoteFor(db));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    EXPECT_FALSE(cn.open(db, workgroup, "Admin", "x"));
    EXPECT_EQ(cn.lastError(), stoppedUpgradeText(db));
    EXPECT_FALSE(cn.openFile(db));
    EXPECT_EQ(cn.lastError(), stoppedUpgradeText(db));
    EXPECT_FALSE(QFileInfo::exists(db));
}

// A server database named by its address opens as its link file would.
TEST(ServerLogOn, ADatabaseNamedByItsAddressOpens)
{
    if (!dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    const ServerLink link = dbtest::serverLink("postgres");
    Connection cn;
    ASSERT_TRUE(cn.open(serverAddress(link), QString(), dbtest::superUser(), QString())) << cn.lastError().toStdString();
    EXPECT_EQ(cn.backend(), Backend::PostgreSQL);
    EXPECT_EQ(cn.databasePath(), serverAddress(link));
}

// An outside system on the server, reached through the PostgreSQL ODBC driver:
// its names keep their letter case and may hold the quote character.
TEST(OdbcSource, DriverQuotingCatalogAndKeys)
{
    if (!dbtest::serverAvailable() || dbtest::pgOdbcDriver().isEmpty())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::ScratchDb db(dbtest::Kind::PostgreSQL);
    ASSERT_TRUE(dbtest::serverAdmin("CREATE TABLE \"Pat\"\"ient List\" (\"PATID\" integer PRIMARY KEY, "
                                    "\"LastName\" varchar(40) NOT NULL, \"Born\" date, \"Note\" text)",
                                    db.pgName));
    ASSERT_TRUE(dbtest::serverAdmin("INSERT INTO \"Pat\"\"ient List\" VALUES (7, 'O''Neill', '1950-03-04', NULL)",
                                    db.pgName));
    QTemporaryDir odbc;
    ASSERT_TRUE(dbtest::writeOdbcFiles(odbc.path(), db.pgName));
    Connection cn;
    ASSERT_TRUE(cn.openOdbc("DSN=ScrivTestPG", dbtest::superUser(), QString())) << cn.lastError().toStdString();
    EXPECT_EQ(cn.quoteIdentifier("Pat\"ient List"), "\"Pat\"\"ient List\"");
    const QString table = cn.catalogTableName("pat\"IENT list");
    ASSERT_EQ(table, "Pat\"ient List");
    // "[Name]" goes out in the driver's own quoting, names as they are.
    EXPECT_EQ(cn.scalar("SELECT [LastName] FROM [" + table + "] WHERE [PATID]=?", {7}).toString(), "O'Neill");
    const QList<ColumnInfo> cols = cn.columnInfo(table);
    ASSERT_EQ(cols.size(), 4);
    EXPECT_EQ(cols[0].name, "PATID");
    EXPECT_EQ(cols[0].typeWord, "dbLong");
    EXPECT_FALSE(cols[0].nullable);
    EXPECT_EQ(cols[1].name, "LastName");
    EXPECT_EQ(cols[1].typeWord, "dbText");
    EXPECT_EQ(cols[1].size, 40);
    EXPECT_EQ(cols[2].typeWord, "dbDate");
    EXPECT_EQ(cols[3].typeWord, "dbMemo");
    // The driver's key lookup takes the mixed-case name as the catalog spells it.
    ASSERT_TRUE(dbtest::serverAdmin("CREATE TABLE \"Visits\" (\"VisitNo\" integer PRIMARY KEY, \"PATID\" integer)",
                                    db.pgName));
    const QList<IndexInfo> idx = cn.indexes("VISITS");
    ASSERT_EQ(idx.size(), 1);
    EXPECT_TRUE(idx[0].primary);
    EXPECT_EQ(idx[0].columns, QStringList{"VisitNo"});
}

// Braced values of a connection text: ";" and "=" inside braces belong to the
// value and "}}" stands for one "}".
TEST(OutsideConnectionText, BracedValuesKeepSeparatorsAndDoubledBraces)
{
    const struct {
        const char* text;
        const char* withoutPassword;
        const char* password;
    } cases[] = {
        {"DSN=Practice;UID=doc;PWD=plain", "DSN=Practice;UID=doc", "plain"},
        {"DSN=Practice;PWD={a;b}};c=d};UID=doc", "DSN=Practice;UID=doc", "a;b};c=d"},
        {"DSN=Practice;UID={doc;tor};PWD={}}}}}", "DSN=Practice;UID={doc;tor}", "}}"},
        {"PWD={x=y;z};DSN=Practice;", "DSN=Practice;", "x=y;z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stripConnectionPassword(c.text), c.withoutPassword) << c.text;
        EXPECT_EQ(connectionPassword(c.text), c.password) << c.text;
    }
}

// A role whose password holds ";", "}" and "=" logs on over the PostgreSQL
// ODBC driver, by the connection layer and by the outside-source road with
// the password inside the practice's connection text.
TEST(OdbcSource, PasswordWithSeparatorsAndBraces)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    const QString password = "se;cr}et=1{x";
    ASSERT_TRUE(dbtest::serverAdmin("ALTER ROLE " + out.role + " PASSWORD '" + password + "'"));
    {
        Connection cn;
        ASSERT_TRUE(cn.openOdbc("DSN=" + out.dsn, out.role, password)) << cn.lastError().toStdString();
        EXPECT_EQ(cn.scalar("SELECT current_user").toString(), out.role);
        Connection wrong;
        EXPECT_FALSE(wrong.openOdbc("DSN=" + out.dsn, out.role, "se;cr}et=2{x"));
        EXPECT_FALSE(wrong.lastError().contains("se;cr}et")) << wrong.lastError().toStdString();
    }
    const QString text = "DSN=" + out.dsn + ";UID=" + out.role + ";PWD={" + QString(password).replace("}", "}}") + "}";
    QString error;
    auto cn = openOutsideConnection(stripConnectionPassword(text), connectionPassword(text), QString(), &error);
    ASSERT_TRUE(cn) << error.toStdString();
    EXPECT_EQ(cn->scalar("SELECT current_user").toString(), out.role);
}

// Rows read a rowset at a time over ODBC arrive exactly as Qt's own driver
// reads them one value at a time: text beyond Latin letters, Nulls, an empty
// text, dates and numbers, texts longer than their column's buffer (a long
// note, and a short column full of characters outside the basic plane), over
// several rowsets with a shorter last one. A column of a type the rowsets do
// not read sends the whole statement through Qt's driver.
TEST(OdbcSource, RowsetsReadWhatQtReadsValueByValue)
{
    if (!dbtest::OutsideSource::available())
        GTEST_SKIP() << "no PostgreSQL server or ODBC driver for this run";
    dbtest::OutsideSource out;
    ASSERT_TRUE(out.ready);
    ASSERT_TRUE(out.run("CREATE TABLE \"Patients\" (\"No\" integer PRIMARY KEY, \"Name\" varchar(20), "
                        "\"Note\" text, \"Born\" date, \"Seen\" timestamp, \"Big\" bigint, \"Small\" smallint, "
                        "\"At\" time, \"Fee\" numeric(8,2))"));
    const QString longNote = QString("Anamnese ").repeated(600) + "Ende";
    const QString wideName = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(20);  // 40 UTF-16 units
    const QStringList names = {QString::fromUtf8("M\xC3\xBCller"), QString::fromUtf8("\xC3\x98" "deg\xC3\xA5rd"),
                               QString::fromUtf8("\xE6\x9D\x8E"), "", wideName};
    // 23 rows in rowsets of 7: three whole ones and one of 2.
    for (int i = 1; i <= 23; ++i) {
        ASSERT_TRUE(out.run(QString("INSERT INTO \"Patients\" VALUES (%1, %2, %3, %4, %5, %6, %7, %8, %9)")
                                .arg(i)
                                .arg(i % 6 == 0 ? "NULL" : "'" + names[i % 6 - 1 + (i % 6 == 0)] + "'")
                                .arg(i % 4 == 0 ? "NULL" : i % 4 == 1 ? "'" + longNote + "'" : "'kurz " + QString::number(i) + "'")
                                .arg(i % 3 == 0 ? "NULL" : "DATE '1960-02-29' + " + QString::number(i))
                                .arg(i % 5 == 0 ? "NULL" : "TIMESTAMP '2020-01-01 08:30:15.250' + interval '1 day' * " + QString::number(i))
                                .arg(i % 7 == 0 ? "NULL" : QString::number(9000000000LL + i))
                                .arg(i % 2 == 0 ? "NULL" : QString::number(-i))
                                .arg(i % 8 == 0 ? "NULL" : QString("TIME '07:%1:05'").arg(i, 2, 10, QChar('0')))
                                .arg(QString::number(i) + ".50")));
    }
    Connection cn;
    ASSERT_TRUE(cn.openOdbc("DSN=" + out.dsn, out.role, out.password)) << cn.lastError().toStdString();
    const auto readBoth = [&](const QString& columns, bool inRowsets) {
        const QString sql = "SELECT " + columns + " FROM \"Patients\" ORDER BY \"No\"";
        QSqlQuery qt(cn.database());
        qt.setForwardOnly(true);
        ASSERT_TRUE(qt.exec(sql));
        RowReader rows(cn, 7);
        ASSERT_TRUE(rows.exec(sql)) << rows.lastError().toStdString();
        EXPECT_EQ(rows.inRowsets(), inRowsets);
        int count = 0;
        QStringList seenNames;
        while (qt.next()) {
            ASSERT_TRUE(rows.next()) << "row " << count + 1 << ": " << rows.lastError().toStdString();
            ++count;
            for (int c = 0; c < qt.record().count(); ++c) {
                const QVariant want = qt.value(c);
                const QVariant got = rows.value(c);
                EXPECT_EQ(got.isNull(), want.isNull()) << "row " << count << " column " << c;
                EXPECT_EQ(got.typeId(), want.typeId()) << "row " << count << " column " << c;
                EXPECT_EQ(got, want) << "row " << count << " column " << c << ": "
                                     << got.toString().toStdString() << " / " << want.toString().toStdString();
            }
            seenNames << rows.value(1).toString();
        }
        EXPECT_FALSE(rows.next());
        EXPECT_TRUE(rows.lastError().isEmpty()) << rows.lastError().toStdString();
        EXPECT_EQ(count, 23);
        EXPECT_EQ(seenNames.mid(0, 5), names);
        EXPECT_TRUE(seenNames.contains(wideName));
    };
    readBoth("\"No\", \"Name\", \"Note\", \"Born\", \"Seen\", \"Big\", \"Small\", \"At\"", true);
    readBoth("\"No\", \"Name\", \"Note\", \"Born\", \"Seen\", \"Big\", \"Small\", \"At\", \"Fee\"", false);
    {
        // A statement runs once, read in rowsets or left to Qt: the rows read
        // are those of the first run (a second would have taken the sequence on to 4).
        for (const bool inRowsets : {true, false}) {
            const QString sequence = inRowsets ? "RunsRowsets" : "RunsQt";
            ASSERT_TRUE(out.run("CREATE SEQUENCE \"" + sequence + "\""));
            RowReader rows(cn, 7);
            ASSERT_TRUE(rows.exec("SELECT nextval('\"" + sequence + "\"') AS \"Run\", " +
                                  (inRowsets ? "\"No\"" : "\"Fee\"") +
                                  " FROM \"Patients\" WHERE \"No\" <= 3 ORDER BY \"No\""))
                << rows.lastError().toStdString();
            EXPECT_EQ(rows.inRowsets(), inRowsets);
            ASSERT_TRUE(rows.next());
            EXPECT_EQ(rows.value(0).toLongLong(), 1) << (inRowsets ? "in rowsets" : "through Qt");
        }
    }
    {
        RowReader rows(cn, 7);
        ASSERT_TRUE(rows.exec("SELECT \"Note\" FROM \"Patients\" WHERE \"No\" = 1"));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.value(0).toString(), longNote);
        EXPECT_FALSE(rows.next());
    }
    RowReader missing(cn, 7);
    EXPECT_FALSE(missing.exec("SELECT \"No\" FROM \"Nowhere\""));
    QSqlQuery qtMissing(cn.database());
    EXPECT_FALSE(qtMissing.exec("SELECT \"No\" FROM \"Nowhere\""));
    EXPECT_TRUE(missing.lastError().contains("Nowhere")) << missing.lastError().toStdString();
    EXPECT_EQ(missing.lastError(), errorText(qtMissing.lastError()));
    EXPECT_FALSE(missing.next());
}
