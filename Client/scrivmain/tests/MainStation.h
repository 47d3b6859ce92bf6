#pragma once
// A second workstation of a test's practice: the main window of another
// user's process (tests/teststation_main.cpp), logged on to the test's
// installation with settings of its own, worked by the script a test gives it.
#include <QUuid>

#include "AccountStore.h"
#include "BuildPaths.h"
#include "StationProcess.h"
#include "TestInstallation.h"

// The station user's account, a second one of the practice in its Users
// group: "nurse", on a server a name of its own (server roles are the whole
// server's). Empty, with the reason in *error, when it could not be made.
inline QString addStationAccount(const testinst::TestInstallation& inst, bool server, const QString& password,
                                 QString* error)
{
    const QString name = server ? "nurse_" + QUuid::createUuid().toString(QUuid::Id128).left(8) : "nurse";
    auto admin = inst.connectAsAdmin();
    auto store = admin && admin->isOpen() ? platform::db::AccountStore::forConnection(*admin) : nullptr;
    if (!store) {
        *error = admin ? admin->lastError() : QString("no connection");
        return {};
    }
    store->grantGroupRights(admin->tables());
    if (!store->createAccount(name, password, {"Users"})) {
        *error = store->lastError();
        return {};
    }
    return name;
}

struct MainStation : StationProcess {
    // `printer`: the workstation's printer; `database`: another database
    // file than the installation's (a copy, a link).
    void start(const testinst::TestInstallation& inst, const QString& user, const QString& password,
               const QStringList& steps, const QString& printer, const QString& database = QString())
    {
        const QStringList logOn = {"database " + (database.isEmpty() ? inst.databasePath() : database),
                                   "workgroup " + inst.workgroupPath(),
                                   "user " + user,
                                   "password " + password,
                                   "program " + inst.programDir(),
                                   "root " + inst.root(),
                                   "printer " + printer};
        QProcessEnvironment env = inst.environment();
        // A workstation of its own: its user's settings.
        env.insert("SCRIVANA_USER_SETTINGS", dir.path() + "/user");
        StationProcess::start(QString::fromUtf8(STATION_PATH), env, logOn, steps);
    }
};
