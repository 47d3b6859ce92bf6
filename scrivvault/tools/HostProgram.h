#pragma once
// The host program's run: log-on dialog, then the manager with the patient
// or attachment of the command line; returns when the manager's window closes.
#include <QStringList>

// 0 when the manager ran and closed, 1 when the log-on was cancelled or
// failed, 2 for a wrong command line.
int runHost(const QStringList& arguments);
