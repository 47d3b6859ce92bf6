// Loading one contact into the contact editor and storing it.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>

#include "ChangeRights.h"
#include "PatientMark.h"
#include "Globals.h"
#include "MediaPref.h"
#include "RecordChanges.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "mainModule_contacts.h"
#include "modLogs.h"
#include "records/EntryLineEdit.h"
#include "records/RecordHost.h"
#include "records/frmEntryModule.h"
#include "records/frmRefMgr.h"
#include "startup/CKZVVars.h"
#include "startup/fieldStructure.h"
#include "ui.h"

namespace {

platform::db::Connection* refSaveCnMain()
{
    return gVars ? gVars->Connection().get() : nullptr;
}

struct RefSaveBusyPointer {
    RefSaveBusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~RefSaveBusyPointer() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void frmRefMgr::AllSet()
{
    mProposedNumber = lGetNextRfKeyID(0);
    refBox[0]->setText(QString::number(mProposedNumber));
    refBox[0]->setEnabled(false);
    emit OnLoad();
}

void frmRefMgr::setReferralID(long n)
{
    int code = 0;
    {
        SystemActionGuard system;
        mReferralNumber = n;
        SQLData q;
        q.SQL(refSaveCnMain(), "select * from Referrals where number=?", 0, 0, {qlonglong(n)});
        if (q.State() == 1 && !q.Eof()) {
            mEditMode = true;
            // The row's values, kept for ShowFields.
            for (auto& f : REFERRAL_FIELDS_CLCTN) {
                const SQLField fld = q.Fields(f.fieldName);
                setProperty(("row_" + f.fieldName).toUtf8(), fld.Value.isNull() ? QVariant(QString()) : fld.Value);
            }
        } else if (q.ReadFailed()) {
            // Said by the query class: the form, which would show an empty
            // contact under its number, is not shown.
            mReadFailed = true;
        } else if (q.State() == 1) {
            code = 1;
        } else {
            code = 2;
        }
        q.CloseRS();
    }
    // The number of a stored contact is never changed in the form.
    refBox[0]->setEnabled(false);
    if (code) {
        const QString msg = (code == 1 ? QString("No data found for Referral number ")
                                       : QString("Unable to open table Referrals for referral number ")) +
                            QString::number(n);
        ui::MsgBox("Error: " + msg, ui::OKOnly);
        vErrorLog("Error in frmRefMgr.ReferralID (Property Let): " + msg);
    }
}

void frmRefMgr::ShowFields()
{
    if (!mEditMode)
        return;
    FlagGuard setting(mSettingText);
    SystemActionGuard system;
    int k = 0;
    for (auto& f : REFERRAL_FIELDS_CLCTN) {
        const QVariant v = property(("row_" + f.fieldName).toUtf8());
        if (f.fieldName == "ContactTypeID") {
            for (int j = 0; j < cboRefTypes->count(); ++j)
                if (cboRefTypes->itemData(j).toLongLong() == v.toLongLong() && !v.toString().isEmpty()) {
                    cboRefTypes->setCurrentIndex(j);
                    break;
                }
        } else if (f.fieldName == "mediapref") {
            f.Value = v.toString();
        } else {
            if (k < refBox.size())
                refBox[k]->setText(v.toString());
            ++k;
        }
    }
    vShowMediaPref();
}

bool frmRefMgr::ID_SAVE_REFERRAL()
{
    // An account without the Write permission is told so before anything is checked or written.
    if (records::bChangeRefused(refSaveCnMain(), platform::db::RightToWrite))
        return false;
    // A database an upgrade archived under this session takes no change.
    if (bRecordRefusedInArchive(refSaveCnMain(), "this contact"))
        return false;
    RefSaveBusyPointer busy;
    for (const auto& f : REFERRAL_FIELDS_CLCTN) {
        if (f.fieldName == "number" || f.fieldName == "ContactTypeID" || f.fieldName == "mediapref")
            continue;
        EntryLineEdit* F = refBox.value(f.ControlIndex);
        if (!F)
            continue;
        if ((f.fieldName == "lastName" && F->text() == "Last    ") ||
            (f.fieldName == "firstName" && F->text() == "First    "))
            F->setText(QString());
        if (f.required > 0 && F->text().isEmpty()) {
            QApplication::restoreOverrideCursor();
            ui::MsgBox("Please enter the referral's " + f.fieldCaption, ui::OKOnly);
            QApplication::setOverrideCursor(Qt::WaitCursor);
            F->setFocus();
            return false;
        }
        if (f.fieldName == "email" && !F->text().trimmed().isEmpty() && !bIsValidEmail(F->text())) {
            QApplication::restoreOverrideCursor();
            ui::MsgBox("This email address is not formatted properly.", ui::Information, " ");
            QApplication::setOverrideCursor(Qt::WaitCursor);
            F->setFocus();
            return false;
        }
    }
    const QString M = szGetMediaPref();
    if (M.isEmpty()) {
        QApplication::restoreOverrideCursor();
        ui::MsgBox("Please select at least one form of medium for transmission of documents for this contact before "
                   "saving. (You can always change it later.)",
                   ui::OKOnly);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        chkMedia[0]->setFocus();
        return false;
    }

    auto saveError = [&](long number, const QString& description) {
        const QString what = QString::number(number) + " " + description;
        vErrorLog("Error in frmRefMgr.ID_SAVE_REFERRAL: " + what);
        QApplication::restoreOverrideCursor();
        ui::MsgBox("Error saving record: " + what, ui::OKOnly);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return false;
    };

    QList<short> ids;
    for (const QChar ch : M)
        ids << short(ch.isDigit() ? ch.digitValue() : -1);
    // Tags of two digits are refused too: each box names one medium.
    for (QCheckBox* c : chkMedia)
        if (c->isChecked() && c->property("Tag").toString().size() != 1)
            ids << short(c->property("Tag").toInt());
    short media = 0;
    QString why;
    if (!mediapref::encode(ids, media, &why))
        return saveError(6, why);
    if (cboRefTypes->currentIndex() < 0)
        return saveError(94, "Invalid use of Null");

    // Every column but the number, the type and the media, as typed.
    QList<QPair<QString, QVariant>> values;
    for (const auto& f : REFERRAL_FIELDS_CLCTN) {
        if (f.fieldName == "number")
            continue;
        if (f.fieldName == "ContactTypeID")
            values.append({f.fieldName, cboRefTypes->currentData().toLongLong()});
        else if (f.fieldName == "mediapref")
            values.append({f.fieldName, int(media)});
        else
            values.append({f.fieldName, refBox.value(f.ControlIndex) ? refBox[f.ControlIndex]->text() : QString()});
    }
    platform::db::Connection* cn = refSaveCnMain();
    if (!cn || cn->State() != 1)
        return saveError(3704, "Operation is not allowed when the object is closed.");

    if (!mEditMode) {
        // One number for the row, the link and the node, taken with the insert.
        long number = 0;
        QString error;
        bool patientGone = false;
        if (!bAddReferral(values, mPatientID, number, &error, &patientGone)) {
            if (!patientGone)
                return saveError(3146, error);
            // Not stored, contact or link: the entries stay in the window.
            patientmark::vTellPatientDeleted(mPatientID, patientmark::entriesKeptText());
            return false;
        }
        mReferralNumber = number;
        if (number != mProposedNumber) {
            SystemActionGuard system;
            refBox[0]->setText(QString::number(number));
        }
        if (!mPatientID.isEmpty() && recordHost().addReferralNode)
            recordHost().addReferralNode(mPatientID, number);
        return true;
    }

    // The columns changed in this window, each written only while the row
    // still holds what was loaded: what another workstation stored in the
    // others since is kept, and a column it changed too is not overwritten.
    QList<records::ColumnChange> changes;
    QStringList captions;
    for (const auto& v : values) {
        const QVariant loaded = property(("row_" + v.first).toUtf8());
        if (records::sameStoredValue(loaded, v.second))
            continue;
        changes.append({v.first, loaded, v.second, v.second.typeId() == QMetaType::QString ? 1L : 0L});
        QString caption = v.first;
        for (const auto& f : REFERRAL_FIELDS_CLCTN)
            if (f.fieldName == v.first && !f.fieldCaption.isEmpty())
                caption = f.fieldCaption;
        captions << caption;
    }
    QStringList elsewhere;
    QString failure;
    switch (records::writeChangedColumns(cn, "Referrals", "number", qlonglong(mReferralNumber), changes, &elsewhere,
                                         nullptr, nullptr, &failure)) {
    case records::ChangeOutcome::Written:
        break;
    case records::ChangeOutcome::ChangedElsewhere: {
        QStringList named;
        QWidget* first = nullptr;
        for (int k = 0; k < changes.size(); ++k)
            if (elsewhere.contains(changes[k].column)) {
                named << captions.value(k);
                if (!first) {
                    const int box = columnTextField(changes[k].column);
                    first = box >= 0 ? static_cast<QWidget*>(refBox.value(box)) : nullptr;
                }
            }
        vTellChangedElsewhere("contact", named, first);
        return false;
    }
    case records::ChangeOutcome::NoRow:
        // Deleted by another workstation since this window loaded it: nothing
        // was written, and the entries stay.
        vErrorLog("Error in frmRefMgr.ID_SAVE_REFERRAL: No data found for Referral number " +
                  QString::number(mReferralNumber));
        vTellDeletedElsewhere("contact", nullptr);
        return false;
    case records::ChangeOutcome::Failed:
        return saveError(3146, failure);
    }
    // What is stored now is what the next save compares with.
    for (const auto& c : changes)
        setProperty(("row_" + c.column).toUtf8(), c.value);
    if (recordHost().renameReferralInTreeView)
        recordHost().renameReferralInTreeView(mReferralNumber, szGetReferralName(mReferralNumber));
    return true;
}
