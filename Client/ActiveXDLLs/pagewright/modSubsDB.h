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
// A write of the wizard's that failed, logged at `level` (a box at levels 1
// and 2); when the practice folder that holds the database is away, that is
// said in the box's place (once for the user's action, in the log-on's
// words) and the failure is only logged.
void vLogWriteFailure(const QString& source, const QString& message, long level);
// Whether the server was said lost, or busy in this action of the user's: a
// read of the wizard's that failed then is not what is stored, and was said.
// `why` is the failure's own text when the caller has it (a lost or busy
// server not said yet is said then).
bool bServerSaidUnavailable(const QString& why = {});
// A read of the wizard's that failed, logged at `level` (a box at levels 1
// and 2), or only logged when the server was said lost or busy for it.
void vLogReadFailure(const QString& source, const QString& message, long level);

}  // namespace pagewright::modSubsDB
