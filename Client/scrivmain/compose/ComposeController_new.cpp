// New documents from a template, the patient's class index, pictures.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <QLabel>

#include "Globals.h"
#include "PatientMark.h"
#include "Recordset.h"
#include "SQLData.h"
#include "cPatient.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "document/CCfgSettingA.h"
#include "document/CLoadedDoc.h"
#include "editor/ToolRegistry.h"
#include "mainModule_files.h"
#include "mainModule_text.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

using namespace CursorControl;

namespace {
// Month and day carry no leading zero: the fifth of March 2024 gives 3/5/2024.
QString today() { return QDate::currentDate().toString("M/d/yyyy"); }
QString saveCopyTypeName(long t)
{
    switch (t) {
    case 0: return "Database only";
    case 1: return "Text file";
    case 2: return "Word Document";
    case 3: return "KZV File";
    case 4: return "HTML";
    default: return QString();
    }
}
}  // namespace

// Creates the document object for a new document, gives it to the host and fills in patient, user
// and print data. It must run before writeTemplate, which works on the document installed here. ID
// and clslist are accepted but not used.
void ComposeController::getDocInfoParameters(long ID, short docType, const QString& templateName,
                                             const QString& clslist)
{
    Q_UNUSED(ID);
    Q_UNUSED(clslist);
    const QString patient = mHost.CurrentPatientID ? mHost.CurrentPatientID() : QString();
    // Without a selected patient no query is made; row stays null and the placeholder branch below
    // is taken.
    std::unique_ptr<SQLData> row = patient.isEmpty() ? nullptr : gSelectPatient(patient);
    const bool haveRow = row && row->State() == 1 && !row->Eof();
    // Set before lGetDefaultPrintCfg is called further down, which picks its setting by this
    // member.
    mDocType = docType;
    auto d = std::make_unique<CLoadedDoc>();
    d->CfgSetting = std::make_shared<CCfgSettingA>();
    d->Provider = std::make_shared<CProvider>();
    // The plain pointer is taken before ownership moves to the host, because d is empty
    // afterwards. If the host has no setCurrentDocument, d keeps the object alive until this
    // method ends.
    CLoadedDoc* raw = d.get();
    if (mHost.setCurrentDocument)
        mHost.setCurrentDocument(std::move(d));
    if (mHost.tools)
        mHost.tools->setCaption("ID_VisitDate", today());
    if (gVars)
        raw->CfgSetting->setDBConnection(gVars->Connection());
    raw->CfgSetting->setConfigID(docType);
    raw->NewDocument = true;
    raw->setDocTitle(templateName);
    raw->DocType = docType;
    QString patientIdColumn;
    if (haveRow) {
        // The gFld... column names may be empty; such a field gives an empty text instead of a
        // lookup by an empty name.
        auto text = [&](const QString& col) { return col.isEmpty() ? QString() : row->Data(col).toString(); };
        const QVariant pid = row->Data(gFldPatientID);
        // A row without a patient ID is marked by the text "error", which also reaches the info
        // field and GetPatient below.
        raw->PatientID = pid.isNull() || !pid.isValid() ? QString("error") : pid.toString();
        patientIdColumn = raw->PatientID;
        raw->FirstName = text(gFldFirstName);
        raw->LastName = text(gFldLastName);
        raw->patientName = raw->FirstName + " " + raw->LastName;
        raw->setPatientDOB(text(gFldBirthDate));
        raw->Injury_Date = text(gFldDateOfInjury);
        raw->setPronouns(text(gFldSex));
    } else {
        // Neutral wording takes the place of the pronouns, so sentences built from them still
        // read, while names and dates show "(error)". patientIdColumn stays empty here, leaving
        // the patient ID field blank.
        raw->patientName = "(error)";
        raw->Him_Her = "the patient";
        raw->He_She = "the patient";
        raw->Capital_He_She = "The patient";
        raw->Capital_His_Her = "The patient's";
        raw->His_Her = "the patient's";
        raw->Male_Female = "(error)";
        raw->Himself_Herself = "themself";
        raw->FirstName = raw->LastName = raw->Injury_Date = "(error)";
    }
    raw->setRecipients({});
    raw->DateAdded = today();
    // The document keeps the number as text, whereas the info field shows its name: type 2 is
    // stored as "2" and shown as "Word Document". Without a user, type 0 is used for both.
    raw->SavedAs = QString::number(gCurrentUser ? gCurrentUser->SaveCopyType() : 0);
    raw->PrintCfg = lGetDefaultPrintCfg();
    raw->setSigningPhysician(gCurrentUser ? gCurrentUser->Signature() : QString());
    raw->setExamDate(today());
    raw->setSpecialty(gCurrentUser ? gCurrentUser->Specialty() : QString());
    if (mHost.setInfoField) {
        mHost.setInfoField("txtDocDateAdded", raw->DateAdded);
        mHost.setInfoField("txtDocDateOfExam", raw->ExamDate());
        mHost.setInfoField("txtDocPatient", raw->patientName);
        mHost.setInfoField("txtDocSavedAs", saveCopyTypeName(gCurrentUser ? gCurrentUser->SaveCopyType() : 0));
        mHost.setInfoField("txtDocTitle", raw->DocTitle());
        mHost.setInfoField("lblPhysSignature", raw->SigningPhysician());
        mHost.setInfoField("txtDocPatientID", patientIdColumn);
        mHost.setInfoField("txtDocUser", gCurrentUser ? gCurrentUser->Name() : QString());
    }
    // A new object replaces the shared one instead of being reloaded in place, so nothing of the
    // previous patient is carried over into it.
    gCurrentPatient = std::make_shared<cPatient>();
    gCurrentPatient->GetPatient(raw->PatientID);
}

// Looks for the workstation's own print configuration for the document type and falls back to
// gGetPrintCfgForDocType. For type 2 with a stored "7" the result is 7; with nothing stored, or
// for a type outside 1 to 3, the fallback answers.
long ComposeController::lGetDefaultPrintCfg() const
{
    QString key;
    switch (mDocType) {
    case 1: key = "defaultExamPrintCfg"; break;
    case 2: key = "defaultCorrPrintCfg"; break;
    case 3: key = "defaultPrescriptionPrintCfg"; break;
    default: break;
    }
    // "-1" is the default passed in and so marks a missing setting. For other document types key
    // is empty, and whatever is read under it is ignored by the test below.
    const QString v = GetSetting("scrivmain.exe", "printCfg", key, "-1");
    if (v == "-1" || key.isEmpty())
        return gGetPrintCfgForDocType(short(mDocType));
    // toLong gives 0 when the stored text is not a number.
    return v.toLong();
}

// Turns the document made by getDocInfoParameters into an open one: the editor and tree are
// emptied, the headings of the class list are written, and the caret, undo, tools and host are set
// for the new text. The editor is cleared even when there is no document, since the test for one
// comes afterwards.
void ComposeController::writeTemplate(long ID, const QString& clslist)
{
    status(2, "Creating new document...");
    QTreeWidget* tree = mPage->TreeView1;
    tree->hide();
    tree->clear();
    tree->show();
    // The flag is up around changes the program makes itself, so that they can be told from the
    // user's typing.
    setSystemAction(true);
    setComposeText(QString());
    setSystemAction(false);
    CLoadedDoc* d = doc();
    if (!d)
        return;
    d->PatientID = mHost.CurrentPatientID ? mHost.CurrentPatientID() : d->PatientID;
    d->CreateNewDocID(QString::number(ID));
    if (mHost.setInfoField)
        mHost.setInfoField("txtDocFileName", d->FileName());
    if (mHost.setCurrentDocumentID)
        mHost.setCurrentDocumentID(d->FileName());
    status(2, "Retrieving and loading template...");
    mStart_Of_Fields_Area = 1;
    QString text;
    mFirstInsertionPoint = 0;
    // "none" and an empty list both mean a template without headings; the text then stays empty
    // and the caret goes to 0.
    if (clslist != "none" && !clslist.isEmpty()) {
        bool first = true;
        // Empty entries are skipped, so "A,,B" gives two headings, in the order of the list.
        for (const QString& key : clslist.split(',')) {
            if (key.isEmpty())
                continue;
            text += szFormatItemHeading(gGetClassDisplayName(key), key) + "\r\n";
            // The line break just added is two characters long. With a first heading of 30
            // characters the text has 32 and the insertion point is 30, in front of that break.
            // Later headings leave the point alone.
            if (first) {
                // Right after the first heading: the start of its content line.
                mFirstInsertionPoint = qint32(text.size()) - 2;
                first = false;
            }
        }
    }
    d->setDocText(text);
    setSystemAction(true);
    mText.setSelection(0, 0);
    if (text == mText.text())
        txtEditor_Change();  // no change event for the same text, but the table is rebuilt all the same
    else
        setComposeText(text);
    setSelection(mFirstInsertionPoint, 0);
    status(1, d->DocTitle());
    status(2, d->FileName());
    mDocumentLoaded = true;
    vPushUndo();
    mPage->txtEditor->setEnabled(true);
    // Forgets the previous document's class. Otherwise a caret placed under the same class in the
    // new document would look unchanged to vLoadItemInsertables, and the tool disabled on the next
    // line would stay disabled.
    mCurrent_Class_Id.clear();
    tool("ID_Insertables", false);
    tool("ID_Save", false);
    if (mHost.vDocumentLoadedState)
        mHost.vDocumentLoadedState();
    if (mHost.ShowTabs)
        mHost.ShowTabs(true, false);
    // Held up until the host has been told of the new document, so navigation commands that arrive
    // during those calls are ignored.
    setSystemAction(false);
}

// Merges the given classes into the patient's row in WSIndex and hands the result back both
// through clsList and as the return value. With "A,B" stored and "B,C" given, the result is A, B
// and C in library order, and the row is updated. When nothing new is given, the given list comes
// back as it was, not the stored one. Without a connection, or when the read fails, the list is
// returned unchanged.
QString ComposeController::mGetNewClsList(QString& clsList)
{
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    // The host's current patient comes first; the open document's patient is used when the host
    // has none.
    const QString patient = mHost.CurrentPatientID && !mHost.CurrentPatientID().isEmpty()
                                ? mHost.CurrentPatientID()
                                : (doc() ? doc()->PatientID : QString());
    if (!cn)
        return clsList;
    // The patient's class index is written only while the patient is live,
    // its mark read in the write's transaction; a patient another workstation
    // deleted is said at the document's save.
    const auto write = [&](const QString& sql, const QVariantList& params) {
        // A transaction already running belongs to the caller: the write joins it and neither
        // commits nor rolls it back. One begun here is always ended here, by a commit when
        // everything worked and by a rollback otherwise, including after a failed commit.
        const bool own = !cn->inTransaction();
        if (own && !cn->beginTransaction())
            return;
        QString why;
        const patientmark::Mark mark = patientmark::readForWrite(cn, patient, &why);
        // The statement is not executed unless the mark reads as live. The outcome is not
        // returned, so mGetNewClsList gives back the merged list even when nothing was written.
        const bool ok = mark == patientmark::Mark::Live && cn->execute(sql, params);
        if (own && !(ok && cn->commitTransaction()))
            cn->rollbackTransaction();
        if (mark == patientmark::Mark::Deleted)
            vErrorLog("ComposeController.mGetNewClsList: the class index of patient " + patient +
                      " was not written: the patient has been deleted on another workstation.");
    };
    const QStringList given = clsList.split(',');
    platform::db::Recordset rs;
    QString error;
    if (!rs.open(*cn, "select ClsList from WSIndex where WSID=?", {patient}, platform::db::Recordset::Static, &error))
        return clsList;
    // Ordinals compare as numbers, then the key: the index follows the
    // library's class order (ordinal 13 after 2), which comparing the
    // "ordinal~~~class" texts would not.
    auto sorted = [](const QStringList& keys) {
        QList<QPair<double, QString>> rows;
        for (const QString& k : keys) {
            if (k.isEmpty())
                continue;
            // The part before "~~~" is the ordinal, so "13~~~class" sorts as 13. A text that is
            // not a number counts as 0 and moves to the front.
            const QString sortKey = gGetClassSortKey(k);
            const qsizetype sep = sortKey.indexOf("~~~");
            rows << qMakePair(sortKey.left(sep).toDouble(), k);
        }
        std::stable_sort(rows.begin(), rows.end());
        QStringList out;
        for (const auto& r : rows)
            out << r.second;
        return out.join(',');
    };
    if (rs.eof()) {
        const QString list = sorted(given);
        // The sorted list is empty when the given one holds no keys; clsList then keeps its value,
        // and that is what gets inserted.
        if (!list.isEmpty())
            clsList = list;
        rs.close();
        write("insert into WSIndex (WSID,ClsList) values(?,?)", {patient, clsList});
        return clsList;
    }
    QStringList stored = rs.value(0).toString().split(',', Qt::SkipEmptyParts);
    rs.close();
    bool appended = false;
    for (const QString& k : given) {
        // Testing against the growing list also drops repeats within the given one: for "C,C" the
        // second C is already there.
        if (!k.isEmpty() && !stored.contains(k)) {
            stored << k;
            appended = true;
        }
    }
    if (!appended)
        return clsList;
    clsList = sorted(stored);
    write("update WSIndex set ClsList=? where WSID=?", {clsList, patient});
    return clsList;
}

// Brings the page back to its state without a document. The node keys in the tree are indexes into
// gBookMarks, so the two are cleared together.
void ComposeController::vDocumentClosed()
{
    mDocumentLoaded = false;
    setSystemAction(true);
    mText.setSelection(0, 0);
    setComposeText(QString());
    setSystemAction(false);
    gBookMarks.clear();
    mPage->TreeView1->clear();
    vClearValueList();
    mUndo.reset();
    mPage->lblUndo->setText("0");
    // Deliberately not empty: the next vLoadItemInsertables with an empty key then sees a change
    // and goes on to disable the tool, instead of returning early.
    mCurrent_Class_Id = "**";
}

// Asks for a picture file, brings it into the shared folder if it lies elsewhere, records it for
// the document and puts a numbered mark at the caret. The mark is written last, so a failure in
// any earlier step leaves the text unchanged.
void ComposeController::ID_InsertPicture()
{
    CLoadedDoc* d = doc();
    // Checked before the dialog: no file is asked for when nothing can take it.
    if (!d) {
        ui::MsgBox("Please open a document before inserting a picture.", ui::OKOnly);
        return;
    }
    // A picture is the practice's, read by every workstation from its
    // folder: none goes to this workstation's own disk while that is away
    // (asked before the file is, and again before it is copied).
    const auto practiceAway = [] {
        // The answer is the reason for the refusal, ready to be shown; an empty text means the
        // folder can be used.
        const QString away = platform::settings::practicePathRefusal(gSharedDir, gSharedDir + "/pictures");
        if (!away.isEmpty())
            ui::MsgBox(away + "\n\nNo picture can be inserted until the practice folder is there again.",
                       ui::Exclamation);
        return !away.isEmpty();
    };
    if (practiceAway())
        return;
    const QString folder =
        GetSetting("scrivmain.exe", "Startup", "PictureDirectory", gSharedDir);
    const QString file = ui::GetOpenFileName(
        "Open file...", folder,
        "Pictures Jpeg (*.jpg)|*.jp*|Pictures Bitmap (*.bmp)|*.bmp*|Pictures gif (*.gif)|*.gif|All file types (*.*)|*.*",
        mHost.window);
    if (file.isEmpty())
        return;
    // The dialog also offers all file types, so the file itself is checked instead of its
    // extension.
    if (!QImageReader(file).canRead()) {
        ui::MsgBox("The file " + file + " is not a picture that can be read.", ui::Exclamation);
        return;
    }
    const bool outside = !fileInsideFolder(file, gSharedDir);
    if (outside) {
        const QString q = "The picture you selected is not inside the shared directory of\n" +
                          QDir::toNativeSeparators(gSharedDir) +
                          "\nThis may cause problems for multi user environments.\nPlease consult your network "
                          "administrator if you are unsure.\n\nWould you still like to use this picture?";
        if (ui::MsgBox(q, ui::YesNo + ui::Question, "Picture Location") != ui::Yes)
            return;
    }
    // The dialogs above may have stood open for a long time, so the earlier answer may no longer
    // hold.
    if (practiceAway())
        return;
    platform::db::Connection* cn = gVars->Connection().get();
    const QString key = d->FileName();
    // Stored relative to the shared data folder, the only place pictures are read from.
    const QString stored = outside ? copyIntoSharedFolder(file, gSharedDir, key)
                                   : QDir(QFileInfo(gSharedDir).canonicalFilePath())
                                         .relativeFilePath(QFileInfo(file).canonicalFilePath());
    if (stored.isEmpty()) {
        const QString text = "The picture could not be copied into " +
                             QDir::toNativeSeparators(gSharedDir + "/pictures") + ".";
        vErrorLog("frmEditor.ID_InsertPicture: " + text + " [" + file + "]");
        ui::MsgBox(text, ui::Exclamation);
        return;
    }
    long picNum = 0;
    QString failure;
    bool patientGone = false;
    // On success picNum holds the number for the mark. On failure, failure holds the error text,
    // and patientGone separates a deleted patient from other errors, as that case gets its own
    // message.
    if (!addDocumentPicture(cn, key, stored, picNum, failure, mText.text(), d->PatientID, &patientGone)) {
        // Removes just the copy made above. A file that was already inside the shared folder is
        // the user's own and stays.
        if (outside)
            QFile::remove(gSharedDir + "/" + stored);
        if (patientGone) {
            patientmark::vTellPatientDeleted(d->PatientID, "The picture was not inserted.");
            return;
        }
        vErrorLog("frmEditor.ID_InsertPicture Error 3146:" + failure + " on line 60");
        ui::MsgBox("Error Inserting Picture: 3146:" + failure + " on line 60", ui::OKOnly);
        return;
    }
    // The selection is reduced to its start, so the mark is inserted there and selected text is
    // not replaced. Picture 12 appears as «PIC:12».
    setSelection(mText.selStart(), 0);
    replaceSelection(QString(QChar(0x00AB)) + "PIC:" + QString::number(picNum) + QChar(0x00BB));
}
