/*
 * Runs the dialog that edits a template's ordered document items in a grid and, on its second tab,
 * the records of the Classes table behind them. Choices in the lists over the grid pass through
 * readInClassLists or setNewValues, which bring the name lists, the comma-joined strings and the
 * template copy m_CTemplate into step; Save hands that copy to the customizer window.
 * mSYSTEM_ACTION marks changes made by code so that handlers ignore them. setTemplate comes before
 * setSpecialty, which fills the copy, and setupDisplay then shows it. The class pane writes a
 * class and its default insertable in one transaction, comparing with the values read by Edit.
 */
#include "frmEditTemplate.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QResizeEvent>

#include "CKZVTemplate.h"
#include "CScrivforgeVars.h"
#include "Connection.h"
#include "Module1.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "RecordChanges.h"
#include "modEditorRows.h"
#include "modHelp.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"

using namespace scrivforge;

namespace {
// Columns are numbered from 0 as Qt does, while the rows passed to cell, writeCell and the click
// handlers count from 1.
enum Column { ColNo = 0, ColOrder = 1, ColClass = 2, ColItem = 3 };

// The window's design size (twips) and the smallest size the size rules lay out.
constexpr int kDesignWidth = 9600;
constexpr int kDesignHeight = 6600;
// Below this width or kLayoutMinHeight, layOut and layOutTemplateTab return without moving
// anything.
constexpr int kLayoutMinWidth = 8600;
// Between a right-aligned caption and the field after it.
constexpr int kCaptionGap = 45;
constexpr int kLayoutMinHeight = 4000;
// Between buttons side by side.
constexpr int kButtonGap = 120;
// Between the template tab's frame and its controls (the grid's left margin).
constexpr int kTabMargin = 120;

int twips(int pixels) { return pixelsToTwips(pixels); }

// Takes twips and sets pixels. A negative height becomes 0; a width is passed on unchecked.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(qMax(0, height)));
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would then
    // press one of them.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* makeEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

// The class list: one line of class names joined by ",", shown wrapped over
// the lines of its box (a list of any length is read whole, a longer one
// scrolls down), but kept one line: Enter adds no line break, and pasted
// lines are joined.
class ClassListBox : public QPlainTextEdit {
public:
    explicit ClassListBox(QWidget* parent) : QPlainTextEdit(parent)
    {
        // Breaks between words where it can and inside a name where it must, so that a long class
        // name does not run out of the box.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setTabChangesFocus(true);
    }
    // The box's height for that many lines of its font, shown without its
    // scroll bar: the box counts its last line as shown when it ends the
    // document's margin and a pixel above the view's foot.
    int heightForLines(int lines) const
    {
        const int margin = int(std::ceil(document()->documentMargin()));
        // For two lines with a line spacing of 16, a margin of 4 and a frame of 1: 32 + 12 + 1 + 2
        // = 47 pixels.
        return lines * fontMetrics().lineSpacing() + 3 * margin + 1 + 2 * frameWidth();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Ignoring the event passes Enter on to the parent widget instead of swallowing it.
            e->ignore();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
    void insertFromMimeData(const QMimeData* source) override
    {
        // Lines are joined with nothing between them, so "A,\r\nB" becomes "A,B"; a comma has to
        // be in the pasted text itself. QPlainTextEdit brings dropped text through here too.
        if (source && source->hasText())
            insertPlainText(source->text().split(QRegularExpression("[\\r\\n]+"), Qt::SkipEmptyParts).join(QString()));
    }
};

// Lets window events run at most every 100 ms inside a loop.
struct Pump {
    QElapsedTimer clock;
    // The clock starts with the object, so a loop shorter than 100 ms runs no events at all.
    Pump() { clock.start(); }
    void operator()()
    {
        if (clock.elapsed() >= 100) {
            QCoreApplication::processEvents();
            clock.restart();
        }
    }
};

// Keeps ASCII letters, ASCII digits and the space; accented letters and punctuation are dropped.
// eventFilter applies it to typed keys and trackClassName to the whole text.
bool keptKey(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == ' ';
}

}  // namespace

// Builds both tabs, lays them out once and connects the signals last, so that filling the controls
// here runs no handler. The three in-grid lists must exist before layOut, because it starts by
// hiding them.
frmEditTemplate::frmEditTemplate(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmEditTemplate");
    setWindowTitle(" Template Editor");
    // Controls stand where the window's design puts them (twips); the size
    // rules (resizeEvent) move and stretch some of them.
    TabStrip1 = new QTabWidget(this);
    TabStrip1->setObjectName("TabStrip1");
    place(TabStrip1, 100, 100, kDesignWidth - 200, kDesignHeight - 1000);

    // Created without a parent; addTab below gives the page to the tab widget, which then owns it.
    fraTab[0] = new QWidget;
    fraTab[0]->setObjectName("fraTab0");
    QWidget* f0 = fraTab[0];
    cmdAddItem = makeButton(f0, "cmdAddItem", "&Add Document Item...");
    place(cmdAddItem, 120, 120, 2200, 345);
    cmdRemoveItem = makeButton(f0, "cmdRemoveItem", "&Remove Item");
    place(cmdRemoveItem, 120, 525, 2200, 345);
    cmdHelp = makeButton(f0, "cmdHelp", "Help...");
    place(cmdHelp, 2400, 120, 900, 345);
    lblTemplateName = new QLabel("Template Name:", f0);
    lblTemplateName->setObjectName("lblTemplateName");
    lblTemplateName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txtTmpltNm = makeEdit(f0, "txtTmpltNm");
    Label5 = new QLabel("Document Type:", f0);
    Label5->setObjectName("Label5");
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cboDocClass = new QComboBox(f0);
    cboDocClass->setObjectName("cboDocClass");
    DataGrid1 = new QTableWidget(1, 4, f0);
    DataGrid1->setObjectName("DataGrid1");
    DataGrid1->verticalHeader()->hide();
    // Cells cannot be typed into; their texts change through the lists laid over them and through
    // writeCell.
    DataGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DataGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Label3 = new QLabel("Class List", f0);
    Label3->setObjectName("Label3");
    auto* classList = new ClassListBox(f0);
    classList->setObjectName("txtClsList");
    txtClsList = classList;
    Label4 = new QLabel("Item List", f0);
    Label4->setObjectName("Label4");
    lblItmList = new QLabel(f0);
    lblItmList->setObjectName("lblItmList");
    lblItmList->setFrameShape(QFrame::Panel);
    lblItmList->setFrameShadow(QFrame::Sunken);
    cmdNewClass = makeButton(f0, "cmdNewClass", "&New Document Item");
    cmdEditClass = makeButton(f0, "cmdEditClass", "&Edit Current Item");
    cmdSave = makeButton(f0, "cmdSave", "&Save");
    cmdCancel = makeButton(f0, "cmdCancel", "Cance&l");
    // The design places of the controls the size rules move; the rules then
    // lay them out for the design size.
    const int gridW = kDesignWidth - 600, gridH = kDesignHeight - 4500, r = 120 + gridW;
    // With gridW = 9000 the grid's right edge r is 9120, so this field runs from 6070 to 9070 and
    // ends 50 twips short of it, the same inset that layOutTemplateTab keeps.
    place(txtTmpltNm, r - 3050, 120, 3000, 315);
    place(lblTemplateName, r - 4700, 120, 1650, 315);
    place(cboDocClass, r - 3050, 525, 3000, 315);
    place(Label5, r - 4700, 525, 1650, 315);
    place(DataGrid1, 120, 960, gridW, gridH);
    // A top of 0 here and below is provisional: layOutTemplateTab stacks these controls under the
    // grid and uses just their heights, lefts and button widths.
    place(Label3, 120, 0, gridW, 255);
    // Two lines: the sample library's lists are read whole in them.
    place(txtClsList, 120, 0, gridW, twips(classList->heightForLines(2)));
    place(Label4, 120, 0, gridW, 255);
    place(lblItmList, 120, 0, gridW, 315);
    place(cmdNewClass, 120, 0, gridW / 4, 375);
    place(cmdEditClass, 0, 0, 2400, 375);
    place(cmdCancel, 0, 0, 1100, 375);
    place(cmdSave, 0, 0, 1100, 375);
    TabStrip1->addTab(fraTab[0], "Template");

    // The in-grid lists lie over the grid's cells, hidden until a click places one.
    cboOrder = new QComboBox(DataGrid1->viewport());
    cboOrder->setObjectName("cboOrder");
    cboClass = new QComboBox(DataGrid1->viewport());
    cboClass->setObjectName("cboClass");
    cboItemNames = new QComboBox(DataGrid1->viewport());
    cboItemNames->setObjectName("cboItemNames");
    hideCombos();

    fraTab[1] = new QWidget;
    fraTab[1]->setObjectName("fraTab1");
    auto* classFrame = new QGroupBox("Document Items", fraTab[1]);
    fraClass = classFrame;
    fraClass->setObjectName("fraClass");
    place(fraClass, 0, 0, 6000, 3600);
    auto* cf = new QFormLayout(fraClass);
    lblSpecialty = new QLabel(fraClass);
    lblSpecialty->setObjectName("lblSpecialty");
    txtItemName = makeEdit(fraClass, "txtItemName");
    txtClassName = makeEdit(fraClass, "txtClassName");
    txtClsMenu = makeEdit(fraClass, "txtClsMenu");
    txtClsDetail = makeEdit(fraClass, "txtClsDetail");
    txtClsOrdinal = makeEdit(fraClass, "txtClsOrdinal");
    cf->addRow("Specialty:", lblSpecialty);
    cf->addRow("Display Name:", txtItemName);
    cf->addRow("Class Name:", txtClassName);
    cf->addRow("Menu Heading:", txtClsMenu);
    cf->addRow("Menu Detail:", txtClsDetail);
    cf->addRow("Sequence Identifier: ", txtClsOrdinal);
    chkNewClass = new QCheckBox("&New Class", fraClass);
    chkNewClass->setObjectName("chkNewClass");
    cf->addRow(QString(), chkNewClass);
    auto* cb = new QHBoxLayout;
    cmdUpdateClass = makeButton(fraClass, "cmdUpdateClass", "&OK");
    cmdClassCancel = makeButton(fraClass, "cmdClassCancel", "&Cancel");
    cmdHelp2 = makeButton(fraClass, "cmdHelp2", "Help...");
    cb->addWidget(cmdUpdateClass);
    cb->addWidget(cmdClassCancel);
    cb->addWidget(cmdHelp2);
    cf->addRow(cb);
    TabStrip1->addTab(fraTab[1], "Document Items");
    mLastWidth = kDesignWidth;
    mLastHeight = kDesignHeight;
    resize(twipsToPixels(kDesignWidth), twipsToPixels(kDesignHeight));
    // Called directly because Qt holds back the resize event of a window not yet shown, and
    // leastSize below reads the places set here.
    layOut();
    // A drag of the frame stops where the size rules still show everything whole.
    setMinimumSize(leastSize());

    buildGrid();
    connect(TabStrip1, &QTabWidget::currentChanged, this, [this](int i) {
        hideCombos();
        if (i == 1)
            if (CustomizerWindow* w = customizerWindow())
                w->mFrmClassEditorLoaded = true;
    });
    // cellClicked counts rows from 0, DataGrid1_Click from 1. The current cell is set first
    // because DataGrid1_Click reads the current column back.
    connect(DataGrid1, &QTableWidget::cellClicked, this, [this](int r, int c) {
        DataGrid1->setCurrentCell(r, c);
        DataGrid1_Click(r + 1, c);
    });
    // placeList works out a list's place from the cell's rectangle at the time of the click, so
    // scrolling hides the lists.
    connect(DataGrid1->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { hideCombos(); });
    connect(DataGrid1->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { hideCombos(); });
    // activated fires for a choice by the user and not for setCurrentIndex, so code that wants the
    // handler's effect has to call it, as setItemCount does.
    connect(cboOrder, &QComboBox::activated, this, &frmEditTemplate::cboOrder_Click);
    connect(cboClass, &QComboBox::activated, this, &frmEditTemplate::cboClass_Click);
    connect(cboItemNames, &QComboBox::activated, this, &frmEditTemplate::cboItemNames_Click);
    // Unlike activated, currentIndexChanged also fires when code changes the index, so the
    // mSYSTEM_ACTION check in cboDocClass_Click matters.
    connect(cboDocClass, &QComboBox::currentIndexChanged, this, &frmEditTemplate::cboDocClass_Click);
    connect(txtTmpltNm, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (m_CTemplate)
            m_CTemplate->setTemplateName(t);
    });
    // Typing here reaches m_class_string and the template but not the grid. The next change in the
    // grid builds the list anew from its own names and replaces the typed text.
    connect(txtClsList, &QPlainTextEdit::textChanged, this, [this] {
        const QString t = txtClsList->toPlainText();
        m_class_string = t;
        if (m_CTemplate)
            m_CTemplate->setClassList(t);
    });
    connect(cmdAddItem, &QPushButton::clicked, this, &frmEditTemplate::cmdAddItem_Click);
    connect(cmdRemoveItem, &QPushButton::clicked, this, &frmEditTemplate::cmdRemoveItem_Click);
    connect(cmdNewClass, &QPushButton::clicked, this, &frmEditTemplate::cmdNewClass_Click);
    connect(cmdEditClass, &QPushButton::clicked, this, &frmEditTemplate::cmdEditClass_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmEditTemplate::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmEditTemplate::cmdCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(24); });
    connect(cmdHelp2, &QPushButton::clicked, this, [] { vShowHelp(27); });
    // Leaves the typed entries in the boxes; Edit and New Document Item fill or clear them when
    // they are next used.
    connect(cmdClassCancel, &QPushButton::clicked, this, [this] { TabStrip1->setCurrentIndex(0); });
    connect(cmdUpdateClass, &QPushButton::clicked, this, &frmEditTemplate::cmdUpdateClass_Click);
    connect(txtItemName, &QLineEdit::textChanged, this, [this] { trackClassName(); });
    connect(txtClassName, &QLineEdit::textChanged, this, [this](const QString& t) { mClassName = t; });
    // eventFilter screens the keys of this box and follows the size changes of the two tab pages.
    txtItemName->installEventFilter(this);
    fraTab[0]->installEventFilter(this);
    fraTab[1]->installEventFilter(this);
    // Stays disabled until DataGrid1_Click has a class to name.
    cmdEditClass->setEnabled(false);
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmEditTemplate::~frmEditTemplate() = default;

// ---- size rules ----

void frmEditTemplate::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layOut();
}

void frmEditTemplate::centreClassFrame()
{
    // Centred in its tab frame, but kept inside it when the frame is smaller,
    // so that its upper fields stay in reach.
    const int fw = twips(fraTab[1]->width()), fh = twips(fraTab[1]->height());
    const int cw = twips(fraClass->width()), ch = twips(fraClass->height());
    place(fraClass, qMax(0, (fw - cw) / 2), qMax(0, (fh - ch) / 2), cw, ch);
}

void frmEditTemplate::layOut()
{
    hideCombos();
    // The rules work in twips throughout; widget sizes are converted on reading and place converts
    // them back.
    const int W = twips(width()), H = twips(height());
    // Below the smallest size the layout stays as it was, placement included.
    if (W < kLayoutMinWidth || H < kLayoutMinHeight)
        return;
    // The tab widget keeps the window's margin on every side (the design's
    // 1000 twips below it held a status bar with nothing to tell). It fits
    // its frames to its client area itself; the template tab's controls and
    // the class frame follow their frame's size (layOutTemplateTab,
    // centreClassFrame).
    place(TabStrip1, twips(TabStrip1->x()), twips(TabStrip1->y()), W - 200, H - 200);
    layOutTemplateTab();
    // Size and place are noted for the normal window only, because done() saves them: a maximized
    // or minimized size would otherwise come back as the normal one at the next opening.
    if (!isMinimized() && !isMaximized()) {
        mLastWidth = W;
        mLastHeight = H;
        mLastLeft = twips(x());
        mLastTop = twips(y());
    }
}

// Adds up the stack that layOutTemplateTab places under the grid, and has to change together with
// its gaps. With heights 255, L, 255, 315 and 375 it comes to 1425 + L twips. The step from the
// item list to the buttons is 50, not 10.
int frmEditTemplate::heightBelowGrid() const
{
    return 25 + twips(Label3->height()) + 10 + twips(txtClsList->height()) + 10 + twips(Label4->height()) + 10 +
           twips(lblItmList->height()) + 50 + twips(cmdSave->height()) + kTabMargin;
}

// Runs from layOut and again from eventFilter when the tab page is resized, since the page's
// height, on which the grid's depends, is set by the tab widget.
void frmEditTemplate::layOutTemplateTab()
{
    hideCombos();
    const int W = twips(width()), H = twips(height());
    if (W < kLayoutMinWidth || H < kLayoutMinHeight)
        return;
    const int gridLeft = twips(DataGrid1->x()), gridTop = twips(DataGrid1->y());
    const int gw = W - 600;
    // The width follows the window, but the height follows the tab page; what is left after the
    // controls below may be nothing, hence the floor of 0.
    const int gh = qMax(0, twips(fraTab[0]->height()) - gridTop - heightBelowGrid());
    place(DataGrid1, gridLeft, gridTop, gw, gh);
    // The narrow columns are 500 twips, or as wide as their headers' texts
    // need; the class and item columns share the rest of what the grid shows
    // (its scroll bar and frame left out), so that nothing is to be scrolled
    // to sideways.
    auto narrow = [&](int column) {
        // Measured anew at each layout, so wider header texts widen the two number columns.
        return qMax(500, twips(DataGrid1->horizontalHeader()->sectionSizeHint(column)));
    };
    DataGrid1->setColumnWidth(ColNo, twipsToPixels(narrow(ColNo)));
    DataGrid1->setColumnWidth(ColOrder, twipsToPixels(narrow(ColOrder)));
    const int R = gridLeft + gw;
    // Sets a field 50 twips inside the grid's right edge R and its caption before it. For a field
    // of 3000 and a caption of 1650, the lefts are R - 3050 and R - 4745.
    auto rightAt = [&](QWidget* field, QWidget* label) {
        const int fieldW = twips(field->width()), labelW = twips(label->width());
        place(field, R - (fieldW + 50), twips(field->y()), fieldW, twips(field->height()));
        // The caption ends a little short of its field (not under its edge).
        place(label, R - (fieldW + 50 + kCaptionGap + labelW), twips(label->y()), labelW, twips(label->height()));
    };
    rightAt(cboDocClass, Label5);
    rightAt(txtTmpltNm, lblTemplateName);
    // The lists under the grid, one below the other.
    int top = gridTop + gh + 25;
    // Each call keeps the control's own height and moves top past it by 10, so the order of the
    // calls is the order on the screen.
    auto below = [&](QWidget* w, int left, int width) {
        const int h = twips(w->height());
        place(w, left, top, width, h);
        top += h + 10;
    };
    // The captions as wide as the lists they name.
    below(Label3, twips(Label3->x()), gw);
    below(txtClsList, twips(txtClsList->x()), gw);
    below(Label4, twips(Label4->x()), gw);
    below(lblItmList, twips(lblItmList->x()), gw);
    // Takes back the gap of 10 added after the item list and puts 50 in its place.
    const int buttonTop = top - 10 + 50;
    const int itemsLeft = twips(lblItmList->x());
    const int newW = gw / 4;
    place(cmdNewClass, itemsLeft, buttonTop, newW, twips(cmdNewClass->height()));
    place(cmdEditClass, itemsLeft + newW + 150, buttonTop, twips(cmdEditClass->width()), twips(cmdEditClass->height()));
    const int saveW = twips(cmdSave->width()), cancelW = twips(cmdCancel->width());
    place(cmdSave, R - (saveW + 50), buttonTop, saveW, twips(cmdSave->height()));
    // Cancel stands left of Save: with both 1100 wide its left is R - 2370, which leaves
    // kButtonGap between them.
    place(cmdCancel, R - (saveW + kButtonGap + cancelW + 50), buttonTop, cancelW, twips(cmdCancel->height()));
    // The label's width has changed, so the shortened text is worked out again from the full
    // m_item_string.
    showItemList();
}

void frmEditTemplate::showClassList()
{
    // Read from its first class: a new text leaves the caret at its start.
    txtClsList->setPlainText(m_class_string);
}

// Computes the smallest window from the sizes the controls now have, so it has to run after they
// are placed. At the design sizes the upper row needs 3300 + 120 + 1650 + 45 + 3000 + 50 = 8165
// twips, which makes a window 8165 - 120 + 600 = 8645 wide, more than kLayoutMinWidth.
QSize frmEditTemplate::leastSize() const
{
    // The size rules' right edge R lies 120 twips right of the grid's width;
    // the grid is the window's width less 600, and as high as the template
    // tab leaves it above the lists and buttons.
    const int gridLeft = twips(DataGrid1->x());
    // The upper row: the item buttons left, the name and type fields with
    // their captions right, a button's gap between.
    const int upper = twips(cmdHelp->geometry().right() + 1) + kButtonGap +
                      std::max(twips(lblTemplateName->width()), twips(Label5->width())) + kCaptionGap +
                      std::max(twips(txtTmpltNm->width()), twips(cboDocClass->width())) + 50;
    // The lower row: New at a quarter of the grid's width, Edit after it,
    // Cancel and Save at the right, each a gap apart.
    const int afterNew = 150 + twips(cmdEditClass->width()) + kButtonGap + twips(cmdCancel->width()) + kButtonGap +
                         twips(cmdSave->width()) + 50 + (twips(lblItmList->x()) - gridLeft);
    // New takes a quarter of the grid's width g, so g / 4 + afterNew <= g gives g >= afterNew * 4
    // / 3; the added 2 rounds up. With afterNew = 5040 the result is 6720: 1680 for New and 5040
    // for the rest.
    const int lowerGrid = (afterNew * 4 + 2) / 3;
    // The grid shows its header and two rows.
    const int gridLeast = twips(DataGrid1->horizontalHeader()->sizeHint().height() + 2 * cboClass->sizeHint().height() +
                                2 * DataGrid1->frameWidth());
    // The tabs' frames whole in the tab widget, below its tabs (the widget's
    // least size holds its tab bar and frame, its pages being placed by hand),
    // and the tab widget the window's margin in from its edges.
    const QSize chrome = TabStrip1->minimumSizeHint();
    // The largest need wins. The 600 turns a grid width into a window width, as in gw = W - 600;
    // the 200 is the margin of the tab widget on both sides.
    const int width = std::max({kLayoutMinWidth, upper - gridLeft + 600, lowerGrid + 600,
                                twips(fraClass->width() + 2 * TabStrip1->style()->pixelMetric(QStyle::PM_DefaultFrameWidth)) + 200});
    const int templateTab = twips(DataGrid1->y()) + gridLeast + heightBelowGrid();
    const int height = std::max({kLayoutMinHeight, twips(chrome.height()) + templateTab + 200,
                                 twips(fraClass->height() + chrome.height()) + 200});
    return {twipsToPixels(width), twipsToPixels(height)};
}

void frmEditTemplate::showItemList()
{
    // A list longer than the line ends in "..." and shows whole as the tip.
    const int room = lblItmList->contentsRect().width() - 2 * lblItmList->margin();
    // Just the label's text is shortened. m_item_string keeps the whole list, which is what the
    // template stores, so the list must not be read back from the label.
    const QString shown = lblItmList->fontMetrics().elidedText(m_item_string, Qt::ElideRight, qMax(0, room));
    lblItmList->setText(shown);
    lblItmList->setToolTip(shown == m_item_string ? QString() : m_item_string);
}

// ---- grid helpers (rows counted from 1, as the items) ----

QString frmEditTemplate::cell(int row, int column) const
{
    // A cell that was never written, or was emptied by clearContents, has no item and reads as an
    // empty text.
    const QTableWidgetItem* it = DataGrid1->item(row - 1, column);
    return it ? it->text() : QString();
}

void frmEditTemplate::writeCell(int row, int column, const QString& text)
{
    QTableWidgetItem* it = DataGrid1->item(row - 1, column);
    // clearContents deletes the items, so the alignment is set again whenever one has to be made:
    // numbers right, names left.
    if (!it) {
        it = new QTableWidgetItem;
        it->setTextAlignment((column <= ColOrder ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        DataGrid1->setItem(row - 1, column, it);
    }
    it->setText(text);
}

void frmEditTemplate::setRowCount(int items)
{
    // Qt keeps the texts of the rows that remain and takes surplus rows off the end. The height of
    // a row is that of a list, so that one laid over a cell fits it.
    DataGrid1->setRowCount(items);
    for (int r = 0; r < items; ++r)
        DataGrid1->setRowHeight(r, cboClass->sizeHint().height());
}

// Sets headers and column widths and leaves the cell texts alone, so it can run again at each
// opening.
void frmEditTemplate::buildGrid()
{
    DataGrid1->setColumnCount(4);
    DataGrid1->setHorizontalHeaderLabels({"No.", "Order", "Class Name", "Item Name"});
    // The class and item columns share what the grid shows beside the narrow ones.
    DataGrid1->horizontalHeader()->setSectionResizeMode(ColClass, QHeaderView::Stretch);
    DataGrid1->horizontalHeader()->setSectionResizeMode(ColItem, QHeaderView::Stretch);
    // The two stretching columns take their widths from Qt, so the last two numbers have no
    // lasting effect; layOutTemplateTab sets the first two columns afresh.
    const int widths[4] = {500, 800, 2800, 2800};
    for (int c = 0; c < 4; ++c)
        DataGrid1->setColumnWidth(c, twipsToPixels(widths[c]));
    DataGrid1->horizontalHeader()->setFixedHeight(cboClass->sizeHint().height());
}

void frmEditTemplate::hideCombos()
{
    cboOrder->hide();
    cboClass->hide();
    cboItemNames->hide();
}

// ---- opening ----

void frmEditTemplate::setTemplate(CKZVTemplate* tmplt)
{
    // The editor's own copy: the customizer's template changes only on Save.
    mCopy = std::make_unique<CKZVTemplate>();
    // Without a template the copy stays blank. With the customizer window present its copyElement
    // does the copying, otherwise the template's own copyFrom.
    if (tmplt) {
        if (CustomizerWindow* w = customizerWindow())
            w->copyElement("Templates", tmplt, mCopy.get());
        else
            mCopy->copyFrom(*tmplt);
    }
    // m_CTemplate points into mCopy and owns nothing. Whoever replaces mCopy has to set it again,
    // as setItemCount and setupNewTemplate do.
    m_CTemplate = mCopy.get();
}

// The second argument is ignored. Specialty and name reach the template only if setTemplate has
// already made the copy; otherwise just mSpecialty is kept.
void frmEditTemplate::setSpecialty(const QString& pSpecialty, const QString&, const QString& pTmpltNm)
{
    mSpecialty = pSpecialty;
    if (m_CTemplate) {
        m_CTemplate->setTemplateSpecialty(pSpecialty);
        m_CTemplate->setTemplateName(pTmpltNm);
    }
}

// Prepares the window for an opening: state left from the last one is cleared before the class
// lists, the document types and the template's rows are loaded. SetTmpltDocType has to come
// afterwards, because getTemplateClasses empties that box and leaves nothing selected.
void frmEditTemplate::setupDisplay(const platform::db::ConnectionPtr& pConnection)
{
    vRestoreFormPosition(this, "frmEditTemplate");
    m_connection = pConnection;
    mCanChange = gCustVars && gCustVars->CanChange();
    // The window is kept between openings: no item of the last template is
    // current in this one until a row is clicked, and no list lies over a
    // cell of its grid.
    hideCombos();
    mEditClass.clear();
    cmdEditClass->setText("&Edit Current Item");
    cmdEditClass->setEnabled(false);
    buildGrid();
    getClasses();
    getTemplateClasses();
    setTValues();
    // Browsing only: the class pane does not write without the right to change the library.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdUpdateClass, cmdNewClass})
        w->setEnabled(mCanChange);
    if (CustomizerWindow* w = customizerWindow())
        w->mTmpltEditorLoaded = true;
}

void frmEditTemplate::getClasses()
{
    // Without a valid connection the lists keep their former entries.
    if (!gCustVars || !gCustVars->ConnectionISValid())
        return;
    EditorRows rows;
    // Classes that could not be read leave the lists as they were (said when
    // the server was lost or busy); the next opening reads them again.
    if (!selectRows(editorConnection(),
                    "select className, displayName from Classes where specialty = ? order by displayName", {mSpecialty},
                    rows) ||
        rows.isEmpty())
        return;
    // The former value is put back at the end instead of false, so the flag of a caller that had
    // already set it survives. The other methods with a `was` do the same.
    const bool was = mSYSTEM_ACTION;
    mSYSTEM_ACTION = true;
    cboClass->clear();
    cboItemNames->clear();
    QStringList classes, names;
    for (const QVariantList& r : rows) {
        classes << r.value(0).toString();
        // The display name comes from getClsDsplyNm, as in readInClassLists, so that findText in
        // placeList can match the text of an item cell.
        names << getClsDsplyNm(r.value(0).toString());
    }
    cboClass->addItems(classes);
    cboItemNames->addItems(names);
    mSYSTEM_ACTION = was;
}

void frmEditTemplate::getTemplateClasses()
{
    const bool was = mSYSTEM_ACTION;
    // The first item added to an empty combo box becomes current, which would set the template's
    // document type to 1 if the flag did not stop cboDocClass_Click.
    mSYSTEM_ACTION = true;
    cboDocClass->clear();
    cboDocClass->addItem("Exam", 1);
    cboDocClass->addItem("Correspondence", 2);
    cboDocClass->addItem("Prescription", 3);
    cboDocClass->setCurrentIndex(-1);
    mSYSTEM_ACTION = was;
}

void frmEditTemplate::setTValues()
{
    // After done() has cleared m_CTemplate, an opening without setTemplate copies the customizer's
    // current template, or starts a blank one.
    if (!m_CTemplate)
        setTemplate(customizerWindow() ? customizerWindow()->CurrentTemplate() : nullptr);
    const bool was = mSYSTEM_ACTION;
    mSYSTEM_ACTION = true;
    cboOrder->clear();
    m_class_string = m_CTemplate->ClassList();
    m_item_string = m_CTemplate->ItemList();
    mClassNames = m_CTemplate->getClassNames();
    mItemNames = m_CTemplate->getItemNames();
    // The record's lists carry one empty element after the last class.
    if (!mClassNames.isEmpty() && mClassNames.last().isEmpty())
        mClassNames.removeLast();
    // Both lists are walked by one index. Surplus item names are cut off here, and missing ones
    // read as empty through value() below.
    while (mItemNames.size() > mClassNames.size())
        mItemNames.removeLast();
    txtTmpltNm->setText(m_CTemplate->TemplateName());
    const int n = int(mClassNames.size());
    DataGrid1->clearContents();
    // One empty row stays when the template has no items, so that there is a cell to click for the
    // first one.
    setRowCount(qMax(1, n));
    for (int p = 1; p <= n; ++p) {
        writeCell(p, ColNo, QString::number(p));
        writeCell(p, ColOrder, QString::number(p));
        writeCell(p, ColClass, mClassNames[p - 1]);
        writeCell(p, ColItem, mItemNames.value(p - 1));
        cboOrder->addItem(QString::number(p));
    }
    showClassList();
    lblItmList_Change(m_item_string);
    cboOrder->hide();
    mItemCount = n;
    if (cboOrder->count() > 0)
        cboOrder->setCurrentIndex(0);
    lblSpecialty->setText(gCustVars ? gCustVars->Specialty() : mSpecialty);
    for (QLineEdit* e : {txtClassName, txtClsDetail, txtClsMenu, txtItemName, txtClsOrdinal})
        e->clear();
    cmdRemoveItem->setEnabled(n > 0);
    mSYSTEM_ACTION = was;
}

// Keeps m_item_string, the label and the template's item list in step; changes of the item list go
// through here so that none of the three is left behind.
void frmEditTemplate::lblItmList_Change(const QString& text)
{
    m_item_string = text;
    showItemList();
    if (m_CTemplate)
        m_CTemplate->setItemList(text);
}

void frmEditTemplate::SetTmpltDocType(short pDocType)
{
    for (int i = 0; i < cboDocClass->count(); ++i)
        if (cboDocClass->itemData(i).toInt() == pDocType) {
            // Outside mSYSTEM_ACTION a change of index also runs cboDocClass_Click, which writes
            // the type to the template. A type not in the box leaves the selection as it was.
            cboDocClass->setCurrentIndex(i);
            return;
        }
}

void frmEditTemplate::cboDocClass_Click(int index)
{
    // An index below 0 means that the box was emptied or has no selection; the template keeps its
    // type then.
    if (mSYSTEM_ACTION || index < 0 || !m_CTemplate)
        return;
    m_CTemplate->setDocType(cboDocClass->itemData(index).toInt());
}

// ---- the grid ----

void frmEditTemplate::setEditClass(const QString& name)
{
    // cmdEditClass_Click looks the class up by this name, not by the button's text.
    mEditClass = name;
    cmdEditClass->setText("Edit " + name);
}

// Notes the clicked cell for the list handlers, which write to mNotedRow. placeList moves the
// current cell to the class column, so column and text are noted again afterwards and Edit is
// enabled; it stays disabled when placeList returned early.
void frmEditTemplate::DataGrid1_Click(int row, int column)
{
    mNotedRow = row;
    mNotedColumn = column;
    mNotedText = cell(row, column);
    placeList(row, column, mNotedText);
    mNotedColumn = DataGrid1->currentColumn();
    mNotedText = cell(row, mNotedColumn);
    cmdEditClass->setEnabled(mNotedColumn == ColClass || mNotedColumn == ColItem);
}

void frmEditTemplate::placeList(int row, int column, const QString& text)
{
    // The order list has no use before a template exists.
    if (!m_CTemplate && column == ColOrder)
        return;
    cmdRemoveItem->setEnabled(true);
    hideCombos();
    QComboBox* list = column == ColOrder ? cboOrder : column == ColClass ? cboClass : column == ColItem ? cboItemNames
                                                                                                         : nullptr;
    if (list) {
        // A text that the list does not hold leaves the list on its former entry.
        const int at = list->findText(text, Qt::MatchExactly);
        if (at >= 0) {
            const bool was = mSYSTEM_ACTION;
            mSYSTEM_ACTION = true;
            list->setCurrentIndex(at);
            mSYSTEM_ACTION = was;
        }
        // visualRect answers in the viewport's coordinates, which fit because the lists are
        // children of the viewport.
        const QRect r = DataGrid1->visualRect(DataGrid1->model()->index(row - 1, column));
        list->setGeometry(r.left(), r.top(), r.width(), qMax(r.height(), list->sizeHint().height()));
    }
    if (column != ColClass)
        DataGrid1->setCurrentCell(row - 1, ColClass);
    setEditClass(cell(row, ColClass));
    // Shown last, since moving the current cell can scroll the grid, and scrolling hides the
    // lists.
    if (list) {
        list->show();
        list->raise();
    }
}

// Writes the chosen class and its display name to the noted row, then lets readInClassLists derive
// the lists and strings from the grid. The cells must therefore be written first.
void frmEditTemplate::cboClass_Click(int index)
{
    if (mSYSTEM_ACTION || index < 0)
        return;
    mNotedText = cboClass->itemText(index);
    const QString display = getClsDsplyNm(mNotedText);
    writeCell(mNotedRow, ColItem, display);
    writeCell(mNotedRow, ColClass, mNotedText);
    setEditClass(mNotedText);
    if (!m_CTemplate && mNotedRow == 1) {
        setupNewTemplate();
    } else if (mNotedRow >= 1 && mNotedRow <= mClassNames.size()) {
        mClassNames[mNotedRow - 1] = mNotedText;
        mItemNames[mNotedRow - 1] = display;
    } else if (mNotedRow > mClassNames.size()) {
        // The row lies beyond the known items, as after Add: with two items and mNotedRow 3 the
        // count becomes 3 and the row is numbered 3.
        ++mItemCount;
        mClassNames << mNotedText;
        mItemNames << display;
        writeCell(mNotedRow, ColNo, QString::number(mItemCount));
        writeCell(mNotedRow, ColOrder, QString::number(mItemCount));
    }
    readInClassLists(0);
}

// Mirror of cboClass_Click, going from the display name to the class. When getItmClsNm gives an
// empty name, the class cell is emptied and readInClassLists drops the row.
void frmEditTemplate::cboItemNames_Click(int index)
{
    if (mSYSTEM_ACTION || index < 0)
        return;
    mNotedText = cboItemNames->itemText(index);
    const QString cls = getItmClsNm(mNotedText);
    writeCell(mNotedRow, ColClass, cls);
    writeCell(mNotedRow, ColItem, mNotedText);
    setEditClass(cls);
    if (!m_CTemplate && mNotedRow == 1) {
        setupNewTemplate();
    } else if (mNotedRow > mClassNames.size() && !cls.isEmpty()) {
        ++mItemCount;
        writeCell(mNotedRow, ColNo, QString::number(mItemCount));
        writeCell(mNotedRow, ColOrder, QString::number(mItemCount));
    }
    readInClassLists(0);
}

// Rebuilds the order list, both name lists, both strings and the template's lists from the class
// column of the grid, which is the source here; item names are looked up again from the classes.
// pRemove is a row, from 1, to leave out of the lists; 0 leaves out none.
void frmEditTemplate::readInClassLists(int pRemove)
{
    const bool was = mSYSTEM_ACTION;
    mSYSTEM_ACTION = true;
    cboOrder->clear();
    mClassNames.clear();
    mItemNames.clear();
    Pump pump;
    int k = 0;
    // A row without a class name is left out and dropped, so that the
    // numbering and the positions of the lists agree.
    QList<int> emptyRows;
    for (int r = 1; r <= DataGrid1->rowCount(); ++r) {
        const QString cls = cell(r, ColClass);
        if (cls.isEmpty() || r == pRemove) {
            if (cls.isEmpty())
                emptyRows << r;
            continue;
        }
        ++k;
        cboOrder->addItem(QString::number(k));
        mClassNames << cls;
        mItemNames << getClsDsplyNm(cls);
        // Events may run in the middle of the rebuild, when the lists are half filled;
        // mSYSTEM_ACTION is set meanwhile, so the list handlers return at once.
        pump();
    }
    // From the last to the first, because removing a row shifts those below it: with rows 2 and 4
    // empty, removing 4 first leaves row 2 where it was.
    for (int i = int(emptyRows.size()) - 1; i >= 0; --i)
        DataGrid1->removeRow(emptyRows[i] - 1);
    // Removing the rows may have emptied the grid; one blank row is kept to click on.
    if (DataGrid1->rowCount() == 0)
        setRowCount(1);
    for (int r = 1; r <= DataGrid1->rowCount(); ++r) {
        if (!cell(r, ColClass).isEmpty()) {
            writeCell(r, ColNo, QString::number(r));
            writeCell(r, ColOrder, QString::number(r));
            // mItemNames can be read by row number because the rows without a class are gone by
            // now; with them, the names would be off by one after each gap.
            writeCell(r, ColItem, mItemNames.value(r - 1));
        }
    }
    // The comma is the separator, which is why classValuesFit refuses a class name that contains
    // one.
    m_class_string = mClassNames.join(',');
    m_item_string = mItemNames.join(',');
    if (m_CTemplate) {
        m_CTemplate->setClassList(m_class_string);
        m_CTemplate->setItemList(m_item_string);
    }
    lblItmList_Change(m_item_string);
    showClassList();
    mItemCount = int(mClassNames.size());
    mSYSTEM_ACTION = was;
}

// Changes the number of items by one step: one more adds a row and fills it, one less renumbers
// after the caller has removed the row, and 0 starts over with a blank template. A negative count
// is ignored.
void frmEditTemplate::setItemCount(int v)
{
    if (v < 0)
        return;
    const bool was = mSYSTEM_ACTION;
    mSYSTEM_ACTION = true;
    // Events are processed below, so a second click on Add or Remove can arrive before this call
    // is done; both handlers return while mBusy is set.
    mBusy = true;
    // Each path that gets past the sign check must end in finish, or the buttons and handlers
    // would stay blocked.
    auto finish = [&](int count) {
        mItemCount = count;
        mSYSTEM_ACTION = was;
        mBusy = false;
    };
    // Notes the new row as if it had been clicked, places the item list over it and gives it the
    // first item of that list. The user then changes it from there.
    auto addRow = [&](int newRow) {
        mNotedRow = newRow;
        mNotedColumn = ColItem;
        cboOrder->addItem(QString::number(newRow));
        DataGrid1->setCurrentCell(newRow - 1, ColItem);
        placeList(newRow, ColItem, QString());
        cboItemNames->setCurrentIndex(-1);
        if (cboClass->count() > 0)
            cboClass->setCurrentIndex(0);
        // Lifted for this one call, as cboItemNames_Click does nothing under the flag; it is set
        // again until finish restores the caller's value.
        mSYSTEM_ACTION = false;
        if (cboItemNames->count() > 0) {
            cboItemNames->setCurrentIndex(0);
            cboItemNames_Click(0);
        }
        mSYSTEM_ACTION = true;
    };
    if (v == 0) {
        hideCombos();
        DataGrid1->clearContents();
        setRowCount(1);
        txtClsList->clear();
        lblItmList_Change(QString());
        cmdRemoveItem->setEnabled(false);
        mClassNames.clear();
        mItemNames.clear();
        // A fresh copy that carries just the specialty replaces the old one, and m_CTemplate has
        // to follow it because the old object is destroyed.
        mCopy = std::make_unique<CKZVTemplate>();
        mCopy->setTemplateSpecialty(mSpecialty);
        m_CTemplate = mCopy.get();
        finish(0);
        return;
    }
    if (m_CTemplate && mItemCount != 0) {
        if (v == mItemCount + 1) {
            setRowCount(v);
            QCoreApplication::processEvents();
            addRow(v);
            // The count is taken from the rebuilt list and not from v, because readInClassLists
            // drops the new row if it got no class.
            finish(int(mClassNames.size()));
            return;
        }
        // cmdRemoveItem_Click has already taken the row out of the grid; what remains is to
        // renumber and rebuild the lists.
        if (v == mItemCount - 1) {
            setRowCount(qMax(1, DataGrid1->rowCount()));
            hideCombos();
            readInClassLists(0);
            finish(v);
            return;
        }
        // A jump of more than one step changes nothing: the count stays mItemCount.
        finish(v == mItemCount ? v : mItemCount);
        return;
    }
    // The first item, reached while there is no template or no item yet.
    if (v == 1) {
        if (!m_CTemplate) {
            mCopy = std::make_unique<CKZVTemplate>();
            mCopy->setTemplateSpecialty(mSpecialty);
            m_CTemplate = mCopy.get();
        }
        setRowCount(1);
        addRow(1);
        finish(int(mClassNames.size()));
        return;
    }
    finish(v);
}

void frmEditTemplate::cmdAddItem_Click()
{
    if (mBusy)
        return;
    setItemCount(mItemCount + 1);
}

void frmEditTemplate::cmdRemoveItem_Click()
{
    if (mBusy)
        return;
    cboClass->hide();
    // The last row is emptied, not removed. readInClassLists then finds no class, clears the lists
    // and strings and leaves one blank row.
    if (DataGrid1->rowCount() < 2) {
        DataGrid1->clearContents();
        buildGrid();
        cmdRemoveItem->setEnabled(false);
        readInClassLists(0);
        mItemCount = 0;
        // No item is left to edit.
        mEditClass.clear();
        cmdEditClass->setText("&Edit Current Item");
        cmdEditClass->setEnabled(false);
        return;
    }
    // Acts on the row last clicked or added. It is removed before setItemCount, whose rebuild
    // reads what is left in the grid.
    if (mNotedRow >= 1 && mNotedRow <= DataGrid1->rowCount())
        DataGrid1->removeRow(mNotedRow - 1);
    setItemCount(mItemCount - 1);
    // When the last row was removed, the one above takes its place: with 3 rows and row 3 removed,
    // mNotedRow becomes 2.
    if (mNotedRow > DataGrid1->rowCount())
        mNotedRow = DataGrid1->rowCount();
    DataGrid1->setCurrentCell(mNotedRow - 1, ColClass);
    // The row now selected is another item: the edit button names its class.
    setEditClass(cell(mNotedRow, ColClass));
}

// Starts a template from a class chosen in the first row when there is none. The copy has to be in
// place before readInClassLists, which writes the class and item lists into it.
void frmEditTemplate::setupNewTemplate()
{
    mCopy = std::make_unique<CKZVTemplate>();
    mCopy->setTemplateSpecialty(mSpecialty);
    m_CTemplate = mCopy.get();
    setEditClass(cell(qMax(1, DataGrid1->currentRow() + 1), ColClass));
    readInClassLists(0);
    setRowCount(DataGrid1->rowCount());
    setTmpltClass(mTmpltClass);
}

void frmEditTemplate::setTmpltClass(const QString& pTCls)
{
    mTmpltClass = pTCls;
    const int at = cboDocClass->findText(pTCls, Qt::MatchExactly);
    // A class not in the box selects the first entry. The template still gets the name as passed.
    cboDocClass->setCurrentIndex(at >= 0 ? at : 0);
    if (m_CTemplate)
        m_CTemplate->setTemplateClass(pTCls);
}

// Moves the noted item to the chosen position. redoGrid reorders the lists and cells, and
// setNewValues then builds the strings from the new order.
void frmEditTemplate::cboOrder_Click(int index)
{
    if (mSYSTEM_ACTION || index < 0)
        return;
    cboOrder->hide();
    mNotedText = cboOrder->itemText(index);
    redoGrid(mNotedRow, mNotedText.toInt());
    setNewValues();
}

// Moves the item at thsRow to newRow; the items between them shift by one and the others stay. For
// A, B, C, D with thsRow 1 and newRow 3 the result is B, C, A, D.
void frmEditTemplate::redoGrid(int thsRow, int newRow)
{
    if (mSYSTEM_ACTION)
        return;
    const int n = int(mClassNames.size());
    // Both positions must name an existing item; the blank row of an empty grid does not count as
    // one.
    if (thsRow < 1 || thsRow > n || newRow < 1 || newRow > n)
        return;
    mSYSTEM_ACTION = true;
    QStringList T;
    int s = 1;
    for (int d = 1; d <= n; ++d) {
        // d runs over the target positions and s over the source. The moved item goes in at newRow
        // and is skipped where s meets it, so no item is lost or doubled.
        if (d == newRow) {
            T << mClassNames[thsRow - 1];
        } else {
            if (s == thsRow)
                ++s;
            T << mClassNames[s - 1];
            ++s;
        }
    }
    for (int p = 1; p <= n; ++p) {
        mClassNames[p - 1] = T[p - 1];
        // The display names are looked up again from the classes, which keeps each name with its
        // class without moving a second list.
        mItemNames[p - 1] = getClsDsplyNm(T[p - 1]);
        writeCell(p, ColNo, QString::number(p));
        writeCell(p, ColOrder, QString::number(p));
        writeCell(p, ColClass, mClassNames[p - 1]);
        writeCell(p, ColItem, mItemNames[p - 1]);
    }
    mSYSTEM_ACTION = false;
}

void frmEditTemplate::setNewValues()
{
    QString classes = cell(1, ColClass);
    QString items = getClsDsplyNm(classes);
    // The first class was read from the grid above, so the loop starts at 2 and puts a comma
    // before each further name.
    for (int p = 2; p <= mItemCount && p <= mClassNames.size(); ++p) {
        classes += "," + mClassNames[p - 1];
        items += "," + getClsDsplyNm(mClassNames[p - 1]);
    }
    if (m_CTemplate) {
        m_CTemplate->setClassList(classes);
        m_CTemplate->setItemList(items);
        // Read back from the template, so that the window shows the lists as the template holds
        // them.
        m_class_string = m_CTemplate->ClassList();
        m_item_string = m_CTemplate->ItemList();
    }
    const bool was = mSYSTEM_ACTION;
    mSYSTEM_ACTION = true;
    showClassList();
    lblItmList_Change(m_item_string);
    mSYSTEM_ACTION = was;
}

// ---- Save, Cancel, closing ----

void frmEditTemplate::cmdSave_Click()
{
    // Both checks come before anything is handed over, so a refused Save leaves the dialog open
    // and the customizer's template untouched.
    if (txtTmpltNm->text().isEmpty()) {
        ui::MsgBox("Please enter a name for the new template before continuing.", ui::OKOnly);
        txtTmpltNm->setFocus();
        return;
    }
    // The entries of the type box carry 1 to 3, so 0 means that none was chosen.
    if (!m_CTemplate || m_CTemplate->DocType() == 0) {
        ui::MsgBox("Please select a document type for this template before continuing.", ui::OKOnly);
        if (cboDocClass->isVisible() && cboDocClass->isEnabled())
            cboDocClass->setFocus();
        return;
    }
    if (CustomizerWindow* w = customizerWindow()) {
        // The template is handed over before accept(), because accept() ends in done(), which
        // clears m_CTemplate.
        w->m_NEW_TMPLT_LOADED = true;
        w->setElement(m_CTemplate);
        w->loadElement();
    }
    mSaved = true;
    accept();
}

void frmEditTemplate::cmdCancel_Click() { reject(); }

void frmEditTemplate::unload()
{
    // A hidden window is left alone; reject() would run done() again and save the position a
    // second time.
    if (isVisible())
        reject();
}

// Common end of Save, Cancel and the window's close button. The template pointer and name lists
// are dropped because the window is kept for later openings, and the last normal size and place
// are saved rather than the present ones.
void frmEditTemplate::done(int r)
{
    m_CTemplate = nullptr;
    mClassNames.clear();
    mItemNames.clear();
    if (CustomizerWindow* w = customizerWindow())
        w->mFrmClassEditorLoaded = false;
    vSaveFormPosition(this, "frmEditTemplate", mLastWidth, mLastHeight, mLastLeft, mLastTop);
    QDialog::done(r);
}

// ---- the class editor pane ----

void frmEditTemplate::enableClassFields(bool on)
{
    for (QLineEdit* e : {txtClsDetail, txtClsMenu, txtItemName, txtClsOrdinal, txtClassName})
        e->setEnabled(on);
}

void frmEditTemplate::setClassText(QLineEdit* box, const QString& text)
{
    box->setText(text);
}

void frmEditTemplate::cmdEditClass_Click()
{
    // currentRow is -1 when no cell is current, hence the floor of 0.
    DataGrid1->setCurrentCell(qMax(0, DataGrid1->currentRow()), ColClass);
    EditorRows rows;
    if (!readLoadedClass(mEditClass, &rows))
        return;  // not read, not missing (said when the server was lost or busy): Edit reads again
    const bool was = mSYSTEM_ACTION;
    // Without the flag, setting the display name could make trackClassName clear the class name.
    mSYSTEM_ACTION = true;
    // The class was read for but does not exist. The notice stands in the name box and the fields
    // are disabled so that nothing can be typed into it.
    if (rows.isEmpty()) {
        txtItemName->setText("Unable to find class to Edit");
        enableClassFields(false);
    } else {
        // The positions follow the columns of the select in readLoadedClass: detail, menu, display
        // name, ordinal.
        const QVariantList& r = rows.first();
        txtClsDetail->setText(r.value(0).toString());
        txtClsMenu->setText(r.value(1).toString());
        txtItemName->setText(r.value(2).toString());
        txtClsOrdinal->setText(r.value(3).toString());
        txtClassName->setText(mEditClass);
        enableClassFields(true);
    }
    // A class opened for editing is an existing one, whatever a new class
    // made before left ticked.
    chkNewClass->setChecked(false);
    mSYSTEM_ACTION = was;
    mItemName = txtItemName->text();
    mClassName = txtClassName->text();
    TabStrip1->setCurrentIndex(1);
}

// Returns false only when the query failed. A class that does not exist gives true with no rows,
// so callers have to look at the rows as well. What was read stays in mLoadedClass for
// executeUpdateClass to compare with.
bool frmEditTemplate::readLoadedClass(const QString& className, EditorRows* out)
{
    EditorRows rows;
    // Cleared first, so that after a failed or empty read no earlier class is taken for the one
    // being edited.
    mLoadedClass.reset();
    // The class of the current specialty: another specialty's class of that name is another class.
    if (!selectRows(editorConnection(),
                    "select detailName, menu, displayName, ordinal from Classes where className = ? and specialty = ?",
                    {className, gCustVars ? gCustVars->Specialty() : mSpecialty}, rows))
        return false;
    if (!rows.isEmpty()) {
        const QVariantList& r = rows.first();
        // The ordinal is kept as value and as text: the text tells whether the user changed the
        // box, the value is what the stored number is compared with.
        mLoadedClass = LoadedClass{className, r.value(0), r.value(1), r.value(2), r.value(3), r.value(3).toString()};
    }
    if (out)
        *out = rows;
    return true;
}

void frmEditTemplate::cmdNewClass_Click()
{
    const bool was = mSYSTEM_ACTION;
    mSYSTEM_ACTION = true;
    for (QLineEdit* e : {txtItemName, txtClsDetail, txtClsMenu, txtClassName, txtClsOrdinal})
        e->clear();
    mSYSTEM_ACTION = was;
    chkNewClass->setChecked(true);
    // No class is loaded now, so a save does not compare with the one edited before.
    mLoadedClass.reset();
    enableClassFields(true);
    TabStrip1->setCurrentIndex(1);
}

bool frmEditTemplate::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtItemName && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const bool backspace = k->key() == Qt::Key_Backspace;
        // trackClassName clears the class name after a kept key; a Backspace turns that off, so
        // shortening the display name leaves the class name standing.
        mLastKeyKept = !backspace;
        if (backspace)
            return false;
        // Movement keys do not type anything.
        if (k->text().isEmpty() && !(k->modifiers() & Qt::ControlModifier))
            return false;
        // Returning false lets the box handle the key, returning true swallows it. One letter,
        // digit or space without Control gets through.
        const QString t = k->text();
        if (t.size() == 1 && keptKey(t[0]) && !(k->modifiers() & Qt::ControlModifier))
            return false;
        if (k->matches(QKeySequence::Paste))
            return false;  // pasted text is filtered by trackClassName, as typing is
        return true;  // discarded
    }
    // The tab widget sizes its pages itself, so the contents of both follow the resize of the page
    // and not that of the window.
    if (watched == fraTab[1] && event->type() == QEvent::Resize)
        centreClassFrame();
    if (watched == fraTab[0] && event->type() == QEvent::Resize)
        layOutTemplateTab();
    return QDialog::eventFilter(watched, event);
}

void frmEditTemplate::trackClassName()
{
    // Pasted or dropped text is filtered as typing is.
    const QString t = txtItemName->text();
    QString kept;
    for (QChar c : t)
        if (keptKey(c))
            kept += c;
    if (kept != t) {
        // setText puts the cursor at the end, so its place is worked out beforehand: "a-b" with
        // the cursor at 3 becomes "ab" with the cursor at 2.
        const int pos = txtItemName->cursorPosition() - (t.size() - kept.size());
        txtItemName->setText(kept);
        txtItemName->setCursorPosition(qMax(0, pos));
        // setText has already run this method again with the filtered text, which did the rest.
        return;
    }
    mItemName = t;
    // A display name changed by typing clears the class name, so that a new item does not keep the
    // class of the former one. Texts set under mSYSTEM_ACTION and Backspace are left out.
    if (!t.isEmpty() && !mSYSTEM_ACTION && mLastKeyKept) {
        mSYSTEM_ACTION = true;
        txtClassName->clear();
        mClassName.clear();
        mItemName = txtItemName->text();
        mSYSTEM_ACTION = false;
    }
}

void frmEditTemplate::cmdUpdateClass_Click()
{
    struct Required {
        QLineEdit* box;
        const char* message;
    };
    // Checked in this order; the first empty box gives the message and gets the focus. The
    // Sequence Identifier may stay empty and counts as 0 in classValuesFit.
    const Required required[] = {
        {txtItemName, "Please enter Name for the Item before attempting save operation."},
        {txtClassName, "Please enter a Class Name before attempting save operation."},
        {txtClsMenu, "Please enter a Menu Heading for this item before attempting save operation."},
        {txtClsDetail, "Please enter a Menu Detail for this item before attempting save operation."},
    };
    for (const Required& r : required)
        if (r.box->text().isEmpty()) {
            ui::MsgBox(r.message, ui::OKOnly);
            if (r.box->isEnabled() && r.box->isVisible())
                r.box->setFocus();
            return;
        }
    // The pane stays open with its entries when the save did not go through.
    if (executeUpdateClass())
        TabStrip1->setCurrentIndex(0);
}

// Checks the values before a query or transaction is started. On success *ordinal holds the
// number, 0 for an empty box; on failure *message says why. Both pointers must be given.
bool frmEditTemplate::classValuesFit(QString* message, double* ordinal)
{
    struct Limit {
        QString text;
        int max;
        const char* caption;
    };
    const QString specialty = gCustVars ? gCustVars->Specialty() : mSpecialty;
    // The last entry is the longest uid getNewFileName can make: "i", the name and a counter of 10
    // digits. With 75 as the limit, a class name may in effect have at most 64 characters.
    const Limit limits[] = {{mClassName, 75, "Class Name"},
                            {txtItemName->text(), 35, "Display Name"},
                            {txtClsMenu->text(), 75, "Menu Heading"},
                            {txtClsDetail->text(), 50, "Menu Detail"},
                            {specialty, 25, "Specialty"},
                            {"i" + mClassName + "2147483647", 75, "Class Name (for its default insertable)"}};
    for (const Limit& l : limits)
        if (l.text.size() > l.max) {
            *message = QString("The ") + l.caption + " may hold at most " + QString::number(l.max) +
                       " characters.";
            return false;
        }
    if (mClassName.contains(',')) {
        *message = "A Class Name cannot contain a comma: class lists are separated by commas.";
        return false;
    }
    const QString seq = txtClsOrdinal->text().trimmed();
    bool ok = true;
    *ordinal = seq.isEmpty() ? 0 : seq.toDouble(&ok);
    if (!ok) {
        *message = "The Sequence Identifier must be a number.";
        return false;
    }
    return true;
}

// Gives the highest ID plus one, or 1 for an empty table, whose maximum is null. The table name is
// put into the statement as text, so it has to be a fixed name, as both callers pass.
qlonglong frmEditTemplate::nextId(const QString& table, bool* ok)
{
    EditorRows rows;
    *ok = selectRows(editorConnection(), "select max(ID) from " + table, {}, rows);
    if (!*ok || rows.isEmpty())
        return 0;
    const QVariant v = rows.first().value(0);
    return v.toString().isEmpty() ? 1 : v.toLongLong() + 1;
}

// Stores the class of the pane: it updates the row if the name exists in the specialty and inserts
// one otherwise. True means committed, together with the default insertable; on false nothing of
// this save is kept.
bool frmEditTemplate::executeUpdateClass()
{
    if (!mCanChange) {
        ui::MsgBox(szChangeRefusalText(), ui::OKOnly);
        return false;
    }
    // Taken from the box again, as classValuesFit, the queries and makeDefaultInsertable all work
    // with mClassName.
    mClassName = txtClassName->text();
    QString message;
    double ordinal = 0;
    if (!classValuesFit(&message, &ordinal)) {
        ui::MsgBox(message, ui::OKOnly);
        return false;
    }
    platform::db::Connection* cn = editorConnection();
    if (!cn)
        return false;
    const QString specialty = gCustVars ? gCustVars->Specialty() : mSpecialty;
    EditorRows rows;
    if (!selectRows(cn, "select ID from Classes where className = ? and specialty = ?", {mClassName, specialty},
                    rows)) {
        ui::MsgBox("unknown condition. (cmdUpdateClass())", ui::OKOnly);
        return false;
    }
    // Only a ticked New Class turns down an existing name. Unticked, an existing class is updated
    // and an unknown one inserted.
    if (chkNewClass->isChecked() && !rows.isEmpty()) {
        ui::MsgBox("This class name already exists in your database.", ui::OKOnly);
        if (txtClassName->isEnabled() && txtClassName->isVisible())
            txtClassName->setFocus();
        return false;
    }
    // The class and its default insertable are stored together or not at all.
    if (!cn->beginTransaction()) {
        vWriteErrorLog("Error updating class: unable to open Classes table.");
        return false;
    }
    bool ok = true;
    if (!rows.isEmpty()) {
        const QVariant id = rows.first().value(0);
        // The class opened with Edit writes what its user changed, each while
        // the row still holds what Edit read: another workstation's change of
        // the other fields stays. A class named without Edit is written whole.
        const bool opened = mLoadedClass && mLoadedClass->className.compare(mClassName, Qt::CaseInsensitive) == 0;
        QList<records::ColumnChange> changes;
        QStringList captions;
        QList<QWidget*> boxes;
        // Adds one column to the update. changes, captions and boxes grow together, so one index
        // names the column, its caption and its box when a conflict is reported below.
        const auto compare = [&](const char* column, const QVariant& loaded, bool changed, const QVariant& value,
                                 long type, const char* caption, QWidget* box) {
            if (opened && !changed)
                return;
            changes.append({column, opened ? loaded : QVariant(), value, type});
            captions << caption;
            boxes << box;
        };
        const auto changedText = [&](const QVariant& loaded, QLineEdit* box) {
            return !records::sameStoredValue(loaded, box->text());
        };
        if (opened) {
            compare("displayName", mLoadedClass->displayName, changedText(mLoadedClass->displayName, txtItemName),
                    txtItemName->text(), 1, "Display Name", txtItemName);
            compare("detailName", mLoadedClass->detailName, changedText(mLoadedClass->detailName, txtClsDetail),
                    txtClsDetail->text(), 1, "Menu Detail", txtClsDetail);
            QVariant loadedOrdinal = mLoadedClass->ordinal;
            // Compared as text: "1.50" typed over "1.5" counts as a change, though the number is
            // the same.
            const bool ordinalChanged = txtClsOrdinal->text().trimmed() != mLoadedClass->ordinalText.trimmed();
            if (ordinalChanged) {
                // The number as stored now stands for the loaded one when it is the same number.
                bool read = false;
                const QVariant now = cn->scalar("select ordinal from Classes where ID = ?", {id}, &read);
                // Compared as floats because 1.1 held in single precision and 1.1 held in double
                // precision are unequal as doubles but equal as floats.
                if (read && !now.isNull() && float(now.toDouble()) == float(loadedOrdinal.toDouble()))
                    loadedOrdinal = now;
            }
            compare("ordinal", loadedOrdinal, ordinalChanged, ordinal, 0, "Sequence Identifier", txtClsOrdinal);
            compare("menu", mLoadedClass->menu, changedText(mLoadedClass->menu, txtClsMenu), txtClsMenu->text(), 1,
                    "Menu Heading", txtClsMenu);
        } else {
            changes = {{"displayName", QVariant(), txtItemName->text(), 1},
                       {"specialty", QVariant(), specialty, 1},
                       {"detailName", QVariant(), txtClsDetail->text(), 1},
                       {"ordinal", QVariant(), ordinal, 0},
                       {"menu", QVariant(), txtClsMenu->text(), 1}};
        }
        QStringList elsewhere;
        QString why;
        // Starts as Written, so the plain update below changes it only on an error or when no row
        // was hit.
        records::ChangeOutcome outcome = records::ChangeOutcome::Written;
        if (opened) {
            outcome = records::writeChangedColumns(cn, "Classes", "ID", id, changes, &elsewhere, nullptr, nullptr,
                                                   &why);
        } else {
            SQLData lists;
            lists.UpdateListClear();
            for (const auto& c : changes)
                lists.UpdateListAdd(c.column, c.value, c.dataType);
            QVariantList values = lists.UpdateListValues();
            // The id belongs to the last placeholder, the one in the where clause, so it follows
            // the column values.
            values << id;
            long affected = 0;
            if (!cn->execute("update Classes set " + lists.UpdateListGet() + " where ID = ?", values, &affected)) {
                outcome = records::ChangeOutcome::Failed;
                why = cn->lastError();
            } else if (affected < 1) {
                // The statement ran but met no row with this ID.
                outcome = records::ChangeOutcome::NoRow;
            }
        }
        if (outcome == records::ChangeOutcome::NoRow) {
            // Deleted on another workstation since it was looked for: nothing is written.
            cn->rollbackTransaction();
            vTellNotSavedDeletedElsewhere("class", "The classes shown are those stored now.");
            getClasses();
            if (CustomizerWindow* w = customizerWindow())
                w->LoadClassesCombo(QString());
            return false;
        }
        if (outcome == records::ChangeOutcome::ChangedElsewhere) {
            // Rolled back before the user is told, so that the transaction is not held open during
            // the notice.
            cn->rollbackTransaction();
            QStringList named;
            QWidget* first = nullptr;
            // elsewhere holds column names; they are matched with changes to find the captions to
            // name and the first box concerned.
            for (int k = 0; k < changes.size(); ++k)
                if (elsewhere.contains(changes[k].column)) {
                    named << captions.value(k);
                    if (!first)
                        first = boxes.value(k);
                }
            vTellChangedElsewhere("class", named, first);
            return false;
        }
        // The modified flag is set after a successful write and in the same transaction; with
        // another outcome the update is skipped and ok becomes false.
        ok = outcome == records::ChangeOutcome::Written &&
             cn->execute("update Classes set modified = ? where ID = ?", {records::storedFlag(true), id});
        // When bServerUnavailableTold has already informed the user, the save ends here without
        // the general message below.
        if (outcome == records::ChangeOutcome::Failed && !why.isEmpty() && bServerUnavailableTold(cn, why)) {
            cn->rollbackTransaction();
            vWriteErrorLog("Error in frmItemClass.cmdUpdateClass: " + why);
            return false;
        }
    } else {
        // A failed read of the highest ID makes ok false, and the insert is then not tried.
        const qlonglong id = nextId("Classes", &ok);
        ok = ok && cn->execute("insert into Classes (ID, className, displayName, specialty, detailName, ordinal, "
                               "menu, modified) values (?, ?, ?, ?, ?, ?, ?, ?)",
                               {id, mClassName, txtItemName->text(), specialty, txtClsDetail->text(), ordinal,
                                txtClsMenu->text(), records::storedFlag(true)});
    }
    if (!ok) {
        // The error text is fetched before the rollback, which runs on the same connection and
        // could replace it.
        const QString why = cn->lastError();
        cn->rollbackTransaction();
        const QString msg = "Error in frmItemClass.cmdUpdateClass: unable to open table Classes.";
        ui::MsgBox(msg, ui::OKOnly);
        vWriteErrorLog(msg + " " + why);
        return false;
    }
    // The insertable is made inside the open transaction, so a failure there or in the commit
    // undoes the class as well. The rollback runs only if the transaction is still open.
    if (!makeDefaultInsertable() || !cn->commitTransaction()) {
        if (cn->inTransaction())
            cn->rollbackTransaction();
        return false;
    }
    // The class opened with Edit is shown as stored now, another
    // workstation's changes of the fields this save left alone included, and
    // that is what the next save compares with; when it cannot be read, what
    // this save wrote is.
    if (mLoadedClass && mLoadedClass->className.compare(mClassName, Qt::CaseInsensitive) == 0) {
        // Built before readLoadedClass, which clears mLoadedClass even when it fails.
        const LoadedClass written{mClassName,          txtClsDetail->text(), txtClsMenu->text(),
                                  txtItemName->text(), ordinal,              txtClsOrdinal->text()};
        EditorRows stored;
        if (readLoadedClass(mClassName, &stored) && !stored.isEmpty()) {
            const QVariantList& r = stored.first();
            const bool was = mSYSTEM_ACTION;
            // Keeps trackClassName from clearing the class name while the stored display name is
            // put back.
            mSYSTEM_ACTION = true;
            txtClsDetail->setText(r.value(0).toString());
            txtClsMenu->setText(r.value(1).toString());
            txtItemName->setText(r.value(2).toString());
            txtClsOrdinal->setText(r.value(3).toString());
            mSYSTEM_ACTION = was;
            mItemName = txtItemName->text();
        } else {
            mLoadedClass = written;
        }
    }
    // Display names or classes may have changed, so the lists over the grid and the customizer's
    // class box are loaded again.
    getClasses();
    if (CustomizerWindow* w = customizerWindow())
        w->LoadClassesCombo(QString());
    return true;
}

// Gives the class a first insertable unless the specialty already has one for it; an existing one
// counts as success and is left unchanged. It belongs inside the transaction of executeUpdateClass
// and leaves the rollback to it.
bool frmEditTemplate::makeDefaultInsertable()
{
    platform::db::Connection* cn = editorConnection();
    const QString specialty = gCustVars ? gCustVars->Specialty() : mSpecialty;
    EditorRows rows;
    const QString failure = "Error in frmItemClass.makeDefaultInsertable: unable to open table Insertables";
    if (!selectRows(cn, "select ID from Insertables where Class = ? and specialty = ?", {mClassName, specialty},
                    rows)) {
        ui::MsgBox(failure, ui::OKOnly);
        vWriteErrorLog(failure);
        return false;
    }
    if (!rows.isEmpty())
        return true;
    bool ok = false;
    const QString uid = getNewFileName(&ok);
    // The uid returned with ok false is a placeholder text and must not be stored.
    if (!ok)
        return false;
    const qlonglong id = nextId("Insertables", &ok);
    if (!ok || !cn->execute("insert into Insertables (ID, level1, level2, level3, insText, uid, Class, Class2, Class3, "
                            "Class4, ordinal, specialty, modified) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            {id, "Default Class Insertables", "Default Level 2",
                             "Default Insertable for " + mClassName, "Default Insertable Text [add yours here]", uid,
                             mClassName, QString(""), QString(""), QString(""), 1.01, specialty,
                             records::storedFlag(true)})) {
        const QString msg = failure + " " + cn->lastError();
        ui::MsgBox(failure, ui::OKOnly);
        vWriteErrorLog(msg);
        return false;
    }
    return true;
}

// Makes a uid from "i", the class name and the lowest free number. With stem "iExam" and iExam1
// and iExam3 taken, the result is iExam2, so gaps are filled.
QString frmEditTemplate::getNewFileName(bool* ok)
{
    const QString specialty = gCustVars ? gCustVars->Specialty() : mSpecialty;
    const QString stem = "i" + mClassName;
    // The uids of the specialty, read once; the counter runs on 32 bits.
    EditorRows rows;
    if (!selectRows(editorConnection(), "select uid from Insertables where specialty = ? and uid like ?" +
                                            QString(kLikeEscape),
                    {specialty, likeContains(stem).mid(1)}, rows)) {
        vWriteErrorLog("Error in frmEditTemplate.GetNewFileName: unable to open Insertables table.");
        if (ok)
            *ok = false;
        return "undefined";
    }
    QSet<QString> taken;
    // Folded here and in the lookup below, so uids that differ only in upper and lower case count
    // as the same.
    for (const QVariantList& r : rows)
        taken.insert(r.value(0).toString().toCaseFolded());
    // The counter has 64 bits so that it can pass 2147483647 and end the loop; a 32-bit one would
    // overflow at that point.
    for (qint64 counter = 1; counter <= 2147483647; ++counter) {
        const QString candidate = stem + QString::number(counter);
        if (!taken.contains(candidate.toCaseFolded())) {
            if (ok)
                *ok = true;
            return candidate;
        }
    }
    // Reached when each number is taken; the caller learns it from ok, as after a failed query.
    if (ok)
        *ok = false;
    return "undefined";
}
