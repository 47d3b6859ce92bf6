// The customizer window's element loading and choice: the element menu, the
// class-group and class lists, the records behind the editor.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Module1.h"
#include "SQLData.h"
#include "clsMenu.h"
#include "frmCustomizer.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

using namespace scrivforge;

// Declared here by hand; loadElement passes insertable text through it for display only, while the
// record keeps the stored string.
QString customizerShownText(const QString& stored);

// Swaps in an empty template record. The old one goes through deleteLater, so it survives until
// control is back in the event loop; a signal it is still emitting, or a caller still holding its
// pointer, does not end up on freed memory.
void frmCustomizer::newTemplateRecord()
{
    if (mCurrentTemplate)
        mCurrentTemplate->deleteLater();
    // The window is the parent, so a record that is never replaced is destroyed together with the
    // window.
    mCurrentTemplate = new CKZVTemplate(this);
    // With a direct connection the slot runs inside the record's emit, so the boxes and the
    // snapshot are filled before the call that raised OnLoad returns.
    connect(mCurrentTemplate, &CKZVTemplate::OnLoad, this, &frmCustomizer::CurrentTemplate_OnLoad,
            Qt::DirectConnection);
    connect(mCurrentTemplate, &CKZVTemplate::RaiseException, this, &frmCustomizer::CurrentTemplate_RaiseException,
            Qt::DirectConnection);
}

// Works like newTemplateRecord, with the same deferred deletion, but only OnLoad is connected for
// an insertable.
void frmCustomizer::newInsertableRecord()
{
    if (mCurInsertable)
        mCurInsertable->deleteLater();
    mCurInsertable = new CKZVInsertable(this);
    connect(mCurInsertable, &CKZVInsertable::OnLoad, this, &frmCustomizer::CurInsertable_OnLoad,
            Qt::DirectConnection);
}

// Builds the menu on first use and then returns the same object, so the fields cmdMenu_Click reads
// come from the menu that vLoadMenu filled.
clsMenu* frmCustomizer::elementMenu()
{
    if (!mElementMenu) {
        mElementMenu = new clsMenu(this);
        // The customizer's own menu offers no editing of its entries.
        mElementMenu->Editable = false;
    }
    return mElementMenu;
}

// Refills the element menu for the current table. Insertables are narrowed by mClassFilter, which
// cboClassIns_Click sets, so the filter has to be up to date before this call. With a table name
// other than these two the menu stays as it was.
void frmCustomizer::vLoadMenu()
{
    if (gCurrentTable == "Templates")
        elementMenu()->Loadmenu(this, gCustVars->Connection().get(), gCustVars->Specialty(), 1, -1, QString(), false);
    else if (gCurrentTable == "Insertables")
        elementMenu()->Loadmenu(this, gCustVars->Connection().get(), gCustVars->Specialty(), 0, 0, mClassFilter,
                                false);
}

// Lets the user pick an element and hands the chosen entry's fields to a fresh record. The boxes
// are not filled here: that happens in the OnLoad slots when the record raises its signal.
void frmCustomizer::cmdMenu_Click()
{
    clsMenu* menu = elementMenu();
    // The lower left corner of the button in window coordinates: a button at (10, 20) that is 25
    // high puts the menu at (10, 45).
    const QPoint at = cmdMenu->mapTo(this, QPoint(0, cmdMenu->height()));
    // Leaving before clearElements keeps the loaded element when nothing was chosen.
    if (!menu->Popup(at.x(), at.y()))
        return;
    // Has to come before the record is filled, because it replaces both records and would throw
    // the new data away. It also guarantees that the pointers used below are set.
    clearElements();
    if (gCurrentTable == "Templates") {
        mCurrentTemplate->GetTemplateData(long(menu->Fields("ID").toLongLong()), menu->Fields("Level1").toString(),
                                          menu->Fields("Level2").toString(), menu->Fields("Level3").toString(),
                                          menu->Fields("ClsList").toString(), short(menu->Fields("DocType").toInt()),
                                          menu->Fields("templateName").toString(),
                                          menu->Fields("specialty").toString(), menu->Fields("ordinal").toDouble());
    } else {
        mCurInsertable->GetInsertableData(
            menu->Fields("Class").toString(), menu->Fields("Class2").toString(), menu->Fields("Class3").toString(),
            menu->Fields("Class4").toString(), menu->Fields("Level1").toString(), menu->Fields("Level2").toString(),
            menu->Fields("Level3").toString(), menu->Fields("UID").toString(), menu->Fields("InsText").toString(),
            menu->Fields("ordinal").toDouble(), menu->Fields("specialty").toString());
    }
}

// Copies the current record into the boxes, for the OnLoad slots and for showStoredElement. It
// takes no snapshot and leaves mDirty alone; the callers do that around it.
void frmCustomizer::loadElement()
{
    // Marks the radio button changes as the program's own; handlers test this flag, as
    // cboClassIns_Click does, to tell them from a user's choice.
    mSYSTEM_ACTION = true;
    optMnuType[0]->setChecked(gCurrentTable == "Templates");
    if (gCurrentTable != "Templates" && gCurrentTable == "Insertables")
        optMnuType[1]->setChecked(true);
    // Delivers the events already queued while the flag is still up, so their handlers see it set.
    QApplication::processEvents();
    mSYSTEM_ACTION = false;
    if (gCurrentTable == "Templates") {
        CKZVTemplate* t = mCurrentTemplate;
        txtMenu[0]->setText(t->mnuLevel1());
        txtMenu[1]->setText(t->mnuLevel2());
        txtMenu[2]->setText(t->mnuLevel3());
        lblFileName->setText(QString::number(t->ID()));
        txtOrdinal->setText(floatText(t->Ordinal()));
        txtTemplateName->setText(t->TemplateName());
        txtClsList->setPlainText(t->ClassList());
        mSYSTEM_ACTION = true;
        cmdMenu->setText("Templates");
        mSYSTEM_ACTION = false;
        m_TEMPLATE_LOADED = true;
    } else if (gCurrentTable == "Insertables") {
        CKZVInsertable* i = mCurInsertable;
        // Copies first: the change handlers write each box back into the record.
        const QString l1 = i->mnuLevel1(), l2 = i->mnuLevel2(), l3 = i->level3();
        const QString uid = i->UID(), ord = i->Ordinal(), text = i->insText();
        txtMenu[0]->setText(l1);
        txtMenu[1]->setText(l2);
        txtMenu[2]->setText(l3);
        lblFileName->setText(uid);
        txtOrdinal->setText(ord);
        mTxtInsText->setPlainText(customizerShownText(text));
        // The text box was given a converted string and its change handler writes that back, so
        // the stored ordinal and text are put into the record again once the boxes are filled.
        i->setOrdinal(ord);
        i->setInsText(text);
        mInsertableLoaded = true;
    }
    // clearElements disabled these two modes; they come back only with an element loaded and a
    // library the user may change.
    if (gCustVars->CanChange()) {
        optUseMode[2]->setEnabled(true);
        optUseMode[1]->setEnabled(true);
    }
    mSYSTEM_ACTION = false;
}

// Completes a template load: snapshot first, then the boxes, then the flags. saveElement later
// passes the snapshot to the store beside the edited row.
void frmCustomizer::CurrentTemplate_OnLoad()
{
    // As stored, before the boxes' change handlers write into the record.
    mLoadedTemplate = currentTemplateRow();
    loadElement();
    mLoadedFileName = QString::number(mCurrentTemplate->ID());
    m_TEMPLATE_LOADED = true;
    if (gCustVars->CanChange()) {
        optUseMode[2]->setEnabled(true);
        optUseMode[1]->setEnabled(true);
    }
    // Cleared last, because filling the boxes runs their change handlers and a load is not an
    // edit.
    mDirty = false;
}

// The insertable counterpart of CurrentTemplate_OnLoad. Here mLoadedFileName holds the UID, from
// which getNewFileName starts its search when this element is copied.
void frmCustomizer::CurInsertable_OnLoad()
{
    mLoadedInsertable = currentInsertableRow();
    loadElement();
    mLoadedFileName = mCurInsertable->UID();
    mInsertableLoaded = true;
    if (gCustVars->CanChange()) {
        optUseMode[2]->setEnabled(true);
        optUseMode[1]->setEnabled(true);
    }
    mDirty = false;
}

void frmCustomizer::CurrentTemplate_RaiseException(const QString& thsException)
{
    ui::MsgBox(thsException, ui::OKOnly);
}

// Puts the window in its state without an element. Both records are replaced whichever table is
// current, so either pointer can be used afterwards. The flags for a new element are reset too,
// which is why vNewTemplate sets mNewElement only after this call.
void frmCustomizer::clearElements()
{
    // Emptying the boxes fires their change signals; the flag stays up until the records are
    // replaced as well.
    mSYSTEM_ACTION = true;
    for (QLineEdit* t : txtMenu)
        t->clear();
    txtTemplateName->clear();
    lblFileName->clear();
    txtOrdinal->clear();
    txtClsList->clear();
    mTxtInsText->clear();
    newTemplateRecord();
    newInsertableRecord();
    m_TEMPLATE_LOADED = false;
    optUseMode[2]->setEnabled(false);
    optUseMode[1]->setEnabled(false);
    mInsertableLoaded = false;
    m_NEW_TMPLT_LOADED = false;
    mNewElement = false;
    mSYSTEM_ACTION = false;
    mLoadedFileName.clear();
    // Without this, saveElement could find the snapshot of an earlier element still in place.
    mLoadedTemplate.reset();
    mLoadedInsertable.reset();
    mDirty = false;
}

// Replaces the current record with a new one holding the values of the given element. An object
// that is null or not of the current table's type changes nothing. The boxes and the loaded
// snapshots are not touched here.
void frmCustomizer::setElement(QObject* element)
{
    if (gCurrentTable == "Templates") {
        auto* src = qobject_cast<CKZVTemplate*>(element);
        if (!src)
            return;
        // The source may be the current record itself (the template item editor's).
        const long id = src->ID();
        const QString cls = src->ClassList();
        short dt = src->DocType();
        const QString l1 = src->mnuLevel1(), l2 = src->mnuLevel2(), l3 = src->mnuLevel3();
        const float ord = src->Ordinal();
        const QString name = src->TemplateName(), spec = src->TemplateSpecialty(), file = src->fileName();
        CKZVTemplate* old = mCurrentTemplate;
        // Set to null so that newTemplateRecord does not schedule the old record for deletion;
        // that is done once, below, after the new record exists.
        mCurrentTemplate = nullptr;
        newTemplateRecord();
        if (old)
            old->deleteLater();
        CKZVTemplate* t = mCurrentTemplate;
        t->setID(id);
        t->setTemplateSpecialty(spec);
        t->setClassList(cls);
        t->setDocType(dt);
        t->setMnuLevel1(l1);
        t->setMnuLevel2(l2);
        t->setMnuLevel3(l3);
        t->setOrdinal(ord);
        t->setTemplateName(name);
        t->setFileName(file);
    } else if (gCurrentTable == "Insertables") {
        auto* src = qobject_cast<CKZVInsertable*>(element);
        if (!src)
            return;
        const QString c1 = src->Class(), c2 = src->Class2(), c3 = src->Class3(), c4 = src->Class4();
        const QString text = src->insText(), uid = src->UID(), l1 = src->mnuLevel1(), l2 = src->mnuLevel2(),
                      l3 = src->level3(), ord = src->Ordinal(), spec = src->Specialty();
        CKZVInsertable* old = mCurInsertable;
        // Same hand-over as for templates: the old record is released here and not by
        // newInsertableRecord.
        mCurInsertable = nullptr;
        newInsertableRecord();
        if (old)
            old->deleteLater();
        CKZVInsertable* i = mCurInsertable;
        i->setClass(c1);
        i->setClass2(c2);
        i->setClass3(c3);
        i->setClass4(c4);
        i->setInsText(text);
        i->setUID(uid);
        i->setMnuLevel1(l1);
        i->setMnuLevel2(l2);
        i->setLevel3(l3);
        i->setOrdinal(ord);
        i->setSpecialty(spec);
    }
    // Mode 1 is the one vNewTemplate sets for a new element, so values assigned in it count as
    // unsaved work.
    if (UseMode() == 1)
        mDirty = true;
}

// Points a fresh record at a stored element by its key. The key is set last, once the specialty,
// the existing mark and the connection are in place. The result is false in every case, so it
// tells nothing about whether the element was found.
bool frmCustomizer::getElement(const QString& pFileName)
{
    if (gCurrentTable == "Templates") {
        newTemplateRecord();
        mCurrentTemplate->setTemplateSpecialty(gCustVars->Specialty());
        mCurrentTemplate->setExisting(true);
        mCurrentTemplate->setConnection(gCustVars->Connection());
        // Template keys are numbers: "12" becomes 12, and text that is not a number becomes 0.
        mCurrentTemplate->setID(pFileName.toLong());
    } else if (gCurrentTable == "Insertables") {
        newInsertableRecord();
        mCurInsertable->setSpecialty(gCustVars->Specialty());
        mCurInsertable->setExisting(true);
        mCurInsertable->setConnection(gCustVars->Connection());
        mCurInsertable->setUID(pFileName);
    }
    QApplication::processEvents();
    return false;
}

// Fills the class-group list for the current specialty and keeps a failed read apart from an empty
// one. Choosing a group leads on through cboItems_Click to LoadClassesCombo, and choosing a class
// through cboClassIns_Click to the element menu.
void frmCustomizer::LoadClassGroupsCombo()
{
    cboItems->clear();
    if (mSpecialtiesFailed) {
        // No library is chosen while the libraries could not be read: no
        // group is offered and none is claimed missing.
        cboItems->setEnabled(false);
        cmdMenu->setText(gCurrentTable);
        cmdMenu->setEnabled(false);
        return;
    }
    SQLData rs;
    if (!rs.SQL(gCustVars->Connection(), "select menu from Classes where specialty=? order by ordinal ASC", 0, 1,
                {gCustVars->Specialty()}) ||
        rs.ReadFailed()) {
        // Said by the query class. The groups are not known: none is offered,
        // none is claimed, and the next choice of specialty or type reads again.
        cboItems->setEnabled(false);
        cmdMenu->setText(gCurrentTable);
        cmdMenu->setEnabled(false);
        return;
    }
    // Reached only after a read that worked, so here the button may say that there are none.
    if (rs.Eof()) {
        cboItems->setEnabled(false);
        cmdMenu->setText("No Insertables Found");
        cmdMenu->setEnabled(false);
        return;
    }
    // While a new element is being made these stay locked, as vNewTemplate left them.
    if (!mNewElement && UseMode() != 1) {
        cmdMenu->setEnabled(true);
        cboItems->setEnabled(true);
    }
    QStringList groups;
    while (!rs.Eof()) {
        const QString m = rs.Data("menu").toString();
        // Only neighbouring repeats are dropped, since the rows come in ordinal order: A, A, B, A
        // gives A, B, A.
        if (groups.isEmpty() || groups.last() != m)
            groups << m;
        rs.NextRow();
    }
    cboItems->addItems(groups);
    if (cboItems->count() > 0)
        selectComboIndex(cboItems, 0);
}

// With nothing selected the text is empty, which makes LoadClassesCombo empty and disable the
// class list.
void frmCustomizer::cboItems_Click() { LoadClassesCombo(cboItems->currentText()); }

// Fills the class list for one group of the current specialty. The list is emptied first, so each
// early return leaves it without entries of another group.
void frmCustomizer::LoadClassesCombo(const QString& szClassGroup)
{
    cboClassIns->clear();
    if (szClassGroup.isEmpty()) {
        cboClassIns->setEnabled(false);
        return;
    }
    if (!gCustVars->ConnectionISValid())
        return;
    SQLData rs;
    if (!rs.SQL(gCustVars->Connection(), "select className from Classes where menu=? and specialty=?", 0, 1,
                {szClassGroup, gCustVars->Specialty()}) ||
        rs.ReadFailed()) {
        // Said by the query class; the list stays unread (read again at the
        // next choice of group or specialty).
        cboClassIns->setEnabled(false);
        // An empty specialty here marks the list as unread.
        mClassListSpecialty.clear();
        return;
    }
    // Noted before the check for rows, so that a group without classes also counts as read for
    // this specialty and table.
    mClassListSpecialty = gCustVars->Specialty();
    mClassListTable = gCurrentTable;
    if (rs.Eof()) {
        cboClassIns->setEnabled(false);
        return;
    }
    if (UseMode() != 1)
        cboClassIns->setEnabled(true);
    QStringList names;
    while (!rs.Eof()) {
        const QString n = rs.Data("className").toString();
        // Rows whose class name is blank or NULL are not offered.
        if (!n.isEmpty())
            names << n;
        rs.NextRow();
    }
    cboClassIns->addItems(names);
    if (cboClassIns->count() > 0)
        selectComboIndex(cboClassIns, 0);
}

// Makes the selected class the menu filter and writes it into the current insertable; no selection
// means an empty filter. Both happen for program-made changes too, while the menu is reloaded only
// when mSYSTEM_ACTION is down.
void frmCustomizer::cboClassIns_Click()
{
    mClassFilter = cboClassIns->currentIndex() >= 0 ? cboClassIns->itemText(cboClassIns->currentIndex()) : QString();
    if (mCurInsertable)
        mCurInsertable->setClass(mClassFilter);
    if (!mSYSTEM_ACTION) {
        setHourglass();
        cmdMenu->setText(mClassFilter);
        vLoadMenu();
        setNormalPointer();
        // The button stays locked while a new element is being made, so the menu cannot replace
        // it.
        if (UseMode() == 1)
            cmdMenu->setEnabled(false);
    }
}

// Selects the first entry that matches the text exactly, case included; without a match the
// selection stays. The result is false either way.
bool frmCustomizer::SelectComboboxItem(QComboBox* ComboBox1, const QString& text)
{
    if (!ComboBox1)
        return false;
    // Remembered before the search, so the wish is kept even when the list does not hold that
    // specialty.
    if (ComboBox1 == cboSpecialty)
        mWantedSpecialty = text;
    for (int i = 0; i < ComboBox1->count(); ++i) {
        if (ComboBox1->itemText(i) == text) {
            selectComboIndex(ComboBox1, i);
            break;
        }
    }
    return false;
}

// Opens the menu structure editor on the live record, not on a copy. If no such editor is
// registered, the user is told and nothing else happens.
void frmCustomizer::cmdMnuEdit_Click()
{
    auto& f = customizerEditors();
    if (!f.menuStructureEditor) {
        ui::MsgBox(editorNotAvailableText(CustomizerEditorNames::MenuStructure), ui::Information);
        return;
    }
    // The casts give both branches a common type, which the conditional operator needs for two
    // different record classes.
    QObject* element = gCurrentTable == "Templates" ? static_cast<QObject*>(mCurrentTemplate)
                                                    : static_cast<QObject*>(mCurInsertable);
    // The editor belongs to this function and is destroyed when it returns, so it lives no longer
    // than the Startup call.
    std::unique_ptr<MenuStructureEditor> editor = f.menuStructureEditor(this);
    if (editor)
        editor->Startup(gCustVars->Connection(), element, gCustVars->Specialty(), gCurrentTable);
}
