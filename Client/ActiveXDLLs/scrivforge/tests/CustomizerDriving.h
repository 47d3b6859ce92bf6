#pragma once
// Driving the customizer's real widgets as a user does: the next modal window
// acted in while its own loop runs, grid cells and drop-down entries clicked
// (a popup menu is chosen by its captions with RealInput.h's PopupChooser).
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
#include "RealInput.h"

namespace forgetest {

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
    ASSERT_TRUE(chooseFromComboBox(list, entry)) << list->objectName().toStdString() << ": " << entry.toStdString();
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
