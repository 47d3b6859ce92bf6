/*
 * Redirects settings and logs into a temporary folder, opens a scratch database of the requested
 * kind and publishes its connection through gVars. The constructor works in dependency order:
 * settings paths, log, database, then the globals that use it. The destructor clears those
 * globals, drops the connection and closes the log, so tests run in one process do not inherit
 * them.
 */
#pragma once
// A scratch practice database made the main connection of the main program
// (gVars), with private settings, ERR.txt and daily log, and the boxes
// scripted. Tables come from their definition-file sections.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "AppInfo.h"
#include "DbTestEnv.h"
#include "Globals.h"
#include "PatientsTestSupport.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule.h"
#include "ui.h"

namespace recordsdb {

struct Env {
    // Declared first and so destroyed last, after the members below are gone.
    QTemporaryDir dir;
    std::unique_ptr<dbtest::ScratchDb> db;
    std::shared_ptr<platform::db::Connection> cn;

    explicit Env(dbtest::Kind kind)
    {
        // Both variables must be set before the machinePut calls, which would otherwise not go to
        // this folder.
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
        platform::settings::machinePut("Scrivana", "LogLevel", "5");
        platform::settings::machinePut("Scrivana", "LogFileDirectory", dir.path() + "/logs");
        setupApplicationInfo();
        appinfo::setErrorLogFolder(dir.path());
        QString reason;
        bLogInit("Scrivana", "RA", reason);
        ui::setScriptedAnswers({});
        ui::clearTranscript();
        db = std::make_unique<dbtest::ScratchDb>(kind);
        // Ownership moves out of `db`, whose own `cn` is empty from here on; this member and gVars
        // then share the connection.
        cn = std::shared_ptr<platform::db::Connection>(std::move(db->cn));
        gVars = std::make_shared<CKZVVars>();
        gVars->setConnection(cn);
        gCurrentUser = std::make_shared<cUser>();
        gOutsideDB = false;
        gPatientTable.clear();
        gPatientConnection.reset();
        gDemoPromptClosed = false;
    }
    ~Env()
    {
        gCurrentUser.reset();
        gCurrentPatient.reset();
        gEditPatient.reset();
        gPatientConnection.reset();
        gOutsideDB = false;
        gPatientTable.clear();
        gVars.reset();
        cn.reset();
        vLogClose();
        appinfo::setErrorLogFolder(QString());
        ui::setScriptedAnswers({});
    }
    // Tables from the patients fragment or tbldata.txt.
    void tables(const QStringList& names) { patientstest::createTables(cn.get(), names); }
    QString errLog() const
    {
        QFile f(dir.path() + "/ERR.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString dailyLog() const
    {
        QFile f(logFilePath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Null comes back as "<null>", so a test can tell it from an empty string.
    QString cell(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = cn->scalar(sql, params);
        return v.isNull() ? QString("<null>") : v.toString();
    }
};

}  // namespace recordsdb

// Expands to two macro arguments, the value list and the naming function, to end an
// INSTANTIATE_TEST_SUITE_P call; each test then carries its database kind in its name.
#define RECORDSDB_PARAMS                                                                                \
    ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL),                                  \
        [](const ::testing::TestParamInfo<dbtest::Kind>& i) { return dbtest::kindName(i.param); }
