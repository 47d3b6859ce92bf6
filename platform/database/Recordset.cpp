/*
 * Runs one statement on a connection and hands out its rows. A forward-only set keeps the live
 * query and steps it, while the other two modes copy every row into mRows at open and let the
 * query go. In dynamic mode setValue changes only that copy, and update compares it with
 * mOriginal, the rows as read, to build one UPDATE for the current row. The connection is kept as
 * a pointer, so it must outlive the reading and the writing back.
 */
#include "Recordset.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include "Connection.h"

namespace platform::db {

// On false the set is left closed, so eof() answers true: mOpen is set only after the statement
// has run, and a failed fetch closes it again.
bool Recordset::open(Connection& cn, const QString& sql, const QVariantList& params, Mode mode, QString* error)
{
    close();
    mCn = &cn;
    mMode = mode;
    mSql = sql;
    if (cn.State() != 1) {
        if (error)
            *error = "Attempt to query while ADO Connection not open";
        return false;
    }
    const AnswerWatch::Call waiting = cn.awaitingAnswer();
    auto q = std::make_unique<QSqlQuery>(cn.database());
    q->setForwardOnly(true);
    if (!runStatement(*q, cn.translate(sql), params)) {
        if (error)
            *error = cn.failureText(errorText(q->lastError(), params));
        return false;
    }
    const QSqlRecord rec = q->record();
    for (int i = 0; i < rec.count(); ++i) {
        mNames << rec.fieldName(i);
        mTypes << rec.field(i).metaType().id();
        // Of two columns whose names differ only in case, or not at all, the later one wins the
        // lookup by name; both stay reachable by position.
        mIndex.insert(rec.fieldName(i).toLower(), i);
    }
    mOpen = true;
    // A fetch that failed (the link lost, the statement stopped at its limit
    // while its rows came) fails the open: what came is not the answer.
    const auto fetchFailed = [&] {
        if (q->lastError().type() == QSqlError::NoError)
            return false;
        if (error)
            *error = cn.failureText(errorText(q->lastError(), params));
        close();
        return true;
    };
    if (mode == ForwardOnly) {
        // The first row is fetched here, so that eof() is right before any moveNext. An empty
        // result opens well and is at its end at once.
        mAtEnd = !q->next();
        if (mAtEnd && fetchFailed())
            return false;
        mQuery = std::move(q);
        if (cn.backend() == Backend::ODBC)
            mOdbcWatch = cn.answerWatch();
        mFieldCount = int(mNames.size());
        // With a watch set, mOnRow stays false even on a row, which sends moveNext and value
        // through moveNextOther and valueOtherwise, where the wait is watched.
        mOnRow = !mAtEnd && !mOdbcWatch;
        return true;
    }
    const int n = mNames.size();
    while (q->next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q->value(i);
        mRows.push_back(std::move(row));
    }
    if (fetchFailed())
        return false;
    // Qt's containers share their data, so this copy costs little until setValue first writes to
    // mRows.
    if (mode == Dynamic)
        mOriginal = mRows;
    mPos = 0;
    return true;
}

void Recordset::close()
{
    mOpen = false;
    mOnRow = false;
    mFieldCount = 0;
    mBrokenError.clear();
    {
        // Freeing an ODBC statement may wait for its source.
        const AnswerWatch::Call waiting(mOdbcWatch);
        mQuery.reset();
    }
    // Dropped only after the query, because the wait above needs it.
    mOdbcWatch.reset();
    mRows.clear();
    mOriginal.clear();
    mNames.clear();
    mTypes.clear();
    mIndex.clear();
    mAsked.clear();
    mPending = false;
    mAtEnd = true;
    mPos = 0;
    mTable.clear();
    mKeys.clear();
    mChecked.clear();
    mCastToSingle.clear();
}


// Returns false only when the set is closed or already at its end. The step that runs past the
// last row still returns true, so a loop has to ask eof() afterwards.
bool Recordset::moveNextOther()
{
    if (eof())
        return false;
    const AnswerWatch::Call waiting = mCn->awaitingAnswer();
    if (mMode == ForwardOnly) {
        if (!mQuery->next())
            atEnd();
        return true;
    }
    ++mPos;
    return true;
}

void Recordset::atEnd()
{
    mAtEnd = true;
    mOnRow = false;
    noteEnd();
}

QVariant Recordset::valueOtherwise(int i) const
{
    if (eof() || i < 0 || i >= mNames.size())
        return {};
    if (mMode != ForwardOnly)
        return mRows[mPos][i];
    // An ODBC driver may fetch a value from its source only when it is asked for.
    const AnswerWatch::Call waiting(mOdbcWatch);
    return mQuery->value(i);
}

void Recordset::noteEnd()
{
    // The query's next() gives false both at the true end and on a failed fetch; only its last
    // error tells them apart.
    if (mQuery && mCn && mQuery->lastError().type() != QSqlError::NoError) {
        mBrokenError = mCn->failureText(errorText(mQuery->lastError()));
        mCn->noteBrokenRead(mBrokenError);
    }
}

long Recordset::recordCount() const
{
    if (!mOpen || mMode == ForwardOnly)
        return -2;
    return mRows.size();
}

int Recordset::indexOf(const QString& name) const
{
    const auto it = mAsked.constFind(name);
    if (it != mAsked.constEnd())
        return it.value();
    const int i = mIndex.value(name.toLower(), -1);
    // Misses are kept as -1 too. Past 256 spellings a new one is looked up in mIndex each time,
    // which bounds the memory.
    if (mAsked.size() < 256)
        mAsked.insert(name, i);
    return i;
}

bool Recordset::isNumericField(int i) const
{
    switch (mTypes.value(i)) {
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}


bool Recordset::setValue(int i, const QVariant& v, QString* error)
{
    if (mMode != Dynamic) {
        if (error)
            *error = "Attempt to write results to ReadOnly Recordset";
        return false;
    }
    if (eof() || i < 0 || i >= mNames.size()) {
        if (error)
            *error = "Either BOF or EOF is True, or the current record has been deleted.";
        return false;
    }
    mRows[mPos][i] = v;
    mPending = true;
    return true;
}

bool Recordset::findWriteTarget(QString* error)
{
    if (!mTable.isEmpty())
        return true;
    auto refuse = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    static const QRegularExpression from(
        R"(\bfrom\s+(\[[^\]]+\]|"[^"]+"|[A-Za-z_][A-Za-z0-9_]*)\s*(?:$|where\b|order\b|group\b|;))",
        QRegularExpression::CaseInsensitiveOption);
    // For SELECT * FROM [Order Items] WHERE id=3 the capture is [Order Items], cut to Order Items
    // below. FROM a, b and FROM a JOIN b do not match, because after the name only the end, a
    // semicolon or WHERE, ORDER or GROUP may follow.
    const auto m = from.match(mSql.trimmed());
    if (!m.hasMatch())
        return refuse("Cannot update: the rows do not come from one table.");
    QString t = m.captured(1);
    if (t.startsWith('[') || t.startsWith('"'))
        t = t.mid(1, t.size() - 2);
    const QString table = mCn->catalogTableName(t);
    if (table.isEmpty())
        return refuse("Cannot update: no table " + t);
    // Without the whole key among the selected columns, a write could reach
    // another row holding the same values: refused.
    const QStringList key = mCn->primaryKey(table);
    if (key.isEmpty())
        return refuse("Cannot update: the table " + table + " has no primary key.");
    QStringList keys;
    for (const QString& k : key) {
        if (indexOf(k) < 0)
            return refuse("Cannot update: the rows do not include the key column " + k + " of table " + table +
                          ".");
        keys << k;
    }
    QVector<int> checked;
    QVector<bool> single(mNames.size(), false);
    for (int i = 0; i < mNames.size(); ++i) {
        if (mCn->catalogColumnName(table, mNames[i]).isEmpty())
            continue;  // a computed column is not the table's
        bool isKey = false;
        for (const QString& k : keys)
            isKey = isKey || k.compare(mNames[i], Qt::CaseInsensitive) == 0;
        if (isKey)
            continue;
        checked << i;
        // The server keeps such a number in single precision; the value read is its double.
        single[i] = mCn->backend() == Backend::PostgreSQL && mCn->columnTypeWord(table, mNames[i]) == "dbSingle";
    }
    // Stored only after all checks have passed, since a filled mTable marks the other three as
    // valid and ends later searches at once.
    mTable = table;
    mKeys = keys;
    mChecked = checked;
    mCastToSingle = single;
    return true;
}

bool Recordset::update(QString* error)
{
    if (!mPending)
        return true;
    mPending = false;
    if (mMode != Dynamic || eof())
        return false;
    if (!findWriteTarget(error))
        return false;
    const QVector<QVariant>& now = mRows[mPos];
    const QVector<QVariant>& was = mOriginal[mPos];
    QStringList sets;
    // The values follow the order of the question marks: first SET, then the key, then the checked
    // columns. With id 7, name x and qty changed from 3 to 4, the text is in effect SET qty=?
    // WHERE id=? AND name=? AND qty=?, and the values are 4, 7, x, 3.
    QVariantList params;
    for (int i = 0; i < mNames.size(); ++i) {
        // A typed null QVariant can compare equal to 0 or to an empty text, so being null is
        // compared on its own.
        const bool changed = now[i].isNull() != was[i].isNull() || now[i] != was[i];
        if (!changed)
            continue;
        sets << mCn->quoteIdentifier(mNames[i]) + "=?";
        params << now[i];
    }
    if (sets.isEmpty())
        return true;
    // By key, and only while every other column read still holds its value:
    // a change made meanwhile by anyone else is never overwritten.
    QStringList where;
    for (const QString& k : mKeys) {
        where << mCn->quoteIdentifier(k) + "=?";
        // The key as read, not as edited: a changed key column still finds its row.
        params << was[indexOf(k)];
    }
    for (int i : mChecked) {
        const QString col = mCn->quoteIdentifier(mNames[i]);
        // In SQL a comparison with NULL is never true, so a null needs its own test or the row
        // would not be found.
        if (was[i].isNull()) {
            where << col + " IS NULL";
        } else {
            where << (mCastToSingle[i] ? col + "=CAST(? AS real)" : col + "=?");
            params << was[i];
        }
    }
    const QString sql = "UPDATE " + mCn->quoteIdentifier(mTable) + " SET " + sets.join(", ") + " WHERE " +
                        where.join(" AND ");
    // Inside a caller's transaction nothing is begun, committed or rolled back here, since that
    // would end the caller's other work too.
    const bool ownTransaction = !mCn->inTransaction();
    if (ownTransaction && !mCn->beginTransaction()) {
        if (error)
            *error = mCn->lastError();
        return false;
    }
    long affected = 0;
    const bool ran = mCn->execute(sql, params, &affected);
    if (!ran || affected != 1) {
        const QString why = !ran ? mCn->lastError()
                                 : QString("The row cannot be located for updating. Some values may have been "
                                           "changed since it was last read.");
        if (ownTransaction)
            mCn->rollbackTransaction();
        if (error)
            *error = why;
        return false;
    }
    if (ownTransaction && !mCn->commitTransaction()) {
        if (error)
            *error = mCn->lastError();
        mCn->rollbackTransaction();
        return false;
    }
    // The written values become the ones to compare with, so a second update of this row does not
    // conflict with the first.
    mOriginal[mPos] = now;
    return true;
}

}  // namespace platform::db
