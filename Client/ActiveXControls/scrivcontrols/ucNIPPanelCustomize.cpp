// The NIP panel's customize mode: the field pane below the sheet, its states,
// showing and highlighting a field, the panes' focus and the group toolbar.
#include <algorithm>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "Connection.h"
#include "NipListModel.h"
#include "PasteAsTypedLineEdit.h"
#include "Twips.h"
#include "cNIP.h"
#include "dbxadminModule.h"
#include "settings.h"
#include "ucNIPPanel.h"
#include "ui.h"

namespace {

const QColor kHighlight(10, 36, 106);    // the selected field's control
const QColor kWhite(255, 255, 255);      // a control without highlight, enabled boxes
const QColor kDisabled(212, 208, 200);   // disabled boxes and list
const QColor kRed(255, 0, 0);            // a name that cannot be used

// Releases the window-update lock and the hourglass on every path out.
class CustomizeLock {
public:
    // The widget's earlier update state is kept and put back by the destructor, so a lock taken
    // while updates are already off does not switch them on too early. Override cursors form a
    // stack in Qt, so the one set here needs exactly one restore. CustomizeNip and
    // CancelCustomizeNip ask their questions before they take the lock.
    explicit CustomizeLock(QWidget* w) : mWidget(w)
    {
        mWasEnabled = w->updatesEnabled();
        w->setUpdatesEnabled(false);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~CustomizeLock()
    {
        mWidget->setUpdatesEnabled(mWasEnabled);
        QApplication::restoreOverrideCursor();
    }

private:
    QWidget* mWidget;
    bool mWasEnabled = true;
};

// Reads the "Tag" property that vParseTag takes apart into group and field. A null widget gives an
// empty text, so callers can pass on a pane's remembered control without a test of their own.
QString tagOf(const QWidget* w) { return w ? w->property("Tag").toString() : QString(); }

// The customize pane's title band (twips): 255 as designed, or as high as the
// group tool needs for its caption in this machine's font.
int titleBandHeight(const QToolBar* bar) { return std::max(255, twips::fromPixels(bar->sizeHint().height())); }

}  // namespace

// A null widget, or one that setBackColor never coloured, gives an invalid QColor and not white.
QColor ucNIPPanel::backColor(const QWidget* w) { return w ? w->property("BackColor").value<QColor>() : QColor(); }

// The background of a box, a list or a grid (a grid's through its style sheet,
// which the sheet's grids already use).
static void setBackColor(QWidget* w, const QColor& c)
{
    if (!w)
        return;
    // The colour is also kept as a property, because backColor could not read it in one way from a
    // palette and from a style sheet.
    w->setProperty("BackColor", c);
    if (qobject_cast<QTableView*>(w)) {
        w->setStyleSheet("QTableView { background-color: " + c.name() + "; }");
        return;
    }
    QPalette p = w->palette();
    p.setColor(QPalette::Base, c);
    w->setPalette(p);
}

// Builds the customize pane once: the vectors are appended to, so a second run would double them.
// splitMain, its two panes, the title label, atNips and txtEncounterInfo must exist already. The
// controls are first placed at their designed twips, then moved and widened by what the captions
// measure in this font, and the pane's width is taken from the result. vSplitterResized later fits
// them to the real size of the pane.
void ucNIPPanel::vBuildCustomizePane()
{
    // The boxes' own handling waits until the pane is complete.
    mShowingField = true;
    // Gives a new control its parent, name, twip rectangle and event filter. The parent comes
    // first, since the position counts from the parent's corner, and the parent then owns the
    // control. The name matters beyond display: other code finds controls by it.
    const auto make = [this](auto* w, QWidget* parent, const QString& name, const QRect& twipRc) {
        w->setParent(parent);
        w->setObjectName(name);
        setTwipRect(w, twipRc);
        w->installEventFilter(this);
        return w;
    };
    paneCustomize->installEventFilter(this);
    lblCustomizeTitle->installEventFilter(this);
    setTwipRect(lblCustomizeTitle, QRect(0, 0, 6000, 255));
    cmdCloseNipCustomize = make(new QPushButton("x"), paneCustomize, "cmdCloseNipCustomize", QRect(5675, 0, 250, 250));
    connect(cmdCloseNipCustomize, &QPushButton::clicked, this, [this] { CancelCustomizeNip(); });

    // The group commands: one menu tool whose drop-down holds the two commands.
    ToolBars1 = new QToolBar(paneCustomize);
    ToolBars1->setObjectName("ToolBars1");
    ToolBars1->setProperty("toolBar", "ToolBar1");
    mnuCustomizeNipGroup = new QMenu(this);
    mnuCustomizeNipGroup->setObjectName("mnuCustomizeNipGroup");
    actNewNipGroup = mnuCustomizeNipGroup->addAction("&New Nip Group");
    actNewNipGroup->setObjectName("ID_NewNipGroup");
    actDeleteNipGroup = mnuCustomizeNipGroup->addAction("&Delete Nip Group");
    actDeleteNipGroup->setObjectName("ID_DeleteNipGroup");
    for (QAction* a : {actNewNipGroup, actDeleteNipGroup}) {
        a->setProperty("category", "General");
        connect(a, &QAction::triggered, this, [this, a] { vToolClick(a->objectName()); });
    }
    toolCustomizeNipGroup = new QToolButton(ToolBars1);
    toolCustomizeNipGroup->setObjectName("ID_CustomizeNipGroup");
    toolCustomizeNipGroup->setText("CustomizeNipGroup");
    toolCustomizeNipGroup->setProperty("category", "General");
    toolCustomizeNipGroup->setMenu(mnuCustomizeNipGroup);
    toolCustomizeNipGroup->setPopupMode(QToolButton::InstantPopup);
    ToolBars1->addWidget(toolCustomizeNipGroup);
    // Measured after the group tool was added, because the bar's size hint depends on what it
    // holds. The title label, first given the designed 255 twips, takes the same band height just
    // below.
    const int band = titleBandHeight(ToolBars1);
    setTwipRect(ToolBars1, QRect(30, 0, std::max(2400, twips::fromPixels(ToolBars1->sizeHint().width())), band));
    setTwipRect(lblCustomizeTitle, QRect(0, 0, 6000, band));

    atCustomize = new QTabWidget(paneCustomize);
    atCustomize->setObjectName("atCustomize");
    SSActiveTabPanel1 = new QWidget;
    SSActiveTabPanel1->setObjectName("SSActiveTabPanel1");
    scrollCustArea = new QScrollArea(SSActiveTabPanel1);
    scrollCustArea->setObjectName("scrollCustArea");
    scrollCustArea->setFrameShape(QFrame::NoFrame);
    scrollCust = new QWidget;
    scrollCust->setObjectName("scrollCust");
    scrollCust->installEventFilter(this);
    // The area takes ownership of scrollCust and, not being set to resize its widget, leaves it at
    // its own size. vSplitterResized therefore has to size it to its contents, or the scroll range
    // would be wrong.
    scrollCustArea->setWidget(scrollCust);
    auto* fill = new QVBoxLayout(SSActiveTabPanel1);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scrollCustArea);
    atCustomize->addTab(SSActiveTabPanel1, "Field");
    atCustomize->hide();

    const QStringList labels{"Field Name:", "Field Caption:", "Display Type:", "Width:", "Initial Value Rule:",
                             "Row Position: "};
    // Left, top, width and height in twips. The first five captions end at 1455 (480 + 975, or 225
    // + 1230) and the last at 1485, so they stay clear of the boxes that begin at 1560.
    const QRect labelRects[] = {{480, 480, 975, 285},  {480, 948, 975, 285},  {480, 1416, 975, 255},
                                {480, 1854, 975, 285}, {225, 2322, 1230, 255}, {465, 2760, 1020, 255}};
    for (int i = 0; i < 6; ++i) {
        auto* l = make(new QLabel(labels[i]), scrollCust, "lblCustNip_" + QString::number(i), labelRects[i]);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblCustNip.push_back(l);
    }
    const QRect textRects[] = {{1560, 480, 1815, 285}, {1560, 948, 1815, 285}, {1560, 1854, 1815, 285}};
    for (int i = 0; i < 3; ++i) {
        auto* t = make(new PasteAsTypedLineEdit, scrollCust, "txtCustNip_" + QString::number(i), textRects[i]);
        // textChanged also fires when code calls setText or clear, not just on typing. The code
        // that fills the pane therefore marks itself with mShowingField and mFieldEditPending
        // while it runs.
        connect(t, &QLineEdit::textChanged, this, [this, i] { txtCustNip_Change(i); });
        txtCustNip.push_back(t);
    }
    // The lists are as high as the text boxes: the design's 255 twips held a
    // list's line in the font of its own system only, here its box would be
    // lower than its text. Their captions stand level with them.
    const int boxHeight = textRects[0].height();
    const QRect comboRects[] = {{1560, 1416, 1815, boxHeight}, {1560, 2322, 1815, boxHeight},
                                {1560, 2760, 1815, boxHeight}};
    // Captions 2, 4 and 5 (display type, initial value rule, row position) belong to the three
    // lists. They keep their corner and width and grow from 255 to 285 twips, the height of the
    // boxes beside them.
    for (int label : {2, 4, 5})
        setTwipRect(lblCustNip[label], QRect(twipRect(lblCustNip[label]).topLeft(),
                                             QSize(twipRect(lblCustNip[label]).width(), boxHeight)));
    for (int i = 0; i < 3; ++i) {
        auto* c = make(new QComboBox, scrollCust, "cboCustNip_" + QString::number(i), comboRects[i]);
        // The box shows a text of its own (an unknown type, "Error: n"); the user only chooses.
        c->setEditable(true);
        c->lineEdit()->setReadOnly(true);
        // Mouse events over the text go to the inner line edit and not to the combo box, so the
        // filter on the box alone would miss them.
        c->lineEdit()->installEventFilter(this);
        c->lineEdit()->setObjectName("cboCustNip_" + QString::number(i) + "_text");
        c->setInsertPolicy(QComboBox::NoInsert);
        connect(c, &QComboBox::currentIndexChanged, this, [this, i] { cboCustNip_Click(i); });
        cboCustNip.push_back(c);
    }
    for (const QString& type : {"Text", "List", "List-Multiple", "List-Editcontent", "Combobox", "Combobox-Restricted"})
        cboCustNip[0]->addItem(type, type);
    // The item data, 1 or 0, is the stored rule. vShowFieldCustomization finds the item by this
    // number, so the wording may change but the data may not.
    cboCustNip[1]->addItem("Cascade Item", 1);
    cboCustNip[1]->addItem("Do not Cascade", 0);
    cboCustNip[1]->setToolTip("Cascading means that values from one Exam will be carried over to the next exam");
    // An empty combo box selects the first item added to it. Going back to -1 leaves both boxes
    // blank until a field is shown.
    cboCustNip[0]->setCurrentIndex(-1);
    cboCustNip[1]->setCurrentIndex(-1);

    lstNipChoices = make(new QListWidget, scrollCust, "lstNipChoices", QRect(3480, 480, 2415, 1860));
    lstNipChoices->setSelectionMode(QAbstractItemView::SingleSelection);
    // A list's mouse and drag events arrive at its viewport, so the filter and the acceptance of
    // drops have to be set there as well.
    lstNipChoices->viewport()->installEventFilter(this);
    lstNipChoices->viewport()->setAcceptDrops(true);
    connect(lstNipChoices, &QListWidget::itemClicked, this, [this] {
        if (!mShowingField && lstNipChoices->currentItem() && lstNipChoices->currentItem()->isSelected())
            cmdNipChoices[1]->setEnabled(true);
    });
    // itemChanged reports a change of any of an item's data, the check mark included, but just for
    // items already in the list. Items can be prepared without a signal before they are added.
    connect(lstNipChoices, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* it) { lstNipChoices_ItemCheck(lstNipChoices->row(it)); });
    lineInsertMark = new QFrame(lstNipChoices->viewport());
    lineInsertMark->setObjectName("lineInsertMark");
    lineInsertMark->setFrameShape(QFrame::HLine);
    lineInsertMark->setLineWidth(2);
    lineInsertMark->hide();
    const QStringList choiceButtons{"Add", "Remove"};
    for (int i = 0; i < 2; ++i) {
        auto* b = make(new QPushButton(choiceButtons[i]), scrollCust, "cmdNipChoices_" + QString::number(i),
                       QRect(3480 + i * 1005, 2520, 855, 255));
        connect(b, &QPushButton::clicked, this, [this, i] { vClickNipChoices(i); });
        b->setEnabled(false);
        cmdNipChoices.push_back(b);
    }
    const QStringList buttons{"Save", "Cancel", "New Field", "Delete Field"};
    const int tops[] = {480, 850, 1800, 2190};
    // The left edge of 7950 does not last: vSplitterResized moves these buttons to the right edge
    // of the visible area. Their tops and heights stay, and 1000 twips is the least width they
    // get.
    for (int i = 0; i < 4; ++i) {
        auto* b = make(new QPushButton(buttons[i]), scrollCust, "cmdNipCustomizeButton_" + QString::number(i),
                       QRect(7950, tops[i], 1000, 375));
        connect(b, &QPushButton::clicked, this, [this, i] { vClickNipCustomizeButton(i); });
        cmdNipCustomizeButton.push_back(b);
    }
    setBackColor(lstNipChoices, palette().color(QPalette::Button));
    // With a shift of 200 twips, for example, a box at 1560 moves to 1760. The captions are left
    // out because fitCaptionsLeftward has placed them already. The search takes direct children
    // only, so the line edits inside the combo boxes, which are placed relative to their box, are
    // not moved too.
    mCustomizeShift = fitCaptionsLeftward(lblCustNip);
    if (mCustomizeShift > 0)
        for (QWidget* w : scrollCust->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!lblCustNip.empty() && std::find(lblCustNip.begin(), lblCustNip.end(), w) == lblCustNip.end())
                setTwipRect(w, twipRect(w).translated(mCustomizeShift, 0));
    // The buttons at the right take their captions' width; the pane is as
    // wide as its fields, the choice list's buttons and that column need.
    int buttonWidth = 0, fieldsRight = 0;
    // The buttons share the width of the widest caption and stay at least as wide as designed, so
    // their edges remain aligned in one column.
    for (QPushButton* b : cmdNipCustomizeButton)
        buttonWidth = std::max({buttonWidth, twipRect(b).width(), twips::fromPixels(b->sizeHint().width())});
    for (QPushButton* b : cmdNipCustomizeButton)
        setTwipRect(b, QRect(twipRect(b).topLeft(), QSize(buttonWidth, twipRect(b).height())));
    // Finds the right edge of what cannot shrink. The button column is added separately, and the
    // choice list is left out because vSplitterResized stretches it up to the buttons. Without a
    // shift the Remove button decides: 3480 + 1005 + 855 = 5340.
    for (QWidget* w : scrollCust->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (std::find(cmdNipCustomizeButton.begin(), cmdNipCustomizeButton.end(), w) == cmdNipCustomizeButton.end() &&
            w != lstNipChoices)
            fieldsRight = qMax(fieldsRight, twipRect(w).left() + twipRect(w).width());
    // The tab's frame and a vertical scroll bar take their share of the pane,
    // and the title band holds the tool bar, the title and the close button.
    const int frame = twips::fromPixels(2 * atCustomize->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                                        scrollCustArea->verticalScrollBar()->sizeHint().width());
    const int titleBand = twipRect(ToolBars1).left() + twipRect(ToolBars1).width() +
                          twips::fromPixels(lblCustomizeTitle->fontMetrics().horizontalAdvance(lblCustomizeTitle->text()) + 8) +
                          twipRect(cmdCloseNipCustomize).width() + 75;
    // With the fields ending at 5340 and buttons of 1000 twips the middle term is 5340 + 100 +
    // 1000 + 50 = 6490 plus the frame, which is more than the designed 6000. A long title or tool
    // caption can ask for still more. The 100 and 50 are the same gaps that vSplitterResized
    // leaves beside the buttons.
    mCustomizeWidth = std::max({6000, fieldsRight + 100 + buttonWidth + 50 + frame, titleBand});
    // The pane keeps that width; a narrower panel scrolls it sideways.
    paneCustomize->setMinimumWidth(twips::toPixels(mCustomizeWidth));

    // This layout stays empty until CustomizeNip moves atNips into it, and CancelCustomizeNip
    // takes the tabs out again.
    auto* content = new QVBoxLayout(paneContent);
    content->setContentsMargins(0, 0, 0, 0);
    connect(splitMain, &QSplitter::splitterMoved, this, [this] { vSplitterResized(); });
    atNips->tabBar()->installEventFilter(this);

    // Slots 0 and 1 follow paneIndex (sheet and customize pane), slot 2 is the encounter pane.
    // Switching the fields off just below points slot 1 at the New Field button, since a disabled
    // box could not take the focus.
    mPaneFocus[0] = txtEncounterInfo;
    mPaneFocus[1] = txtCustNip[0];
    mPaneFocus[2] = txtEncounterInfo;
    vEnableCustomizeFields(false);
    vSetCustomizeCloseCaption();
    mShowingField = false;
}

// Tells whether customize mode may be entered. Without a NIP object it refuses silently; a user
// who is no administrator gets one box with the reason.
bool ucNIPPanel::mayCustomize()
{
    if (!mNip)
        return false;
    if (!mIsAdmin) {
        // The workgroup of a practice folder that is away cannot be asked: the folder is said.
        const QString away = mConnection ? mConnection->awayPracticeFolder() : QString();
        ui::MsgBox(away.isEmpty() ? QString("Only members of the Admins group can customize the NIP.")
                                  : platform::settings::practiceFolderAwayText(away) +
                                        "\n\nThe NIP can be customized once the practice folder is there again.",
                   ui::Exclamation);
        return false;
    }
    return true;
}

// Enters customize mode: the sheet's tabs move into the upper pane of the splitter, their values
// are emptied, and the field pane opens below without a field. It may be called again while the
// mode is on. The marks for the way back, mReloadOnLeave and the host's width limits, are then
// left as they were first taken.
void ucNIPPanel::CustomizeNip()
{
    if (!mayCustomize())
        return;
    if (mPanelMode != Customize && mDataChanged) {
        if (ui::MsgBox("Are you sure you want to customize the nip and discard the changes you are making?",
                       ui::YesNo + ui::Question, " ") == ui::No)
            return;
        // Leaving customize mode shows the NIP as it is stored.
        mDataChanged = false;
    }
    CustomizeLock lock(this);
    try {
        // Clearing the boxes fires their change signals. The Close caption is set afterwards, so
        // mFieldEditPending ends up false whatever the handlers did in between.
        vClearCustomizePane();
        vSetCustomizeCloseCaption();
        vEnableCustomizeFields(false);
        // Remembers whether a NIP was on show, because vClearFieldValues empties the sheet below
        // and CancelCustomizeNip has to know if it must load the values again.
        if (mPanelMode != Customize)
            mReloadOnLeave = mNipShown;
        // The layout gives atNips a new parent, and a widget that changes its parent is hidden
        // until it is shown again.
        if (atNips->parentWidget() != paneContent) {
            paneContent->layout()->addWidget(atNips);
            atNips->show();
        }
        // The panel may grow to the width the pane's design needs, whatever
        // its host allows it otherwise, and asks the host for it; the host's
        // other panes keep their minimum, and what is still missing the pane
        // scrolls. Leaving customize mode gives the host's limits back.
        if (mWidthLimitsBefore[0] < 0) {
            mWidthLimitsBefore[0] = minimumWidth();
            mWidthLimitsBefore[1] = maximumWidth();
        }
        const int need = twips::toPixels(customizeWidth());
        setMaximumWidth(qMax(maximumWidth(), need));
        vAskHostForWidth(need);
        // As tall as the panel below the place it takes.
        const int height = twips::fromPixels(this->height());
        const int top = mCustomizeOnly ? 300 : 1500;
        QRect rc = twipRect(splitMain);
        setTwipRect(splitMain, QRect(rc.left(), top, rc.width(), height - top));
        // A splitter treats these sizes as proportions of the height it has: 1000 to 4600 gives
        // the sheet about 18 percent and the field pane about 82 percent.
        splitMain->setSizes({twips::toPixels(1000), twips::toPixels(4600)});
        splitMain->show();
        splitMain->raise();
        scrollCustomize->setMinimumHeight(splitMain->sizes().value(1));
        vClearFieldValues();
        atCustomize->show();
        mPanelMode = Customize;
        vUpdateButtons();
        // Assigned directly: the mode is Customize by now, so bSetPaneFocus would first recolour
        // the control remembered before.
        mPaneFocus[0] = txtEncounterInfo;
        UserControl_Resize();
        // Has to follow UserControl_Resize, because it measures the customize pane at the size it
        // has been given.
        vSplitterResized();
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNipPanel.CustomizeNip: 0:" + QString::fromUtf8(e.what()) + " on line 0");
    }
}

// Goes back to the normal sheet. The pending field is settled first, by a question that can stop
// everything while nothing has changed yet. Then the highlight is removed, the values are loaded
// again, the tabs return to the panel and the host's width limits are restored. An exception is
// logged and also gives false.
bool ucNIPPanel::CancelCustomizeNip()
{
    if (mCustomizeOnly)
        return false;
    if (!bConfirmDiscardField())
        return false;
    vReloadAfterRefusal();
    CustomizeLock lock(this);
    try {
        if (mPanelMode == Customize) {
            vResetControlColors();
            mPanelMode = Normal;
            // The changed mark is kept across the reload and put back, so that loading the values
            // does not alter what the panel says about unsaved work. A new NIP has no stored
            // values to read, so its controls are loaded as new.
            const bool changed = mDataChanged;
            if (mReloadOnLeave && mNip) {
                if (mNewNip) {
                    mNipShown = LoadControls(true);
                } else {
                    LoadNipInfo_Internal(mEncounterID, mPatientID);
                }
            }
            mDataChanged = changed;
        }
        // The reverse of the move in CustomizeNip: the tabs leave the layout before they get the
        // panel as parent, and they need a show again after the change of parent.
        if (atNips->parentWidget() != this) {
            paneContent->layout()->removeWidget(atNips);
            atNips->setParent(this);
            atNips->show();
        }
        splitMain->hide();
        atCustomize->hide();
        mPanelMode = Normal;
        if (mWidthLimitsBefore[0] >= 0) {
            setMinimumWidth(mWidthLimitsBefore[0]);
            setMaximumWidth(mWidthLimitsBefore[1]);
            mWidthLimitsBefore[0] = mWidthLimitsBefore[1] = -1;
        }
        // The layout comes after the limits and the tabs are back in place, because it works with
        // the panel's final width and children.
        UserControl_Resize();
        vUpdateButtons();
        // Comes after vUpdateButtons so that this condition decides last: the button works only
        // with a NIP on show that has changes.
        cmdNipButton[0]->setEnabled(mNipShown && mDataChanged);
        mCreatingField = false;
        return true;
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNipPanel.CancelCustomizeNip: 0:" + QString::fromUtf8(e.what()) + " on line 0");
        return false;
    }
}

// The index is the button's place in the list that vBuildCustomizePane made: Save, Cancel or
// Close, New Field, Delete Field. Other values are ignored.
void ucNIPPanel::vClickNipCustomizeButton(int index)
{
    switch (index) {
    case 0:
        SaveFieldCustomization();
        break;
    case 1:
        // A customize-only panel never leaves customize mode; its Cancel drops
        // the field being made or edited, as leaving does in the full panel.
        if (mCustomizeOnly)
            vDropFieldEdit();
        else
            CancelCustomizeNip();
        break;
    case 2:
        vStartNewField();
        break;
    case 3:
        vDeleteField();
        break;
    default:
        break;
    }
}

// Drops the field being made or edited but stays in customize mode. With nothing pending it does
// nothing, so a press on Close in a customize-only panel has no effect. Clearing the pane sets
// mCurField to -1, which lets the same field be chosen again by focus.
void ucNIPPanel::vDropFieldEdit()
{
    if (!mCreatingField && !mFieldEditPending)
        return;
    if (!bConfirmDiscardField())
        return;
    vReloadAfterRefusal();
    vResetControlColors();
    vClearCustomizePane();
    vSetCustomizeCloseCaption();
    vEnableCustomizeFields(false);
    mCreatingField = false;
}

void ucNIPPanel::vReloadAfterRefusal()
{
    if (!mStructureRefused)
        return;
    // Reset before the reload, so that a call coming back here while the panel is reloaded returns
    // at once.
    mStructureRefused = false;
    vReloadPanel();
}

// The state without a pending edit: nothing to save and no field to delete.
// vShowFieldCustomization switches Delete Field on again once a field is in the pane.
void ucNIPPanel::vSetCustomizeCloseCaption()
{
    mFieldEditPending = false;
    cmdNipCustomizeButton[0]->setEnabled(false);
    cmdNipCustomizeButton[1]->setText("Close");
    cmdNipCustomizeButton[3]->setEnabled(false);
}

void ucNIPPanel::vSetCustomizeCancelCaption()
{
    // The first edit switches the buttons and later ones return here. vShowFieldCustomization
    // relies on this too: it sets mFieldEditPending before it fills the boxes, so a call made by
    // their handlers leaves Save disabled.
    if (mFieldEditPending)
        return;
    mFieldEditPending = true;
    cmdNipCustomizeButton[0]->setEnabled(true);
    cmdNipCustomizeButton[1]->setText("Cancel");
}

// Puts one field's definition into the pane. mNip must exist and both numbers must be in range,
// counted from 1, which vTrackFocus checks before it calls. When the user keeps a pending edit it
// returns false before anything has changed.
bool ucNIPPanel::vShowFieldCustomization(int group, int field)
{
    if (!bConfirmDiscardField())
        return false;
    mShowingField = true;
    mCurGroup = group;
    mCurField = field;
    vSetCustomizeCloseCaption();
    mFieldEditPending = true;  // filling the pane is no edit
    mCreatingField = false;
    const QString type = mNip->displayType(group, field);
    txtCustNip[0]->setText(mNip->fieldName(group, field));
    txtCustNip[1]->setText(mNip->Caption(group, field));
    txtCustNip[2]->setText(type.toUpper() == "TEXT" ? QString::number(mNip->maxLength(group, field)) : "N/A");
    int found = -1;
    // Types are compared without regard to case, so a stored "LIST" selects "List". A type not in
    // the list leaves the index at -1, and its own text is then written into the box. That has to
    // come after setCurrentIndex, which would clear the text.
    for (int i = 0; i < cboCustNip[0]->count() && found < 0; ++i)
        if (cboCustNip[0]->itemText(i).toUpper() == type.toUpper())
            found = i;
    cboCustNip[0]->setCurrentIndex(found);
    if (found < 0)
        cboCustNip[0]->setEditText(type);
    const int rule = mNip->InitialValueRule(group, field);
    // Looked up by item data: rule 1 shows "Cascade Item", rule 0 "Do not Cascade", and a rule
    // such as 7 finds nothing and shows "Error: 7".
    const int ruleItem = cboCustNip[1]->findData(rule);
    cboCustNip[1]->setCurrentIndex(ruleItem);
    if (ruleItem < 0)
        cboCustNip[1]->setEditText("Error: " + QString::number(rule));
    vEnableCustomizeFields(true);
    vEnableChoiceList(type, true);
    const QString upper = type.toUpper();
    // The field types Text and List-Editcontent bring no choices into this list.
    if (upper == "LIST" || upper == "LIST-MULTIPLE" || upper == "COMBOBOX" || upper == "COMBOBOX-RESTRICTED") {
        const QString def = mNip->DefaultValue(group, field).toString();
        for (int i = 1; i <= mNip->ChoiceListCount(group, field); ++i) {
            const QString choice = mNip->ChoiceList(group, field, i).toString();
            auto* it = new QListWidgetItem(choice);
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            it->setData(Qt::UserRole, 0);
            // The default is matched by text, so two equal choices would both be ticked. The item
            // joins the list after its mark is set, so itemChanged does not take the filling for a
            // click by the user.
            it->setCheckState(choice == def ? Qt::Checked : Qt::Unchecked);
            lstNipChoices->addItem(it);
        }
    }
    {
        const QSignalBlocker block(cboCustNip[2]);
        cboCustNip[2]->clear();
        cboCustNip[2]->setEditText(QString());
        int row = 0;
        // A field in column 1 starts a new row, and fields in higher columns belong to the row
        // already begun. For fields with the columns 1, 2, 1 the list gets rows 1 and 2: field 2
        // selects row 1 and field 3 selects row 2. The current row is always the last one added so
        // far, hence count - 1.
        for (int f = 1; f <= mNip->FieldCount(group); ++f) {
            if (mNip->ColIndex(group, f) == 1) {
                ++row;
                cboCustNip[2]->addItem(QString::number(row), row);
            }
            if (f == field)
                cboCustNip[2]->setCurrentIndex(cboCustNip[2]->count() - 1);
        }
    }
    mNameTyped = true;
    cmdNipCustomizeButton[3]->setEnabled(true);
    // Both marks go back last, once the boxes hold their values, so the pane counts as unedited
    // until the user changes something.
    mFieldEditPending = false;
    mShowingField = false;
    return true;
}

// Highlights the control of the current field and frames its caption. mCurGroup and mCurField must
// be set already, as vShowFieldCustomization does. vResetControlColors undoes both.
void ucNIPPanel::vSetControlBackColor(QWidget* control, int column)
{
    setBackColor(control, kHighlight);
    if (column >= 2 && mNip && mCurGroup >= 1 && mCurGroup <= mNip->GroupCount() && mCurField >= 1 &&
        mCurField <= mNip->FieldCount(mCurGroup)) {
        // Several fields can share one grid, a column each, so the control alone does not name the
        // field. If field 4 is column 1 and field 5 is column 2 of the same grid, focus in column
        // 2 moves mCurField from 4 to 5. The index is read before the loop, so changing mCurField
        // inside it does not disturb the search.
        const int index = mNip->ControlIndex(mCurGroup, mCurField);
        for (int k = 1; k <= mNip->FieldCount(mCurGroup); ++k)
            if (mNip->ControlIndex(mCurGroup, k) == index && mNip->ColIndex(mCurGroup, k) == column &&
                qobject_cast<QTableView*>(mNip->FieldControl(mCurGroup, k)) == qobject_cast<QTableView*>(control))
                mCurField = k;
        setBackColor(control, kHighlight);
    }
    if (mNip && mCurGroup >= 1 && mCurGroup <= mNip->GroupCount() && mCurField >= 1 &&
        mCurField <= mNip->FieldCount(mCurGroup)) {
        const int label = mNip->ControlIndexLabel(mCurGroup, mCurField);
        if (label >= 0 && label < static_cast<int>(lblNip.size()))
            lblNip[label]->setFrameStyle(QFrame::Box | QFrame::Plain);
    }
}

void ucNIPPanel::vResetControlColors()
{
    // Works on the control remembered for the sheet, so it has to run before that slot gets
    // another one. The slot is a QPointer and turns null when a rebuild deletes the control; then
    // there is nothing left to recolour.
    QWidget* control = mPaneFocus[0];
    if (!control)
        return;
    setBackColor(control, kWhite);
    int g, f, b;
    vParseTag(tagOf(control), g, f, b, -1);
    if (mNip && g >= 1 && g <= mNip->GroupCount() && f >= 1 && f <= mNip->FieldCount(g)) {
        const int label = mNip->ControlIndexLabel(g, f);
        if (label >= 0 && label < static_cast<int>(lblNip.size()))
            lblNip[label]->setFrameStyle(QFrame::NoFrame);
    }
}

// True means the caller may go on, either because nothing is pending or because the user agreed.
// It does not reset the marks itself; the callers do that as they clear or refill the pane. A
// field being created is asked about first, so the user gets one question even if both marks are
// set. On a refusal the focus is sent back to the sheet.
bool ucNIPPanel::bConfirmDiscardField()
{
    if (mCreatingField) {
        if (ui::MsgBox("Are you sure you want to cancel creating this field?", ui::YesNo + ui::Question,
                       "Cancel field creation") == ui::No) {
            vSwitchPane("paneContent");
            return false;
        }
        return true;
    }
    if (mFieldEditPending) {
        QString caption, group;
        // The numbers can be out of range, as mCurField is -1 after the pane was cleared. The
        // names then stay empty and the question shows empty brackets.
        if (mNip && mCurGroup >= 1 && mCurGroup <= mNip->GroupCount()) {
            group = mNip->GroupName(mCurGroup);
            if (mCurField >= 1 && mCurField <= mNip->FieldCount(mCurGroup))
                caption = mNip->Caption(mCurGroup, mCurField);
        }
        if (ui::MsgBox("Changes have been made to the field [" + caption + "] in the group [" + group + "]. \r\n" +
                           "Are you certain you want to discard those changes?",
                       ui::OKCancel, "Discard Customization Confirmation") == ui::Cancel) {
            vSwitchPane("paneContent");
            return false;
        }
    }
    return true;
}

void ucNIPPanel::vEnableCustomizeFields(bool enable)
{
    const QColor color = enable ? kWhite : kDisabled;
    // The pane's focus goes to New Field, which stays enabled, before the boxes are switched off.
    // Otherwise vSwitchPane would later try a control that cannot take it.
    if (!enable)
        bSetPaneFocus("paneCustomize", cmdNipCustomizeButton[2]);
    for (QComboBox* c : cboCustNip) {
        c->setEnabled(enable);
        setBackColor(c, color);
    }
    for (int i : {1, 2}) {
        txtCustNip[i]->setEnabled(enable);
        setBackColor(txtCustNip[i], color);
    }
    // The name box just gets the button colour here; unlike the other boxes it is neither enabled
    // nor disabled.
    setBackColor(txtCustNip[0], palette().color(QPalette::Button));
    lstNipChoices->setEnabled(enable);
    setBackColor(lstNipChoices, color);
}

void ucNIPPanel::vClearCustomizePane()
{
    for (QLineEdit* t : txtCustNip)
        t->clear();
    {
        const QSignalBlocker block(cboCustNip[2]);
        cboCustNip[2]->clear();
        cboCustNip[2]->setEditText(QString());
    }
    lstNipChoices->clear();
    mNameTyped = false;
    // No field is current now, so vTrackFocus will not take the next focus for the field already
    // shown. mCurGroup is left alone.
    mCurField = -1;
    for (QPushButton* b : cmdNipChoices)
        b->setEnabled(false);
}

void ucNIPPanel::vClearFieldValues()
{
    // The earlier value is put back instead of false, so a call made during a load does not end
    // that load's mark. The mark is held while the controls are emptied, which sends change
    // signals as typing does.
    const bool wasLoading = mLoading;
    mLoading = true;
    for (QLineEdit* t : txtNip)
        t->clear();
    for (QComboBox* c : cboNip) {
        c->clear();
        c->setEditText(QString());
    }
    for (NipListModel* rs : mListRecordsets)
        if (rs)
            rs->clearRows();
    mLoading = wasLoading;
}

// Panes ------------------------------------------------------------------------

namespace {
int paneIndex(const QString& name)
{
    if (name == "paneContent")
        return 0;
    if (name == "paneCustomize")
        return 1;
    // The encounter pane has no index here, so bSetPaneFocus refuses its name. ctlGetPaneFocus
    // answers for it separately from slot 2.
    return -1;
}
}  // namespace

QWidget* ucNIPPanel::ctlGetPaneFocus(const QString& name) const
{
    const int i = paneIndex(name);
    if (i >= 0)
        return mPaneFocus[i];
    if (name == "paneEncounter")
        return mPaneFocus[2];
    return nullptr;
}

bool ucNIPPanel::bSetPaneFocus(const QString& name, QWidget* control)
{
    const int i = paneIndex(name);
    if (i < 0)
        return false;
    // The old control loses its highlight while the slot still points to it. Moving to another
    // column of the same grid keeps the control, so the grid stays highlighted.
    if (i == 0 && mPanelMode == Customize && mPaneFocus[0] != control)
        vResetControlColors();
    mPaneFocus[i] = control;
    mActivePane = name;
    return true;
}

// Returns true only when this very control took the focus. If it cannot, the pane is asked for its
// remembered control, and the result is false even if that one takes the focus.
bool ucNIPPanel::vSetFocusIfEnabled(QWidget* control, const QString& name)
{
    static int depth = 0;
    if (control && control->isVisible() && control->isEnabled()) {
        control->setFocus(Qt::OtherFocusReason);
        mActivePane = name;
        return true;
    }
    // A pane whose controls all refuse the focus must not send it round in circles.
    if (ctlGetPaneFocus(name) != control && depth < 2) {
        ++depth;
        vSwitchPane(name);
        --depth;
        mActivePane = name;
    }
    return false;
}

bool ucNIPPanel::vSwitchPane(const QString& name)
{
    // The remembered control comes first. A pane without one falls back to a close button, the
    // customize pane to its own and the other two to the panel's.
    if (QWidget* c = ctlGetPaneFocus(name))
        return vSetFocusIfEnabled(c, name);
    if (name == "paneCustomize")
        return vSetFocusIfEnabled(cmdCloseNipCustomize, name);
    if (name == "paneContent" || name == "paneEncounter")
        return vSetFocusIfEnabled(cmdCloseNip, "paneContent");
    return false;
}

bool ucNIPPanel::sheetSide(const QWidget* control) const
{
    if (!control)
        return false;
    // Decides which of the two titles shows as active. atNips is tested by name because in
    // customize mode its parent is paneContent and no longer the panel.
    const QWidget* parent = control->parentWidget();
    return parent == this || (parent && parent->objectName().startsWith("scrollNip")) ||
           control->objectName().startsWith("scrollNip") || control->objectName() == "atNips";
}

// Follows the focus from control to control. In customize mode a sheet control whose tag names a
// field brings that field into the pane. Controls without such a tag just switch the titles and
// become the pane's remembered control. Nothing happens in design mode or during initialization.
void ucNIPPanel::vTrackFocus(bool gotFocus, QWidget* control, const QString& pane, int column)
{
    if (!mUserMode || mInitializing || !control)
        return;
    const bool sheet = sheetSide(control);
    if (mPanelMode == Customize && sheet && mNip) {
        int g, f, b;
        vParseTag(tagOf(control), g, f, b, column);
        if (g >= 0 && f >= 0) {
            if (!gotFocus)
                return;
            // The field is in the pane already. Showing it again would ask about, and then
            // overwrite, the entries being made for it.
            if (g == mCurGroup && f == mCurField) {
                vMainTitleActive();
                vCustomizeTitleInactive();
                return;
            }
            if (g < 1 || g > mNip->GroupCount() || f < 1 || f > mNip->FieldCount(g))
                return;
            if (!vShowFieldCustomization(g, f))
                return;
            // The new control is coloured here and the old one is reset by bSetPaneFocus at the
            // end, which still finds the old control in its slot.
            vSetControlBackColor(control, column);
        }
    }
    if (!gotFocus)
        return;
    if (sheet) {
        vMainTitleActive();
        vCustomizeTitleInactive();
    } else {
        vMainTitleInactive();
        vCustomizeTitleActive();
    }
    bSetPaneFocus(pane, control);
}

// Takes width from the host splitter's other visible panes, from first to last, until the panel
// has what it wants. With 100 pixels missing, a pane of 250 with a minimum of 200 gives 50 and the
// next is asked for the other 50. The sum of the sizes stays the same. Outside a horizontal
// splitter, or when wide enough, it does nothing.
void ucNIPPanel::vAskHostForWidth(int wanted)
{
    auto* host = qobject_cast<QSplitter*>(parentWidget());
    if (!host || host->orientation() != Qt::Horizontal || width() >= wanted)
        return;
    const int self = host->indexOf(this);
    QList<int> sizes = host->sizes();
    int missing = wanted - width();
    for (int i = 0; i < sizes.size() && missing > 0; ++i) {
        QWidget* other = host->widget(i);
        if (i == self || other->isHidden())
            continue;
        // The least the splitter leaves a pane: its own minimum, else its hint's.
        const int least = other->minimumWidth() > 0 ? other->minimumWidth() : other->minimumSizeHint().width();
        // A pane already at or below its minimum gives a negative difference, which qBound turns
        // into 0, so no pane is made wider here.
        const int spare = qBound(0, sizes[i] - least, missing);
        sizes[i] -= spare;
        sizes[self] += spare;
        missing -= spare;
    }
    host->setSizes(sizes);
}

// Fits the customize pane to its current size: the title band on top, the tab below it, the button
// column at the right edge and the choice list in what is left. The order matters, since the list
// is measured against the buttons and the scrolled area against both.
void ucNIPPanel::vSplitterResized()
{
    const int width = twips::fromPixels(paneCustomize->width());
    const int band = titleBandHeight(ToolBars1);
    setTwipRect(lblCustomizeTitle, QRect(0, 0, width, band));
    QRect close = twipRect(cmdCloseNipCustomize);
    // Keeps 75 twips free at the right: at a width of 6000 and a button of 250 the left edge is
    // 5675, as designed.
    setTwipRect(cmdCloseNipCustomize,
                QRect(twipRect(lblCustomizeTitle).width() - close.width() - 75, 0, close.width(), close.height()));
    // The title label spans the whole band, so the button and the tool bar must lie above it to be
    // seen and clicked.
    cmdCloseNipCustomize->raise();
    ToolBars1->raise();
    // The title is centred in the band between the tool bar and the close button.
    lblCustomizeTitle->setContentsMargins(ToolBars1->geometry().right() + 1, 0,
                                          lblCustomizeTitle->width() - cmdCloseNipCustomize->x(), 0);
    const int paneHeight = twips::fromPixels(paneCustomize->height());
    atCustomize->setGeometry(0, twips::toPixels(band), paneCustomize->width(),
                             qMax(0, twips::toPixels(paneHeight - band)));
    // The buttons stand at the right edge of what the field tab shows (inside
    // its frame, left of a vertical scroll bar), the choice list up to them.
    int fieldsBottom = 0;
    // The lowest edge plus a margin of 100 tells whether a vertical scroll bar will appear. With
    // the designed positions the row position box decides: 2760 + 285 + 100 = 3145.
    for (QWidget* w : scrollCust->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        fieldsBottom = qMax(fieldsBottom, twipRect(w).top() + twipRect(w).height() + 100);
    // The tab has just been resized. Activating the layout applies any pending change at once, so
    // the area measured next has its new size.
    if (QLayout* fill = SSActiveTabPanel1->layout())
        fill->activate();
    const QRect shown = scrollCustArea->contentsRect();
    int visible = twips::fromPixels(shown.width());
    if (twips::toPixels(fieldsBottom) > shown.height())
        visible -= twips::fromPixels(scrollCustArea->verticalScrollBar()->sizeHint().width());
    for (QPushButton* b : cmdNipCustomizeButton) {
        QRect rc = twipRect(b);
        rc.moveLeft(visible - rc.width() - 50);
        setTwipRect(b, rc);
    }
    QRect list = twipRect(lstNipChoices);
    // With 6500 twips visible and buttons of 1000, the buttons start at 5450, and a list starting
    // at 3480 becomes 1870 wide.
    list.setWidth(twipRect(cmdNipCustomizeButton[0]).left() - list.left() - 100);
    setTwipRect(lstNipChoices, list);
    int right = 0, bottom = 0;
    for (QWidget* w : scrollCust->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect rc = twipRect(w);
        // The margin of 50 equals the gap right of the buttons, so their edge plus margin comes to
        // exactly the visible width. A sideways scroll bar is then needed only if other controls
        // reach further.
        right = qMax(right, rc.left() + rc.width() + 50);
        bottom = qMax(bottom, rc.top() + rc.height() + 100);
    }
    scrollCust->resize(twips::toPixels(right), twips::toPixels(bottom));
}

// The sheet's tabs in customize mode ----------------------------------------------

void ucNIPPanel::vTabSelected(int index)
{
    // Tabs count from 0 and groups from 1. Without a tab the index is -1 and the group 0, which
    // the range test below rejects.
    mCurGroup = index + 1;
    if (mPanelMode == Customize && !mInitializing && mNip) {
        vClearCustomizePane();
        vEnableCustomizeFields(false);
        vSetCustomizeCloseCaption();
        // The change of tab was agreed to: nothing is being created any more.
        mCreatingField = false;
        const int g = mCurGroup;
        if (g >= 1 && g <= mNip->GroupCount() && g < static_cast<int>(scrollNip.size()) &&
            mNip->FieldCount(g) == 1) {
            QWidget* found = nullptr;
            for (QObject* o : scrollNip[g]->children()) {
                auto* w = qobject_cast<QWidget*>(o);
                const QString name = w ? w->objectName() : QString();
                if (w && (name.startsWith("txtNip_") || name.startsWith("cboNip_") || name.startsWith("gridNip_"))) {
                    found = w;
                    break;
                }
            }
            if (found) {
                found->setFocus(Qt::OtherFocusReason);
                const int gridIndex = found->objectName().startsWith("gridNip_") ? found->objectName().mid(8).toInt() : -1;
                // Called directly as well, because the focus may not arrive, for instance while
                // the page is hidden. If setFocus has already shown the field, this call finds it
                // current and just sets the titles. An edit-content grid starts at column 1, other
                // controls pass -1.
                vTrackFocus(true, found, "paneContent", gridIndex >= 0 && isEditContentGrid(gridIndex) ? 1 : -1);
            }
        }
    }
    if (paneContent && !paneContent->isVisible() && mPanelMode == Customize)
        paneContent->show();
}

// Sees the tab strip's events before the strip does; true swallows the event, so the tab does not
// change. A right click opens the group menu in customize mode. After a yes to the question the
// event goes on, and vTabSelected then clears the pending edit.
bool ucNIPPanel::tabBarEvent(QEvent* event)
{
    QTabBar* bar = atNips->tabBar();
    if (event->type() == QEvent::MouseButtonPress) {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::RightButton) {
            if (mPanelMode == Customize) {
                mnuCustomizeNipGroup->popup(e->globalPosition().toPoint());
                return true;
            }
            return false;
        }
        const int index = bar->tabAt(e->position().toPoint());
        // A pending field definition is given up only after the question.
        if (index >= 0 && index != bar->currentIndex() && !bConfirmDiscardField())
            return true;
    } else if (event->type() == QEvent::Wheel || isTabKey(event)) {
        // The wheel and the keys do not tell which tab would follow, so the question comes
        // whenever something is pending, even at the last tab.
        if ((mFieldEditPending || mCreatingField) && !bConfirmDiscardField())
            return true;
    }
    return false;
}

// The keys with which the tab strip or the tab control change the tab.
bool ucNIPPanel::isTabKey(QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* e = static_cast<QKeyEvent*>(event);
    // The arrows, Home and End move along the strip without Ctrl, while Tab and the page keys
    // change the tab only with it. Ctrl+Tab therefore counts, but a plain Tab, which moves the
    // focus, does not.
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return !ctrl;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return ctrl;
    default:
        return false;
    }
}

int ucNIPPanel::gridColumnAt(QTableView* grid, int x) const
{
    auto* model = grid->model();
    if (!model)
        return -1;
    // The header's offset turns the visible position into one within the whole row, so a grid
    // scrolled sideways is measured correctly. With widths of 80 and 120 and a hidden column
    // between them, position 100 gives column 2.
    const int pos = x + grid->horizontalHeader()->offset();
    int right = 0, last = -1;
    for (int c = 0; c < model->columnCount(); ++c) {
        if (grid->isColumnHidden(c))
            continue;
        right += grid->columnWidth(c);
        last = c;
        if (right >= pos)
            return c;
    }
    // A position right of the last column counts as the last visible one. If there is none the
    // result is -1, as for a grid without a model.
    return last;
}

void ucNIPPanel::vToolClick(const QString& toolID)
{
    // The IDs are the object names that vBuildCustomizePane gives the two menu actions, and the
    // actions pass their own name here. Renaming one in a single place would leave its command
    // without effect, as unknown IDs are ignored.
    if (toolID == "ID_NewNipGroup")
        vNewNipGroup();
    else if (toolID == "ID_DeleteNipGroup")
        vDeleteNipGroup();
}
