#pragma once
// Another session's hold on a table of a server practice, as a VACUUM FULL or
// a long change takes it: the tests of a read that cannot be done while it
// lasts, and is done once it has ended.
#include <QString>
#include <memory>

#include "Connection.h"
#include "TestInstallation.h"
#include "settings.h"

namespace testinst {

class TableHold {
public:
    // `waiter` (the program's connection) waits one second for what another
    // session holds; the hold itself is taken by hold().
    TableHold(const TestInstallation& inst, platform::db::Connection* waiter) : mHolder(inst.connectAsAdmin())
    {
        platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
        if (waiter)
            waiter->applyServerLimits();
    }
    ~TableHold() { release(); }
    TableHold(const TableHold&) = delete;
    TableHold& operator=(const TableHold&) = delete;

    // Holds the table (named as the server knows it) until release().
    bool hold(const QString& table)
    {
        return mHolder && mHolder->beginTransaction() &&
               mHolder->execute("LOCK TABLE " + mHolder->quoteIdentifier(table) + " IN ACCESS EXCLUSIVE MODE");
    }
    bool release() { return !mHolder || !mHolder->inTransaction() || mHolder->rollbackTransaction(); }

private:
    std::unique_ptr<platform::db::Connection> mHolder;
};

}  // namespace testinst
