#pragma once
// Fills the patients tab's record-editor factories with the patient editor,
// the contact editor and the contact picker, and the editors' host with the
// main window's tree procedures. main() calls it at start-up; tests too.
void registerRecordEditors();
