/*
 * Lets the user change the three menu texts of one template or insertable, each in a list of the
 * texts its library already holds. Startup fills the window through prepare, which saves the
 * element's three levels, loads the lists and selects the element's own texts, and then runs the
 * window modally. Typing or choosing writes straight into the element, so OK has only to make the
 * customizer reload it, while Cancel and the close box must put the saved levels back. mLoading
 * keeps the filling of the lists from being taken for the user's edits.
 */
#include "frmMnuEditor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QStringListModel>

#include "CKZVInsertable.h"
#include "CKZVTemplate.h"
#include "CScrivforgeVars.h"
#include "Module1.h"
#include "modEditorRows.h"
#include "modHelp.h"
#include "ui.h"
#include "ProgramEnd.h"

using namespace scrivforge;

frmMnuEditor::frmMnuEditor(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMnuEditor");
    setWindowTitle("Menu Editor");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Specialty:", this), 0, 0);
    lblSpecialty = new QLabel(this);
    lblSpecialty->setObjectName("lblSpecialty");
    grid->addWidget(lblSpecialty, 0, 1);
    grid->addWidget(new QLabel("Type:", this), 1, 0);
    lblType = new QLabel(this);
    lblType->setObjectName("lblType");
    grid->addWidget(lblType, 1, 1);
    const char* captions[3] = {"Menu Level 1:", "Menu Level 2:", "Menu Level 3:"};
    for (int i = 0; i < 3; ++i) {
        grid->addWidget(new QLabel(captions[i], this), 2 + i, 0);
        cboMenu[i] = new QComboBox(this);
        cboMenu[i]->setObjectName("cboMenu" + QString::number(i));
        cboMenu[i]->setEditable(true);
        cboMenu[i]->setInsertPolicy(QComboBox::NoInsert);
        cboMenu[i]->setMinimumWidth(360);
        // Each box has its own string list model, so a whole list is replaced in one step and
        // levelList can read it without going through the box.
        mModels[i] = new QStringListModel(this);
        cboMenu[i]->setModel(mModels[i]);
        grid->addWidget(cboMenu[i], 2 + i, 1);
        connect(cboMenu[i], &QComboBox::editTextChanged, this, [this, i](const QString& t) { txtMenu_Change(i, t); });
    }
    auto* buttons = new QHBoxLayout;
    cmdOK = new QPushButton("&OK", this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton("&Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdHelp = new QPushButton("&Help", this);
    cmdHelp->setObjectName("cmdHelp");
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    buttons->addWidget(cmdHelp);
    grid->addLayout(buttons, 5, 0, 1, 2);
    connect(cmdOK, &QPushButton::clicked, this, &frmMnuEditor::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmMnuEditor::cmdCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(32); });
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

void frmMnuEditor::setSpecialty(const QString& text) { lblSpecialty->setText(text); }
void frmMnuEditor::setType(const QString& text) { lblType->setText(text); }

QStringList frmMnuEditor::levelList(int level) const { return mModels[level]->stringList(); }

// The element is set before its levels are saved, because elementLevel reads through mElement. The
// levels are saved before the lists are touched, so that restoreLevels has the texts as they came
// in.
void frmMnuEditor::prepare(QObject* element, const QString& specialty, const QString& tableName)
{
    mCancelled = false;
    mElement = element;
    mSpecialty = specialty;
    mTable = tableName;
    for (int i = 0; i < 3; ++i)
        mSavedLevels[i] = elementLevel(i);
    setSpecialty(gCustVars ? gCustVars->Specialty() : specialty);
    setType(tableName);
    for (QComboBox* c : cboMenu)
        c->setEnabled(false);
    loadMenuCBOs();
    for (QComboBox* c : cboMenu)
        c->setEnabled(true);
    // Without the right to change the library the levels are shown, not edited.
    const bool canChange = gCustVars && gCustVars->CanChange();
    for (QComboBox* c : cboMenu)
        c->setEditable(canChange);
    cmdOK->setEnabled(canChange);
    // Each list shows the element's own level, listed or not (empty too): what
    // OK hands back is what the window shows.
    mLoading = true;
    for (int i = 0; i < 3; ++i) {
        if (mModels[i]->rowCount() == 0)
            continue;
        const QString want = elementLevel(i);
        // An empty level gives -1 even when the list has an empty entry. A text the list lacks
        // also gives -1 and is then put into the edit line: "Vitals" in a list of "Exam" and
        // "History" leaves no entry selected but shows "Vitals". A box that is not editable stays
        // blank in that case.
        const int at = want.isEmpty() ? -1 : mModels[i]->stringList().indexOf(want);
        cboMenu[i]->setCurrentIndex(at);
        if (at < 0 && cboMenu[i]->isEditable())
            cboMenu[i]->setEditText(want);
    }
    mLoading = false;
}

// Returns without showing the window when loading was cancelled. After an exception the error is
// shown and logged, and the window still opens with what was filled so far.
void frmMnuEditor::Startup(const platform::db::ConnectionPtr&, QObject* element, const QString& specialty,
                           const QString& tableName)
{
    try {
        prepare(element, specialty, tableName);
        if (mCancelled) {
            mCancelled = false;
            return;
        }
    } catch (const std::exception& e) {
        const QString msg = QString("Error in frmMenuEditor.Startup: 0 ") + e.what();
        ui::MsgBox(msg, ui::OKOnly);
        vWriteErrorLog(msg);
    }
    exec();
}

void frmMnuEditor::loadMenuCBOs()
{
    const QString specialty = gCustVars ? gCustVars->Specialty() : mSpecialty;
    // The table name is one of two fixed words, since a name cannot be bound as a parameter; the
    // specialty is bound.
    const QString table = gCurrentTable.compare("Templates", Qt::CaseInsensitive) == 0 ? "Templates" : "Insertables";
    EditorRows rows;
    QString err;
    const bool read =
        selectRows(editorConnection(),
                   "select level1, level2, level3 from " + table + " where specialty = ? order by ordinal", {specialty},
                   rows, &err);
    // Set before the models are emptied: changing a list changes the edit text, and txtMenu_Change
    // would write that text into the element. Every way out of this method has to clear it again,
    // or later typing would be ignored.
    mLoading = true;
    for (QStringListModel* m : mModels)
        m->setStringList({});
    if (!read) {
        // Said when the server was lost or busy; the next opening reads again.
        vWriteErrorLog("Error loading Menu CBOs: " + err);
        mLoading = false;
        return;
    }
    if (rows.isEmpty()) {
        vWriteErrorLog("Error loading Menu CBOs: no records found in " + specialty + table + " table.");
        mLoading = false;
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    QStringList lists[3];
    QSet<QString> seen[3];
    QElapsedTimer clock;
    clock.start();
    for (const QVariantList& r : rows) {
        // The three lists are built apart from each other, so level 2 is not narrowed by the
        // choice in level 1. A text is kept at its first place in ordinal order: rows A/x, B/x,
        // A/y give A, B for level 1 and x, y for level 2.
        for (int i = 0; i < 3; ++i) {
            const QString t = r.value(i).toString();
            if (!seen[i].contains(t)) {
                seen[i].insert(t);
                lists[i] << t;
            }
        }
        // Window events at most every 100 ms: Cancel stays possible on a long list.
        if (clock.elapsed() >= 100) {
            QCoreApplication::processEvents();
            clock.restart();
            if (mCancelled) {
                QApplication::restoreOverrideCursor();
                mLoading = false;
                return;
            }
        }
    }
    for (int i = 0; i < 3; ++i)
        mModels[i]->setStringList(lists[i]);
    for (QComboBox* c : cboMenu)
        c->setCurrentIndex(c->count() > 0 ? 0 : -1);
    mLoading = false;
    QApplication::restoreOverrideCursor();
}

// The element's type decides which getters are used. An element that is gone, or of another type,
// gives an empty text.
QString frmMnuEditor::elementLevel(int level) const
{
    if (auto* t = qobject_cast<CKZVTemplate*>(mElement.data()))
        return level == 0 ? t->mnuLevel1() : level == 1 ? t->mnuLevel2() : t->mnuLevel3();
    if (auto* ins = qobject_cast<CKZVInsertable*>(mElement.data()))
        return level == 0 ? ins->mnuLevel1() : level == 1 ? ins->mnuLevel2() : ins->level3();
    return QString();
}

// Here the table name must match the element's type as well; with any other name or type nothing
// is written.
void frmMnuEditor::setElementLevel(int level, const QString& text)
{
    if (mTable == "Templates") {
        if (auto* t = qobject_cast<CKZVTemplate*>(mElement.data())) {
            if (level == 0)
                t->setMnuLevel1(text);
            else if (level == 1)
                t->setMnuLevel2(text);
            else
                t->setMnuLevel3(text);
        }
    } else if (mTable == "Insertables") {
        if (auto* ins = qobject_cast<CKZVInsertable*>(mElement.data())) {
            if (level == 0)
                ins->setMnuLevel1(text);
            else if (level == 1)
                ins->setMnuLevel2(text);
            else
                ins->setLevel3(text);
        }
    }
}

void frmMnuEditor::txtMenu_Change(int level, const QString& text)
{
    if (mLoading)
        return;
    setElementLevel(level, text);
    setToolTip(elementLevel(0) + " --- " + elementLevel(1) + " --- " + elementLevel(2));
}

// The element already holds the edited texts, so it is only handed to the customizer to be shown
// again. If the element has been destroyed, the QPointer is null and the window just closes.
void frmMnuEditor::cmdOK_Click()
{
    if (mLoading)
        return;
    if (CustomizerWindow* w = customizerWindow(); w && mElement) {
        w->setElement(mElement);
        w->loadElement();
    }
    mAccepted = true;
    accept();
}

void frmMnuEditor::restoreLevels()
{
    // Cancel leaves the element as it came: else the window's next Save stores cancelled text.
    for (int i = 0; i < 3; ++i)
        setElementLevel(i, mSavedLevels[i]);
}

void frmMnuEditor::cmdCancel_Click()
{
    // Set before the events run, so that a load in progress stops at its next check, and
    // closeEvent does not restore a second time.
    mCancelled = true;
    QCoreApplication::processEvents();
    restoreLevels();
    reject();
}

void frmMnuEditor::closeEvent(QCloseEvent* e)
{
    // Reached with neither flag set when the window is closed by its close box, which counts as
    // Cancel.
    if (!mAccepted && !mCancelled) {
        mCancelled = true;
        restoreLevels();
    }
    QDialog::closeEvent(e);
}
