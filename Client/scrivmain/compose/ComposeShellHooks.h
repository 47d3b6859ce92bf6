#pragma once
// Fills the hooks of the speech and macro code that the composition
// provides: the command timer, the template and insertable loader, the
// programmatic-change flag, the value list, the insertables popup, the
// compose box and the template and insertable choosers of the command editor.
class ComposeController;
void installComposeShellHooks(ComposeController* c);
// Registers the composition's procedures in the command registry.
void registerComposeCommands(ComposeController* c);
