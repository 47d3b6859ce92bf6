#pragma once
// The help procedures of the windows: a help topic by its context number.
//
// Context numbers in use: 1 log-on, 3 patient editor, 5 referral manager,
// 11 save options, 12 preferences, 13 style list editor, 14 batch delivery,
// 15 voice-command editor, 16 macro list, 17 patient-field administration,
// 19 print-configuration editor, 20 letterhead editor, 21 footer editor,
// 23 single-style editor, 28 to 31 the main window's toolbar, 37 missing
// database and 38 server not configured (both shown by the log-on before the
// program ends). The help pages live in the program folder's "help" folder,
// which the deliverable names with help::setHelpFolder().

// Shows the topic in the help window; with wait, returns only when the user
// has closed the help window (the program keeps handling events meanwhile).
// Errors are ignored; missing help pages are reported in a message box.
void vShowHelp(long context, bool wait = false);
void vShowHelpIndex();
void vShowHelpContents();
// Closes the help window when it is open.
void vCloseHelp();
