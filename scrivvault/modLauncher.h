#pragma once
// Opens a file with the application the desktop associates with it.
#include <QString>

namespace vault {

// The shell's codes: 42 opened, 2 the file is missing, 5 refused (programs and
// scripts), 31 no application for it. `why`, when given, gets what the user
// is told of a failure.
long lLaunchApp(const QString& file, const QString& folder, QString* why = nullptr);

}  // namespace vault
