#pragma once
// Rows of one statement, in the three cursor modes of the query class:
// forward-only (read once), static (read with a row count) and dynamic (the
// current row can be written back). A write-back changes exactly the row that
// was read: the rows must carry the table's primary key, the UPDATE goes by
// that key and checks that every other selected column still holds what was
// read, and anything but one changed row is a reported conflict.
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>

#include "Connection.h"

namespace platform::db {

class Recordset {
public:
    enum Mode { ForwardOnly = 0, Static = 1, Dynamic = 2 };

    Recordset() = default;
    ~Recordset() { close(); }
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;
    bool open(Connection& cn, const QString& sql, const QVariantList& params, Mode mode, QString* error);
    void close();
    bool isOpen() const { return mOpen; }
    Mode mode() const { return mMode; }

    // On a row of forward-only rows that are read straight from the query
    // (the read loop's usual case): not at their end.
    bool onRow() const { return mOnRow; }
    bool eof() const
    {
        if (!mOpen)
            return true;
        return mMode == ForwardOnly ? mAtEnd : mPos >= mRows.size();
    }
    bool moveNext()
    {
        // The read loop's step on a forward-only cursor, without a call of our own.
        if (mOnRow) {
            const AnswerWatch::Call waiting = mCn->awaitingAnswer();
            if (!mQuery->next())
                atEnd();
            return true;
        }
        return moveNextOther();
    }
    // Whether the rows broke off before their end (the server stopped the
    // statement, a lock or its limit, or the connection went): the rows read
    // so far are not all there is. The failure as said, and only a read that
    // reached the end without it is a whole answer. (A static or dynamic
    // cursor reads its rows at open, which then fails instead.)
    bool broken() const { return !mBrokenError.isEmpty(); }
    QString brokenError() const { return mBrokenError; }
    long recordCount() const;  // -2 when the cursor cannot count

    int fieldCount() const { return mNames.size(); }
    QString fieldName(int i) const { return mNames.value(i); }
    const QStringList& fieldNames() const { return mNames; }
    int indexOf(const QString& name) const;  // without regard to case; -1 when none
    bool isNumericField(int i) const;
    QVariant value(int i) const
    {
        // The read loop's value: a column of the current forward-only row.
        if (mOnRow && unsigned(i) < unsigned(mFieldCount))
            return mQuery->value(i);
        return valueOtherwise(i);
    }

    // Dynamic mode only.
    bool setValue(int i, const QVariant& v, QString* error);
    bool hasPendingChange() const { return mPending; }
    bool update(QString* error);

private:
    bool moveNextOther();
    QVariant valueOtherwise(int i) const;
    // The forward-only rows ended: the end noted (noteEnd).
    void atEnd();
    // The end of forward-only rows: one that a failed fetch made is kept
    // (broken) and noted on the connection (Connection::brokenReads), as the
    // rows broke off.
    void noteEnd();
    QString mBrokenError;
    bool findWriteTarget(QString* error);
    Connection* mCn = nullptr;
    Mode mMode = ForwardOnly;
    bool mOpen = false;
    QString mSql;
    QStringList mNames;
    QVector<int> mTypes;  // QMetaType ids
    QHash<QString, int> mIndex;
    // Spellings already asked for: a repeated name is found without lower-casing it.
    mutable QHash<QString, int> mAsked;
    // forward-only
    std::unique_ptr<QSqlQuery> mQuery;
    bool mAtEnd = true;
    // On a row of open forward-only rows whose values need no watch of their
    // own (not an ODBC statement's): the loop's reads and steps go straight
    // to the query then.
    bool mOnRow = false;
    int mFieldCount = 0;
    // An ODBC statement's watch, for its values and its end.
    AnswerWatch::Handle mOdbcWatch;
    // static and dynamic
    QVector<QVector<QVariant>> mRows;
    QVector<QVector<QVariant>> mOriginal;
    int mPos = 0;
    bool mPending = false;
    QString mTable;
    QStringList mKeys;
    QVector<int> mChecked;        // selected columns of the table, compared on write-back
    QVector<bool> mCastToSingle;  // per column: compared as a single-precision number
};

}  // namespace platform::db
