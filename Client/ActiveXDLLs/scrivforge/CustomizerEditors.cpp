/*
 * Holds the process's one window pointer, borrowed and null at first, and the one factory set,
 * built on first use.
 */
#include "CustomizerEditors.h"

namespace {
CustomizerWindow* gWindow = nullptr;
}

CustomizerWindow* customizerWindow() { return gWindow; }
void setCustomizerWindow(CustomizerWindow* window) { gWindow = window; }

CustomizerEditorFactories& customizerEditors()
{
    static CustomizerEditorFactories factories;
    return factories;
}

QString editorNotAvailableText(const QString& editorName)
{
    return "The " + editorName + " is not available yet.";
}
