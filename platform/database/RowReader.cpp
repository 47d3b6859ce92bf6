/*
 * Reads a statement's rows forwards, once. On an ODBC connection exec first tries OdbcRowsets,
 * which uses the connection's own handle and fetches many rows per call into column buffers; where
 * that declines before running anything, or on another backend, a forward-only QSqlQuery does the
 * work. Afterwards next, value and lastError go to whichever of the two exists. Read lastError
 * before finish, which frees the statement and with it the statement's error.
 */
#include "RowReader.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>
#include <sql.h>
#include <sqlext.h>
#include <vector>

#include "Connection.h"

namespace platform::db {

namespace {
// Characters a text column's buffer holds per row before a value is read on its own.
constexpr SQLULEN kMaxTextUnits = 256;
constexpr SQLULEN kMinTextUnits = 16;

// The text buffers are cast to char16_t below, so a driver manager with 4-byte characters has to
// stop the build here.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");

// Joins the texts of the diagnostic records, numbered from 1; the native code is the last
// record's. Call it straight after the failed call, because the next other ODBC call on the handle
// discards the records.
QString diagnostics(SQLSMALLINT type, SQLHANDLE handle)
{
    QString said;
    SQLINTEGER native = 0;
    bool any = false;
    for (SQLSMALLINT i = 1;; ++i) {
        SQLWCHAR state[6] = {0};
        SQLWCHAR text[1024] = {0};
        SQLINTEGER code = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &code, text, SQLSMALLINT(1024), &len)))
            break;
        any = true;
        native = code;
        // len is the whole message's length even if the text was cut: 1500 gives 1023 here, the
        // most the buffer holds besides its terminator.
        const QString one = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qBound(0, int(len), 1023));
        if (one != said)
            said += (said.isEmpty() ? "" : " ") + one;
    }
    // Put and cleaned as the errors of Qt's own driver are.
    return errorText(QSqlError(QString(), said, QSqlError::StatementError, any ? QString::number(native) : QString()));
}
}  // namespace

// One statement's rows, a rowset at a time, in bound column arrays.
class OdbcRowsets {
public:
    // NotHere promises that the statement has not been executed, so the caller may run it another
    // way. After Failed it has been tried, and running it again could repeat its effects.
    enum class Opened { Yes, NotHere, Failed };

    ~OdbcRowsets()
    {
        if (mStmt != SQL_NULL_HSTMT)
            SQLFreeHandle(SQL_HANDLE_STMT, mStmt);
    }

    // Call it once per object. The driver is given the addresses of mFetched, mStatus and the
    // column buffers, so from here on the object must stay in place and those buffers must not be
    // resized.
    Opened open(SQLHDBC dbc, const QString& sql, int rows)
    {
        // A value longer than its buffer is read with SQLGetData on its row
        // of the rowset: that needs a driver that allows it for bound columns.
        SQLUINTEGER extensions = 0;
        if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_GETDATA_EXTENSIONS, &extensions, sizeof(extensions), nullptr)) ||
            !(extensions & SQL_GD_BLOCK) || !(extensions & SQL_GD_BOUND))
            return Opened::NotHere;
        if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &mStmt))) {
            mStmt = SQL_NULL_HSTMT;
            return Opened::NotHere;
        }
        mRows = SQLULEN(qMax(1, rows));
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(mStmt, SQL_ATTR_ROW_BIND_TYPE, SQLPOINTER(SQL_BIND_BY_COLUMN), 0)) ||
            !SQL_SUCCEEDED(SQLSetStmtAttr(mStmt, SQL_ATTR_ROW_ARRAY_SIZE, SQLPOINTER(mRows), 0)) ||
            !SQL_SUCCEEDED(SQLSetStmtAttr(mStmt, SQL_ATTR_ROWS_FETCHED_PTR, &mFetched, 0)))
            return Opened::NotHere;
        mStatus.resize(mRows);
        if (!SQL_SUCCEEDED(SQLSetStmtAttr(mStmt, SQL_ATTR_ROW_STATUS_PTR, mStatus.data(), 0)))
            return Opened::NotHere;
        // The driver may have settled on fewer rows per rowset.
        SQLULEN granted = 0;
        // With 500 asked and 100 granted, the column buffers below are sized for 100. mStatus
        // keeps its 500 entries, as its address is already with the driver.
        if (SQL_SUCCEEDED(SQLGetStmtAttr(mStmt, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr)) && granted > 0 &&
            granted < mRows)
            mRows = granted;

        // Prepared and described before it runs: a statement whose columns are
        // not read here is left to Qt's query without having run once already.
        // A statement that cannot be prepared is left to Qt's query too, which
        // reports why in its own words.
        const QString text = sql;
        if (!SQL_SUCCEEDED(SQLPrepareW(
                mStmt, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16()))),
                SQLINTEGER(text.size()))))
            return Opened::NotHere;
        SQLSMALLINT count = 0;
        // A statement without result columns, such as an UPDATE, is declined here before it has
        // run.
        if (!SQL_SUCCEEDED(SQLNumResultCols(mStmt, &count)) || count <= 0)
            return Opened::NotHere;
        mColumns.resize(size_t(count));
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(count); ++c) {
            Column& col = mColumns[c - 1];
            SQLSMALLINT type = 0, digits = 0, nullable = 0, nameLen = 0;
            SQLULEN size = 0;
            SQLCHAR name[256];
            if (!SQL_SUCCEEDED(
                    SQLDescribeCol(mStmt, c, name, sizeof(name), &nameLen, &type, &size, &digits, &nullable)))
                return Opened::NotHere;
            SQLLEN isUnsigned = SQL_FALSE;
            SQLColAttribute(mStmt, c, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &isUnsigned);
            if (!describe(col, type, size, isUnsigned == SQL_TRUE))
                return Opened::NotHere;
            col.data.resize(size_t(col.width) * mRows);
            col.indicator.resize(mRows);
            if (!SQL_SUCCEEDED(SQLBindCol(mStmt, c, col.cType, col.data.data(), col.width, col.indicator.data())))
                return Opened::NotHere;
        }
        const SQLRETURN rc = SQLExecute(mStmt);
        // SQLExecute answers SQL_NO_DATA when a statement touched no rows, which is not a failure.
        if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
            mError = diagnostics(SQL_HANDLE_STMT, mStmt);
            mDone = true;
            return Opened::Failed;
        }
        return Opened::Yes;
    }

    // Steps within the fetched rowset and calls the driver only when it is used up. With 250 rows
    // and 100 per rowset, SQLFetch runs four times: 100, 100 and 50 rows, then SQL_NO_DATA. mRow
    // starts at -1 and mFetched at 0, so the first call fetches.
    bool next()
    {
        if (mDone)
            return false;
        if (++mRow < qsizetype(mFetched))
            return true;
        // The long texts are keyed by row within the rowset, so those of the last one must go.
        // With mFetched at 0, value() gives nothing once the end is reached.
        mLong.clear();
        mFetched = 0;
        mRow = 0;
        const SQLRETURN rc = SQLFetch(mStmt);
        if (rc == SQL_NO_DATA) {
            mDone = true;
            return false;
        }
        if (!SQL_SUCCEEDED(rc)) {
            mError = diagnostics(SQL_HANDLE_STMT, mStmt);
            mDone = true;
            return false;
        }
        // SQLFetch can succeed overall while single rows failed. One such row ends the reading,
        // and next() offers none of this rowset's rows.
        for (SQLULEN r = 0; r < mFetched; ++r) {
            if (mStatus[r] == SQL_ROW_ERROR) {
                mError = diagnostics(SQL_HANDLE_STMT, mStmt);
                if (mError.isEmpty())
                    mError = "a row could not be read";
                mDone = true;
                return false;
            }
        }
        if (!readLongValues())
            return false;
        // A fetch that succeeds without a row is followed by another, so true means that mRow
        // stands on a row.
        return mFetched > 0 || next();
    }

    // Columns count from 0 here, from 1 in ODBC. Before the first next() the result is an invalid
    // QVariant.
    QVariant value(int column) const
    {
        if (column < 0 || size_t(column) >= mColumns.size() || mRow < 0 || mRow >= qsizetype(mFetched))
            return {};
        const Column& col = mColumns[size_t(column)];
        const SQLLEN ind = col.indicator[size_t(mRow)];
        const char* at = col.data.data() + size_t(col.width) * size_t(mRow);
        switch (col.kind) {
        case Kind::Text: {
            if (ind == SQL_NULL_DATA)
                return QVariant();  // Qt's driver gives a text's Null without a type
            const auto found = mLong.constFind(key(mRow, column));
            if (found != mLong.constEnd())
                return found.value();
            // (a text that did not fit was read whole above: the buffer's length is a bound only)
            const qsizetype units = qMin(qsizetype(ind), qsizetype(col.width) - 1) / qsizetype(sizeof(SQLWCHAR));
            // ind counts bytes, not characters: 10 bytes are 5 units.
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(at), units);
        }
        case Kind::Date: {
            if (ind == SQL_NULL_DATA)
                return QVariant(QMetaType::fromType<QDate>());
            const auto* d = reinterpret_cast<const SQL_DATE_STRUCT*>(at);
            return QDate(d->year, d->month, d->day);
        }
        case Kind::Time: {
            if (ind == SQL_NULL_DATA)
                return QVariant(QMetaType::fromType<QTime>());
            const auto* t = reinterpret_cast<const SQL_TIME_STRUCT*>(at);
            return QTime(t->hour, t->minute, t->second);
        }
        case Kind::Timestamp: {
            if (ind == SQL_NULL_DATA)
                return QVariant(QMetaType::fromType<QDateTime>());
            const auto* t = reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(at);
            // fraction is in nanoseconds and QTime keeps milliseconds: 123456789 becomes 123, and
            // the rest is dropped.
            return QDateTime(QDate(t->year, t->month, t->day),
                             QTime(t->hour, t->minute, t->second, int(t->fraction / 1000000)));
        }
        case Kind::Int:
            if (ind == SQL_NULL_DATA)
                return QVariant(QMetaType::fromType<int>());
            return int(*reinterpret_cast<const SQLINTEGER*>(at));
        case Kind::BigInt:
            if (ind == SQL_NULL_DATA)
                return QVariant(QMetaType::fromType<qlonglong>());
            return qlonglong(*reinterpret_cast<const SQLBIGINT*>(at));
        }
        return {};
    }

    QString error() const { return mError; }

private:
    enum class Kind { Text, Date, Time, Timestamp, Int, BigInt };
    // One bound column: data holds the rowset's values of width bytes each, one after another.
    // indicator holds per row the value's length in bytes, SQL_NULL_DATA for Null, or SQL_NO_TOTAL
    // when the driver does not know the length.
    struct Column {
        Kind kind = Kind::Text;
        SQLSMALLINT cType = SQL_C_WCHAR;
        SQLLEN width = 0;  // bytes per row
        std::vector<char> data;
        std::vector<SQLLEN> indicator;
    };

    // The buffer of a column in the C type that gives what Qt's driver gives;
    // false for a type read through Qt's driver instead.
    static bool describe(Column& col, SQLSMALLINT type, SQLULEN size, bool isUnsigned)
    {
        switch (type) {
        case SQL_CHAR:
        case SQL_VARCHAR:
        case SQL_LONGVARCHAR:
        case SQL_WCHAR:
        case SQL_WVARCHAR:
        case SQL_WLONGVARCHAR: {
            // Sized for the declared width where it is small; a character
            // outside the basic plane takes two units, and a longer value is
            // read on its own, so the width is no promise.
            const SQLULEN units = size == 0 ? kMaxTextUnits : qBound(kMinTextUnits, size + 1, kMaxTextUnits);
            col.kind = Kind::Text;
            col.cType = SQL_C_WCHAR;
            // The extra unit is the terminator's: a declared size of 20 gives 21 units and 42
            // bytes. Size 5 is raised to 16 units, and 4000 is cut to 256.
            col.width = SQLLEN(units * sizeof(SQLWCHAR));
            return true;
        }
        case SQL_TYPE_DATE:
        case SQL_DATE:
            col.kind = Kind::Date;
            col.cType = SQL_C_TYPE_DATE;
            col.width = sizeof(SQL_DATE_STRUCT);
            return true;
        case SQL_TYPE_TIME:
        case SQL_TIME:
            col.kind = Kind::Time;
            col.cType = SQL_C_TYPE_TIME;
            col.width = sizeof(SQL_TIME_STRUCT);
            return true;
        case SQL_TYPE_TIMESTAMP:
        case SQL_TIMESTAMP:
            col.kind = Kind::Timestamp;
            col.cType = SQL_C_TYPE_TIMESTAMP;
            col.width = sizeof(SQL_TIMESTAMP_STRUCT);
            return true;
        case SQL_SMALLINT:
        case SQL_INTEGER:
        case SQL_TINYINT:
            // The buffer is signed: an unsigned 3000000000 would not fit an SQLINTEGER.
            if (isUnsigned)
                return false;
            col.kind = Kind::Int;
            col.cType = SQL_C_SLONG;
            col.width = sizeof(SQLINTEGER);
            return true;
        case SQL_BIGINT:
            if (isUnsigned)
                return false;
            col.kind = Kind::BigInt;
            col.cType = SQL_C_SBIGINT;
            col.width = sizeof(SQLBIGINT);
            return true;
        // Decimals, floating-point numbers and binary values, among others, end here. One such
        // column sends the whole statement to Qt's query.
        default:
            return false;
        }
    }

    // Row 2 and column 3 give 2 * 65536 + 3 = 131075. The column fits in the low 16 bits because
    // ODBC counts columns in an SQLSMALLINT.
    static qint64 key(qsizetype row, int column) { return (qint64(row) << 16) | qint64(column); }

    // Reads whole every text of the rowset that did not fit its buffer.
    bool readLongValues()
    {
        // Done right after the fetch, as the next one replaces the rowset and value() makes no
        // driver calls.
        for (size_t c = 0; c < mColumns.size(); ++c) {
            const Column& col = mColumns[c];
            if (col.kind != Kind::Text)
                continue;
            for (SQLULEN r = 0; r < mFetched; ++r) {
                const SQLLEN ind = col.indicator[r];
                // SQL_NO_TOTAL is negative and would pass for a short length, so it is tested
                // first. A text fits only when its bytes are fewer than the buffer's, because the
                // terminator needs a unit: of 42 bytes, 40 are usable.
                if (ind != SQL_NO_TOTAL && (ind == SQL_NULL_DATA || ind < col.width))
                    continue;
                QString whole;
                if (!readWhole(SQLUSMALLINT(c + 1), SQLSETPOSIROW(r + 1), &whole))
                    return false;
                mLong.insert(key(qsizetype(r), int(c)), whole);
            }
        }
        return true;
    }

    bool readWhole(SQLUSMALLINT column, SQLSETPOSIROW row, QString* whole)
    {
        const auto failed = [&] {
            mError = diagnostics(SQL_HANDLE_STMT, mStmt);
            if (mError.isEmpty())
                mError = "a long text could not be read whole";
            mDone = true;
            return false;
        };
        // SQLGetData reads from the row the cursor stands on, which after a fetch is the first of
        // the rowset.
        if (!SQL_SUCCEEDED(SQLSetPos(mStmt, row, SQL_POSITION, SQL_LOCK_NO_CHANGE)))
            return failed();
        // A text of 10000 units arrives in pieces of 4095, 4095 and 1810.
        std::vector<SQLWCHAR> piece(4096);
        whole->clear();
        for (;;) {
            SQLLEN ind = 0;
            const SQLRETURN rc = SQLGetData(mStmt, column, SQL_C_WCHAR, piece.data(),
                                            SQLLEN(piece.size() * sizeof(SQLWCHAR)), &ind);
            if (rc == SQL_NO_DATA)
                return true;
            if (!SQL_SUCCEEDED(rc))
                return failed();
            if (ind == SQL_NULL_DATA)
                return true;
            // A full piece holds one unit less than the buffer: its end is the terminator.
            const qsizetype units = (ind == SQL_NO_TOTAL || ind >= SQLLEN(piece.size() * sizeof(SQLWCHAR)))
                                        ? qsizetype(piece.size() - 1)
                                        : qsizetype(ind / sizeof(SQLWCHAR));
            whole->append(QString::fromUtf16(reinterpret_cast<const char16_t*>(piece.data()), units));
            // SQL_SUCCESS marks the last piece; SQL_SUCCESS_WITH_INFO means the text was cut and
            // more follows.
            if (rc == SQL_SUCCESS)
                return true;
        }
    }

    SQLHSTMT mStmt = SQL_NULL_HSTMT;
    SQLULEN mRows = 1;
    SQLULEN mFetched = 0;
    qsizetype mRow = -1;
    // Set at the end of the rows and after a failure; next() then no longer calls the driver.
    bool mDone = false;
    std::vector<SQLUSMALLINT> mStatus;
    std::vector<Column> mColumns;
    QHash<qint64, QString> mLong;
    QString mError;
};

RowReader::RowReader(const Connection& connection, int rowsetRows)
    : mConnection(connection), mRowsetRows(rowsetRows)
{
}

RowReader::~RowReader() { finish(); }

// May be called again: with nothing left to free it repeats the last outcome, which mEndError
// keeps until the next exec.
bool RowReader::finish()
{
    if (!mRowsets && !mQuery)
        return mEndError.isEmpty();
    // Freeing a statement may wait for the source (a driver closes it
    // there): watched as the statement's other waits are.
    const AnswerWatch::Call waiting(mWatch);
    mRowsets.reset();
    mQuery.reset();
    mWatch.reset();
    if (mConnection.answerMissed())
        mEndError = QString("The connection to the source was lost as the statement ended: it did not answer "
                            "within %1 seconds")
                        .arg(mConnection.answerSeconds());
    return mEndError.isEmpty();
}

bool RowReader::exec(const QString& sql)
{
    finish();
    // finish() may have left an error of the earlier statement, which is not this one's.
    mEndError.clear();
    mWatch = mConnection.answerWatch();
    const AnswerWatch::Call waiting(mWatch);
    const QSqlDatabase db = mConnection.database();
    if (mConnection.backend() == Backend::ODBC && db.driver()) {
        const QVariant handle = db.driver()->handle();
        SQLHDBC dbc = SQL_NULL_HDBC;
        // The variant holds the handle itself and constData() points at it. The size is compared
        // first, so that a value of another size is not read as a handle.
        if (handle.isValid() && handle.metaType().sizeOf() == sizeof(SQLHDBC) && handle.constData())
            dbc = *static_cast<const SQLHDBC*>(handle.constData());
        if (dbc != SQL_NULL_HDBC) {
            auto rowsets = std::make_unique<OdbcRowsets>();
            switch (rowsets->open(dbc, sql, mRowsetRows)) {
            case OdbcRowsets::Opened::Yes:
                mRowsets = std::move(rowsets);
                return true;
            case OdbcRowsets::Opened::Failed:
                mRowsets = std::move(rowsets);  // keeps the error
                return false;
            // Leaving the block frees the declined statement handle before Qt's query starts on
            // the same connection.
            case OdbcRowsets::Opened::NotHere:
                break;
            }
        }
    }
    mQuery = std::make_unique<QSqlQuery>(db);
    // Has to be set before exec to take effect; Qt then need not cache the rows.
    mQuery->setForwardOnly(true);
    return mQuery->exec(sql);
}

bool RowReader::next()
{
    const AnswerWatch::Call waiting(mWatch);
    if (mRowsets)
        return mRowsets->next();
    return mQuery && mQuery->next();
}

QVariant RowReader::value(int column) const
{
    if (mRowsets)
        return mRowsets->value(column);
    // Qt's driver may fetch a value from the driver only when it is asked for.
    const AnswerWatch::Call waiting(mWatch);
    return mQuery ? mQuery->value(column) : QVariant();
}

QString RowReader::lastError() const
{
    if (mRowsets)
        return mRowsets->error();
    if (mQuery)
        return errorText(mQuery->lastError());
    return mEndError;
}

}  // namespace platform::db
