#pragma once
// The row of command buttons along a customizer dialog's edge.
class QBoxLayout;
class QPushButton;
class QWidget;

// Adds a named button to the row. Enter in the dialog's fields does not press
// it: every button acts only when clicked or chosen by its key.
QPushButton* addRowButton(QBoxLayout* row, QWidget* parent, const char* name, const char* caption);
