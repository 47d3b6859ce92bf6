#pragma once
// The companions of the main program, registered once at start: the wizard,
// the customizer and its editors, document delivery, the print-configuration
// editors, the record editors and the attachment manager. main() calls it;
// the companion test calls it and checks that no slot is left empty.
void registerProgramCompanions();
