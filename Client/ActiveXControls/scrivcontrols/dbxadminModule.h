#pragma once
// The control library's module: its start procedure and its own error log.
#include <QString>

#include "Attachment.h"

class Encounter;

namespace dbxadminModule {

// The library's start procedure; there is nothing to prepare.
void Main();

// Appends "M/d/yyyy h:mm:ss AP", a blank and the text to ERR.txt in the
// program folder. A failed write is shown in a box and the text is lost; the
// caller goes on.
void vErrLogWrite(const QString& message);

// The error sink of the library's encounter and attachment records.
Attachment::ErrorSink errorSink();
// Makes an encounter of the library write its error lines to the library's log.
void useLibraryLog(Encounter& encounter);

}  // namespace dbxadminModule

using dbxadminModule::vErrLogWrite;
