#pragma once
// Builds a specialty library's delivery folder from its text: the library
// database (the stub name followed by ".mdb") with one table per rows file, and
// the list file "Setup.LST" that the library installer reads.
#include <QList>
#include <QString>

#include "Connection.h"
#include "LibraryDefinition.h"
#include "LibraryRows.h"

namespace scrivlib {

// Reads every "<Table>.tsv" of a folder, in the order of the definition's
// sections. A table file without rows is refused: the installer reports an
// empty command or system-field table as a failed copy.
bool readLibraryRows(const QString& folder, const QList<DefinitionTable>& tables, QList<RowsFile>& rows,
                     QString* error);

// Creates the tables of the rows files from their definitions and inserts the
// rows with bound values, all in one transaction.
bool loadLibraryTables(platform::db::Connection& cn, const QList<DefinitionTable>& tables,
                       const QList<RowsFile>& rows, QString* error);

// The whole build: the definition file, the source folder (library.txt and the
// rows files) and the delivery folder to write. The database is written under a
// temporary name and put in place only when complete.
bool buildLibraryDelivery(const QString& definitionPath, const QString& sourceFolder, const QString& outFolder,
                          QString* error);

}  // namespace scrivlib
