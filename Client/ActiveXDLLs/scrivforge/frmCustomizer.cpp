// The customizer window: layout, first set-up, placement and size rules,
// specialty list and switch, element type, use modes, Reset, menus, closing.
#include "frmCustomizer.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "LibrarySpecialty.h"
#include "Module1.h"
#include "SQLData.h"
#include "clsMenu.h"
#include "modHelp.h"
#include "settings.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"

using namespace scrivforge;

namespace {
const char* const kDiscardQuestion = "The element in the editor has changes that are not saved. Discard them?";

QLabel* makeLabel(QWidget* parent, const QString& text, bool bold, Qt::Alignment align = Qt::AlignLeft)
{
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    l->setAlignment(align | Qt::AlignVCenter);
    return l;
}

// Changes the weight and keeps the rest of the font. A bold group box hands its weight down to its
// children, which is why buttons and options inside the bold frames are set back to normal one by
// one.
void setBold(QWidget* w, bool bold)
{
    QFont f = w->font();
    f.setBold(bold);
    w->setFont(f);
}

int twips(int pixels) { return pixelsToTwips(pixels); }

// The element frames' controls stand this much lower than the design puts
// them, below the frame's title band (drawn above the border line here, not
// in it), and their text boxes are as much shorter.
constexpr int kBelowTitle = 210;
}  // namespace

// Registers the window as the current customizer once its controls stand. Closing hides the window
// and does not delete it, so its owner has to destroy it.
frmCustomizer::frmCustomizer(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("frmCustomizer");
    setWindowTitle("KZV Customizer");
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildControls();
    newTemplateRecord();
    newInsertableRecord();
    setCustomizerWindow(this);
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask, asked about by the window's own question at a
    // close of the program that can ask.
    programend::Holder entries;
    // The same test that closeEvent makes before it asks: write mode with unsaved changes.
    entries.unsaved = [this] { return UseMode() == 1 && mDirty; };
    entries.ask = [this] { return askDiscard(); };
    entries.fileStem = [] { return QString("customizer"); };
    programend::holdInput(this, entries);
}

frmCustomizer::~frmCustomizer()
{
    // The registration is cleared if it still points here; a window registered since then keeps
    // its own.
    if (customizerWindow() == this)
        setCustomizerWindow(nullptr);
}

// Takes the design's units, twips, relative to the parent widget, and converts them to pixels. The
// positions in buildControls are given in this unit.
void frmCustomizer::place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

// Places the controls by fixed coordinates, without layouts; resizeEvent later adjusts those that
// follow the window's size. The signals are connected near the end, so changes made to the
// controls before that run no change or click handler.
void frmCustomizer::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName("frmCustomizerClient");
    setCentralWidget(central);
    // The design client area; the size rules' smallest size is the window's least.
    central->setMinimumSize(0, 0);
    // The same 10560 by 7380 twips stand in resizeEvent and in Form_Load's placement call; the
    // three must be changed together.
    setMinimumSize(twipsToPixels(10560), twipsToPixels(7380));
    resize(twipsToPixels(15285), twipsToPixels(12045));

    // The design's places, with the frames of the two columns kept apart
    // (the design lets them share their borders) and each caption as wide as
    // it draws in the font in use.
    auto named = [](QWidget* w, const QString& name) {
        w->setObjectName(name);
        return w;
    };

    QLabel* lblLibrary = makeLabel(central, "Library:", true, Qt::AlignRight);
    place(lblLibrary, 1800, 45, 1260, 255);
    cboSpecialty = new QComboBox(central);
    named(cboSpecialty, "cboSpecialty");
    place(cboSpecialty, 3120, 0, 3135, 315);
    cboSpecialty->installEventFilter(this);

    fraSelect = new QGroupBox(central);
    named(fraSelect, "fraSelect");
    place(fraSelect, 40, 450, 3240, 2490);
    fraElement = new QGroupBox("Customize Element:", fraSelect);
    named(fraElement, "fraElement");
    setBold(fraElement, true);
    place(fraElement, 60, 120, 3135, 780);
    // Index 0 is Templates and 1 is Insertables. fraZorder uses the same indexes, and
    // optMnuType_Click relies on that to show the matching frame.
    optMnuType[0] = new QRadioButton("&Templates", fraElement);
    place(optMnuType[0], 1650, 360, 1380, 225);
    optMnuType[1] = new QRadioButton("&Insertables", fraElement);
    place(optMnuType[1], 105, 360, 1470, 225);
    fraClass = new QFrame(fraSelect);
    named(fraClass, "fraClass");
    place(fraClass, 120, 960, 3050, 1455);
    QLabel* lblGroup = makeLabel(fraClass, "Select a Class Group:", true);
    place(lblGroup, 75, 0, 2900, 240);
    cboItems = new QComboBox(fraClass);
    named(cboItems, "cboItems");
    place(cboItems, 0, 240, 3050, 315);
    QLabel* lblClass = makeLabel(fraClass, "Select a Class:", true);
    place(lblClass, 75, 720, 2900, 240);
    cboClassIns = new QComboBox(fraClass);
    named(cboClassIns, "cboClassIns");
    place(cboClassIns, 0, 960, 3050, 315);

    cmdMenu = new QPushButton("Select", central);
    named(cmdMenu, "cmdMenu");
    place(cmdMenu, 50, 2950, 3230, 585);

    Frame1 = new QGroupBox("What action would you like to perform?", central);
    named(Frame1, "Frame1");
    setBold(Frame1, true);
    place(Frame1, 3330, 450, 7070, 870);
    // The index is not the order on screen: 0 Browse, 1 Create Copy, 2 Edit, 3 Create New. It is
    // also not the value of UseMode(), where 1 means writing and 2 browsing.
    optUseMode[0] = new QRadioButton("&Browse", Frame1);
    place(optUseMode[0], 270, 360, 1560, 375);
    optUseMode[2] = new QRadioButton("&Edit", Frame1);
    place(optUseMode[2], 1950, 360, 1560, 360);
    optUseMode[1] = new QRadioButton("&Create Copy", Frame1);
    place(optUseMode[1], 3630, 360, 1560, 360);
    optUseMode[3] = new QRadioButton("Create &New", Frame1);
    place(optUseMode[3], 5310, 360, 1560, 360);

    fraMenu = new QGroupBox("Menus", central);
    named(fraMenu, "fraMenu");
    setBold(fraMenu, true);
    place(fraMenu, 3330, 1380, 5010, 2115);
    // The label tops lie 45 twips below those of the boxes, and the loop takes 45 off again, so
    // label and box start level: 465 - 45 = 420 for the first row.
    const int levelTops[3] = {420, 735, 1050};
    const int labelTops[3] = {465, 780, 1095};
    for (int i = 0; i < 3; ++i) {
        lblLevel[i] = makeLabel(fraMenu, QString("Level %1: ").arg(i + 1), false);
        named(lblLevel[i], QString("lblLevel_%1").arg(i));
        place(lblLevel[i], 120, labelTops[i] - 45, 780, 255);
        txtMenu[i] = new QLineEdit(fraMenu);
        named(txtMenu[i], QString("txtMenu_%1").arg(i));
        place(txtMenu[i], 930, levelTops[i], 3960, 300);
        txtMenu[i]->installEventFilter(this);
    }
    cmdMnuEdit = new QPushButton("&Menu Structure", fraMenu);
    named(cmdMnuEdit, "cmdMnuEdit");
    place(cmdMnuEdit, 3180, 1695, 1710, 315);
    QLabel* lblSeq = makeLabel(fraMenu, "Sequence Identifier: ", false, Qt::AlignRight);
    place(lblSeq, 60, 1725, 1935, 255);
    txtOrdinal = new QLineEdit(fraMenu);
    named(txtOrdinal, "txtOrdinal");
    place(txtOrdinal, 2025, 1710, 1065, 285);
    txtOrdinal->installEventFilter(this);

    fraMainButtons = new QGroupBox("Functions", central);
    named(fraMainButtons, "fraMainButtons");
    setBold(fraMainButtons, true);
    place(fraMainButtons, 8400, 1380, 2000, 2115);
    // The index is what cmdMainButtons_Click receives. The mode and rights methods switch 0 (Save)
    // and 1 (Delete) by number, so the order here must stay.
    const char* mainCaptions[4] = {"&Save", "&Delete", "&Help", "E&xit"};
    for (int i = 0; i < 4; ++i) {
        cmdMainButtons[i] = new QPushButton(mainCaptions[i], fraMainButtons);
        named(cmdMainButtons[i], QString("cmdMainButtons_%1").arg(i));
        setBold(cmdMainButtons[i], false);
        place(cmdMainButtons[i], 360, 300 + 450 * i, 1215, 360);
        connect(cmdMainButtons[i], &QPushButton::clicked, this, [this, i] { cmdMainButtons_Click(i); });
    }

    fraZorder[0] = new QGroupBox("Template", central);
    named(fraZorder[0], "fraZorder_0");
    setBold(fraZorder[0], true);
    place(fraZorder[0], 120, 7080, 10335, 2805);
    QLabel* lblTemplateName = makeLabel(fraZorder[0], "Template Name:", false, Qt::AlignRight);
    place(lblTemplateName, 60, 165 + kBelowTitle, 1485, 255);
    txtTemplateName = new QLineEdit(fraZorder[0]);
    named(txtTemplateName, "txtTemplateName");
    place(txtTemplateName, 1560, 120 + kBelowTitle, 4000, 315);
    cmdEditTemplate = new QPushButton("Edit &Template Items....", fraZorder[0]);
    named(cmdEditTemplate, "cmdEditTemplate");
    setBold(cmdEditTemplate, false);
    // As wide as its caption needs, at least as the design has it.
    place(cmdEditTemplate, 5640, 120 + kBelowTitle, std::max(2100, twips(cmdEditTemplate->sizeHint().width())), 315);
    cmdEditTemplate->setEnabled(false);
    txtClsList = new QPlainTextEdit(fraZorder[0]);
    named(txtClsList, "txtClsList");
    // The offset is added to the top and taken from the height, so the lower edge stays put: 735 +
    // 1785 = 2520, the same as 525 + 1995.
    place(txtClsList, 135, 525 + kBelowTitle, 9945, 1995 - kBelowTitle);

    fraZorder[1] = new QGroupBox("Insertable", central);
    named(fraZorder[1], "fraZorder_1");
    setBold(fraZorder[1], true);
    place(fraZorder[1], 50, 3555, 10335, 2805);
    cmdFlds[0] = new QPushButton("Add/Edit System Fie&ld", fraZorder[1]);
    named(cmdFlds[0], "cmdFlds_0");
    place(cmdFlds[0], 6120, 180 + kBelowTitle, 2010, 300);
    cmdFlds[1] = new QPushButton("&Add/Edit User Field", fraZorder[1]);
    named(cmdFlds[1], "cmdFlds_1");
    place(cmdFlds[1], 8160, 180 + kBelowTitle, 2010, 300);
    for (QPushButton* b : cmdFlds)
        setBold(b, false);
    // The two field buttons are as wide as their captions need with the
    // button's margins (the design's 2010 twips held them in the font of its
    // own system only, here "Add/Edit System Field" ran into its frame), a
    // gap apart, the right one ending where the design ends it.
    {
        const int top = 180 + kBelowTitle, right = 8160 + 2010, gap = 120;
        // Both buttons get the larger of the two widths needed. At 2010 they start at 8160 and
        // 10170 - 2010 - 120 - 2010 = 6030; at 2400 they start at 7770 and 5250, so they grow to
        // the left.
        int fieldW = 2010;
        for (QPushButton* b : cmdFlds)
            fieldW = std::max(fieldW, twips(b->sizeHint().width()));
        place(cmdFlds[1], right - fieldW, top, fieldW, 300);
        place(cmdFlds[0], right - fieldW - gap - fieldW, top, fieldW, 300);
    }
    mTxtInsText = new QPlainTextEdit(fraZorder[1]);
    named(mTxtInsText, "txtInsText");
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    mono.setBold(false);
    mTxtInsText->setFont(mono);
    mTxtInsText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(mTxtInsText, 120, 480 + kBelowTitle, 10065, 2265 - kBelowTitle);
    // Mouse events reach the viewport and key events the editor itself, so the filter is needed on
    // both for eventFilter to follow the cursor.
    mTxtInsText->viewport()->installEventFilter(this);
    mTxtInsText->installEventFilter(this);

    cmdValidator = new QPushButton("&Validator", central);
    named(cmdValidator, "cmdValidator");
    place(cmdValidator, 120, 6360, 1575, 270);
    cmdReset = new QPushButton("&Reset", central);
    named(cmdReset, "cmdReset");
    place(cmdReset, 8640, 6360, 1575, 270);
    cmdReset->setVisible(false);
    lblFileCaption = makeLabel(central, "File Name or ID:", false);
    named(lblFileCaption, "lblFileCaption");
    place(lblFileCaption, 2610, 6840, 1440, 270);
    lblFileName = makeLabel(central, QString(), false);
    named(lblFileName, "lblFileName");
    place(lblFileName, 4080, 6840, 3900, 270);
    lstClassIns = new QListWidget(central);
    named(lstClassIns, "lstClassIns");
    lstClassIns->addItem("Insertable Classes");
    place(lstClassIns, 720, 6840, 3140, 1230);
    lstClassIns->setVisible(false);

    for (int i = 0; i < 2; ++i)
        named(optMnuType[i], QString("optMnuType_%1").arg(i));
    for (int i = 0; i < 4; ++i)
        named(optUseMode[i], QString("optUseMode_%1").arg(i));
    for (QRadioButton* o : optMnuType)
        setBold(o, false);
    for (QRadioButton* o : optUseMode)
        setBold(o, false);

    // Menus.
    QMenu* file = menuBar()->addMenu("&File");
    mnuFileItems0 = file->addAction("E&xit");
    mnuFileItems0->setObjectName("mnuFileItems_0");
    connect(mnuFileItems0, &QAction::triggered, this, [this] { close(); });
    QMenu* helpMenu = menuBar()->addMenu("Help");
    const char* helpCaptions[5] = {"Overview of Customization", "Components of Templates && Insertables",
                                   "Customizing Templates", "Customizing Insertables", "Help Index"};
    for (int i = 0; i < 5; ++i) {
        mnuHelpItems[i] = helpMenu->addAction(helpCaptions[i]);
        mnuHelpItems[i]->setObjectName(QString("mnuHelpItems_%1").arg(i));
        connect(mnuHelpItems[i], &QAction::triggered, this, [this, i] { mnuHelp(i); });
    }

    // Events. Selections made from code run their handlers through
    // selectOption/selectComboIndex; these are the user's.
    connect(cboSpecialty, QOverload<int>::of(&QComboBox::activated), this, [this](int) { vSelectSpecialty(); });
    for (int i = 0; i < 2; ++i)
        connect(optMnuType[i], &QRadioButton::clicked, this, [this, i] { optMnuType_Click(i); });
    for (int i = 0; i < 4; ++i)
        connect(optUseMode[i], &QRadioButton::clicked, this, [this, i] { optUseMode_Click(i); });
    connect(cboItems, QOverload<int>::of(&QComboBox::activated), this, [this](int) { cboItems_Click(); });
    connect(cboClassIns, QOverload<int>::of(&QComboBox::activated), this, [this](int) { cboClassIns_Click(); });
    connect(cmdMenu, &QPushButton::clicked, this, [this] { cmdMenu_Click(); });
    connect(cmdMnuEdit, &QPushButton::clicked, this, [this] { cmdMnuEdit_Click(); });
    connect(cmdReset, &QPushButton::clicked, this, [this] { cmdReset_Click(); });
    connect(cmdEditTemplate, &QPushButton::clicked, this, [this] { executeEditTemplate(); });
    connect(cmdValidator, &QPushButton::clicked, this, [this] { cmdValidator_Click(); });
    for (int i = 0; i < 2; ++i)
        connect(cmdFlds[i], &QPushButton::clicked, this, [this, i] { cmdFlds_Click(i); });
    // Unlike activated and clicked above, textChanged also fires when code sets the text, so these
    // handlers run while an element is being loaded as well as during typing.
    connect(mTxtInsText, &QPlainTextEdit::textChanged, this, [this] { txtInsText_Change(); });
    connect(txtClsList, &QPlainTextEdit::textChanged, this, [this] { txtClsList_Change(); });
    for (int i = 0; i < 3; ++i)
        connect(txtMenu[i], &QLineEdit::textChanged, this, [this, i] { txtMenu_Change(i); });
    connect(txtOrdinal, &QLineEdit::textChanged, this, [this] { txtOrdinal_Change(); });
    connect(txtTemplateName, &QLineEdit::textChanged, this, [this] { txtTemplateName_Change(); });
    // Last, because it sets tooltips and enabled states on controls that must already exist.
    applyRights();
}

// Writes the text to the error log whether or not it is also shown to the user.
void frmCustomizer::reportError(const QString& where, const QString& what, bool show)
{
    const QString text = "Error in frmCustomizer." + where + ": " + what;
    if (show)
        ui::MsgBox(text, ui::OKOnly);
    vWriteErrorLog(text);
}

void frmCustomizer::selectOption(QRadioButton* option)
{
    // setChecked does not emit clicked, so the handler is called here. It runs even if the option
    // was already on, and returns at once while mSYSTEM_ACTION is set.
    option->setChecked(true);
    for (int i = 0; i < 2; ++i)
        if (option == optMnuType[i])
            optMnuType_Click(i);
    for (int i = 0; i < 4; ++i)
        if (option == optUseMode[i])
            optUseMode_Click(i);
}

void frmCustomizer::selectComboIndex(QComboBox* combo, int index)
{
    // setCurrentIndex does not emit activated, so the combo's handler is called below. An index of
    // -1 just clears the choice and runs none.
    combo->setCurrentIndex(index);
    if (index < 0)
        return;
    if (combo == cboSpecialty)
        vSelectSpecialty();
    else if (combo == cboItems)
        cboItems_Click();
    else if (combo == cboClassIns)
        cboClassIns_Click();
}

void frmCustomizer::setOptionCaptionsBold()
{
    for (QRadioButton* o : optUseMode)
        setBold(o, o->isChecked());
}

// --- Loading and first set-up -------------------------------------------

void frmCustomizer::Form_Load()
{
    // display() sets this flag at its end, so the set-up and the placement run once.
    if (gWindowInitialized)
        return;
    // The placement's default is the size before the first display.
    const QRect g = geometry();
    display();
    vPlaceFromStoredPosition(this, "frmCustomizer", g, 10560, 7380);
    // Both element frames are moved to the same spot, since one is shown at a time. The template
    // frame was built lower down, at 7080.
    place(fraZorder[0], 50, 3555, twips(fraZorder[0]->width()), twips(fraZorder[0]->height()));
    place(fraZorder[1], 50, 3555, twips(fraZorder[1]->width()), twips(fraZorder[1]->height()));
}

void frmCustomizer::display()
{
    if (gWindowInitialized)
        return;
    // A failure in here is reported and the set-up goes on, so the window still comes up in Browse
    // mode with an empty list.
    try {
        // A list that could not be read is said by the query class, and read
        // again when the window is shown again.
        if (getSpecialties()) {
            if (cboSpecialty->count() == 0)
                throw QString("5 Invalid procedure call or argument");
            selectComboIndex(cboSpecialty, 0);
        }
        QApplication::processEvents();
    } catch (const QString& e) {
        reportError("display", e);
    }
    mNewElement = false;
    // Starts on Insertables in Browse mode. gWindowInitialized is still false, so optMnuType_Click
    // leaves out its clearElements(); that is done once at the end.
    selectOption(optMnuType[1]);
    selectOption(optUseMode[0]);
    mSYSTEM_ACTION = true;
    setUseMode(2);
    mSYSTEM_ACTION = false;
    // Set before clearElements() and after the first selections: from now on the handlers treat a
    // change of type as the user's and clear the editor.
    gWindowInitialized = true;
    clearElements();
}

bool frmCustomizer::getSpecialties()
{
    // False means that the query failed, and mSpecialtiesFailed then makes eventFilter try again.
    // Without a valid connection, rows or usable names the result is true and the combo keeps what
    // it had.
    mSpecialtiesRead = false;
    if (!gCustVars->ConnectionISValid())
        return true;
    SQLData rs;
    mSpecialtiesFailed = false;
    if (!rs.SQL(gCustVars->Connection(), "select * from Lib where libtype=?", 0, 1, {QString("template")}) ||
        rs.ReadFailed()) {
        mSpecialtiesFailed = true;
        return false;
    }
    mSpecialtiesRead = true;
    if (rs.Eof())
        return true;
    QStringList specialties;
    // Row by row: a library name with "/" stays one entry.
    while (!rs.Eof()) {
        const QString specialty = specialtyFromLibraryName(rs.Data("LibraryName").toString());
        if (!specialty.isEmpty())
            specialties << specialty;
        rs.NextRow();
    }
    if (specialties.isEmpty())
        return true;
    // The old entries go when there are new ones to put in their place.
    cboSpecialty->clear();
    cboSpecialty->addItems(specialties);
    return true;
}

bool frmCustomizer::readSpecialtiesAgain()
{
    // A list read successfully is not read twice, so this can be called freely.
    if (mSpecialtiesRead)
        return true;
    if (!getSpecialties())
        return false;
    // findText gives -1 for a name not in the list, and qMax turns that into 0: the wanted
    // specialty is selected if it is there, otherwise the first.
    const int wanted = mWantedSpecialty.isEmpty() ? -1 : cboSpecialty->findText(mWantedSpecialty);
    if (cboSpecialty->count() > 0)
        selectComboIndex(cboSpecialty, qMax(0, wanted));
    return true;
}

// --- Specialty switch ---------------------------------------------------

void frmCustomizer::vSelectSpecialty()
{
    try {
        gCustVars->setSpecialty(cboSpecialty->currentText());
        LoadClassGroupsCombo();
        // The class list is rebuilt if it was read for another specialty; choosing the same one
        // again keeps the user's class.
        if (gCustVars->Specialty() != mClassListSpecialty) {
            cboItems->clear();
            cboClassIns->clear();
            LoadClassesCombo(QString());
            if (cboClassIns->count() > 0)
                selectComboIndex(cboClassIns, 0);
        }
        // The menu belongs to both the specialty and the element type, so it is loaded again for
        // the current table; Insertables also have class groups to refresh.
        if (gCurrentTable == "Templates") {
            repaint();
            vLoadMenu();
        } else if (gCurrentTable == "Insertables") {
            LoadClassGroupsCombo();
            repaint();
            vLoadMenu();
        }
        QApplication::processEvents();
    } catch (const QString& e) {
        reportError("cboSpecialty_Click", e);
    }
}

bool frmCustomizer::eventFilter(QObject* watched, QEvent* event)
{
    // The Library list that could not be read is read again as the user
    // turns to it, before it opens or moves.
    if (watched == cboSpecialty && mSpecialtiesFailed &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress))
        readSpecialtiesAgain();
    // Ctrl+F1 on the Library list opens the library console. The key is consumed, so the combo
    // does not see it.
    if (watched == cboSpecialty && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_F1 && (k->modifiers() & Qt::ControlModifier)) {
            openLibraryConsole();
            return true;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (watched == txtMenu[i] && event->type() == QEvent::FocusIn) {
            QLineEdit* box = txtMenu[i];
            // Queued so that it runs after the focus change and a mouse press that caused it have
            // been handled; a press would otherwise set the cursor and drop the selection. With
            // the box as context, the call is dropped if the box is destroyed first.
            QMetaObject::invokeMethod(box, [box] { box->selectAll(); }, Qt::QueuedConnection);
        }
    }
    if (watched == txtOrdinal && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        const QString t = k->text();
        // Digits, the point and backspace pass; every other character is dropped.
        if (!t.isEmpty() && t.at(0).isPrint()) {
            const QChar c = t.at(0);
            if (!(c >= '0' && c <= '9') && c != '.')
                return true;
        }
    }
    if ((watched == mTxtInsText->viewport() && event->type() == QEvent::MouseButtonRelease) ||
        (watched == mTxtInsText && event->type() == QEvent::KeyRelease)) {
        // A mouse release counts, and so do the cursor keys, Home and End. Releasing a letter key
        // does not, so plain typing does not run txtInsText_SelectionChanged().
        bool recognise = event->type() == QEvent::MouseButtonRelease;
        if (!recognise) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            recognise = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
                        key == Qt::Key_Home || key == Qt::Key_End;
        }
        if (recognise)
            txtInsText_SelectionChanged();
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmCustomizer::openLibraryConsole()
{
    if (!canChangeLibrary(false))
        return;
    auto& f = customizerEditors();
    // The factory may be unset, which is told to the user, or may return null, which is passed
    // over in silence. The console is destroyed when display() returns, so display() has to last
    // as long as the console is in use.
    if (!f.libraryConsole) {
        ui::MsgBox(editorNotAvailableText(CustomizerEditorNames::Console), ui::Information);
        return;
    }
    if (std::unique_ptr<LibraryConsole> console = f.libraryConsole(this))
        console->display();
}

// --- Element type -------------------------------------------------------

void frmCustomizer::optMnuType_Click(int Index)
{
    // mSYSTEM_ACTION marks option changes made by the program. The handlers of both option groups
    // return at once while it is set.
    if (mSYSTEM_ACTION)
        return;
    try {
        if (UseMode() == 1 && mNewElement) {
            const int answer = ui::MsgBox("By changing the type of object being edited, you will discard any "
                                          "un-saved changes.  Do you want to continue?",
                                          ui::OKCancel + ui::Question);
            // The click has already moved the option, so Cancel moves it back. With two options
            // the former one is 1 - Index, and the flag marks the change as the program's own.
            if (answer == ui::Cancel) {
                mSYSTEM_ACTION = true;
                optMnuType[Index]->setChecked(false);
                optMnuType[1 - Index]->setChecked(true);
                mSYSTEM_ACTION = false;
                return;
            }
        }
        setHourglass();
        // Hidden while the two frames change places and shown again further down, after the lists
        // and the menu are loaded.
        cmdFlds[0]->setVisible(false);
        cmdFlds[1]->setVisible(false);
        mTxtInsText->setVisible(false);
        txtTemplateName->setVisible(false);
        QApplication::processEvents();
        fraZorder[Index]->setVisible(true);
        fraZorder[Index]->raise();
        fraZorder[1 - Index]->setVisible(false);
        if (gWindowInitialized)
            clearElements();
        if (Index == 0) {
            // Set before vLoadMenu(), because gCurrentTable is what tells the other methods which
            // kind of element is being worked on.
            gCurrentTable = "Templates";
            fraZorder[0]->setVisible(true);
            fraZorder[1]->setVisible(false);
            cboItems->setCurrentIndex(-1);
            cboItems->setEnabled(false);
            fraClass->setVisible(false);
            cboClassIns->setEnabled(false);
            cmdMenu->setText("Templates");
            repaint();
            vLoadMenu();
        } else {
            gCurrentTable = "Insertables";
            fraZorder[0]->setVisible(false);
            fraZorder[1]->setVisible(true);
            if (mClassListTable != "Insertables")
                LoadClassesCombo(QString());
            LoadClassGroupsCombo();
            fraClass->setVisible(true);
            if (cboItems->count() > 0)
                selectComboIndex(cboItems, 0);
            // Three cases follow: no classes at all clears the filter and turns Select off, a list
            // without a choice takes its first class, and an existing choice is kept. In the last
            // two the class handler runs afterwards.
            bool haveClass = true;
            if (cboClassIns->currentIndex() < 0) {
                if (cboClassIns->count() == 0)
                    LoadClassesCombo(QString());
                if (cboClassIns->count() == 0) {
                    haveClass = false;
                    mClassFilter.clear();
                    cmdMenu->setEnabled(false);
                } else {
                    mSYSTEM_ACTION = true;
                    cboClassIns->setCurrentIndex(0);
                    mSYSTEM_ACTION = false;
                    mClassFilter = cboClassIns->currentText();
                }
            } else {
                mClassFilter = cboClassIns->currentText();
            }
            if (haveClass && cboClassIns->count() > 0) {
                if (cboClassIns->currentIndex() >= 0)
                    cboClassIns_Click();
                else
                    selectComboIndex(cboClassIns, 0);
            }
        }
        cmdFlds[0]->setVisible(true);
        cmdFlds[1]->setVisible(true);
        txtClsList->setVisible(true);
        mTxtInsText->setVisible(true);
        txtTemplateName->setVisible(true);
        setBold(optMnuType[Index], true);
        setBold(optMnuType[1 - Index], false);
        // A new element not yet saved keeps Select and Reset off, so that the editor is not
        // refilled over it.
        if (mNewElement) {
            cmdMenu->setEnabled(false);
            cmdReset->setEnabled(false);
        }
    } catch (const QString& e) {
        reportError("optMnuType_Click", e);
    }
    // Reached after success and after an error. The Cancel path returns before the hourglass is
    // set, so the two calls stay paired.
    setNormalPointer();
}

// --- Use modes ----------------------------------------------------------

int frmCustomizer::UseMode() const { return gUseMode; }

void frmCustomizer::setUseMode(int n)
{
    // Mode 1 opens the editor for writing, mode 2 locks it for browsing. The flag is not counted:
    // the methods called here clear it on their way out, so nothing that needs its cover may
    // follow them.
    mSYSTEM_ACTION = true;
    if (n == 1) {
        vEnableControls();
        // A new identifier is made if none is shown: a number for templates, a file name for
        // insertables. An element opened for editing shows its own and keeps it.
        if (lblFileName->text().isEmpty()) {
            mNewFileName = gCurrentTable == "Templates" ? QString::number(lGetNewTemplateID()) : getNewFileName();
            lblFileName->setText(mNewFileName);
        }
    } else if (n == 2) {
        vShowUseMode();
        // Leaving write mode drops the mark for unsaved changes, so the question about them must
        // be asked before this is called.
        mDirty = false;
    }
    gUseMode = n;
    mSYSTEM_ACTION = false;
    // Last, because the methods above enable the Save and Delete buttons without regard to rights,
    // and this takes them away again from a user who may not change the library.
    applyRights();
}

void frmCustomizer::vShowUseMode()
{
    mSYSTEM_ACTION = true;
    if (!optUseMode[0]->isChecked())
        optUseMode[0]->setChecked(true);
    setOptionCaptionsBold();
    // Goes back to the stored element's name; an identifier made for a new, unsaved element
    // disappears from the window here.
    lblFileName->setText(mLoadedFileName);
    cmdEditTemplate->setEnabled(false);
    cboClassIns->setEnabled(true);
    cboItems->setEnabled(true);
    vSetMenuEditable();
    mSYSTEM_ACTION = false;
}

void frmCustomizer::vSetMenuEditable()
{
    // Whatever the name suggests, this locks the boxes. They become read-only and not disabled, so
    // their text can still be selected and scrolled, and the palette gives them the look of a
    // locked field.
    const QPalette locked = [this] {
        QPalette p = palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        p.setColor(QPalette::Text, p.color(QPalette::WindowText));
        return p;
    }();
    for (QLineEdit* t : txtMenu) {
        t->setReadOnly(true);
        t->setPalette(locked);
    }
    mTxtInsText->setReadOnly(true);
    mTxtInsText->setPalette(locked);
    txtClsList->setReadOnly(true);
    txtClsList->setPalette(locked);
    txtOrdinal->setReadOnly(true);
    txtOrdinal->setPalette(locked);
    txtTemplateName->setReadOnly(true);
    txtTemplateName->setPalette(locked);
    cmdMainButtons[1]->setEnabled(false);
    cmdMainButtons[0]->setEnabled(false);
    cmdFlds[0]->setEnabled(false);
    cmdFlds[1]->setEnabled(false);
    cmdMnuEdit->setEnabled(false);
    // During a new element these stay as enableEdit() left them, switched off. The caller must
    // therefore clear mNewElement first if browsing is to give them back.
    if (!mNewElement) {
        cboSpecialty->setEnabled(true);
        optMnuType[0]->setEnabled(true);
        optMnuType[1]->setEnabled(true);
        cmdMenu->setEnabled(true);
        cmdReset->setEnabled(true);
    }
}

void frmCustomizer::vEnableControls()
{
    mSYSTEM_ACTION = true;
    cmdEditTemplate->setEnabled(true);
    cboClassIns->setEnabled(false);
    cboItems->setEnabled(false);
    enableEdit();
    if (gCurrentTable == "Templates")
        cmdEditTemplate->setText(m_TEMPLATE_LOADED ? "EditTemplate" : "New Template");
    mSYSTEM_ACTION = false;
}

void frmCustomizer::enableEdit()
{
    const QPalette open = [this] {
        QPalette p = palette();
        p.setColor(QPalette::Base, QApplication::palette().color(QPalette::Base));
        p.setColor(QPalette::Text, QApplication::palette().color(QPalette::Text));
        return p;
    }();
    // Line edits and plain text edits share no base class with setReadOnly, so the casts below
    // choose the right call for each box.
    QWidget* boxes[] = {txtMenu[0], txtMenu[1], txtMenu[2], mTxtInsText, txtClsList, txtOrdinal, txtTemplateName};
    for (QWidget* w : boxes) {
        w->setEnabled(true);
        w->setPalette(open);
        if (auto* l = qobject_cast<QLineEdit*>(w))
            l->setReadOnly(false);
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            p->setReadOnly(false);
    }
    cmdEditTemplate->setEnabled(true);
    cmdMainButtons[0]->setEnabled(true);
    cmdMainButtons[1]->setEnabled(true);
    cmdFlds[0]->setEnabled(true);
    cmdFlds[1]->setEnabled(true);
    cmdMnuEdit->setEnabled(true);
    // The controls that would put another element into the editor are off while one is being
    // edited; vSetMenuEditable() turns them on again.
    cmdMenu->setEnabled(false);
    cmdReset->setEnabled(false);
    cboSpecialty->setEnabled(false);
    optMnuType[0]->setEnabled(false);
    optMnuType[1]->setEnabled(false);
}

void frmCustomizer::applyRights()
{
    // Users outside the Admins group browse only.
    const bool may = gCustVars && gCustVars->CanChange();
    const QString why = may ? QString() : szChangeRefusalText();
    QWidget* writers[] = {optUseMode[2], optUseMode[1], optUseMode[3], cmdMainButtons[0], cmdMainButtons[1]};
    for (QWidget* w : writers) {
        w->setToolTip(why);
        // This takes rights away and does not give them: for a permitted user the state set by the
        // current mode stands. Create New is the exception and is switched on below.
        if (!may)
            w->setEnabled(false);
    }
    if (!may && optUseMode[3])
        optUseMode[3]->setEnabled(false);
    else if (optUseMode[3])
        optUseMode[3]->setEnabled(true);
    cboSpecialty->setToolTip(may ? QString() : why + " (Ctrl+F1)");
}

void frmCustomizer::optUseMode_Click(int Index)
{
    if (mSYSTEM_ACTION)
        return;
    try {
        // An empty string is thrown as a silent refusal: the catch block reports nothing but still
        // puts the option back on Browse.
        if (Index != 0 && !canChangeLibrary())
            throw QString();
        // Every choice replaces what the editor shows: unsaved changes are
        // dropped only when the user agrees. "No" keeps the write state with
        // the element as it is, and its option shown selected again, so that
        // the next click is asked about as well.
        if (UseMode() == 1 && mDirty && !askDiscard()) {
            // mWriteOption holds the option that opened the write state, so "No" to discarding a
            // copy in progress selects Create Copy again and not merely the last one clicked.
            mSYSTEM_ACTION = true;
            optUseMode[mWriteOption]->setChecked(true);
            mSYSTEM_ACTION = false;
            setOptionCaptionsBold();
            return;
        }
        switch (Index) {
        case 0:
            // Cleared before setUseMode(2), because vSetMenuEditable() gives back the specialty,
            // type, Select and Reset controls if no new element is pending.
            mNewElement = false;
            setUseMode(2);
            // What was typed and not saved is dropped: show the stored element again.
            if (!mLoadedFileName.isEmpty()) {
                getElement(mLoadedFileName);
                loadElement();
            }
            break;
        case 1:
            vNewTemplate(false);
            break;
        case 2:
            vSetTemplateButtons();
            break;
        case 3:
            vNewTemplate(true);
            break;
        default:
            break;
        }
        // The mode is tested again because a choice can fail: Edit with nothing loaded falls back
        // to browsing, and then there is no record to number.
        if (UseMode() == 1) {
            mWriteOption = Index;
            if (gCurrentTable == "Templates") {
                if (!mCurrentTemplate) {
                    newTemplateRecord();
                    getElement(mNewFileName);
                    mCurrentTemplate->setFileName(mNewFileName);
                    mCurrentTemplate->setID(mNewFileName.toLong());
                } else {
                    bool ok = false;
                    // Template identifiers are numbers. A name that does not convert, or an empty
                    // one, leaves the record's ID as it was.
                    const long id = mNewFileName.toLong(&ok);
                    if (!mNewFileName.isEmpty() && ok)
                        mCurrentTemplate->setID(id);
                }
            } else {
                if (!mCurInsertable) {
                    newInsertableRecord();
                    getElement(mNewFileName);
                }
                mCurInsertable->setUID(mNewFileName);
            }
            lblFileName->setText(mNewFileName);
        }
    } catch (const QString& e) {
        if (!e.isEmpty())
            reportError("optUseMode_Click", e);
        mSYSTEM_ACTION = true;
        optUseMode[0]->setChecked(true);
        mSYSTEM_ACTION = false;
    }
    setOptionCaptionsBold();
}

void frmCustomizer::vSetTemplateButtons()
{
    // A new template may be edited before it has been loaded from the library; for insertables the
    // loaded flag alone decides.
    const bool loaded = gCurrentTable == "Templates" ? (m_TEMPLATE_LOADED || mNewElement) : mInsertableLoaded;
    if (!loaded) {
        ui::MsgBox("You are attempting to Edit an item, but nothing is loaded in the editor. \r\n\r\n"
                   "Please load a Template or Insertable before editing.",
                   ui::OKOnly);
        // Set directly and before selectOption(), which runs optUseMode_Click(0): with mode 2
        // already in force that call does not ask about unsaved changes.
        gUseMode = 2;
        selectOption(optUseMode[0]);
        optUseMode[2]->setChecked(false);
        optUseMode[0]->setChecked(true);
        return;
    }
    setUseMode(1);
    mNewElement = false;
    cmdEditTemplate->setText("Edit &Template Items...");
    if (gWindowInitialized) {
        if (mLoadedFileName.isEmpty()) {
            mNewFileName.clear();
        } else if (gCurrentTable == "Templates" ? m_TEMPLATE_LOADED : mInsertableLoaded) {
            // The stored element is read again, so editing starts from what is in the library.
            // Taking over its name makes optUseMode_Click give the record its own identifier back
            // and not a new one.
            getElement(mLoadedFileName);
            mNewFileName = mLoadedFileName;
            loadElement();
        }
    }
    // After loadElement(), because filling the boxes runs their change handlers; the user has not
    // typed anything yet.
    mDirty = false;
}

void frmCustomizer::cmdReset_Click()
{
    try {
        vLoadMenu();
        if (mNewElement) {
            cmdMenu->setEnabled(false);
            cmdReset->setEnabled(false);
        }
    } catch (const QString& e) {
        reportError("cmdReset_Click", e);
    }
}

// --- Size rules ---------------------------------------------------------

void frmCustomizer::resizeEvent(QResizeEvent* e)
{
    QMainWindow::resizeEvent(e);
    if (isMinimized() || isMaximized())
        return;
    const int w = twips(width()), h = twips(height());
    // resize() raises another resize event, which does the arranging at the corrected size, so
    // this one stops here.
    if (w < 10560) {
        resize(twipsToPixels(10560), height());
        return;
    }
    if (h < 7380) {
        resize(width(), twipsToPixels(7380));
        return;
    }
    // At the smallest height the frames are 7380 - 4625 = 2755 high; from their top at 3555 they
    // end at 6310, above the validator button at 7380 - 1000 = 6380. The 70 twips between them
    // stay the same at greater heights.
    for (QGroupBox* f : fraZorder)
        f->resize(twipsToPixels(w - 200), twipsToPixels(h - 4625));
    // The text box starts at 735, so with 2755 - 860 = 1895 it ends at 2630, inside the frame's
    // 2755. A change of kBelowTitle moves the start and shortens the box by the same amount.
    txtClsList->resize(fraZorder[0]->width() - twipsToPixels(300),
                       fraZorder[0]->height() - twipsToPixels(650 + kBelowTitle));
    mTxtInsText->resize(fraZorder[1]->width() - twipsToPixels(275),
                        fraZorder[1]->height() - twipsToPixels(600 + kBelowTitle));
    cmdValidator->move(cmdValidator->x(), twipsToPixels(h - 1000));
    // The element's identifier stays below the growing element frames: on the
    // validator button's row, right of it (its design place lies under the
    // frames once the window is taller than the smallest size).
    lblFileCaption->move(lblFileCaption->x(), twipsToPixels(h - 1000));
    lblFileName->move(lblFileName->x(), twipsToPixels(h - 1000));
}

// --- Closing ------------------------------------------------------------

bool frmCustomizer::askDiscard()
{
    // The second button is the default, so Enter means No and keeps the changes; an answer other
    // than Yes counts as No.
    return ui::MsgBox(kDiscardQuestion, ui::YesNo + ui::Question + ui::DefaultButton2) == ui::Yes;
}

void frmCustomizer::unloadWithoutAsking()
{
    // Suppresses the question in closeEvent. If a close is already under way, no second one is
    // started.
    mNoQuestion = true;
    if (!mClosing)
        close();
}

void frmCustomizer::closeEvent(QCloseEvent* e)
{
    // A further close event during or after the first is accepted without repeating the clean-up.
    if (mClosing) {
        e->accept();
        return;
    }
    if (!mNoQuestion && UseMode() == 1 && mDirty && !askDiscard()) {
        e->ignore();
        return;
    }
    // Set after the user has agreed and before the child windows and the signal below, so a call
    // back into close() from one of them ends at the test above.
    mClosing = true;
    try {
        if (mTmpltEditorLoaded && mTemplateEditor)
            mTemplateEditor->unload();
        mTemplateEditor.reset();
        if (mValidatorWindow) {
            mValidatorWindow->unload();
            mValidatorWindow.reset();
        }
        // The unload signal is raised once in the window's life, whichever way it is closed.
        if (!mUnloadRaised) {
            mUnloadRaised = true;
            emit SystemException("unload");
        }
        vSaveFormPosition(this, "frmCustomizer", twips(width()), twips(height()), twips(x()), twips(y()));
        vCloseHelp();
    } catch (const QString& err) {
        reportError("Form_QueryUnload", err);
    }
    // Outside the try block, so an error in the clean-up is reported but does not keep the window
    // open.
    e->accept();
    hide();
}

// --- Menus --------------------------------------------------------------

void frmCustomizer::mnuHelp(int index)
{
    // The first four menu items each open a help page by its context number; the fifth, index 4,
    // opens the help index and has no entry here.
    static const long contexts[4] = {33, 34, 35, 36};
    if (index < 4)
        vShowHelp(contexts[index]);
    else
        vShowHelpIndex();
}
