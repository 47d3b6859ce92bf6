/*
 * Keeps one shared hook set, made on the first call.
 */
#include "editor/EditorShellHooks.h"

EditorShellHooks& editorShellHooks()
{
    static EditorShellHooks hooks;
    return hooks;
}
