#pragma once
// What a new installation imports from an outside patient source, as the
// installation maker is told it until the setup wizard asks for it.
#include <QList>
#include <QPair>
#include <QString>

class CKZVDBUpdate;

struct PatientImportSpec {
    QString connection;  // ODBC connection text ("DSN=...;UID=...;PWD=..."); empty: no import
    QString table;       // the outside patient table
    // Patient field -> outside column. The imported fields are the mandatory
    // ones (read from a column of their own name unless mapped) and every
    // field mapped here.
    QList<QPair<QString, QString>> map;

    bool isSet() const { return !connection.isEmpty(); }
};

// Sets up a new-database job for the import: the outside source's properties
// and the patient fields with their outside columns. False, with the reason,
// when a mapped name is no patient field or a field is mapped twice; the
// job's fields are then unchanged.
bool applyPatientImport(CKZVDBUpdate& update, const PatientImportSpec& spec, QString* error);
