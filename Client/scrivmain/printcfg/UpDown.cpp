/*
 * Builds two stacked arrow buttons and passes their clicks on as the control's own signals,
 * leaving the box beside it to whoever connects to them.
 */
#include "UpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

UpDown::UpDown(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    up = new QToolButton(this);
    up->setObjectName("up");
    up->setArrowType(Qt::UpArrow);
    down = new QToolButton(this);
    down->setObjectName("down");
    down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up, down}) {
        // Lets both buttons grow, so they share the control's whole height.
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        lay->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, &UpDown::upClicked);
    connect(down, &QToolButton::clicked, this, &UpDown::downClicked);
}
