#pragma once
// A test installation whose database has the shape and rows of an older
// version of the system, made through generation from one folder of
// Setup/scrivschema/tests/olddb: the old definition (tbldata.txt) and its rows
// (rows/<Table>.tsv, the resource-row format). The installation's settings,
// workgroup and user are those of a current TestInstallation; only the
// database is the old one.
#include <QString>
#include <QStringList>
#include <memory>

#include "Connection.h"
#include "TestInstallation.h"

namespace testinst {

class OldInstallation {
public:
    OldInstallation(const QString& version, Kind kind);
    ~OldInstallation();
    OldInstallation(const OldInstallation&) = delete;
    OldInstallation& operator=(const OldInstallation&) = delete;

    bool ok() const;
    QString error() const;
    TestInstallation& installation();
    std::unique_ptr<platform::db::Connection> connectAsAdmin() const;

    // The starting versions there are fixtures of, oldest first ("1", "2", "3", "3.00001", ...).
    static QStringList versions();
    static QString fixtureDir(const QString& version);
    // The fixture's tables with rows: table -> column names and rows (values as text, null QString for Null).
    struct Rows {
        QStringList columns;
        QList<QStringList> rows;
    };
    static QMap<QString, Rows> fixtureRows(const QString& version);

    // Adds patients (and half as many documents) to reach the given numbers
    // beyond the fixture's own, with bound statements in one transaction.
    bool scale(long patients, QString* error = nullptr);

private:
    bool build();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace testinst
