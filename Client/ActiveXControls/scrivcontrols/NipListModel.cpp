/*
 * Holds a table of variants whose columns are found by key, and serves it to Qt views. Keys,
 * captions and edit flags sit in parallel lists, and each row has one cell per key, so columns and
 * rows must be added through addColumn and addRow. Program code writes through setValue, while
 * view edits pass through flags and setData, where the edit flag and acceptEdit can refuse them.
 * The key "Checked" marks a check box column, and "Index" holds the number findIndex looks for.
 */
#include "NipListModel.h"

NipListModel::NipListModel(QObject* parent) : QAbstractTableModel(parent) {}

int NipListModel::addColumn(const QString& key)
{
    const int c = static_cast<int>(mKeys.size());
    beginInsertColumns(QModelIndex(), c, c);
    mKeys << key;
    mHeaders << key;
    mEditable << false;
    // Existing rows get an empty cell too; without it cell() would read past their end in the new
    // column.
    for (auto& row : mRows)
        row.append(QVariant());
    endInsertColumns();
    return c;
}

int NipListModel::column(const QString& key) const
{
    for (int c = 0; c < mKeys.size(); ++c)
        if (mKeys[c].compare(key, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void NipListModel::setHeader(int column, const QString& caption)
{
    if (column < 0 || column >= mHeaders.size())
        return;
    // Only the caption changes; the key stays, so lookups by key still work.
    mHeaders[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void NipListModel::setEditable(int column, bool editable)
{
    if (column >= 0 && column < mEditable.size())
        mEditable[column] = editable;
}

// Covers the columns present now; one added later starts read-only.
void NipListModel::setAllEditable(bool editable)
{
    for (bool& e : mEditable)
        e = editable;
}

int NipListModel::addRow()
{
    const int r = static_cast<int>(mRows.size());
    beginInsertRows(QModelIndex(), r, r);
    mRows.append(QVector<QVariant>(mKeys.size()));
    endInsertRows();
    return r;
}

// Later rows move up by one, so row numbers held by a caller may no longer fit.
void NipListModel::removeRowAt(int row)
{
    if (row < 0 || row >= mRows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mRows.removeAt(row);
    endRemoveRows();
}

void NipListModel::clearRows()
{
    if (mRows.isEmpty())
        return;
    beginResetModel();
    mRows.clear();
    endResetModel();
}

// Out-of-range positions give an invalid variant, which value() relies on when column() returns -1
// for an unknown key.
QVariant NipListModel::cell(int row, int column) const
{
    if (row < 0 || row >= mRows.size() || column < 0 || column >= mKeys.size())
        return {};
    return mRows[row][column];
}

QVariant NipListModel::value(int row, const QString& key) const { return cell(row, column(key)); }

// Ignores the edit flag and acceptEdit, so the program can fill cells the user may not change.
void NipListModel::setValue(int row, const QString& key, const QVariant& value)
{
    const int c = column(key);
    if (row < 0 || row >= mRows.size() || c < 0)
        return;
    mRows[row][c] = value;
    emit dataChanged(index(row, c), index(row, c));
}

// Matches the stored number, not the position: with Index values 1, 3 and 4, looking for 3 returns
// row 1. The first match wins.
int NipListModel::findIndex(int number) const
{
    const int c = column("Index");
    for (int r = 0; r < mRows.size(); ++r)
        if (mRows[r][c].toInt() == number)
            return r;
    return -1;
}

bool NipListModel::isChecked(int row) const { return value(row, "Checked").toBool(); }

bool NipListModel::isCheckColumn(int column) const { return mKeys.value(column) == "Checked"; }

int NipListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mRows.size());
}

int NipListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mKeys.size());
}

QVariant NipListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QVariant v = cell(index.row(), index.column());
    // A check column answers only the check state role, so no "true" or "false" text appears
    // beside the box.
    if (isCheckColumn(index.column())) {
        if (role == Qt::CheckStateRole)
            return v.toBool() ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return v;
    return {};
}

bool NipListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !mEditable.value(index.column()))
        return false;
    QVariant v = value;
    if (isCheckColumn(index.column())) {
        if (role != Qt::CheckStateRole)
            return false;
        // Only the fully checked state stores true; a partial state stores false. acceptEdit below
        // sees this converted value, and with no acceptEdit set the edit goes through.
        v = value.toInt() == Qt::Checked;
    } else if (role != Qt::EditRole) {
        return false;
    }
    if (acceptEdit && !acceptEdit(index.row(), index.column(), v))
        return false;
    mRows[index.row()][index.column()] = v;
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags NipListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // An editable check column can be toggled but never opens a text editor; a read-only one still
    // shows its box.
    if (mEditable.value(index.column()))
        f |= isCheckColumn(index.column()) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

QVariant NipListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return mHeaders.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
