#pragma once
// A user's hand on the real widgets where a test must wait for them: a modal
// window answered inside its own event loop, a popup menu's, a menu bar's or
// a combo box's entry chosen by its caption. Access-key marks do not count in
// a caption.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QStyleOptionViewItem>
#include <QStyle>
#include <QStyleOptionButton>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QRadioButton>
#include <QString>
#include <QTest>
#include <QTimer>

// Answers the next modal window (a message box or a form of the program's):
// once it is up, its button of the given caption is clicked. With `every`,
// each such window that comes up while the answer lives is answered.
class ModalAnswer {
public:
    explicit ModalAnswer(const QString& caption, bool every = false)
    {
        mPoll.setInterval(5);
        QObject::connect(&mPoll, &QTimer::timeout, [this, caption, every] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            for (QAbstractButton* b : modal->findChildren<QAbstractButton*>())
                if (b->isVisible() && b->isEnabled() && b->text().remove('&') == caption) {
                    if (!every)
                        mPoll.stop();
                    const QWidget* label = modal->findChild<QWidget*>("qt_msgbox_label");
                    mText = label ? label->property("text").toString() : modal->windowTitle();
                    mTexts << mText;
                    mAnswered = true;
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
        });
        mPoll.start();
    }
    // The window was answered; its text (a message box's) or its title.
    bool answered() const { return mAnswered; }
    QString text() const { return mText; }
    // The texts of all the windows answered, in order.
    QStringList texts() const { return mTexts; }

private:
    QTimer mPoll;
    bool mAnswered = false;
    QString mText;
    QStringList mTexts;
};

// Chooses the entries of path, one level after the other, in the popup menu
// that comes up next: each by a click on its caption, as a user does (a level
// is made when it opens).
class PopupChooser {
public:
    explicit PopupChooser(const QStringList& path) : mPath(path)
    {
        QObject::connect(&mPoll, &QTimer::timeout, [this] { poll(); });
        mPoll.start(30);
    }
    int levelsChosen() const { return mDepth; }

private:
    void poll()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || mDepth >= mPath.size())
            return;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator() || QString(a->text()).remove('&') != mPath[mDepth])
                continue;
            if (a->menu() && a->menu() == mOpening)
                return;  // its level is coming up
            mOpening = a->menu();
            QTest::mouseMove(menu, menu->actionGeometry(a).center());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            ++mDepth;
            return;
        }
    }
    QStringList mPath;
    int mDepth = 0;
    QMenu* mOpening = nullptr;
    QTimer mPoll;
};

// Opens the menu of the bar by a click on its title and clicks its entry, as a
// user does; false when the menu or the entry is missing or the entry is off
// (the menu is then closed again).
inline bool chooseFromMenuBar(QMenuBar* bar, const QString& menuCaption, const QString& entryCaption)
{
    for (QAction* title : bar->actions()) {
        QMenu* menu = title->menu();
        if (!menu || title->text().remove('&') != menuCaption)
            continue;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(title).center());
        if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 1000))
            return false;
        for (QAction* entry : menu->actions())
            if (entry->text().remove('&') == entryCaption && entry->isEnabled() && entry->isVisible()) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(entry).center());
                return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 1000);
            }
        menu->close();
        return false;
    }
    return false;
}

// Chooses the entry of a combo box by its caption as a user does: a click
// opens its list, a click on the entry chooses it; false when the list did
// not open or close, or holds no such entry.
inline bool chooseFromComboBox(QComboBox* combo, const QString& caption)
{
    const int at = combo->findText(caption);
    if (at < 0)
        return false;
    QTest::mouseClick(combo, Qt::LeftButton);
    QAbstractItemView* view = combo->view();
    if (!QTest::qWaitFor([view] { return view->isVisible(); }, 2000))
        return false;
    const QModelIndex index = combo->model()->index(at, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(index);
    // A drop-down takes no release within a double click's time of opening
    // (the release of the click that opened it).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint spot = view->visualRect(index).center();
    QTest::mouseMove(view->viewport(), spot);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, spot);
    return QTest::qWaitFor([view] { return !view->isVisible(); }, 2000);
}

// Clicks a check box or an option button on its box or circle, where a user
// aims (a wide one does not take a click beyond its caption).
inline void clickIndicator(QAbstractButton* button, QStyle::SubElement element)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(element, &option, button);
    QTest::mouseClick(button, Qt::LeftButton, {}, indicator.center());
}
inline void clickCheckBox(QCheckBox* box) { clickIndicator(box, QStyle::SE_CheckBoxIndicator); }
inline void clickOptionButton(QRadioButton* option) { clickIndicator(option, QStyle::SE_RadioButtonIndicator); }

// Clicks the check box of a list's entry, as a user ticks or clears it.
inline void clickEntryCheckBox(QListWidget* list, QListWidgetItem* item)
{
    list->scrollToItem(item);
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.widget = list;
    option.rect = list->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text();
    option.checkState = item->checkState();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}
