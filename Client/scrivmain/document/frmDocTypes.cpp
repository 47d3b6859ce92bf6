/*
 * Lets the user choose who receives a document: the patient, the patient's referrals, or the file
 * alone. For a new document the choice is followed by a template, and the ticks are recorded in
 * the document made from it; for a stored one only the changed ticks are merged in, under the
 * document's lock. mRecipientType decides which choices the combo offers and which list entry is
 * the main one, so it must be set before the combo and list are filled. mFilling mutes the tick
 * handler while code fills the list. SelectContacts waits in its own event loop, which endWait
 * ends with the answer before the window closes.
 */
#include "document/frmDocTypes.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "Globals.h"
#include "Recordset.h"
#include "clsMenu.h"
#include "compose/ComposeController.h"
#include "compose/frmDictationModule.h"
#include "document/CLoadedDoc.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "records/frmEntryModule.h"
#include "ui.h"
#include "ProgramEnd.h"

// Points to the dialog built last without owning it, and becomes null when that dialog is
// destroyed.
QPointer<frmDocTypes> gFrmDocTypes;

frmDocTypes::frmDocTypes(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmDocTypes");
    setWindowTitle("New Document");
    auto* l = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    mnuFile = bar->addMenu("&File");
    mnuFileItems[0] = mnuFile->addAction("&Select Template");
    mnuFileItems[1] = mnuFile->addSeparator();
    mnuFileItems[2] = mnuFile->addAction("&Cancel");
    l->setMenuBar(bar);
    lblTo = new QLabel("Patient:", this);
    lblTo->setObjectName("lblTo");
    lblRecipient = new QLabel(this);
    lblRecipient->setObjectName("lblRecipient");
    Label4 = new QLabel("Include Receipt to:", this);
    lstReferrals = new QListWidget(this);
    lstReferrals->setObjectName("lstReferrals");
    cboRecipientEnum = new QComboBox(this);
    cboRecipientEnum->setObjectName("cboRecipientEnum");
    lblSignatureLabel = new QLabel("Signature:", this);
    lblSignature = new QLabel(this);
    lblSignature->setObjectName("lblSignature");
    // The signature is shown only for a new document; display() brings it back there.
    lblSignatureLabel->hide();
    lblSignature->hide();
    cmdSave = new QPushButton("Select Template", this);
    cmdSave->setObjectName("cmdSave");
    cmdClose = new QPushButton("Cancel", this);
    cmdClose->setObjectName("cmdClose");
    for (QWidget* w : {static_cast<QWidget*>(lblTo), static_cast<QWidget*>(lblRecipient), static_cast<QWidget*>(Label4),
                       static_cast<QWidget*>(lstReferrals), static_cast<QWidget*>(cboRecipientEnum),
                       static_cast<QWidget*>(lblSignatureLabel), static_cast<QWidget*>(lblSignature),
                       static_cast<QWidget*>(cmdSave), static_cast<QWidget*>(cmdClose)})
        l->addWidget(w);
    connect(cmdSave, &QPushButton::clicked, this, &frmDocTypes::cmdSave_Click);
    connect(mnuFileItems[0], &QAction::triggered, this, &frmDocTypes::cmdSave_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmDocTypes::cmdClose_Click);
    connect(mnuFileItems[2], &QAction::triggered, this, &frmDocTypes::cmdClose_Click);
    connect(lstReferrals, &QListWidget::itemChanged, this, &frmDocTypes::lstReferrals_ItemCheck);
    // Takes over a choice made directly in the combo. Index -1, which an emptied combo reports, is
    // ignored so that mChoice stays a real entry.
    connect(cboRecipientEnum, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (i >= 0)
            mChoice = i;
    });
    gFrmDocTypes = this;
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmDocTypes::~frmDocTypes()
{
    // A newer dialog may have taken the pointer already, and closing the older one must not clear
    // it.
    if (gFrmDocTypes == this)
        gFrmDocTypes = nullptr;
}

// Fills the combo for the present mRecipientType. firstChoice counts only for a referral; "File
// only" starts at 5 and "patient" at 0. The order and wording are relied on elsewhere:
// lstReferrals_ItemCheck sets choices by index and compares some of these texts.
void frmDocTypes::LoadRecptEnumCbo(int firstChoice)
{
    // Clearing and filling move the current index, and without the block those signals would
    // overwrite mChoice.
    const QSignalBlocker block(cboRecipientEnum);
    cboRecipientEnum->clear();
    QStringList items;
    int first = firstChoice;
    if (mRecipientType == "File only") {
        items = {"0-File and Copy to Patient", "1-File and Copy to Referral", "2-File and Copy to List of Referrals",
                 "3-File and Copy to Referral and Patient", "4-File and Copy to List of Referrals and Patient",
                 "5-Patient File only"};
        first = 5;
    } else if (mRecipientType == "patient") {
        items = {"0-File and Copy to Patient", "1-File and Copy to Patient and Referral",
                 "2-File and Copy to Patient and List of Referrals"};
        first = 0;
    } else {
        items = {"0-Single Referral", "1-List of Referrals", "2-Referral and Patient", "3-List of Referrals and Patient"};
    }
    for (int i = 0; i < items.size(); ++i)
        cboRecipientEnum->addItem(items[i], i);
    setChoice(first);
}

// Sets mChoice itself, because the combo sends no signal while it is blocked or when the index
// stays the same. An index outside the list leaves the choice as it was.
void frmDocTypes::setChoice(int i)
{
    if (i < 0 || i >= cboRecipientEnum->count())
        return;
    cboRecipientEnum->setCurrentIndex(i);
    mChoice = i;
}

// Puts the dialog into one of two modes. The caption given to cmdSave is more than text:
// cmdSave_Click reads it to decide between choosing a template and saving, so both places must use
// the same words.
void frmDocTypes::display(long docType, int firstChoice, bool existing)
{
    LoadRecptEnumCbo(firstChoice);
    if (docType == 1)
        lblTo->setText("Patient:");
    else if (docType == 2)
        lblTo->setText("Recipient:");
    if (existing) {
        cmdSave->setText("Save");
        return;
    }
    // The template menu is filled now, for this document type and the user's specialty, and is
    // opened later by cmdSave_Click.
    if (ComposeController* c = gCompose())
        c->mTemplatesMenu->Loadmenu(this, gVars ? gVars->Connection().get() : nullptr,
                                    gCurrentUser ? gCurrentUser->Specialty() : QString(), clsMenu::Templates,
                                    int(docType), QString(), false);
    cmdSave->setText("Select Template");
    lblSignature->setText(gCurrentUser ? gCurrentUser->Signature() : QString());
    lblSignatureLabel->show();
    lblSignature->show();
}

// Keeps the contact number in UserRole, with 0 for the patient. The item is in the list from its
// construction, so setting its data and check state sends itemChanged; callers must have set
// mFilling.
void frmDocTypes::addEntry(const QString& text, long data, bool ticked)
{
    auto* it = new QListWidgetItem(text, lstReferrals);
    it->setData(Qt::UserRole, qlonglong(data));
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// The count includes the main recipient and the patient's entry, and the thresholds in
// lstReferrals_ItemCheck are based on that.
int frmDocTypes::tickedCount() const
{
    int n = 0;
    for (int i = 0; i < lstReferrals->count(); ++i)
        if (lstReferrals->item(i)->checkState() == Qt::Checked)
            ++n;
    return n;
}

// Rebuilds the list in a fixed order: a main referral, the patient, then the other referrals by
// last name. Earlier ticks are lost, so stored copies have to be ticked afterwards.
void frmDocTypes::loadReferralList()
{
    mFilling = true;
    lstReferrals->clear();
    if (mRecipientType == "referral") {
        // The name and the entry's text must be the same string, because the tick handler
        // recognises the main referral by comparing them.
        mMainName = szGetReferralName(mMainNumber);
        addEntry(mMainName, mMainNumber, true);
    } else if (mRecipientType != "patient") {
        mMainName = "FILE";
    }
    addEntry("Copy to Patient", 0, mRecipientType == "patient");
    platform::db::Recordset rs;
    QString error;
    // If the query fails, the entries added above remain, and mFilling must be reset here too or
    // the tick handler would stay mute.
    if (!gVars || !gVars->Connection() ||
        !rs.open(*gVars->Connection(),
                 "select ReferralKey.rfKeyID, ReferralKey.number, ReferralKey.patientID from ReferralKey Inner JOIN "
                 "Referrals ON Referrals.Number=ReferralKey.number where ReferralKey.patientID=? Order By "
                 "Referrals.LastName",
                 {mPatientID}, platform::db::Recordset::Static, &error)) {
        vErrorLog("Error in gFrmDocTypes.loadReferralList: Unable to open table referralKey.");
        mFilling = false;
        return;
    }
    while (!rs.eof()) {
        const long number = long(rs.value(1).toLongLong());
        // The main referral is already at the top, ticked, and would otherwise appear twice.
        if (!(mRecipientType == "referral" && number == mMainNumber))
            addEntry(szGetReferralName(number), number, false);
        rs.moveNext();
    }
    mFilling = false;
}

// Takes over the patient and main recipient for new correspondence and fills the list. It does not
// set mRecipientType, which loadReferralList reads, so that must be right before the call.
void frmDocTypes::SetCorrespondenceData(const QString& patientID, QString& recipientName, long recipientNumber,
                                        const QString& patientName)
{
    mPatientID = patientID;
    mMainName = recipientName;
    mMainNumber = recipientNumber;
    lblTo->show();
    lblRecipient->show();
    // recipientName is changed for the caller as well: "File only" comes back as "File: " followed
    // by the patient's name.
    if (recipientName == "File only") {
        recipientName = "File: " + patientName;
        mMainName = recipientName;
    }
    lblRecipient->setText(recipientName);
    loadReferralList();
}

// Derives the recipient kind, number and name from the document's main recipient. Without one the
// kind stays "File only" with number -1, which keeps it apart from the patient's 0.
void frmDocTypes::vShowRecipients()
{
    mMainNumber = -1;
    mMainName.clear();
    mRecipientType = "File only";
    if (!mDoc || !mDoc->Recipients())
        return;
    for (const CRecipient& r : *mDoc->Recipients()) {
        if (!r.MainRecipient())
            continue;
        if (r.RecType() == 1) {
            mMainNumber = r.ID().toString().toLong();
            mMainName = r.Name();
            mRecipientType = "referral";
        } else if (r.RecType() == 2) {
            mMainNumber = 0;
            mMainName = mDoc->LastName + ", " + mDoc->FirstName;
            mRecipientType = "patient";
        }
        // The first recipient marked as main decides; later ones are not looked at.
        return;
    }
}

// Ticks the entries of the stored copy recipients. It matches by number, so the list must be
// filled first; a stored recipient without an entry is passed over here and kept on saving by
// vRecordChangedRecipients.
void frmDocTypes::vLoadCopyRecipients()
{
    platform::db::Recordset rs;
    QString error;
    if (!gVars || !gVars->Connection() ||
        !rs.open(*gVars->Connection(),
                 "select referralID, Main_recip from DocumentContacts where documentID=? order by referralID",
                 {mDocKey}, platform::db::Recordset::Static, &error))
        return;
    // Without this the tick handler would treat stored ticks as clicks by the user and change the
    // choice.
    mFilling = true;
    while (!rs.eof()) {
        if (!rs.value(1).toBool()) {
            const long id = long(rs.value(0).toLongLong());
            for (int i = 0; i < lstReferrals->count(); ++i) {
                if (lstReferrals->item(i)->data(Qt::UserRole).toLongLong() == id) {
                    lstReferrals->item(i)->setCheckState(Qt::Checked);
                    break;
                }
            }
        }
        rs.moveNext();
    }
    mFilling = false;
}

// Opens the dialog for a stored document and does not return until the user has answered. An empty
// key, or a document that cannot be loaded, returns without showing the window.
void frmDocTypes::setDocPropertyName(const QString& key)
{
    if (key.isEmpty())
        return;
    ComposeController* c = gCompose();
    CLoadedDoc* current = c && c->host().currentDocument ? c->host().currentDocument() : nullptr;
    // A document open in the editor is used directly, so the window shows its present recipients;
    // otherwise mOwnDoc keeps a loaded copy alive for mDoc.
    if (current && current->FileName() == key) {
        mDoc = current;
    } else {
        mOwnDoc = std::make_unique<CLoadedDoc>();
        if (!mOwnDoc->LoadDocumentFromDB(key))
            return;
        mDoc = mOwnDoc.get();
    }
    mDocKey = key;
    setWindowTitle("Document Recipients  (" + key + ")");
    cmdSave->setText("Save");
    mnuFileItems[0]->setEnabled(false);
    mPatientID = mDoc->PatientID;
    lblRecipient->setText(mDoc->patientName);
    lblRecipient->show();
    // The order matters: this sets mRecipientType and the main number, on which the combo and the
    // list are built, and the stored copies can be ticked only once the list exists.
    vShowRecipients();
    LoadRecptEnumCbo(0);
    display(1, 0, true);
    loadReferralList();
    vLoadCopyRecipients();
    // The starting point for saving: a tick counts as changed only if it differs from this
    // snapshot, so it is taken after the stored copies are ticked and before the user can act.
    mLoadedTicks = ticks();
    SelectContacts();
}

// Keeps the combo's choice in line with the ticks after each change by the user, and refuses to
// untick the main recipient.
void frmDocTypes::lstReferrals_ItemCheck(QListWidgetItem* item)
{
    if (mFilling || !item)
        return;
    const bool ticked = item->checkState() == Qt::Checked;
    const bool isPatient = item->text() == "Copy to Patient";
    const bool isMain = (item->text() == mMainName && mRecipientType == "referral") ||
                        (mRecipientType == "patient" && isPatient);
    if (isMain && !ticked) {
        // Putting the tick back sends itemChanged again, and mFilling stops that from re-entering
        // the handler.
        mFilling = true;
        item->setCheckState(Qt::Checked);
        mFilling = false;
        ui::MsgBox("You cannot remove the main contact to whom this correspondence will be sent.", ui::OKOnly,
                   ui::applicationTitle());
        return;
    }
    const int count = tickedCount();
    const QString shown = cboRecipientEnum->currentText();
    if (mRecipientType == "referral") {
        // The main referral is one of those counted. Ticking the patient beside it alone gives 2
        // and choice 2; with another referral as well it gives 3 and choice 3. Unticking the
        // patient leads back to 1 or 0.
        if (isPatient) {
            if (ticked)
                setChoice(count >= 3 ? 3 : 2);
            else
                setChoice(count >= 2 ? 1 : 0);
        } else if (count == 0) {
            setChoice(0);
        } else if (!ticked) {
            // After unticking a referral, a list with one tick left is a single referral again,
            // and a list with two left, the main one and the patient, becomes choice 2.
            if (shown == "1-List of Referrals" && count == 1)
                setChoice(0);
            else if (shown == "3-List of Referrals and Patient" && count == 2)
                setChoice(2);
        } else {
            if (shown == "2-Referral and Patient")
                setChoice(3);
            else if (shown == "0-Single Referral")
                setChoice(1);
        }
    } else if (mRecipientType == "File only") {
        // There is no main recipient here, so the choice follows from the ticks alone: the patient
        // and two referrals give 3 and choice 4, one referral without the patient gives choice 1,
        // and no ticks give choice 5.
        bool patientTicked = false;
        for (int i = 0; i < lstReferrals->count(); ++i)
            if (lstReferrals->item(i)->text() == "Copy to Patient" &&
                lstReferrals->item(i)->checkState() == Qt::Checked)
                patientTicked = true;
        if (patientTicked)
            setChoice(count >= 3 ? 4 : count == 2 ? 3 : 0);
        else
            setChoice(count == 0 ? 5 : count >= 2 ? 2 : 1);
    } else if (mRecipientType == "patient") {
        // The patient is the main recipient and stays ticked, so a count of 2 means one referral
        // and 3 or more a list of them.
        if (count == 1)
            setChoice(0);
        else if (count == 2)
            setChoice(1);
        else if (count >= 3)
            setChoice(2);
    }
}

// Replaces the document's whole recipient list with the ticks, which suits a document just made
// from a template. Without a document there is nothing to record and the result is true.
bool frmDocTypes::vRecordRecipients(CLoadedDoc* doc)
{
    if (!doc)
        return true;
    const long main = mRecipientType == "patient" ? 0 : mMainNumber;
    // The lock first: refused, the document keeps the recipients it had and
    // nothing is recorded.
    if (!doc->LockDocument())
        return false;
    doc->setRecipients({});
    for (int i = 0; i < lstReferrals->count(); ++i) {
        QListWidgetItem* it = lstReferrals->item(i);
        if (it->checkState() != Qt::Checked)
            continue;
        const long data = long(it->data(Qt::UserRole).toLongLong());
        doc->AddDocContact(data == main, data);
    }
    return true;
}

// Serves both modes, told apart by the button's caption. Where the work does not go through, the
// window stays open or is shown again, and endWait is not called, so the wait goes on.
void frmDocTypes::cmdSave_Click()
{
    if (cmdSave->text() == "Select Template") {
        ComposeController* c = gCompose();
        if (!c)
            return;
        clsMenu* m = c->mTemplatesMenu;
        if (!m->Popup(cmdSave->x(), cmdSave->y() + cmdSave->height()))
            return;
        const long id = m->Fields("ID").toLongLong();
        const short docType = short(m->Fields("docType").toInt());
        const QString name = m->Fields("templateName").toString();
        const QString cls = m->Fields("clslist").toString();
        // Keeps closeEvent from taking this hiding as a Cancel while the template is loaded.
        mHiddenForTemplate = true;
        hide();
        mHiddenForTemplate = false;
        if (!LoadTemplateExam(id, docType, name, cls)) {
            show();
            return;
        }
        CLoadedDoc* d = c->host().currentDocument ? c->host().currentDocument() : nullptr;
        vRecordRecipients(d);
        // The answer must be given before close(): reject() and closeEvent() count a close with
        // the loop still waiting as Cancel.
        endWait(false);
        close();
        if (c->host().SetFormTitle)
            c->host().SetFormTitle();
        if (c->host().ID_TEXT_TAB)
            c->host().ID_TEXT_TAB();
        c->ID_GO_NEXT();
        return;
    }
    // A stored document: only the ticks the user changed are written, on
    // the document as stored when Save is pressed (another workstation may
    // have saved it, and its recipients, since this window read it). A save
    // that did not go through keeps the window with its ticks; its box said why.
    if (ticks() == mLoadedTicks) {
        // Unchanged ticks need neither lock nor save, and this still counts as a successful Save.
        endWait(false);
        close();
        return;
    }
    ComposeController* c = gCompose();
    CLoadedDoc* current = c && c->host().currentDocument ? c->host().currentDocument() : nullptr;
    if (current && current->FileName() == mDocKey) {
        // Open in this workstation's editor: the ticks go on that copy, which
        // holds (or takes) the lock, and are saved with it.
        if (!vRecordChangedRecipients(current)) {
            vSayLockRefused(*current);
            return;
        }
        if (!current->SaveDocumentToDB())
            return;
    } else {
        // The document arrives locked, and vRecordChangedRecipients asks for the lock again, so
        // LockDocument must accept a lock this copy already holds.
        const std::unique_ptr<CLoadedDoc> doc = storedDocumentLocked();
        if (!doc || !vRecordChangedRecipients(doc.get()) || !doc->SaveDocumentToDB())
            return;
    }
    endWait(false);
    close();
}

// Maps each contact number in the list to its tick, with 0 for the patient. If a number has
// several entries, one tick among them is enough to make it ticked.
QMap<long, bool> frmDocTypes::ticks() const
{
    QMap<long, bool> out;
    for (int i = 0; i < lstReferrals->count(); ++i) {
        const QListWidgetItem* it = lstReferrals->item(i);
        bool& ticked = out[long(it->data(Qt::UserRole).toLongLong())];
        ticked = ticked || it->checkState() == Qt::Checked;
    }
    return out;
}

// Merges the user's changes into the recipients the document has now instead of replacing them. If
// the window opened with 12 ticked, the user ticks 15, and 20 was meanwhile added elsewhere, the
// result is 12, 20 and 15.
bool frmDocTypes::vRecordChangedRecipients(CLoadedDoc* doc)
{
    if (!doc || !doc->LockDocument())
        return false;
    const long main = mRecipientType == "patient" ? 0 : mMainNumber;
    const QMap<long, bool> now = ticks();
    // A number without an entry in the list counts as unchanged, so a stored recipient the window
    // could not show is not dropped.
    const auto changed = [&](long number) {
        return now.contains(number) && now.value(number) != mLoadedTicks.value(number, false);
    };
    // Translates a recipient into the list's numbering: 0 for the patient, the ID for a contact.
    // Other kinds give -1 and are kept as long as no entry has that number.
    const auto numberOf = [](const CRecipient& r) -> long {
        return r.RecType() == 2 ? 0 : r.RecType() == 1 ? r.ID().toString().toLong() : -1;
    };
    // The document's recipients as it has them, less those the user unticked.
    QList<CRecipient> kept;
    if (doc->Recipients())
        for (const CRecipient& r : *doc->Recipients())
            if (!(changed(numberOf(r)) && !now.value(numberOf(r))))
                kept << r;
    doc->setRecipients(kept);
    // Then those the user ticked, in the list's order, once each.
    for (int i = 0; i < lstReferrals->count(); ++i) {
        const long number = long(lstReferrals->item(i)->data(Qt::UserRole).toLongLong());
        if (!changed(number) || !now.value(number))
            continue;
        // Tests the document's growing list, so neither a recipient added elsewhere nor a second
        // entry with the same number is added twice.
        const bool there = std::any_of(doc->Recipients()->cbegin(), doc->Recipients()->cend(),
                                       [&](const CRecipient& r) { return numberOf(r) == number; });
        if (!there)
            doc->AddDocContact(number == main, number);
    }
    return true;
}

// Returns a freshly read copy with its lock held, or null. Reading comes before locking, so the
// document may change in between; canBeSaved() then rejects the copy and the round is repeated, at
// most five times.
std::unique_ptr<CLoadedDoc> frmDocTypes::storedDocumentLocked()
{
    const auto refused = [](const QString& why) {
        ui::MsgBox("The recipients were not saved: " + why +
                       "\r\n\r\nYour choice stays in this window: save it again, or cancel it.",
                   ui::OKOnly | ui::Exclamation, "Recipients Not Saved");
    };
    for (int round = 0; round < 5; ++round) {
        auto doc = std::make_unique<CLoadedDoc>();
        doc->RecipientsOnly = true;
        QString report;
        // Reading it is no change of the patient the main window shows.
        const std::shared_ptr<cPatient> shown = gCurrentPatient;
        // The shared pointer taken above keeps the shown patient alive while loading may replace
        // gCurrentPatient; it is put back whether or not the load succeeded.
        const bool loaded = doc->LoadDocumentFromDB(mDocKey, &report);
        gCurrentPatient = shown;
        if (!loaded) {
            refused(report.isEmpty() ? QString("the document could not be read.") : report);
            return nullptr;
        }
        if (!doc->LockDocument()) {
            vSayLockRefused(*doc);
            return nullptr;
        }
        if (doc->canBeSaved())
            return doc;
        // Saved, finalized or deleted there between the read and the lock
        // (the copy gave the lock back): read again.
    }
    refused("the document kept changing on another workstation while they were being saved.");
    return nullptr;
}

// Names whoever holds the lock. A holder with the current user's own name is described as the same
// person at another workstation.
void frmDocTypes::vSayLockRefused(const CLoadedDoc& doc)
{
    // A refusal for another reason (no Write permission, a database that
    // takes no writes) has said why in its box.
    const QString holder = doc.lockLeftWith();
    if (holder.isEmpty())
        return;
    const QString user = gCurrentUser ? gCurrentUser->Name() : QString();
    ui::MsgBox("The recipients were not saved because " +
                   (holder == user ? QString("you are editing the document at another workstation")
                                   : holder + " is editing the document") +
                   ".\r\n\r\nYour choice stays in this window: save it once the document is closed there, or "
                   "cancel it.",
               ui::OKOnly | ui::Information, "Recipients Not Saved");
}

void frmDocTypes::cmdClose_Click()
{
    endWait(true);
    close();
}

void frmDocTypes::reject()
{
    // Esc closes a dialog without a close event. Not after Save or a
    // template: their close comes here too, with the answer given.
    if (mLoop)
        endWait(true);
    QDialog::reject();
}

// Records the answer and ends the wait, if there is one. mCancelled is set even without a loop,
// because a scripted SelectContacts runs none and reads its result from there.
void frmDocTypes::endWait(bool cancelled)
{
    mCancelled = cancelled;
    if (!mLoop)
        return;
    // The destroyed handler refers to a loop on SelectContacts' stack, so it is cut before the
    // pointer is dropped. With mLoop null, the close that follows cannot change the answer.
    disconnect(mLoopGone);
    mLoop->exit(cancelled ? 1 : 0);
    mLoop = nullptr;
}

// The answer goes out before the base class runs, since QDialog::closeEvent calls reject() for a
// visible dialog.
void frmDocTypes::closeEvent(QCloseEvent* e)
{
    // The close box counts as Cancel.
    if (!mHiddenForTemplate && mLoop && isVisible())
        endWait(true);
    QDialog::closeEvent(e);
}

// Waits for the user and returns true for Save or a chosen template, false for Cancel. In a
// scripted run it applies the prepared answer directly, without showing the window or running a
// loop.
bool frmDocTypes::SelectContacts()
{
    mCancelled = false;
    if (ui::isScripted()) {
        // "Select Template", "Save" or "Cancel"; after ";" the entries to tick, joined by "|"
        // (an entry after "-" is unticked instead).
        QString answer;
        const bool had = ui::nextScriptedAnswer(answer);
        QStringList entries;
        for (int i = 0; i < lstReferrals->count(); ++i)
            entries << lstReferrals->item(i)->text();
        ui::recordTranscript("dialog", windowTitle(), entries.join('|'), {cmdSave->text(), "Cancel"},
                             had ? answer : QString("Cancel"));
        // A script that has run out of answers counts as Cancel, so the run does not hang.
        if (!had || answer.startsWith("Cancel")) {
            mCancelled = true;
            return false;
        }
        const QStringList parts = answer.split(';');
        // "Save;-Smith|Jones" unticks Smith and ticks Jones. These changes pass through the tick
        // handler like clicks, so the choice follows and the main recipient cannot be unticked.
        if (parts.size() > 1)
            for (const QString& t : parts[1].split('|')) {
                const bool untick = t.startsWith('-');
                const QString name = untick ? t.mid(1) : t;
                for (int i = 0; i < lstReferrals->count(); ++i)
                    if (lstReferrals->item(i)->text() == name)
                        lstReferrals->item(i)->setCheckState(untick ? Qt::Unchecked : Qt::Checked);
            }
        // The template menu takes its own answer; no template chosen leaves the dialog open, as cancel.
        mCancelled = true;  // until the button's work succeeds
        cmdSave_Click();
        return !mCancelled;
    }
    // The outcome comes back as the loop's exit code: a dialog that deletes
    // itself on close may be gone before the loop returns. Gone without an
    // answer (its owner window closed), it counts as cancelled.
    QEventLoop loop;
    mLoopGone = connect(this, &QObject::destroyed, &loop, [&loop] { loop.exit(1); });
    mLoop = &loop;
    setWindowModality(Qt::ApplicationModal);
    show();
    const QPointer<frmDocTypes> self(this);
    const bool cancelled = loop.exec() != 0;
    // Clears up when the loop ended without endWait, so that mLoop does not point to a local that
    // is about to go. The self test comes first because the dialog may already be deleted.
    if (self && self->mLoop == &loop) {
        disconnect(self->mLoopGone);
        self->mLoop = nullptr;
    }
    return !cancelled;
}
