#include "KZVMenu.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include "ui.h"

KZVMenu::KZVMenu(QObject* parent) : QObject(parent) {}

KZVMenu::~KZVMenu() { delete mRoot.data(); }

void KZVMenu::clear()
{
    mItems.clear();
    mChildrenValid = false;
}

long KZVMenu::addItem(const QString& caption, const QString& second, long itemData, long parent, bool f1, bool f2,
                      bool f3, const QString& key)
{
    Q_UNUSED(second);
    Q_UNUSED(f1);
    Q_UNUSED(f2);
    Q_UNUSED(f3);
    mItems.append(Item{caption, itemData, parent, key});
    mChildrenValid = false;
    return long(mItems.size());
}

QString KZVMenu::keyOf(long item) const { return item >= 1 && item <= itemCount() ? mItems[item - 1].key : QString(); }
long KZVMenu::parentOf(long item) const { return item >= 1 && item <= itemCount() ? mItems[item - 1].parent : 0; }
QString KZVMenu::captionOf(long item) const
{
    return item >= 1 && item <= itemCount() ? mItems[item - 1].caption : QString();
}
long KZVMenu::itemDataOf(long item) const { return item >= 1 && item <= itemCount() ? mItems[item - 1].data : 0; }

const QVector<long>& KZVMenu::childrenOf(long parent) const
{
    if (!mChildrenValid) {
        mChildren = QVector<QVector<long>>(mItems.size() + 1);
        for (long i = 1; i <= itemCount(); ++i) {
            const long p = mItems[i - 1].parent;
            // A parent that is no item of this menu has no level to show in.
            if (p >= 0 && p <= itemCount() && p != i)
                mChildren[p].append(i);
        }
        mChildrenValid = true;
    }
    static const QVector<long> none;
    return parent >= 0 && parent < mChildren.size() ? mChildren[parent] : none;
}

long KZVMenu::positionOf(long item) const
{
    // Separators take no key stroke, so they are not counted.
    if (item < 1 || item > itemCount())
        return -1;
    long pos = 0;
    for (long i : childrenOf(mItems[item - 1].parent)) {
        if (i >= item)
            break;
        if (mItems[i - 1].caption != "-")
            ++pos;
    }
    return pos;
}

bool KZVMenu::hasSubmenu(long item) const { return !childrenOf(item).isEmpty(); }

void KZVMenu::store(const QString& key) { mStore.insert(key, mItems); }

bool KZVMenu::restore(const QString& key)
{
    const auto it = mStore.constFind(key);
    if (it == mStore.constEnd())
        return false;
    mItems = it.value();
    mChildrenValid = false;
    return true;
}

void KZVMenu::build(QMenu* menu, long parent)
{
    for (long i : childrenOf(parent)) {
        const Item& it = mItems[i - 1];
        if (it.caption == "-") {
            QAction* sep = menu->addSeparator();
            sep->setData(qlonglong(i));
            continue;
        }
        if (hasSubmenu(i)) {
            QMenu* sub = menu->addMenu(it.caption);
            sub->menuAction()->setData(qlonglong(i));
            sub->installEventFilter(this);
            mMenus.append(sub);
            connect(sub, &QMenu::hovered, this, [this](QAction* a) {
                emit ItemHighlight(long(a->data().toLongLong()), mLastInputMouse, a->isSeparator());
            });
            // The level is made when it is first opened, not with its parent.
            connect(sub, &QMenu::aboutToShow, this, [this, sub, i] {
                if (sub->actions().isEmpty())
                    build(sub, i);
            });
        } else {
            QAction* a = menu->addAction(it.caption);
            a->setData(qlonglong(i));
        }
    }
}

QString KZVMenu::topCaptions() const
{
    QStringList top;
    for (long i : childrenOf(0))
        top << mItems[i - 1].caption;
    return top.join('|');
}

long KZVMenu::scriptedChoice(const QString& answer) const
{
    if (answer == "<Cancel>" || answer.isEmpty())
        return 0;
    const QStringList path = answer.split('|');
    long parent = 0;
    long found = 0;
    for (const QString& caption : path) {
        found = 0;
        for (long i : childrenOf(parent)) {
            if (mItems[i - 1].caption == caption && caption != "-") {
                found = i;
                break;
            }
        }
        if (!found)
            return 0;
        parent = found;
    }
    // Only an entry without a submenu can be chosen.
    return hasSubmenu(found) ? 0 : found;
}

long KZVMenu::show(int left, int top, int, int, int, int, bool)
{
    if (ui::isScripted()) {
        QString answer;
        const bool had = ui::nextScriptedAnswer(answer);
        const long chosen = had ? scriptedChoice(answer) : 0;
        ui::recordTranscript("menu", mTitle, topCaptions(), QStringList(), had ? answer : QString("<Cancel>"));
        emit MenuExit();
        return chosen;
    }
    delete mRoot.data();
    mMenus.clear();
    // No parent: the owner window may be gone before this object is.
    auto* root = new QMenu;
    mRoot = root;
    root->setObjectName(mContext ? "KZVContextMenu" : "KZVMenu");
    root->installEventFilter(this);
    mMenus.append(root);
    connect(root, &QMenu::hovered, this, [this](QAction* a) {
        emit ItemHighlight(long(a->data().toLongLong()), mLastInputMouse, a->isSeparator());
    });
    build(root, 0);
    QPoint at;
    if (left == -1 && top == -1)
        at = QCursor::pos();
    else
        at = mOwner ? mOwner->mapToGlobal(QPoint(left, top)) : QPoint(left, top);
    if (mOwner) {
        // Stacked over the owner's window as a child menu would be.
        root->winId();
        if (QWindow* over = mOwner->window()->windowHandle())
            root->windowHandle()->setTransientParent(over);
    }
    mShown = true;
    const QPointer<KZVMenu> alive(this);
    QAction* chosen = root->exec(at);
    // A choice's number is read before anything else runs.
    const long number = chosen ? long(chosen->data().toLongLong()) : 0;
    if (!alive)
        return 0;
    mShown = false;
    emit MenuExit();
    return number;
}

QMenu* KZVMenu::activeMenu() const
{
    if (!mShown)
        return nullptr;
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (popup && mMenus.contains(popup))
        return popup;
    // The deepest visible menu of this component.
    for (qsizetype i = mMenus.size() - 1; i >= 0; --i)
        if (mMenus[i] && mMenus[i]->isVisible())
            return mMenus[i];
    return nullptr;
}

bool KZVMenu::sendKey(int qtKey)
{
    QMenu* m = activeMenu();
    if (!m)
        return false;
    mLastInputMouse = false;
    QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier);
    QApplication::sendEvent(m, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier);
    QApplication::sendEvent(m, &release);
    return true;
}

bool KZVMenu::eventFilter(QObject* watched, QEvent* event)
{
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu)
        return false;
    switch (event->type()) {
    case QEvent::WindowActivate:
        // The window system's word that the menu took the keyboard may come
        // after the menu has closed (a choice made at once, a busy
        // computer): a closed menu keeps no window active. The window it
        // was opened over takes the keyboard back, so that what the choice
        // opened there (a label's editor, say) takes the keys.
        if (!menu->isVisible() && mOwner && mOwner->window()->isVisible())
            mOwner->window()->activateWindow();
        break;
    case QEvent::MouseMove:
        mLastInputMouse = true;
        break;
    case QEvent::KeyPress:
        mLastInputMouse = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::RightButton)
            break;
        if (event->type() == QEvent::MouseButtonRelease) {
            if (QAction* a = menu->actionAt(me->position().toPoint()))
                emit RightClick(long(a->data().toLongLong()));
        }
        return true;  // a right button never chooses
    }
    default:
        break;
    }
    return false;
}
