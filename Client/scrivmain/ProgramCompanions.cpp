/*
 * Gathers the registration calls of the separate modules in one function, so that start-up and the
 * companion test fill the same slots; a new companion adds its call here.
 */
#include "ProgramCompanions.h"

#include "CKZVCustomizer.h"
#include "CustomizerEditors.h"
#include "Wizard.h"
#include "delivery/DeliveryCompanion.h"
#include "patients/vault/VaultAttachmentManager.h"
#include "printcfg/PrintCfgEditors.h"
#include "records/RecordEditorForms.h"

void registerProgramCompanions()
{
    registerWizardCompanion();
    registerCustomizerCompanion();
    registerDeliveryFormCompanion();
    registerPrintCfgEditors();
    registerCustomizerEditors();
    registerRecordEditors();
    registerAttachmentManager();
}
