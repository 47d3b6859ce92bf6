/*
 * Creates a named push button, owned by the given parent widget, and appends it to a row layout.
 */
#include "modButtonRow.h"

#include <QBoxLayout>
#include <QPushButton>

QPushButton* addRowButton(QBoxLayout* row, QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    row->addWidget(b);
    return b;
}
