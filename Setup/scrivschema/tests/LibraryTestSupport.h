/*
 * Carries a library install through a test from setup to inspection. A Practice supplies the
 * target database and program folder, Install::run takes them with the path of a library, and the
 * install's signals end up as strings in one ordered list. The snapshot, count and fileHash
 * helpers read tables and files so that states can be compared. Paths of shipped files depend on
 * two environment variables, which must be set before those helpers are used.
 */
#pragma once
// Fixtures of the library-install and backup tests: a practice installation on
// either backend, small library databases made from the shipped definition,
// one install run with its events, and snapshots of tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <memory>

#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "DefinitionFile.h"
#include "TestInstallation.h"
#include "ui.h"

namespace libtest {

using dbtest::Kind;
using platform::db::Connection;

inline void ensureApp()
{
    // QApplication keeps a reference to argc and needs argv for its whole life, so both are
    // static. The static pointer means at most one creation, and none when an application object
    // already exists.
    static int argc = 1;
    static char name[] = "test_scrivschema";
    static char* argv[] = {name, nullptr};
    static QApplication* app = QApplication::instance() ? nullptr : new QApplication(argc, argv);
    (void)app;
}

inline QString shippedDefinitionPath()
{
    // An unset variable reads as an empty string, and the path would then start at /resources.
    return qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/tbldata.txt";
}

inline QString sampleLibraryDir()
{
    return qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/resources/library/delivery/familypractice";
}

inline QString sampleLibraryPath() { return sampleLibraryDir() + "/famprac.mdb"; }

inline const QStringList& libraryTables()
{
    static const QStringList t = {"Classes", "Insertables", "Templates", "UserFieldValues",
                                  "UserFields", "VcCmds", "cmdMacros", "sysFldID"};
    return t;
}

// A practice installation; its administrator connection opens the database as
// the install does.
struct Practice {
    Kind kind;
    std::unique_ptr<testinst::TestInstallation> inst;

    explicit Practice(Kind k) : kind(k)
    {
        testinst::Options o;
        o.kind = k == Kind::SQLite ? testinst::Kind::SQLite : testinst::Kind::PostgreSQL;
        inst = std::make_unique<testinst::TestInstallation>(o);
        // Only an installation that reports ok is applied to the process, so ok() should be
        // checked before the other members are used.
        if (inst->ok())
            inst->applyToThisProcess();
    }
    bool ok() const { return inst->ok(); }
    QString db() const { return inst->databasePath(); }
    std::unique_ptr<Connection> admin() const
    {
        // Each call makes a separate connection that the caller owns. Only SQLite passes a
        // workgroup file and the administrator's password; the other backend logs in as the
        // superuser with both left empty.
        auto cn = std::make_unique<Connection>();
        if (kind == Kind::SQLite)
            cn->open(db(), inst->workgroupPath(), "Admin", inst->adminPassword());
        else
            cn->open(db(), QString(), dbtest::superUser(), QString());
        return cn;
    }
};

// A library database made from the shipped definition's sections.
struct LibraryFile {
    // The order matters: members are destroyed in reverse, so the connection goes before
    // QTemporaryDir removes the folder holding its database.
    QTemporaryDir dir;
    QString path;
    Connection cn;

    explicit LibraryFile(const QStringList& tables, const QString& stub = "testlib")
    {
        path = dir.path() + "/" + stub + ".mdb";
        cn.openFile(path, true);
        const TableCollection defs = ReadDefinitionFile(shippedDefinitionPath());
        for (const QString& t : tables) {
            for (const tableStructure& ts : *defs) {
                // Names match without regard to case, and the table takes the definition's
                // spelling. A name the definition lacks creates no table and raises nothing here.
                if (ts.tablename.compare(t, Qt::CaseInsensitive) != 0)
                    continue;
                QList<platform::db::ColumnSpec> cols;
                for (const fieldStructure& f : *ts.Fields)
                    cols << platform::db::ColumnSpec{f.FieldName, f.dataType, f.maxLength, f.indexed};
                cn.createTable(ts.tablename, cols);
            }
        }
    }
    bool add(const QString& table, const QVariantMap& row)
    {
        // One pass fills all three lists, so each mark lines up with its value. QVariantMap runs
        // in key order: ordinal 3 and level1 "A" give ([level1],[ordinal]) VALUES (?,?) with "A"
        // and 3.
        QStringList names, marks;
        QVariantList values;
        for (auto it = row.begin(); it != row.end(); ++it) {
            names << "[" + it.key() + "]";
            marks << "?";
            values << it.value();
        }
        return cn.execute("INSERT INTO [" + table + "] (" + names.join(",") + ") VALUES (" + marks.join(",") + ")",
                          values);
    }
};

// One install job with its events recorded.
struct Install {
    CKZVDBUpdate u;
    QStringList events;
    bool finished = false;
    bool result = false;
    QString version = "1";

    Install()
    {
        // The handlers hold this, so the object must stay in place while u can emit. Prefixes keep
        // the kinds apart in the one list: a maximum of 5 is recorded as "Max:5".
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [this](const QString& s) { events << "X:" + s; });
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [this](const QString& s) { events << "M:" + s; });
        QObject::connect(&u, &CKZVDBUpdate::ProgressBarMax,
                         [this](long n) { events << "Max:" + QString::number(n); });
        QObject::connect(&u, &CKZVDBUpdate::OnProgress, [this] { events << "P"; });
        QObject::connect(&u, &CKZVDBUpdate::OnValidLibraryDefinition, [this] { events << "Valid"; });
        QObject::connect(&u, &CKZVDBUpdate::OnFinishLibraryUpdate, [this] {
            events << "Finish";
            finished = true;
        });
    }
    // Sets the properties as the installer does and runs the install.
    bool run(const Practice& p, const QString& library, const QString& specialty = "FamilyPractice",
             const QString& stub = "famprac")
    {
        u.setLibSpecialty(specialty);
        u.setLibIndustry("Medical");
        u.setVersionNumber(version);
        u.setStubName(stub);
        u.setResultDB(p.db());
        // A refused library is only noted as an event and the run goes on, so the list also shows
        // what UpdateLibrary does next. Events are not cleared between runs.
        if (!u.setLibraryDB(library))
            events << "PutFailed:" + u.lastPutError();
        u.setLogFileName(p.inst->programDir() + "/dblog.txt");
        result = u.UpdateLibrary();
        return result;
    }
    QStringList exceptions() const { return events.filter(QRegularExpression("^X:")); }
    QStringList messages() const { return events.filter(QRegularExpression("^M:")); }
    // Matches whole entries, so count("P") counts progress steps and not a "PutFailed:" entry.
    int count(const QString& e) const { return int(events.count(e)); }
};

// Every row of the tables, as text, in a stable order; with the column names.
inline QStringList snapshot(Connection& cn, const QStringList& tables)
{
    QStringList out;
    for (const QString& t : tables) {
        const QString name = cn.catalogTableName(t);
        if (name.isEmpty()) {
            out << t + ": missing";
            continue;
        }
        out << t + ": " + cn.columns(name).join(",");
        QSqlQuery q(cn.database());
        q.exec("SELECT * FROM " + cn.quoteIdentifier(name));
        QStringList rows;
        while (q.next()) {
            QStringList vals;
            for (int i = 0; i < q.record().count(); ++i)
                vals << (q.value(i).isNull() ? "<null>" : q.value(i).toString());
            rows << vals.join("|");
        }
        // A SELECT without ORDER BY promises no order, so rows are sorted as text to make two
        // snapshots comparable. Null is written as "<null>" and stays distinct from an empty
        // string.
        rows.sort();
        for (const QString& r : rows)
            out << t + ": " + r;
    }
    return out;
}

inline qlonglong count(Connection& cn, const QString& table, const QString& where = QString(),
                       const QVariantList& params = {})
{
    // The condition goes into the SQL as written, with its values bound through params, as in
    // "ordinal > ?" with {3}. An invalid result also converts to 0.
    return cn.scalar("SELECT count(*) FROM [" + table + "]" + (where.isEmpty() ? "" : " WHERE " + where), params)
        .toLongLong();
}

inline QByteArray fileHash(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, which differs from the 32-byte hash of an
    // empty file; two such failures compare equal.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace libtest
