// Library install: opening a specialty library database, merging its tables
// into the practice's database, and recording the installed library.
//
// One install runs in one transaction: it lands whole or leaves the practice's
// database as it was. Every table is read once and merged in memory (keys in
// hash tables), so the work grows with the number of rows, not its square;
// values from the library are always bound, names checked against the catalog.
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <cmath>
#include <functional>
#include <memory>

#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "frmConfirm.h"

using platform::db::Backend;
using platform::db::ColumnSpec;
using platform::db::Connection;

// The merge classes below are friends of CKZVDBUpdate and so have names
// outside this file; what they hold is named too (a type of this file's
// anonymous namespace cannot be the member of such a class).
namespace libcopy {
// The columns of a table as its database spells them, in catalog order, with their type words.
struct TableShape {
    QString name;
    QStringList columns;
    QStringList typeWords;
    // Keys are folded here and in col(), so a lookup finds a column whatever the letter case of
    // the two databases. The positions also index columns and typeWords, so the three must be
    // filled in step.
    QHash<QString, int> index;  // folded name -> position

    // Returns -1 for a column the table does not have; callers test for that before using the
    // result as a position.
    int col(const QString& n) const { return index.value(n.toCaseFolded(), -1); }
    // Gives an empty word for a position out of range, which isTextType() counts as text.
    QString typeOf(int i) const { return typeWords.value(i); }
};

// Rows of one statement, read once, values normalized by a column type word.
struct RowSet {
    QStringList columns;
    QHash<QString, int> index;
    // Each inner vector has one entry per name in columns, in the same order, so a position from
    // col() is valid in every row. Positions in a RowSet need not equal those in a TableShape, so
    // the merges look each up separately.
    QVector<QVector<QVariant>> rows;
    int col(const QString& n) const { return index.value(n.toCaseFolded(), -1); }
};

}  // namespace libcopy
using libcopy::RowSet;
using libcopy::TableShape;

namespace {
constexpr long kLibDbError = -2147467259;
constexpr long kLibNoObject = 91;
const char kLibNoObjectText[] = "Object variable or With block variable not set";
constexpr long kItemNotFound = 3265;
const char kItemNotFoundText[] = "Item cannot be found in the collection corresponding to the requested name or ordinal.";
constexpr long kBadFileName = 52;

QString libNum(qlonglong n) { return QString::number(n); }
// The one rule for comparing table columns, keys and specialties without regard to case: the keys
// "Fever" and "FEVER" count as the same key throughout the merges.
QString fold(const QString& s) { return s.toCaseFolded(); }

// The names are in upper case because callers look them up with toUpper(). The list a table stands
// in decides its route: these go through SpecialtyMerge and may raise questions, the command
// tables below go through CommandTableCopy and raise none. UpdateLibrary refuses a library with a
// table in neither list.
const QStringList kSpecialtyTables = {"INSERTABLES", "USERFIELDS", "TEMPLATES", "CLASSES", "USERFIELDVALUES"};
const QStringList kCommandTables = {"CMDMACROS", "VCCMDS", "SYSFLDID"};

// Returns false for a table the database lacks and leaves out empty, so that each later col()
// gives -1 and each typeOf() an empty word. The positions of columns, typeWords and index agree
// because one loop fills them.
bool describeTable(Connection& cn, const QString& table, TableShape& out)
{
    out = TableShape();
    out.name = cn.catalogTableName(table);
    if (out.name.isEmpty())
        return false;
    out.columns = cn.columns(out.name);
    for (int i = 0; i < out.columns.size(); ++i) {
        out.typeWords << cn.columnTypeWord(out.name, out.columns.at(i));
        out.index.insert(fold(out.columns.at(i)), i);
    }
    return true;
}

// Reads the different spellings of a yes/no value: a real Boolean, the words True or Yes in any
// case, or a number other than 0. So -1, "1" and "yes" are true, while "No", an empty text and a
// text that is no number are false.
bool truthy(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed();
    if (s.compare("True", Qt::CaseInsensitive) == 0 || s.compare("Yes", Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok && d != 0.0;
}

// An empty type word counts as text, which covers columns the practice's table does not know.
// CommandTableCopy relies on this to decide which empty columns may be filled with an empty text.
bool isTextType(const QString& typeWord)
{
    return typeWord == "dbText" || typeWord == "dbMemo" || typeWord.isEmpty();
}

// A value as the column's type reads it: Booleans as bool, whole numbers as
// qlonglong, others as double or text. A Null stays a Null.
QVariant normalized(const QVariant& v, const QString& typeWord)
{
    // Null is settled before the types, otherwise truthy() would turn a Null Boolean into false
    // and toString() a Null text into an empty one, and the merges could no longer tell an absent
    // value from a present one.
    if (!v.isValid() || v.isNull())
        return QVariant();
    if (typeWord == "dbBoolean")
        return truthy(v);
    if (typeWord == "dbInteger" || typeWord == "dbLong") {
        bool ok = false;
        const double d = v.toDouble(&ok);
        // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3. A value that
        // does not read as a number is passed on unchanged instead of becoming 0.
        return ok ? QVariant(qlonglong(std::llround(d))) : v;
    }
    if (typeWord == "dbSingle" || typeWord == "dbDouble") {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return ok ? QVariant(d) : v;
    }
    if (typeWord == "dbDate")
        return v;
    // A Boolean that arrives for a text column is spelled with a capital letter, so that it
    // compares equal to the text "True" or "False" stored in the other database.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

// A value ready to be bound into a column of that type (Booleans as -1/0).
QVariant bindable(const QVariant& v, const QString& typeWord)
{
    // Going through normalized() first means the Boolean test below sees one form, whether the
    // source held True, "Yes" or 1; each of these is written as -1.
    const QVariant n = normalized(v, typeWord);
    if (n.typeId() == QMetaType::Bool)
        return n.toBool() ? -1 : 0;
    return n;
}

// Two present values differ; a Null on either side is no difference.
bool valuesDiffer(const QVariant& a, const QVariant& b, const QString& typeWord)
{
    // A column the practice left Null therefore raises no question even when the library has a
    // value for it, and a library Null never counts against the practice's value.
    if (!a.isValid() || a.isNull() || !b.isValid() || b.isNull())
        return false;
    if (typeWord == "dbBoolean")
        return truthy(a) != truthy(b);
    if (typeWord == "dbInteger" || typeWord == "dbLong")
        return a.toLongLong() != b.toLongLong();
    // Both sides are narrowed to single precision, because the same number can come back with
    // different trailing digits from two databases: 0.1 and 0.10000000149 are equal here but would
    // differ as doubles.
    if (typeWord == "dbSingle")
        return float(a.toDouble()) != float(b.toDouble());
    if (typeWord == "dbDouble")
        return a.toDouble() != b.toDouble();
    return a.toString() != b.toString();
}

QString textOf(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Runs the statement and copies the whole result into out, which is emptied first. typeOf is asked
// once per result column, and its answer decides how each value of that column is normalized. On
// failure the function returns false with error set, and out may hold part of the rows, so callers
// must not use it then.
bool readRows(Connection& cn, const QString& sql, const QVariantList& params,
              const std::function<QString(const QString&)>& typeOf, RowSet& out, QString& error)
{
    out = RowSet();
    QSqlQuery q(cn.database());
    q.setForwardOnly(true);
    if (!platform::db::runStatement(q, cn.translate(sql), params)) {
        error = q.lastError().text();
        return false;
    }
    const QSqlRecord rec = q.record();
    QStringList types;
    for (int i = 0; i < rec.count(); ++i) {
        out.columns << rec.fieldName(i);
        out.index.insert(fold(rec.fieldName(i)), i);
        types << typeOf(rec.fieldName(i));
    }
    while (q.next()) {
        QVector<QVariant> row(rec.count());
        for (int i = 0; i < rec.count(); ++i)
            row[i] = normalized(q.value(i), types.at(i));
        out.rows << row;
    }
    // next() returns false both at the end of the rows and when reading breaks off. Without this
    // test a broken read would pass for a shorter table, and the merge would take the missing rows
    // for keys the practice does not have.
    if (q.lastError().isValid()) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

// One statement prepared once and run for many rows.
class Statement {
public:
    // Must succeed before run() is called, since run() uses the query created here without testing
    // it. Preparing again replaces the earlier statement.
    bool prepare(Connection& cn, const QString& sql, QString& error)
    {
        mQuery = std::make_unique<QSqlQuery>(cn.database());
        if (!mQuery->prepare(cn.translate(sql))) {
            error = mQuery->lastError().text();
            return false;
        }
        return true;
    }
    bool run(const QVariantList& values, QString& error)
    {
        // Values are bound by position, so the list must follow the order of the placeholders and
        // have one value for each; then nothing from the previous row is left bound.
        for (int i = 0; i < values.size(); ++i)
            mQuery->bindValue(i, values.at(i));
        if (!mQuery->exec()) {
            error = mQuery->lastError().text();
            return false;
        }
        return true;
    }

private:
    std::unique_ptr<QSqlQuery> mQuery;
};

// Builds the marks for a list of values: 3 gives "?,?,?", and 0 gives an empty text.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << "?";
    return marks.join(",");
}

// The highest value of a numeric column (0 when the table is empty).
bool maxOf(Connection& cn, const QString& table, const QString& column, qlonglong& out, QString& error)
{
    bool ok = false;
    const QVariant v = cn.scalar("Select Max(" + cn.quoteIdentifier(column) + ") as MaxID From " +
                                     cn.quoteIdentifier(table),
                                 {}, &ok);
    if (!ok) {
        error = cn.lastError();
        return false;
    }
    // Max() over an empty table yields one Null row, which is read as 0, so that the caller's
    // first new ID is 1. A fractional maximum is rounded down: 12.7 gives 12. A failed query is
    // told apart by ok and is not read as an empty table.
    out = v.isNull() ? 0 : qlonglong(std::floor(v.toDouble()));
    return true;
}


QList<ColumnSpec> libraryColumns(Connection& lib, const QString& table)
{
    QList<ColumnSpec> out;
    // A backend other than SQLite is described through the Connection, with name and type word
    // alone. For SQLite the declared types are read directly, because a declaration can also carry
    // a length, which then goes into maxLength.
    if (lib.backend() != Backend::SQLite) {
        for (const QString& c : lib.columns(table)) {
            ColumnSpec s;
            s.name = c;
            s.typeWord = lib.columnTypeWord(table, c);
            out << s;
        }
        return out;
    }
    QSqlQuery q(lib.database());
    // In the result of table_info, value 1 is the column's name and value 2 its declared type.
    q.exec("PRAGMA table_info(" + lib.quoteIdentifier(table) + ")");
    while (q.next()) {
        ColumnSpec s;
        s.name = q.value(1).toString();
        int size = 0;
        s.typeWord = platform::db::sqliteDeclaredTypeWord(q.value(2).toString(), &size);
        if (s.typeWord.isEmpty())  // a column of another origin counts as text
            s.typeWord = "dbText";
        s.maxLength = size;
        out << s;
    }
    return out;
}

// The index kind (1 unique, 3 non-unique, 0 none) of an index of the library
// table that covers exactly this one column.
int libraryIndexKind(Connection& lib, const QString& table, const QString& column)
{
    // Other backends report no index, so columns taken from them are added without one.
    if (lib.backend() != Backend::SQLite)
        return 0;
    QSqlQuery list(lib.database());
    list.exec("PRAGMA index_list(" + lib.quoteIdentifier(table) + ")");
    while (list.next()) {
        const QString name = list.value(1).toString();
        const bool unique = list.value(2).toInt() != 0;
        QSqlQuery info(lib.database());
        info.exec("PRAGMA index_info(" + lib.quoteIdentifier(name) + ")");
        QStringList cols;
        while (info.next())
            cols << info.value(2).toString();
        // An index over several columns is passed over: one on (uid, Specialty) says nothing about
        // uid alone. The first index that fits decides the result.
        if (cols.size() == 1 && cols.first().compare(column, Qt::CaseInsensitive) == 0)
            return unique ? 1 : 3;
    }
    return 0;
}
}  // namespace

// ---- the merge of one specialty table ----

class SpecialtyMerge {
public:
    // Holds references to the owner's two open connections, so both must be open before a merge is
    // built and stay open while it runs. A merge serves one table for one pass; what has to
    // survive from the planning pass to the writing pass is kept in the owner.
    SpecialtyMerge(CKZVDBUpdate& owner, const QString& table, const QString& key)
        : u(owner), lib(*owner.mResource), cn(*owner.mTarget), T(table), K(key), S(owner.mLibSpecialty)
    {
    }

    bool run();

private:
    bool fail(const QString& description)
    {
        const QString text = "Error in CopySpecialtyLibraryTable: " + libNum(kLibDbError) + " " + description +
                             ", library " + S;
        // Signals are blocked while planning, so the text is also stored for planLibraryInstall to
        // hand back. The first failure is kept, since later ones would tend to hide the cause.
        if (u.mPlanning && u.mPlanFailure.isEmpty())
            u.mPlanFailure = text;
        emit u.SystemException(text);
        return false;
    }
    bool ResolveLibraryCollisions();
    bool ApplyCollisionAnswer(int libRow, int practiceRow);
    bool UpdateRecordFromLibrary(int libRow, int practiceRow);
    bool InsertLibraryRecordAsNew(int libRow);
    bool CopySpecialtyLibraryTable_NewRecords();
    // A column the library lacks reads as Null, so callers treat it like a column the library left
    // empty: it raises no question and overwrites nothing.
    QVariant libValue(int libRow, const QString& column) const
    {
        const int c = library.col(column);
        return c < 0 ? QVariant() : library.rows.at(libRow).at(c);
    }

    CKZVDBUpdate& u;
    Connection& lib;
    Connection& cn;
    QString T, K, S;
    TableShape practice;
    RowSet library;          // every row of the library table
    RowSet current;          // the practice's rows of the library's specialty
    QHash<QString, QVector<int>> currentByKey;  // folded key -> rows of `current`
    // Starts with the practice's own keys and grows by the key of each row added beside an
    // existing one, so that the later steps see those rows as present.
    QSet<QString> keysOfSpecialty;              // folded keys the practice has for S
    // One entry per library row, filled at the end of ResolveLibraryCollisions().
    // CopySpecialtyLibraryTable_NewRecords() reads it by row number and so must run after it.
    QVector<bool> dropped;   // library rows whose key the practice has
    // These three are positions in practice.columns, not in the rows of library or current; -1
    // means not found, and run() stops if any of them stays so.
    int idCol = -1;
    int keyCol = -1;
    int specialtyCol = -1;
};

// Loads both sides, settles the keys both have, then adds the rest. It runs twice per table: with
// mPlanning set it asks and records answers without writing, and later it goes through the same
// rows again and applies them. Any change to the order in which rows are visited must hold for
// both passes.
bool SpecialtyMerge::run()
{
    QString err;
    const QString libTable = lib.catalogTableName(T);
    if (libTable.isEmpty())
        return fail("The library has no table " + T);
    if (!describeTable(cn, T, practice))
        return fail("The practice's database has no table " + T);
    // Library values are read as the practice's columns read them.
    auto typeOf = [this](const QString& name) {
        const int c = practice.col(name);
        return c < 0 ? QString() : practice.typeOf(c);
    };
    if (!readRows(lib, "SELECT * FROM " + lib.quoteIdentifier(libTable), {}, typeOf, library, err))
        return fail(err);
    // Twice the row count, because a library row is counted once when it is read and usually once
    // more when it is compared or inserted.
    emit u.ProgressBarMax(long(2 * library.rows.size()));

    // A working table of an install that an older version left behind goes.
    if (!u.mPlanning && u.bTableExists(&cn, "TEMP") && !cn.dropTable("TEMP"))
        return fail(cn.lastError());
    for (int i = 0; i < library.rows.size(); ++i)
        emit u.OnProgress();  // the library's rows are taken in

    idCol = practice.col("ID");
    keyCol = practice.col(K);
    specialtyCol = practice.col("Specialty");
    // All three columns are needed: ID to address a row, the key to match it, Specialty to limit
    // the match. The message names the first one missing.
    if (idCol < 0 || keyCol < 0 || specialtyCol < 0)
        return fail(QString(kItemNotFoundText) + " (" + T + "." + (idCol < 0 ? "ID" : keyCol < 0 ? K : "Specialty") +
                    ")");
    if (library.col(K) < 0 || library.col("ID") < 0)
        return fail(QString(kItemNotFoundText) + " (TEMP." + (library.col(K) < 0 ? K : "ID") + ")");
    // Sorting by ID fixes the order in which practice rows with the same key are met. Recorded
    // answers are replayed by position, so a different order in the writing pass would apply an
    // answer to the wrong row.
    if (!readRows(cn,
                  "SELECT * FROM " + cn.quoteIdentifier(practice.name) + " WHERE " +
                      cn.quoteIdentifier(practice.columns.at(specialtyCol)) + "=? ORDER BY " +
                      cn.quoteIdentifier(practice.columns.at(idCol)),
                  {S}, typeOf, current, err))
        return fail(err);
    if (!ResolveLibraryCollisions())
        return false;
    // Planning ends with the questions; new rows need no answer.
    return u.mPlanning || CopySpecialtyLibraryTable_NewRecords();
}

bool SpecialtyMerge::ResolveLibraryCollisions()
{
    const int curKey = current.col(K);
    for (int p = 0; p < current.rows.size(); ++p) {
        const QVariant k = current.rows.at(p).at(curKey);
        // A Null key identifies nothing, so such a practice row is neither compared nor counted as
        // having a key.
        if (k.isNull())
            continue;
        // All rows that share a key are kept, because the practice may hold a key more than once
        // and each such row is compared and answered for separately.
        currentByKey[fold(k.toString())] << p;
        keysOfSpecialty.insert(fold(k.toString()));
    }
    // The columns that count: all of the practice's but ID and MODIFIED.
    QVector<int> compared;
    // The key column is among those compared. Keys are matched without regard to case but text
    // values are compared exactly, so "Fever" against "FEVER" finds the row and then counts as a
    // difference.
    for (int c = 0; c < practice.columns.size(); ++c) {
        const QString up = practice.columns.at(c).toUpper();
        if (up != "MODIFIED" && up != "ID")
            compared << c;
    }
    const int libKey = library.col(K);
    long resolved = 0;
    for (int i = 0; i < library.rows.size(); ++i) {
        const QVariant k = library.rows.at(i).at(libKey);
        if (k.isNull())
            continue;
        const QVector<int> matches = currentByKey.value(fold(k.toString()));
        for (int p : matches) {
            bool changed = false;
            for (int c : compared) {
                const int pc = current.col(practice.columns.at(c));
                // Read from current at the moment of comparison, not from a copy:
                // UpdateRecordFromLibrary() writes accepted values back there, so a second library
                // row with the same key is compared with the result of the first.
                const QVariant mine = pc < 0 ? QVariant() : current.rows.at(p).at(pc);
                if (valuesDiffer(mine, libValue(i, practice.columns.at(c)), practice.typeOf(c))) {
                    changed = true;
                    // One differing column is enough, so a row raises one question however many of
                    // its columns differ.
                    break;
                }
            }
            if (changed) {
                if (!ApplyCollisionAnswer(i, p))
                    return false;
                // Counts each differing pair that was answered, including those where the
                // practice's row was kept.
                ++resolved;
            }
            emit u.OnProgress();
        }
    }
    // Library rows whose key the practice has for the specialty are done with.
    dropped = QVector<bool>(library.rows.size(), false);
    long skipped = 0;
    for (int i = 0; i < library.rows.size(); ++i) {
        const QVariant k = library.rows.at(i).at(libKey);
        // This test comes after the answers, so keys of rows just added beside existing ones count
        // too. A matched row is dropped whichever answer it got, which keeps it from being
        // inserted again as new. Rows with a Null key are never dropped here and go on to the step
        // for new records.
        if (!k.isNull() && keysOfSpecialty.contains(fold(k.toString()))) {
            dropped[i] = true;
            ++skipped;
        }
    }
    emit u.SendMessage("Skipped " + libNum(skipped) + " existing " + S + " " + T);
    emit u.SendMessage("Resolved " + libNum(resolved) + " collisions " + S + " " + T);
    return true;
}

// Settles one differing pair. While planning, the answer comes from the user, or from the last
// answer if that was given for all records; while writing, it comes from the recorded list. The
// same three actions then run in both passes, so the data in memory develops alike and the same
// questions arise.
bool SpecialtyMerge::ApplyCollisionAnswer(int libRow, int practiceRow)
{
    QString errorText;
    short answer = u.mCollisionAnswer;
    if (!u.mPlanning) {
        // The answer given while planning, for this same row in the same order.
        if (u.mNextPlannedAnswer >= u.mPlannedAnswers.size())
            return fail("the install met a question it did not ask before; nothing was written");
        // The position runs on across tables, because mPlannedAnswers holds the answers of the
        // whole install in the order the tables are processed.
        answer = u.mPlannedAnswers.at(u.mNextPlannedAnswer++);
    } else if (!u.mAnswerForAllRecords) {
        JoinedRow row;
        row.table = T;
        row.practiceColumns = current.columns;
        row.practiceValues = current.rows.at(practiceRow);
        row.libraryColumns = library.columns;
        row.libraryValues = library.rows.at(libRow);
        bool same = u.mAnswerForAllRecords;
        answer = askUserToOverwrite(T, row, errorText, same);
        // Kept so that later rows can reuse it once the user has chosen to answer for all records.
        u.mCollisionAnswer = answer;
        u.mAnswerForAllRecords = same;
    }
    // Also recorded when the answer was reused without asking, so the list has one entry for each
    // differing pair and the writing pass stays in step.
    if (u.mPlanning)
        u.mPlannedAnswers << answer;
    // 0 keeps the practice's row, 1 overwrites it with the library's values, 2 adds the library's
    // row beside it. Any other value changes no row and lets the install go on.
    switch (answer) {
    case 0:
        return true;
    case 1:
        return UpdateRecordFromLibrary(libRow, practiceRow);
    case 2:
        return InsertLibraryRecordAsNew(libRow);
    default:
        emit u.SendMessage(errorText);
        return true;
    }
}

bool SpecialtyMerge::UpdateRecordFromLibrary(int libRow, int practiceRow)
{
    QStringList sets;
    QVariantList values;
    QVector<QVariant>& mine = current.rows[practiceRow];
    for (int c = 0; c < practice.columns.size(); ++c) {
        const QString name = practice.columns.at(c);
        const QString up = name.trimmed().toUpper();
        // The key and specialty are what matched the rows, and the ID is what the UPDATE below
        // finds the row by, so none of them is rewritten. MODIFIED is not excluded: it raises no
        // question, but it is taken over with the rest.
        if (up == K.trimmed().toUpper() || up == "SPECIALTY" || up == "ID")
            continue;
        const QVariant v = libValue(libRow, name);
        // The library's empty columns leave the practice's values standing, so an overwrite can
        // replace data but not blank it.
        if (v.isNull())
            continue;
        sets << cn.quoteIdentifier(name) + "=?";
        values << bindable(v, practice.typeOf(c));
        // The row in memory follows the change even while planning, when nothing is written.
        // Otherwise a repeated library key would be compared with old values in one pass and new
        // ones in the other, and the answers would no longer line up.
        const int pc = current.col(name);
        if (pc >= 0)
            mine[pc] = v;
    }
    // With no value to set, the UPDATE would have an empty SET list and fail.
    if (sets.isEmpty() || u.mPlanning)
        return true;
    // The ID goes last because its placeholder stands in the WHERE clause, after those of the SET
    // list.
    values << mine.at(current.col(practice.columns.at(idCol)));
    if (!cn.execute("UPDATE " + cn.quoteIdentifier(practice.name) + " SET " + sets.join(",") + " WHERE " +
                        cn.quoteIdentifier(practice.columns.at(idCol)) + "=?",
                    values))
        return fail(cn.lastError());
    return true;
}

bool SpecialtyMerge::InsertLibraryRecordAsNew(int libRow)
{
    QString err;
    if (u.mPlanning) {
        // Only the key it will take counts while planning: later rows compare against it.
        if (library.col(K) >= 0)
            keysOfSpecialty.insert(fold(textOf(libValue(libRow, K)) + "_Added " +
                                        QDate::currentDate().toString("MM/dd/yyyy")));
        return true;
    }
    qlonglong next = 0;
    // The first row added to a table takes the highest ID plus one, and later rows of the same
    // table count on from there without another query: with a maximum of 40 they get 41, 42 and so
    // on. The table name and last ID live in the owner, and UpdateLibrary resets them for each
    // install.
    if (T != u.mLastExtraRowTable) {
        if (!maxOf(cn, practice.name, practice.columns.at(idCol), next, err))
            return fail(err);
        ++next;
        u.mLastExtraRowTable = T;
    } else {
        next = u.mNextExtraRowID + 1;
    }
    u.mNextExtraRowID = next;

    // The key "Fever" becomes "Fever_Added " followed by today's date, which keeps it apart from
    // the practice's row of that name.
    const QString added = "_Added " + QDate::currentDate().toString("MM/dd/yyyy");
    QStringList columns{cn.quoteIdentifier(practice.columns.at(idCol)),
                        cn.quoteIdentifier(practice.columns.at(specialtyCol))};
    QVariantList values{next, S};
    QString newKey;
    for (int c = 0; c < practice.columns.size(); ++c) {
        const QString name = practice.columns.at(c);
        // ID and Specialty already stand at the head of both lists, so they must not be named
        // twice. Columns the library lacks are left out and take the table's defaults.
        if (c == idCol || c == specialtyCol || library.col(name) < 0)
            continue;
        const QVariant v = libValue(libRow, name);
        const QString up = name.trimmed().toUpper();
        QVariant value;
        // LEVEL3 gets the same suffix as the key; the suffixed key alone is kept in newKey. A Null
        // becomes the bare suffix.
        if (up == "LEVEL3" || fold(name) == fold(K)) {
            value = textOf(v) + added;
            if (fold(name) == fold(K))
                newKey = value.toString();
        } else if (up == "ORDINAL") {
            const float ordinal = v.isNull() ? 0.0f : float(v.toDouble());
            // The step puts the copy just behind the row it came from and shrinks as the whole
            // part gets longer. Ordinal 3 has one digit, so length is 2, the step 0.01 and the
            // result 3.01; 12 gives length 3 and 12.001. An ordinal below 1, such as 0.5, uses the
            // fixed 0.01 and becomes 0.51.
            const double whole = std::floor(double(ordinal));
            double step = 0.01;
            if (whole > 0) {
                // The whole part's digits plus the blank a number is written with.
                const int length = int(QString::number(qlonglong(whole)).size()) + 1;
                step = std::pow(10.0, -length);
            }
            value = double(ordinal) + step;
        } else {
            value = bindable(v, practice.typeOf(c));
        }
        columns << cn.quoteIdentifier(name);
        values << value;
    }
    if (!cn.execute("Insert Into " + cn.quoteIdentifier(practice.name) + " (" + columns.join(",") + ") Values (" +
                        placeholders(int(values.size())) + ")",
                    values))
        return fail(cn.lastError());
    // Recorded so that a library row that already carries this very key is dropped and not
    // inserted as a second one.
    if (!newKey.isEmpty())
        keysOfSpecialty.insert(fold(newKey));
    return true;
}

// Inserts the library rows that were not dropped, in three steps: give each an ID, prepare one
// INSERT for the shared columns, then run it per row. It must follow ResolveLibraryCollisions(),
// which fills dropped and may already have inserted rows.
bool SpecialtyMerge::CopySpecialtyLibraryTable_NewRecords()
{
    QString sql;
    // Captures sql by reference, so a failure reported before the statement is built shows an
    // empty text and a later one shows the INSERT.
    auto failHere = [&](const QString& description) {
        emit u.SystemException("Error in CopySpecialtyLibraryTable_NewRecords: " + libNum(kLibDbError) + " " +
                               description + ", library " + S + ". Sql=" + sql);
        return false;
    };
    QString err;
    qlonglong maxId = 0;
    // Read again from the table, so rows that were just added beside existing ones are included
    // and their IDs are not given out twice.
    if (!maxOf(cn, practice.name, practice.columns.at(idCol), maxId, err))
        return failHere(err);
    const int libId = library.col("ID");
    QVector<int> rows;
    for (int i = 0; i < library.rows.size(); ++i)
        if (!dropped.at(i))
            rows << i;

    // New IDs follow the practice's highest one, the gaps between the library's
    // IDs kept; an empty practice table lets the library rows keep theirs.
    QHash<int, qlonglong> newId;
    qlonglong highest = maxId;
    long translated = 0;
    // With a highest practice ID of 100 and library IDs 5, 7 and 12, the smallest is 5 and the new
    // IDs are 101, 103 and 108. Subtracting the smallest makes the first new ID follow directly on
    // the highest.
    if (maxId >= 1) {
        bool any = false;
        qlonglong minId = 0;
        for (int i : rows) {
            const QVariant v = library.rows.at(i).at(libId);
            if (v.isNull())
                continue;
            minId = any ? qMin(minId, v.toLongLong()) : v.toLongLong();
            any = true;
        }
        for (int i : rows) {
            const QVariant v = library.rows.at(i).at(libId);
            if (v.isNull())
                continue;
            newId[i] = v.toLongLong() + maxId - minId + 1;
            highest = qMax(highest, newId[i]);
        }
        // Counts all rows to be added, including those without an ID, which get theirs below.
        translated = long(rows.size());
    } else {
        for (int i : rows) {
            const QVariant v = library.rows.at(i).at(libId);
            if (!v.isNull()) {
                newId[i] = v.toLongLong();
                highest = qMax(highest, newId[i]);
            }
        }
    }
    // Runs after both branches, when highest covers every ID already assigned. In the example
    // above a row without an ID would get 109; numbering it earlier could collide with a
    // translated ID.
    for (int i : rows)
        if (!newId.contains(i))
            newId[i] = ++highest;  // a row without an ID still needs one
    emit u.SendMessage("Translated " + libNum(translated) + " new " + S + " " + T);

    // Only the practice's columns that the library carries are written; the
    // others keep their defaults.
    QVector<int> written;
    // names and written grow together: the first builds the statement, the second later supplies
    // the values, so placeholder n belongs to column written[n].
    QStringList names;
    for (int c = 0; c < practice.columns.size(); ++c) {
        if (c == idCol || library.col(practice.columns.at(c)) >= 0) {
            written << c;
            names << cn.quoteIdentifier(practice.columns.at(c));
        }
    }
    sql = "Insert Into " + cn.quoteIdentifier(practice.name) + "(" + names.join(",") + ") Values (" +
          placeholders(int(names.size())) + ")";
    Statement insert;
    if (!insert.prepare(cn, sql, err))
        return failHere(err);

    // A row goes in unless the practice has its key for the row's own specialty.
    QHash<QString, QSet<QString>> keysBySpecialty;
    // The library's own specialty starts with the set already in memory, which saves a query and
    // includes the keys of rows added beside existing ones.
    keysBySpecialty.insert(fold(S), keysOfSpecialty);
    const int libKey = library.col(K);
    const int libSpecialty = library.col("Specialty");
    long inserted = 0;
    for (int i : rows) {
        const QVariant k = library.rows.at(i).at(libKey);
        const QVariant spec = libSpecialty < 0 ? QVariant() : library.rows.at(i).at(libSpecialty);
        // A row without a key or a specialty cannot be looked up, so it goes in without this
        // check.
        if (!k.isNull() && !spec.isNull()) {
            const QString specKey = fold(spec.toString());
            // A library row may name a specialty other than the one being installed. The
            // practice's keys for it are read when it is first met and then reused, so there is
            // one query per specialty and not one per row.
            if (!keysBySpecialty.contains(specKey)) {
                RowSet keys;
                if (!readRows(cn,
                              "SELECT " + cn.quoteIdentifier(practice.columns.at(keyCol)) + " FROM " +
                                  cn.quoteIdentifier(practice.name) + " WHERE " +
                                  cn.quoteIdentifier(practice.columns.at(specialtyCol)) + "=?",
                              {spec.toString()}, [](const QString&) { return QString(); }, keys, err))
                    return failHere(err);
                QSet<QString> set;
                for (const auto& r : keys.rows)
                    if (!r.at(0).isNull())
                        set.insert(fold(r.at(0).toString()));
                keysBySpecialty.insert(specKey, set);
            }
            if (keysBySpecialty.value(specKey).contains(fold(k.toString())))
                continue;
        }
        // Follows the order of written, with the library's ID replaced by the translated one.
        QVariantList values;
        for (int c : written)
            values << (c == idCol ? QVariant(newId.value(i))
                                  : bindable(libValue(i, practice.columns.at(c)), practice.typeOf(c)));
        if (!insert.run(values, err))
            return failHere(err);
        ++inserted;
    }
    // Progress is reported after the loop, for the inserted rows; rows passed over because the
    // practice had their key are not counted.
    for (long n = 0; n < inserted; ++n)
        emit u.OnProgress();
    emit u.SendMessage("Inserted " + libNum(inserted) + " new " + S + " " + T);
    return true;
}

// ---- the copy of a command or system-field table ----

class CommandTableCopy {
public:
    // Takes over the rows already read from the library, so the merge itself never touches the
    // library connection. matchSpecialty says whether a key is unique within a specialty or across
    // the whole table, and an empty idColumn means the table has no ID to be numbered.
    CommandTableCopy(CKZVDBUpdate& owner, const QString& table, const QString& key, const QString& idColumn,
                     bool matchSpecialty, RowSet&& rows)
        : u(owner), cn(*owner.mTarget), T(table), K(key), ID(idColumn), bySpecialty(matchSpecialty),
          library(std::move(rows)), S(owner.mLibSpecialty)
    {
    }

    bool run();

private:
    bool fail(const QString& description)
    {
        emit u.SystemException("Error in CopyLibraryTable: " + libNum(kLibDbError) + " " + description);
        return false;
    }

    CKZVDBUpdate& u;
    Connection& cn;
    QString T, K, ID;
    bool bySpecialty;
    RowSet library;
    QString S;
};

// Goes through the library rows in order: a key the practice lacks is inserted, one it has is
// completed where its columns are empty. The copy in memory is kept up to date after each row, so
// repeated keys within the library are handled like keys the practice already had.
bool CommandTableCopy::run()
{
    QString err;
    TableShape practice;
    if (!describeTable(cn, T, practice))
        return fail("The practice's database has no table " + T);
    const int keyCol = practice.col(K);
    const int specialtyCol = practice.col("specialty");
    const int idCol = ID.isEmpty() ? -1 : practice.col(ID);
    if (keyCol < 0 || (bySpecialty && specialtyCol < 0) || library.col(K) < 0)
        return fail(QString(kItemNotFoundText) + " (" + K + ")");
    const QStringList pk = cn.primaryKey(practice.name);
    // Just the first column of the primary key is used, to order the rows and to address the one
    // being updated. Without a primary key, rows are addressed by their key instead.
    const int pkCol = pk.isEmpty() ? -1 : practice.col(pk.first());
    auto typeOf = [&](const QString& name) {
        const int c = practice.col(name);
        return c < 0 ? QString() : practice.typeOf(c);
    };

    RowSet current;
    QString sql = "SELECT * FROM " + cn.quoteIdentifier(practice.name);
    QVariantList params;
    if (bySpecialty) {
        sql += " WHERE " + cn.quoteIdentifier(practice.columns.at(specialtyCol)) + "=?";
        params << S;
    }
    if (pkCol >= 0)
        sql += " ORDER BY " + cn.quoteIdentifier(practice.columns.at(pkCol));
    if (!readRows(cn, sql, params, typeOf, current, err))
        return fail(err);
    QHash<QString, int> firstByKey;
    const int curKey = current.col(K);
    // Walks backwards because insert() replaces an earlier entry: if rows 2 and 5 share a key, 5
    // is entered first and then replaced by 2, so the first row in primary key order is the one
    // that is completed.
    for (int p = current.rows.size() - 1; p >= 0; --p) {
        const QVariant k = current.rows.at(p).at(curKey);
        if (!k.isNull())
            firstByKey.insert(fold(k.toString()), p);
    }

    qlonglong nextId = 0;
    // The maximum is taken over the whole table, not just the rows read for this specialty, since
    // the IDs of other specialties are in use too.
    if (idCol >= 0 && !maxOf(cn, practice.name, practice.columns.at(idCol), nextId, err))
        return fail(err);

    QVector<int> written;
    QStringList names;
    for (int c = 0; c < practice.columns.size(); ++c) {
        if (c == idCol || library.col(practice.columns.at(c)) >= 0) {
            written << c;
            names << cn.quoteIdentifier(practice.columns.at(c));
        }
    }
    Statement insert;
    if (!insert.prepare(cn,
                        "Insert Into " + cn.quoteIdentifier(practice.name) + " (" + names.join(",") + ") Values (" +
                            placeholders(int(names.size())) + ")",
                        err))
        return fail(err);

    long inserted = 0;
    long skipped = 0;
    const int libKey = library.col(K);
    for (int i = 0; i < library.rows.size(); ++i) {
        const QVector<QVariant>& row = library.rows.at(i);
        auto libValue = [&](const QString& name) {
            const int c = library.col(name);
            return c < 0 ? QVariant() : row.at(c);
        };
        // A Null key reads as an empty text here. The hash holds no Null keys, so such a row can
        // match just a row whose key is an empty text; otherwise it is inserted.
        const QString key = textOf(row.at(libKey));
        const auto hit = firstByKey.constFind(fold(key));
        if (hit == firstByKey.constEnd()) {
            QVariantList values;
            // Laid out like the rows of current, so that the new row can be appended there and
            // found by a later library row. Columns that are not written stay Null.
            QVector<QVariant> stored(current.columns.size());
            for (int c : written) {
                QVariant v = c == idCol ? QVariant(++nextId) : bindable(libValue(practice.columns.at(c)),
                                                                        practice.typeOf(c));
                values << v;
                const int pc = current.col(practice.columns.at(c));
                if (pc >= 0)
                    stored[pc] = normalized(v, practice.typeOf(c));
            }
            if (!insert.run(values, err))
                return fail(err);
            ++inserted;
            // A later library row with the same key finds this one.
            const bool sameSpecialty =
                !bySpecialty || fold(textOf(libValue(practice.columns.at(specialtyCol)))) == fold(S);
            // A row of another specialty would not have been among the rows read above, so it must
            // not be found by later rows of this one. A Null key is not recorded either, as with
            // the practice's own rows.
            if (sameSpecialty && !row.at(libKey).isNull()) {
                current.rows << stored;
                firstByKey.insert(fold(key), int(current.rows.size()) - 1);
            }
        } else {
            // An existing row is only completed: its empty columns take the library's values.
            QVector<QVariant>& mine = current.rows[hit.value()];
            QStringList sets;
            QVariantList values;
            for (int c = 0; c < practice.columns.size(); ++c) {
                if (c == keyCol)
                    continue;
                const int pc = current.col(practice.columns.at(c));
                const QVariant have = pc < 0 ? QVariant() : mine.at(pc);
                // Anything the practice entered stays. Empty means Null or an empty text: a number
                // 0 reads as "0" and a false as "false", so both count as entered and are left
                // alone.
                if (!have.isNull() && !have.toString().isEmpty())
                    continue;
                const QVariant v = libValue(practice.columns.at(c));
                QVariant fill;
                // A Null text column is set to an empty text even when the library has nothing for
                // it, while columns of other types stay Null unless the library has a value.
                if (isTextType(practice.typeOf(c)))
                    fill = textOf(v);
                else if (!v.isNull())
                    fill = bindable(v, practice.typeOf(c));
                else
                    continue;
                // An empty text that would be replaced by an empty text is no change, so a row
                // with nothing else to fill needs no UPDATE.
                if (!have.isNull() && have.toString() == fill.toString())
                    continue;
                sets << cn.quoteIdentifier(practice.columns.at(c)) + "=?";
                values << fill;
                // Without this a second library row with the same key would find the column still
                // empty and overwrite what the first one filled in.
                mine[pc] = normalized(fill, practice.typeOf(c));
            }
            if (!sets.isEmpty()) {
                QString where;
                // The values of the WHERE clause are appended after those of the SET list,
                // matching the order of the placeholders. Without a primary key the condition can
                // cover several rows with the same key, and for tables matched by specialty it is
                // narrowed to that specialty.
                if (pkCol >= 0) {
                    where = cn.quoteIdentifier(practice.columns.at(pkCol)) + "=?";
                    values << mine.at(current.col(practice.columns.at(pkCol)));
                } else {
                    where = cn.quoteIdentifier(practice.columns.at(keyCol)) + "=?";
                    values << mine.at(curKey);
                    if (bySpecialty) {
                        where += " AND " + cn.quoteIdentifier(practice.columns.at(specialtyCol)) + "=?";
                        values << S;
                    }
                }
                if (!cn.execute("UPDATE " + cn.quoteIdentifier(practice.name) + " SET " + sets.join(",") +
                                    " WHERE " + where,
                                values))
                    return fail(cn.lastError());
            }
            // Counts every library row whose key was found, whether or not any of its columns was
            // filled.
            ++skipped;
        }
        emit u.OnProgress();
    }
    emit u.SendMessage("Inserted " + libNum(inserted) + " new " + T);
    emit u.SendMessage("Skipped " + libNum(skipped) + " existing " + T);
    bool ok = false;
    const QVariant count =
        cn.scalar("Select Count(*) as RecordCount From " + cn.quoteIdentifier(practice.name), {}, &ok);
    if (!ok)
        return fail(cn.lastError());
    // Library rows handled less the rows the table now holds. Ten library rows with two repeated
    // keys, copied into an empty table, give 8 inserted, 2 skipped and a count of 8, so 2 is
    // reported. Rows the practice already had lower the figure, and 0 or less reports nothing.
    const qlonglong duplicates = inserted + skipped - count.toLongLong();
    if (duplicates >= 2)
        emit u.SendMessage(libNum(duplicates) + " duplicates found in " + T);
    else if (duplicates == 1)
        emit u.SendMessage("1 duplicate found in " + T);
    return true;
}

// ---- the class's members ----

bool CKZVDBUpdate::bIsValidStubName(const QString& stub)
{
    // Allows 1 to 64 characters: the first a letter, digit or underscore, the last not a dot or a
    // blank. Slashes, backslashes and colons are not in the set, and two dots in a row are refused
    // separately, since the pattern would let "a..b" through.
    static const QRegularExpression re(R"(^[A-Za-z0-9_](?:[A-Za-z0-9_. -]{0,62}[A-Za-z0-9_-])?$)");
    return re.match(stub).hasMatch() && !stub.contains("..");
}

QString CKZVDBUpdate::libraryDatabasePath(const QString& folder, const QString& stub)
{
    // An empty result is the sign of refusal; callers must test for it and not use it as a path.
    if (folder.isEmpty() || !bIsValidStubName(stub))
        return {};
    const QString base = QDir::cleanPath(QDir(folder).absolutePath());
    const QString path = QDir::cleanPath(base + "/" + stub + ".mdb");
    // Checks the finished path and not just its parts: it must begin with the folder and have no
    // further slash after it, so that the file lies directly in that folder.
    if (!path.startsWith(base + "/") || path.mid(base.size() + 1).contains('/'))
        return {};
    return path;
}

QString CKZVDBUpdate::workgroupFileFor(const QString& databasePath) const
{
    const QString path = QFileInfo(databasePath).absoluteFilePath();
    // The workgroup lies in the folder that holds the Database folder.
    const int at = path.toUpper().lastIndexOf("/DATABASE");
    if (at >= 0) {
        // For ".../Practice/Database/data.mdb" the cut falls just behind ".../Practice/", giving
        // ".../Practice/KZV1.MDW". The search is made on an upper-case copy, so the folder's
        // spelling does not matter, and the last such place in the path counts.
        const QString candidate = path.left(at + 1) + "KZV1.MDW";
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    // Next comes the database's own folder, then mDBDIR. If no file is found the result is empty,
    // and openResultDatabase then opens the database without a workgroup.
    const QString beside = QFileInfo(path).absolutePath() + "/KZV1.MDW";
    if (QFileInfo(beside).isFile())
        return beside;
    if (!mDBDIR.isEmpty() && QFileInfo(mDBDIR + "/KZV1.MDW").isFile())
        return mDBDIR + "/KZV1.MDW";
    return {};
}

bool CKZVDBUpdate::OpenJetConnection(const QString& path, QString& error)
{
    mResourceDB = path;
    // The earlier library is closed first and mResource is set again at the very end, so after a
    // failure it is null and no code can go on with the old library.
    mResource.reset();
    auto cn = std::make_unique<Connection>();
    if (!cn->openFile(path, false)) {
        error = cn->lastError();
        return false;
    }
    // A file that is not a database opens; its first statement fails.
    bool ok = false;
    cn->scalar("SELECT count(*) FROM sqlite_master", {}, &ok);
    if (!ok) {
        error = "Unrecognized database format '" + path + "'. " + cn->lastError();
        return false;
    }
    mResource = std::move(cn);
    return true;
}

bool CKZVDBUpdate::setLibraryDB(const QString& path)
{
    mLibraryDB = path;
    // No list until the library is open: an install after a failed put must not
    // take the tables of an earlier library.
    mIncludedLibraryTables.clear();
    QString error;
    if (!OpenJetConnection(path, error)) {
        mLastPutError = error;
        return false;
    }
    // The list ends with an empty entry and each table is inserted before it, so tables A and B
    // give {A, B, ""}. Code that reads it stops one short of the end. An open library without
    // tables thus has one entry, which UpdateLibrary tells apart from the empty list that means no
    // library is open.
    QStringList list{QString()};
    for (const QString& t : mResource->tables()) {
        list.insert(list.size() - 1, t);
    }
    mIncludedLibraryTables = list;
    // Sent once the list is complete, so a receiver may ask for the tables at once.
    emit OnValidLibraryDefinition();
    return true;
}

QString CKZVDBUpdate::GetStringOfLibraryTables()
{
    QString out;
    // Stops before the closing empty entry; each table name is followed by a line break, the last
    // one too.
    for (int i = 0; i + 1 < mIncludedLibraryTables.size(); ++i)
        out += mIncludedLibraryTables.at(i) + "\r\n";
    return out;
}

bool CKZVDBUpdate::bTableExists(Connection* cn, const QString& name)
{
    return cn && !cn->catalogTableName(name).isEmpty();
}

bool CKZVDBUpdate::openResultDatabase(QString& error)
{
    // Dropped first, so a failure on any path below leaves no connection to an earlier database.
    mTarget.reset();
    if (mResultDB.isEmpty()) {
        error = "Target database not specified.";
        return false;
    }
    auto cn = std::make_unique<Connection>();
    bool ok;
    // A link file stands for a database on a server, so it is tested before the check for a local
    // file. The logon comes before the connection is opened, and if it fails its own error is
    // returned.
    if (platform::db::isLinkFile(mResultDB)) {
        // A server practice's administrative role: its password may be in no setting.
        if (!logOnToServerPractice(mResultDB, &error))
            return false;
        ok = cn->open(mResultDB, QString(), jobUser(), jobPassword());
    } else if (!QFileInfo(mResultDB).isFile()) {
        // An upgrade stopped half way is said as such, with what completes it.
        error = platform::db::upgradeStoppedHalfWay(mResultDB) ? platform::db::stoppedUpgradeText(mResultDB)
                                                                : "Could not find file '" + mResultDB + "'.";
        return false;
    } else {
        // Where a workgroup file is found the database is opened with the administrative user,
        // otherwise as a plain file.
        const QString workgroup = workgroupFileFor(mResultDB);
        ok = workgroup.isEmpty() ? cn->openFile(mResultDB, false)
                                 : cn->open(mResultDB, workgroup, adminUser(), adminPassword());
    }
    if (!ok) {
        error = cn->lastError();
        return false;
    }
    mTarget = std::move(cn);
    return true;
}

// Adds to the practice's table the columns that only the library has; existing columns are neither
// changed nor removed. It must run before the table's data is copied, because the merges write
// just the columns the practice's table has at that moment. An added column that holds Null raises
// no new question, since a Null is no difference.
bool CKZVDBUpdate::completeTableStructure(const QString& table, QString& error)
{
    const QString libTable = mResource->catalogTableName(table);
    const QString practiceTable = mTarget->catalogTableName(table);
    if (libTable.isEmpty() || practiceTable.isEmpty()) {
        error = libNum(kItemNotFound) + " " + kItemNotFoundText + " (table " + table + ")";
        return false;
    }
    QSet<QString> have;
    for (const QString& c : mTarget->columns(practiceTable))
        have.insert(fold(c));
    // Taken by value, because the index kind is filled in before the column is added.
    for (ColumnSpec spec : libraryColumns(*mResource, libTable)) {
        if (have.contains(fold(spec.name)))
            continue;
        spec.indexed = libraryIndexKind(*mResource, libTable, spec.name);
        QString why;
        if (!mTarget->addColumn(practiceTable, spec, &why)) {
            error = libNum(kLibDbError) + " " + why;
            return false;
        }
        have.insert(fold(spec.name));
        emit OnProgress();
    }
    return true;
}

bool CKZVDBUpdate::failLibraryInstall(long number, const QString& description)
{
    // The transaction is undone before the connection is dropped. Failures before the transaction
    // began, such as a bad stub name, have nothing to undo. The library connection stays as it is,
    // so the install can be tried again. The result is always false, for callers to return
    // directly.
    if (mTarget && mTarget->inTransaction())
        mTarget->rollbackTransaction();
    mTarget.reset();
    emit SystemException("Error updating Library " + mLibSpecialty + ": " + libNum(number) + " " + description);
    return false;
}

// Runs in a fixed order: check the names and tables, plan the answers, begin the transaction,
// confirm the planned tables are unchanged, write, record, commit, compact. Each failure up to the
// commit leaves through failLibraryInstall(), so a new step that writes must stand between the
// begin and the commit.
bool CKZVDBUpdate::UpdateLibrary()
{
    // A library install writes thousands of rows in one transaction.
    const platform::db::LongWork longWork;
    // A new install takes fresh IDs for rows kept beside the practice's.
    mLastExtraRowTable.clear();
    mNextExtraRowID = 0;
    mLibraryRowsFlag.clear();
    // Checked before anything is opened; the name is later written into the Lib table as the name
    // of a program file.
    if (!bIsValidStubName(mStubName))
        return failLibraryInstall(kBadFileName, "Bad file name or number: the stub name '" + mStubName +
                                                    "' is not a plain file name.");
    QString error;
    if (!openResultDatabase(error))
        return failLibraryInstall(kLibDbError, error);
    emit SendMessage("Begin Install " + mLibSpecialty + " library");
    // The list is empty after a failed setLibraryDB(), and the connection is closed after a
    // successful install, so each install needs the library to be set anew.
    if (mIncludedLibraryTables.isEmpty() || !mResource || !mResource->isOpen())
        return failLibraryInstall(kLibNoObject, kLibNoObjectText);

    QStringList tables;
    bool content = false;
    for (int i = 0; i + 1 < mIncludedLibraryTables.size(); ++i) {
        const QString t = mIncludedLibraryTables.at(i);
        if (t.isEmpty())
            continue;
        // A library changes only its own tables: any other refuses it whole.
        if (!kSpecialtyTables.contains(t.toUpper()) && !kCommandTables.contains(t.toUpper()))
            return failLibraryInstall(kLibDbError, "The library database " + mLibraryDB + " carries the table " + t +
                                                    ", which is not a library table; nothing was installed.");
        tables << t;
        content = true;
    }
    if (!content)
        return failLibraryInstall(kLibDbError, "The library database " + mLibraryDB +
                                                " holds none of the library tables; nothing was installed.");

    // Every question first, with nothing locked while a person answers.
    QHash<QString, QByteArray> fingerprints;
    if (!planLibraryInstall(tables, fingerprints, error))
        return failLibraryInstall(kLibDbError, error);
    // Called between the planning and the transaction if a function was set. Whatever it changes
    // in a planned table is noticed by the comparison of fingerprints below.
    if (afterPlanHook())
        afterPlanHook()();

    if (!mTarget->beginTransaction())
        return failLibraryInstall(kLibDbError, mTarget->lastError());
    // This lock mode keeps other sessions from writing to the tables but still lets them read. It
    // is taken before the fingerprints are compared, so no change can slip in between the
    // comparison and the writing.
    if (mTarget->backend() == Backend::PostgreSQL) {
        // The tables the answers were given for stay as they were read until the commit.
        for (auto it = fingerprints.constBegin(); it != fingerprints.constEnd(); ++it)
            if (!mTarget->execute("LOCK TABLE " + mTarget->quoteIdentifier(mTarget->catalogTableName(it.key())) +
                                  " IN SHARE ROW EXCLUSIVE MODE"))
                return failLibraryInstall(kLibDbError, mTarget->lastError());
    }
    // The answers fit the rows as they were during planning, so the tables must still have the
    // same content. This must come before completeTableStructure(), since an added column would
    // change the fingerprint by itself. An error text means the table could not be read, as
    // opposed to having changed.
    for (auto it = fingerprints.constBegin(); it != fingerprints.constEnd(); ++it) {
        if (tableFingerprint(it.key(), error) != it.value())
            return failLibraryInstall(kLibDbError, error.isEmpty() ? "The table " + it.key() +
                                                                      " was changed by another workstation while the "
                                                                      "questions were answered; nothing was "
                                                                      "installed. Run the install again."
                                                                : error);
    }
    mInstalledTables.clear();
    for (const QString& t : tables) {
        if (!completeTableStructure(t, error))
            return failLibraryInstall(kLibDbError, error);
        const CopyResult result = CopyLibraryTableData(t);
        if (result == CopyResult::Done) {
            mInstalledTables << t;
            emit SendMessage("Data for table " + t + " copied successfully.");
            continue;
        }
        // Skipped and Failed are both reported, but a skipped table, such as a command table
        // without rows, lets the install go on, while a failed one undoes everything. Neither is
        // entered in mInstalledTables.
        emit SystemException("Data for table " + t + ", copy failed.");
        if (result == CopyResult::Failed)
            return failLibraryInstall(kLibDbError, "Data for table " + t +
                                                    " could not be copied; the install was undone and the "
                                                    "database is as it was before.");
    }
    // Set as soon as a specialty table was processed; command tables alone produce no library
    // records. The records are written before the commit, so they stand or fall with the data they
    // describe.
    if (!mLibraryRowsFlag.isEmpty()) {
        if (GenerateLibData()) {
            emit SendMessage("Lib data for " + mLibSpecialty + " Library generated successfully.");
        } else {
            emit SendMessage("Errors were reported generating Lib data for Library " + mLibSpecialty);
            return failLibraryInstall(kLibDbError, "The installed-library rows could not be written; the install "
                                                "was undone and the database is as it was before.");
        }
    }
    if (!mTarget->commitTransaction())
        return failLibraryInstall(kLibDbError, mTarget->lastError());

    // Both connections are closed before the database is backed up and compacted.
    mResource.reset();
    mTarget.reset();
    emit SendMessage("Compacting Database...");
    emit ProgressBarMax(1);
    // The install is already committed here, so a failure is reported but the result stays true.
    if (!BackupDatabase(mResultDB, QFileInfo(mResultDB).absolutePath(), "bak.mdb", true))
        emit SystemException("Error compacting database " + mResultDB);
    emit SendMessage("Finished " + mLibSpecialty + " Library Install \r\n");
    emit OnFinishLibraryUpdate();
    return true;
}

CKZVDBUpdate::CopyResult CKZVDBUpdate::CopyLibraryTableData(const QString& table)
{
    emit SendMessage("Copying data for table " + table + "...");
    CopyResult result;
    if (kSpecialtyTables.contains(table.toUpper())) {
        result = CopySpecialtyLibraryTable(table);
        // Says just that a specialty table was handled, whatever the result; which tables get a
        // record is decided by mInstalledTables.
        mLibraryRowsFlag = "Lib";
    } else {
        result = CopyLibraryTable(table);
    }
    emit OnProgress();
    return result;
}

// Picks the column that identifies a row of the table and runs one merge on it. Both passes come
// through here, told apart by mPlanning. A table without an entry is skipped, while any failure
// inside the merge counts as Failed.
CKZVDBUpdate::CopyResult CKZVDBUpdate::CopySpecialtyLibraryTable(const QString& table)
{
    static const QHash<QString, QString> keys = {{"INSERTABLES", "uid"},    {"TEMPLATES", "TemplateName"},
                                                 {"USERFIELDS", "UFText"},  {"CLASSES", "className"},
                                                 {"CMDMACROS", "VCmd"},     {"USERFIELDVALUES", "UFVID"}};
    const QString key = keys.value(table.toUpper());
    if (key.isEmpty()) {
        emit SystemException("Error in CopySpecialtyLibraryTable: library table " + table + ", not supported ");
        return CopyResult::Skipped;
    }
    SpecialtyMerge merge(*this, table, key);
    return merge.run() ? CopyResult::Done : CopyResult::Failed;
}

CKZVDBUpdate::CopyResult CKZVDBUpdate::CopyLibraryTable(const QString& table)
{
    const QString up = table.toUpper();
    if (!kCommandTables.contains(up)) {
        emit SystemException("Error in CopyLibraryTable: library table " + table + ", not supported ");
        return CopyResult::Skipped;
    }
    // SYSFLDID is matched by fldText across the whole table and has no ID to number. The other
    // command tables are matched by VCmd within the specialty and get a new ReferenceID.
    const QString key = up == "SYSFLDID" ? "fldText" : "VCmd";
    const QString idColumn = up == "SYSFLDID" ? QString() : QString("ReferenceID");
    const QString libTable = mResource->catalogTableName(table);
    RowSet rows;
    QString err;
    TableShape shape;
    // The result is not tested: for a missing table the shape stays empty, values are read as
    // text, and CommandTableCopy::run() reports the absence.
    describeTable(*mTarget, table, shape);
    auto typeOf = [&](const QString& name) {
        const int c = shape.col(name);
        return c < 0 ? QString() : shape.typeOf(c);
    };
    if (libTable.isEmpty() ||
        !readRows(*mResource, "SELECT * FROM " + mResource->quoteIdentifier(libTable), {}, typeOf, rows, err)) {
        emit SystemException("Error in CopyLibraryTable: " + libNum(kLibDbError) + " " +
                             (libTable.isEmpty() ? "The library has no table " + table : err));
        return CopyResult::Failed;
    }
    emit ProgressBarMax(long(rows.rows.size()));
    // No rows means there is nothing to copy, which is skipped and does not undo the install.
    if (rows.rows.isEmpty()) {
        emit SystemException("Error in CopyLibraryTable: no data found in resource table " + table);
        return CopyResult::Skipped;
    }
    // The rows are moved into the copy, so the local variable must not be used after this.
    CommandTableCopy copy(*this, table, key, idColumn, up != "SYSFLDID", std::move(rows));
    return copy.run() ? CopyResult::Done : CopyResult::Failed;
}

// Writes one row of the Lib table for each table in mInstalledTables, updating the row with that
// library name if there is one and inserting it otherwise, so installing again does not add a
// second. It works inside the install's transaction, and a false result makes UpdateLibrary undo
// everything.
bool CKZVDBUpdate::GenerateLibData()
{
    Connection& cn = *mTarget;
    auto fail = [&](const QString& description) {
        emit SystemException("Error in CKZVDBUpdate.GenerateLibData: " + libNum(kLibDbError) + " " + description);
        return false;
    };
    TableShape lib;
    if (!describeTable(cn, "Lib", lib))
        return fail("The database has no table Lib");
    // The order is binding: names.at(0) must be the ID and names.at(1) the library name, and the
    // eight entries of values below follow the columns from LibraryName on. A new column has to be
    // added to both lists and to the count of placeholders.
    const QStringList wanted = {"ID", "LibraryName", "DisplayName", "exeFile", "libtype",
                                "installed", "installDate", "industry", "version"};
    QStringList names;
    for (const QString& w : wanted) {
        const int c = lib.col(w);
        if (c < 0)
            return fail(QString(kItemNotFoundText) + " (Lib." + w + ")");
        names << cn.quoteIdentifier(lib.columns.at(c));
    }
    const QString table = cn.quoteIdentifier(lib.name);
    // -1 means not read yet. The highest ID is looked up when the first insert needs it and then
    // counted on, so an install that only updates makes no such query.
    qlonglong nextId = -1;
    const QString today = QDate::currentDate().toString("yyyy-MM-dd") + " 00:00:00";
    // A record only for the tables this install actually wrote.
    for (const QString& t : mInstalledTables) {
        // Drops the plural ending: "Templates" gives "Template", and "Classes" loses two letters
        // to give "Class".
        const QString singular = t == "Classes" ? t.left(t.size() - 2) : t.left(t.size() - 1);
        const QString libraryName = mLibSpecialty + t;
        bool ok = false;
        // Looks for the specialty and table name joined together, so "Cardiology" and "Templates"
        // look for "CardiologyTemplates". A Null result with ok set means there is no such row;
        // otherwise it is the ID of the row to update.
        const QVariant found =
            cn.scalar("select " + names.at(0) + " from " + table + " where " + names.at(1) + "=?", {libraryName}, &ok);
        if (!ok)
            return fail(cn.lastError());
        const QVariantList values{libraryName,
                                  "The Scrivana " + mLibSpecialty + " " + singular + " Library",
                                  mStubName + ".exe",
                                  singular.toLower(),
                                  -1,
                                  today,
                                  mLibIndustry,
                                  mVersionNumber};
        if (found.isNull()) {
            if (nextId < 0) {
                QString err;
                if (!maxOf(cn, lib.name, lib.columns.at(lib.col("ID")), nextId, err))
                    return fail(err);
            }
            QVariantList row{++nextId};
            row << values;
            if (!cn.execute("Insert Into " + table + " (" + names.join(",") + ") Values (" + placeholders(9) + ")",
                            row))
                return fail(cn.lastError());
        } else {
            QStringList sets;
            for (int c = 1; c < names.size(); ++c)
                sets << names.at(c) + "=?";
            // The values cover every column but the ID; the found ID follows them for the WHERE
            // clause.
            QVariantList row = values;
            row << found;
            if (!cn.execute("Update " + table + " Set " + sets.join(",") + " Where " + names.at(0) + "=?", row))
                return fail(cn.lastError());
        }
    }
    return true;
}

std::function<void()>& CKZVDBUpdate::afterPlanHook()
{
    // One function shared by all objects of the class, empty until someone assigns to the returned
    // reference.
    static std::function<void()> hook;
    return hook;
}

QByteArray CKZVDBUpdate::tableFingerprint(const QString& table, QString& error)
{
    error.clear();
    const QString name = mTarget->catalogTableName(table);
    // A missing table gives an empty fingerprint without an error, so callers that care must test
    // for the table themselves.
    if (name.isEmpty())
        return {};
    const QStringList columns = mTarget->columns(name);
    QStringList order;
    for (const QString& c : columns)
        order << mTarget->quoteIdentifier(c);
    QSqlQuery q(mTarget->database());
    q.setForwardOnly(true);
    // Sorting by every column makes the fingerprint depend on the content alone: the same rows
    // read in another order would otherwise give another hash and look like a change.
    if (!q.exec("SELECT * FROM " + mTarget->quoteIdentifier(name) + " ORDER BY " + order.join(','))) {
        error = platform::db::errorText(q.lastError());
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (q.next()) {
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(i);
            // The leading byte separates a Null from a text, so a column that changes from Null to
            // empty changes the fingerprint, and a text "N" is not taken for a Null. It also marks
            // where each value starts, so "ab","c" and "a","bc" differ.
            hash.addData(v.isNull() ? QByteArray("\x01N") : "\x02" + v.toString().toUtf8());
        }
        hash.addData(QByteArray("\n"));
    }
    // Rows that broke off have no fingerprint: the table's would be another's.
    if (q.lastError().isValid()) {
        error = platform::db::errorText(q.lastError());
        return {};
    }
    return hash.result();
}

// Runs each specialty merge once without writing, to collect the answers in mPlannedAnswers and
// the state of each table in fingerprints. UpdateLibrary must then process the tables in the same
// order, because the answers are used up one after another.
bool CKZVDBUpdate::planLibraryInstall(const QStringList& tables, QHash<QString, QByteArray>& fingerprints,
                                      QString& error)
{
    mPlannedAnswers.clear();
    mNextPlannedAnswer = 0;
    mPlanFailure.clear();
    // The merges test this flag before each write. It and the blocked signals are reset at the
    // end, so the loop must be left by break and not by return.
    mPlanning = true;
    // Planning reports nothing of its own: the writing that follows tells the host what happened.
    const bool blocked = blockSignals(true);
    bool ok = true;
    for (const QString& t : tables) {
        // Command tables raise no questions and need no fingerprint. A table the practice lacks is
        // passed over here and reported by completeTableStructure() during the writing.
        if (!kSpecialtyTables.contains(t.toUpper()) || mTarget->catalogTableName(t).isEmpty())
            continue;
        // Taken before the questions of this table are asked, so a change that another user makes
        // while someone is answering shows up in the later comparison.
        fingerprints.insert(t, tableFingerprint(t, error));
        if (!error.isEmpty()) {
            ok = false;
            break;
        }
        if (CopySpecialtyLibraryTable(t) == CopyResult::Failed) {
            ok = false;
            // The merge's error signal was blocked, so its text is passed on from where fail()
            // stored it.
            error = mPlanFailure;
            break;
        }
    }
    // Restores the earlier state instead of simply unblocking, so signals a caller had blocked
    // stay blocked.
    blockSignals(blocked);
    mPlanning = false;
    return ok;
}
