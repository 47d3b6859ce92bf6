#pragma once
// The wizard's key/value and next-identifier procedures: the shared ones on
// the wizard's connection, with failures in the wizard's log.
#include <QString>

namespace pagewright::modSubsDB {

QString gGetValue(const QString& tableName, const QString& key, const QString& defaultValue);
// True on failure (logged at level 1).
bool bSetDBValue(const QString& tableName, const QString& key, const QString& value);
// 0 on failure (logged at level 2).
long lGetNextID(const QString& tableName, bool decrement = false);

}  // namespace pagewright::modSubsDB
