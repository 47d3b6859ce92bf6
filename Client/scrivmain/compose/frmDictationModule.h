#pragma once
// A new document from the template chosen in the recipients dialog.
#include <QString>

// True when the new document was created; False when the user kept the open
// document, or after any failure (no half-made document stays open).
bool LoadTemplateExam(long ID, short docType, const QString& templateName, const QString& clslist);
