#pragma once
// Keeps a window between a minimum and a maximum size while the user drags its
// border. One window at a time (the main window).
class QWidget;

// Limits in twips, converted to pixels with the screen's twips per pixel
// (across for widths, down for heights). The window's own limits are kept and
// put back by vUnsubclassForm.
void vSubclassForm(QWidget* window, long minWidth, long minHeight, long maxWidth, long maxHeight);
// Puts the window's own limits back; nothing when none are kept for it.
void vUnsubclassForm(QWidget* window);
