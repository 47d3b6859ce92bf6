#pragma once
// Entry points of the print-configuration and style editors for the main program.
class QWidget;

// Fills the companion factories (print-configuration object, style editor) and
// the demographics prompt of mainModule.
void registerPrintCfgEditors();

namespace printcfg {
// The print settings for the window's open document (or none), through the
// window's print-configuration object; the document is rendered again afterwards.
void openPrintSettings(QWidget* window);
// The styles of the open document's type (Exam when none); a change renders it again.
void openDocumentStyles(QWidget* window);
}  // namespace printcfg
