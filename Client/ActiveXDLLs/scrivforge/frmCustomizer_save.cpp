// The customizer window's saving, copying and deleting: new elements and
// their keys, Save and Delete, the template item editor, the validator and
// the four main buttons.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>

#include "CKZVElementStore.h"
#include "Module1.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "clsMenu.h"
#include "frmCustomizer.h"
#include "modHelp.h"
#include "ui.h"

using namespace scrivforge;

namespace {
// Shown by cmdSave_Click only when saveElement returned false without having told the user the
// reason itself.
const char* const kSaveFailed = "Apparently errors were encountered when attempting Save operation.";

// Explains the rule checkMenuLevels tests: the three levels must be unique as a unit. A/B/C and
// A/B/D can stand side by side, a second A/B/C cannot.
QString duplicateMenuText()
{
    return "A menu entry already exists in the chosen category with the same three menu items.\r\n\r\n"
           "If more than one item exists with the same three menu items, all three items will be represented in "
           "the menu by only one entry, thereby making only one of the items a valid referenceable item.\r\n\r\n"
           "Therefore it is necessary that you change one of the menu items such that as a unit, the combination "
           "of the three items will be unique. For example, make a slight variation in the third level and retain "
           "the first and second levels. This will ensure that the third level is a branch from the first and "
           "second levels.";
}

// Reads the text by the C locale, so the decimal sign is a point whatever the user's own settings
// are. " 1.5 " passes because it is trimmed; empty text fails.
bool isNumber(const QString& text)
{
    bool ok = false;
    QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}
}  // namespace

// Runs one of the four main buttons by its index: save, delete, help, close. Other indexes do
// nothing.
void frmCustomizer::cmdMainButtons_Click(int Index)
{
    switch (Index) {
    case 0:
        // The cache is emptied here and not in cmdSave_Click, which ends by reloading the menu; a
        // direct call to cmdSave_Click skips this step.
        elementMenu()->ClearCache();
        cmdSave_Click();
        break;
    case 1:
        elementMenu()->ClearCache();
        cmdDelete_Click();
        break;
    case 2:
        vShowHelp(18);
        break;
    case 3:
        // Unloaded and released before the window closes. With the pointer empty,
        // cmdValidator_Click creates a new validator window the next time.
        if (mValidatorWindow) {
            mValidatorWindow->unload();
            mValidatorWindow.reset();
        }
        close();
        break;
    default:
        break;
    }
}

// Starts a new element: blank when clear is true, otherwise a copy of what the window holds now.
// It sets mode 1, draws a key and locks the controls that could change the element, its table,
// specialty or class before it is saved.
void frmCustomizer::vNewTemplate(bool clear)
{
    setUseMode(1);
    if (gCurrentTable != "Templates") {
        // The key has to be drawn before clearElements, because getNewFileName looks at
        // mInsertableLoaded and mLoadedFileName, and both are reset there.
        mNewFileName = getNewFileName();
    } else {
        mNewFileName = QString::number(lGetNewTemplateID());
        m_NEW_TMPLT_LOADED = true;
    }
    lblFileName->setText(mNewFileName);
    if (clear)
        clearElements();
    // Set after clearElements, which resets it. cmdSave_Click accepts a blank new element on this
    // flag, and saveElement passes it to the store.
    mNewElement = true;
    // A copy already holds content that is not stored anywhere; a blank element has nothing to
    // lose yet.
    mDirty = !clear;
    if (gCurrentTable == "Templates" && !clear) {
        // A copy is a new template.
        m_NEW_TMPLT_LOADED = true;
    }
    cmdEditTemplate->setText("New &Template...");
    // LoadClassGroupsCombo and LoadClassesCombo check for mode 1, so reloading the lists does not
    // unlock these again.
    cmdMenu->setEnabled(false);
    cmdReset->setEnabled(false);
    optMnuType[0]->setEnabled(false);
    optMnuType[1]->setEnabled(false);
    cboSpecialty->setEnabled(false);
    cboClassIns->setEnabled(false);
    cboItems->setEnabled(false);
}

// Finds a free UID for a new insertable. With an insertable loaded the search starts at its UID,
// otherwise at the specialty's prefix followed by 1, so a prefix "AB" starts at "AB1". A failure
// is logged and gives an empty string.
QString frmCustomizer::getNewFileName()
{
    const QString specialty = gCustVars->Specialty();
    const QString prefix = CKZVElementStore::uidPrefix(specialty);
    const QString first = mInsertableLoaded ? mLoadedFileName : prefix + "1";
    QString error;
    const QString result = CKZVElementStore::firstFreeUid(gCustVars->Connection().get(), specialty, first, &error);
    if (result.isEmpty()) {
        // The message reads mCurrentTemplate even though insertables are concerned, so a template
        // record has to exist here as well.
        vWriteErrorLog("Error in frmEditTemplate.GetNewFileName: unable to open " +
                       mCurrentTemplate->TemplateSpecialty() + "Templates table. " + error);
        return QString();
    }
    // The record of a copy takes the new key at once, so it no longer carries the UID of the
    // element it was copied from.
    if (mInsertableLoaded && mCurInsertable)
        mCurInsertable->setUID(result);
    return result;
}

long frmCustomizer::GetNewInsertableID()
{
    return long(CKZVElementStore::nextID(gCustVars->Connection().get(), "Insertables"));
}

// Gives the number vNewTemplate shows for a new template. The final one is the key the store
// returns to saveElement, which may differ.
long frmCustomizer::lGetNewTemplateID()
{
    return long(CKZVElementStore::nextID(gCustVars->Connection().get(), "Templates"));
}

// Tells whether the boxes are filled well enough to save: a numeric ordinal, all three menu levels
// and, for insertables, a text. Levels are not trimmed, so a single blank counts as an entry. The
// template name and the class list are not tested.
bool frmCustomizer::bElementHasText()
{
    if (!isNumber(txtOrdinal->text()))
        return false;
    if (gCurrentTable == "Insertables" && mTxtInsText->toPlainText().isEmpty())
        return false;
    for (QLineEdit* t : txtMenu)
        if (t->text().isEmpty())
            return false;
    return true;
}

// True means that another element in this table and specialty already uses the three levels. False
// covers both a free path and a check that could not be made; in the second case the user has been
// told and the log written.
bool frmCustomizer::checkMenuLevels()
{
    if (gCurrentTable != "Templates" && gCurrentTable != "Insertables")
        return false;
    // An element being edited does not collide with itself.
    QString ownKey;
    // For an edited template with ID 12 the store gets "12" as the key to leave out; a new element
    // has no stored row to leave out.
    if (!mNewElement)
        ownKey = gCurrentTable == "Templates" ? QString::number(mCurrentTemplate->ID()) : mCurInsertable->UID();
    QString error;
    bool taken = false;
    if (!CKZVElementStore::menuPathTaken(gCustVars->Connection().get(), gCurrentTable, gCustVars->Specialty(),
                                         txtMenu[0]->text(), txtMenu[1]->text(), txtMenu[2]->text(), ownKey, taken,
                                         &error)) {
        ui::MsgBox("checkMenuLevels... unable to open " + gCurrentTable + " (" + error + ")", ui::OKOnly);
        vWriteErrorLog("Error in checkMenuLevels: unable to open " + gCurrentTable + " (" + error + ")");
        return false;
    }
    return taken;
}

// Runs the checks in order, each ending the save with its own message where it has one, then
// stores the element and shows it again as read back. Afterwards the window is in mode 2 with a
// new snapshot, so a second save compares with what is stored now.
void frmCustomizer::cmdSave_Click()
{
    // One of the four flags is enough. A blank new element has only mNewElement, since
    // clearElements took the others down.
    if (!mInsertableLoaded && !m_TEMPLATE_LOADED && !m_NEW_TMPLT_LOADED && !mNewElement) {
        ui::MsgBox("No saveable file loaded.", ui::OKOnly);
        return;
    }
    if (!canChangeLibrary())
        return;
    // An insertable without a class takes the one selected in the list; only when that is missing
    // too is the user asked to choose.
    if (gCurrentTable == "Insertables" && mCurInsertable->Class().isEmpty()) {
        if (cboClassIns->currentIndex() >= 0 && !cboClassIns->currentText().isEmpty()) {
            mCurInsertable->setClass(cboClassIns->currentText());
        } else {
            ui::MsgBox("Please click on a class to select the class for this insertable before continuing.",
                       ui::OKOnly);
            return;
        }
    }
    if (checkMenuLevels()) {
        ui::MsgBox(duplicateMenuText(), ui::OKOnly);
        return;
    }
    if (!bElementHasText()) {
        ui::MsgBox("Please make sure there are entries for each item before attempting to save the element.",
                   ui::OKOnly);
        return;
    }
    if (saveElement()) {
        // Read after saveElement, which has put the store's key into the record; the key may not
        // be the one shown before the save.
        const QString key =
            gCurrentTable == "Templates" ? QString::number(mCurrentTemplate->ID()) : mCurInsertable->UID();
        // These flags must stay up until saveElement has returned, because it chooses between
        // inserting and updating by them.
        mNewElement = false;
        m_NEW_TMPLT_LOADED = false;
        // The element as stored now is shown, another workstation's changes
        // of the fields this save left alone included, and is what the next
        // save compares with.
        showStoredElement(key);
        if (gCurrentTable == "Templates") {
            m_TEMPLATE_LOADED = true;
            // Taken here as well as in the OnLoad slot, so the snapshot matches the record even if
            // reading the row back raised no OnLoad.
            mLoadedTemplate = currentTemplateRow();
        } else {
            mInsertableLoaded = true;
            mLoadedInsertable = currentInsertableRow();
        }
        mLoadedFileName = key;
        setUseMode(2);
        repaint();
        // The levels or the ordinal may have changed, so the menu is filled again.
        vLoadMenu();
        mSYSTEM_ACTION = true;
        vSetMenuEditable();
        mSYSTEM_ACTION = false;
        if (gCustVars->CanChange()) {
            optUseMode[2]->setEnabled(true);
            optUseMode[1]->setEnabled(true);
        }
    } else if (!mSaveTold) {
        ui::MsgBox(kSaveFailed, ui::OKOnly);
    }
}

// Reads the saved element back into the same record object, unlike getElement, which starts a new
// one. The key is set last, after the existing mark and the connection.
void frmCustomizer::showStoredElement(const QString& key)
{
    // A row that cannot be read leaves the record as saved from the window.
    if (gCurrentTable == "Templates") {
        mCurrentTemplate->setExisting(true);
        mCurrentTemplate->setConnection(gCustVars->Connection());
        mCurrentTemplate->setID(key.toLong());
    } else {
        mCurInsertable->setSpecialty(gCustVars->Specialty());
        mCurInsertable->setExisting(true);
        mCurInsertable->setConnection(gCustVars->Connection());
        mCurInsertable->setUID(key);
    }
    // Called directly, so the boxes follow the record even when no OnLoad came.
    loadElement();
}

// Copies the template record into a plain row. The same function makes the snapshot at load and
// the row at save, so the two can be compared field by field, and later edits of the record do not
// reach the snapshot. The current record must not be null.
CKZVElementStore::TemplateRow frmCustomizer::currentTemplateRow() const
{
    CKZVElementStore::TemplateRow row;
    row.ID = mCurrentTemplate->ID();
    row.level1 = mCurrentTemplate->mnuLevel1();
    row.level2 = mCurrentTemplate->mnuLevel2();
    row.level3 = mCurrentTemplate->mnuLevel3();
    row.templateName = mCurrentTemplate->TemplateName();
    row.clsList = mCurrentTemplate->ClassList();
    row.docType = mCurrentTemplate->DocType();
    row.ordinal = mCurrentTemplate->Ordinal();
    return row;
}

// The insertable counterpart of currentTemplateRow, with the same two uses and the same need for a
// current record. A field added to the record has to be added here to be saved and compared.
CKZVElementStore::InsertableRow frmCustomizer::currentInsertableRow() const
{
    CKZVElementStore::InsertableRow row;
    row.level1 = mCurInsertable->mnuLevel1();
    row.level2 = mCurInsertable->mnuLevel2();
    row.level3 = mCurInsertable->level3();
    row.insText = mCurInsertable->insText();
    row.uid = mCurInsertable->UID();
    row.Class = mCurInsertable->Class();
    row.Class2 = mCurInsertable->Class2();
    row.Class3 = mCurInsertable->Class3();
    row.Class4 = mCurInsertable->Class4();
    row.ordinal = mCurInsertable->Ordinal();
    return row;
}

// Hands the current record to the store, with the loaded snapshot when an existing element was
// edited, and then deals with the outcome. When a message about a failure has been shown here,
// mSaveTold is set so that cmdSave_Click does not add its general one.
bool frmCustomizer::saveElement()
{
    if (gCurrentTable != "Templates" && gCurrentTable != "Insertables")
        return false;
    // Reset for each attempt, so the caller does not act on a message from an earlier save.
    mSaveTold = false;
    platform::db::Connection* cn = gCustVars->Connection().get();
    CKZVElementStore::Outcome out;
    if (gCurrentTable == "Templates") {
        const CKZVElementStore::TemplateRow row = currentTemplateRow();
        // An edited template writes what its user changed; a new one (or a copy) is inserted whole.
        const bool edited = !mNewElement && mLoadedTemplate && mLoadedTemplate->ID == row.ID;
        out = CKZVElementStore::saveTemplate(cn, gCustVars->Specialty(), row, mNewElement,
                                             edited ? &*mLoadedTemplate : nullptr);
        if (out.ok) {
            // The record takes the key the store reports, which cmdSave_Click then uses to read
            // the row back.
            mCurrentTemplate->setID(long(out.key.toLongLong()));
            if (mNewElement || m_NEW_TMPLT_LOADED)
                mCurrentTemplate->setFileName(out.key);
        }
    } else {
        const CKZVElementStore::InsertableRow row = currentInsertableRow();
        // UIDs are compared without regard to case: "ab1" and "AB1" are the same insertable, and
        // its snapshot is used.
        const bool edited = !mNewElement && mLoadedInsertable &&
                            mLoadedInsertable->uid.compare(row.uid, Qt::CaseInsensitive) == 0;
        out = CKZVElementStore::saveInsertable(cn, gCustVars->Specialty(), row, mNewElement,
                                               edited ? &*mLoadedInsertable : nullptr);
        if (out.ok)
            mCurInsertable->setUID(out.key);
    }
    if (!out.ok && !out.changedElsewhere.isEmpty()) {
        // Nothing written: the fields another workstation changed are named,
        // and the entries stay.
        static const QMap<QString, QString> captions = {
            {"level1", "Level 1"},         {"level2", "Level 2"},       {"level3", "Level 3"},
            {"templateName", "Template Name"}, {"doctype", "Document Type"}, {"ordinal", "Sequence Identifier"},
            {"clsList", "Template Items"}, {"insText", "Insertable Text"}, {"Class", "Class"},
            {"Class2", "Class 2"},         {"Class3", "Class 3"},       {"Class4", "Class 4"}};
        QStringList named;
        // Column names are shown by their captions; one without a caption is shown as it is.
        for (const QString& c : out.changedElsewhere)
            named << captions.value(c, c);
        // Finds the box of the first changed field. The digit in the column name gives the index,
        // so "level2" leads to txtMenu[1]. The document type and the class columns have no branch
        // here, and the pointer stays null for them.
        QWidget* first = nullptr;
        const QString c0 = out.changedElsewhere.first();
        if (c0.startsWith("level"))
            first = txtMenu[c0.right(1).toInt() - 1];
        else if (c0 == "templateName")
            first = txtTemplateName;
        else if (c0 == "ordinal")
            first = txtOrdinal;
        else if (c0 == "clsList")
            first = txtClsList;
        else if (c0 == "insText")
            first = mTxtInsText;
        vTellChangedElsewhere(gCurrentTable == "Templates" ? "template" : "insertable", named, first);
        vWriteErrorLog("Error in frmCustomizer.SaveElement: changed on another workstation: " +
                       out.changedElsewhere.join(", "));
        mSaveTold = true;
        return false;
    }
    // When this returns true the user has already been told that the server cannot be reached, so
    // only the log entry and the flag are left to do.
    if (!out.ok && bServerUnavailableTold(cn, out.error)) {
        vWriteErrorLog("Error in frmCustomizer.SaveElement: " + out.error);
        mSaveTold = true;
        return false;
    }
    // The store gave the element another key than the one shown, so the label has to follow.
    if (out.keyReplaced)
        lblFileName->setText(out.key);
    // More than one row under the same key is reported, but it does not turn the result into a
    // failure.
    if (out.count > 1) {
        ui::MsgBox("Error in saveElement: File " + out.key + " found " + QString::number(out.count) + " times in " +
                       gCustVars->Specialty() + gCurrentTable + " database.",
                   ui::OKOnly);
    }
    return true;
}

// Deletes the loaded element after a confirmation. If the store fails, the error is logged and
// shown, and the window keeps the element as it was.
void frmCustomizer::cmdDelete_Click()
{
    // A new template has no stored row yet, so it is refused even though a loaded flag may be up.
    if (!((m_TEMPLATE_LOADED || mInsertableLoaded) && !m_NEW_TMPLT_LOADED)) {
        ui::MsgBox("No element is loaded for deletion.", ui::OKOnly);
        return;
    }
    if (!canChangeLibrary())
        return;
    // Drops the final letter of the table name for the message: "Templates" becomes "Template",
    // "Insertables" becomes "Insertable".
    const QString singular = gCurrentTable.left(gCurrentTable.size() - 1);
    const QString text = "Delete the currently loaded item:\r\n\r\n" + gCustVars->Specialty() + singular + ": " +
                         lblFileName->text() + "\r\n\r\nThere is no undo. Continue?";
    // The second button, Cancel, is the default, so pressing Enter by habit deletes nothing. Every
    // answer but OK ends here.
    if (ui::MsgBox(text, ui::OKCancel + ui::Question + ui::DefaultButton2, "Delete " + singular) != ui::OK)
        return;
    QString error;
    const bool ok = gCurrentTable == "Templates"
                        ? CKZVElementStore::deleteTemplate(gCustVars->Connection().get(), gCustVars->Specialty(),
                                                           mCurrentTemplate->ID(), &error)
                        : CKZVElementStore::deleteInsertable(gCustVars->Connection().get(), gCustVars->Specialty(),
                                                             mCurInsertable->UID(), &error);
    if (!ok) {
        vWriteErrorLog("Error in frmCustomizer.cmdDelete_Click: " + error);
        ui::MsgBox("Error in frmCustomizer.cmdDelete_Click: " + error, ui::OKOnly);
        return;
    }
    setUseMode(2);
    // Replaces the records as well, so the deleted element's values cannot be saved again from
    // this window. The menu is reloaded after it to drop the entry.
    clearElements();
    repaint();
    vLoadMenu();
}

// Opens the template item editor on the current record. The editor is created once and kept in
// mTemplateEditor, so everything that depends on the loaded template is set again on each call.
void frmCustomizer::executeEditTemplate()
{
    auto& f = customizerEditors();
    if (!f.templateItemEditor) {
        ui::MsgBox(editorNotAvailableText(CustomizerEditorNames::TemplateItems), ui::Information);
        return;
    }
    if (!mTemplateEditor)
        mTemplateEditor = f.templateItemEditor(this);
    // The factory may return nothing; then the call ends without a message.
    if (!mTemplateEditor)
        return;
    mTemplateEditor->setEditMode(true);
    // Stays on through the whole setup and is taken off just before the editor is shown, so the
    // editor can tell the filling from a user's changes.
    mTemplateEditor->setLoadingTemplate(true);
    // The editor gets the live record. The pointer must be renewed each time, because
    // clearElements and setElement replace the record object.
    mTemplateEditor->setTemplate(mCurrentTemplate);
    mTemplateEditor->setSpecialty(gCustVars->Specialty(), QString(), txtTemplateName->text());
    mTemplateEditor->setupDisplay(gCustVars->Connection());
    mTemplateEditor->SetTmpltDocType(mCurrentTemplate->DocType());
    mTemplateEditor->setLoadingTemplate(false);
    mTemplateEditor->showModal();
}

// Shows the library validator, creating it on first use. The window is kept between clicks until
// the close button releases it, and the factory is asked only when there is none.
void frmCustomizer::cmdValidator_Click()
{
    auto& f = customizerEditors();
    if (!mValidatorWindow) {
        if (!f.libraryValidator) {
            ui::MsgBox(editorNotAvailableText(CustomizerEditorNames::Validator), ui::Information);
            return;
        }
        mValidatorWindow = f.libraryValidator(this);
    }
    if (mValidatorWindow)
        mValidatorWindow->display();
}

// Copies the values of one element into another of the same kind. If either object is null or of
// another type, the copy is left unchanged.
void frmCustomizer::copyElement(const QString& ElementType, QObject* pOriginalElement, QObject* pElementCopy)
{
    if (ElementType == "Templates") {
        auto* a = qobject_cast<CKZVTemplate*>(pOriginalElement);
        auto* b = qobject_cast<CKZVTemplate*>(pElementCopy);
        if (a && b)
            b->copyFrom(*a);
    } else if (ElementType == "Insertables") {
        auto* a = qobject_cast<CKZVInsertable*>(pOriginalElement);
        auto* b = qobject_cast<CKZVInsertable*>(pElementCopy);
        if (!a || !b)
            return;
        // The UID is not copied, so the copy keeps its own key; Class2 to Class4 also keep the
        // values they had.
        b->setClass(a->Class());
        b->setMnuLevel1(a->mnuLevel1());
        b->setMnuLevel2(a->mnuLevel2());
        b->setLevel3(a->level3());
        b->setFileName(a->fileName());
        b->setInsText(a->insText());
        b->setOrdinal(a->Ordinal());
        b->setSpecialty(a->Specialty());
    }
}

// Maps an object word to its table name. The match is exact and in lower case: "template" gives
// "Templates", while "Template" or an unknown word gives an empty string, which callers have to
// expect.
QString frmCustomizer::szTableOfObject(const QString& objectWord)
{
    if (objectWord == "class")
        return "Classes";
    if (objectWord == "insertable")
        return "Insertables";
    if (objectWord == "template")
        return "Templates";
    if (objectWord == "userfield")
        return "UserFields";
    return QString();
}
