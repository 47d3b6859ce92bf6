// Showing, clearing, checking and storing a patient in the patient editor,
// and its worksheet page.
#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTextEdit>

#include "ChangeRights.h"
#include "PatientMark.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "axdate.h"
#include "cPatient.h"
#include "modLogs.h"
#include "records/EntryLineEdit.h"
#include "records/RecordHost.h"
#include "records/frmEntryModule.h"
#include "records/frmPatients.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "ui.h"

namespace {
struct BusyPointer {
    BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyPointer() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

void frmPatients::ShowFields()
{
    cPatient* p = patient();
    if (!p)
        return;
    SystemActionGuard system;
    mShown.clear();
    for (const FieldDesc& f : mFields) {
        const QString value = p->ReadField(QString::number(f.index), 0).toString();
        if (f.date >= 0) {
            date1[f.date]->setAxDate(value);
            mShown.insert(f.name, {valueOf(f), value});
            continue;
        }
        if (f.box < 0)
            continue;
        patBox[f.box]->setText(value);
        if (f.list >= 0) {
            QComboBox* list = cboList[f.list];
            list->setCurrentIndex(-1);
            for (int n = 0; n < list->count(); ++n)
                if (list->itemText(n) == value) {
                    list->setCurrentIndex(n);
                    break;
                }
        }
        if (f.name == "PATIENTID")
            patBox[f.box]->setEnabled(false);
        if (f.name == "ACCOUNTNUMBER")
            mLoadedAccountNumber = value;
        mShown.insert(f.name, {valueOf(f), value});
    }
}

void frmPatients::vClearFields()
{
    for (const FieldDesc& f : mFields) {
        if (f.name == "DELETED" || f.name == "REFERRALSOURCE")
            continue;
        if (f.date >= 0)
            date1[f.date]->setAxDate(QString());
        else if (f.box >= 0)
            patBox[f.box]->setText(QString());
    }
}

void frmPatients::ID_SAVE_RECORD()
{
    if (!processInputs())
        return;
    const QString ID = patient()->PatientID();
    const QString N = patBox.value(mLastNameBox) ? patBox[mLastNameBox]->text() + ", " + patBox[mFirstNameBox]->text()
                                                 : QString();
    if (EditMode) {
        if (recordHost().renamePatientInTreeView)
            recordHost().renamePatientInTreeView(ID, N);
    } else {
        if (recordHost().setCurrentPatient)
            recordHost().setCurrentPatient(ID, N);
        mSaved = true;
    }
    accept();
}

bool frmPatients::processInputs()
{
    // An account without the Write permission is told so before anything is checked or written.
    if (bAccountRefuses(platform::db::RightToWrite))
        return false;
    // A database an upgrade archived under this session takes no change.
    if (bRecordRefusedInArchive(gVars ? gVars->Connection().get() : nullptr, "this patient"))
        return false;
    // A date still being typed that makes no date would be stored as the one
    // from before: the user finishes it first (a shortcut or a spoken Save
    // reaches here without the focus leaving the control).
    for (axdate* d : std::as_const(date1))
        if (!d->entryIsDate()) {
            ui::MsgBox(axdate::kInvalidDate, ui::Information, "Date Error");
            return false;
        }
    // Its range is checked too, as when the date is left.
    if (mDateHasFocus && !bCheckDateRange(mCurrentDate)) {
        date1[mCurrentDate]->SetElementFocus(0);
        return false;
    }
    BusyPointer busy;
    cPatient* p = patient();
    EntryLineEdit* account = patBox.value(AccountNumberBox);
    const QString A = account ? account->text() : QString();
    if (A.isEmpty()) {
        ui::MsgBox("You must enter a Patient Account number.", ui::OKOnly);
        if (account)
            account->setFocus();
        return false;
    }
    // Account numbers stay unique on edit too (attachments are filed by
    // them); the patient's own stored number excepted.
    const bool ownNumber = EditMode && A.compare(mLoadedAccountNumber, Qt::CaseInsensitive) == 0;
    // The number offered to a new patient and kept is the record's to keep
    // free: should another workstation store it first, the record takes the
    // next one, as it does with the patient ID.
    const bool offered = !EditMode && !A.trimmed().isEmpty() && A.trimmed() == p->ProposedAccountNumber().trimmed();
    // A check whose look-up fails stops the save; the query class has reported it.
    bool failed = false;
    const bool taken = !ownNumber && !offered && p->AccountNumExists(A, &failed);
    if (failed)
        return false;
    if (taken) {
        ui::MsgBox("The Account number you have entered already exists in the database.\r\n\r\nYou must select a "
                   "new, unique Account number in order to add a patient.",
                   ui::OKOnly);
        return false;
    }
    if (!EditMode && !bCheckTypedPatientID())
        return false;
    if (!EditMode) {
        const QString last = patBox.value(mLastNameBox) ? patBox[mLastNameBox]->text() : QString();
        const QString first = patBox.value(mFirstNameBox) ? patBox[mFirstNameBox]->text() : QString();
        const bool named = p->NameExists(last, first, &failed);
        if (failed)
            return false;
        if (named &&
            ui::MsgBox("A patient with the same first and last names already exists in the database.\r\n\r\nTo "
                       "create the new patient, select OK, otherwise, select Cancel.",
                       ui::OKCancel, "Patient Already Exists") != ui::OK)
            return false;
    }
    if (bCheckRequiredFields())
        return false;
    for (const FieldDesc& f : mFields) {
        if (f.required != 2 || !controlOf(f))
            continue;
        if (!valueOf(f).isEmpty())
            continue;
        if (ui::MsgBox(f.name + " has no value entered. Continue?", ui::YesNo + ui::Exclamation, "Save data") !=
            ui::Yes) {
            controlOf(f)->setFocus();
            return false;
        }
    }
    const quint64 refusals = gVars && gVars->Connection() ? gVars->Connection()->refusals() : 0;
    if (!vWritePatient()) {
        // A refusal by the account's permissions has been told as such.
        if (records::bRefusalTold(gVars ? gVars->Connection().get() : nullptr, refusals))
            return false;
        // Deleted by another workstation (since this window loaded it, or
        // before, in a list not brought up to date): nothing was written, and
        // the entries stay.
        if (p->DeletedElsewhere()) {
            patientmark::vTellPatientDeleted(p->PatientID(), patientmark::entriesKeptText());
            return false;
        }
        const QStringList elsewhere = p->FieldsChangedElsewhere();
        if (elsewhere.isEmpty()) {
            // The database refused the store: said as the document's save says it.
            const QString why = p->StoreFailure();
            ui::MsgBox(why.isEmpty() ? QString("Errors were reported. This record may not have been successfully saved.")
                                     : "The patient could not be saved; nothing was written.\r\n" + why +
                                           "\r\nYour entries stay in the window: please save again once the "
                                           "database can be written.",
                       why.isEmpty() ? ui::OKOnly : ui::Exclamation);
            return false;
        }
        // Nothing was written: the user is told which of the fields changed
        // here another workstation changed meanwhile, and the entries stay.
        QStringList captions;
        QWidget* first = nullptr;
        for (const FieldDesc& f : mFields)
            if (elsewhere.contains(f.name, Qt::CaseInsensitive)) {
                captions << (f.caption.isEmpty() ? f.name : f.caption);
                if (!first)
                    first = controlOf(f);
            }
        vTellChangedElsewhere("patient", captions, first);
        return false;
    }
    return true;
}

bool frmPatients::bCheckTypedPatientID()
{
    // The proposal (the ID the box was given) is the record's to make unique
    // when it inserts; an ID typed over it is stored as typed, so one that a
    // patient has already, deleted or not, is refused here, by name.
    const FieldDesc* f = field("PATIENTID");
    EntryLineEdit* box = f ? patBox.value(f->box) : nullptr;
    cPatient* p = patient();
    const QString typed = box ? box->text().trimmed() : QString();
    if (!p || typed.isEmpty() || typed == p->PatientID())
        return true;
    bool failed = false;
    const bool taken = p->PatientExists(typed, &failed);
    if (failed)
        return false;
    if (!taken)
        return true;
    QApplication::restoreOverrideCursor();
    ui::MsgBox("The Patient ID " + typed + " already exists in the database.\r\n\r\nYou must select a new, unique "
               "Patient ID in order to add a patient.",
               ui::OKOnly);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    box->setFocus();
    return false;
}

bool frmPatients::bCheckRequiredFields()
{
    for (const FieldDesc& f : mFields) {
        if (f.name == "REFERRALSOURCE" || f.name == "DELETED" || f.required != 1 || !controlOf(f))
            continue;
        if (!valueOf(f).isEmpty())
            continue;
        const QString K = f.upperType.left(4);
        QApplication::restoreOverrideCursor();
        ui::MsgBox("Please enter the patient's " + f.name + (K == "EMAI" ? " address" : ""), ui::OKOnly);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        controlOf(f)->setFocus();
        return true;
    }
    return false;
}

bool frmPatients::vWritePatient()
{
    cPatient* p = patient();
    for (const FieldDesc& f : mFields) {
        if (f.name == "DELETED")
            continue;
        QString V = valueOf(f);
        if (!isExcludedFromSavedEntries(f.name, f.displayType))
            vSaveDBSaveEntries(f.name, V);
        if (f.name == "REFERRALSOURCE")
            continue;
        if (f.upperType == "ZIPCODE" && V.endsWith('-'))
            V.chop(1);
        // A field left as it was shown keeps the stored value, so the record
        // writes only what the user changed in this window.
        const auto shown = mShown.constFind(f.name);
        if (EditMode && shown != mShown.constEnd() && valueOf(f) == shown->shown)
            V = shown->stored;
        p->WriteField(f.name, V);
    }
    return p->PutPatient();
}

void frmPatients::vLoadWorksheetTabs(const QString& patientID)
{
    while (WSTabstrip->count() > 0)
        WSTabstrip->removeTab(0);
    SQLData q;
    q.SQL(gVars ? gVars->Connection().get() : nullptr,
          "select Classes.className, displayName, WSData from WSData Inner JOIN Classes ON "
          "WSData.classname=Classes.classname where patientID=? and specialty=?",
          0, 0, {patientID, gCurrentUser ? gCurrentUser->Specialty() : QString()});
    QStringList keys;
    const QSignalBlocker block(WSTabstrip);
    while (q.State() == 1 && !q.Eof()) {
        const QString key = q.Data("className").toString();
        // One tab per class, however many rows a class has.
        if (!keys.contains(key)) {
            const int n = WSTabstrip->addTab(q.Data("displayName").toString());
            WSTabstrip->setTabData(n, key);
            keys << key;
        }
        q.NextRow();
    }
    if (q.ReadFailed()) {
        // Said by the query class: no tabs, and no word that there is no data.
        while (WSTabstrip->count() > 0)
            WSTabstrip->removeTab(0);
        txtDetails->clear();
        return;
    }
    q.CloseRS();
    if (keys.isEmpty())
        txtDetails->setPlainText("(No data on file)");
}

void frmPatients::WSTabstrip_Click()
{
    if (mLoading || WSTabstrip->currentIndex() < 0)
        return;
    const QString key = WSTabstrip->tabData(WSTabstrip->currentIndex()).toString();
    SQLData q;
    q.SQL(gVars ? gVars->Connection().get() : nullptr,
          "select WSData from WSData where patientID=? and className=?", 0, 0,
          {patient() ? patient()->PatientID() : QString(), key});
    if (q.ReadFailed())
        txtDetails->clear();  // said by the query class; a click reads again
    else if (q.State() != 1 || q.Eof())
        txtDetails->setPlainText("No associated data for this item.");
    else
        txtDetails->setPlainText(q.Data("WSData").toString());
    q.CloseRS();
}
