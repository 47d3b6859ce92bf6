#pragma once
// The patients tree worked as a user works it: patients found by a search
// and one chosen by a click; the tree's own menu on a node chosen by a right
// click on the node and a click on the entry of the menu that opens. The real
// menu, never a scripted answer.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include "GeometryAtSizes.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTreeModel.h"
#include "ui.h"

namespace treemenuroad {

// The value typed into the first search box and Search clicked, then the
// first patient found clicked. False when the search found none.
inline bool searchAndChooseFirst(PatientsTab* tab, const QString& value)
{
    tab->txtSearchVal[0]->setText(value);
    QTest::mouseClick(tab->cmdSearch[0], Qt::LeftButton);
    settleEvents();
    if (tab->model()->rootCount() == 0)
        return false;
    const QModelIndex first = tab->model()->indexOf(tab->model()->rootNode(0));
    QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, tab->treeViewP->visualRect(first).center());
    settleEvents();
    return true;
}

// False when the menu opened without the entry (it is then closed). The
// boxes of the entry chosen are the real ones when the caller had no script,
// else each takes its default button.
inline bool chooseFromNodeMenu(PatientsTab* tab, const QPoint& at, const QString& caption)
{
    const bool scripted = ui::isScripted();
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
    if (scripted)
        ui::setScriptedAnswers({});
    // The tree runs the chosen entry from its menu timer.
    QTest::qWait(150);
    settleEvents();
    return offered;
}

}  // namespace treemenuroad
