#include "startup/CKZVVars.h"

void CKZVVars::setConnection(const platform::db::ConnectionPtr& cn)
{
    mConnection = cn;
    if (cn && cn->State() == 1)
        mIsValidConnection = true;
}
