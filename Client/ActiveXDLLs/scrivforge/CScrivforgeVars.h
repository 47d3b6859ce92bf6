#pragma once
// The customizer's one process-wide object of current values: the connection
// every procedure of the library works on, the specialty library chosen in the
// customizer window, and whether this user may change library content.
#include <QString>

#include "Connection.h"

class CScrivforgeVars {
public:
    platform::db::ConnectionPtr Connection() const { return mConnection; }
    // Setting an open connection makes ConnectionISValid True; nothing sets it
    // back (a later empty or closed connection leaves the flag as it was).
    // The rights are read again from the connection set.
    void setConnection(const platform::db::ConnectionPtr& cn);
    bool ConnectionISValid() const { return mConnectionISValid; }
    // ShutDown's release of the connection: nothing is valid after it.
    void releaseConnection();

    QString Specialty() const { return mSpecialty; }
    void setSpecialty(const QString& specialty) { mSpecialty = specialty; }
    QString Industry() const { return mIndustry; }
    void setIndustry(const QString& industry) { mIndustry = industry; }

    // Only the workgroup's Admins group may change library content (the
    // server's grants require it as well); everybody else browses.
    bool CanChange() const { return mCanChange; }
    void setCanChange(bool canChange) { mCanChange = canChange; }

private:
    platform::db::ConnectionPtr mConnection;
    bool mConnectionISValid = false;
    bool mCanChange = false;
    QString mSpecialty;
    QString mIndustry;
};
