/*
 * Sets up an installation, points the process at it and writes NIP data as plain rows, so that a
 * test can arrange a state without the NIP class. The constructor connects last, and ok() has to
 * be checked before the connection is used. group comes before a field that names its table,
 * because the column is added to the table group created. Afterwards cell, errorLog and snapshot
 * read back what the code under test did.
 */
#pragma once
// A practice installation for the NIP tests, on either backend, with NIP
// groups, fields, choices and encounters written as rows, and a snapshot of
// everything the NIP class may change.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <memory>

#include "AppInfo.h"
#include "Connection.h"
#include "DbTestEnv.h"
#include "TestInstallation.h"
#include "ui.h"

namespace niptest {

using dbtest::Kind;
using platform::db::Connection;

struct Practice {
    Kind kind;
    std::unique_ptr<testinst::TestInstallation> inst;
    // Declared after inst, so the connection is destroyed before the installation it belongs to.
    std::unique_ptr<Connection> cn;

    // When the installation fails the constructor returns early and cn stays null, which ok()
    // reports as false.
    Practice(Kind k, bool admin) : kind(k)
    {
        testinst::Options o;
        o.kind = k == Kind::SQLite ? testinst::Kind::SQLite : testinst::Kind::PostgreSQL;
        o.userIsAdmin = admin;
        inst = std::make_unique<testinst::TestInstallation>(o);
        if (!inst->ok())
            return;
        inst->applyToThisProcess();
        appinfo::setErrorLogFolder(inst->programDir());
        // An old log is removed so that logHas finds just what is written from here on.
        QFile::remove(errorLogPath());
        ui::clearScript();
        ui::setScriptedAnswers({});
        ui::clearTranscript();
        cn = inst->connectAsUser();
    }
    bool ok() const { return inst->ok() && cn && cn->isOpen(); }
    QString errorLogPath() const { return QDir(inst->programDir()).filePath("ERR.txt"); }
    // A log that cannot be opened, for instance because nothing was logged, gives an empty list.
    // Entries are separated by CR LF.
    QStringList errorLog() const
    {
        QFile f(errorLogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    }
    // The file is read again on each call, so entries added since the last one are found. The
    // match is by part of a line and heeds case.
    bool logHas(const QString& text) const
    {
        for (const QString& line : errorLog())
            if (line.contains(text))
                return true;
        return false;
    }

    // A failure marks the test as failed but ends only this function: the caller carries on with
    // its next statement.
    void exec(const QString& sql, const QVariantList& params = {})
    {
        ASSERT_TRUE(cn->execute(sql, params)) << sql.toStdString() << ": " << cn->lastError().toStdString();
    }
    // The new table has just the EncounterID column; field adds the others. With withTable false
    // the group's row names a table that this call does not create.
    void group(int id, const QString& name, const QString& table, double ordinal, bool withTable = true)
    {
        exec("INSERT INTO DBFieldGroups([DBFieldGroupID],[GroupName],[TableName],[Ordinal]) VALUES(?,?,?,?)",
             {id, name, table, ordinal});
        if (withTable)
            ASSERT_TRUE(cn->createTable(table, {{"EncounterID", "dbLong", 0, 2}})) << cn->lastError().toStdString();
    }
    // Without a table only the describing row is written and no column is added. The row keeps the
    // name as given while the column gets it trimmed: " Pulse " is stored with its spaces but
    // becomes column Pulse. An empty caption falls back to the name.
    void field(int id, int groupId, const QString& name, const QString& displayType, double ordinal, int rule = 0,
               const QString& table = QString(), const QString& caption = QString())
    {
        exec("INSERT INTO DBFields([ID],[Code],[fieldName],[fieldCaption],[DBFieldGroupID],[MaxLength],[dataType],"
             "[DisplayType],[Indexed],[Required],[Ordinal],[InitialValueRuleID]) VALUES(?,1,?,?,?,50,'dbText',?,0,0,?,?)",
             {id, name, caption.isEmpty() ? name : caption, groupId, displayType, ordinal, rule});
        if (!table.isEmpty())
            ASSERT_TRUE(cn->addColumn(table, {name.trimmed(), "dbText", 50, 0})) << cn->lastError().toStdString();
    }
    void choice(int groupId, const QString& fieldName, const QString& value, bool isDefault, int ordinal)
    {
        // A default choice is stored as -1, any other as 0.
        exec("INSERT INTO DBFieldValues([FieldName],[DBFieldGroupID],[FieldValue],[DefaultValue],[Ordinal]) "
             "VALUES(?,?,?,?,?)",
             {fieldName, groupId, value, isDefault ? -1 : 0, ordinal});
    }
    void encounter(int id, const QString& patient, const QString& isoDate)
    {
        exec("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[EncounterDate]) VALUES(?,1,?,?)",
             {id, patient, QDateTime::fromString(isoDate, Qt::ISODate)});
    }
    // Table and column names are built into the statement because SQL parameters can stand for
    // values only. The "<no row>" text keeps a missing result apart from an empty cell.
    QString cell(const QString& table, const QString& column, int encounterID)
    {
        const QVariant v = cn->scalar("SELECT [" + column + "] FROM [" + table + "] WHERE [EncounterID]=?",
                                      {encounterID});
        return v.isValid() ? v.toString() : QString("<no row>");
    }

    // Rows of the NIP tables and the shape of every NIP data table, as text.
    QStringList snapshot()
    {
        QStringList out;
        // Appends one line per row with the cells joined by "|". A null and an empty text look
        // alike here.
        const auto rows = [&](const QString& sql) {
            QSqlQuery q(cn->database());
            q.exec(cn->translate(sql));
            while (q.next()) {
                QStringList cells;
                for (int i = 0; i < q.record().count(); ++i)
                    cells << q.value(i).toString();
                out << cells.join("|");
            }
        };
        // The fixed sort orders let two snapshots be compared line by line.
        rows("SELECT [DBFieldGroupID],[GroupName],[TableName],[Ordinal] FROM DBFieldGroups ORDER BY 1");
        rows("SELECT [ID],[fieldName],[fieldCaption],[DBFieldGroupID],[MaxLength],[DisplayType],[Ordinal],"
             "[InitialValueRuleID] FROM DBFields ORDER BY 1");
        rows("SELECT [FieldName],[DBFieldGroupID],[FieldValue],[DefaultValue],[Ordinal] FROM DBFieldValues "
             "ORDER BY 2,1,5");
        for (const QString& t : cn->tables()) {
            if (!t.startsWith("nip_", Qt::CaseInsensitive))
                continue;
            QStringList cols = cn->columns(t);
            // Lower case and sorting keep letter case and column order out of the shape line:
            // columns Pulse and EncounterID of nip_Vitals give "nip_vitals:encounterid,pulse".
            for (QString& c : cols)
                c = c.toLower();
            cols.sort();
            out << t.toLower() + ":" + cols.join(",");
            rows("SELECT * FROM [" + t + "] ORDER BY [EncounterID]");
        }
        return out;
    }
};

}  // namespace niptest
