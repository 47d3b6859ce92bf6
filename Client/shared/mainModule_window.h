#pragma once
// Window placement of the main program's mainModule: where a window stood is
// kept in the per-user settings store of "scrivmain.exe", one section per
// window named by the caller after the form ("frmeditor" for the main window),
// keys "chld1WindowState" (0 normal, 2 maximised), "chld1Width",
// "chld1Height", "chld1Left" and "chld1Top" (twips, as text).
#include <QSize>
#include <QString>

class QWidget;

// Restores the stored placement; false (and nothing changed) when none is
// stored. A stored size is cut to the screen, a negative position becomes 0,
// and a position off the screen (or beyond what the store can hold) centres
// the window.
bool gRestoreWindowPlacement(QWidget* form, const QString& section);
// Stores the form's state unless it is minimised and, in the normal state,
// the size and position (twips) that the caller hands in.
void gSaveWindowPlacement(QWidget* form, const QString& section, double width, double height, double left,
                          double top);
// The same with the form's own size and position.
void gSaveWindowPlacement(QWidget* form, const QString& section);

// The least size that shows whole every control of a form placed by hand:
// the right and bottom edges of its controls plus the margin they keep from
// its left edge. Menu and status bars, which follow the form's edges, and
// controls the form hid are left out.
QSize contentMinimumSize(const QWidget* form);
