#include "Recordset.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include "Connection.h"

namespace platform::db {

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
    auto q = std::make_unique<QSqlQuery>(cn.database());
    q->setForwardOnly(true);
    if (!runStatement(*q, cn.translate(sql), params)) {
        if (error)
            *error = q->lastError().text();
        return false;
    }
    const QSqlRecord rec = q->record();
    for (int i = 0; i < rec.count(); ++i) {
        mNames << rec.fieldName(i);
        mTypes << rec.field(i).metaType().id();
        mIndex.insert(rec.fieldName(i).toLower(), i);
    }
    mOpen = true;
    if (mode == ForwardOnly) {
        mAtEnd = !q->next();
        mQuery = std::move(q);
        return true;
    }
    const int n = mNames.size();
    while (q->next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < n; ++i)
            row[i] = q->value(i);
        mRows.push_back(std::move(row));
    }
    if (mode == Dynamic)
        mOriginal = mRows;
    mPos = 0;
    return true;
}

void Recordset::close()
{
    mOpen = false;
    mQuery.reset();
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
}


bool Recordset::moveNext()
{
    if (eof())
        return false;
    if (mMode == ForwardOnly) {
        mAtEnd = !mQuery->next();
        return true;
    }
    ++mPos;
    return true;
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
    static const QRegularExpression from(
        R"(\bfrom\s+(\[[^\]]+\]|"[^"]+"|[A-Za-z_][A-Za-z0-9_]*)\s*(?:$|where\b|order\b|group\b|;))",
        QRegularExpression::CaseInsensitiveOption);
    const auto m = from.match(mSql.trimmed());
    if (!m.hasMatch()) {
        if (error)
            *error = "Cannot update: the rows do not come from one table.";
        return false;
    }
    QString t = m.captured(1);
    if (t.startsWith('[') || t.startsWith('"'))
        t = t.mid(1, t.size() - 2);
    mTable = mCn->catalogTableName(t);
    if (mTable.isEmpty()) {
        if (error)
            *error = "Cannot update: no table " + t;
        return false;
    }
    for (const QString& k : mCn->primaryKey(mTable))
        if (indexOf(k) >= 0)
            mKeys << k;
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
    QVariantList params;
    for (int i = 0; i < mNames.size(); ++i) {
        const bool changed = now[i].isNull() != was[i].isNull() || now[i] != was[i];
        if (!changed)
            continue;
        sets << mCn->quoteIdentifier(mNames[i]) + "=?";
        params << now[i];
    }
    if (sets.isEmpty())
        return true;
    QStringList where;
    const QStringList keyCols = mKeys.isEmpty() ? mNames : mKeys;
    for (const QString& k : keyCols) {
        const int i = indexOf(k);
        if (was[i].isNull()) {
            where << mCn->quoteIdentifier(k) + " IS NULL";
        } else {
            where << mCn->quoteIdentifier(k) + "=?";
            params << was[i];
        }
    }
    long affected = 0;
    const QString sql = "UPDATE " + mCn->quoteIdentifier(mTable) + " SET " + sets.join(", ") + " WHERE " +
                        where.join(" AND ");
    if (!mCn->execute(sql, params, &affected)) {
        if (error)
            *error = mCn->lastError();
        return false;
    }
    if (affected != 1) {
        // Optimistic locking: someone else changed or removed the row meanwhile.
        if (error)
            *error = "The row cannot be located for updating. Some values may have been changed since it was "
                     "last read.";
        return false;
    }
    mOriginal[mPos] = now;
    return true;
}

}  // namespace platform::db
