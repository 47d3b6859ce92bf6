/*
 * Passes key/value and identifier calls on to the shared procedures with the wizard's connection,
 * and logs their failures. The two logging functions lower a failure's severity when the cause has
 * already been told to the user, so that one outage doesn't raise several boxes.
 */
#include "modSubsDB.h"

#include <algorithm>

#include "PagewrightGlobals.h"
#include "SQLData.h"
#include "mainModule.h"
#include "modLogs.h"

namespace pagewright::modSubsDB {

namespace {
QString lastError()
{
    const QString e = gConnection ? gConnection->lastError() : QString("no connection");
    return e.isEmpty() ? QString("the statement failed") : e;
}
}  // namespace

QString gGetValue(const QString& tableName, const QString& key, const QString& defaultValue)
{
    // The leading :: is needed; without it the name would find this namespace's own function.
    return ::gGetValue(gConnection.get(), tableName, key, defaultValue);
}

bool bSetDBValue(const QString& tableName, const QString& key, const QString& value)
{
    // The shared call returns true on success, this one true on failure.
    if (::gSetValue(gConnection.get(), tableName, key, value))
        return false;
    vLogWriteFailure("modSubsDB::bSetDBValue", "Error: 0 " + lastError(), 1);
    return true;
}

long lGetNextID(const QString& tableName, bool decrement)
{
    const long id = ::lGetNextID(gConnection.get(), tableName, decrement);
    // A zero from a decrement is not logged as a failure.
    if (id == 0 && !decrement)
        vLogWriteFailure("modSubsDB::lGetNextID", "Error: 0 " + lastError(), 2);
    return id;
}

bool bServerSaidUnavailable(const QString& why)
{
    platform::db::Connection* cn = gConnection.get();
    if (!cn)
        return false;
    if (bConnectionLostTold(cn, why) || cn->busyTold())
        return true;
    return !why.isEmpty() && bServerBusyTold(cn, why);
}

void vLogReadFailure(const QString& source, const QString& message, long level)
{
    // Raised to at least 3, which shows no box: 2 becomes 3, while 4 stays 4.
    wizardLog().add(source, message, bServerSaidUnavailable() ? std::max(level, 3L) : level);
}

void vLogWriteFailure(const QString& source, const QString& message, long level)
{
    wizardLog().add(source, message, bPracticeFolderAwayTold(gConnection.get()) ? std::max(level, 3L) : level);
}

}  // namespace pagewright::modSubsDB
