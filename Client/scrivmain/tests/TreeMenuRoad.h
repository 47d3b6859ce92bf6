#pragma once
// The patients tree's own menu on a node, chosen as a user chooses it: a right
// click on the node, a click on the entry of the menu that opens. The real
// menu, never a scripted answer.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "GeometryAtSizes.h"
#include "patients/PatientsTab.h"
#include "ui.h"

namespace treemenuroad {

// False when the menu opened without the entry (it is then closed).
inline bool chooseFromNodeMenu(PatientsTab* tab, const QPoint& at, const QString& caption)
{
    ui::clearScript();
    bool offered = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction* a : menu->actions())
            if (a->text().remove('&').endsWith(caption)) {
                offered = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        menu->close();
    });
    poll.start();
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::RightButton, {}, at);
    poll.stop();
    ui::setScriptedAnswers({});
    // The tree runs the chosen entry from its menu timer.
    QTest::qWait(150);
    settleEvents();
    return offered;
}

}  // namespace treemenuroad
