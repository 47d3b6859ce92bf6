#pragma once
// A user's hand on the real widgets where a test must wait for them: a modal
// window answered inside its own event loop, a menu bar's entry chosen by its
// captions. Access-key marks do not count in a caption.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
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
