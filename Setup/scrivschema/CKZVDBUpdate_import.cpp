// Patient import: the rows of an outside patient table copied once into the
// new database's Patients table, its columns chosen by the patient fields'
// name translations.
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include "CKZVDBUpdate.h"
#include "OutsideConnection.h"
#include "RowReader.h"
#include "RowWriter.h"

using platform::db::ColumnInfo;
using platform::db::Connection;

namespace {
const char kWhere[] = "Error in CKZVDBUpdate.ImportPatientDataToNewDB: ";
constexpr qint64 kPumpEveryMs = 100;

// The catalog's spelling of a name: the exact one, else the only one that
// differs in letter case; empty when there is none (or more than one).
QString catalogName(const QStringList& names, const QString& wanted)
{
    if (names.contains(wanted))
        return wanted;
    QString found;
    for (const QString& n : names) {
        if (n.compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        if (!found.isEmpty())
            return {};
        found = n;
    }
    return found;
}

const ColumnInfo* columnNamed(const QList<ColumnInfo>& cols, const QString& wanted)
{
    QStringList names;
    for (const ColumnInfo& c : cols)
        names << c.name;
    const QString name = catalogName(names, wanted);
    for (const ColumnInfo& c : cols)
        if (c.name == name && !name.isEmpty())
            return &c;
    return nullptr;
}

bool isTextWord(const QString& w) { return w == "dbText" || w == "dbMemo"; }
}  // namespace

QString CKZVDBUpdate::outsideConnectionText() const
{
    return stripConnectionPassword(mExternalDBConnectionString);
}

bool CKZVDBUpdate::ImportPatientDataToNewDB()
{
    // The password serves the connection only: no message shows it.
    const QString shown = outsideConnectionText();
    Connection* target = mTarget.get();
    if (!target || !target->isOpen()) {
        emit SystemException(kWhere + QString("unable to open connection to ") + mResultDB);
        return false;
    }
    QString why;
    const std::shared_ptr<Connection> outside =
        openOutsideConnection(shown, connectionPassword(mExternalDBConnectionString), mDBDIR, &why);
    if (!outside) {
        emit SystemException(kWhere + QString("unable to open connection to ") + shown + ": " + why);
        return false;
    }
    const QString patients = target->catalogTableName("Patients");
    const QList<ColumnInfo> destColumns = patients.isEmpty() ? QList<ColumnInfo>() : target->columnInfo(patients);
    if (destColumns.isEmpty()) {
        emit SystemException(kWhere + QString("unable to open table Patients in ") + mResultDB);
        return false;
    }
    // The outside table and every column are looked up in the outside catalog
    // before anything is read: a name that is not there is never put into a statement.
    const QString table = catalogName(outside->tables(), mExternalDBTableName.trimmed());
    const QList<ColumnInfo> sourceColumns = table.isEmpty() ? QList<ColumnInfo>() : outside->columnInfo(table);
    if (table.isEmpty() || sourceColumns.isEmpty()) {
        emit SystemException(kWhere + QString("unable to open table ") + mExternalDBTableName + " in " + shown + ": " +
                             (table.isEmpty() ? QString("the data source has no table of that name")
                                              : QString("its columns could not be read")));
        return false;
    }
    struct Mapping {
        ColumnInfo source;
        ColumnInfo dest;
        int read = 0;           // position of the source column in the statement that reads the rows
        bool textToText = false;  // a text goes over as it stands when it fits
        bool destText = false;    // a Null arrives as the empty text
        bool dayToText = false;   // a date source into a text column
        int textLimit = 0;        // characters a text column takes; 0 for no limit
    };
    QList<Mapping> map;
    QStringList missingSource;
    QStringList missingDest;
    for (const fieldStructure& fld : mFinalFields ? *mFinalFields : QList<fieldStructure>()) {
        const QString from = fld.nameTranslation.isEmpty() ? fld.FieldName : fld.nameTranslation;
        const ColumnInfo* s = columnNamed(sourceColumns, from);
        const ColumnInfo* d = columnNamed(destColumns, fld.FieldName);
        // An optional field chosen for the new table that the outside table
        // neither has nor maps stays empty; a mandatory or mapped one must be there.
        if (!s && fld.nameTranslation.isEmpty() && fld.Code > 0)
            continue;
        if (!s)
            missingSource << from;
        if (!d)
            missingDest << fld.FieldName;
        if (s && d)
            map << Mapping{*s, *d};
    }
    if (!missingSource.isEmpty()) {
        emit SystemException(kWhere + QString("the table ") + table + " in " + shown + " has no column " +
                             missingSource.join(", ") + "; no patient was imported.");
        return false;
    }
    if (!missingDest.isEmpty()) {
        emit SystemException(kWhere + QString("the table Patients in ") + mResultDB + " has no column " +
                             missingDest.join(", ") + "; no patient was imported.");
        return false;
    }

    bool counted = false;
    const qlonglong rows =
        outside->scalar("SELECT COUNT(*) FROM " + outside->quoteIdentifier(table), {}, &counted).toLongLong();
    if (!counted) {
        emit SystemException(kWhere + QString("unable to open table ") + mExternalDBTableName + " in " + shown + ": " +
                             outside->lastError());
        return false;
    }
    emit ProgressBarMax(long(rows) + 1);

    QStringList sourceNames;
    QStringList destNames;
    QStringList marks;
    // A column mapped to several fields (the key as patient and account
    // number) is read once.
    QStringList readColumns;
    for (Mapping& m : map) {
        m.read = int(readColumns.indexOf(m.source.name));
        if (m.read < 0) {
            m.read = int(readColumns.size());
            readColumns << m.source.name;
            sourceNames << outside->quoteIdentifier(m.source.name);
        }
        m.destText = isTextWord(m.dest.typeWord);
        m.textToText = isTextWord(m.source.typeWord) && m.destText;
        m.dayToText = m.source.typeWord == "dbDate" && m.destText;
        m.textLimit = m.dest.typeWord == "dbText" && m.dest.size > 0 ? m.dest.size : 0;
        destNames << target->quoteIdentifier(m.dest.name);
        marks << "?";
    }
    // The rows and the clean-up of the translations arrive together or not at all.
    const bool own = !target->inTransaction();
    if (own && !target->beginTransaction()) {
        emit SystemException(kWhere + target->lastError());
        return false;
    }
    const auto undo = [&](const QString& message) {
        if (own)
            target->rollbackTransaction();
        emit SystemException(kWhere + message);
        return false;
    };
    long row = 0;
    if (!map.isEmpty() && rows > 0) {
        // Over ODBC the rows arrive a rowset at a time, not one value per driver call.
        platform::db::RowReader read(*outside);
        // Rows in the order of the outside key, so that a reported row position can be found there.
        QStringList order;
        for (const platform::db::IndexInfo& i : outside->indexes(table))
            if (i.primary)
                for (const QString& c : i.columns)
                    order << outside->quoteIdentifier(c);
        if (!read.exec("SELECT " + sourceNames.join(", ") + " FROM " + outside->quoteIdentifier(table) +
                       (order.isEmpty() ? QString() : " ORDER BY " + order.join(", "))))
            return undo("unable to open table " + mExternalDBTableName + " in " + shown + ": " + read.lastError());
        platform::db::RowWriter write(*target);
        if (!write.prepare("INSERT INTO " + target->quoteIdentifier(patients) + " (" + destNames.join(", ") +
                           ") VALUES (" + marks.join(", ") + ")"))
            return undo("unable to open table Patients in " + mResultDB + ": " + write.lastError());
        QElapsedTimer pump;
        pump.start();
        QList<QVariant> values(readColumns.size());
        QList<QVariant> bound(map.size());
        const QVariant emptyText = QString("");
        while (read.next()) {
            ++row;
            for (int i = 0; i < values.size(); ++i)
                values[i] = read.value(i);
            for (int i = 0; i < map.size(); ++i) {
                const Mapping& m = map[i];
                QVariant& v = bound[i];
                v = values[m.read];
                if (v.isNull()) {
                    v = m.destText ? emptyText : QVariant();
                } else if (m.dayToText && (v.typeId() == QMetaType::QDate ||
                            (v.typeId() == QMetaType::QDateTime && v.toDateTime().time() == QTime(0, 0)))) {
                    // A day without a time is written as the day alone, in the form
                    // the date control of the patient editor holds it in (month, day,
                    // four-digit year: a birth date is at most ten characters).
                    const QDate day = v.typeId() == QMetaType::QDate ? v.toDate() : v.toDateTime().date();
                    v = QLocale::c().toString(day, "M/d/yyyy");
                    if (m.dest.size > 0 && v.toString().size() > m.dest.size)
                        return undo(QString("row %1, column %2: the text is longer than the column allows")
                                        .arg(row)
                                        .arg(m.dest.name));
                } else if (m.textToText && v.typeId() == QMetaType::QString &&
                           (m.textLimit == 0 || static_cast<const QString*>(v.constData())->size() <= m.textLimit)) {
                    // Text into text that fits: nothing to convert.
                } else {
                    QVariant converted;
                    QString reason;
                    if (!ConvertFieldValue(m.source, m.dest, v, &converted, &reason))
                        return undo(QString("row %1, column %2: %3").arg(row).arg(m.dest.name, reason));
                    v = converted;
                }
            }
            if (!write.exec(bound))
                return undo(QString("row %1 could not be stored in Patients: %2").arg(row).arg(write.lastError()));
            emit OnProgress();
            if (pump.elapsed() >= kPumpEveryMs && QCoreApplication::instance()) {
                QCoreApplication::processEvents();
                pump.restart();
            }
        }
        if (!read.lastError().isEmpty())
            return undo("reading table " + mExternalDBTableName + " in " + shown + " failed after row " +
                        QString::number(row) + ": " + read.lastError());
        // Every row has arrived; the source's end of the statement is waited
        // for within the limit too, and a source that no longer answers then
        // is said (the rows read stand).
        if (!read.finish())
            emit SendMessage("From CKZVDBUpdate.ImportPatientDataToNewDB: all " + QString::number(row) +
                             " rows of " + mExternalDBTableName + " in " + shown + " were read. " +
                             read.lastError() + ".");
    }
    if (row == 0)
        emit SendMessage("From CKZVDBUpdate.ImportPatientDataToNewDB: no data to import from external database.");

    // The imported rows carry the program's own column names now.
    if (!target->execute("UPDATE DBFields SET nameTranslation='' WHERE DBFieldGroupID IN "
                         "(SELECT DBFieldGroupID FROM DBFieldGroups WHERE GroupName='Patients')"))
        return undo("unable to open table DBFields for erasure of NameTranslations after importing Patient Data.");
    if (own && !target->commitTransaction())
        return undo(target->lastError());
    emit OnProgress();
    // An empty outside table is no error: the new database simply starts without patients.
    return true;
}
