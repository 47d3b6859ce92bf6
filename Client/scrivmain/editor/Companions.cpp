/*
 * Keeps the one set of companion factories of the process and tells which slots are still empty,
 * those of the record editors and the attachment manager included. Registration fills the slots
 * through the returned reference, so a check made before it names them as missing.
 */
#include "editor/Companions.h"

#include "modLogs.h"
#include "patients/AttachmentManager.h"
#include "patients/RecordEditors.h"

CompanionFactories& companionFactories()
{
    // Built on the first call, so registration does not depend on the order in which static
    // objects are initialised.
    static CompanionFactories factories;
    return factories;
}

QStringList missingCompanions()
{
    const CompanionFactories& f = companionFactories();
    const RecordEditorFactories& r = recordEditors();
    // An empty std::function converts to false; the names come out in the order of this table.
    const std::pair<const char*, bool> table[] = {
        {"printCfg", bool(f.printCfg)},
        {"editStyles", bool(f.editStyles)},
        {"deliveryForm", bool(f.deliveryForm)},
        {"wizard", bool(f.wizard)},
        {"customizer", bool(f.customizer)},
        {"patientEditor", bool(r.patientEditor)},
        {"contactEditor", bool(r.contactEditor)},
        {"contactPicker", bool(r.contactPicker)},
        {"attachmentManager", bool(attachmentManagerFactory())},
    };
    QStringList out;
    for (const auto& [name, filled] : table)
        if (!filled)
            out << name;
    return out;
}

void logMissingCompanion(const QString& slot)
{
    vErrorLog("Error: the companion " + slot + " was not registered at start.");
}
