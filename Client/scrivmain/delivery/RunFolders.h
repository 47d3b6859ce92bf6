#pragma once
// The working folders of the delivery window's runs: one per run under the
// shared data folder's "patientDocs/Temp", named "run-" and six letters or
// digits, holding the run's copies of the patients' letters and a lock file
// that the run holds while it works. A session ended without the run's own
// clean-up (killed, the machine's power gone) leaves its folder behind; the
// next start of the program on the same workstation removes it.
#include <QString>

// The lock file's name inside a run's folder.
extern const char* const kRunLockName;

// Removes the run folders under the shared data folder that a session of
// this workstation left: those whose lock file names a process of this
// workstation that is gone. A folder of a run still going (here or at
// another workstation), one without a lock file, anything else in the
// folder, and anything inside a run folder but the files a run writes, are
// left as they are. The names of the folders removed.
QStringList vRemoveLeftRunFolders(const QString& sharedDir);
