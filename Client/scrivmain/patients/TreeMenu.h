#pragma once
// The patients tree's context menu: built by the node's kind on a right-button
// release, the choice remembered and run by caption from a 50 ms timer after
// the popup has closed. The release also records the last mouse position over
// a patient node.
#include <QObject>
#include <QStringList>
#include <QTimer>

class frmEditor;
class PatientsTab;
class KZVMenu;

class TreeMenu : public QObject {
    Q_OBJECT
public:
    TreeMenu(frmEditor& w, PatientsTab& tab);

    // The no-menu mark.
    static const QString kNoMenu;
    void treeViewP_MouseUp(Qt::MouseButton button, const QPoint& pos);
    // The captions shown for a node kind ("¥©¥©" alone: no menu).
    static QStringList vBuildTreeContextMenu(int image);
    void mnuTreeview_Click();
    void mnuTree_Click(const QString& caption);
    void timTreeMenu_Timer();

    QTimer timTreeMenu;
    QString mTreeMenuChoice;
    // The key of the node the menu was last opened on.
    QString mMenuNodeKey;

private:
    frmEditor& w;
    PatientsTab& tab;
    KZVMenu* mnuTreeview = nullptr;
};
