#pragma once
// "Print Setup Wizard..." of the plain main window's Tools menu: until the
// editor shell opens the wizard itself, this entry does what its WizardInit
// does (create the wizard once through its factory, hand it the user name,
// release it on WizardUnload) and lays the open document out again on each
// change the wizard reports.
class QMenu;
class WizardCompanion;

void addPrintSetupWizardEntry(QMenu* tools);
// The entry's action: opens the wizard, or brings the running one forward.
void openPrintSetupWizard();
// The wizard opened by the entry while it runs, else null.
WizardCompanion* runningPrintSetupWizard();
