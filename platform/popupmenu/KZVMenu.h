#pragma once
// The popup-menu component: numbered items on up to any number of levels,
// each with a caption, item data and a key; a caption "-" is a separator.
// Built menus are stored under a key and restored without being built again.
// A shown menu makes each submenu's level only when that level is first
// opened, so a menu of many thousand entries opens as fast as its top level.
// While a menu is shown it reports the highlighted item (telling the mouse
// from the keys), its closing and right clicks; a right-button release never
// chooses. Voice navigation drives the open menu itself with key events.
//
// Places are pixels of the owner window; (-1, -1) is the mouse position. The
// menus shown belong to this object, not to the owner window: an owner closed
// and deleted (a dialog that deletes itself on close) takes no menu with it,
// and the next show or the end of this object finds nothing freed. With
// scripted answers (platform/ui) no menu is shown: the answer is the chosen
// entry's captions from the top joined by "|" ("<Cancel>" chooses nothing),
// and the transcript gets a line of kind "menu" with the title and the
// top-level captions.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QVector>

class QAction;
class QMenu;
class QWidget;

class KZVMenu : public QObject {
    Q_OBJECT
public:
    explicit KZVMenu(QObject* parent = nullptr);
    ~KZVMenu() override;

    void setOwnerWindow(QWidget* owner) { mOwner = owner; }
    QWidget* ownerWindow() const { return mOwner; }
    // The name the transcript gives the menu.
    void setTitle(const QString& title) { mTitle = title; }
    void setContextFlag(bool on) { mContext = on; }
    bool contextFlag() const { return mContext; }

    void clear();
    // Returns the new item's number (from 1).
    long addItem(const QString& caption, const QString& second, long itemData, long parent, bool f1, bool f2,
                 bool f3, const QString& key);
    long itemCount() const { return long(mItems.size()); }
    // Shows the menu and waits; the chosen item's number, 0 for none.
    long show(int left, int top, int a = 0, int b = 0, int c = 0, int d = 0, bool wait = true);
    QString keyOf(long item) const;
    long parentOf(long item) const;
    QString captionOf(long item) const;
    long itemDataOf(long item) const;
    long positionOf(long item) const;
    bool hasSubmenu(long item) const;
    void store(const QString& key);
    bool restore(const QString& key);

    // While shown: a key stroke to the open menu (Qt::Key_Down, _Up, _Right,
    // _Left, _Return); false when no menu of this component is open.
    bool sendKey(int qtKey);
    bool isShown() const { return mShown; }
    // The open menu of the deepest level (tests and voice navigation).
    QMenu* activeMenu() const;

signals:
    void ItemHighlight(long ItemNumber, bool bMouseSelected, bool bSeparator);
    void MenuExit();
    void RightClick(long ItemNumber);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item {
        QString caption;
        long data = 0;
        long parent = 0;
        QString key;
    };
    // The items of one level (children of parent), in their order.
    const QVector<long>& childrenOf(long parent) const;
    void build(QMenu* menu, long parent);
    long scriptedChoice(const QString& answer) const;
    QString topCaptions() const;

    QPointer<QWidget> mOwner;
    QString mTitle;
    bool mContext = false;
    bool mShown = false;
    bool mLastInputMouse = false;
    QVector<Item> mItems;
    // Children per item (index 0: the top level); made on first use after a change.
    mutable QVector<QVector<long>> mChildren;
    mutable bool mChildrenValid = false;
    QHash<QString, QVector<Item>> mStore;
    // The shown menu and its levels; the levels are children of the root.
    QVector<QPointer<QMenu>> mMenus;
    QPointer<QMenu> mRoot;
};
