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
// the window; then the window is kept whole on its screen (gKeepWindowOnScreen).
bool gRestoreWindowPlacement(QWidget* form, const QString& section);
// Brings a window in its normal state whole into what its screen leaves to
// windows (less a task bar or panel), with the window manager's frame round
// it once it has one: cut to that room (not below its minimum size) and
// moved in as far as it stood out. A placement stored on a larger screen,
// or near an edge, comes back whole on a smaller one.
void gKeepWindowOnScreen(QWidget* form);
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
