#pragma once
// Start-up defaults, the connection, the wizard's log and the document types.
#include <QString>

#include "mainModule_files.h"

namespace pagewright {

// True when the wizard must not start (the reason has been shown).
bool bGetDefaults();
// True when the connection handed in by the host is open; else the "Error: " box.
bool bOpenConnection();
// Closes the wizard's own daily log (the host's stays open).
void vLogClose();
// "Exam", "Correspondence", "Prescription", "Attachment" for 1 to 4; empty otherwise.
QString szGetDocTypeName(long docType);
// The description of the type's standard print configuration ("Exam - Standard");
// empty, with the level-2 line "Invalid document type: [n]" under source, for
// any type but 1 to 3.
QString szStandardDescription(long docType, const QString& source);
// A machine-wide value; False when read (failures go to the wizard's log).
bool bRegistryGet(const QString& section, const QString& name, QString& value);

}  // namespace pagewright

namespace pagewright {
bool wizardLogIsOpen();
}  // namespace pagewright
