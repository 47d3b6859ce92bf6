/*
 * Lets a user look up, create and edit the stored user fields of one specialty library, together
 * with their ordered values and default value. The caller runs setValues and then display, which
 * blocks until the window closes and returns the name of the field left in mUserField. Typing a
 * name leads through LookupUserField to vShowUserField and fillValues, which copy the record into
 * the widgets. Edits change mUserField and the list side by side, row for row, and reach the
 * database when OK runs UpdateUFChanges or when Create saves a new field. bIgnoreEvents mutes the
 * handlers while code fills the boxes, and mChanged decides whether OK saves.
 */
#include "frmUsrFldEdit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QResizeEvent>

#include "CScrivforgeVars.h"
#include "Connection.h"
#include "Module1.h"
#include "SQLData.h"
#include "modEditorRows.h"
#include "modHelp.h"
#include "settings.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"
#include "RecordSupport.h"

using namespace scrivforge;

namespace {
// The smallest size of the window (twips), also its design size.
constexpr int kMinWidth = 10650;
constexpr int kMinHeight = 7635;

int usrFldTwips(int pixels) { return pixelsToTwips(pixels); }

// Places a widget by a rectangle in twips. Width and height are held at zero or more, because the
// callers subtract fixed margins from a window size and could get a negative number.
void usrFldPlace(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(qMax(0, width)),
                   twipsToPixels(qMax(0, height)));
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Inside a QDialog a push button is auto-default unless told otherwise, so Enter in a text box
    // would click one. With this off, Enter in the search box runs the search alone and does not
    // press a button as well.
    b->setAutoDefault(false);
    return b;
}

// Writes the error log in every case; `show` decides only about the message box. The 0 in the text
// is a fixed error number, as these failures carry just a description.
void logError(const QString& procedure, const QString& detail, bool show)
{
    const QString msg = "Error in frmUsrFldEdit." + procedure + ": 0 " + detail;
    vWriteErrorLog(msg);
    // A lost or busy server was said already, in its own words.
    if (show && !bServerUnavailableTold(editorConnection(), detail))
        ui::MsgBox(msg, ui::OKOnly);
}

// The leading number of a text, for the numeric sort; false when it has none.
bool leadingNumber(const QString& text, double* value)
{
    // Accepts leading blanks, a sign and a decimal number, and ignores what follows: "12 mg" gives
    // 12, "-.5x" gives -0.5, and "1.2.3" gives 1.2. "abc" and "mg 12" do not match, since the
    // number has to come first.
    static const QRegularExpression number("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)");
    const auto m = number.match(text);
    if (!m.hasMatch())
        return false;
    *value = m.captured(0).trimmed().toDouble();
    return true;
}
}  // namespace

// Builds the widgets at their design places, lays them out once, and then connects the signals.
// The connections come after the initial states are set, so checking an option or disabling a
// button here runs no handler. The window stays without a field, showing the prompt, until
// setValues gives it a library and a name.
frmUsrFldEdit::frmUsrFldEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmUsrFldEdit");
    setWindowTitle("User Fields");
    // The menu bar above a client area in which the controls stand at their
    // design places (twips); the size rules (resizeEvent) move and stretch them.
    menuBar = new QMenuBar(this);
    QMenu* file = menuBar->addMenu("&File");
    file->setObjectName("mnuFile");
    QAction* exitAction = file->addAction("E&xit");
    exitAction->setObjectName("mnuFileItems0");
    // Exit rejects the dialog but leaves mUserField in place, so done() still hands back the name
    // of a stored field. The Cancel button drops the field first and hands back nothing.
    connect(exitAction, &QAction::triggered, this, [this] { reject(); });
    mClient = new QWidget(this);
    mClient->setObjectName("frmUsrFldEditClient");

    // Upper tabs: "Add" (name, description, create) and "Search".
    TabStrip1 = new QTabWidget(mClient);
    TabStrip1->setObjectName("TabStrip1");
    usrFldPlace(TabStrip1, 120, 120, kMinWidth - 2500, 2700);
    auto* add = new QWidget;
    add->setObjectName("fraTab0");
    mFraTab[0] = add;
    usrFldPlace(new QLabel("Name: ", add), 300, 840, 1300, 315);
    // The name box and the name list share one place, 1665 by 840, and one of them is shown at a
    // time. showNameList and cboDisplayText_Click swap them, so a change to the position of one
    // has to be made to the other too.
    txtDisplayText = new QLineEdit(add);
    txtDisplayText->setObjectName("txtDisplayText");
    cboDisplayText = new QComboBox(add);
    cboDisplayText->setObjectName("cboDisplayText");
    cboDisplayText->setEditable(true);
    // The list mirrors the names stored in the database. Without NoInsert, Enter on a typed name
    // would add it to the model although no such field was created.
    cboDisplayText->setInsertPolicy(QComboBox::NoInsert);
    mNameModel = new QStringListModel(this);
    cboDisplayText->setModel(mNameModel);
    cboDisplayText->hide();
    // The design width of the boxes: 10650 - 2600 - 2250 = 5800. layOutAddFrame gets the same 5800
    // from a page that is 8050 wide, and recomputes it when the page changes size.
    const int boxW = kMinWidth - 2600 - 2250;
    usrFldPlace(txtDisplayText, 1665, 840, boxW, 315);
    usrFldPlace(cboDisplayText, 1665, 840, boxW, 315);
    usrFldPlace(new QLabel("Description: ", add), 300, 1260, 1300, 315);
    txtUFDescription = new QLineEdit(add);
    txtUFDescription->setObjectName("txtUFDescription");
    usrFldPlace(txtUFDescription, 1665, 1260, boxW, 315);
    auto* Label5 = new QLabel("<----  limit width for visibility.---->", add);
    Label5->setObjectName("Label5");
    usrFldPlace(Label5, 1665, 1650, 3500, 255);
    cmdCreateUF = button(add, "cmdCreateUF", "Create");
    cmdCreateUF->setEnabled(false);
    // With boxW at 5800 the button starts at 1665 + 5800 - 2200 = 5265 and ends at 6365, which is
    // 1100 short of the right edge of the description box at 7465.
    usrFldPlace(cmdCreateUF, 1665 + boxW - 1100 - 1100, 1620, 1100, 345);
    auto* fraAutoComplete = new QGroupBox("Auto-Complete", add);
    fraAutoComplete->setObjectName("fraAutoComplete");
    auto* ah = new QHBoxLayout(fraAutoComplete);
    // The frame's design height holds its title and one row of options: the
    // options take the room under the title, not the default margins as well.
    ah->setContentsMargins(twipsToPixels(120), 0, twipsToPixels(120), 0);
    optAuto[0] = new QRadioButton("&On", fraAutoComplete);
    optAuto[0]->setObjectName("optAuto0");
    optAuto[1] = new QRadioButton("O&ff", fraAutoComplete);
    optAuto[1]->setObjectName("optAuto1");
    ah->addWidget(optAuto[0]);
    ah->addWidget(optAuto[1]);
    usrFldPlace(fraAutoComplete, 1665, 60, 2700, 660);
    // A larger font than the design's gets the height the options need.
    if (fraAutoComplete->minimumSizeHint().height() > fraAutoComplete->height())
        fraAutoComplete->resize(fraAutoComplete->width(), fraAutoComplete->minimumSizeHint().height());
    TabStrip1->addTab(add, "Add");

    auto* search = new QWidget;
    search->setObjectName("fraTab1");
    mFraTab[1] = search;
    auto* sg = new QGridLayout(search);
    optSearchType[0] = new QRadioButton("Search the Field Name", search);
    optSearchType[0]->setObjectName("optSearchType0");
    optSearchType[1] = new QRadioButton("Search the Field Contents", search);
    optSearchType[1]->setObjectName("optSearchType1");
    optSearchType[0]->setChecked(true);
    sg->addWidget(optSearchType[0], 0, 0);
    sg->addWidget(optSearchType[1], 0, 1);
    txtSearch = new QLineEdit(search);
    txtSearch->setObjectName("txtSearch");
    sg->addWidget(txtSearch, 1, 0, 1, 2);
    cmdSearch = button(search, "cmdSearch", "Search");
    cmdSearch->setEnabled(false);
    sg->addWidget(cmdSearch, 1, 2);
    lstSearch = new QListView(search);
    lstSearch->setObjectName("lstSearch");
    lstSearch->setUniformItemSizes(true);
    lstSearch->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The rows of this model run parallel to mSearchUFText: a row shows the description and the
    // name, and the same index there gives the bare name that cmdUse_Click looks up. Whoever
    // clears or fills one must do so with the other.
    mSearchModel = new QStringListModel(this);
    lstSearch->setModel(mSearchModel);
    sg->addWidget(lstSearch, 2, 0, 1, 2);
    lblSrchResults = new QLabel(search);
    lblSrchResults->setObjectName("lblSrchResults");
    sg->addWidget(lblSrchResults, 3, 0);
    cmdUse = button(search, "cmdUse", "Use");
    cmdUse->setEnabled(false);
    cmdSearchCancel = button(search, "cmdCancel", "Cancel");
    sg->addWidget(cmdUse, 2, 2, Qt::AlignTop);
    sg->addWidget(cmdSearchCancel, 3, 2);
    TabStrip1->addTab(search, "Search");

    // Lower part: the value list and the occurrences, or the prompt.
    lblUserFieldNamePrompt = new QLabel(
        "To view or edit an existing User Field, type the name into the Name field, or double-click the Name field "
        "to list all existing User Fields.  Click on the Search tab to locate User Fields based on partial names, "
        "or possible values.   To add a new User Field, type the name into the Name field, and click the Create "
        "button.",
        mClient);
    lblUserFieldNamePrompt->setObjectName("lblUserFieldNamePrompt");
    lblUserFieldNamePrompt->setWordWrap(true);
    // Half of the 7600 width is 3800, so starting at 10650 / 2 - 3800 = 1525 centres the prompt.
    // layOut repeats the sum with the current width.
    usrFldPlace(lblUserFieldNamePrompt, kMinWidth / 2 - 3800, 3000, 7600, 1500);
    tabFieldContents = new QTabWidget(mClient);
    tabFieldContents->setObjectName("tabFieldContents");
    mLowerPart = tabFieldContents;
    auto* values = new QWidget;
    values->setObjectName("fraUserFieldContents1");
    auto* vg = new QGridLayout(values);
    vg->addWidget(new QLabel("Current Values:", values), 0, 0);
    // Row i of this list is value i of mUserField. Adding, removing, moving and sorting change
    // both at the same index, because the later calls pass the list's row straight to the record.
    lstValues = new QListWidget(values);
    lstValues->setObjectName("lstValues");
    vg->addWidget(lstValues, 1, 0, 6, 1);
    cmdUp = button(values, "cmdUp", QString::fromUtf8("\u25B2"));
    cmdDown = button(values, "cmdDown", QString::fromUtf8("\u25BC"));
    cmdUp->setEnabled(false);
    cmdDown->setEnabled(false);
    cmdSortFieldValues[0] = button(values, "cmdSortFieldValues0", "A-Z");
    cmdSortFieldValues[1] = button(values, "cmdSortFieldValues1", "Z-A");
    vg->addWidget(cmdUp, 1, 1);
    vg->addWidget(cmdDown, 2, 1);
    vg->addWidget(cmdSortFieldValues[0], 3, 1);
    vg->addWidget(cmdSortFieldValues[1], 4, 1);
    vg->addWidget(new QLabel("Add/Edit a Value:", values), 7, 0);
    txtAddValue = new QLineEdit(values);
    txtAddValue->setObjectName("txtAddValue");
    vg->addWidget(txtAddValue, 8, 0);
    auto* vb = new QHBoxLayout;
    cmdAddValue = button(values, "cmdAddValue", "&Add");
    cmdEditSaveValue = button(values, "cmdEditSaveValue", "&Edit");
    cmdRemoveValue = button(values, "cmdRemoveValue", "&Remove");
    cmdMakeDefault = button(values, "cmdMakeDefault", "Set &Default");
    for (QPushButton* b : {cmdAddValue, cmdEditSaveValue, cmdRemoveValue, cmdMakeDefault})
        vb->addWidget(b);
    vg->addLayout(vb, 9, 0, 1, 2);
    vg->addWidget(new QLabel("Default Value:", values), 10, 0);
    lblDefaultVal = new QLabel(values);
    lblDefaultVal->setObjectName("lblDefaultVal");
    vg->addWidget(lblDefaultVal, 11, 0);
    tabFieldContents->addTab(values, "Edit User Field");

    auto* occ = new QWidget;
    occ->setObjectName("fraUserFieldContents2");
    auto* og = new QGridLayout(occ);
    og->addWidget(new QLabel("Insertables that contain this UserField: ", occ), 0, 0);
    og->addWidget(new QLabel("Other User Fields that contain this UserField: ", occ), 0, 1);
    treeUFOccurrencesInIns = new QTreeView(occ);
    treeUFOccurrencesInIns->setObjectName("treeUFOccurrencesInIns");
    treeUFOccurrencesInIns->setHeaderHidden(true);
    treeUFOccurrencesInIns->setUniformRowHeights(true);
    treeUFOccurrencesInIns->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTreeModel = new QStandardItemModel(this);
    treeUFOccurrencesInIns->setModel(mTreeModel);
    lstUFOccurrencesInUF = new QListView(occ);
    lstUFOccurrencesInUF->setObjectName("lstUFOccurrencesInUF");
    lstUFOccurrencesInUF->setUniformItemSizes(true);
    lstUFOccurrencesInUF->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mOccurrenceListModel = new QStringListModel(this);
    lstUFOccurrencesInUF->setModel(mOccurrenceListModel);
    og->addWidget(treeUFOccurrencesInIns, 1, 0);
    og->addWidget(lstUFOccurrencesInUF, 1, 1);
    // The tree and the list take half the frame's width each.
    og->setColumnStretch(0, 1);
    og->setColumnStretch(1, 1);
    tabFieldContents->addTab(occ, "View Occurrences");
    // The panel starts at 2940 and is 7635 - 3300 = 4335 high. It takes the same place as the
    // prompt, and vShowValuesFrame shows one or the other.
    usrFldPlace(tabFieldContents, 120, 2940, kMinWidth - 315, kMinHeight - 3300);

    // The order is fixed by cmdMainButtons_Click, which knows the buttons by index: 0 saves and
    // closes, 1 cancels, 2 opens the help.
    const char* captions[3] = {"O&K", "&Cancel", "&Help"};
    for (int i = 0; i < 3; ++i) {
        cmdMainButtons[i] = button(mClient, "cmdMainButtons" + QString::number(i), captions[i]);
        usrFldPlace(cmdMainButtons[i], kMinWidth - 2100, 240 + 480 * i, 1800, 375);
        connect(cmdMainButtons[i], &QPushButton::clicked, this, [this, i] { cmdMainButtons_Click(i); });
    }
    for (QWidget* f : mFraTab)
        f->installEventFilter(this);
    resize(twipsToPixels(kMinWidth), twipsToPixels(kMinHeight));
    // A direct call, because Qt holds back the resize event of a window that is not shown yet. The
    // menu bar and client area would otherwise have no proper geometry until the window appears.
    layOut();

    // textChanged also fires for setText made by code. Places that fill the name box without
    // wanting a look-up set bIgnoreEvents first, while setValues and the Backspace handling rely
    // on the signal.
    connect(txtDisplayText, &QLineEdit::textChanged, this, &frmUsrFldEdit::txtDisplayText_Change);
    connect(txtDisplayText, &QLineEdit::editingFinished, this, [this] { LoadUFOccurrences(); });
    txtDisplayText->installEventFilter(this);
    cboDisplayText->installEventFilter(this);
    cboDisplayText->lineEdit()->installEventFilter(this);
    // activated comes from a user's pick and not from setCurrentIndex, so selecting a row in code
    // does not run this handler. It does change the edit text, which is why the next connection
    // has to test bIgnoreEvents.
    connect(cboDisplayText, &QComboBox::activated, this,
            [this](int i) { cboDisplayText_Click(cboDisplayText->itemText(i)); });
    connect(cboDisplayText, &QComboBox::editTextChanged, this, [this](const QString& t) {
        // The hidden list also changes its text when LoadUFNames or vShowUserField selects a row.
        // Such changes must not start a look-up, as that would replace the field being shown.
        if (bIgnoreEvents || !cboDisplayText->isVisible())
            return;
        mUFSearchText = t;
        LookupUserField(QString());
        // Showing a field with a default value goes through lstValues_Click, which sets mChanged.
        // The flag is taken back because the user has only looked a field up and edited nothing.
        mChanged = false;
    });
    connect(txtUFDescription, &QLineEdit::textChanged, this, &frmUsrFldEdit::txtUFDescription_Change);
    connect(cmdCreateUF, &QPushButton::clicked, this, &frmUsrFldEdit::cmdCreateUF_Click);
    for (int i = 0; i < 2; ++i)
        connect(optAuto[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // A switch between the two options toggles both buttons, one off and one on. Acting on
            // the one that goes on runs optAuto_Click once per switch.
            if (on)
                optAuto_Click(i);
        });
    connect(TabStrip1, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 0)
            txtDisplayText->setFocus();
        else
            txtSearch->setFocus();
    });
    connect(tabFieldContents, &QTabWidget::currentChanged, this, [this](int i) {
        // Opening the occurrences page refreshes it. LoadUFOccurrences returns at once when the
        // lists already belong to the name in the box, so going back and forth between the pages
        // does not query again.
        if (i == 1)
            LoadUFOccurrences();
    });

    // The value list.
    connect(lstValues, &QListWidget::itemClicked, this, [this] { lstValues_Click(); });
    connect(lstValues, &QListWidget::itemDoubleClicked, this, [this] { cmdEditSaveValue_Click(); });
    connect(cmdAddValue, &QPushButton::clicked, this, &frmUsrFldEdit::cmdAddValue_Click);
    connect(cmdEditSaveValue, &QPushButton::clicked, this, &frmUsrFldEdit::cmdEditSaveValue_Click);
    connect(cmdRemoveValue, &QPushButton::clicked, this, &frmUsrFldEdit::cmdRemoveValue_Click);
    connect(cmdUp, &QPushButton::clicked, this, &frmUsrFldEdit::cmdUp_Click);
    connect(cmdDown, &QPushButton::clicked, this, &frmUsrFldEdit::cmdDown_Click);
    connect(cmdMakeDefault, &QPushButton::clicked, this, &frmUsrFldEdit::cmdMakeDefault_Click);
    connect(cmdSortFieldValues[0], &QPushButton::clicked, this, [this] { SortListBox(true); });
    connect(cmdSortFieldValues[1], &QPushButton::clicked, this, [this] { SortListBox(false); });
    connect(txtAddValue, &QLineEdit::textChanged, this, [this](const QString& t) {
        // During an edit the typed text is written straight into the current list item, and the
        // record receives it at Save. Outside an edit, text in the box is a value not yet added,
        // so mAddValueEdited makes OK ask before leaving it behind. An emptied box does not set
        // the flag.
        if (mEditingValue) {
            if (QListWidgetItem* it = lstValues->currentItem())
                it->setText(t);
        } else if (!t.isEmpty()) {
            mAddValueEdited = true;
        }
    });

    // The search.
    connect(txtSearch, &QLineEdit::textChanged, this, [this](const QString& t) {
        // Results belong to the text that found them. Once it changes, the lines, the parallel
        // names and the count go, and Use is disabled as there is no row left for it to take.
        mSearchModel->setStringList({});
        mSearchUFText.clear();
        lblSrchResults->clear();
        cmdUse->setEnabled(false);
        cmdSearch->setEnabled(!t.isEmpty());
    });
    connect(txtSearch, &QLineEdit::returnPressed, this, [this] {
        if (txtSearch->text().isEmpty())
            return;
        cmdSearch_Click();
        txtSearch->setFocus();
        // Leaves the searched text selected, so the next typing replaces it and a second Enter
        // repeats the search.
        txtSearch->selectAll();
    });
    for (QRadioButton* r : optSearchType)
        connect(r, &QRadioButton::toggled, this, [this] {
            // The two search types answer different questions, so the former results are dropped.
            // cmdUse_Click checks its row against mSearchUFText and does nothing when the lists
            // are empty.
            mSearchModel->setStringList({});
            mSearchUFText.clear();
        });
    connect(cmdSearch, &QPushButton::clicked, this, &frmUsrFldEdit::cmdSearch_Click);
    connect(lstSearch, &QListView::clicked, this, [this] { cmdUse->setEnabled(lstSearch->currentIndex().isValid()); });
    connect(lstSearch, &QListView::doubleClicked, this, &frmUsrFldEdit::cmdUse_Click);
    connect(cmdUse, &QPushButton::clicked, this, &frmUsrFldEdit::cmdUse_Click);
    connect(cmdSearchCancel, &QPushButton::clicked, this, [this] { TabStrip1->setCurrentIndex(0); });

    // mCanChange comes from setValues, so the value controls stay disabled up to then, and the
    // prompt is shown in place of the panel.
    vShowValuesFrame(false);
    mAddValueEdited = false;
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmUsrFldEdit::~frmUsrFldEdit() = default;

// ---- placement and size rules ----

void frmUsrFldEdit::restorePlacement()
{
    // Uses the same name, "frmUsrFldEdit", under which done() saves the position. The two have to
    // agree or the stored placement is not found.
    vPlaceFromStoredPosition(this, "frmUsrFldEdit", geometry(), kMinWidth, kMinHeight);
}

// Keeps the window at or above 10650 by 7635 twips, which is 710 by 509 pixels at 15 twips to the
// pixel. Width and height are corrected one after the other, each correction causing a new resize
// event. A window too small in both directions therefore passes here three times before it is laid
// out.
void frmUsrFldEdit::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    // A minimized window keeps its layout: it cannot take the smallest size.
    if (isMinimized())
        return;
    const int W = usrFldTwips(width()), H = usrFldTwips(height());
    // Too small: back to the smallest size; the resize that follows lays out.
    if (W < kMinWidth) {
        resize(twipsToPixels(kMinWidth), height());
        return;
    }
    if (H < kMinHeight) {
        resize(width(), twipsToPixels(kMinHeight));
        return;
    }
    layOut();
}

// Stretches the window's parts to its current size; left and top edges that do not depend on the
// size are read back from the widgets. At the smallest width the tabs end at 120 + 8150 = 8270,
// and the column of main buttons begins at 10650 - 2100 = 8550.
void frmUsrFldEdit::layOut()
{
    const int W = usrFldTwips(width()), H = usrFldTwips(height());
    const int menuH = menuBar->sizeHint().height();
    menuBar->setGeometry(0, 0, width(), menuH);
    mClient->setGeometry(0, menuH, width(), qMax(0, height() - menuH));
    // The menu bar and client area follow any size, but the parts inside keep their last places
    // below the minimum. resizeEvent then enlarges the window and the layout is run again.
    if (W < kMinWidth || H < kMinHeight)
        return;
    // H is the height of the whole window, menu bar included, while the panel lies in the client
    // area below the bar. It ends at 2940 + H - 3300 = H - 360, and those 360 twips are what the
    // menu bar and the bottom margin share.
    usrFldPlace(tabFieldContents, usrFldTwips(tabFieldContents->x()), usrFldTwips(tabFieldContents->y()), W - 315, H - 3300);
    for (QPushButton* b : cmdMainButtons)
        usrFldPlace(b, W - 2100, usrFldTwips(b->y()), usrFldTwips(b->width()), usrFldTwips(b->height()));
    usrFldPlace(TabStrip1, usrFldTwips(TabStrip1->x()), usrFldTwips(TabStrip1->y()), W - 2500, usrFldTwips(TabStrip1->height()));
    usrFldPlace(lblUserFieldNamePrompt, W / 2 - 3800, usrFldTwips(lblUserFieldNamePrompt->y()), usrFldTwips(lblUserFieldNamePrompt->width()),
          usrFldTwips(lblUserFieldNamePrompt->height()));
}

// Runs from eventFilter when the "Add" page is resized. The tab widget decides the page's size
// itself, so the width is not known in layOut and has to be taken from the page's own resize
// event.
void frmUsrFldEdit::layOutAddFrame()
{
    // The name box, the name list and the description box are 2250 narrower
    // than their frame; "Create" ends 1100 before the description box does.
    const int fw = usrFldTwips(mFraTab[0]->width());
    const int boxW = fw - 2250;
    // The hidden one of the name box and name list is sized as well, so that a swap between them
    // shows no change of width.
    for (QWidget* w : std::initializer_list<QWidget*>{txtDisplayText, cboDisplayText, txtUFDescription})
        usrFldPlace(w, usrFldTwips(w->x()), usrFldTwips(w->y()), boxW, usrFldTwips(w->height()));
    const int createW = usrFldTwips(cmdCreateUF->width());
    const int descRight = usrFldTwips(txtUFDescription->x()) + boxW;
    usrFldPlace(cmdCreateUF, descRight - 1100 - createW, usrFldTwips(cmdCreateUF->y()), createW, usrFldTwips(cmdCreateUF->height()));
}

bool frmUsrFldEdit::isAutoComplete() const { return optAuto[0]->isChecked(); }

// Prepares the window for one library and one field. The specialty and the right to change are set
// first, because reading the names, the look-up and the enabling of controls depend on them. Call
// it before display().
void frmUsrFldEdit::setValues(const QString& UFText, const QString& Specialty)
{
    mSpecialty = Specialty;
    // Without gCustVars there is no right to change anything, and the window opens for browsing.
    mCanChange = gCustVars && gCustVars->CanChange();
    restorePlacement();
    LoadUFNames();
    // Completion is switched on silently. optAuto_Click would otherwise move the focus and start a
    // look-up before the name has been put in the box.
    bIgnoreEvents = true;
    optAuto[0]->setChecked(true);
    bIgnoreEvents = false;
    setWindowTitle("User Field Editor - " + Specialty + " Library");
    if (!mCanChange) {
        // Browsing only: nothing in the window writes.
        for (QWidget* w : std::initializer_list<QWidget*>{cmdCreateUF, txtUFDescription, txtAddValue, cmdAddValue,
                                                          cmdEditSaveValue, cmdRemoveValue, cmdUp, cmdDown,
                                                          cmdSortFieldValues[0], cmdSortFieldValues[1],
                                                          cmdMakeDefault})
            w->setEnabled(false);
    }
    // Must stay last: the text change starts the look-up that fills the window, and it needs the
    // library, the names and the completion mode set above. An empty name leaves an empty box
    // unchanged, so no signal fires and the prompt stays.
    txtDisplayText->setText(UFText);
}

// Runs the window modally and returns the name that done() stored, or an empty text when no stored
// field is held. The occurrence cache is dropped first, since insertables may have changed between
// two showings under the same name.
QString frmUsrFldEdit::display()
{
    mOccurrencesText.clear();
    mOccurrencesFilled = false;
    exec();
    return mResult;
}

// Reads the library's field names into the drop-down list. On a failed read the error is logged
// without a message and the former list stays as it was.
void frmUsrFldEdit::LoadUFNames()
{
    EditorRows rows;
    QString err;
    if (!selectRows(editorConnection(), "select UFText from UserFields where specialty = ? order by UFText",
                    {mSpecialty}, rows, &err)) {
        vWriteErrorLog("Error in frmUsrFldEdit.LoadUFNames: 0 " + err);
        return;
    }
    QStringList names;
    names.reserve(rows.size());
    for (const QVariantList& r : rows)
        names << r.value(0).toString();
    // The former state is kept and put back, so the method can be called by code that already has
    // the events switched off, as cmdCreateUF_Click does. Selecting row 0 changes the list's edit
    // text, which must not start a look-up.
    const bool was = bIgnoreEvents;
    bIgnoreEvents = true;
    mNameModel->setStringList(names);
    if (!names.isEmpty())
        cboDisplayText->setCurrentIndex(0);
    bIgnoreEvents = was;
}

// Empties what the window shows of a field and brings back the prompt. mUserField itself is
// untouched; LookupUserField replaces it afterwards. The description is cleared with events off,
// or the empty text would be written into the record still held and count as a change.
void frmUsrFldEdit::ClearUserFieldValues()
{
    lstValues->clear();
    cmdUp->setEnabled(false);
    cmdDown->setEnabled(false);
    const bool was = bIgnoreEvents;
    bIgnoreEvents = true;
    txtUFDescription->clear();
    bIgnoreEvents = was;
    lblDefaultVal->clear();
    vShowValuesFrame(false);
}

void frmUsrFldEdit::disableForm()
{
    for (QWidget* w : std::initializer_list<QWidget*>{txtDisplayText, txtAddValue, txtUFDescription, lstValues,
                                                      optAuto[0], optAuto[1], cmdAddValue, cmdMainButtons[0],
                                                      cmdMainButtons[1], cmdMainButtons[2], cmdMakeDefault,
                                                      cmdRemoveValue, cboDisplayText})
        w->setEnabled(false);
}

// Shows the value panel or the prompt, and enables the value controls when the panel is shown and
// changes are allowed. To show a field, call it before fillValues, which turns Edit and Remove off
// again when no value is selected. The other order would leave both enabled without a selection.
void frmUsrFldEdit::vShowValuesFrame(bool show)
{
    tabFieldContents->setVisible(show);
    lblUserFieldNamePrompt->setVisible(!show);
    const bool edit = show && mCanChange;
    for (QWidget* w : std::initializer_list<QWidget*>{cmdAddValue, cmdEditSaveValue, cmdRemoveValue, txtAddValue})
        w->setEnabled(edit);
    lstValues->setEnabled(show);
}

// Replaces the record with an unsaved one, discarding the former record and its unsaved entries.
// Stored fields come in through LookupUserField and its Load instead.
void frmUsrFldEdit::newField(const QString& text)
{
    mUserField = std::make_unique<CKZVUserField>();
    if (!text.isEmpty())
        mUserField->setUFText(text);
}

// Tells whether the library has a field of exactly this name. An empty name gives false without a
// query. A failed read is reported to the user and gives false too, so the result alone does not
// tell the two apart.
bool frmUsrFldEdit::bUFExists(const QString& text)
{
    if (text.isEmpty())
        return false;
    EditorRows rows;
    QString err;
    if (!selectRows(editorConnection(), "select UFText from UserFields where Specialty = ? and UFText = ?",
                    {mSpecialty, text}, rows, &err)) {
        logError("bUFExists", err, true);
        return false;
    }
    return !rows.isEmpty();
}

void frmUsrFldEdit::txtDisplayText_Change()
{
    // Stored before the events test, so that mUFSearchText follows the box even when code fills
    // it. The look-up and showNameList take the name from there.
    mUFSearchText = txtDisplayText->text();
    if (bIgnoreEvents)
        return;
    if (isAutoComplete()) {
        // The look-up offers Create when no field begins with the typed name.
        cmdCreateUF->setEnabled(false);
        LookupUserField(QString());
        // The look-up may have selected a default value, which counts as a change. Finding a field
        // is no edit, so OK must not save because of it.
        mChanged = false;
    } else {
        // A typed name is a new field until Create stores it.
        const QString t = txtDisplayText->text();
        // Every change of the text makes a new record. Had the former one been kept, a stored
        // field would still sit behind a name that is no longer its own.
        newField(t);
        const bool exists = bUFExists(t);
        cmdCreateUF->setEnabled(!t.isEmpty() && !exists && mCanChange);
    }
}

// Finds a field and shows it. With a text given, as from the search page, the name must match
// exactly. With an empty argument mUFSearchText is used, first as an exact name and then as a
// beginning. With the fields AGE and AGENT, "AGE" shows AGE, while "AGEN" has no exact match and
// completes to AGENT. When nothing matches, the record stays new under the typed name and Create
// is offered.
void frmUsrFldEdit::LookupUserField(const QString& text)
{
    ClearUserFieldValues();
    const QString s = text.isEmpty() ? mUFSearchText : text;
    if (s.isEmpty())
        return;
    // Replaced before the query, so a failed read leaves an empty record behind the emptied window
    // and not the field shown before.
    mUserField = std::make_unique<CKZVUserField>();
    EditorRows rows;
    QString err;
    if (!selectRows(editorConnection(), "select UFText from UserFields where Specialty = ? and UFText = ?",
                    {mSpecialty, s}, rows, &err)) {
        logError("LookupUserField", err, true);
        return;
    }
    // The search by beginning belongs to typing alone. mid(1) drops the first character of the
    // "contains" pattern, its leading wildcard, so a name has to start with the typed text. Of
    // several matches the first in name order is taken.
    if (rows.isEmpty() && text.isEmpty()) {
        if (!selectRows(editorConnection(),
                        QString("select UFText from UserFields where Specialty = ? and UFText like ?") +
                            kLikeEscape + " order by UFText",
                        {mSpecialty, likeContains(s).mid(1)}, rows, &err)) {
            logError("LookupUserField", err, true);
            return;
        }
    }
    if (!rows.isEmpty()) {
        // Loads by the name as the database returned it, not as typed. After a completion the two
        // differ in length, and they may differ in case.
        mUserField->Load(rows.first().value(0).toString(), mSpecialty);
        vShowUserField();
        return;
    }
    mUserField->setUFText(s);
    cmdCreateUF->setEnabled(mCanChange);
}

// Shows the loaded record: panel, description, name with its completion, values and the matching
// row of the name list. On return bIgnoreEvents is false, whatever it was before.
void frmUsrFldEdit::vShowUserField()
{
    vShowValuesFrame(true);
    bIgnoreEvents = true;
    txtUFDescription->setText(mUserField->UFName());
    // A selection at the end of the box is an earlier completion, not something the user typed.
    // The typed part therefore ends where the selection starts.
    const QString typed = txtDisplayText->hasSelectedText()
                              ? txtDisplayText->text().left(txtDisplayText->selectionStart())
                              : txtDisplayText->text();
    const int typedLength = typed.size();
    txtDisplayText->setText(mUserField->UFText());
    // Selects the completed tail backwards, so the cursor stays behind the typed part and the next
    // key replaces the tail. With "AGE" typed and AGENT found, setSelection(5, -2) selects "NT"
    // and leaves the cursor at 3. A name that does not begin with the typed text, such as one from
    // the search page, gets a cursor position and no selection.
    if (mUserField->UFText().size() > typedLength && mUserField->UFText().startsWith(typed, Qt::CaseInsensitive))
        txtDisplayText->setSelection(mUserField->UFText().size(), typedLength - mUserField->UFText().size());
    else
        txtDisplayText->setCursorPosition(qMin(typedLength, txtDisplayText->text().size()));
    bIgnoreEvents = false;
    fillValues();
    // Brings the hidden name list to the same field, so it opens at the right row. The model is
    // the list's own, so an index in names is a row there. A field missing from the names read
    // earlier leaves the row as it is.
    const QStringList names = mNameModel->stringList();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(mUserField->UFText(), Qt::CaseInsensitive) == 0) {
            bIgnoreEvents = true;
            cboDisplayText->setCurrentIndex(i);
            bIgnoreEvents = false;
            break;
        }
}

// Rebuilds the value list from the record, in the record's order, and finds the default value.
// mDefaultIndex is the row of the default, or -1 for none; should several values be marked, the
// last one wins. Without a default nothing is selected, so the buttons that act on a selected
// value are disabled.
void frmUsrFldEdit::fillValues()
{
    lstValues->clear();
    mDefaultIndex = -1;
    for (int i = 0; i < mUserField->UFValueCount(); ++i) {
        lstValues->addItem(mUserField->UFValue(i));
        if (mUserField->UFDefault(i)) {
            lstValues->setCurrentRow(i);
            lblDefaultVal->setText(mUserField->UFValue(i));
            mDefaultIndex = i;
            cmdMakeDefault->setText("Clear Default");
            cmdMakeDefault->setEnabled(mCanChange);
        }
    }
    if (mDefaultIndex < 0) {
        lstValues->setCurrentRow(-1);
        cmdMakeDefault->setText("Set Default");
        cmdMakeDefault->setEnabled(false);
        cmdRemoveValue->setEnabled(false);
        cmdEditSaveValue->setEnabled(false);
    } else {
        // Showing a default selects it, and a selection counts as a change.
        lstValues_Click();
    }
}

// Gives the name box, the name list and the "Add" page behaviour their widgets do not have.
// Returning true swallows an event; the other branches fall through, so that the widget still
// handles the key or the focus change itself.
bool frmUsrFldEdit::eventFilter(QObject* watched, QEvent* event)
{
    // Swallowed, because the box would otherwise use the double-click to select a word while it is
    // being hidden.
    if (watched == txtDisplayText && event->type() == QEvent::MouseButtonDblClick) {
        showNameList(true);
        return true;
    }
    if (watched == txtDisplayText && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // With completion on, the box's own Backspace would delete the selected tail, and the
        // look-up would complete the same name again. The typed part is shortened instead: "AGE"
        // with "NT" selected becomes "AG". With completion off the box handles the key as usual.
        if (k->key() == Qt::Key_Backspace && isAutoComplete()) {
            const QString typed = txtDisplayText->hasSelectedText()
                                      ? txtDisplayText->text().left(txtDisplayText->selectionStart())
                                      : txtDisplayText->text();
            if (!typed.isEmpty()) {
                txtDisplayText->setText(typed.left(typed.size() - 1));
                txtDisplayText->setCursorPosition(typed.size() - 1);
            }
            const bool was = bIgnoreEvents;
            bIgnoreEvents = true;
            txtUFDescription->clear();
            bIgnoreEvents = was;
            return true;
        }
    }
    if ((watched == cboDisplayText || watched == cboDisplayText->lineEdit()) && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
            // The list has not moved yet when the key arrives here. Events are muted while it
            // moves, and the zero timer runs the look-up afterwards, when currentText is the new
            // row.
            bIgnoreEvents = true;
            QTimer::singleShot(0, this, [this] {
                mUFSearchText = cboDisplayText->currentText();
                LookupUserField(QString());
                bIgnoreEvents = false;
            });
        }
    }
    // An open drop-down takes the focus from the list, and that must not close it. For other
    // losses the test waits until the focus has settled, since it may just be passing between the
    // list and its edit line.
    if ((watched == cboDisplayText || watched == cboDisplayText->lineEdit()) && event->type() == QEvent::FocusOut &&
        !cboDisplayText->view()->isVisible()) {
        QTimer::singleShot(0, this, [this] {
            if (cboDisplayText->isVisible() && !cboDisplayText->hasFocus())
                showNameList(false);
        });
    }
    if (watched == mFraTab[0] && event->type() == QEvent::Resize)
        layOutAddFrame();
    return QDialog::eventFilter(watched, event);
}

// Swaps the name box and the name list. On the way back the name is copied from mUFSearchText with
// events off, because the list's own handlers have already looked it up.
void frmUsrFldEdit::showNameList(bool show)
{
    if (show) {
        txtDisplayText->hide();
        cboDisplayText->show();
        cboDisplayText->setFocus();
    } else {
        const bool was = bIgnoreEvents;
        bIgnoreEvents = true;
        txtDisplayText->setText(mUFSearchText);
        bIgnoreEvents = was;
        cboDisplayText->hide();
        txtDisplayText->show();
    }
}

// Takes over a name picked from the list; setting the box starts the look-up through
// txtDisplayText_Change. If events were muted, the pick came from an arrow key: the list then
// stays open for further steps, and the timer set in eventFilter does the look-up.
void frmUsrFldEdit::cboDisplayText_Click(const QString& text)
{
    mUFSearchText = text;
    const bool was = bIgnoreEvents;
    txtDisplayText->setText(text);
    if (!was) {
        cboDisplayText->hide();
        txtDisplayText->show();
    } else {
        bIgnoreEvents = false;
    }
    if (!was && isAutoComplete())
        mChanged = false;
}

// Index 0 turns completion on and looks up the current name at once. Index 1 turns it off, after
// which the typed text stands for a new field.
void frmUsrFldEdit::optAuto_Click(int index)
{
    if (bIgnoreEvents)
        return;
    if (index == 0) {
        txtDisplayText->setFocus();
        // Disabled before the look-up and not after it, as the look-up enables Create again when
        // it finds no field.
        cmdCreateUF->setEnabled(false);
        LookupUserField(QString());
    } else {
        // The description of a field found by the completion goes with it; one
        // typed for a new name (none found) is the user's and stays.
        const bool fieldShown = !tabFieldContents->isHidden();
        const QString description = txtUFDescription->text();
        vShowValuesFrame(false);
        const QString typed = txtDisplayText->hasSelectedText()
                                  ? txtDisplayText->text().left(txtDisplayText->selectionStart())
                                  : txtDisplayText->text();
        // Cuts off the completed tail, leaving what the user typed: "AGENT" with "NT" selected
        // becomes "AGE".
        if (!typed.isEmpty())
            txtDisplayText->setText(typed);
        // Called directly because setText sends no signal when the text stays the same. The call
        // makes the new record and sets Create for the typed name.
        txtDisplayText_Change();
        const bool was = bIgnoreEvents;
        bIgnoreEvents = true;
        txtUFDescription->setText(fieldShown ? QString() : description);
        bIgnoreEvents = was;
        // The new record made just above has no description, and the box was filled with events
        // off. The kept text therefore has to be written into the record here.
        if (mUserField && !fieldShown)
            mUserField->setUFName(description);
    }
}

// The "Description" box holds the record's UFName, and the "Name" box its UFText; the two are
// easily mixed up. Text set by code is ignored, so that showing a field does not count as changing
// it.
void frmUsrFldEdit::txtUFDescription_Change()
{
    if (bIgnoreEvents)
        return;
    mChanged = true;
    if (mUserField)
        mUserField->setUFName(txtUFDescription->text());
}

// Stores the typed name as a new field. Name and description are both required, and after the save
// the name list is read again and the empty value panel opens, so values can be added at once.
void frmUsrFldEdit::cmdCreateUF_Click()
{
    if (!mCanChange)
        return;
    const QString name = txtDisplayText->text();
    if (name.isEmpty()) {
        ui::MsgBox("You must enter a Name for the UserField before one can be created.", ui::OKOnly);
        TabStrip1->setCurrentIndex(0);
        txtDisplayText->setFocus();
        return;
    }
    if (txtUFDescription->text().isEmpty()) {
        ui::MsgBox("You must enter a Description for the [" + name + "] UserField before it can be created.",
                   ui::OKOnly);
        TabStrip1->setCurrentIndex(0);
        txtUFDescription->setFocus();
        return;
    }
    // Asked again at the click, since the button's state dates from the last change of the name
    // and the field may have been added elsewhere since then.
    if (bUFExists(name)) {
        ui::MsgBox("The User Field [" + name + "] already exists.", ui::OKOnly);
        return;
    }
    // Starts from a fresh record, so that nothing of a field shown before goes into the new one.
    newField(name);
    mUserField->setUFName(txtUFDescription->text());
    if (!mUserField->Save()) {
        logError("cmdCreateUF_Click", mUserField->lastError(), true);
        // After a failed save the record is made anew, so it still counts as not created and OK
        // keeps asking for Create. Its description is missing then, but the next press of Create
        // takes it from the box again.
        newField(name);
        return;
    }
    cmdCreateUF->setEnabled(false);
    const bool was = bIgnoreEvents;
    bIgnoreEvents = true;
    LoadUFNames();
    bIgnoreEvents = was;
    vShowValuesFrame(true);
    fillValues();
}

// Checks the entries and saves the field; true means the window may close. A missing name or
// description, a value typed but not added, a field not yet created, a "No" from the user and a
// failed save give false and keep the window open. If nothing was changed, or changes are not
// allowed, it returns true without writing.
bool frmUsrFldEdit::UpdateUFChanges()
{
    const QString name = txtDisplayText->text();
    if (name.isEmpty()) {
        ui::MsgBox("The primary field in this operation is the Displayed Text, you must provide a value before "
                   "continuing.",
                   ui::OKOnly);
        TabStrip1->setCurrentIndex(0);
        txtDisplayText->setFocus();
        return false;
    }
    if (txtUFDescription->text().isEmpty()) {
        ui::MsgBox("Please enter a descriptive term before continuing.", ui::OKOnly);
        TabStrip1->setCurrentIndex(0);
        txtUFDescription->setFocus();
        return false;
    }
    if (mAddValueEdited &&
        ui::MsgBox("You have edited a value in the \"Add Value\" area, but you have not added it to the list. "
                   "Continue?",
                   ui::YesNo, "Add Value") == ui::No)
        return false;
    if (!mUserField) {
        ui::MsgBox("Unable to save.  UserField object does not exist.", ui::OKOnly);
        vWriteErrorLog("frmUsrFldEdit.UpdateUFChanges: Unable to save.  UserField object does not exist.");
        return true;
    }
    if (mUserField->isNew()) {
        // Only Create makes a field: saving this object would store an empty or a second field.
        ui::MsgBox("Press Create to add the User Field [" + name + "] before saving.", ui::OKOnly);
        return false;
    }
    if (mChanged && mCanChange) {
        EditorRows rows;
        QString err;
        // Fields stand in insertable text as their name in braces. Searching for "{AGE}" and not
        // for "AGE" keeps texts with {AGENT} out of the count. The user is asked before a field in
        // use is changed.
        if (!selectRows(editorConnection(),
                        QString("select count(*) from Insertables where specialty = ? and insText like ?") +
                            kLikeEscape,
                        {mSpecialty, likeContains("{" + mUserField->UFText() + "}")}, rows, &err)) {
            logError("UpdateUFChanges", err, true);
            return false;
        }
        const long count = rows.isEmpty() ? 0 : rows.first().value(0).toLongLong();
        if (count > 0 &&
            ui::MsgBox("There are " + QString::number(count) +
                           " Insertables that contain this UserField.  Are you certain you wish to change this "
                           "UserField?\n\n(To view the occurrences, click No, then click the 'View Occurrences' Tab)",
                           ui::YesNo + ui::Question, QString()) == ui::No)
            return false;
        if (!mUserField->Save()) {
            // Nothing was written (the record logged why); the entries stay in the window.
            if (!mUserField->changedElsewhere().isEmpty()) {
                // The first of the changed items decides which control is passed along with the
                // message: the description box, or else the value list.
                const bool description = mUserField->changedElsewhere().first() == "Description";
                vTellChangedElsewhere("user field", mUserField->changedElsewhere(),
                                      description ? static_cast<QWidget*>(txtUFDescription) : lstValues);
            } else if (mUserField->deletedElsewhere()) {
                vTellDeletedElsewhere("user field", nullptr);
            } else {
                logError("UpdateUFChanges", mUserField->lastError(), true);
            }
            return false;
        }
    }
    return true;
}

void frmUsrFldEdit::cmdMainButtons_Click(int index)
{
    if (index == 0) {
        if (!UpdateUFChanges())
            return;
        accept();
    } else if (index == 1) {
        // Dropping the record before reject() makes done() hand back an empty text, so the caller
        // sees that no field was chosen.
        mUFSearchText.clear();
        mUserField.reset();
        reject();
    } else {
        vShowHelp(26);
    }
}

void frmUsrFldEdit::closeEvent(QCloseEvent* e)
{
    // QDialog answers a close by rejecting, which leads to done(). The window's cross therefore
    // also stores the position and sets the result.
    QDialog::closeEvent(e);
}

// The common way out: accept, reject and closing all end here. The result is set before the base
// class ends exec(), because display() reads it right after that. The position is stored in twips,
// the unit of the minimum sizes.
void frmUsrFldEdit::done(int r)
{
    // Only a stored field is handed back: a typed, never created name is none.
    mResult = mUserField && !mUserField->isNew() ? mUserField->UFText() : QString();
    vSaveFormPosition(this, "frmUsrFldEdit", usrFldTwips(width()), usrFldTwips(height()), usrFldTwips(x()), usrFldTwips(y()));
    QDialog::done(r);
}

// ---- the value list ----

void frmUsrFldEdit::lstValues_Click()
{
    // While a value is being edited, or the selection is being cleared by cmdMakeDefault_Click,
    // the buttons must keep their state. This test also keeps such moments from counting as a
    // change.
    if (mEditingValue)
        return;
    const int p = lstValues->currentRow();
    if (p >= 0 && lstValues->currentItem()->isSelected()) {
        cmdMakeDefault->setText("Set Default");
        cmdMakeDefault->setEnabled(mCanChange);
        cmdRemoveValue->setEnabled(mCanChange);
        cmdEditSaveValue->setEnabled(mCanChange);
    }
    const int n = lstValues->count();
    // Up needs a row above and Down a row below. Of three values, row 0 gets Down alone, row 1
    // gets both and row 2 gets Up alone; a single value gets neither.
    cmdUp->setEnabled(mCanChange && n >= 2 && p >= 1);
    cmdDown->setEnabled(mCanChange && n >= 2 && p >= 0 && p < n - 1);
    // Selecting a value already counts as a change. Code that merely shows a field resets the flag
    // afterwards, as txtDisplayText_Change does.
    mChanged = true;
}

// setCurrentRow does not send itemClicked, so the click handler is called by hand to bring the
// buttons in line with the new row.
void frmUsrFldEdit::selectValue(int row)
{
    lstValues->setCurrentRow(row);
    lstValues_Click();
}

// Puts the typed text into the list and the record at the same position. From the second row on,
// the new value goes before the selected one; with the first row or nothing selected it goes to
// the end. For A, B, C and a new X, selecting B gives A, X, B, C, and selecting A gives A, B, C,
// X.
void frmUsrFldEdit::cmdAddValue_Click()
{
    if (!mUserField)
        return;
    const QString text = txtAddValue->text();
    const int p = lstValues->currentItem() && lstValues->currentItem()->isSelected() ? lstValues->currentRow() : -1;
    if (p >= 1) {
        lstValues->insertItem(p, text);
        mUserField->AddValue(text, p);
    } else {
        lstValues->addItem(text);
        mUserField->AddValue(text, -1);
    }
    txtAddValue->setFocus();
    txtAddValue->selectAll();
    mChanged = true;
    // The text stays in the box, selected, but has been added now, so OK need not ask about it.
    mAddValueEdited = false;
}

// One button with two jobs, told apart by its caption: "&Edit" starts an edit and anything else
// saves it. Changing the caption in one place alone breaks the switch. A double-click in the list
// also comes here, even in a window that only browses, so the right to change is tested here as
// well.
void frmUsrFldEdit::cmdEditSaveValue_Click()
{
    if (!mUserField || !mCanChange)
        return;
    if (cmdEditSaveValue->text() == "&Edit") {
        QListWidgetItem* it = lstValues->currentItem();
        if (!it || !it->isSelected())
            return;
        // Set before the box is filled. Otherwise the text change would be taken for a new value
        // typed by the user, and OK would ask about it.
        mEditingValue = true;
        txtAddValue->setText(it->text());
        txtAddValue->selectAll();
        txtAddValue->setFocus();
        // The typed text goes into the current item, so the current row must not change during an
        // edit. Disabling the list holds it in place.
        lstValues->setEnabled(false);
        cmdEditSaveValue->setText("&Save");
        cmdAddValue->setEnabled(false);
        cmdRemoveValue->setEnabled(false);
    } else {
        cmdEditSaveValue->setText("&Edit");
        const int p = lstValues->currentRow();
        // Must come before the box is cleared: with the flag still set, clear() would write an
        // empty text into the list item just edited.
        mEditingValue = false;
        txtAddValue->clear();
        mAddValueEdited = false;
        lstValues->setEnabled(true);
        cmdAddValue->setEnabled(true);
        cmdRemoveValue->setEnabled(true);
        mChanged = true;
        // The list item already has the new text from the typing, and the record gets it here.
        if (p >= 0)
            mUserField->setUFValue(p, lstValues->item(p)->text());
    }
}

// Removes the selected value from the record and the list, then selects its neighbour so that
// several can be removed in a row. Without a selected value it does nothing.
void frmUsrFldEdit::cmdRemoveValue_Click()
{
    QListWidgetItem* it = lstValues->currentItem();
    if (!mUserField || !it || !it->isSelected())
        return;
    const int p = lstValues->currentRow();
    mUserField->DeleteValue(p);
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete lstValues->takeItem(p);
    // Keeps mDefaultIndex on the same value. With the default at row 3, removing row 1 moves it to
    // 2, removing row 3 leaves no default, and removing row 4 changes nothing.
    if (p == mDefaultIndex) {
        mDefaultIndex = -1;
        lblDefaultVal->clear();
    } else if (p < mDefaultIndex) {
        --mDefaultIndex;
    }
    if (lstValues->count() == 0) {
        cmdRemoveValue->setEnabled(false);
        cmdUp->setEnabled(false);
        cmdDown->setEnabled(false);
    } else {
        // Selects the row above the removed one. After the first row it selects the new first row,
        // the value that moved up.
        selectValue(p == 0 ? 0 : p - 1);
    }
    txtAddValue->setFocus();
    mChanged = true;
}

// Moves a value to a neighbouring row in both the record and the list. `from` and `to` must differ
// by one, as the default is corrected by a plain exchange. With the default at 2, moving 2 to 1
// puts it at 1, and moving 1 to 2 pushes it up to 1 as well.
void frmUsrFldEdit::moveValue(int from, int to)
{
    // The values move with their record and value numbers, which the save matches on.
    mUserField->MoveValue(from, to);
    QListWidgetItem* it = lstValues->takeItem(from);
    lstValues->insertItem(to, it);
    if (mDefaultIndex == from)
        mDefaultIndex = to;
    else if (mDefaultIndex == to)
        mDefaultIndex = from;
    selectValue(to);
}

void frmUsrFldEdit::cmdUp_Click()
{
    QListWidgetItem* it = lstValues->currentItem();
    if (!mUserField || !it || !it->isSelected())
        return;
    const int p = lstValues->currentRow();
    if (p > 0)
        moveValue(p, p - 1);
}

void frmUsrFldEdit::cmdDown_Click()
{
    QListWidgetItem* it = lstValues->currentItem();
    if (!mUserField || !it || !it->isSelected())
        return;
    const int p = lstValues->currentRow();
    if (p < lstValues->count() - 1)
        moveValue(p, p + 1);
}

// Sets the selected value as the default, or clears the default; the caption tells which. The
// comparison expects "Set Default" without the ampersand, the form lstValues_Click writes whenever
// a value is selected, so the caption has to be kept the same in both places.
void frmUsrFldEdit::cmdMakeDefault_Click()
{
    if (!mUserField)
        return;
    if (cmdMakeDefault->text().compare("Set Default", Qt::CaseInsensitive) == 0) {
        const int p = lstValues->currentRow();
        if (p < 0)
            return;
        mDefaultIndex = p;
        lblDefaultVal->setText(lstValues->item(p)->text());
        mUserField->setUFDefault(p, true);
        mChanged = true;
        // The selection is dropped, as the button now acts on mDefaultIndex and no longer on a
        // row. The flag makes lstValues_Click return at once should it run meanwhile, which would
        // turn the caption back.
        mEditingValue = true;
        lstValues->clearSelection();
        lstValues->setCurrentRow(-1);
        mEditingValue = false;
        cmdMakeDefault->setText("Clear &Default");
    } else {
        if (mDefaultIndex == -1)
            return;
        mDefaultIndex = -1;
        lblDefaultVal->clear();
        // Row -1 with false stands for no default at all, matching the -1 in mDefaultIndex.
        mUserField->setUFDefault(-1, false);
        mChanged = true;
        mEditingValue = true;
        lstValues->clearSelection();
        lstValues->setCurrentRow(-1);
        mEditingValue = false;
        cmdMakeDefault->setEnabled(false);
        cmdMakeDefault->setText("Set &Default");
    }
}

// Sorts a list of row numbers and applies it to the record, the list and the default. order[i] is
// the old row of the value that comes to place i. "10 mg", "2 mg", "5 mg" ascending gives order 1,
// 2, 0, and a default at old row 0 moves to row 2. Sorted as text, "10 mg" would stay first.
void frmUsrFldEdit::SortListBox(bool ascending)
{
    if (!mUserField)
        return;
    const int n = lstValues->count();
    QString remembered;
    if (lstValues->currentItem() && lstValues->currentItem()->isSelected())
        remembered = lstValues->currentItem()->text();
    QList<int> order;
    QStringList texts;
    for (int i = 0; i < n; ++i) {
        order << i;
        texts << lstValues->item(i)->text();
    }
    bool numeric = n > 0;
    QList<double> numbers(n);
    // Stops at the first value without a leading number, and then all are compared as text without
    // regard to case. Numbers are used only when every value has one, so the two kinds of
    // comparison do not mix.
    for (int i = 0; i < n && numeric; ++i)
        numeric = leadingNumber(texts[i], &numbers[i]);
    auto greater = [&](int a, int b) {
        if (numeric)
            return numbers[a] > numbers[b];
        return texts[a].compare(texts[b], Qt::CaseInsensitive) > 0;
    };
    auto less = [&](int a, int b) {
        if (numeric)
            return numbers[a] < numbers[b];
        return texts[a].compare(texts[b], Qt::CaseInsensitive) < 0;
    };
    // Exchanges a pair only when it is strictly out of order, so equal values cause no swap by
    // themselves. The work grows with the square of the number of values.
    for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j)
            if (ascending ? greater(order[i], order[j]) : less(order[i], order[j]))
                std::swap(order[i], order[j]);
    // The values keep their record and value numbers in the new order.
    mUserField->ReorderValues(order);
    lstValues->clear();
    int select = -1;
    for (int i = 0; i < n; ++i) {
        lstValues->addItem(texts[order[i]]);
        // The selection is found again by its text. Of several values with the same text the last
        // one gets it.
        if (!remembered.isNull() && texts[order[i]].compare(remembered, Qt::CaseInsensitive) == 0)
            select = i;
    }
    // order lists old rows by new place, so the place at which the old default row stands is its
    // new row.
    if (mDefaultIndex >= 0)
        mDefaultIndex = order.indexOf(mDefaultIndex);
    if (select >= 0)
        lstValues->setCurrentRow(select);
    lstValues->scrollToTop();
    mChanged = true;
}

// ---- search and occurrences ----

void frmUsrFldEdit::cmdSearch_Click()
{
    // Both searches return the name first and the description second, so the code that fills the
    // list serves both. The contents search joins the fields for the description, and distinct
    // gives a field one line even if several of its values match.
    const QString t = txtSearch->text();
    EditorRows rows;
    QString err;
    bool ok;
    if (optSearchType[1]->isChecked())
        ok = selectRows(editorConnection(),
                        QString("select distinct v.UFText, f.UFName from UserFieldValues v inner join UserFields f "
                                "on v.UFText = f.UFText and v.Specialty = f.Specialty where v.UFValue like ?") +
                            kLikeEscape + " and f.Specialty = ?",
                        {likeContains(t), mSpecialty}, rows, &err);
    else
        ok = selectRows(editorConnection(),
                        QString("select distinct UFText, UFName from UserFields where (UFText like ?") + kLikeEscape +
                            " or UFName like ?" + kLikeEscape + ") and specialty = ?",
                        {likeContains(t), likeContains(t), mSpecialty}, rows, &err);
    // Cleared before the outcome is known, so neither a failed nor an empty search leaves results
    // of the former one to be picked.
    mSearchModel->setStringList({});
    mSearchUFText.clear();
    if (!ok) {
        // No count claimed for a search that gave no answer; a lost or busy
        // server was said already, in its own words.
        lblSrchResults->clear();
        if (!bServerUnavailableTold(editorConnection(), err))
            ui::MsgBox("0" + err + ".", ui::OKOnly);
        vWriteErrorLog("Error in frmUsrFldEdit.cmdSearch_Click: 0" + err + ".");
        return;
    }
    if (rows.isEmpty()) {
        lblSrchResults->setText("No items found.");
        return;
    }
    QStringList lines;
    for (const QVariantList& r : rows) {
        // The line reads as "description [name]". The bare name goes to the same index in
        // mSearchUFText, so it need not be cut out of the line later.
        lines << r.value(1).toString() + " [" + r.value(0).toString() + "]";
        mSearchUFText << r.value(0).toString();
    }
    mSearchModel->setStringList(lines);
    lblSrchResults->setText(QString::number(lines.size()) + " items found.");
}

void frmUsrFldEdit::cmdUse_Click()
{
    const int row = lstSearch->currentIndex().row();
    // Row -1 means nothing is selected. The upper bound covers a list emptied since the button was
    // enabled.
    if (row < 0 || row >= mSearchUFText.size())
        return;
    const QString text = mSearchUFText[row];
    // Given a text, the look-up accepts just this exact name, so a field beginning with the same
    // letters cannot be shown in its place.
    LookupUserField(text);
    TabStrip1->setCurrentIndex(0);
    // Completion is switched on with events off, as the field is already shown and optAuto_Click
    // would look it up a second time.
    bIgnoreEvents = true;
    optAuto[0]->setChecked(true);
    bIgnoreEvents = false;
    cmdCreateUF->setEnabled(false);
    txtDisplayText->deselect();
    LoadUFOccurrences();
}

// Lists where the named field is used: insertables in a tree of three levels, and other user
// fields whose values contain it. The result is kept for the name it was read for, compared
// without regard to case, so repeated calls cost nothing.
void frmUsrFldEdit::LoadUFOccurrences()
{
    const QString f = txtDisplayText->text();
    if (mOccurrencesFilled && f.compare(mOccurrencesText, Qt::CaseInsensitive) == 0)
        return;
    // The override cursor is stacked by Qt, so each way out after this line has to restore it
    // once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    treeUFOccurrencesInIns->hide();
    const QString needle = "{" + f + "}";
    EditorRows rows;
    QString err;
    if (!selectRows(editorConnection(),
                    QString("select level1, level2, level3, insText from Insertables where specialty = ? and insText "
                            "like ?") +
                        kLikeEscape,
                    {mSpecialty, likeContains(needle)}, rows, &err)) {
        vWriteErrorLog("Error in frmUsrFldEdit.LoadUFOccurrences: 0: " + err);
        QApplication::restoreOverrideCursor();
        return;
    }
    // The tree is built whole, then handed to the view in one piece.
    auto* model = new QStandardItemModel(this);
    QHash<QString, QStandardItem*> nodes;
    for (const QVariantList& r : rows) {
        // A row counts only if the name stands in its text with both braces. "{AGE} years"
        // qualifies for AGE, and "{AGENT}" does not.
        if (!r.value(3).toString().contains(needle, Qt::CaseInsensitive))
            continue;
        const QString l1 = r.value(0).toString(), l2 = r.value(1).toString(), l3 = r.value(2).toString();
        // The keys carry the whole path. Equal names under different parents stay apart, as with
        // "2:Exam:Heart" and "2:Plan:Heart". Insertables with the same three levels share one
        // leaf.
        const QString k1 = "1:" + l1, k2 = "2:" + l1 + ":" + l2, k3 = "3:" + l1 + ":" + l2 + ":" + l3;
        QStandardItem* n1 = nodes.value(k1);
        if (!n1) {
            n1 = new QStandardItem(l1);
            n1->setData(k1, Qt::UserRole);
            model->appendRow(n1);
            nodes.insert(k1, n1);
        }
        QStandardItem* n2 = nodes.value(k2);
        if (!n2) {
            n2 = new QStandardItem(l2);
            n2->setData(k2, Qt::UserRole);
            n1->appendRow(n2);
            nodes.insert(k2, n2);
        }
        if (!nodes.contains(k3)) {
            auto* n3 = new QStandardItem(l3);
            n3->setData(k3, Qt::UserRole);
            n2->appendRow(n3);
            nodes.insert(k3, n3);
        }
    }
    if (model->rowCount() == 0) {
        auto* empty = new QStandardItem("No Insertables contain this User Field");
        empty->setData("emptynotice", Qt::UserRole);
        model->appendRow(empty);
    }
    if (!selectRows(editorConnection(),
                    QString("select UFText, UFValue from UserFieldValues where specialty = ? and UFValue like ?") +
                        kLikeEscape,
                    {mSpecialty, likeContains(needle)}, rows, &err)) {
        // The new model is not in the view yet. Its parent is the dialog, so without this it would
        // stay until the dialog is destroyed.
        delete model;
        vWriteErrorLog("Error in frmUsrFldEdit.LoadUFOccurrences: 0: " + err);
        QApplication::restoreOverrideCursor();
        return;
    }
    QStringList fields;
    for (const QVariantList& r : rows)
        if (r.value(1).toString().contains(needle, Qt::CaseInsensitive))
            fields << r.value(0).toString();
    // The view gets the new model before the old one is deleted. setModel does not delete the
    // former model, so that is done here.
    treeUFOccurrencesInIns->setModel(model);
    delete mTreeModel;
    mTreeModel = model;
    treeUFOccurrencesInIns->expandAll();
    if (fields.isEmpty()) {
        mOccurrenceListModel->setStringList({"No User Fields contain this User Field"});
        // The single line is a notice and not a field, so the list is disabled to keep it from
        // being selected.
        lstUFOccurrencesInUF->setEnabled(false);
    } else {
        mOccurrenceListModel->setStringList(fields);
        lstUFOccurrencesInUF->setEnabled(true);
    }
    // Recorded after both reads have succeeded. A failed read returns earlier and leaves the cache
    // alone, so the next call tries again.
    mOccurrencesText = f;
    mOccurrencesFilled = true;
    treeUFOccurrencesInIns->show();
    QApplication::restoreOverrideCursor();
}

// The lines as shown, description and bracketed name, and not the bare names held in
// mSearchUFText.
QStringList frmUsrFldEdit::searchResults() const { return mSearchModel->stringList(); }
// Holds the notice line when no field was found, so a list of one entry does not prove an
// occurrence. A field appears once for each of its values that contains the name.
QStringList frmUsrFldEdit::occurrenceFields() const { return mOccurrenceListModel->stringList(); }
