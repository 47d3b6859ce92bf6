#pragma once
// A trigger that makes a table refuse updates, on SQLite and PostgreSQL, as a
// failing disk or a revoked right would: the wizard's saves must then store nothing.
#include "WizardTestEnv.h"

namespace wtest {

inline bool refuseUpdates(WizEnv& env, const QString& table)
{
    if (gVars->Connection()->backend() == platform::db::Backend::PostgreSQL) {
        return env.admin("CREATE OR REPLACE FUNCTION refuse_update() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION "
                         "'refused'; END $$ LANGUAGE plpgsql") &&
               env.admin("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
                         " FOR EACH ROW EXECUTE FUNCTION refuse_update()");
    }
    return env.admin("CREATE TRIGGER refuse_" + table + " BEFORE UPDATE ON " + table +
                     " BEGIN SELECT RAISE(ABORT, 'refused'); END");
}

}  // namespace wtest
