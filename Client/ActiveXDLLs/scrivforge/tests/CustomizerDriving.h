#pragma once
// Driving the customizer's real widgets as a user does: a popup menu chosen
// by its captions, the next modal window acted in while its own loop runs,
// grid cells and drop-down entries clicked.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "GeometryAtSizes.h"

namespace forgetest {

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

// Runs act inside the next modal window that comes up (over the one up
// now, if any), once it is shown.
class InsideModal {
public:
    explicit InsideModal(std::function<void(QWidget*)> act)
        : mAct(std::move(act)), mBefore(QApplication::activeModalWidget())
    {
        QObject::connect(&mPoll, &QTimer::timeout, [this] {
            QWidget* m = QApplication::activeModalWidget();
            if (!m || m == mBefore || !m->isVisible() || mDone)
                return;
            mDone = true;
            mPoll.stop();
            mSeen = m->objectName();
            mAct(m);
        });
        mPoll.start(30);
    }
    QString seen() const { return mSeen; }

private:
    std::function<void(QWidget*)> mAct;
    QPointer<QWidget> mBefore;  // the modal window already up: not the next one
    QTimer mPoll;
    bool mDone = false;
    QString mSeen;
};

// A click in the centre of a grid cell (rows and columns from 0).
inline void clickCell(QTableWidget* grid, int row, int column)
{
    const QRect r = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
}

// The entry of a shown list chosen from its drop-down, by a click on it.
inline void chooseInList(QComboBox* list, const QString& entry)
{
    ASSERT_TRUE(list->isVisible()) << list->objectName().toStdString() << " is not shown";
    QTest::mouseClick(list, Qt::LeftButton);
    settleEvents();
    QAbstractItemView* view = list->view();
    const int at = list->findText(entry);
    ASSERT_GE(at, 0) << entry.toStdString();
    ASSERT_TRUE(view->isVisible()) << list->objectName().toStdString() << " did not drop down";
    const QModelIndex index = list->model()->index(at, list->modelColumn());
    view->scrollTo(index);
    // A drop-down takes no release within a double click's time of opening
    // (the release of the click that opened it).
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QPoint spot = view->visualRect(index).center();
    QTest::mouseMove(view->viewport(), spot);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, spot);
    settleEvents();
}

// The classes in the grid's class column, top to bottom.
inline QStringList gridClasses(QTableWidget* grid)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        if (QTableWidgetItem* it = grid->item(r, 2); it && !it->text().isEmpty())
            out << it->text();
    return out;
}

}  // namespace forgetest
