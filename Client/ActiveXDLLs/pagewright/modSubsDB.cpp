#include "modSubsDB.h"

#include "PagewrightGlobals.h"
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
    return ::gGetValue(gConnection.get(), tableName, key, defaultValue);
}

bool bSetDBValue(const QString& tableName, const QString& key, const QString& value)
{
    if (::gSetValue(gConnection.get(), tableName, key, value))
        return false;
    wizardLog().add("modSubsDB::bSetDBValue", "Error: 0 " + lastError(), 1);
    return true;
}

long lGetNextID(const QString& tableName, bool decrement)
{
    const long id = ::lGetNextID(gConnection.get(), tableName, decrement);
    if (id == 0 && !decrement)
        wizardLog().add("modSubsDB::lGetNextID", "Error: 0 " + lastError(), 2);
    return id;
}

}  // namespace pagewright::modSubsDB
