#include "editor/DocumentLifecycle.h"
#include "FailureTrap.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "ChangeRights.h"
#include "Globals.h"
#include "PreviewControl.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "compose/ComposeText.h"
#include "document/CLoadedDoc.h"
#include "document/VSViewModule.h"
#include "editor/CommandRouter.h"
#include "editor/EditorShellHooks.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "patients/PatientsTab.h"
#include "editor/PreviewPage.h"
#include "editor/ToolStates.h"
#include "editor/frmEditor.h"
#include "editor/frmSaveOptions.h"
#include "mainModule_files.h"
#include "modHelp.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "ProgramEnd.h"
#include "ui.h"
#include "wordproc.h"

namespace {
const QChar kSection(0x00A7);

void setSystemAction(bool on)
{
    if (gVars)
        gVars->setSystemAction(on ? -1 : 0);
}
}  // namespace

DocumentLifecycle::DocumentLifecycle(frmEditor& window) : QObject(&window), w(window) {}

QString DocumentLifecycle::patientDocsFolderOf(const QString& patientID)
{
    const QString base = pathInsideFolder(gSharedDir, "patientDocs");
    return base.isEmpty() ? QString() : pathInsideFolder(base, patientID);
}

void DocumentLifecycle::watchDocument()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return;
    connect(d, &CLoadedDoc::DocumentChanged, &w, [this] { w.tools().setEnabled("ID_Save", true); });
    // Also on a document no key has changed yet: the box that names Save As
    // finds it there.
    connect(d, &CLoadedDoc::SaveAsOffered, &w, [this] {
        w.tools().setVisible("ID_SaveAs...", true);
        w.tools().setEnabled("ID_SaveAs...", true);
    });
    connect(
        d, &CLoadedDoc::DocumentDisplayNameChanged, &w,
        [this] {
            CLoadedDoc* doc = w.currentDocument();
            if (!doc)
                return;
            PatientsTreeModel* m = w.patientsPage->model();
            m->setText(m->nodeByKey(doc->FileName()), doc->DocDisplayName());
        });
}

void DocumentLifecycle::ID_OPEN_EXAM()
{
    // The boxes of opening a document hold the keys typed on, as those of closing and saving it.
    const ui::BoxesHoldKeys held;
    setHourglass();
    if (!w.currentDocument()) {
        auto doc = std::make_unique<CLoadedDoc>();
        // A document that cannot be loaded is not shown.
        if (!doc->LoadDocumentFromDB(w.CurrentDocumentID())) {
            setNormalPointer();
            return;
        }
        w.setCurrentDocument(std::move(doc));
    }
    CLoadedDoc* d = w.currentDocument();
    if (ComposeController* c = w.compose()) {
        // No item's insertables are known yet; the item at the caret loads its own.
        c->mCurrent_Class_Id = "**";
        c->mItemHasInsertables = false;
    }
    d->DocumentLoading = true;
    setSystemAction(true);
    QPlainTextEdit* ed = w.composePage->txtEditor;
    w.infoPage->txtDocFileName->setText(d->FileName());
    QString text = d->DocText();
    ed->setPlainText(text);
    // The change of the box rebuilt the element table, but for a final
    // document, whose text the change handler leaves alone.
    if (d->Final())
        runShellStep(editorShellHooks().DoBookMarks);
    w.toolbar()->visitDate()->setText(d->ExamDate());
    szNormalizeStoredText();
    setSystemAction(false);
    // The caret at the start of the first item's body, found in the text the
    // compose page keeps (every line break there a CR LF): a long document is
    // not copied out of the box again.
    if (ComposeController* compose = w.compose()) {
        const QString& shown = compose->model().text();
        qint32 caret = 0;
        const qsizetype sec = shown.indexOf(kSection);
        if (sec >= 0) {
            const qsizetype nl = shown.indexOf('\n', sec);
            if (nl >= 0)
                caret = qint32(nl + 1);
        }
        compose->setSelection(caret, 0);
    }
    GetInfoTabData();
    const bool final = d->Final();
    // A final document is shown, never edited.
    w.ShowTabs(true, final);
    w.mDocumentLoaded = true;
    if (final) {
        w.selectTab("tabPreview");
    } else {
        w.selectTab("tabCompose");
        ed->setFocus();
    }
    w.StatusBar1[0]->setText(d->DocTitle());
    w.StatusBar1[1]->setText(d->FileName());
    w.SetFormTitle();
    runShellStep(editorShellHooks().vUndoBaseline);
    ed->setEnabled(true);
    ed->setReadOnly(final);
    setSystemAction(false);
    // The open document's tools, and the words a Document Text search found
    // it by selected, now: a key typed later goes where the caret is.
    w.vDocumentLoadedState();
    setNormalPointer();
    d->DocumentLoading = false;
}

void DocumentLifecycle::szNormalizeStoredText()
{
    ComposeController* compose = w.compose();
    if (!compose)
        return;
    // Looked for in the text the compose page keeps, at its section signs
    // (a search of the whole text that ignores case is far slower), the
    // colon put into the box.
    const ComposeText& text = compose->model();
    const QString& t = text.text();
    for (qsizetype at = t.indexOf(kSection); at >= 0; at = t.indexOf(kSection, at + 1)) {
        if (QStringView(t).mid(at + 1, 5).compare(QLatin1String(" end\t"), Qt::CaseInsensitive) != 0)
            continue;
        QTextCursor c(w.composePage->txtEditor->document());
        c.setPosition(text.toDisplay(qint32(at + 5)));
        c.insertText(":");
        return;
    }
}

void DocumentLifecycle::ID_OPEN_FILE()
{
    const ui::BoxesHoldKeys held;
    const QString folder = pathInsideFolder(gSharedDir, "patientDocs");
    const QString p = ui::GetOpenFileName("Open file...", folder,
                                          "KZV Files (*.kzv)|*.kzv|Word Documents (*.doc)|*.doc|"
                                          "Text Documents (*.txt)|*.txt",
                                          &w);
    if (p.isEmpty())
        return;
    const QString ext = QFileInfo(p).suffix().toLower();
    QString error;
    if (ext == "txt" || ext == "doc") {
        // The desktop's own application opens the file (a word processor reads our ".doc").
        if (!ui::OpenDocument(p, &error))
            ui::MsgBox("The file could not be opened: " + error, ui::Exclamation);
        return;
    }
    if (ext != "kzv") {
        ui::MsgBox("Only KZV, Word and text files can be opened here.", ui::Exclamation);
        return;
    }
    // The file is read before the open document is given up.
    preview::PreviewControl probe;
    if (!probe.loadDoc(p, &error)) {
        ui::MsgBox("The file could not be opened: " + error, ui::Exclamation);
        return;
    }
    if (!w.closeDocument())
        return;
    // The preview shows the file, not a stored document.
    w.setCurrentDocumentID(QString());
    w.ShowTabs(true, true);
    w.selectTab("tabPreview");
    if (!w.VS1()->loadDoc(p, &error)) {
        ui::MsgBox("The file could not be opened: " + error, ui::Exclamation);
        return;
    }
    w.infoPage->txtDocFileName->setText(p);
    w.previewPage->lblPageXofY->setText("Page " + QString::number(w.VS1()->previewPage()) + " of " +
                                        QString::number(w.VS1()->pageCount()));
}

void DocumentLifecycle::ID_SAVE_DOCUMENT()
{
    const ui::BoxesHoldKeys held;
    setHourglass();
    QWidget* focus = QApplication::focusWidget();
    if (w.composePage->txtEditor->toPlainText().isEmpty() || !w.mDocumentLoaded || !w.currentDocument()) {
        setNormalPointer();
        return;
    }
    if (gCurrentUser && gCurrentUser->AlwaysPromptForSaveOptions() == "True") {
        setNormalPointer();
        frmSaveOptions f(&w);
        f.exec();
        setHourglass();
    }
    // The tool goes off only when the document was saved.
    if (Savefile())
        w.tools().setEnabled("ID_Save", false);
    setNormalPointer();
    if (focus)
        focus->setFocus();
}

bool DocumentLifecycle::Savefile()
{
    const ui::BoxesHoldKeys held;
    CLoadedDoc* d = w.currentDocument();
    // A visit date typed that is no date is told, never saved as the one from before.
    if (!d || !w.router()->bVisitDateTaken())
        return false;
    // An account without the Write permission is told so once (its changes
    // exported); no patient's copy is written either.
    if (d->bWriteRefused())
        return false;
    w.setWindowTitle("Saving file to database...");
    // The patient's copy follows the stored document, never goes before it:
    // a refused save is said in its own one box (with where its text was
    // kept), and no copy stands for a text the database does not hold.
    const bool ok = d->SaveDocumentToDB();
    if (!ok)
        vErrorLog("Error in frmEditor.Savefile: the document " + d->FileName() + " could not be saved.");
    else
        vWritePatientCopy(*d);
    w.SetFormTitle();
    return ok;
}

void DocumentLifecycle::vWritePatientCopy(CLoadedDoc& d)
{
    const int type = gCurrentUser ? int(gCurrentUser->SaveCopyType()) : 0;
    if (type < 1 || type > 4)
        return;
    w.setWindowTitle("Saving copy of file to external format...");
    // The copy goes to the document's own patient, whatever the tree shows,
    // under the key the save gave it.
    const QString folder = patientDocsFolderOf(d.PatientID);
    QString failure;
    bool written = false;
    if (folder.isEmpty()) {
        failure = "the patient ID \"" + d.PatientID + "\" cannot name a folder";
    } else {
        QString path = folder + "/" + d.FileName();
        switch (type) {
        case 1:
            w.setWindowTitle("Saving copy to text file...");
            written = SaveAsTextFile(path, &d, &failure);
            break;
        case 2:
            w.setWindowTitle("Saving copy to Word Document...");
            written = SaveAsWordDoc(path, &d, QString(), &failure);
            break;
        case 3:
            w.setWindowTitle("Saving copy to KZV File...");
            written = SaveAsBMP(path, &d, &failure);
            break;
        default:
            w.setWindowTitle("Saving copy as HTML Document...");
            written = SaveAsHTMLFile(path, &d, &failure);
            break;
        }
    }
    if (!written) {
        // One box: the save it follows was done.
        vErrorLog("Error in frmEditor.Savefile: the " + ToolStates::szSaveCopyTypeName(type) + " copy of " +
                  d.FileName() + " was not written: " + failure);
        QString why = failure.isEmpty() ? QString("the file could not be written") : failure;
        why[0] = why[0].toUpper();
        if (!why.endsWith('.') && !why.endsWith('!'))
            why += '.';
        ui::MsgBox("The " + ToolStates::szSaveCopyTypeName(type) +
                       " copy could not be written; the document is still saved to the database.\r\n\r\n" + why,
                   ui::Exclamation);
        return;
    }
    if (d.VSViewFilesUpdated()) {
        d.SavedAs = QString::number(type);
        w.infoPage->txtDocSavedAs->setText(ToolStates::szSaveCopyTypeName(type));
    }
}

bool DocumentLifecycle::ID_SAVE_AS()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return true;
    // In the order of the dialog's file types.
    static const QStringList kTypes{"txt", "doc", "kzv", "html"};
    int chosenType = -1;
    QString p = ui::GetSaveFileName("Save Document as...", patientDocsFolderOf(d->PatientID),
                                    "Text Files (*.txt)|*.txt|Word Documents (*.doc)|*.doc|"
                                    "KZV Files (*.kzv)|*.kzv|Web Files (*.html)|*.html",
                                    d->FileName(), &w, &chosenType);
    if (p.isEmpty())
        return true;
    // The dialog gives a name typed without a suffix the chosen type's; a
    // name with a dot of its own (a patient ID "J.DOE" in the document's key)
    // takes it here.
    if (!kTypes.contains(QFileInfo(p).suffix().toLower()) && chosenType >= 0 && chosenType < kTypes.size())
        p += "." + kTypes[chosenType];
    const QString ext = QFileInfo(p).suffix().toLower();
    QString path = p;
    bool written = false;
    if (ext == "doc")
        written = SaveAsWordDoc(path, d);
    else if (ext == "txt")
        written = SaveAsTextFile(path, d);
    else if (ext == "kzv")
        written = SaveAsBMP(path, d);
    else if (ext == "html")
        written = SaveAsHTMLFile(path, d);
    else {
        ui::MsgBox("Nothing was written: choose a name ending in .txt, .doc, .kzv or .html.", ui::Exclamation);
        return true;
    }
    if (!written)
        ui::MsgBox("Nothing was written to " + p + ".", ui::Exclamation);
    return true;
}

void DocumentLifecycle::ID_SAVE_AS_STANDARD_DOC()
{
    // The standard documents are the practice's: a new one needs Write.
    if (bAccountRefuses(platform::db::RightToWrite))
        return;
    QPlainTextEdit* ed = w.composePage->txtEditor;
    const QString text = ed->toPlainText();
    const int sec = text.indexOf(kSection);
    const int from = sec >= 0 ? sec : 0;
    QTextCursor c = ed->textCursor();
    c.setPosition(from);
    c.setPosition(text.size(), QTextCursor::KeepAnchor);
    ed->setTextCursor(c);
    // The box shows single line breaks; stored document text has CR LF.
    const QString body = ComposeText::fromDisplayText(text.mid(from));
    bool cancelled = false;
    const QString name = ui::InputBox("Please enter a name for this Standard Document.", "New Standard Document",
                                      "Standard Document " + QDate::currentDate().toString("M/d/yyyy"), &cancelled);
    if (cancelled || name.isEmpty() || !gVars || !gVars->Connection())
        return;
    platform::db::Connection* cn = gVars->Connection().get();
    // The number is taken with its row; a clash with another workstation takes the next.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!cn->beginTransaction())
            break;
        bool ok = false;
        const long next = cn->scalar("select max(referenceID) from StandardDocs", {}, &ok).toLongLong() + 1;
        if (ok && cn->execute("insert into StandardDocs (referenceID, docText, docName) values (?,?,?)",
                              {qlonglong(next), body, name}) &&
            cn->commitTransaction())
            return;
        cn->rollbackTransaction();
    }
    vErrorLog("frmEditor.ID_SAVE_AS_STANDARD_DOC: " + cn->lastError());
    ui::MsgBox("The standard document could not be saved.", ui::Exclamation);
}

void DocumentLifecycle::ID_SAVE_OPTIONS()
{
    frmSaveOptions f(&w);
    f.exec();
}

void DocumentLifecycle::ID_SEND_TO_WORD()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return;
    if (w.selectedTabKey() != "tabPreview")
        w.ID_PREVIEW_DOCUMENT();
    const QString folder = patientDocsFolderOf(d->PatientID);
    if (folder.isEmpty())
        return;
    if (!SaveAsWordDoc(folder + "/" + d->FileName(), d))
        ui::MsgBox("Error: the Word document could not be written.");
    setSystemAction(false);
}

bool DocumentLifecycle::unresolvedUserField() const
{
    EditorShellHooks& h = editorShellHooks();
    return h.hasUnresolvedUserField && h.hasUnresolvedUserField();
}

int DocumentLifecycle::askWithHelp(const QString& text, int style, const QString& title)
{
    for (;;) {
        const int r = ui::MsgBox(text, style + ui::MsgBoxHelpButton, title);
        if (r != ui::Help)
            return r;
        vShowHelp(41);
    }
}

bool DocumentLifecycle::closeDocument(std::optional<bool> finalize)
{
    // Whatever has the keyboard (the patients tree, after a double-click on
    // the next document): no key typed on answers a box of the close.
    const ui::BoxesHoldKeys held;
    bool closed = false;
    trapFailure([&] { closed = closeDocumentBody(finalize); },
                [](int number, const QString& description) {
                    vErrorLog("frmEditor.closeDocument Error: " + failureLineText(number, description));
                    setNormalPointer();
                    setSystemAction(false);
                });
    return closed;
}

bool DocumentLifecycle::closeDocumentBody(std::optional<bool> finalize)
{
    std::optional<bool> f = finalize;
    bool s = f.has_value() && *f;
    setHourglass();
    auto stop = [] {
        setNormalPointer();
        setSystemAction(false);
        return false;
    };
    CLoadedDoc* d = w.currentDocument();
    if (d) {
            setSystemAction(true);
        if (!d->Final() && w.mDocumentLoaded) {
            const bool r = !unresolvedUserField();
            if (!f.has_value()) {
                if (r) {
                    const int a = askWithHelp(
                        "Current document has not been finalized in the system.\r\n\r\nDo you wish to finalize it "
                        "at this time?\r\n\r\nFinalizing a document is a permanent step which should only be "
                        "taken after all modifications are completed.",
                        ui::YesNoCancel + ui::Question + ui::DefaultButton2, "Close Document");
                    if (a == ui::Cancel)
                        return stop();
                    f = a == ui::Yes;
                } else {
                    f = false;
                }
            }
            if (*f) {
                if (!r) {
                    ui::MsgBox("This document cannot be finalized because there are User Fields that have not "
                               "been resolved.");
                    return stop();
                }
                const int a = askWithHelp(
                    "Are you sure you want to finalize this document?\r\n\r\nFinalizing a document is a permanent "
                    "step which should only be taken after all modifications are completed.",
                    ui::YesNo + ui::Question + ui::DefaultButton2, "Finalize Document");
                if (a != ui::Yes)
                    return stop();
                s = true;
            }
            if (!d->ChangesSaved || d->NewDocument) {
                if (s) {
                    // Finalizing needs the stored text: a failed save finalizes nothing.
                    if (!Savefile())
                        return stop();
                } else {
                    const int a =
                        d->NewDocument
                            ? ui::MsgBox("Would you like to save this newly created document?\r\n\r\nNote - If this "
                                         "document is not saved, it will be permanently discarded",
                                         ui::YesNoCancel + ui::Exclamation)
                            : ui::MsgBox("Would you like to save your changes before closing this document?",
                                         ui::YesNoCancel + ui::Question);
                    if (a == ui::Cancel)
                        return stop();
                    if (a == ui::Yes && !Savefile())
                        return stop();
                }
            }
            // A document that could not be finalized stays open.
            if (*f && !vFinalizeDocument(d->FileName()))
                return stop();
        }
    }
    vCloseWindowDocument();
    return true;
}

void DocumentLifecycle::vDiscardNewDocument()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d || !d->NewDocument)
        return;
    vCloseWindowDocument();
}

void DocumentLifecycle::vCloseWindowDocument()
{
    w.setCurrentDocument(nullptr);
    runShellStep(editorShellHooks().vResetItemTreeChecksum);
    setHourglass();
    setSystemAction(true);
    w.composePage->txtEditor->clear();
    w.composePage->txtEditor->setReadOnly(false);
    w.composePage->lstDefaultValues->clear();
    w.mDocumentLoaded = false;
    runShellStep(editorShellHooks().vClearUndoList);
    w.composePage->TreeView1->hide();
    w.composePage->TreeView1->clear();
    w.composePage->TreeView1->show();
    vClearInfoTab();
    w.infoPage->cmdSign->setEnabled(false);
    QApplication::processEvents();
    QFile::remove(gProgramDir + "/html/tmp.txt");
    QFile::remove(gProgramDir + "/html/tmp.html");
    w.mPreviewReady = false;
    setNormalPointer();
    setSystemAction(false);
    if (!w.mExiting) {
        w.selectTab("tabPatients");
        w.vNoDocumentState();
    }
}

void DocumentLifecycle::ID_CLOSE_NOTFINAL()
{
    const ui::BoxesHoldKeys held;
    if (!w.router()->bVisitDateTaken())
        return;
    // Saved as Close's own Yes saves. A save that did not go through has said
    // why in its one box: the document stays open with its changes, never
    // asked about again for a save that would fail the same way.
    if (CLoadedDoc* d = w.currentDocument(); d && (!d->ChangesSaved || d->NewDocument) && !Savefile())
        return;
    closeDocument(false);
}

bool DocumentLifecycle::vFinalizeDocument(const QString& key)
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return true;
    if (bAccountRefuses(platform::db::RightToWrite))
        return false;
    // A copy that may not finalize says why itself.
    bool refused = false;
    if (!d->Finalize(&refused)) {
        if (!refused)
            ui::MsgBox("The document could not be finalized.", ui::Exclamation);
        return false;
    }
    PatientsTreeModel::Node* n = w.patientsPage->nodeByKey(key);
    if (!n)
        return true;
    const int pic = d->DocType == 1 ? 5 : d->DocType == 2 ? 3 : d->DocType == 3 ? 7 : 0;
    if (pic)
        w.patientsPage->model()->setImage(n, pic);
    return true;
}

void DocumentLifecycle::vClearInfoTab()
{
    w.setWindowTitle("Scrivana");
    InfoPage* ip = w.infoPage;
    for (QLineEdit* e : {ip->txtDocUser, ip->txtDocPatient, ip->txtDocPatientID, ip->txtDocTitle, ip->txtDocFileName,
                         ip->txtDocDateAdded, ip->txtDocSavedAs, ip->txtDocDateOfExam})
        e->clear();
    ip->chkDocPrinted->setChecked(false);
    ip->lblPhysSignature->clear();
    if (w.mPreviewReady) {
        const QString was = gVars ? gVars->VSViewArea() : QString();
        if (gVars)
            gVars->setVSViewArea("KillDoc");
        w.VS1()->killDoc();
        if (gVars)
            gVars->setVSViewArea(QString());
        Q_UNUSED(was);
    }
}

void DocumentLifecycle::GetInfoTabData()
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return;
    InfoPage* ip = w.infoPage;
    ip->txtDocDateOfExam->setText(d->ExamDate());
    ip->txtDocFileName->setText(d->FileName());
    ip->txtDocPatientID->setText(d->PatientID);
    ip->txtDocSavedAs->setText(ToolStates::szSaveCopyTypeName(d->SavedAs.isEmpty() ? -1 : d->SavedAs.toInt()));
    ip->txtDocTitle->setText(d->DocTitle());
    ip->txtDocDateAdded->setText(d->DateAdded);
    ip->txtDocPatient->setText(d->patientName);
    ip->chkDocPrinted->setChecked(d->Printed);
    ip->cmdSign->setEnabled(ip->txtPhysician->text() != d->SigningPhysician());
    ip->lblPhysSignature->setText(d->SigningPhysician());
}

namespace {
// The notices of the text kept at ends that could not ask wait in its settings.
const char* const kSettingsApplication = "scrivmain.exe";
}  // namespace

void DocumentLifecycle::vKeepUnsavedTextAtEnd(const QString& cause)
{
    CLoadedDoc* d = w.currentDocument();
    if (!d)
        return;
    QString failure, awayFrom, elsewhere;
    const QString path = d->keepUnsavedText(&failure, &awayFrom, &elsewhere);
    if (path.isEmpty() && failure.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    const QString document = "the document " + d->FileName() + " (" + d->DocDisplayName() + ")";
    QString line = "Scrivana was ended without a chance to ask (" + cause + ") while " + document +
                   " had changes that were not saved: ";
    if (path.isEmpty())
        line += "its text could not be kept: " + failure + ".";
    else if (!awayFrom.isEmpty())
        line += "its whole text was kept on this workstation, in " + path + ", because the practice folder " +
                awayFrom + " was not reachable.";
    else if (!elsewhere.isEmpty())
        line += "its whole text was kept on this workstation, in " + path + ", because " + elsewhere + ".";
    else
        line += "its whole text was kept in " + path + ".";
    vLogAdd("frmEditor.vUnattendedExit", line, 3);
    vErrorLog("frmEditor.vUnattendedExit: " + line);
    programend::recordNotice("On " + generalDateTime(now) + ", " + line +
                                 "\r\n\r\nThe document itself holds the text of its last save.",
                             kSettingsApplication);
}

bool DocumentLifecycle::hasTextToKeep()
{
    CLoadedDoc* d = w.currentDocument();
    return d && !d->Final() && (!d->ChangesSaved || d->NewDocument);
}

void DocumentLifecycle::vTellTextKeptAtEnd() { programend::tellKeptAtLastEnd(kSettingsApplication); }

void DocumentLifecycle::openFromTree(const QString& key)
{
    const ui::BoxesHoldKeys held;
    if (!w.closeDocument())
        return;
    w.setCurrentDocumentID(key);
    auto doc = std::make_unique<CLoadedDoc>();
    if (!doc->LoadDocumentFromDB(key))
        return;
    w.setCurrentDocument(std::move(doc));
    ID_OPEN_EXAM();
}
