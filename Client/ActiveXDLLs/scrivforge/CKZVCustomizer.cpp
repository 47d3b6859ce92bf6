/*
 * Opens the customizer for a host program, on a specialty or on one record, and closes it again.
 * However many CKZVCustomizer objects exist, they share one window and one gCustVars, and gHolders
 * counts them so that the last one to go can close up. Show, EditInsertable and EditTemplate first
 * call bindWindow, which makes the window if needed and relays its signal to this object. The two
 * edits then read the record by ID, copy its values, set the window's controls and show it.
 * EditUserField works with a separate editor and leaves the window alone.
 */
#include "CKZVCustomizer.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QPointer>
#include <QRadioButton>

#include "CKZVElementStore.h"
#include "CustomizerEditors.h"
#include "Module1.h"
#include "SQLData.h"
#include "frmCustomizer.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"

using namespace scrivforge;

namespace {
// A QPointer turns null by itself when the window is deleted, so a later window(true) makes a new
// one and does not return a dead pointer.
QPointer<frmCustomizer> gWindow;
// The customizer objects alive: the window and the connection are the
// process's one, and go when the last of their holders goes.
int gHolders = 0;

QString num(qlonglong v) { return QString::number(v); }
}  // namespace

// gWindow is set before Form_Load runs, so code called from there that asks for the window gets
// this one and does not start a second.
frmCustomizer* CKZVCustomizer::window(bool create)
{
    if (!gWindow && create) {
        gWindow = new frmCustomizer();
        gWindow->Form_Load();
    }
    return gWindow;
}

// Every new object replaces the shared gCustVars, for holders that already exist as well, so no
// pointer into it may be kept across the making of another customizer.
CKZVCustomizer::CKZVCustomizer(QObject* parent) : QObject(parent)
{
    ++gHolders;
    gCustVars = std::make_unique<CScrivforgeVars>();
    gCustVars->setConnection(getConnection());
}

// The count goes down in every case. The last holder with a window open shuts everything down;
// with no window the connection is released; with a window open and other holders left, both stay
// as they are.
CKZVCustomizer::~CKZVCustomizer()
{
    // The last holder gone (the main window closing with the customizer
    // open): the window closes and the connection is let go, so that neither
    // outlives the host. Its closing is not relayed to this going object.
    if (--gHolders == 0 && gWindow) {
        disconnect(gWindow, nullptr, this, nullptr);
        ShutDown();
        return;
    }
    // Released by its host: the connection is only let go (ShutDown closes).
    if (gCustVars && !gWindow)
        gCustVars->releaseConnection();
}

void CKZVCustomizer::setProgDir(const QString& dir)
{
    // Kept twice: ProgDir() answers with this object's value, while gProgDir is one for the
    // process, so the object that set it last decides. setUserName works the same way.
    mProgDir = dir;
    gProgDir = dir;
}

void CKZVCustomizer::setUserName(const QString& name)
{
    mUserName = name;
    gUserName = name;
}

void CKZVCustomizer::setSharedDir(const QString& dir) { gSharedDir = dir; }

bool CKZVCustomizer::ServerOK(const QString&)
{
    emit SystemException("Server OK");
    return false;
}

// Called at the start of each showing or editing, which is why the connection must be a unique
// one: a second plain connect would relay each signal twice. Afterwards gWindow is set and the
// callers use it without a check.
void CKZVCustomizer::bindWindow()
{
    frmCustomizer* w = window(true);
    // One relay per object: the window's "unload" reaches this host.
    connect(w, &frmCustomizer::SystemException, this, &CKZVCustomizer::SystemException,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
}

bool CKZVCustomizer::ShutDown()
{
    if (gWindow) {
        frmCustomizer* w = gWindow;
        w->unloadWithoutAsking();
        // The pointer is cleared while the window still exists, since deleteLater waits for the
        // event loop. A second call then skips the window, and window(true) makes a new one and
        // does not bring back the one on its way out.
        gWindow = nullptr;
        // Deleted once the closing that may have called us is over.
        w->deleteLater();
    }
    gWindowInitialized = false;
    shutDownConnection();
    return false;
}

void CKZVCustomizer::Show(const QString& Specialty)
{
    bindWindow();
    frmCustomizer* w = gWindow;
    // The list is refreshed before the selection, so a specialty stored since the window was
    // loaded can be found in it.
    w->readSpecialtiesAgain();
    w->SelectComboboxItem(w->cboSpecialty, Specialty);
    w->show();
    w->raise();
    w->activateWindow();
}

// The singular is for messages to the user. The plural doubles as the table name: Delete passes
// "Templates" or "Insertables" on to the store. An unknown type gives a null string.
QString CKZVCustomizer::szObjectTypeName(int objectType, bool plural)
{
    switch (objectType) {
    case Insertable:
        return plural ? "Insertables" : "Insertable";
    case Template:
        return plural ? "Templates" : "Template";
    case UserField:
        return plural ? "UserFields" : "UserField";
    case Class:
        return plural ? "Classes" : "Class";
    default:
        return QString();
    }
}

CKZVCustomizer::KZVCustEditResultType CKZVCustomizer::Edit(KZVObjectType KZVObject, long ID, const QString&)
{
    switch (KZVObject) {
    case Insertable:
        return EditInsertable(ID);
    case Template:
        return EditTemplate(ID);
    case UserField:
        return EditUserField(ID);
    // A Class has no editor here: it gets the default result, ErrorOccurred without a Value.
    default:
        return {};
    }
}

// Every early return keeps the code ErrorOccurred that a new result starts with. Value then tells
// the cases apart: it holds a message for a missing record, a duplicate ID or an unavailable
// editor, and stays null when the read failed or no editor was made.
CKZVCustomizer::KZVCustEditResultType CKZVCustomizer::EditUserField(long ID)
{
    KZVCustEditResultType r;
    SQLData rs;
    if (!gCustVars->Connection() ||
        !rs.SQL(gCustVars->Connection(), "Select UFText,Specialty From UserFields Where ID=?", 0, 1, {qlonglong(ID)})) {
        vWriteErrorLog("scrivforge.dll-CKZVCustomizer.EditUserField Error: the user field could not be read");
        return r;
    }
    const long n = rs.RecordCount();
    if (n < 1 || rs.Eof()) {
        r.Value = "Error in scrivforge.dll-CKZVCustomizer.EditUserField: No records found for ID " + num(ID);
        vWriteErrorLog(r.Value.toString());
        return r;
    }
    if (n > 1) {
        r.Value = "Error in scrivforge.dll-CKZVCustomizer.EditUserField: " + num(n) + " userfields found with ID " +
                  num(ID);
        vWriteErrorLog(r.Value.toString());
        return r;
    }
    auto& f = customizerEditors();
    if (!f.userFieldEditor) {
        r.Value = editorNotAvailableText(CustomizerEditorNames::UserField);
        ui::MsgBox(r.Value.toString(), ui::Information);
        return r;
    }
    std::unique_ptr<UserFieldEditor> editor = f.userFieldEditor(nullptr);
    if (!editor)
        return r;
    editor->setLoadingField(true);
    editor->setValues(rs.Data("UFText").toString(), rs.Data("Specialty").toString());
    QApplication::processEvents();
    setNormalPointer();
    // display() hands back the text, and an empty one is taken as Cancelled, so ObjectChanged
    // always comes with a text in Value.
    const QString text = editor->display();
    if (!text.isEmpty()) {
        r.Value = text;
        r.Code = ObjectChanged;
    } else {
        r.Value = QVariant();
        r.Code = Cancelled;
    }
    editor->setLoadingField(false);
    return r;
}

namespace {
// While an application-modal window is open a modeless one cannot take
// input: the customizer is then shown modally and this returns when it closes.
void showWindow(frmCustomizer* w)
{
    // The test against w matters when the customizer itself is the modal window: it then only
    // needs raising, and no second loop is started.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != w) {
        w->setWindowModality(Qt::ApplicationModal);
        w->show();
        // Two things end the wait: the window's "unload" signal, or its destruction, should it go
        // without that signal. The guard then tells whether there is still a window to set back to
        // modeless.
        QEventLoop loop;
        QPointer<frmCustomizer> guard(w);
        QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        QObject::connect(w, &frmCustomizer::SystemException, &loop, [&loop](const QString& t) {
            if (t == "unload")
                loop.quit();
        });
        loop.exec();
        if (guard)
            guard->setWindowModality(Qt::NonModal);
        return;
    }
    w->show();
    w->raise();
    w->activateWindow();
}
}  // namespace

CKZVCustomizer::KZVCustEditResultType CKZVCustomizer::EditInsertable(long ID)
{
    KZVCustEditResultType r;
    bindWindow();
    frmCustomizer* w = gWindow;
    // Hidden while its controls are refilled. The error returns below leave it hidden, whereas
    // EditTemplate shows the window in either case.
    w->hide();
    SQLData rs;
    if (!gCustVars->Connection() ||
        !rs.SQL(gCustVars->Connection(),
                "Select Class,Class2,Class3,Class4,Level1,Level2,Level3,uid,instext,Insertables.ordinal AS ordinal,"
                "Insertables.specialty AS specialty,Classes.Menu AS Menu,Classes.ClassName AS ClassName From "
                "Insertables Inner Join Classes On Insertables.Class=Classes.className and "
                "Insertables.Specialty=Classes.Specialty Where Insertables.ID=?",
                0, 1, {qlonglong(ID)})) {
        vWriteErrorLog("scrivforge.dll-CKZVCustomizer.EditInsertable Error: the insertable could not be read");
        return r;
    }
    // The count depends on Classes too, because of the inner join: an insertable whose class has
    // no row for its specialty gives 0 although it is stored, and two matching class rows give 2
    // for one insertable.
    const long n = rs.RecordCount();
    if (n < 1 || rs.Eof()) {
        r.Value = "Error in scrivforge.dll-CKZVCustomizer.EditInsertable: No records found for ID " + num(ID);
        vWriteErrorLog(r.Value.toString());
        return r;
    }
    if (n > 1) {
        r.Value = "Error in scrivforge.dll-CKZVCustomizer.EditInsertable: " + num(n) + " insertables found with ID " +
                  num(ID);
        vWriteErrorLog(r.Value.toString());
        ui::MsgBox(r.Value.toString(), ui::OKOnly);
        return r;
    }
    // Copied out because the record set is closed before the window is touched; everything below
    // works on the copies.
    const QString cls = rs.Data("Class").toString(), cls2 = rs.Data("Class2").toString(),
                  cls3 = rs.Data("Class3").toString(), cls4 = rs.Data("Class4").toString();
    const QString l1 = rs.Data("Level1").toString(), l2 = rs.Data("Level2").toString(),
                  l3 = rs.Data("Level3").toString();
    const QString uid = rs.Data("uid").toString(), text = rs.Data("instext").toString();
    const double ordinal = rs.Data("ordinal").toDouble();
    const QString specialty = rs.Data("specialty").toString(), menu = rs.Data("Menu").toString(),
                  className = rs.Data("ClassName").toString();
    rs.CloseRS();
    w->SelectComboboxItem(w->cboSpecialty, specialty);
    w->optMnuType[1]->setChecked(true);
    // setChecked does not emit clicked, so the handler is called by hand. The heading and class
    // are selected after it, and the element's data go in last, after clearElements, which would
    // otherwise wipe them.
    w->optMnuType_Click(1);
    w->SelectComboboxItem(w->cboItems, menu);
    w->SelectComboboxItem(w->cboClassIns, className);
    w->clearElements();
    w->CurInsertable()->GetInsertableData(cls, cls2, cls3, cls4, l1, l2, l3, uid, text, ordinal, specialty);
    // Only a user who may change the library is put into use mode 2; for others the mode stays as
    // it was.
    if (gCustVars->CanChange()) {
        w->optUseMode[2]->setChecked(true);
        w->optUseMode_Click(2);
    }
    r.Value = QVariant();
    // Set before the window is shown: ObjectChanged says here that the record was loaded for
    // editing, not that the user saved anything.
    r.Code = ObjectChanged;
    showWindow(w);
    return r;
}

CKZVCustomizer::KZVCustEditResultType CKZVCustomizer::EditTemplate(long ID)
{
    KZVCustEditResultType r;
    bindWindow();
    frmCustomizer* w = gWindow;
    w->hide();
    SQLData rs;
    if (gCustVars->Connection() &&
        rs.SQL(gCustVars->Connection(),
               "Select ID,Level1,Level2,Level3,clslist,doctype,TemplateName,specialty,Ordinal From Templates Where ID=?",
               0, 1, {qlonglong(ID)})) {
        // ID is the only condition and there is no join, so 0 means that no such template is
        // stored. In both error cases the window still opens below, with the message in Value and
        // the code ErrorOccurred.
        const long n = rs.RecordCount();
        if (n < 1 || rs.Eof()) {
            r.Value = "Error in scrivforge.dll-CKZVCustomizer.EditTemplate: No records found for ID " + num(ID);
            vWriteErrorLog(r.Value.toString());
        } else if (n > 1) {
            r.Value = "Error in scrivforge.dll-CKZVCustomizer.EditTemplate: " + num(n) + " templates found with ID " +
                      num(ID);
            vWriteErrorLog(r.Value.toString());
        } else {
            const QString l1 = rs.Data("Level1").toString(), l2 = rs.Data("Level2").toString(),
                          l3 = rs.Data("Level3").toString(), cls = rs.Data("clslist").toString(),
                          name = rs.Data("TemplateName").toString(), specialty = rs.Data("specialty").toString();
            const short docType = short(rs.Data("doctype").toInt());
            const double ordinal = rs.Data("Ordinal").toDouble();
            // Same order as in EditInsertable: close the record set, choose the specialty and the
            // menu type, clear, then fill. The template is handed over with its ID, where an
            // insertable goes by its uid.
            rs.CloseRS();
            w->SelectComboboxItem(w->cboSpecialty, specialty);
            w->optMnuType[0]->setChecked(true);
            w->optMnuType_Click(0);
            w->clearElements();
            w->CurrentTemplate()->GetTemplateData(ID, l1, l2, l3, cls, docType, name, specialty, ordinal);
            if (gCustVars->CanChange()) {
                w->optUseMode[2]->setChecked(true);
                w->optUseMode_Click(2);
            }
            r.Value = QVariant();
            r.Code = ObjectChanged;
        }
    } else {
        vWriteErrorLog("scrivforge.dll-CKZVCustomizer.EditTemplate Error: the template could not be read");
    }
    showWindow(w);
    return r;
}

// Asks before anything is checked, with No as the default button. After a Yes, kinds other than
// templates and insertables are turned away with a message, and then the right to change the
// library is tested.
void CKZVCustomizer::Delete(KZVObjectType KZVObject, long ID, const QString&)
{
    const QString word = szObjectTypeName(KZVObject, false);
    if (ui::MsgBox("Are you sure you want to delete this " + word + "?", ui::YesNo + ui::Question + ui::DefaultButton2) !=
        ui::Yes)
        return;
    if (KZVObject != Template && KZVObject != Insertable) {
        ui::MsgBox("Deleting a " + word + " is not available here.", ui::OKOnly);
        return;
    }
    if (!canChangeLibrary())
        return;
    // A failed deletion is only written to the error log; the caller gets no result.
    QString error;
    if (!CKZVElementStore::deleteByID(gCustVars->Connection().get(), szObjectTypeName(KZVObject, true), ID, &error))
        vWriteErrorLog("scrivforge.dll-CKZVCustomizer.Delete Error: " + error);
}
