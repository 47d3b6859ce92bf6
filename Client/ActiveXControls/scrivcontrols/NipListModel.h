#pragma once
// The rows of one list grid of the NIP panel, held in memory only: columns
// addressed by key ("Index", "Checked", a field's column name), a "Checked"
// column shown as check boxes, and per-column editability.
#include <QAbstractTableModel>
#include <functional>
#include <QStringList>
#include <QVariant>
#include <QVector>

class NipListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit NipListModel(QObject* parent = nullptr);

    // Appends a column; its header starts as its key.
    int addColumn(const QString& key);
    // The column with that key (letter case ignored), -1 when none.
    int column(const QString& key) const;
    QString key(int column) const { return mKeys.value(column); }
    QStringList keys() const { return mKeys; }
    void setHeader(int column, const QString& caption);
    QString header(int column) const { return mHeaders.value(column); }
    void setEditable(int column, bool editable);
    void setAllEditable(bool editable);

    int addRow();
    void removeRowAt(int row);
    void clearRows();
    QVariant value(int row, const QString& key) const;
    void setValue(int row, const QString& key, const QVariant& value);
    QVariant cell(int row, int column) const;
    // The first row whose Index equals the number, -1 when none.
    int findIndex(int index) const;
    bool isChecked(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Asked before a typed cell value is taken; false refuses it.
    std::function<bool(int row, int column, const QVariant& value)> acceptEdit;

private:
    bool isCheckColumn(int column) const;

    QStringList mKeys;
    QStringList mHeaders;
    QVector<bool> mEditable;
    QVector<QVector<QVariant>> mRows;
};
