/*
 * Turns an import specification into the settings of a new-database job. The job must have read
 * its three patient field lists beforehand. The list of fields to import is built in a local copy,
 * and the job's setters run only after the last check, so a refusal leaves the job as it was.
 */
#include "PatientImportSpec.h"

#include <QSet>

#include "CKZVDBUpdate.h"

bool applyPatientImport(CKZVDBUpdate& update, const PatientImportSpec& spec, QString* error)
{
    auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (spec.table.trimmed().isEmpty())
        return failed("the import needs the outside table's name (--import-table)");
    if (!update.MandatoryFields() || !update.OtherFields() || !update.SuggestedFields())
        return failed("the patient fields have not been read");
    // Mandatory fields come first, so indexes below `mandatory` are exactly those. The lookup
    // below takes the first match in this order: mandatory, suggested, other.
    QList<fieldStructure> catalogue = *update.MandatoryFields();
    const int mandatory = catalogue.size();
    catalogue << *update.SuggestedFields() << *update.OtherFields();
    auto chosen = newFieldCollection();
    for (int i = 0; i < mandatory; ++i)
        chosen->append(catalogue[i]);
    QSet<QString> seen;
    for (const auto& [field, column] : spec.map) {
        if (seen.contains(field.toLower()))
            return failed("the patient field " + field + " is mapped twice");
        seen.insert(field.toLower());
        if (column.trimmed().isEmpty())
            return failed("the patient field " + field + " is mapped to no column");
        int at = -1;
        for (int i = 0; i < catalogue.size() && at < 0; ++i)
            if (catalogue[i].FieldName.compare(field, Qt::CaseInsensitive) == 0)
                at = i;
        if (at < 0)
            return failed("there is no patient field " + field);
        fieldStructure fld = catalogue[at];
        fld.nameTranslation = column;
        int inChosen = -1;
        for (int i = 0; i < chosen->size() && inChosen < 0; ++i)
            if (chosen->at(i).FieldName.compare(fld.FieldName, Qt::CaseInsensitive) == 0)
                inChosen = i;
        // A mapped mandatory field replaces its own entry, others are appended. With mandatory A
        // and B, mapping B to x and C to y gives A, B (x), C (y).
        if (inChosen >= 0)
            (*chosen)[inChosen] = fld;
        else
            chosen->append(fld);
    }
    update.setFinalFields(chosen);
    update.setExternalDBConnectionString(spec.connection);
    update.setExternalDBTableName(spec.table.trimmed());
    update.setExternalDBSelected(true);
    update.setImportToNewPatientDB(true);
    update.setConnectToOutsideDB(false);
    update.setNewPatientDBOnly(true);
    return true;
}
