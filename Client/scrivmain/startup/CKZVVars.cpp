/*
 * Setters for the shared connection and preview widget; a null or closed connection is stored
 * without touching the validity flag.
 */
#include "startup/CKZVVars.h"

#include <QWidget>

void CKZVVars::setConnection(const platform::db::ConnectionPtr& cn)
{
    mConnection = cn;
    if (cn && cn->State() == 1)
        mIsValidConnection = true;
}

QWidget* CKZVVars::VSView() const
{
    return mVSView;
}

void CKZVVars::setVSView(QWidget* view)
{
    mVSView = view;
}
