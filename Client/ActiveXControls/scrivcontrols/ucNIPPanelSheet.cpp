// The NIP panel's sheet: building it from the structure and laying it out.
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QGridLayout>
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "NipListModel.h"
#include "PasteAsTypedLineEdit.h"
#include "Twips.h"
#include "cNIP.h"
#include "dbxadminModule.h"
#include "ucNIPPanel.h"
#include "ui.h"

namespace {

// These layout measures are in twips, the unit of the rectangles that setTwipRect stores; pixels
// are derived from them only when a widget is placed.
constexpr int kFirstRowTop = 30;
constexpr int kRowGap = 50;
constexpr int kLabelLeft = 10;
constexpr int kBoxHeight = 285;
constexpr int kGridHeight = 1140;
constexpr int kButtonWidth = 855;
constexpr int kButtonHeight = 255;
constexpr int kButtonGap = 60;
// Added below the last row and to the right of the rightmost input when a group's scroll extent is
// worked out.
constexpr int kExtentMargin = 100;

// Group 2, field 5 gives "2::5"; an Add or Remove button appends "::1" or "::2". The layout
// methods find a control's field through this tag, so a control reused in a rebuild must get its
// new tag before it is laid out.
QString sheetTagOf(int g, int f) { return QString::number(g) + "::" + QString::number(f); }
// A null or untagged widget gives an empty string, which vParseTag turns into -1 for every part,
// so the layout loops pass it over.
QString sheetTagOf(const QWidget* w) { return w ? w->property("Tag").toString() : QString(); }

// Whole twips from a layout quotient, halves to even as the layout rounds.
int roundEven(double v) { return static_cast<int>(std::nearbyint(v)); }

bool isEditContent(const QString& type) { return type == "LIST-EDITCONTENT"; }

// A grid's text cells are edited in a box that takes a paste or a drop as
// typed: a pasted line break or tab never becomes part of a value.
class PasteAsTypedCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base delegate still moves the text between cell and editor, because it works through the
    // line edit's user property. The view's parent widget owns the box.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        const QVariant value = index.data(Qt::EditRole);
        // An invalid value, as in a cell not yet filled, counts as text and gets the box; numbers,
        // booleans and other typed values keep Qt's default editor for their type.
        if (value.isValid() && value.typeId() != QMetaType::QString)
            return QStyledItemDelegate::createEditor(parent, option, index);
        auto* box = new PasteAsTypedLineEdit(parent);
        box->setFrame(false);
        return box;
    }
};

}  // namespace

// A widget that was never placed gives an empty rectangle. CreateNipControls relies on its width
// of 0 to tell a new control, which needs a default width, from a reused one.
QRect ucNIPPanel::twipRect(const QWidget* w)
{
    return w ? w->property("twipRect").toRect() : QRect();
}

void ucNIPPanel::setTwipRect(QWidget* w, const QRect& r)
{
    // The twip rectangle is the master copy and the pixel geometry is derived from it. Layout code
    // reads it back through twipRect rather than from geometry(), so rounding errors do not build
    // up over repeated layouts.
    w->setProperty("twipRect", r);
    // From the rounded edges, not the rounded size: controls that meet in
    // twips meet on screen too, neither overlapping nor leaving a gap.
    const int left = twips::toPixels(r.left()), top = twips::toPixels(r.top());
    // The far edges are left + width and top + height because QRect::right() and bottom() lie one
    // unit short of them.
    w->setGeometry(left, top, twips::toPixels(r.left() + r.width()) - left, twips::toPixels(r.top() + r.height()) - top);
}

// Reverses sheetTagOf: "2::5::1" gives g 2, f 5 and button 1, and a tag of two parts gives button
// -1. A positive column replaces f with the field in that column of the same row; the layout
// passes -1 to get the tag's own field.
void ucNIPPanel::vParseTag(const QString& tag, int& g, int& f, int& button, int column) const
{
    const QStringList parts = tag.split("::");
    if (parts.size() < 2) {
        g = f = button = -1;
        return;
    }
    g = roundEven(parts[0].toDouble());
    f = roundEven(parts[1].toDouble());
    button = parts.size() > 2 ? roundEven(parts[2].toDouble()) : -1;
    // The range check must come before RowIndex is asked. A part that is not a number parses as 0
    // and so fails it, since groups and fields count from 1.
    if (column <= 0 || !mNip || g < 1 || g > mNip->GroupCount() || f < 1 || f > mNip->FieldCount(g))
        return;
    const int row = mNip->RowIndex(g, f);
    // Starting from f keeps the tag's own field when the row has nothing in the wanted column. If
    // several fields match, the last one wins.
    int found = f;
    for (int k = 1; k <= mNip->FieldCount(g); ++k)
        if (mNip->RowIndex(g, k) == row && mNip->ColIndex(g, k) == column)
            found = k;
    f = found;
}

// Returns null for an index out of range, so callers can test the result, whereas
// mListRecordsets.at() would throw.
NipListModel* ucNIPPanel::listRecordset(int index) const
{
    return index >= 0 && index < static_cast<int>(mListRecordsets.size()) ? mListRecordsets[index] : nullptr;
}

// The height the widget's style asks for, not the one it has now, so the answer does not depend on
// an earlier layout.
int ucNIPPanel::reportedHeight(QWidget* w) const { return twips::fromPixels(w->sizeHint().height()); }

// The width a group's fields may use: the visible width of its scroll area. The
// scroll areas of hidden tabs are not laid out; they take that of the shown tab,
// since every tab panel has the same size, less the vertical scroll bar that
// the group's own height will bring.
int ucNIPPanel::scrollWidth(int g) const
{
    QScrollArea* area = scrollAreas[g];
    // Tab indexes count from 0 and groups from 1. With no current tab the index is -1, so shown is
    // 0 and the next test falls back to the area's own viewport.
    const int shown = atNips->currentIndex() + 1;
    if (area->isVisible() || shown < 1 || shown >= static_cast<int>(scrollAreas.size()) ||
        !scrollAreas[shown]->isVisible())
        return twips::fromPixels(area->viewport()->width());
    const QRect inside = scrollAreas[shown]->contentsRect();
    int width = inside.width();
    // Reads the height left by the last vStackRows, so a group's rows must be stacked and fitted
    // to the pane before its width is asked for.
    if (g < static_cast<int>(mScrollHeight.size()) && twips::toPixels(mScrollHeight.at(g)) > inside.height())
        width -= area->verticalScrollBar()->sizeHint().width();
    return twips::fromPixels(width);
}

// Families: element i exists when i is below the family's size; otherwise it is made.
QLabel* ucNIPPanel::loadLabel(int i)
{
    // A new element goes to the end of its family, so i must be at most the current size for its
    // name and index to agree. CreateNipControls ensures this by counting up from 0. The other
    // load methods work the same way.
    if (i < static_cast<int>(lblNip.size()))
        return lblNip[i];
    auto* l = new QLabel(this);
    l->setObjectName("lblNip_" + QString::number(i));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->installEventFilter(this);
    lblNip.push_back(l);
    return l;
}

QLineEdit* ucNIPPanel::loadText(int i)
{
    if (i < static_cast<int>(txtNip.size()))
        return txtNip[i];
    // A value pasted into the box is held to what keys type into it.
    auto* t = new PasteAsTypedLineEdit(this);
    t->setObjectName("txtNip_" + QString::number(i));
    t->installEventFilter(this);
    // textChanged also fires when code sets the text, not just when the user types, so filling the
    // box from a record reaches vSetDataChanged too.
    connect(t, &QLineEdit::textChanged, this, [this] { vSetDataChanged(); });
    txtNip.push_back(t);
    return t;
}

QComboBox* ucNIPPanel::loadCombo(int i)
{
    if (i < static_cast<int>(cboNip.size()))
        return cboNip[i];
    auto* c = new QComboBox(this);
    c->setObjectName("cboNip_" + QString::number(i));
    // In an editable combo box, pressing Enter on a text that is not in the list does not add it
    // as a choice.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->installEventFilter(this);
    connect(c, &QComboBox::currentTextChanged, this, [this] { vSetDataChanged(); });
    cboNip.push_back(c);
    return c;
}

QTableView* ucNIPPanel::loadGrid(int i)
{
    if (i < static_cast<int>(gridNip.size()))
        return gridNip[i];
    auto* grid = new QTableView(this);
    grid->setObjectName("gridNip_" + QString::number(i));
    grid->setStyleSheet("QTableView { background-color: #FFFFFF; }");
    grid->verticalHeader()->hide();
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::SelectedClicked);
    // A view does not take ownership of its delegate, so the delegate is made a child of the grid
    // and goes with it.
    grid->setItemDelegate(new PasteAsTypedCellDelegate(grid));
    grid->installEventFilter(this);
    // Mouse and drop events of an item view arrive at its viewport, not at the view, so both need
    // the filter. The gridIndex property leads from the viewport back to its place in gridNip.
    grid->viewport()->installEventFilter(this);
    grid->viewport()->setProperty("gridIndex", i);
    gridNip.push_back(grid);
    return grid;
}

QPushButton* ucNIPPanel::loadButton(int i)
{
    if (i < static_cast<int>(cmdNip.size()))
        return cmdNip[i];
    auto* b = new QPushButton(this);
    b->setObjectName("cmdNip_" + QString::number(i));
    b->installEventFilter(this);
    // The handler keeps the button's index, which stays right because families are trimmed only
    // from the end.
    connect(b, &QPushButton::clicked, this, [this, i] { vClickNip(i); });
    cmdNip.push_back(b);
    return b;
}

void ucNIPPanel::addTab()
{
    // Groups count from 1, so the next group's number is the present tab count plus one.
    const int g = atNips->count() + 1;
    auto* page = new QWidget;
    page->setObjectName("atpNips_" + QString::number(g));
    auto* area = new QScrollArea(page);
    area->setObjectName("scrollArea_" + QString::number(g));
    area->setFrameShape(QFrame::NoFrame);
    // The sheet keeps the size it is given. CreateNipControls and UserControl_Resize set it from
    // the stacked rows, and the area scrolls whatever does not fit.
    area->setWidgetResizable(false);
    auto* sheet = new QWidget;
    sheet->setObjectName("scrollNip_" + QString::number(g));
    sheet->installEventFilter(this);
    area->setWidget(sheet);
    // The scroll area follows its tab panel, so the layout can take its width.
    auto* fill = new QGridLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(area);
    atNips->addTab(page, QString());
    // The three lists are indexed by group number, so they hold one element more than there are
    // groups and element 0 stays null.
    if (static_cast<int>(atpNips.size()) <= g) {
        atpNips.resize(g + 1, nullptr);
        scrollAreas.resize(g + 1, nullptr);
        scrollNip.resize(g + 1, nullptr);
    }
    atpNips[g] = page;
    scrollAreas[g] = area;
    scrollNip[g] = sheet;
}

// Cuts each family down to what the current structure uses. Controls must go before the tab pages:
// deleting a page deletes its children, and a control still listed in a family would then leave a
// dangling pointer behind.
void ucNIPPanel::vRemoveUnusedControls(int labels, int texts, int combos, int grids, int buttons)
{
    const auto trim = [this](auto& family, int used) {
        // Removing from the back keeps the indexes of the remaining controls, which the structure,
        // the object names and the click handlers all hold. The pointer leaves the list and the
        // filter is taken off before the widget is deleted.
        while (static_cast<int>(family.size()) > used) {
            QWidget* w = family.back();
            family.pop_back();
            w->removeEventFilter(this);
            delete w;
        }
    };
    trim(lblNip, labels);
    trim(txtNip, texts);
    trim(cboNip, combos);
    trim(gridNip, grids);
    trim(cmdNip, buttons);
    // The models belong to the panel, not to their grids, so deleting a grid leaves its model
    // behind and it has to be deleted here.
    for (int i = grids; i < static_cast<int>(mListRecordsets.size()); ++i)
        delete mListRecordsets[i];
    if (static_cast<int>(mListRecordsets.size()) > grids)
        mListRecordsets.resize(grids);
    const int groups = mNip ? mNip->GroupCount() : 0;
    // removeTab only detaches the page, so it is deleted separately. Resizing to g drops element g
    // and keeps 0 to g - 1. Without a structure, groups is 0 and every tab goes.
    while (atNips->count() > groups) {
        const int g = atNips->count();
        QWidget* page = atNips->widget(g - 1);
        atNips->removeTab(g - 1);
        delete page;
        atpNips.resize(g);
        scrollAreas.resize(g);
        scrollNip.resize(g);
    }
}

// Builds in passes: controls are made or reused and tied to their fields, leftovers are removed,
// edit-content grids get their finished models, and then rows are stacked and sheets sized. Widths
// are provisional here; UserControl_Resize works out the final ones.
void ucNIPPanel::CreateNipControls()
{
    mLoading = true;
    QString problems;
    int nLabel = 0, nText = 0, nCombo = 0, nGrid = 0, nButton = 0;
    try {
        const int groups = mNip->GroupCount();
        // One element per group plus the unused element 0. Starting again at 0 matters because
        // vStackRows only ever raises the width.
        mScrollWidth.assign(groups + 1, 0);
        mScrollHeight.assign(groups + 1, 0);
        std::vector<QWidget*> tabOrder;

        for (int g = 1; g <= groups; ++g) {
            if (g > atNips->count())
                addTab();
            QWidget* sheet = scrollNip[g];
            sheet->setVisible(true);
            atNips->setTabText(g - 1, mNip->GroupName(g));
            atpNips[g]->setProperty("DBFieldGroupID", mNip->groupKey(g));
            const int rows = mNip->RowCount(g);
            // Going row by row makes the controls, and so the tab order, follow the rows even when
            // the structure lists its fields otherwise. Within a row the field order decides.
            for (int r = 1; r <= rows; ++r) {
                for (int f = 1; f <= mNip->FieldCount(g); ++f) {
                    if (mNip->RowIndex(g, f) != r)
                        continue;
                    const QString tag = sheetTagOf(g, f);
                    if (mNip->ColIndex(g, f) == 1) {
                        QLabel* l = loadLabel(nLabel);
                        l->setParent(sheet);
                        l->setProperty("Tag", tag);
                        l->setText(mNip->Caption(g, f));
                        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                        // The hint depends on the text and on the font taken from the parent, so
                        // both are set first.
                        const QSize hint = l->sizeHint();
                        setTwipRect(l, QRect(kLabelLeft, 0, twips::fromPixels(hint.width()),
                                             twips::fromPixels(hint.height())));
                        // setParent hides a widget that it moves, and a reused label may have been
                        // hidden for a joined comments column in an earlier build.
                        l->setVisible(true);
                        mNip->setControlIndexLabel(g, f, static_cast<short>(nLabel));
                        ++nLabel;
                    } else {
                        // -1 marks a field without a label; the joining of comments columns below
                        // tests for it before touching lblNip.
                        mNip->setControlIndexLabel(g, f, -1);
                    }

                    const QString type = mNip->displayType(g, f);
                    QWidget* control = nullptr;
                    int index = -1;
                    if (type == "TEXT") {
                        QLineEdit* t = loadText(nText);
                        index = nText++;
                        t->setParent(sheet);
                        t->setProperty("Tag", tag);
                        // A reused box keeps the left edge and width of its last layout and a new
                        // one starts 2000 wide. The top of 0 is a placeholder until vStackRows
                        // runs.
                        QRect rc = twipRect(t);
                        setTwipRect(t, QRect(rc.left(), 0, rc.width() > 0 ? rc.width() : 2000, kBoxHeight));
                        control = t;
                    } else if (type == "COMBOBOX" || type == "COMBOBOX-RESTRICTED") {
                        QComboBox* c = loadCombo(nCombo);
                        index = nCombo++;
                        c->setParent(sheet);
                        c->setProperty("Tag", tag);
                        QRect rc = twipRect(c);
                        setTwipRect(c, QRect(rc.left(), 0, rc.width() > 0 ? rc.width() : 2000, kBoxHeight));
                        control = c;
                    } else if (type == "LIST" || type == "LIST-MULTIPLE") {
                        QTableView* grid = loadGrid(nGrid);
                        index = nGrid++;
                        grid->setParent(sheet);
                        // Each build gets a fresh model, because the columns depend on the field.
                        // The Index column comes first and is hidden by its position 0 below.
                        auto* rs = new NipListModel(this);
                        rs->addColumn("Index");
                        const int checked = rs->addColumn("Checked");
                        rs->addColumn(mNip->fieldName(g, f));
                        rs->setHeader(checked, QString());
                        rs->setEditable(checked, true);
                        rs->acceptEdit = nullptr;
                        if (static_cast<int>(mListRecordsets.size()) <= index)
                            mListRecordsets.resize(index + 1, nullptr);
                        // A Qt view whose model is destroyed falls back to an empty one, so the
                        // grid can outlive its old model until setModel gives it the new one.
                        // Connections made from the old model end with it.
                        delete mListRecordsets[index];
                        mListRecordsets[index] = rs;
                        grid->setModel(rs);
                        connect(rs, &NipListModel::dataChanged, this,
                                [this, index](const QModelIndex& a) { vGridChanged(index, a.row(), a.column()); });
                        grid->setColumnHidden(0, true);
                        grid->setColumnWidth(checked, twips::toPixels(100));
                        grid->viewport()->setAcceptDrops(false);
                        grid->setProperty("Tag", tag);
                        QRect rc = twipRect(grid);
                        setTwipRect(grid, QRect(rc.left(), 0, rc.width() > 0 ? rc.width() : 3000, kGridHeight));
                        control = grid;
                    } else if (isEditContent(type)) {
                        // A comments partner joins its base's grid only when the base is an edit-content field.
                        int base = -1;
                        // Looks for the field in column 1 of the same row. If field 4 in column 1
                        // and field 5 in column 2 are both edit-content, field 5 gets no grid but
                        // becomes a further column of field 4's grid.
                        if (mNip->ColIndex(g, f) != 1)
                            for (int k = 1; k <= mNip->FieldCount(g) && base < 0; ++k)
                                if (mNip->RowIndex(g, k) == r && mNip->ColIndex(g, k) == 1)
                                    base = k;
                        const bool joins = base > 0 && isEditContent(mNip->displayType(g, base));
                        if (!joins) {
                            QTableView* grid = loadGrid(nGrid);
                            index = nGrid++;
                            grid->setParent(sheet);
                            grid->viewport()->setAcceptDrops(true);
                            auto* rs = new NipListModel(this);
                            rs->addColumn("Index");
                            rs->addColumn(mNip->fieldName(g, f));
                            if (static_cast<int>(mListRecordsets.size()) <= index)
                                mListRecordsets.resize(index + 1, nullptr);
                            delete mListRecordsets[index];
                            mListRecordsets[index] = rs;
                            // A grid of a group that fills its pane gets its height from the
                            // pane in the layout (vFitRowsToPane).
                            const int gridHeight = kGridHeight;
                            grid->setProperty("Tag", tag);
                            QRect rc = twipRect(grid);
                            const int gridWidth = rc.width() > 0 ? rc.width() : 3000;
                            setTwipRect(grid, QRect(rc.left(), 0, gridWidth, gridHeight));
                            const int gridIndex = index;
                            QPushButton* add = loadButton(nButton++);
                            QPushButton* remove = loadButton(nButton++);
                            const std::pair<QPushButton*, QString> made[] = {{add, "Add"}, {remove, "Remove"}};
                            for (int b = 0; b < 2; ++b) {
                                QPushButton* button = made[b].first;
                                button->setParent(sheet);
                                button->setText(made[b].second);
                                button->setProperty("Tag", tag + "::" + QString::number(b + 1));
                                // Provisional places at two and four fifths of the grid: for a
                                // width of 3000, 1200 and 2400 from its left edge.
                                // UserControl_Resize sets the final ones.
                                setTwipRect(button, QRect(rc.left() + gridWidth * 2 * (b + 1) / 5, 0, kButtonWidth,
                                                          kButtonHeight));
                                // Remove starts disabled, since no row is selected yet; the
                                // currentRowChanged handler below enables it.
                                button->setEnabled(b == 0);
                                button->setVisible(true);
                                mNip->setFieldButtons(g, f, button);
                            }
                            connect(rs, &NipListModel::dataChanged, this, [this, gridIndex](const QModelIndex& a) {
                                vGridChanged(gridIndex, a.row(), a.column());
                            });
                            control = grid;
                        } else {
                            // The base's control index is stored at the end of its own turn in
                            // this loop, so the base must come before its comments partner in the
                            // field order.
                            index = mNip->ControlIndex(g, base);
                            QTableView* grid = gridNip.at(index);
                            const int label = mNip->ControlIndexLabel(g, base);
                            // The base's caption becomes a column heading further down, so its
                            // label would repeat it.
                            if (label >= 0)
                                lblNip.at(label)->setVisible(false);
                            QRect rc = twipRect(grid);
                            setTwipRect(grid, QRect(10, rc.top(), rc.width(), rc.height()));
                            mListRecordsets.at(index)->addColumn(mNip->fieldName(g, f));
                            control = grid;
                        }
                    } else {
                        // The field is left without a control and the build goes on. The messages
                        // are gathered and shown together at the end.
                        problems += mNip->fieldName(g, f) + " has unrecognized display type:" + type + "\n";
                        vErrLogWrite("ucNipPanel.CreateNipControls: Could not understand Nip field DisplayType'" +
                                     mNip->fieldName(g, f) + "' Display Type: '" + type + "'\r\n");
                        continue;
                    }
                    // A joined comments field stores the index of its base's grid, so both fields
                    // lead to the same control and the same model.
                    mNip->setControlIndex(g, f, static_cast<short>(index));
                    control->setParent(sheet);
                    // A joined grid comes through here a second time. Taking it out first keeps it
                    // in the list once, so setTabOrder is never asked to chain a widget to itself.
                    tabOrder.erase(std::remove(tabOrder.begin(), tabOrder.end(), control), tabOrder.end());
                    tabOrder.push_back(control);
                    mNip->setFieldControl(g, f, control);
                    control->setVisible(true);
                }
            }
        }
        // Nothing of an earlier, larger build survives.
        vRemoveUnusedControls(nLabel, nText, nCombo, nGrid, nButton);

        // A separate pass, because a comments partner adds its column after the base's turn: the
        // grid receives its model only when all columns are there.
        for (int g = 1; g <= groups; ++g)
            for (int f = 1; f <= mNip->FieldCount(g); ++f) {
                if (!isEditContent(mNip->displayType(g, f)))
                    continue;
                const int n = mNip->ControlIndex(g, f);
                NipListModel* rs = mListRecordsets.at(n);
                QTableView* grid = gridNip.at(n);
                // A base gets its model set here, and its joined partner then finds it in place
                // and skips this block, so the handler is connected once. setModel makes a new
                // selection model, so the connection has to come after it.
                if (mNip->ColIndex(g, f) == 1 || grid->model() != rs) {
                    grid->setModel(rs);
                    grid->setColumnHidden(0, true);
                    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                            [this, g, f] {
                                if (mLoading)
                                    return;
                                // The button is recognised by its caption, so the text "Remove"
                                // must stay the same here and where the buttons are made.
                                for (const auto& b : mNip->FieldButtons(g, f))
                                    if (b && static_cast<QPushButton*>(b.data())->text() == "Remove")
                                        b->setEnabled(true);
                            });
                }
                // Runs for base and partner alike, giving each column of a shared grid the caption
                // of its own field.
                rs->setHeader(rs->column(mNip->fieldName(g, f)), mNip->Caption(g, f));
                rs->setAllEditable(true);
                // A cell's value reaches here from the grid's commit of its
                // editor: it is refused at once (the cell keeps what it had),
                // and the user is told once the editor has closed.
                rs->acceptEdit = [this](int, int, const QVariant& v) {
                    // A value such as "a|b" is refused whole; nothing is stripped from it.
                    if (!v.toString().contains('|'))
                        return true;
                    ui::afterEditorCloses(
                        this, [] { ui::MsgBox("A value cannot contain the character |.", ui::Exclamation); });
                    return false;
                };
            }

        // Heights come from the controls just made, and this is the one pass that also measures
        // widths into mScrollWidth.
        for (int g = 1; g <= groups; ++g)
            vStackRows(g, true);
        // Links each control to the one before it, so a list of none or one needs no step.
        for (int i = 1; i < static_cast<int>(tabOrder.size()); ++i)
            QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);
        for (int g = 1; g <= groups; ++g) {
            scrollNip[g]->resize(twips::toPixels(mScrollWidth[g]), twips::toPixels(mScrollHeight[g]));
            // One step scrolls a tenth of the extent. The minimum of 1 pixel covers a group
            // without rows, whose extent is 0.
            scrollAreas[g]->horizontalScrollBar()->setSingleStep(
                qMax(1, twips::toPixels(roundEven(mScrollWidth[g] / 10.0))));
            scrollAreas[g]->verticalScrollBar()->setSingleStep(
                qMax(1, twips::toPixels(roundEven(mScrollHeight[g] / 10.0))));
        }
        atNips->raise();
        if (!problems.isEmpty())
            ui::MsgBox("The following problems occurred when loading the NIP controls:\n\n" + problems, ui::OKOnly,
                       "scrivcontrols");
    } catch (const std::exception& e) {
        // This also catches what the at() calls throw for a bad index. The remaining steps are
        // skipped, controls already made stay, and mLoading is still cleared below.
        vErrLogWrite("Error in ucNipPanel.CreateNipControls: 0 on line 0: " + QString::fromUtf8(e.what()));
    }
    mLoading = false;
}

// The room a field needs in its row, in twips. An edit-content grid of the usual height takes 1140
// + 255 + 500 = 1895, the buttons included. Grid heights are read from the stored rectangle, so a
// change made by vFitRowsToPane shows up here.
int ucNIPPanel::fieldHeight(int g, int f) const
{
    QWidget* c = mNip->FieldControl(g, f);
    if (!c)
        return 0;
    const QString type = mNip->displayType(g, f);
    if (type == "TEXT")
        return kBoxHeight;
    if (type == "COMBOBOX" || type == "COMBOBOX-RESTRICTED")
        return reportedHeight(c);
    if (type == "LIST" || type == "LIST-MULTIPLE")
        return twipRect(c).height();
    // An edit-content grid with its buttons below; a comments column that
    // joined its base's grid takes no room of its own.
    if (isEditContent(type) && sheetTagOf(c) == sheetTagOf(g, f))
        return twipRect(c).height() + kButtonHeight + 500;
    return 0;
}

// Gives each row the height of its tallest field, sets the rows below one another and moves the
// group's controls to their tops. Only vertical positions and text box heights change.
void ucNIPPanel::vStackRows(int g, bool measureWidth)
{
    const int rows = mNip->RowCount(g);
    std::vector<int> rowTop(rows + 1, 0), rowHeight(rows + 1, 0);
    for (int f = 1; f <= mNip->FieldCount(g); ++f) {
        const int r = mNip->RowIndex(g, f);
        // A field whose row lies outside 1 to rows is ignored, which keeps the vector access in
        // range; place applies the same test.
        if (r >= 1 && r <= rows)
            rowHeight[r] = qMax(rowHeight[r], fieldHeight(g, f));
    }
    int top = kFirstRowTop;
    mScrollHeight[g] = 0;
    // With rows of 285 and 1140, the tops are 30 and 30 + 285 + 50 = 365, and the extent is 365 +
    // 1140 + 100 = 1605. Each turn overwrites the extent, so the last row's value stays.
    for (int r = 1; r <= rows; ++r) {
        rowTop[r] = top;
        top += rowHeight[r] + kRowGap;
        mScrollHeight[g] = rowTop[r] + rowHeight[r] + kExtentMargin;
    }
    // Vertical positions, by the tags the elements carry.
    const auto place = [&](QWidget* w, bool isLabel, bool isText) {
        int wg, f, b;
        vParseTag(sheetTagOf(w), wg, f, b, -1);
        // The families hold the controls of all groups, so those tagged for another group are
        // passed over here.
        if (wg != g || f < 0)
            return;
        const int r = mNip->RowIndex(g, f);
        if (r < 1 || r > rows)
            return;
        QRect rc = twipRect(w);
        if (isLabel) {
            // Centres the caption in its row: a label 195 high in a row of 285 starts 45 below the
            // row's top.
            rc.moveTop(rowTop[r] + (rowHeight[r] - rc.height()) / 2);
            setTwipRect(w, rc);
            return;
        }
        rc.moveTop(rowTop[r]);
        // A text box is stretched to a taller neighbour's height. fieldHeight still reports
        // kBoxHeight for it, so the stretched height does not feed into the next stacking.
        if (isText)
            rc.setHeight(rowHeight[r]);
        setTwipRect(w, rc);
        if (measureWidth)
            mScrollWidth[g] = qMax(mScrollWidth[g], rc.left() + rc.width() + kExtentMargin);
    };
    for (QWidget* w : txtNip)
        place(w, false, true);
    for (QWidget* w : cboNip)
        place(w, false, false);
    for (QWidget* w : gridNip)
        place(w, false, false);
    for (QWidget* w : lblNip)
        place(w, true, false);
    // Buttons come after the grids, because their top is read from the grid's new rectangle, 50
    // below its lower edge.
    for (QPushButton* button : cmdNip) {
        int bg, f, b;
        vParseTag(sheetTagOf(button), bg, f, b, -1);
        if (bg != g || f < 0 || !isEditContent(mNip->displayType(g, f)))
            continue;
        const QRect grid = twipRect(gridNip.at(mNip->ControlIndex(g, f)));
        QRect rc = twipRect(button);
        rc.moveTop(grid.top() + grid.height() + 50);
        setTwipRect(button, rc);
    }
}

bool ucNIPPanel::fillsItsPane(int g) const
{
    const QString group = mNip->GroupName(g);
    // The names are compared exactly, so renaming one of these groups in the structure takes the
    // filling layout away from it.
    return group == "Problem List" || group == "Billing";
}

void ucNIPPanel::vFitRowsToPane(int g)
{
    // The rows with an edit-content grid share what the pane leaves beside
    // the other rows, the gaps and the margins, each grid with its buttons
    // below it; a pane too low for a grid of the usual height scrolls.
    const int rows = mNip->RowCount(g);
    std::vector<int> other(rows + 1, 0);
    std::vector<bool> filled(rows + 1, false);
    for (int f = 1; f <= mNip->FieldCount(g); ++f) {
        const int r = mNip->RowIndex(g, f);
        if (r < 1 || r > rows)
            continue;
        QWidget* c = mNip->FieldControl(g, f);
        // The tag test is true just for the field that owns the grid. A joined comments field goes
        // to the other branch, where fieldHeight gives 0.
        if (isEditContent(mNip->displayType(g, f)) && c && sheetTagOf(c) == sheetTagOf(g, f))
            filled[r] = true;
        else
            other[r] = qMax(other[r], fieldHeight(g, f));
    }
    // With one text row and one grid row, fixed is 30 + 100 + 50 + 285 = 465. A pane of 6000 then
    // gives a grid of 6000 - 465 - 255 - 500 = 4780, and the stacked extent comes to exactly 6000.
    int fixed = kFirstRowTop + kExtentMargin + qMax(0, rows - 1) * kRowGap, fills = 0;
    for (int r = 1; r <= rows; ++r) {
        if (filled[r])
            ++fills;
        else
            fixed += other[r];
    }
    if (fills == 0)
        return;
    // The page itself: every tab panel has the size of the shown one, while
    // the scroll area of a hidden one is laid out only when it shows.
    const int pane = twips::fromPixels(atpNips[g]->height());
    // In a pane of 2000 the same rows would leave 780, so the grid is held at 1140 and the sheet
    // grows beyond the pane.
    const int grid = qMax(kGridHeight, (pane - fixed) / fills - kButtonHeight - 500);
    for (int f = 1; f <= mNip->FieldCount(g); ++f) {
        QWidget* c = mNip->FieldControl(g, f);
        if (c && isEditContent(mNip->displayType(g, f)) && sheetTagOf(c) == sheetTagOf(g, f)) {
            QRect rc = twipRect(c);
            rc.setHeight(grid);
            setTwipRect(c, rc);
        }
    }
    // The new grid heights move every later row and the buttons, so the rows are stacked again.
    // Widths have not changed and are not measured.
    vStackRows(g, false);
}

// The order matters, as each step reads what the one before it set: header and tab area, page
// sizes, row heights, column widths, control positions and finally the sheets' sizes.
void ucNIPPanel::UserControl_Resize()
{
    mInitializing = true;
    const int width = twips::fromPixels(this->width());
    const int height = twips::fromPixels(this->height());
    setTwipRect(lblMainTitle, QRect(0, 0, width, 255));
    QRect close = twipRect(cmdCloseNip);
    setTwipRect(cmdCloseNip, QRect(width - close.width() - 5, 0, close.width(), close.height()));
    // Without a structure only the title and the close button are placed. mInitializing must be
    // cleared on this way out too.
    if (!mNip) {
        mInitializing = false;
        return;
    }
    for (int i : {0, 1}) {
        QRect rc = twipRect(cmdNipButton[i]);
        rc.moveLeft(width - rc.width());
        setTwipRect(cmdNipButton[i], rc);
    }
    QRect custom = twipRect(cmdNipButton[2]);
    setTwipRect(cmdNipButton[2], QRect(width - 2 * custom.width() - 100, 360, custom.width(), custom.height()));
    // The encounter's description and provider keep their designed width
    // where the panel has room, else end left of the buttons of their rows.
    const auto endBefore = [](QWidget* field, int limit) {
        QRect rc = twipRect(field);
        // With a left edge of 2500 and a limit of 5000 the field gets 5000 - 60 - 2500 = 2440, and
        // with more room at most 3000. The lower bound of 0 prevents a negative width.
        rc.setWidth(qMax(0, qMin(3000, limit - 60 - rc.left())));
        setTwipRect(field, rc);
    };
    // isHidden tells whether the button itself was hidden. isVisible would also be false while the
    // whole panel is hidden, and would then pick the wrong limit.
    endBefore(txtEncounterInfo, twipRect(cmdNipButton[cmdNipButton[2]->isHidden() ? 0 : 2]).left());
    endBefore(pvcEncounterInfo, twipRect(cmdNipButton[1]).left());
    if (mPanelMode == Normal) {
        setTwipRect(atNips, QRect(0, 1300, width, height - 1300));
    } else if (mPanelMode == Customize) {
        const int top = mCustomizeOnly ? 300 : 1500;
        setTwipRect(splitMain, QRect(0, top, width, height - top));
        // The customize pane's buttons go to the right edge of what its field tab shows.
        vSplitterResized();
    }
    // Every tab panel takes the size of the shown one before the widths of its scroll area are read.
    if (QWidget* shown = atNips->currentWidget()) {
        for (int i = 0; i < atNips->count(); ++i) {
            QWidget* page = atNips->widget(i);
            if (page != shown)
                page->setGeometry(shown->geometry());
            // Activating the layout applies the new size at once; otherwise a hidden page's scroll
            // area would keep its old size while it is measured below.
            if (auto* l = page->layout())
                l->activate();
        }
    }

    // Before a rebuild the controls may still carry tags of the previous structure.
    const int tabs = qMin(atNips->count(), static_cast<int>(mNip->GroupCount()));
    // This has to run before scrollWidth is called, since a group's height decides whether room
    // for a vertical scroll bar is taken off.
    for (int g = 1; g <= tabs && g < static_cast<int>(scrollAreas.size()); ++g)
        if (fillsItsPane(g))
            vFitRowsToPane(g);
    const auto known = [this, tabs](int g, int f) { return g >= 1 && g <= tabs && f >= 1 && f <= mNip->FieldCount(g); };
    // For each group, element 0 is the width of the label column, and elements 1 and 2 are the
    // widths of the two input columns.
    std::vector<std::array<int, 4>> w(atNips->count() + 1, {0, 0, 0, 0});
    // Whether a group has a second column is said by its controls, not by
    // their widths: those are nothing after a layout at a size too small for
    // them (the panel is laid out hidden, at its default size, before a host
    // gives it its place).
    std::vector<bool> hasColumn2(atNips->count() + 1, false);
    const auto measure = [&](QWidget* c, bool isLabel) {
        int g, f, b;
        vParseTag(sheetTagOf(c), g, f, b, -1);
        if (!known(g, f))
            return;
        if (isLabel) {
            // A label hidden for a joined comments column reserves no room, so such a grid can
            // start further left.
            if (!c->isHidden())
                w[g][0] = qMax(w[g][0], twipRect(c).width() + 100);
            return;
        }
        const int col = mNip->ColIndex(g, f);
        if (col >= 0 && col < 4)
            w[g][col] = qMax(w[g][col], twipRect(c).width());
        if (col == 2)
            hasColumn2[g] = true;
    };
    for (QWidget* c : txtNip)
        measure(c, false);
    for (QWidget* c : cboNip)
        measure(c, false);
    for (QWidget* c : gridNip)
        measure(c, false);
    for (QWidget* c : lblNip)
        measure(c, true);
    for (int g = 1; g <= tabs; ++g) {
        const int avail = scrollWidth(g);
        // With 9000 available and a label column of 1300, 9000 - 1300 - 200 = 7500 is left: one
        // column gets all of it, two get 3750 each.
        const int col = hasColumn2[g] ? roundEven((avail - w[g][0] - 200) / 2.0) : avail - w[g][0] - 200;
        w[g][1] = col;
        w[g][2] = col;
    }
    // Returns the rectangle without applying it, so that the grid loop can still widen a list. Any
    // column other than 2 is placed as column 1.
    const auto placeInput = [&](QWidget* c, int g, int f) {
        const int col = mNip->ColIndex(g, f) == 2 ? 2 : 1;
        QRect rc = twipRect(c);
        rc.setWidth(w[g][col]);
        rc.moveLeft(col == 1 ? w[g][0] : w[g][0] + w[g][1]);
        return rc;
    };
    for (QLabel* l : lblNip) {
        int g, f, b;
        vParseTag(sheetTagOf(l), g, f, b, -1);
        if (!known(g, f))
            continue;
        QRect rc = twipRect(l);
        // Right edges line up 100 before the inputs: in a label column of 1300, a label 800 wide
        // starts at 400 and ends at 1200.
        rc.moveLeft(w[g][0] - rc.width() - 100);
        setTwipRect(l, rc);
    }
    for (QWidget* c : txtNip) {
        int g, f, b;
        vParseTag(sheetTagOf(c), g, f, b, -1);
        if (known(g, f))
            setTwipRect(c, placeInput(c, g, f));
    }
    for (QWidget* c : cboNip) {
        int g, f, b;
        vParseTag(sheetTagOf(c), g, f, b, -1);
        if (known(g, f))
            setTwipRect(c, placeInput(c, g, f));
    }
    for (int i = 0; i < static_cast<int>(gridNip.size()); ++i) {
        QTableView* grid = gridNip[i];
        int g, f, b;
        vParseTag(sheetTagOf(grid), g, f, b, -1);
        if (!known(g, f))
            continue;
        QRect rc = placeInput(grid, g, f);
        const QString type = mNip->displayType(g, f);
        NipListModel* rs = listRecordset(i);
        if ((type == "LIST" || type == "LIST-MULTIPLE") && rs && hasColumn2[g] && mNip->ColIndex(g, f) != 2) {
            // A list alone on its row takes the second column's room too
            // when its caption or its choices need more than one column.
            bool partnered = false;
            for (int k = 1; k <= mNip->FieldCount(g) && !partnered; ++k)
                partnered = k != f && mNip->RowIndex(g, k) == mNip->RowIndex(g, f) && mNip->ColIndex(g, k) == 2;
            const int column = rs->column(mNip->fieldName(g, f));
            // The sum is made in pixels and then converted: check column, both frame edges, scroll
            // bar, and the wider of choices and heading. The cast is needed because QTableView
            // makes sizeHintForColumn protected, while its base class has it public.
            const int need = twips::fromPixels(
                grid->columnWidth(rs->column("Checked")) + 2 * grid->frameWidth() +
                grid->verticalScrollBar()->sizeHint().width() +
                qMax(static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column),
                     grid->horizontalHeader()->sectionSizeHint(column)));
            // The list takes what it needs, up to both columns: with columns of 3750, a need of
            // 4200 gives 4200 and a need of 9000 gives 7500.
            if (!partnered && need > rc.width())
                rc.setWidth(qMin(need, w[g][1] + w[g][2]));
        }
        setTwipRect(grid, rc);
        if ((type == "LIST" || type == "LIST-MULTIPLE") && rs) {
            const int checked = twips::fromPixels(grid->columnWidth(rs->column("Checked")));
            const int text = rc.width() - checked - 300;
            // Never narrower than its caption and its widest choice: a grid
            // too narrow for them scrolls sideways rather than cut them short.
            const int column = rs->column(mNip->fieldName(g, f));
            const int least = qMax(static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column),
                                   grid->horizontalHeader()->sectionSizeHint(column));
            // Both values are in pixels here: least comes straight from Qt, while text is in twips
            // and has to be converted first.
            grid->setColumnWidth(column, qMax(twips::toPixels(text), least));
        } else if (isEditContent(type)) {
            vSizeGridColumns(i);
        }
    }
    for (QPushButton* button : cmdNip) {
        int g, f, b;
        vParseTag(sheetTagOf(button), g, f, b, -1);
        // The index is checked first because gridNip.at() would throw and cut the layout short.
        if (!known(g, f) || !isEditContent(mNip->displayType(g, f)) ||
            mNip->ControlIndex(g, f) >= static_cast<int>(gridNip.size()))
            continue;
        const QRect grid = twipRect(gridNip.at(mNip->ControlIndex(g, f)));
        QRect rc = twipRect(button);
        // A quarter of the grid must hold a button and a gap, 855 + 60 = 915, so that the two
        // cannot overlap. In a grid of 4000, Add (b is 1) starts at 1000 and Remove (b is 2) at
        // 2000.
        if (grid.width() / 4 >= kButtonWidth + kButtonGap) {
            rc.setWidth(kButtonWidth);
            rc.moveLeft(grid.left() + grid.width() * b / 4);
        } else {
            // A grid too narrow for Add a quarter along and Remove half-way
            // (a column beside the main pane): side by side from its left
            // edge, each at most half of it wide.
            rc.setWidth(qMin(kButtonWidth, (grid.width() - kButtonGap) / 2));
            rc.moveLeft(grid.left() + (b - 1) * (rc.width() + kButtonGap));
        }
        setTwipRect(button, rc);
    }
    for (int g = 1; g <= tabs && g < static_cast<int>(scrollNip.size()) && g < static_cast<int>(mScrollWidth.size());
         ++g) {
        // A hidden tab's area has not had its size yet: it is as large as the
        // shown one's, less a vertical scroll bar only where its own page needs one.
        QScrollArea* area = scrollAreas[g];
        QSize view = area->viewport()->size();
        const int shown = atNips->currentIndex() + 1;
        if (!area->isVisible() && shown >= 1 && shown < static_cast<int>(scrollAreas.size()) &&
            scrollAreas[shown]->isVisible())
            view = QSize(twips::toPixels(scrollWidth(g)), scrollAreas[shown]->contentsRect().height());
        // The sheet is at least as large as the view, so it fills the area, and grows beyond it
        // when the group's extent is larger, which is when the area scrolls.
        scrollNip[g]->resize(qMax(view.width(), twips::toPixels(mScrollWidth.at(g))),
                             qMax(view.height(), twips::toPixels(mScrollHeight.at(g))));
    }
    if (QWidget* page = atNips->currentWidget())
        page->update();
    mInitializing = false;
}

// Gives the last visible column the width that the other columns leave. In a grid of 5000 whose
// other columns take 1500, it gets 5000 - 1500 - 350 = 3150.
void ucNIPPanel::vSizeGridColumns(int gridIndex)
{
    QTableView* grid = gridNip.at(gridIndex);
    NipListModel* rs = listRecordset(gridIndex);
    if (!rs)
        return;
    int sum = 0, last = -1;
    for (int c = 0; c < rs->columnCount(); ++c) {
        // The hidden Index column takes no room. If all columns are hidden, last stays -1 and
        // nothing is changed.
        if (grid->isColumnHidden(c))
            continue;
        sum += twips::fromPixels(grid->columnWidth(c));
        last = c;
    }
    if (last < 0)
        return;
    const int own = twips::fromPixels(grid->columnWidth(last));
    // sum includes the last column's present width, so own is taken out again to leave just the
    // other columns.
    const int width = twipRect(grid).width() - (sum - own) - 350;
    grid->setColumnWidth(last, twips::toPixels(width));
}
