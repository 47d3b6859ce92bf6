/*
 * Maps procedure names to callables in one hash shared by the whole program and used without
 * locking.
 */
#include "editor/CommandRegistry.h"

#include <algorithm>

CommandRegistry& CommandRegistry::instance()
{
    static CommandRegistry r;
    return r;
}

void CommandRegistry::add(const QString& name, std::function<void()> procedure)
{
    // A second add under the same name replaces the first procedure.
    mProcedures.insert(name, std::move(procedure));
}

void CommandRegistry::remove(const QString& name) { mProcedures.remove(name); }

bool CommandRegistry::contains(const QString& name) const { return mProcedures.contains(name); }

bool CommandRegistry::run(const QString& name) const
{
    const auto it = mProcedures.constFind(name);
    // A name held with an empty function fails too; calling it would throw.
    if (it == mProcedures.constEnd() || !it.value())
        return false;
    // A copy: the procedure may change the registry (a new log-on, a reload).
    const std::function<void()> f = it.value();
    f();
    return true;
}

QStringList CommandRegistry::names() const
{
    QStringList n = mProcedures.keys();
    // QHash gives its keys in no fixed order.
    std::sort(n.begin(), n.end());
    return n;
}

void CommandRegistry::clear() { mProcedures.clear(); }
