// Table copy between two open databases, field conversion between column
// types, and the comparison of a database with its definition file.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <cmath>
#include <limits>

#include "CKZVDBUpdate.h"
#include "Recordset.h"

using platform::db::ColumnInfo;
using platform::db::ColumnSpec;
using platform::db::Connection;
using platform::db::IndexInfo;

namespace {
// Dates written as text take the house's one fixed form, whatever the locale.
const char kDateTextForm[] = "yyyy-MM-dd HH:mm:ss";
// Rows written between two looks at the host's window events.
constexpr qint64 kPumpEveryMs = 100;

// These two words carry the 16-bit and 32-bit whole-number ranges that ConvertFieldValue checks
// before it stores a number.
bool isWholeNumberWord(const QString& w) { return w == "dbInteger" || w == "dbLong"; }
// dbBoolean counts as a number here because yes/no values are held as -1 and 0. The text branch of
// ConvertFieldValue therefore has to set it apart before it formats a number.
bool isNumberWord(const QString& w)
{
    return isWholeNumberWord(w) || w == "dbSingle" || w == "dbDouble" || w == "dbCurrency" || w == "dbBoolean";
}
bool isTextWord(const QString& w) { return w == "dbText" || w == "dbMemo"; }

// Gives an invalid QDateTime when the value is no date, so callers must test isValid() before
// using the result. A plain day becomes the start of that day.
QDateTime readDate(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString t = v.toString().trimmed();
    // Each form must match the whole text, so the order only matters for speed: "2024-03-05" fails
    // the first four and is taken by the last, as midnight. A text such as "05.03.2024" matches
    // none and is no date.
    for (const char* form : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-ddTHH:mm:ss.zzz",
                             "yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd"}) {
        const QDateTime d = QDateTime::fromString(t, QString::fromLatin1(form));
        if (d.isValid())
            return d;
    }
    return {};
}

// A number held in a value of any kind; false when it holds none.
bool readNumber(const QVariant& v, double* out)
{
    // A true value reads as -1, the stored form of yes, not as 1.
    switch (v.typeId()) {
    case QMetaType::Bool: *out = v.toBool() ? -1 : 0; return true;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Double: case QMetaType::Float:
        *out = v.toDouble();
        return true;
    default: break;
    }
    bool ok = false;
    *out = QLocale::c().toDouble(v.toString().trimmed(), &ok);
    // The parser also accepts words such as "inf" and "nan"; the finite test turns those away. The
    // output may have been written even when the answer is false, so it counts only after true.
    return ok && std::isfinite(*out);
}
}  // namespace

// Several codes can share one word (130 and 202 both give dbText), so the word cannot be turned
// back into the exact code. An unknown code gives an empty word, which ConvertFieldValue refuses
// as a destination type and CopyTable refuses as a column type.
QString CKZVDBUpdate::szDAOTypeName(int adoType)
{
    switch (adoType) {
    case 2: return "dbInteger";
    case 3: return "dbLong";
    case 4: return "dbSingle";
    case 5: return "dbDouble";
    case 6: return "dbCurrency";
    case 7: return "dbDate";
    case 11: return "dbBoolean";
    case 72: return "dbGUID";
    case 130: case 202: return "dbText";
    case 203: return "dbMemo";
    case 205: return "dbLongBinary";
    default: return {};
    }
}

// A null or closed connection also answers false, so false alone does not prove that the column is
// missing.
bool CKZVDBUpdate::bHasColumn(Connection* cn, const QString& table, const QString& column)
{
    if (!cn || !cn->isOpen())
        return false;
    for (const QString& c : cn->columns(table))
        if (c.toUpper() == column.toUpper())
            return true;
    return false;
}

bool CKZVDBUpdate::bHasColumn(const platform::db::Recordset& rs, const QString& column)
{
    if (!rs.isOpen())
        return false;
    for (int i = 0; i < rs.fieldCount(); ++i)
        if (rs.fieldName(i).toUpper() == column.toUpper())
            return true;
    return false;
}

// The first index that is named "ID" or marked primary decides, in the order the connection lists
// them. Of a key over several columns only the first is returned: a key on (A, B) gives A. Empty
// means no usable key, which CopyTableRows takes as nothing to merge.
QString CKZVDBUpdate::szPrimaryKeyColumn(Connection* cn, const QString& table)
{
    if (!cn || !cn->isOpen())
        return {};
    for (const IndexInfo& idx : cn->indexes(table))
        if ((idx.name == "ID" || idx.primary) && !idx.columns.isEmpty())
            return idx.columns.first();
    return {};
}

// Works by elimination: Null first, then unknown and binary types, then one block per destination
// type. Nothing is rounded or cut to fit; a value that does not fit is refused. On refusal the
// result is left untouched and the reason is filled if the caller passed one, while result itself
// must point to a value.
bool CKZVDBUpdate::ConvertFieldValue(const ColumnInfo& source, const ColumnInfo& dest, const QVariant& value,
                                     QVariant* result, QString* reason)
{
    const auto refuse = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return false;
    };
    const QString& from = source.typeWord;
    const QString& to = dest.typeWord;
    // Null stays Null in every column that takes it.
    if (value.isNull()) {
        // This comes before the type checks, so a Null passes into a nullable column even when its
        // type word is unknown or the source is binary.
        if (!dest.nullable)
            return refuse("the column takes no empty value");
        *result = QVariant();
        return true;
    }
    if (to.isEmpty())
        return refuse("the destination column has a type this program does not know");
    // Only dbText with a positive size has a limit; dbMemo and a size of 0 take text of any
    // length. With size 5, "Smith" passes and "Smiths" is refused.
    const auto fitText = [&](const QString& text) {
        if (to == "dbText" && dest.size > 0 && text.size() > dest.size)
            return refuse(QString("the text is longer than the column's %1 characters").arg(dest.size));
        *result = text;
        return true;
    };
    if (to == "dbLongBinary") {
        if (from != "dbLongBinary")
            return refuse("only binary values go into a binary column");
        *result = value.toByteArray();
        return true;
    }
    if (from == "dbLongBinary")
        return refuse("a binary value cannot go into a " + to + " column");

    if (isTextWord(to)) {
        if (from == "dbDate") {
            const QDateTime d = readDate(value);
            if (!d.isValid())
                return refuse("the value is not a date");
            return fitText(d.toString(QString::fromLatin1(kDateTextForm)));
        }
        if (isNumberWord(from) && from != "dbBoolean") {
            double n = 0;
            if (!readNumber(value, &n))
                return refuse("the value is not a number");
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as 0.3.
            // Larger numbers lose their tail, so 1234567890123456 becomes 1.23456789012346e+15.
            return fitText(QLocale::c().toString(n, 'g', 15));
        }
        if (from == "dbBoolean") {
            double n = 0;
            if (!readNumber(value, &n))
                return refuse("the value is not a yes/no value");
            return fitText(n != 0 ? "True" : "False");
        }
        // Text, identifiers and values of an unknown source type end here and are taken in their
        // plain string form.
        return fitText(value.toString());
    }
    if (to == "dbDate") {
        // The source type is checked before the value, so a number is refused even if its digits
        // would read as a date.
        if (from != "dbDate" && !isTextWord(from))
            return refuse("a " + from + " value cannot go into a date column");
        const QDateTime d = readDate(value);
        if (!d.isValid())
            return refuse("the value is not a date");
        *result = d;
        return true;
    }
    if (to == "dbGUID") {
        // QUuid turns text it cannot parse into the null identifier, so the one isNull() test
        // covers both bad text and the all-zero identifier. Braces in the source are accepted, but
        // the stored form has none.
        const QUuid id(value.toString().trimmed());
        if (id.isNull() || !(from == "dbGUID" || isTextWord(from)))
            return refuse("the value is not an identifier");
        *result = id.toString(QUuid::WithoutBraces);
        return true;
    }
    if (isNumberWord(to)) {
        if (from == "dbDate" || from == "dbGUID")
            return refuse("a " + from + " value cannot go into a number column");
        // Blank text is caught before readNumber, which would refuse it as not a number; here it
        // becomes Null where the column allows that.
        if (isTextWord(from) && value.toString().trimmed().isEmpty()) {
            if (!dest.nullable)
                return refuse("the column takes no empty value");
            *result = QVariant();  // a blank is no number
            return true;
        }
        double n = 0;
        if (!readNumber(value, &n))
            return refuse("the value is not a number");
        if (to == "dbBoolean") {
            // Both 1 and -1 mean yes and are stored as -1; a 2 is refused. The text "True" is
            // refused too, because readNumber finds no number in it, so a yes/no value turned into
            // text does not convert back.
            if (n != 0 && n != -1 && n != 1)
                return refuse("the value is not a yes/no value");
            *result = n != 0 ? -1 : 0;
            return true;
        }
        if (isWholeNumberWord(to)) {
            // Doubles hold both ranges exactly, so the comparisons below are exact at the edges:
            // 32767 fits dbInteger, 32768 is refused there but fits dbLong.
            const double lo = to == "dbInteger" ? -32768.0 : double(std::numeric_limits<qint32>::min());
            const double hi = to == "dbInteger" ? 32767.0 : double(std::numeric_limits<qint32>::max());
            // Fractions are refused rather than rounded: 2.5 does not become 2 or 3. This and the
            // range test must come before the cast to qlonglong, which is only defined for values
            // that fit.
            if (n != std::floor(n))
                return refuse("the value is not a whole number");
            if (n < lo || n > hi)
                return refuse("the number is too large for the column");
            *result = qlonglong(n);
            return true;
        }
        // Only the magnitude is tested for dbSingle; the value is passed on as a double. dbDouble
        // and dbCurrency have no range test here.
        if (to == "dbSingle" && std::fabs(n) > double(std::numeric_limits<float>::max()))
            return refuse("the number is too large for the column");
        *result = n;
        return true;
    }
    return refuse("no conversion from " + from + " to " + to);
}

// First checks both sides and builds the column and index lists without writing, then creates the
// table, its indexes and its rows inside one transaction. With pConvert false, values are still
// converted wherever the created column's type differs from the source's.
bool CKZVDBUpdate::CopyTable(Connection* pSourceCN, Connection* pDestCN, const QString& pSourceTableName,
                             const QString& pDestTableName, bool pConvert)
{
    const platform::db::LongWork longWork;
    // Reports through the SystemException signal and returns false, so each early exit is a single
    // return. It undoes nothing and therefore serves only the failures before the transaction
    // starts.
    const auto fail = [&](const QString& why) {
        emit SystemException("Error copying table " + pSourceTableName + ": " + why);
        return false;
    };
    if (!pSourceCN || !pSourceCN->isOpen() || !pDestCN || !pDestCN->isOpen())
        return fail("Attempt to query while ADO Connection not open");
    const QString src = pSourceCN->catalogTableName(pSourceTableName);
    if (src.isEmpty())
        return fail("The source database has no table " + pSourceTableName + ".");
    if (pDestTableName.trimmed().isEmpty())
        return fail("No destination table named.");
    // An existing table is never overwritten or added to; the caller has to remove or rename it
    // first.
    if (pDestCN->hasTable(pDestTableName))
        return fail("The destination database already has a table " + pDestTableName + ".");

    const QList<ColumnInfo> cols = pSourceCN->columnInfo(src);
    const QList<IndexInfo> idx = pSourceCN->indexes(src);
    QList<ColumnSpec> specs;
    for (const ColumnInfo& c : cols) {
        // One column of unknown type stops the whole copy, and does so before anything has been
        // created.
        if (c.typeWord.isEmpty())
            return fail("Column " + c.name + " has a type this program cannot copy.");
        specs << ColumnSpec{c.name, c.typeWord, c.size, 0};
    }
    // A one-column primary key is made with the table; other keys become unique indexes.
    QList<IndexInfo> laterIndexes;
    for (const IndexInfo& i : idx) {
        if (i.primary && i.columns.size() == 1) {
            for (ColumnSpec& s : specs)
                if (s.name.compare(i.columns.first(), Qt::CaseInsensitive) == 0)
                    s.indexed = 2;
            continue;
        }
        IndexInfo copy = i;
        copy.primary = false;
        // A primary key over several columns loses its primary mark but stays unique, so (A, B)
        // still refuses a repeated pair.
        copy.unique = i.unique || i.primary;
        // Index names are unique in a whole database: they take the destination table's name.
        const QString prefix = src + "_";
        // The source table's own prefix is replaced, not doubled. Copying Visits to Visits2, the
        // index Visits_Day becomes Visits2_Day, and ByDay becomes Visits2_ByDay.
        copy.name = pDestTableName + "_" + (i.name.startsWith(prefix, Qt::CaseInsensitive) ? i.name.mid(prefix.size()) : i.name);
        laterIndexes << copy;
    }

    // The table and its rows arrive together or not at all.
    const bool ownTransaction = !pDestCN->inTransaction();
    // When the caller already has a transaction open, this method neither commits nor rolls back.
    // After a failure the caller must then roll back itself, or the half-filled table stays in its
    // transaction.
    if (ownTransaction && !pDestCN->beginTransaction())
        return fail(pDestCN->lastError());
    const auto undo = [&](const QString& why) {
        if (ownTransaction)
            pDestCN->rollbackTransaction();
        return fail(why);
    };
    QString err;
    if (!pDestCN->createTable(pDestTableName, specs, &err))
        return undo(err);
    // The indexes exist before the first row is written, so a duplicate key fails on its own
    // INSERT and the message can name the row.
    for (const IndexInfo& i : laterIndexes)
        if (!pDestCN->createIndex(pDestTableName, i, &err))
            return undo(err);
    const QString dst = pDestCN->catalogTableName(pDestTableName);
    // The columns are read back from the new table because the conversion must follow the types
    // and sizes actually created, not the ones asked for.
    const QList<ColumnInfo> destCols = pDestCN->columnInfo(dst);

    QStringList names;
    QStringList marks;
    for (const ColumnInfo& c : cols) {
        names << pDestCN->quoteIdentifier(c.name);
        marks << "?";
    }
    // Columns are matched by position from here on: field i of SELECT *, cols[i], destCols[i] and
    // parameter i must all be the same column. Keep columnInfo and the statement in the same
    // order.
    QSqlQuery read(pSourceCN->database());
    read.setForwardOnly(true);
    if (!read.exec("SELECT * FROM " + pSourceCN->quoteIdentifier(src)))
        return undo(read.lastError().text());
    QSqlQuery write(pDestCN->database());
    if (!write.prepare("INSERT INTO " + pDestCN->quoteIdentifier(dst) + " (" + names.join(", ") + ") VALUES (" +
                       marks.join(", ") + ")"))
        return undo(write.lastError().text());
    QElapsedTimer pump;
    pump.start();
    long row = 0;
    while (read.next()) {
        ++row;
        for (int i = 0; i < cols.size(); ++i) {
            QVariant v = read.value(i);
            const ColumnInfo& target = i < destCols.size() ? destCols[i] : cols[i];
            // Values that skip the conversion go over as read, apart from yes/no values, which
            // need the stored form even between equal types.
            if (pConvert || target.typeWord != cols[i].typeWord) {
                QVariant converted;
                QString why;
                if (!ConvertFieldValue(cols[i], target, v, &converted, &why))
                    return undo(QString("row %1, column %2: %3").arg(row).arg(cols[i].name, why));
                v = converted;
            } else if (v.typeId() == QMetaType::Bool) {
                v = v.toBool() ? -1 : 0;  // yes/no values are stored as -1 and 0
            }
            write.bindValue(i, v);
        }
        if (!write.exec())
            return undo(QString("row %1: %2").arg(row).arg(write.lastError().text()));
        emit OnProgress();
        // Window events are handled here in the middle of the copy, with both queries active and
        // the transaction open, so slots that run now must not close or change either connection.
        // Without an application object the step is skipped.
        if (pump.elapsed() >= kPumpEveryMs && QCoreApplication::instance()) {
            QCoreApplication::processEvents();
            pump.restart();
        }
    }
    // next() returns false at the end of the rows and also on a read error. Without this test a
    // copy that broke off halfway would be committed as complete.
    if (read.lastError().isValid())
        return undo(read.lastError().text());
    if (ownTransaction && !pDestCN->commitTransaction())
        return undo(pDestCN->lastError());
    return true;
}

// Merges a table of mResource into the same table of mTarget: a row whose key is missing is
// inserted, a row already there is only completed, except in Lib. It opens no transaction, so rows
// written before a failure remain unless the caller holds one and rolls it back.
bool CKZVDBUpdate::CopyTableRows(const QString& table, QString* error)
{
    Connection* rsc = mResource.get();
    Connection* cn = mTarget.get();
    if (!rsc || !rsc->isOpen() || !cn || !cn->isOpen()) {
        if (error)
            *error = "Attempt to query while ADO Connection not open";
        return false;
    }
    if (error)
        error->clear();
    const QString rt = rsc->catalogTableName(table);
    const QString tt = cn->catalogTableName(table);
    const QString rKey = rt.isEmpty() ? QString() : szPrimaryKeyColumn(rsc, rt);
    const QString tKey = tt.isEmpty() ? QString() : szPrimaryKeyColumn(cn, tt);
    if (rKey.isEmpty() || tKey.isEmpty())
        return true;  // no usable key: nothing to merge
    if (rKey != tKey)
        return false;
    int keyType = 0;
    for (const ColumnInfo& c : cn->columnInfo(tt))
        if (c.name == tKey)
            keyType = adoTypeOf(c.typeWord);
    const QStringList targetColumns = cn->columns(tt);
    // Gives the target's own spelling of a column name. An empty answer means the target has no
    // such column, and both branches below then pass over the field.
    const auto targetColumn = [&](const QString& name) {
        for (const QString& c : targetColumns)
            if (c.toUpper() == name.toUpper())
                return c;
        return QString();
    };
    // For Lib the resource database has the last word and its values replace the target's. In
    // other tables, values already present in the target are kept.
    const bool lib = table == "Lib";
    platform::db::Recordset rs;
    QString err;
    if (!rs.open(*rsc, "SELECT * FROM " + rsc->quoteIdentifier(rt), {}, platform::db::Recordset::ForwardOnly, &err)) {
        if (error)
            *error = err;
        return false;
    }
    const int keyIndex = rs.indexOf(rKey);
    while (!rs.eof()) {
        const QVariant key = rs.value(keyIndex);
        // The key is looked up afresh for each row, so a row inserted earlier in this run is found
        // and completed, not inserted twice. A Null key equals nothing in SQL and so leads to the
        // insert branch.
        QSqlQuery existing(cn->database());
        existing.prepare("SELECT * FROM " + cn->quoteIdentifier(tt) + " WHERE " + cn->quoteIdentifier(tKey) + " = ?");
        existing.addBindValue(key);
        if (!existing.exec()) {
            if (error)
                *error = existing.lastError().text();
            return false;
        }
        if (!existing.next()) {
            QStringList cols;
            QStringList marks;
            QVariantList values;
            for (int i = 0; i < rs.fieldCount(); ++i) {
                const QString c = targetColumn(rs.fieldName(i));
                if (c.isEmpty())
                    continue;
                QVariant v = rs.value(i);
                // Only an empty, non-Null key gets a newly made value; a Null key is passed on as
                // Null.
                if (i == keyIndex && !v.isNull() && v.toString().isEmpty()) {
                    bool ok = false;
                    v = GetNewDBKeyFieldValue(tt, tKey, keyType, &ok, &err);
                    if (!ok) {
                        if (error)
                            *error = err;
                        return false;
                    }
                }
                if (v.typeId() == QMetaType::Bool)
                    v = v.toBool() ? -1 : 0;
                cols << cn->quoteIdentifier(c);
                marks << "?";
                values << v;
            }
            if (!cn->execute("INSERT INTO " + cn->quoteIdentifier(tt) + " (" + cols.join(", ") + ") VALUES (" +
                                 marks.join(", ") + ")",
                             values)) {
                if (error)
                    *error = cn->lastError();
                return false;
            }
        } else {
            QStringList sets;
            QVariantList values;
            for (int i = 0; i < rs.fieldCount(); ++i) {
                const QString c = targetColumn(rs.fieldName(i));
                if (c.isEmpty() || i == keyIndex)
                    continue;
                const QVariant mine = existing.value(c);
                const QVariant theirs = rs.value(i);
                // Only an empty text counts as a gap. With '' in the target and 'mg' in the
                // resource the field is filled; a target holding 'g', Null or the number 0 is left
                // as it is.
                const bool mineEmpty = !mine.isNull() && mine.typeId() == QMetaType::QString && mine.toString().isEmpty();
                const bool theirsFilled = !theirs.isNull() && !(theirs.typeId() == QMetaType::QString && theirs.toString().isEmpty());
                if (lib || (mineEmpty && theirsFilled)) {
                    sets << cn->quoteIdentifier(c) + " = ?";
                    values << (theirs.typeId() == QMetaType::Bool ? QVariant(theirs.toBool() ? -1 : 0) : theirs);
                }
            }
            // Without a field to change there is no statement, since an UPDATE with an empty SET
            // list is not valid SQL.
            if (!sets.isEmpty()) {
                // The key is added last because its mark stands in the WHERE clause, after the
                // marks of the SET list.
                values << key;
                if (!cn->execute("UPDATE " + cn->quoteIdentifier(tt) + " SET " + sets.join(", ") + " WHERE " +
                                     cn->quoteIdentifier(tKey) + " = ?",
                                 values)) {
                    if (error)
                        *error = cn->lastError();
                    return false;
                }
            }
        }
        rs.moveNext();
    }
    // Rows that broke off are a merge that failed, never one that is done.
    if (rs.broken()) {
        if (error)
            *error = rs.brokenError();
        return false;
    }
    return true;
}

// The test runs one way: every defined field must exist with the same type word, while extra
// columns in the table, column sizes and indexes make no difference. The definition's Fields
// pointer must not be null.
bool CKZVDBUpdate::bTableMatchesDefinition(Connection* cn, const QString& table, const tableStructure& def)
{
    const QList<ColumnInfo> cols = cn->columnInfo(table);
    for (const fieldStructure& f : *def.Fields) {
        bool found = false;
        for (const ColumnInfo& c : cols) {
            if (c.name.compare(f.FieldName, Qt::CaseInsensitive) == 0) {
                found = c.typeWord == f.dataType;  // the first column of that name counts
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// Sorts the tables of the existing database and of the definition into four lists. The definition
// and an open source must be set beforehand; if either is missing, the lists and mValidDBDefs keep
// their earlier state.
bool CKZVDBUpdate::AssessDifferences()
{
    if (!mDefinition) {
        mLastErrorMsg = "Attempted to AssessDifferences without setting DBDefinitionFile";
        emit SystemException(mLastErrorMsg);
        return false;
    }
    if (!mSource || !mSource->isOpen()) {
        mLastErrorMsg = "Attempted to AssessDifferences without an open ExistingDB";
        emit SystemException("Error in AssessDifferences: " + mLastErrorMsg);
        return false;
    }
    // Each comparison lists the tables afresh; the lists keep their empty last element.
    mTablesNoChange = QStringList{QString()};
    mTablesDifferentDefs = QStringList{QString()};
    mTablesNotFound = QStringList{QString()};
    mTablesFromPreviousInstall = QStringList{QString()};
    // Inserts before the last element, so the list must already hold its empty one: [""] becomes
    // ["A", ""], then ["A", "B", ""].
    const auto add = [](QStringList& list, const QString& name) { list.insert(list.size() - 1, name); };
    const QStringList existing = mSource->tables();
    // Each defined table lands in exactly one of three lists, under the definition's spelling. The
    // fourth list below takes the database's spelling instead.
    for (const tableStructure& t : *mDefinition) {
        QString found;
        for (const QString& e : existing)
            if (e.compare(t.tablename, Qt::CaseInsensitive) == 0) {
                found = e;
                break;
            }
        if (found.isEmpty())
            add(mTablesNotFound, t.tablename);
        else if (bTableMatchesDefinition(mSource.get(), found, t))
            add(mTablesNoChange, t.tablename);
        else
            add(mTablesDifferentDefs, t.tablename);
    }
    // A table the definition names in any letter case is one of its tables, not an earlier one.
    for (const QString& e : existing) {
        bool named = false;
        for (const tableStructure& t : *mDefinition)
            named = named || e.compare(t.tablename, Qt::CaseInsensitive) == 0;
        if (!named)
            add(mTablesFromPreviousInstall, e);
    }
    // Set and signalled only after all four lists are filled, so a directly connected slot can
    // read them at once.
    mValidDBDefs = true;
    emit OnValidDBDefinition();
    return true;
}
