// The NIP panel's list grids: rows dragged from one edit-content grid to another.
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QTableView>

#include "NipListModel.h"
#include "cNIP.h"
#include "ucNIPPanel.h"

// A left press on a grid's viewport arms a drag, and a move past the start distance packs the
// current row into mime text and runs a blocking QDrag. While that runs, the grid under the
// pointer answers through the same event method: vDragOver judges the position and vDrop adds the
// row there. The resulting action comes back to the source, which removes its own row only after a
// move. The two grids share nothing but the mime data, so both ends must agree on its layout.
const char ucNIPPanel::kRowMimeType[] = "application/x-scrivana-nip-row";
const char ucNIPPanel::kPanelMimeType[] = "application/x-scrivana-nip-panel";

// Group and field numbers count from 1, so a tag holding 0 or a number past the end is refused
// before displayType is asked.
bool ucNIPPanel::isEditContentGrid(int gridIndex) const
{
    if (!mNip || gridIndex < 0 || gridIndex >= static_cast<int>(gridNip.size()))
        return false;
    int g, f, b;
    vParseTag(gridNip[gridIndex]->property("Tag").toString(), g, f, b, -1);
    return g >= 1 && f >= 1 && g <= mNip->GroupCount() && f <= mNip->FieldCount(g) &&
           mNip->displayType(g, f) == "LIST-EDITCONTENT";
}

// The grid index, then "||" and each column of the current row (hidden ones included).
QMimeData* ucNIPPanel::vDragStart(int gridIndex) const
{
    if (!isEditContentGrid(gridIndex))
        return nullptr;
    QTableView* grid = gridNip[gridIndex];
    NipListModel* rs = listRecordset(gridIndex);
    const int row = grid->currentIndex().row();
    if (!rs || row < 0 || row >= rs->rowCount())
        return nullptr;
    // Row 3 of grid 2 with the cells 3 and Rest gives "2||3||Rest", so column c is found at part c
    // + 1.
    QString text = QString::number(gridIndex);
    for (int c = 0; c < rs->columnCount(); ++c)
        text += "||" + rs->cell(row, c).toString();
    auto* data = new QMimeData;
    data->setData(kRowMimeType, text.toUtf8());
    data->setData(kPanelMimeType, mDragPanelId);
    return data;
}

Qt::DropAction ucNIPPanel::vDragOver(int gridIndex, const QMimeData* data, const QPoint& posInGrid,
                                     bool shift) const
{
    if (!isEditContentGrid(gridIndex) || !data || !data->hasFormat(kRowMimeType) ||
        data->data(kPanelMimeType) != mDragPanelId)
        return Qt::IgnoreAction;
    QTableView* grid = gridNip[gridIndex];
    QHeaderView* headers = grid->horizontalHeader();
    // The position counts from the top of the whole grid, header included. With a header 24 high,
    // y = 20 lies on the header and is refused.
    const int header = headers->isHidden() ? 0 : qMax(headers->height(), headers->sizeHint().height());
    if (posInGrid.y() - header < 0)
        return Qt::IgnoreAction;
    const QStringList parts = QString::fromUtf8(data->data(kRowMimeType)).split("||");
    if (parts.size() < 3 || !isEditContentGrid(parts[0].toInt()))
        return Qt::IgnoreAction;
    // A grid never takes its own row, so dropping cannot reorder a list.
    if (parts[0].toInt() == gridIndex)
        return Qt::IgnoreAction;
    return shift ? Qt::CopyAction : Qt::MoveAction;
}

Qt::DropAction ucNIPPanel::vDrop(int gridIndex, const QMimeData* data, const QPoint& posInGrid, bool shift)
{
    // The checks run again with the position and Shift state at release, which may differ from the
    // last move event.
    const Qt::DropAction action = vDragOver(gridIndex, data, posInGrid, shift);
    if (action == Qt::IgnoreAction)
        return action;
    const QStringList parts = QString::fromUtf8(data->data(kRowMimeType)).split("||");
    NipListModel* rs = listRecordset(gridIndex);
    const int r = rs->addRow();
    // The count already includes the new row: added to a list of two, it gets 3, not the number it
    // had in its source.
    rs->setValue(r, "Index", rs->rowCount());
    // Only the text columns that both grids have.
    for (int c = 1; c < rs->columnCount() && c + 1 < parts.size(); ++c)
        rs->setValue(r, rs->key(c), parts[c + 1]);
    vSetDataChanged();
    return action;
}

// The drop has only added to another grid, so the current row here is still the dragged one. A
// copy or a refused drop leaves it in place.
void ucNIPPanel::vDragCompleted(int gridIndex, Qt::DropAction action)
{
    if (action != Qt::MoveAction)
        return;
    NipListModel* rs = listRecordset(gridIndex);
    const int row = gridNip.at(gridIndex)->currentIndex().row();
    if (!rs || row < 0)
        return;
    rs->removeRowAt(row);
    vSetDataChanged();
}

// Drag events of a grid's viewport, and the press and move that start a drag.
bool ucNIPPanel::gridDragEvent(int gridIndex, QEvent* event)
{
    QTableView* grid = gridNip[gridIndex];
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Event positions are relative to the viewport, while vDragOver expects them relative to
        // the grid and subtracts the header itself.
        const QPoint pos = grid->viewport()->mapTo(grid, e->position().toPoint());
        const Qt::DropAction a =
            vDragOver(gridIndex, e->mimeData(), pos, e->modifiers() & Qt::ShiftModifier);
        if (a == Qt::IgnoreAction) {
            e->ignore();
        } else {
            e->setDropAction(a);
            e->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QPoint pos = grid->viewport()->mapTo(grid, e->position().toPoint());
        const Qt::DropAction a = vDrop(gridIndex, e->mimeData(), pos, e->modifiers() & Qt::ShiftModifier);
        if (a == Qt::IgnoreAction) {
            e->ignore();
        } else {
            e->setDropAction(a);
            e->accept();
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // In customize mode a press selects the field of the column under the pointer.
        if (mPanelMode == Customize) {
            if (isEditContentGrid(gridIndex))
                vTrackFocus(true, grid, "paneContent", gridColumnAt(grid, e->position().toPoint().x()));
            return false;
        }
        if (e->button() == Qt::LeftButton)
            mDragStart = e->position().toPoint();
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!(e->buttons() & Qt::LeftButton) || mDragStart.isNull() ||
            (e->position().toPoint() - mDragStart).manhattanLength() < QApplication::startDragDistance())
            return false;
        // Disarmed before exec, so further moves cannot start a second drag from the same press.
        mDragStart = QPoint();
        QMimeData* data = vDragStart(gridIndex);
        if (!data)
            return false;
        auto* drag = new QDrag(grid);
        drag->setMimeData(data);
        // The drag owns the mime data. exec returns only when the drag has ended, with the action
        // the target set.
        vDragCompleted(gridIndex, drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction));
        return true;
    }
    default:
        return false;
    }
}
