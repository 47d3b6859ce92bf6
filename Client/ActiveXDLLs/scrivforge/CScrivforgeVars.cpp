/*
 * Takes and releases the shared connection, deriving the change right from Admins membership.
 */
#include "CScrivforgeVars.h"

void CScrivforgeVars::setConnection(const platform::db::ConnectionPtr& cn)
{
    mConnection = cn;
    // With a null or closed connection, mCanChange also keeps its earlier value.
    if (cn && cn->State() == 1) {
        mConnectionISValid = true;
        mCanChange = cn->isMemberOf(cn->userName(), "Admins");
    }
}

void CScrivforgeVars::releaseConnection()
{
    mConnection.reset();
    mConnectionISValid = false;
    mCanChange = false;
}
