#pragma once
// The query class: one object per procedure, one statement at a time over the
// connection handed in with each statement. Failures are reported once per
// object (message box and a record in ERR.txt) and the member returns its
// neutral result; nothing is thrown.
//
// Values are never spliced into statement text: pass them in `params`, bound to
// the "?" placeholders in order. The list builders write placeholders too and
// keep the values, which the caller passes on with InsertListValues() or
// UpdateListValues().
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <cstring>
#include <memory>
#include <vector>

#include "Connection.h"
#include "Recordset.h"

// After a change that failed on `cn`: true when the practice folder that
// holds its database file is away (a share no longer mounted), which is then
// said once for the user's action, in the log-on's words, by whichever
// statement or caller meets it first; the caller then says nothing of its
// own. False for any other failure, and on a server's database.
bool bPracticeFolderAwayTold(platform::db::Connection* cn);
// Says that the connection to the server was lost, once for one loss, when
// it was: true then (also when it was said before). `why` is the failure's
// own text (the connection's last error when empty).
bool bConnectionLostTold(platform::db::Connection* cn, const QString& why = {});
// Says that the server refused to wait longer for a statement (another
// session holds what it needs, or it ran past its limit), once for one action
// of the user's, when `why` (or the connection's last error) says so: true then.
// Under a Connection::BusySaidByCaller nothing is said: its holder says it.
bool bServerBusyTold(platform::db::Connection* cn, const QString& why = {});
// A read or write that failed with `why`: a lost connection or a busy server
// said (once for the user's action), true then; the caller then says nothing
// of its own. False for any other failure, which is the caller's to say.
bool bServerUnavailableTold(platform::db::Connection* cn, const QString& why = {});
// What a busy server is said as: "The database server is busy (<why>).", two
// line breaks and "Another workstation or a maintenance task holds what this
// step needs" (the caller ends the sentence with what that means for its step).
QString serverBusyText(const QString& why);

// A column of the open recordset, as Fields() returns it.
struct SQLField {
    bool valid = false;
    QString Name;
    QVariant Value;
    bool numeric = false;
};

class SQLData {
public:
    SQLData();
    ~SQLData();
    SQLData(const SQLData&) = delete;
    SQLData& operator=(const SQLData&) = delete;

    // SQLReturnsRS: 0 opens the statement as rows, any other value executes it.
    // QueryType: 0 read-only forward-only, 1 read-only static (counts rows),
    // 2 writable current row.
    bool SQL(platform::db::Connection* AdoCn, const QString& SQLstmt, long SQLReturnsRS, long QueryType = 0,
             const QVariantList& params = {});
    bool SQL(const platform::db::ConnectionPtr& AdoCn, const QString& SQLstmt, long SQLReturnsRS,
             long QueryType = 0, const QVariantList& params = {})
    {
        return SQL(AdoCn.get(), SQLstmt, SQLReturnsRS, QueryType, params);
    }

    // Column of the current row by name or index. Null reads as 0 for a numeric
    // column and "" otherwise; past the last row the result is Empty (invalid).
    QVariant Data(const QVariant& fieldName);
    // The same, without building a Variant for the usual call with a name or an index.
    QVariant Data(const QString& fieldName);
    QVariant Data(const char* fieldName)
    {
        // The loop's usual read: an open recordset, a name asked before, a value
        // that is not Null. Every path returns the one object, built in the
        // caller's place, so the value read is not copied again on its way out.
        const int i = fieldName && mRS && mRS->isOpen() ? indexOfAscii(fieldName) : -1;
        QVariant v = i >= 0 ? mRS->value(i) : QVariant();
        if (i < 0 || isNullValue(v))
            readOtherwise(v, fieldName, i);
        return v;
    }
    QVariant Data(int fieldIndex);
    void setData(const QVariant& fieldName, const QVariant& Value);

    long State() const;
    // End of rows. (Named so because EOF is taken by the C library.)
    bool Eof()
    {
        if (mRS) {
            if (mRS->onRow() || !mRS->eof())
                return false;
            return endOfRows();
        }
        return endWithoutRecordset();
    }
    // Whether the last statement gave no whole answer: it failed, or its rows
    // broke off before their end (the server stopped it, or the connection
    // went), which is reported as a failed statement is. What was read of
    // such rows is not what is stored: a window shows no list of them as
    // the answer, and reads again at its next opening.
    bool ReadFailed()
    {
        if (mRS && mRS->broken())
            endOfRows();
        return mFailed;
    }
    void NextRow()
    {
        // (Forward-only rows hold no change to store.)
        if (mRS && (mRS->onRow() || (mRS->isOpen() && !mRS->hasPendingChange() && !mRS->eof()))) {
            mRS->moveNext();
            return;
        }
        nextRowChecked();
    }
    void CloseRS();

    void InsertListClear();
    void UpdateListClear();
    QString InsertListGet() const;
    QString UpdateListGet() const;
    QVariantList InsertListValues() const { return mInsertValues; }
    QVariantList UpdateListValues() const { return mUpdateValues; }
    // dataType: 0 number, 1 text, -1 decide from the value (the decision is
    // written back). The value is bound; the type decides how it is bound.
    void InsertListAdd(const QString& fieldName, const QVariant& Value, long* dataType = nullptr);
    void InsertListAdd(const QString& fieldName, const QVariant& Value, long dataType);
    void UpdateListAdd(const QString& fieldName, const QVariant& Value, long* dataType = nullptr);
    void UpdateListAdd(const QString& fieldName, const QVariant& Value, long dataType);

    long RecordsAffected() const { return mRecordsAffected; }
    int FieldCount() const { return mFieldCount; }
    SQLField Fields(const QVariant& FieldID) const;
    long RecordCount();

    // The value-type guess of the list builders: 0 for Null and whole numbers and Booleans, 1 else.
    static long guessDataType(const QVariant& v);

private:
    void report(long number, const QString& description);
    // The failure's record in ERR.txt.
    void record(long number, const QString& description);
    // A change that failed: one the account's permissions refused is told as
    // the program tells such a refusal, once; any other is reported.
    void reportChange(const QString& description);
    int columnIndex(const QVariant& fieldName) const;
    bool readable();
    QVariant readColumn(int i);
    int indexOfAscii(const char* name)
    {
        // Callers pass literals and read the same names in the same order row
        // after row: the name after the one found last is tried first. The text
        // is compared all the same, as a reused buffer may hold another name.
        if (mNextAsked < mAskedNames.size()) {
            const AskedName& asked = mAskedNames[mNextAsked];
            if (asked.literal == name && sameText(asked.text.constData(), name)) {
                mNextAsked = mNextAsked + 1 < mAskedNames.size() ? mNextAsked + 1 : 0;
                return asked.index;
            }
        }
        return lookUpAscii(name);
    }
    static bool sameText(const char* a, const char* b)
    {
        // Names are a few characters long: a loop here costs less than a call.
        for (; *a == *b; ++a, ++b)
            if (!*a)
                return true;
        return false;
    }
    // QVariant::isNull() without the call: Null, Empty, or a null pointer.
    static bool isNullValue(const QVariant& v)
    {
        const QVariant::Private& d = v.data_ptr();
        if (d.is_null || !d.typeInterface())
            return true;
        return (d.typeInterface()->flags & QMetaType::IsPointer) && d.get<void*>() == nullptr;
    }
    QVariant emptyValue(int i) const;
    void readOtherwise(QVariant& v, const char* fieldName, int i);
    bool endWithoutRecordset();
    // At the end of the rows: rows that broke off are reported, once.
    bool endOfRows();
    int lookUpAscii(const char* name);
    void nextRowChecked();
    QVariant dataByName(const char* fieldName);
    static QVariant boundValue(const QVariant& v, long dataType);

    std::unique_ptr<platform::db::Recordset> mRS;
    platform::db::Connection* mCn = nullptr;  // of the last statement
    QString mStatement;
    long mQueryType = 0;
    long mRecordsAffected = -1;
    long mRecordCount = 0;
    int mFieldCount = -1;
    bool mReported = false;
    bool mFailed = false;
    // Names asked of the open recordset, with their column: a loop that reads
    // the same names row after row finds them without building a text. They
    // are kept for the next statement while its columns are the same ones, as
    // when one object runs one statement for each of many keys.
    struct AskedName {
        const char* literal;
        QByteArray text;
        int index;
    };
    std::vector<AskedName> mAskedNames;
    size_t mNextAsked = 0;
    QStringList mAskedOf;  // the columns the names were found among
    QString mUpdateList;
    QString mInsertColumns;
    QString mInsertValuesText;
    QVariantList mInsertValues;
    QVariantList mUpdateValues;
};
