#include "document/CLoadedDoc.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QFile>
#include <QScopeGuard>
#include <QSysInfo>
#include <QRegularExpression>
#include <algorithm>
#include <QSignalBlocker>
#include <QTimer>
#include <functional>
#include <optional>

#include "PatientMark.h"
#include "ChangeRights.h"
#include "Recordset.h"
#include "Globals.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "Sessions.h"
#include "cPatient.h"
#include "document/CCfgSettingA.h"
#include "document/DocumentDates.h"
#include "document/DocumentHost.h"
#include "document/VSViewModule.h"
#include "mainModule.h"
#include "mainModule_text.h"
#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

using platform::db::Connection;

namespace {
const QString kPageBreak = "<---------------- page break --------------->";
const QChar kSection(0x00A7);
const QChar kAccent(0x00B4);

Connection* mainCn() { return gVars ? gVars->Connection().get() : nullptr; }

bool boolOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = v.toString().trimmed();
    if (t.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    return t.toDouble() != 0;
}

QString errorText(Connection* cn) { return cn ? cn->lastError() : QString("no database connection"); }

// How long the changes of a copy that cannot be saved must pause before the
// user is told: once the typing has stopped, not in the middle of a word.
constexpr int kNoticePauseMs = ui::kTypingPauseMs;
}  // namespace

CLoadedDoc::CLoadedDoc(QObject* parent) : QObject(parent)
{
    if (gCurrentUser)
        mSpecialty = gCurrentUser->Specialty();
    Provider = std::make_shared<CProvider>();
}

CLoadedDoc::~CLoadedDoc()
{
    if (mLocked)
        UnLockDocument();
}

QString CLoadedDoc::userName() const
{
    if (!mWorkstationUser.isEmpty())
        return mWorkstationUser;
    return gCurrentUser ? gCurrentUser->Name() : QString();
}

platform::db::Connection* CLoadedDoc::dbConnection() const { return mWorkstation ? mWorkstation.get() : mainCn(); }

void CLoadedDoc::useWorkstation(const platform::db::ConnectionPtr& cn, const QString& user)
{
    mWorkstation = cn;
    mWorkstationUser = user;
    mPatientMarks.reset();
}

QString CLoadedDoc::DocDisplayName() const { return mDocTitle + " (" + mExamDate + ")"; }

void CLoadedDoc::setRecipients(const QList<CRecipient>& recipients)
{
    if (!LockDocument())
        return;
    mRecipients = std::make_shared<QList<CRecipient>>(recipients);
}

void CLoadedDoc::vMarkDirty(const QString& name)
{
    if (!mChanged.contains(name))
        mChanged << name;
}

bool CLoadedDoc::trackedChange(const char* member)
{
    if (!LockDocument())
        return false;
    // The box waits while the changes go on. A lock held in the database is
    // looked at once they pause: another workstation may have overridden it.
    if ((mNotice && mNotice->isActive()) || holdsStoredLock())
        pauseTimer()->start();
    ChangesSaved = false;
    vMarkDirty(QString::fromLatin1(member));
    return true;
}

void CLoadedDoc::setDocText(const QString& v)
{
    if (v == mDocText || !trackedChange("mDocText"))
        return;
    mVSViewFilesUpdated = false;
    mDocText = v;
    emit DocumentChanged();
}

void CLoadedDoc::setSigningPhysician(const QString& v)
{
    if (v == mSigningPhysician || !trackedChange("mSigningPhysician"))
        return;
    mVSViewFilesUpdated = false;
    mSigningPhysician = v;
    emit DocumentChanged();
}

void CLoadedDoc::setExamDate(const QString& v)
{
    const QDateTime now = documentDateValue(v);
    if (!now.isValid())
        return;
    const QDateTime was = documentDateValue(mExamDate);
    if (was.isValid() && was == now)
        return;
    if (v == mExamDate || !trackedChange("mExamDate"))
        return;
    mVSViewFilesUpdated = false;
    mExamDate = v;
    emit DocumentChanged();
}

void CLoadedDoc::setDocTitle(const QString& v)
{
    if (v == mDocTitle || !trackedChange("mDocTitle"))
        return;
    mDocTitle = v;
    emit DocumentChanged();
}

void CLoadedDoc::setPatientDOB(const QString& v)
{
    mPatientDOB = v;
    const QDateTime dt = documentDateValue(v);
    mPatientAge = dt.isValid() ? ageInYears(dt.date(), QDate::currentDate()) : 0;
}

void CLoadedDoc::setVSSaveToTextFile(bool v)
{
    mVSSaveToTextFile = v;
    if (v)
        mVSViewFilesUpdated = false;
}

void CLoadedDoc::setPronouns(const QString& sex)
{
    // A sex that is neither male nor female (none recorded, "U", ...) gives the
    // neutral forms: a letter never guesses "Mrs." or "she" for a patient.
    const QString first = sex.trimmed().left(1).toUpper();
    if (first != "M" && first != "F") {
        Him_Her = "the patient";
        He_She = "the patient";
        Capital_He_She = "The patient";
        Capital_His_Her = "The patient's";
        His_Her = "the patient's";
        Male_Female = QString();
        Himself_Herself = "themself";
        return;
    }
    const bool male = first == "M";
    Him_Her = male ? "him" : "her";
    He_She = male ? "he" : "she";
    Capital_He_She = male ? "He" : "She";
    Capital_His_Her = male ? "His" : "Her";
    His_Her = male ? "his" : "her";
    Male_Female = male ? "male" : "female";
    Himself_Herself = male ? "himself" : "herself";
}

// ---- load -------------------------------------------------------------------

namespace {
// The patient a document's load has just read, while it reads the recipients:
// the patient's own recipient takes the fax number from it, not from a new read.
struct PatientRead {
    const CLoadedDoc* doc = nullptr;
    const cPatient* patient = nullptr;
    bool found = false;
};
PatientRead gPatientRead;
}  // namespace

bool CLoadedDoc::LoadDocumentFromDB(const QString& pFileName) { return LoadDocumentFromDB(pFileName, nullptr); }

bool CLoadedDoc::LoadDocumentFromDB(const QString& pFileName, QString* report)
{
    const ui::BoxesHoldKeys held;
    // Said in a box, or to the caller that asked for the report instead.
    const auto say = [report](const QString& text, int style) {
        if (report)
            *report = text;
        else
            ui::MsgBox(text, style);
    };
    if (report)
        report->clear();
    if (pFileName.trimmed().isEmpty()) {
        say("Unable to loa document because the filename is unknown: (" + pFileName + ")", ui::Information);
        return false;
    }
    mVSViewFilesUpdated = false;
    mChanged.clear();
    ChangesSaved = true;
    NewDocument = false;
    mLocked = false;
    mCannotSave = Refusal::None;
    mCannotSaveBy.clear();
    if (mNotice)
        mNotice->stop();
    mFileName = pFileName;
    Provider = std::make_shared<CProvider>();
    if (!bLoadDocumentRow()) {
        // A tree not brought up to date since another workstation deleted it.
        if (mDeleted)
            say("This document has been deleted.  It cannot be opened.", ui::Exclamation);
        else if (report)
            *report = "No document with print information has the key " + mFileName + ".";
        return false;
    }
    // An account that may not change documents is shown them as final ones,
    // by its permissions as stored now.
    Connection* cn = dbConnection();
    records::refreshAccountRights(cn);
    mReadOnly = cn && !cn->mayChange(platform::db::RightToWrite);
    gCurrentPatient = std::make_shared<cPatient>();
    const bool found = gCurrentPatient->GetPatient(PatientID);
    gPatientRead = {this, gCurrentPatient.get(), found};
    const bool ok = LoadPrintConfigurationFromDB();
    gPatientRead = {};
    return ok;
}

bool CLoadedDoc::bLoadDocumentRow()
{
    SQLData q;
    q.SQL(dbConnection(),
          "Select Documents.ReferenceID, Documents.TemplateName, Documents.doctype, Documents.savedas, "
          "printinfo.printcfgid, printinfo.DocDate, printinfo.Finalized, printinfo.docprinted, Documents.signphys, "
          "Documents.examdate, Documents.docText, Documents.specialty, Documents.ProviderID, Documents.PatientID, "
          "Documents.deleted "
          "from Documents INNER JOIN printinfo ON printinfo.referenceID=Documents.referenceID "
          "WHERE Documents.referenceID=?",
          0, 0, {mFileName});
    mDeleted = false;
    if (q.State() != 1 || q.Eof()) {
        // A blank text here would be written back over the document by the next save.
        vErrorLog("CLoadedDoc:LoadDocumentFromDB: no document with print information has the key " + mFileName);
        return false;
    }
    if (!q.Data("deleted").toString().isEmpty()) {
        mDeleted = true;
        vErrorLog("CLoadedDoc:LoadDocumentFromDB: the document " + mFileName + " has been deleted");
        return false;
    }
    SavedAs = q.Data("savedas").toString();
    ID = 999;
    mDocTitle = q.Data("TemplateName").toString();
    DocType = q.Data("doctype").toLongLong();
    mDocText = q.Data("docText").toString();
    ClassList = "none";
    PatDatList = {"birthDate", "claimNumber", "dateOfInjury", "firstName", "insuranceCarrier", "lastName",
                  "patientID", "SSnumber"};
    PatientID = q.Data("PatientID").toString();
    Provider->setProviderID(q.Data("ProviderID"));
    PrintCfg = q.Data("printcfgid").toLongLong();
    DateAdded = q.Data("DocDate").toString();
    mSigningPhysician = q.Data("signphys").toString();
    mExamDate = q.Data("examdate").toString();
    mFinal = boolOf(q.Data("Finalized"));
    mSpecialty = q.Data("specialty").toString();
    Printed = boolOf(q.Data("docprinted"));
    q.CloseRS();
    StoredLock row;
    mSaveStamp = readStoredLock(row) ? row.stamp : 0;

    // The patient comes from the configured patient source.
    std::unique_ptr<SQLData> p = gSelectPatient(PatientID);
    if (!p || p->State() != 1 || p->Eof()) {
        vErrorLog("CLoadedDoc:LoadDocumentFromDB: the patient " + PatientID + " of document " + mFileName +
                  " was not found");
        FirstName.clear();
        LastName.clear();
        Injury_Date.clear();
        patientName = " ";
        setPatientDOB(QString());
        setPronouns(QString());
        return true;
    }
    auto col = [&](const QString& name) { return name.isEmpty() ? QString() : p->Data(name).toString(); };
    FirstName = col(gFldFirstName);
    LastName = col(gFldLastName);
    Injury_Date = col(gFldDateOfInjury);
    patientName = FirstName + " " + LastName;
    setPatientDOB(col(gFldBirthDate));
    setPronouns(col(gFldSex));
    p->CloseRS();
    return true;
}

bool CLoadedDoc::LoadPrintConfigurationFromDB()
{
    CfgSetting = std::make_shared<CCfgSettingA>();
    connect(CfgSetting.get(), &CCfgSettingA::OnCfgSet, this, &CLoadedDoc::CfgSetting_OnCfgSet);
    CfgSetting->setDBConnection(mWorkstation ? mWorkstation : gVars ? gVars->Connection() : nullptr);
    CfgSetting->setConfigID(PrintCfg);
    vStandInForMissingPrintConfiguration();
    mRecipients = std::make_shared<QList<CRecipient>>(LoadRecipients());
    return true;
}

void CLoadedDoc::vStandInForMissingPrintConfiguration()
{
    if (CfgSetting && CfgSetting->CfgIsValid())
        return;
    // The document's configuration row is gone: its type's standard one stands
    // in, here, so that the layout, delivery and the editors all use the same.
    const long standard = gGetPrintCfgForDocType(static_cast<short>(DocType));
    vErrorLog("CLoadedDoc: print configuration " + QString::number(PrintCfg) +
              " of document " + mFileName + " is missing; configuration " + QString::number(standard) +
              " of its document type is used");
    auto cfg = std::make_shared<CCfgSettingA>();
    connect(cfg.get(), &CCfgSettingA::OnCfgSet, this, &CLoadedDoc::CfgSetting_OnCfgSet);
    cfg->setDBConnection(mWorkstation ? mWorkstation : gVars ? gVars->Connection() : nullptr);
    cfg->setConfigID(standard);
    if (cfg->CfgIsValid() || !CfgSetting)
        CfgSetting = cfg;
}

// ---- recipients -------------------------------------------------------------

QList<CRecipient> CLoadedDoc::LoadRecipients()
{
    QList<CRecipient> out;
    SQLData q;
    q.SQL(dbConnection(), "select referralID, main_recip from DocumentContacts where documentID=? order by ID", 0, 0,
          {mFileName});
    struct Row {
        long referral;
        bool main;
    };
    QList<Row> rows;
    while (q.State() == 1 && !q.Eof()) {
        rows << Row{static_cast<long>(q.Data("referralID").toLongLong()), boolOf(q.Data("main_recip"))};
        q.NextRow();
    }
    q.CloseRS();
    for (const Row& r : rows)
        out << (r.referral > 0 ? GetReferralRecipient(r.referral, r.main) : GetPatientRecipient(r.main));
    return out;
}

CRecipient CLoadedDoc::GetReferralRecipient(long number, bool mainRecip)
{
    CRecipient r;
    r.setID(static_cast<qlonglong>(number));
    r.setDocumentID(mFileName);
    r.setRecType(1);
    r.setMainRecipient(mainRecip);
    SQLData q;
    if (!q.SQL(dbConnection(), "Select * from Referrals where number=?", 0, 0, {static_cast<qlonglong>(number)}) ||
        q.Eof())
        return r;
    if (number == -1)
        return r;
    auto t = [&](const char* c) { return q.Data(c).toString(); };
    QString name = t("FirstName");
    if (!t("middleInitial").isEmpty())
        name += " " + t("middleInitial");
    name += " " + t("LastName");
    if (!t("degree").isEmpty())
        name += ", " + t("degree");
    r.setName(name);
    r.setGreeting(t("salutation"));
    QString address = name + "\r\n" + t("address 1") + "\r\n";
    if (!t("address 2").isEmpty())
        address += t("address 2") + "\r\n";
    address += t("city") + " " + t("state") + " " + t("zip") + "\r\n";
    r.setAddress(address);
    r.setEmail(t("email"));
    r.setFaxNumber(t("fax"));
    r.setDegree(t("degree"));
    r.setSalutation(t("salutation"));
    q.CloseRS();
    return r;
}

CRecipient CLoadedDoc::GetPatientRecipient(bool mainRecip)
{
    CRecipient r;
    r.setID(PatientID);
    r.setRecType(2);
    r.setDocumentID(mFileName);
    r.setMainRecipient(mainRecip);
    r.setName(patientName);
    r.setGreeting(szSalutation(*this));
    r.setAddress(szAddressBlock(*this, false, false));
    r.setEmail(szPatientEmail(PatientID));
    if (gPatientRead.doc == this && !gPatientRead.found) {
        r.setFaxNumber(QString());
    } else if (gPatientRead.doc == this) {
        const QString fax = gPatientRead.patient->ReadField("FAX", 0).toString();
        r.setFaxNumber(fax == "[INVALID FIELD]" ? QString() : fax);
    } else {
        r.setFaxNumber(szPatientFax(PatientID));
    }
    return r;
}

void CLoadedDoc::AddDocContact(bool MainRecipient, long ReferralID)
{
    if (!mRecipients)
        mRecipients = std::make_shared<QList<CRecipient>>();
    mRecipients->append(ReferralID == 0 ? GetPatientRecipient(MainRecipient)
                                        : GetReferralRecipient(ReferralID, MainRecipient));
}

void CLoadedDoc::RemoveDocContact(long pContactID)
{
    if (!mRecipients)
        return;
    for (int i = 0; i < mRecipients->size(); ++i) {
        bool ok = false;
        const long id = mRecipients->at(i).ID().toString().toLong(&ok);
        if (ok && id == pContactID) {
            mRecipients->removeAt(i);
            return;
        }
    }
}

long CLoadedDoc::GetMainRecipientID() const
{
    if (!mRecipients)
        return -1;
    for (const CRecipient& r : *mRecipients) {
        if (!r.MainRecipient())
            continue;
        return r.RecType() == 2 ? 0 : r.ID().toString().toLong();
    }
    return -1;
}

long CLoadedDoc::lMainReferralID() const
{
    long id = 0;
    if (mRecipients)
        for (const CRecipient& r : *mRecipients)
            if (r.MainRecipient())
                id = r.RecType() == 1 ? r.ID().toString().toLong() : 0;
    return id;
}

bool CLoadedDoc::AddDocContactToDB(long id, bool mainRecip, long referralID)
{
    SQLData q;
    q.InsertListClear();
    q.InsertListAdd("ID", static_cast<qlonglong>(id), 0L);
    q.InsertListAdd("documentID", mFileName, 1L);
    q.InsertListAdd("Main_Recip", mainRecip ? -1 : 0, 0L);
    q.InsertListAdd("referralID", static_cast<qlonglong>(referralID), 0L);
    q.InsertListAdd("patientID", PatientID, 1L);
    long affected = 0;
    Connection* cn = dbConnection();
    if (cn && cn->execute("insert into DocumentContacts " + q.InsertListGet(), q.InsertListValues(), &affected) &&
        affected == 1)
        return true;
    vErrorLog("Error in CLoadedDoc.AddDocContactToDBERROR:3146:" + errorText(cn));
    return false;
}

bool CLoadedDoc::SaveRecipientsToDB(const QList<long>& ids)
{
    Connection* cn = dbConnection();
    if (!cn || !cn->execute("Delete from DocumentContacts Where documentID=?", {mFileName}))
        return false;
    if (!mRecipients)
        return true;
    int next = 0;
    for (const CRecipient& r : *mRecipients) {
        long referral = 0;
        if (r.RecType() == 1)
            referral = r.ID().toString().toLong();
        else if (r.RecType() != 2)
            continue;
        if (next >= ids.size() || ids[next] <= 0)
            return false;
        if (!AddDocContactToDB(ids[next++], r.MainRecipient(), referral))
            return false;
    }
    return true;
}

// ---- keys -------------------------------------------------------------------

QString CLoadedDoc::keySuffix(int n) { return records::documentKeySuffix(n); }

namespace {
bool keyTaken(Connection* cn, const QString& key) { return records::documentKeyHeld(cn, key); }
}  // namespace

void CLoadedDoc::CreateNewDocID(const QString& text)
{
    Connection* cn = dbConnection();
    const QString base = PatientID + "-" + gMakeDateString(QDate::currentDate()) + "-" + text;
    // The first key no table holds: never a lost document's whose print
    // information, recipients or pictures stay.
    if (cn)
        mFileName = records::freeDocumentKey(cn, base);
}

std::unique_ptr<CLoadedDoc> CLoadedDoc::CloneDocument()
{
    Connection* cn = dbConnection();
    int n = 1;
    QString key;
    for (;; ++n) {
        key = mFileName + "-C" + QString::number(n);
        if (!cn || !keyTaken(cn, key))
            break;
    }
    auto c = std::make_unique<CLoadedDoc>();
    c->mWorkstation = mWorkstation;
    c->mWorkstationUser = mWorkstationUser;
    c->NewDocument = true;
    c->setDocTitle(mDocTitle + " (Clone" + (n > 1 ? " " + QString::number(n) : QString()) + ")");
    c->NewDocument = true;
    c->Printed = false;
    c->mFileName = key;
    c->mRecipients = std::make_shared<QList<CRecipient>>(LoadRecipients());
    for (CRecipient& r : *c->mRecipients)
        r.setDocumentID(key);
    c->setSigningPhysician(mSigningPhysician);
    c->mSpecialty = mSpecialty;
    c->FirstName = FirstName;
    c->LastName = LastName;
    c->Injury_Date = Injury_Date;
    const QString today = QDate::currentDate().toString("M/d/yyyy");
    c->setExamDate(today);
    c->DateAdded = today;
    c->ClassList = ClassList;
    c->PatDatList = PatDatList;
    c->setDocText(mDocText);
    c->SavedAs.clear();
    c->SaveOption = SaveOption;
    c->VarTypeName = VarTypeName;
    c->patientName = patientName;
    c->ID = ID;
    c->Him_Her = Him_Her;
    c->His_Her = His_Her;
    c->Capital_He_She = Capital_He_She;
    c->Capital_His_Her = Capital_His_Her;
    c->DocType = DocType;
    c->Himself_Herself = Himself_Herself;
    c->He_She = He_She;
    c->Male_Female = Male_Female;
    c->setPatientDOB(mPatientDOB);
    c->PatientID = PatientID;
    c->Provider = std::make_shared<CProvider>();
    c->Provider->setProviderID(Provider ? Provider->ProviderID() : QVariant());
    c->ChangesSaved = false;
    c->PrintCfg = PrintCfg;
    return c;
}

// ---- lock -------------------------------------------------------------------

bool CLoadedDoc::vSetLock(const StoredLock& expected, bool fromFree, QString* failure)
{
    Connection* cn = dbConnection();
    const bool sessions = hasLockSessions();
    QString sql = "Update Documents Set Locked=-1, LockedBy=?";
    QVariantList values{userName()};
    if (sessions) {
        sql += ", LockSession=?";
        values << platform::db::sessionName();
    }
    // When it was taken: a lock a crash left is told by its age.
    if (cn->hasColumn("Documents", "LockedAt")) {
        sql += ", LockedAt=?";
        values << generalDateTime();
    }
    sql += " Where ReferenceID=?";
    values << mFileName;
    if (fromFree) {
        sql += " And (Locked Is Null Or Locked=0)";
    } else {
        // The holder the user was asked about, at the same workstation.
        sql += " And Locked<>0 And Coalesce(LockedBy,'')=?";
        values << expected.holder;
        if (sessions) {
            sql += " And Coalesce(LockSession,'')=?";
            values << expected.session;
        }
    }
    long affected = 0;
    const bool ok = cn->execute(sql, values, &affected);
    if (ok && affected == 1) {
        mLocked = true;
        // The database takes writes again: the next outage is said anew.
        mUnwritableTold = false;
        return true;
    }
    if (!ok && failure)
        *failure = errorText(cn);
    return false;
}

bool CLoadedDoc::bCannotWrite(const QString& failure)
{
    vErrorLog("LockDocument Error: 3051:the lock of " + mFileName + " could not be written: " + failure);
    if (!mUnwritableTold) {
        mUnwritableTold = true;
        emit SaveAsOffered();
        ui::MsgBox(userName() + ", this document cannot be edited: the database cannot be written (" + failure +
                       ").  \r\n The document stays open to read; File > Save As keeps a copy of it.",
                   ui::OKOnly + ui::Exclamation + ui::KeysAfterTypingPause);
    }
    // The keys typed on change nothing, as the one that brought the box.
    ui::dropHeldKeys();
    return false;
}

void CLoadedDoc::vSayHeldKeysNotEntered(const QString& said, const QString& title)
{
    while (ui::dropHeldKeys())
        ui::MsgBox(said, ui::OKOnly + ui::Information + ui::KeysAfterTypingPause, title);
}

void CLoadedDoc::vSayKeysNotSaved()
{
    vSayHeldKeysNotEntered(userName() + ", this document was not saved: what you typed while the box about its "
                                        "save was up was not entered.");
}

CLoadedDoc::Override CLoadedDoc::askToOverride(const StoredLock& held, int boxStyle)
{
    Connection* cn = dbConnection();
    const QString u = userName();
    const QString holder = held.holder;
    QString prompt;
    if (holder == u)
        prompt = u + ", you currently have this document locked.  If you are editing this document from another "
                     "computer station, please click No, and close the document from that station.  If the "
                     "document should not be locked, you may override the lock.  \r\n\r\nWould you like to "
                     "override the lock?";
    else
        prompt = u + ", this document is currently locked by " + holder +
                 ".  It is highly recommended that you allow this user to finish their modifications before you "
                 "edit this document.  However, you may override the lock if you are certain that you understand "
                 "the consequences.\r\n\r\nWould you like to override the lock?";
    if (ui::MsgBox(prompt, ui::YesNo + ui::Question + ui::DefaultButton2 + boxStyle, "Document is already locked") !=
        ui::Yes)
        return Override::No;
    QString failure;
    if (!vSetLock(held, false, &failure)) {
        if (!failure.isEmpty()) {
            bCannotWrite(failure);
            return Override::Failed;
        }
        return Override::Moved;
    }
    if (holder == u)
        vErrorLog("Lock on document(" + mFileName + ") has been overriden by " + u +
                  ".  This user had the lock, but overrode their own lock.");
    else
        vErrorLog("Lock on document(" + mFileName + ") has been overriden by " + u + ".  " + holder +
                  " was the user who correctly obtained the lock.");
    const long auditID = lGetNextID(cn, "DocLockAudit", false);
    if (auditID <= 0 ||
        !cn->execute("insert into DocLockAudit (ID,ReferenceID,PreviousHolder,NewHolder,Workstation,AuditTime) "
                     "values (?,?,?,?,?,?)",
                     {static_cast<qlonglong>(auditID), mFileName, holder, u, QSysInfo::machineHostName(),
                      generalDateTime()}))
        vErrorLog("LockDocument Error: 3146:the override of " + mFileName + " could not be audited: " +
                  errorText(cn));
    return Override::Taken;
}

bool CLoadedDoc::LockDocument()
{
    mLockLeftWith.clear();
    if (mLocked)
        return true;
    if (NewDocument) {
        mLocked = true;
        return true;
    }
    Connection* cn = dbConnection();
    if (!cn) {
        vErrorLog("LockDocument Error: 91:no database connection");
        return false;
    }
    // A copy that cannot be saved takes its changes without a lock.
    if (mCannotSave != Refusal::None) {
        mLocked = true;
        return true;
    }
    // An account without the Write permission takes no lock: it changes nothing.
    if (records::bChangeRefused(cn, platform::db::RightToWrite, ui::KeysAfterTypingPause)) {
        ui::dropHeldKeys();
        return false;
    }
    // A copy read before the document was deleted, finalized or saved by
    // another takes no lock it could never use (the others would be asked to
    // override it); the user is told.
    const auto takenByAStaleCopy = [&] {
        StoredLock row;
        QString other;
        // A database that cannot be read is said by the lock's write below.
        const Refusal stale = readStoredLock(row, true) ? staleRefusal(row, other) : Refusal::None;
        if (stale == Refusal::None)
            return false;
        if (mLocked)
            releaseMyLock();
        vCannotSave(stale, other, true);
        return true;
    };
    if (takenByAStaleCopy())
        return true;
    // One conditional update takes a free lock; its row count says whether this
    // workstation won. A taken lock is overridden only on the holder the user
    // was asked about: when it changed meanwhile the user is asked again.
    bool asked = false;
    for (int round = 0; round < 20; ++round) {
        if (bRefusedInArchive(false))
            return false;
        QString failure;
        if (vSetLock(StoredLock(), true, &failure)) {
            takenByAStaleCopy();
            // Freed while the user was asked: the keys typed meanwhile go on.
            if (asked)
                ui::handBackHeldKeys();
            return true;
        }
        // A refused write is no lock lost to another workstation.
        if (!failure.isEmpty())
            return bCannotWrite(failure);
        StoredLock held;
        if (!readStoredLock(held)) {
            vErrorLog("Error: LockDocument could not find document " + mFileName);
            return false;
        }
        if (!held.locked)
            continue;  // freed since the update: try to take it again
        // Asked at a key of the user's: no key typed on answers it; after
        // Yes they go on into the text, after No they are not entered, and
        // the user is told so.
        const Override answer = askToOverride(held, ui::KeysAfterTypingPause);
        asked = true;
        if (answer == Override::Moved)
            continue;  // the holder changed since the question
        if (answer == Override::No) {
            mLockLeftWith = held.holder;
            vSayHeldKeysNotEntered(userName() + ", the lock was not overridden, so this document was not changed: "
                                                "what you typed while the question was up was not entered.",
                                   "Document is already locked");
        }
        if (answer != Override::Taken)
            return false;
        takenByAStaleCopy();
        ui::handBackHeldKeys();
        return true;
    }
    vErrorLog("LockDocument Error: 3260:the lock of " + mFileName + " kept changing hands");
    return false;
}

bool CLoadedDoc::UnLockDocument()
{
    if (!mLocked) {
        vErrorLog("UnLockDocument attempted to Unlock document (" + mFileName + "), whose lock we did not own.");
        return true;
    }
    // A copy that cannot be saved gave its lock back when it learned so.
    if (mCannotSave != Refusal::None) {
        mLocked = false;
        return true;
    }
    // Only this session's lock is cleared: an override by another stays.
    if (!releaseMyLock()) {
        vErrorLog("Error in UnLockDocument: 3146:" + errorText(dbConnection()));
        return false;
    }
    mLocked = false;
    return true;
}

bool CLoadedDoc::releaseMyLock()
{
    Connection* cn = dbConnection();
    if (!cn)
        return false;
    if (!hasLockSessions())
        return cn->execute("Update Documents Set Locked=0, LockedBy='' Where ReferenceID=? And LockedBy=?",
                           {mFileName, userName()});
    return cn->execute("Update Documents Set Locked=0, LockedBy='' Where ReferenceID=? And LockedBy=? "
                       "And Coalesce(LockSession,'')=?",
                       {mFileName, userName(), platform::db::sessionName()});
}

bool CLoadedDoc::isMyLock(const StoredLock& row)
{
    if (row.holder.isEmpty() || row.holder != userName())
        return false;
    return !row.sessionRead || row.session == platform::db::sessionName();
}

bool CLoadedDoc::hasSaveStamps()
{
    Connection* cn = dbConnection();
    return cn && cn->hasColumn("Documents", "SaveStamp");
}

bool CLoadedDoc::hasLockSessions()
{
    Connection* cn = dbConnection();
    return cn && cn->hasColumn("Documents", "LockSession");
}

bool CLoadedDoc::readStoredLock(StoredLock& row, bool quiet)
{
    bool stamps = hasSaveStamps();
    bool sessions = hasLockSessions();
    bool times = dbConnection() && dbConnection()->hasColumn("Documents", "LockedAt");
    if (!stamps || !sessions || !times) {
        // A column found missing may be a catalogue that could not be read
        // just then (a link that dropped, the connection opened again since):
        // read without the lock's session, a lock of this session's would be
        // taken for another's. Asked once more as a whole; unread, no verdict.
        const QStringList columns = dbConnection() ? dbConnection()->columns("Documents") : QStringList();
        if (columns.isEmpty())
            return false;
        stamps = columns.contains("SaveStamp", Qt::CaseInsensitive);
        sessions = columns.contains("LockSession", Qt::CaseInsensitive);
        times = columns.contains("LockedAt", Qt::CaseInsensitive);
    }
    row.stampRead = stamps;
    row.sessionRead = sessions;
    const QString sql = QString("Select Documents.Locked, Documents.LockedBy, Documents.deleted, printinfo.finalized") +
                        (stamps ? ", Documents.SaveStamp, Documents.SavedBy" : "") +
                        (sessions ? ", Documents.LockSession" : "") + (times ? ", Documents.LockedAt" : "") +
                        " from Documents LEFT JOIN printinfo ON printinfo.referenceID=Documents.referenceID"
                        " Where Documents.ReferenceID=?";
    SQLData q;
    platform::db::Recordset rs;
    std::function<QVariant(const char*)> data;
    if (quiet) {
        Connection* cn = dbConnection();
        QString failure;
        if (!cn || !rs.open(*cn, sql, {mFileName}, platform::db::Recordset::ForwardOnly, &failure) || rs.eof())
            return false;
        data = [&rs](const char* name) { return rs.value(rs.indexOf(QString::fromLatin1(name))); };
    } else {
        if (!q.SQL(dbConnection(), sql, 0, 0, {mFileName}) || q.Eof())
            return false;
        data = [&q](const char* name) { return q.Data(QString::fromLatin1(name)); };
    }
    row.locked = boolOf(data("Locked"));
    row.holder = data("LockedBy").toString();
    row.deleted = !data("deleted").toString().isEmpty();
    row.finalized = boolOf(data("finalized"));
    if (stamps) {
        row.stamp = data("SaveStamp").toLongLong();
        row.savedBy = data("SavedBy").toString();
    }
    if (sessions)
        row.session = data("LockSession").toString();
    if (times)
        row.lockedAt = data("LockedAt").toString();
    if (!quiet)
        q.CloseRS();
    row.patientDeleted = bPatientDeletedNow(quiet, &row.patientUnread);
    return true;
}

bool CLoadedDoc::bPatientDeletedNow(bool quiet, QString* unread)
{
    Connection* cn = dbConnection();
    if (!cn || PatientID.isEmpty())
        return false;
    // Where the patients are: the host's patient source, or this workstation's own table.
    if (!mPatientMarks)
        mPatientMarks = mWorkstation ? std::make_unique<cPatient>(mWorkstation.get()) : std::make_unique<cPatient>();
    cPatient* patient = mPatientMarks.get();
    QString why;
    patient->setErrorSink([&why, quiet](const QString& line) {
        why = line.section(": ", 1);
        if (!quiet)
            vErrorLog(line);
    });
    // Inside the save's transaction, by the rule of every writer under a patient.
    const patientmark::Mark mark = cn->inTransaction() ? patientmark::readForWrite(cn, PatientID, nullptr, patient)
                                                       : patientmark::readNow(cn, PatientID, nullptr, patient);
    patient->setErrorSink({});
    // One that could not read (its definitions perhaps unread too) is made again at the next read.
    const bool read = mark != patientmark::Mark::Unread;
    if (!read)
        mPatientMarks.reset();
    if (unread)
        *unread = read ? QString() : why.isEmpty() ? QString("the patient could not be read") : why;
    return mark == patientmark::Mark::Deleted;
}

CLoadedDoc::Refusal CLoadedDoc::staleRefusal(const StoredLock& row, QString& other)
{
    const bool stampMoved = mSaveStamp >= 0 && row.stampRead && row.stamp != mSaveStamp;
    other.clear();
    // Its patient deleted (its documents with it): said as such.
    if (row.patientDeleted)
        return Refusal::PatientDeleted;
    if (row.deleted)
        return Refusal::Deleted;
    // Finalizing counts the stamp up, naming who finalized.
    if (row.finalized && !mFinal) {
        if (stampMoved)
            other = row.savedBy;
        return Refusal::Finalized;
    }
    if (stampMoved) {
        other = row.savedBy;
        return Refusal::SavedMeanwhile;
    }
    return Refusal::None;
}

CLoadedDoc::Refusal CLoadedDoc::saveRefusal(const StoredLock& row, QString& other)
{
    const Refusal stale = staleRefusal(row, other);
    if (stale == Refusal::Deleted || stale == Refusal::PatientDeleted || stale == Refusal::Finalized)
        return stale;
    // Once refused, always refused for the same reason.
    if (mCannotSave != Refusal::None) {
        other = mCannotSaveBy;
        return mCannotSave;
    }
    const bool mine = isMyLock(row);
    // A lock this object held and no longer holds was overridden, also when
    // the overrider has saved and freed it since.
    if ((mLocked && !mine) || (!mLocked && row.locked && !row.holder.isEmpty() && !mine)) {
        other = row.holder;
        if (other.isEmpty())
            other = dbConnection()
                        ->scalar("select NewHolder from DocLockAudit where ReferenceID=? order by ID desc",
                                 {mFileName})
                        .toString();
        if (other.isEmpty())
            other = row.savedBy;
        return Refusal::Overridden;
    }
    return stale;
}

bool CLoadedDoc::bWriteRefused()
{
    Connection* cn = dbConnection();
    records::refreshAccountRights(cn);
    if (!cn || cn->mayChange(platform::db::RightToWrite))
        return false;
    // Text typed before the permission went is kept as for any refused save.
    const QString refusal = platform::db::changeRefusalText(platform::db::RightToWrite);
    ui::MsgBox(NewDocument || !mChanged.isEmpty()
                   ? refusal + whereTheTextIs(exportRefusedCopy(), "Please close the document without saving.")
                   : refusal,
               ui::Exclamation);
    vSayKeysNotSaved();
    return true;
}

bool CLoadedDoc::VerifyLock(QString& message, Refusal& refusal, QString& other)
{
    refusal = Refusal::None;
    message.clear();
    // A patient whose mark cannot be read (a server that takes no write
    // holds no row) takes no write: said as a failed save, with the reason.
    const auto patientUnread = [&](const QString& why) {
        message = "The document could not be saved; nothing was written.\r\n" + why;
        return false;
    };
    if (NewDocument) {
        // Nothing is filed under a patient deleted meanwhile: its mark is read
        // in the save's transaction, its row held until the insert is done.
        QString unread;
        if (bPatientDeletedNow(false, &unread))
            refusal = Refusal::PatientDeleted;
        else if (!unread.isEmpty())
            return patientUnread(unread);
        return refusal == Refusal::None;
    }
    StoredLock row;
    if (!readStoredLock(row)) {
        vErrorLog("Error: VerifyLock could not find document " + mFileName);
        message = "Unable to locate this document to verify the lock";
        return false;
    }
    if (!row.patientUnread.isEmpty())
        return patientUnread(row.patientUnread);
    refusal = saveRefusal(row, other);
    if (refusal != Refusal::None)
        return false;
    // A free lock is taken, not refused.
    if (!isMyLock(row) && !vSetLock(StoredLock(), true)) {
        message = "Unable to locate this document to verify the lock";
        return false;
    }
    return true;
}

QString CLoadedDoc::whoDid(const QString& other, const QString& did) const
{
    if (other.isEmpty())
        return "it has been " + did;
    if (other == userName())
        return "it has been " + did + " on another workstation";
    return other + " has " + did + " it";
}

QString CLoadedDoc::byWhom(const QString& other) const
{
    if (other.isEmpty())
        return QString();
    return other == userName() ? QString(" on another workstation") : " by " + other;
}

void CLoadedDoc::vCannotSave(Refusal why, const QString& other, bool tell)
{
    mCannotSave = why;
    mCannotSaveBy = other;
    mLocked = true;
    if (!tell) {
        if (mNotice)
            mNotice->stop();
        return;
    }
    pauseTimer()->start();
}

QTimer* CLoadedDoc::pauseTimer()
{
    if (!mNotice) {
        mNotice = new QTimer(this);
        mNotice->setSingleShot(true);
        mNotice->setInterval(kNoticePauseMs);
        connect(mNotice, &QTimer::timeout, this, &CLoadedDoc::vShowCannotSaveNotice);
    }
    return mNotice;
}

bool CLoadedDoc::bLockLostMeanwhile()
{
    if (!holdsStoredLock())
        return false;
    // Looked at between two keys: a database out of reach is said by the
    // save, and a server connection found lost is opened again by it (not
    // here, where a try that fails would hold back the save's own).
    Connection* cn = dbConnection();
    if (!cn || !cn->database().isOpen())
        return false;
    StoredLock row;
    if (!readStoredLock(row, true)) {
        // A server that went (or stopped answering) is said at the pause as
        // at any other step, once: the typing goes on, the text stays.
        bConnectionLostTold(cn);
        return false;
    }
    QString other;
    const Refusal why = saveRefusal(row, other);
    if (why == Refusal::None)
        return false;
    // A lock this copy still holds goes back: the copy can never use it.
    if (why != Refusal::Overridden && isMyLock(row))
        releaseMyLock();
    vCannotSave(why, other, false);
    return true;
}

void CLoadedDoc::vShowCannotSaveNotice()
{
    // Not over another box or an open menu: once they are gone.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        mNotice->start();
        return;
    }
    if (mCannotSave == Refusal::None && !bLockLostMeanwhile())
        return;
    const QString u = userName();
    const QString& other = mCannotSaveBy;
    QString text;
    switch (mCannotSave) {
    case Refusal::Overridden:
        if (other == u || other.isEmpty())
            text = u + ", your lock on this document has been overriden" + byWhom(other) +
                   ".  Your changes cannot be saved.  \r\n\r\nPlease close the document without saving and make "
                   "your changes after you have finished on the other workstation.";
        else
            text = u + ", " + other + " has overriden your lock on this document.  Your changes cannot be saved.  "
                   "\r\n\r\nPlease close the document without saving and make your changes after " + other +
                   " has finished.";
        break;
    case Refusal::SavedMeanwhile:
        if (other == u || other.isEmpty())
            text = u + ", this document has been saved" + byWhom(other) +
                   " since you opened it.  Your changes cannot be saved over that version.  \r\n\r\nPlease close "
                   "the document without saving and open it again to make your changes to the version saved there.";
        else
            text = u + ", this document has been saved by " + other +
                   " since you opened it.  Your changes cannot be saved over theirs.  \r\n\r\nPlease close the "
                   "document without saving and open it again to make your changes to the version " + other +
                   " saved.";
        break;
    case Refusal::Finalized:
        text = u + ", this document has been finalized" + byWhom(other) +
               " since you opened it.  A final document is not changed: your changes cannot be saved.  "
               "\r\n\r\nPlease close the document without saving.";
        break;
    case Refusal::Deleted:
        text = u + ", this document has been deleted since you opened it.  Your changes cannot be saved.  "
                   "\r\n\r\nPlease close the document without saving.";
        break;
    case Refusal::PatientDeleted:
        text = u + ", the patient of this document has been deleted on another workstation.  Your changes cannot "
                   "be saved.  \r\n\r\nPlease close the document without saving.";
        break;
    default:
        return;
    }
    // Shown between two keys of the user's: the keys typed on go on into the text.
    ui::MsgBox(text, ui::OKOnly + ui::Exclamation + ui::KeysAfterTypingPause, "Document has changed");
    ui::handBackHeldKeys();
}

QString CLoadedDoc::refusalMessage(Refusal why, const QString& other, const ExportedCopy& copy) const
{
    const QString u = userName();
    QString reason, advice;
    switch (why) {
    case Refusal::Overridden:
        if (other == u) {
            reason = "your lock has been overriden on another workstation.";
            advice = "Please close the document without saving and make your changes after you have finished on the "
                     "other workstation.";
        } else {
            reason = other + " has overriden your lock.";
            advice = "Please close the document without saving and make your changes after " + other +
                     " has finished.";
        }
        break;
    case Refusal::SavedMeanwhile:
        reason = whoDid(other, "saved") + " since you opened it.";
        advice = "Please close the document without saving and open it again to make your changes to the version " +
                 (other == u || other.isEmpty() ? QString("saved there.") : other + " saved.");
        break;
    case Refusal::Finalized:
        reason = whoDid(other, "finalized") + " since you opened it.";
        advice = "A final document is not changed: please close it without saving.";
        break;
    case Refusal::Deleted:
        reason = "it has been deleted since you opened it.";
        advice = "Please close the document without saving.";
        break;
    case Refusal::PatientDeleted:
        reason = "its patient has been deleted on another workstation.";
        advice = "Please close the document without saving.";
        break;
    default:
        return QString();
    }
    return u + ", you cannot save this document because " + reason + whereTheTextIs(copy, advice);
}

QString CLoadedDoc::whereTheTextIs(const ExportedCopy& copy, const QString& advice)
{
    if (copy.notNeeded)
        return "  \r\n Your choice of recipients stays in its window: save it again, or cancel it.";
    if (!copy.path.isEmpty() && !copy.awayFrom.isEmpty())
        return "  \r\n A copy of this document has been kept on this workstation, in " + copy.path +
               ", because the practice folder " + copy.awayFrom +
               " is not reachable (if it is a network share, the share may not be mounted).\r\n " + advice;
    if (!copy.path.isEmpty() && !copy.elsewhereBecause.isEmpty())
        return "  \r\n A copy of this document has been kept on this workstation, in " + copy.path + ", because " +
               copy.elsewhereBecause + ".\r\n " + advice;
    if (!copy.path.isEmpty())
        return "  \r\n A copy of this document has been exported to " + copy.path + "\r\n " + advice;
    // Nowhere but in the window: closing it as the advice says would lose it.
    return "  \r\n A copy of this document could not be exported: " + copy.failure +
           "\r\n The document stays open: please keep your text with Save As on the File menu before you close it.";
}

bool CLoadedDoc::bRefusedInArchive(bool always)
{
    Connection* cn = dbConnection();
    const QString current = cn ? platform::db::archivedFor(*cn) : QString();
    if (current.isEmpty())
        return false;
    if (always || !mArchiveTold) {
        mArchiveTold = true;
        const ExportedCopy copy = exportRefusedCopy();
        const QString logOnAgain = platform::db::logOnAgainText(current) + " and make your changes there.";
        ui::MsgBox(platform::db::archivedText(userName(), "this document cannot be changed or saved") +
                       whereTheTextIs(copy, "Please close the document without saving, " + logOnAgain) +
                       (copy.path.isEmpty() ? "  Then " + logOnAgain : QString()),
                   // Said at a change, it may come up while the user types.
                   always ? ui::OKOnly : ui::OKOnly + ui::KeysAfterTypingPause);
        // Keys typed on change nothing: at a save the user is told so.
        if (always)
            vSayKeysNotSaved();
        else
            ui::dropHeldKeys();
    }
    return true;
}

bool CLoadedDoc::bWriteTextAsItStands(const QString& folder, const QString& path, QString* failure) const
{
    return platform::settings::makePracticeFolder(gSharedDir, folder, failure) &&
           platform::settings::writeWholeFile(path, mDocText.toUtf8(), true, failure);
}

bool CLoadedDoc::bDatabaseReadable(QString* why)
{
    Connection* cn = dbConnection();
    if (!cn || cn->State() != 1) {
        if (why)
            *why = "there is no database connection";
        return false;
    }
    bool ok = false;
    cn->scalar("select count(*) from Documents where 1=0", {}, &ok);
    if (!ok && why)
        *why = cn->lastError();
    return ok;
}

CLoadedDoc::ExportedCopy CLoadedDoc::exportRefusedCopy(bool asItStands)
{
    ExportedCopy copy;
    if (RecipientsOnly && !NewDocument && mChanged.isEmpty()) {
        copy.notNeeded = true;
        return copy;
    }
    // Without a copy the text is kept with Save As, which the box then names.
    const auto offerSaveAs = qScopeGuard([&] {
        if (copy.path.isEmpty())
            emit SaveAsOffered();
    });
    // The date and time in the name: no copy takes a name the practice folder
    // may hold already (one kept elsewhere while it was away, say).
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTime(), "yyyyMMdd-HHmmss");
    // Into the folder: the path, or empty with why in `failure`.
    // The key as a file's name: a key made from a patient ID may hold what no
    // file name may (a backslash, a slash); those become "_".
    QString keyName = mFileName;
    for (QChar& ch : keyName)
        if (ch == '\\' || ch == '/' || ch.unicode() < 32)
            ch = '_';
    if (keyName.startsWith('.'))
        keyName[0] = '_';
    const auto writeInto = [&](const QString& folder, bool laidOut, QString* failure) {
        for (int n = 1; n < 1000; ++n) {
            const QString name = keyName + "-unsaved-" + stamp + "-" + QString::number(n) + ".txt";
            QString path = pathInsideFolder(folder, name);
            if (path.isEmpty()) {
                *failure = "the document key \"" + mFileName + "\" cannot be used as a file name";
                return QString();
            }
            if (QFileInfo::exists(path))
                continue;
            if (laidOut ? SaveAsTextFile(path, this, failure) : bWriteTextAsItStands(folder, path, failure))
                return path;
            if (failure->isEmpty())
                *failure = "the text file could not be written";
            return QString();
        }
        *failure = "the folder " + folder + " holds too many copies of it";
        return QString();
    };
    const QString folder = pathInsideFolder(gSharedDir + "/patientDocs", PatientID);
    QString notThere;
    if (folder.isEmpty()) {
        notThere = "the patient ID \"" + PatientID + "\" cannot be used as a folder name";
    } else if (!platform::settings::practicePathRefusal(gSharedDir, folder).isEmpty()) {
        // Never into a practice folder that does not hold the practice (the
        // empty mount point of a share that went).
        copy.awayFrom = QDir::cleanPath(gSharedDir);
    } else {
        // Laying the document out reads the database: out of reach (a file
        // on a share that went, a server that went), the user's text is
        // written as it stands, and the refusal's box is the only one.
        copy.path = writeInto(folder, !asItStands && bDatabaseReadable(), &notThere);
        if (!copy.path.isEmpty())
            return copy;
    }
    // Whatever kept the patient's folder from taking it (a full practice
    // disk, a patient ID that names no folder, the share away), the user's
    // own folder keeps it, and the box says so.
    QString ownFailure;
    copy.path = writeInto(platform::settings::userCopiesFolder(), false, &ownFailure);
    if (copy.path.isEmpty())
        copy.failure = notThere.isEmpty() ? ownFailure
                                          : notThere + "; nor on this workstation, in " +
                                                platform::settings::userCopiesFolder() + ": " + ownFailure;
    else if (copy.awayFrom.isEmpty())
        copy.elsewhereBecause =
            (folder.isEmpty() ? notThere
                              : "the patient's folder " + QDir::cleanPath(folder) + " could not take it (" + notThere +
                                    ")");
    return copy;
}

QString CLoadedDoc::keepUnsavedText(QString* failure, QString* awayFrom, QString* elsewhereBecause)
{
    if (Final() || (ChangesSaved && !NewDocument))
        return QString();
    // Nobody is there to take up Save As.
    const QSignalBlocker quiet(this);
    const ExportedCopy copy = exportRefusedCopy(true);
    if (failure)
        *failure = copy.failure;
    if (awayFrom)
        *awayFrom = copy.awayFrom;
    if (elsewhereBecause)
        *elsewhereBecause = copy.elsewhereBecause;
    return copy.path;
}

// ---- save -------------------------------------------------------------------

bool CLoadedDoc::InsertNewDocument(QString& key)
{
    Connection* cn = dbConnection();
    // Another workstation may have taken the key since it was made: the next
    // free one is taken, and the document's pictures follow it.
    const QString taken = key;
    key = records::freeDocumentKey(cn, key, taken);
    if (key.isEmpty())
        return false;
    if (key != taken &&
        !cn->execute("Update Pictures Set referenceID=? Where referenceID=?", {key, taken}))
        return false;
    const QString oldName = mFileName;
    mFileName = key;
    SQLData q;
    q.InsertListClear();
    q.InsertListAdd("referenceID", key, 1L);
    q.InsertListAdd("doctype", static_cast<qlonglong>(DocType), 0L);
    q.InsertListAdd("PatientID", PatientID, 1L);
    q.InsertListAdd("docText", mDocText, 1L);
    q.InsertListAdd("ExamDate", mExamDate, 1L);
    q.InsertListAdd("TemplateName", mDocTitle, 1L);
    q.InsertListAdd("signphys", mSigningPhysician, 1L);
    q.InsertListAdd("savedas", SavedAs, 1L);
    q.InsertListAdd("KZVUsername", userName(), 1L);
    q.InsertListAdd("Specialty", mSpecialty, 1L);
    q.InsertListAdd("ProviderID", Provider ? Provider->ProviderID().toLongLong() : 0, 0L);
    q.InsertListAdd("Locked", 0, 0L);
    q.InsertListAdd("LockedBy", QString(), 1L);
    if (hasSaveStamps()) {
        q.InsertListAdd("SaveStamp", nextSaveStamp(), 0L);
        q.InsertListAdd("SavedBy", userName(), 1L);
    }
    long affected = 0;
    bool ok = cn->execute("insert into Documents " + q.InsertListGet(), q.InsertListValues(), &affected) &&
              affected == 1;
    if (ok) {
        SQLData p;
        p.InsertListClear();
        p.InsertListAdd("referenceID", key, 1L);
        p.InsertListAdd("docprinted", 0, 0L);
        p.InsertListAdd("envprinted", 0, 0L);
        p.InsertListAdd("finalized", 0, 0L);
        p.InsertListAdd("docdate", DateAdded, 1L);
        p.InsertListAdd("printCfgID", static_cast<qlonglong>(PrintCfg), 0L);
        ok = cn->execute("Insert into printinfo " + p.InsertListGet(), p.InsertListValues(), &affected) &&
             affected == 1;
    }
    if (!ok)
        mFileName = oldName;
    return ok;
}

bool CLoadedDoc::SaveDocumentToDB(const QString& Explanation)
{
    Q_UNUSED(Explanation);
    const ui::BoxesHoldKeys held;
    Connection* cn = dbConnection();
    // The text is kept as for any refused save: Exit must not lose it. A
    // server connection that went is said as that, in this one box.
    const auto unreachable = [&] {
        QString why = "there is no database connection.";
        const bool wentAway = cn && cn->connectionLost();
        if (wentAway) {
            const QString reason = cn->lossReason();
            why = "the connection to the database server was lost" + (reason.isEmpty() ? QString() : " (" + reason + ")") +
                  ".";
            cn->setLossTold();
        }
        // Written as it stands: laying it out would read the lost database again.
        ui::MsgBox("The document could not be saved: " + why +
                       whereTheTextIs(exportRefusedCopy(wentAway), "Please save again once the database can be reached."),
                   ui::Exclamation);
        vSayKeysNotSaved();
        return false;
    };
    // A server that stopped answering a step just before (the account's
    // rights read again) is said now, not met again by opening the
    // connection anew over the stopped link, which waits out a limit of its own.
    if (!cn || (cn->answerMissed() && !cn->lossTold() && cn->connectionLost()) || cn->State() != 1)
        return unreachable();
    // A database file out of reach (its practice folder gone with the share,
    // or a file that no longer reads) is said in this one box, the text kept:
    // no statement of the save meets it in a box of its own.
    if (cn->backend() == platform::db::Backend::SQLite) {
        QString why;
        if (!platform::settings::practicePathRefusal(gSharedDir, cn->databasePath()).isEmpty())
            why = "its database, in the practice folder, cannot be reached";
        else if (!bDatabaseReadable(&why))
            why = "the database cannot be read (" + why + ")";
        if (!why.isEmpty()) {
            ui::MsgBox("The document could not be saved; nothing was written: " + why + "." +
                           whereTheTextIs(exportRefusedCopy(), "Please save again once the database can be reached."),
                       ui::Exclamation);
            vSayKeysNotSaved();
            return false;
        }
    }
    // An account without the Write permission changes no document (nor its recipients).
    if (bWriteRefused())
        return false;
    if (bRefusedInArchive(true))
        return false;
    // A server that will not wait longer for what the save needs (another
    // session holds the document, its patient or their tables) is said once,
    // in the save's own box, after its transaction has ended: no other box
    // of its statements comes up meanwhile.
    const QString originalKey = mFileName;
    std::optional<Connection::BusySaidByCaller> busySaidHere(std::in_place, *cn);
    const quint64 busyBefore = cn->busyMet();
    const auto busyRefused = [&] {
        if (cn->busyMet() == busyBefore)
            return false;
        busySaidHere.reset();
        mFileName = originalKey;
        // Written as it stands: laying it out would read the busy database again.
        ui::MsgBox(serverBusyText(cn->lastBusy()) + ": the document could not be saved; nothing was written." +
                       whereTheTextIs(exportRefusedCopy(true), "Please save again in a moment."),
                   ui::Exclamation);
        cn->setBusyTold();
        // The document stays as it was and takes keys: those typed meanwhile go on into it.
        ui::handBackHeldKeys();
        return true;
    };
    // The tries again are for a busy server (a key taken meanwhile, a save
    // just made): a lost connection ends the save at once, said once. Tried
    // again, it would open the connection anew over the stopped link and wait
    // out that limit too, and say the driver's words in place of the loss.
    const auto lost = [&] {
        if (!cn->connectionLost())
            return false;
        busySaidHere.reset();
        mFileName = originalKey;
        return true;
    };
    // Numbers for the recipient rows, each taken in its own short transaction
    // so that the save's transaction holds no counter.
    QList<long> ids;
    if (mRecipients)
        for (const CRecipient& r : *mRecipients)
            if (r.RecType() == 1 || r.RecType() == 2) {
                ids << lGetNextID(cn, "DocumentContacts", false);
                if (cn->connectionLost())
                    break;
            }
    if (busyRefused())
        return false;
    if (lost())
        return unreachable();

    if (!NewDocument) {
        for (const QString& m : mChanged)
            if (m == "mExamDate" || m == "mDocTitle")
                emit DocumentDisplayNameChanged();
    }

    QString failure;
    for (int attempt = 0; attempt < 5; ++attempt) {
        failure.clear();
        if (!cn->beginTransaction()) {
            failure = errorText(cn);
            if (lost())
                return unreachable();
            continue;
        }
        // A lock the verdict takes is taken inside the transaction: rolled
        // back, it is not held (nor is it another's when next compared).
        const bool lockedBefore = mLocked;
        QString message, other;
        Refusal refusal = Refusal::None;
        if (!VerifyLock(message, refusal, other)) {
            cn->rollbackTransaction();
            mLocked = lockedBefore;
            if (busyRefused())
                return false;
            if (lost())
                return unreachable();
            busySaidHere.reset();
            if (refusal != Refusal::None) {
                // A lock this copy still holds goes back: the copy can never use it.
                if (refusal != Refusal::Overridden && mLocked && mCannotSave == Refusal::None)
                    releaseMyLock();
                vCannotSave(refusal, other, false);
                message = refusalMessage(refusal, other, exportRefusedCopy());
            } else {
                message += whereTheTextIs(exportRefusedCopy(), "Please save again in a moment.");
            }
            ui::MsgBox(message, ui::OKOnly);
            vSayKeysNotSaved();
            // The patients tree no longer shows a patient another workstation deleted.
            if (refusal == Refusal::PatientDeleted)
                patientmark::vPatientDeletedTold(PatientID);
            return false;
        }
        bool ok = true;
        bool savedMeanwhile = false;
        QString key = mFileName;
        if (NewDocument) {
            ok = InsertNewDocument(key);
        } else {
            SQLData u;
            u.UpdateListClear();
            for (const QString& m : mChanged) {
                if (m == "mDocText")
                    u.UpdateListAdd("docText", mDocText, 1L);
                else if (m == "mExamDate")
                    u.UpdateListAdd("examdate", mExamDate, 1L);
                else if (m == "mSigningPhysician")
                    u.UpdateListAdd("signphys", mSigningPhysician, 1L);
                else if (m == "mDocTitle")
                    u.UpdateListAdd("templateName", mDocTitle, 1L);
            }
            const bool stamps = hasSaveStamps();
            if (stamps) {
                u.UpdateListAdd("SaveStamp", nextSaveStamp(), 0L);
                u.UpdateListAdd("SavedBy", userName(), 1L);
            }
            if (!u.UpdateListGet().isEmpty()) {
                QVariantList values = u.UpdateListValues();
                values << mFileName;
                // Nor is a document deleted meanwhile written to.
                QString where = " Where referenceID=? And (deleted Is Null Or deleted='')";
                // The stamp read by the verdict still stands: a save that came in
                // between is met by the next round's verdict.
                if (stamps && mSaveStamp >= 0) {
                    where += " And Coalesce(SaveStamp,0)=?";
                    values << mSaveStamp;
                }
                long affected = 0;
                ok = cn->execute("Update Documents Set " + u.UpdateListGet() + where, values, &affected);
                savedMeanwhile = ok && affected != 1;
                ok = ok && !savedMeanwhile;
            }
        }
        ok = ok && SaveRecipientsToDB(ids);
        if (ok && !NewDocument)
            ok = releaseMyLock();
        if (ok && cn->commitTransaction()) {
            const bool wasNew = NewDocument;
            NewDocument = false;
            mLocked = false;
            mSaveStamp = nextSaveStamp();
            mChanged.clear();
            ChangesSaved = true;
            if (mRecipients)
                for (CRecipient& r : *mRecipients)
                    r.setDocumentID(mFileName);
            if (wasNew && documentHost())
                documentHost()->addDocumentNode(*this, lMainReferralID());
            return true;
        }
        failure = errorText(cn);
        cn->rollbackTransaction();
        mLocked = lockedBefore;
        mFileName = originalKey;
        if (busyRefused())
            return false;
        if (lost())
            return unreachable();
        // Archived while this save waited for the upgrade to let go of the database.
        if (bRefusedInArchive(true))
            return false;
        // A new document may have lost its key to another workstation, an
        // existing one met a save just made: try again.
        if (!NewDocument && !savedMeanwhile)
            break;
    }
    busySaidHere.reset();
    vErrorLog("Error in CLoadedDoc.SaveDocumentToDB: 3146:" + failure + " [DocID='" + mFileName + "']");
    // The text is kept as for any refused save: closing must not lose it.
    ui::MsgBox("The document could not be saved; nothing was written.\r\n" + failure +
                   whereTheTextIs(exportRefusedCopy(), "Please save again once the database can be written."),
               ui::Exclamation);
    vSayKeysNotSaved();
    return false;
}

// ---- finalize, delete ---------------------------------------------------------

bool CLoadedDoc::Finalize(bool* refused)
{
    const ui::BoxesHoldKeys held;
    if (refused)
        *refused = false;
    if (mFinal)
        return true;
    // An archive takes no change: said as a refused save says it, the text kept.
    if (bRefusedInArchive(true)) {
        if (refused)
            *refused = true;
        return false;
    }
    // Another workstation holding the lock is typing into it: asked first,
    // outside the transaction, as a key asks.
    if (!bLockYieldedForFinalize()) {
        if (refused)
            *refused = true;
        return false;
    }
    Connection* cn = dbConnection();
    if (!cn || !cn->beginTransaction())
        return false;
    StoredLock row;
    QString other;
    // A patient whose mark cannot be read is no patient to append notes to.
    bool ok = readStoredLock(row) && row.patientUnread.isEmpty();
    const Refusal stale = ok ? staleRefusal(row, other) : Refusal::None;
    // Final already (another workstation finalized it since this copy was
    // read): nothing is written twice.
    bool already = stale == Refusal::Finalized;
    if (ok && stale != Refusal::None && !already) {
        cn->rollbackTransaction();
        // The running notes would take this copy's text, not the stored one.
        const QString u = userName();
        ui::MsgBox(stale == Refusal::PatientDeleted
                       ? u + ", the patient of this document has been deleted on another workstation.  It cannot "
                             "be finalized."
                   : stale == Refusal::Deleted
                       ? u + ", this document has been deleted since you opened it.  It cannot be finalized."
                       : u + ", this document has been saved" + byWhom(other) +
                             " since you opened it.  This copy of it cannot be finalized.  \r\n\r\nPlease close "
                             "the document and open it again to finalize the version saved" +
                             (other == u || other.isEmpty() ? QString(" there") : " by " + other) + ".",
                   ui::OKOnly + ui::Exclamation, "Document has changed");
        // The patients tree no longer shows a patient another workstation deleted.
        if (stale == Refusal::PatientDeleted)
            patientmark::vPatientDeletedTold(PatientID);
        if (refused)
            *refused = true;
        return false;
    }
    long affected = 0;
    if (ok && !already) {
        ok = cn->execute("Update printinfo set finalized=-1 where referenceID=? And (finalized Is Null Or finalized=0)",
                         {mFileName}, &affected);
        already = ok && affected == 0;
    }
    // The stamp tells copies read before that the document changed, and who finalized it.
    const bool stamps = hasSaveStamps();
    if (ok && !already && stamps)
        ok = cn->execute("Update Documents Set SaveStamp=?, SavedBy=? Where ReferenceID=? And Coalesce(SaveStamp,0)=?",
                         {row.stamp + 1, userName(), mFileName, row.stamp}, &affected) &&
             affected == 1;
    if (ok && !already) {
        mWSFailed = false;
        vUpdateWSIndex();
        ok = !mWSFailed;
    }
    if (ok && cn->commitTransaction()) {
        // Final from now on: a second call appends nothing again.
        mFinal = true;
        if (!already && stamps && mSaveStamp >= 0)
            mSaveStamp = row.stamp + 1;
        return true;
    }
    const QString failure = errorText(cn);
    cn->rollbackTransaction();
    vErrorLog("Error in CLoadedDoc.Finalize: 3146:" + failure + " [DocID='" + mFileName + "']");
    return false;
}

bool CLoadedDoc::bLockYieldedForFinalize()
{
    for (int round = 0; round < 20; ++round) {
        StoredLock held;
        QString other;
        // A row that cannot be read, or a copy that is stale, is met by the
        // finalize's own reading.
        if (!readStoredLock(held) || staleRefusal(held, other) != Refusal::None)
            return true;
        if (!held.locked || isMyLock(held))
            return true;
        switch (askToOverride(held, 0)) {
        case Override::Taken: return true;
        case Override::Moved: continue;
        default: return false;
        }
    }
    vErrorLog("LockDocument Error: 3260:the lock of " + mFileName + " kept changing hands");
    return false;
}

void CLoadedDoc::vUpdateWSIndex()
{
    DocumentHost* host = documentHost();
    QString list = host ? host->ParseClassListFromComposeWindow(*this) : classKeysOfText(mDocText);
    if (host)
        list = host->mGetNewClsList(list);
    for (const QString& rawKey : list.split(',', Qt::SkipEmptyParts)) {
        const QString key = rawKey.trimmed();
        const int p = mDocText.indexOf(kAccent + key + kAccent, 0, Qt::CaseInsensitive);
        if (p < 0)
            continue;
        // The section runs from the heading's closing accent (and its ".") to
        // the next section sign or the end of the text.
        int start = p + key.size() + 2;
        if (start < mDocText.size() && mDocText[start] == '.')
            ++start;
        int end = mDocText.indexOf(kSection, start);
        if (end < 0)
            end = mDocText.size();
        if (end <= start)
            continue;
        QString section = mDocText.mid(start, end - start);
        gTrimControlChars(section);
        vAppendWSData(key, section);
        if (mWSFailed)
            return;
    }
}

void CLoadedDoc::vAppendWSData(const QString& className, const QString& text)
{
    QString body;
    for (const QString& piece : text.split(kPageBreak, Qt::KeepEmptyParts, Qt::CaseInsensitive))
        body += piece;
    const QString entry = generalDateTime() + " -- " + body;
    Connection* cn = dbConnection();
    long affected = 0;
    // A Null note is taken as empty, so nothing is lost when the first entry is appended.
    if (!cn->execute("update WSData set WSData=Coalesce(WSData,'') || ? where patientID=? and className=?",
                     {QString("\r\n") + entry, PatientID, className}, &affected)) {
        mWSFailed = true;
        return;
    }
    if (affected == 0 &&
        !cn->execute("insert into WSData (patientID,className,WSData) values (?,?,?)", {PatientID, className, entry}))
        mWSFailed = true;
}

short CLoadedDoc::DeleteDocument(QString* refusal)
{
    if (refusal)
        refusal->clear();
    Connection* cn = dbConnection();
    long affected = 0;
    // Not while another workstation holds the lock: its user is editing the
    // document (a copy that only shows it is told at its first change).
    if (!cn || !cn->execute("Update Documents Set deleted='1' Where referenceid=? And (Locked Is Null Or Locked=0)",
                            {mFileName}, &affected)) {
        vErrorLog("DeleteDocument Error: 3146:" + errorText(cn) + ":" + mFileName);
        return -1;
    }
    if (affected != 1) {
        StoredLock row;
        if (!readStoredLock(row)) {
            vErrorLog("DeleteDocument Error: 3021:no document has the key " + mFileName);
            return -1;
        }
        const QString u = userName();
        const QString where = lockPlaceText(row.session, row.lockedAt);
        QString held;
        if (row.holder.isEmpty())
            held = u + ", this document cannot be deleted because it is locked for editing" + where + ".";
        else if (row.holder == u)
            held = u + ", this document cannot be deleted because you are editing it" + where +
                   ".  Please close it there first.";
        else
            held = u + ", this document cannot be deleted because " + row.holder + " is editing it" + where +
                   ".  Please delete it once " + row.holder + " has closed it.";
        held += lockTakeOverText("then delete the document");
        vErrorLog("DeleteDocument: " + mFileName + " was not deleted: it is locked by " + row.holder);
        if (refusal)
            *refusal = held;
        return -1;
    }
    bool ok = false;
    const QVariant n = cn->scalar(
        "select count(*) as RecordCount From Documents Where patientid=? and (deleted Is Null or deleted='')",
        {PatientID}, &ok);
    if (!ok) {
        vErrorLog("DeleteDocument Error: 3146:" + errorText(cn) + ":" + mFileName);
        return 0;
    }
    return static_cast<short>(n.toLongLong());
}

QString lockPlaceText(const QString& session, const QString& lockedAt)
{
    QString text;
    // The session reads "program on computer #process".
    const qsizetype on = session.lastIndexOf(" on ");
    const qsizetype at = session.lastIndexOf(" #");
    if (on >= 0 && at > on) {
        const QString computer = session.mid(on + 4, at - on - 4);
        const QString self = platform::db::sessionName();
        const qsizetype selfOn = self.lastIndexOf(" on "), selfAt = self.lastIndexOf(" #");
        const bool here = selfOn >= 0 && selfAt > selfOn && self.mid(selfOn + 4, selfAt - selfOn - 4) == computer;
        text = here ? " on this workstation (" + computer + ")" : " on workstation " + computer;
    }
    if (!lockedAt.trimmed().isEmpty())
        text += " since " + lockedAt.trimmed();
    return text;
}

QString lockTakeOverText(const QString& then)
{
    return "\r\n\r\nIf the program there ended without closing the document (a crash, a power cut), its lock "
           "stays: open the document, make a change, answer Yes when asked whether to override the lock, and close "
           "it without saving; " + then + ".";
}

bool addDocumentPicture(platform::db::Connection* cn, const QString& key, const QString& stored, long& picNum,
                        QString& failure, const QString& text, const QString& patientID, bool* patientGone)
{
    // The markers the text holds: «PIC:n».
    long marked = 0;
    static const QRegularExpression marker(QString(QChar(0x00AB)) + "PIC:\\s*(\\d{1,9})\\s*" + QChar(0x00BB),
                                           QRegularExpression::CaseInsensitiveOption);
    for (auto m = marker.globalMatch(text); m.hasNext();)
        marked = std::max(marked, m.next().captured(1).toLong());
    failure = "no database connection";
    if (patientGone)
        *patientGone = false;
    for (int attempt = 0; cn && attempt < 5; ++attempt) {
        if (!cn->beginTransaction()) {
            failure = cn->lastError();
            return false;
        }
        const patientmark::Mark mark = patientmark::readForWrite(cn, patientID, &failure);
        if (mark != patientmark::Mark::Live) {
            cn->rollbackTransaction();
            if (mark == patientmark::Mark::Deleted) {
                failure = "the patient " + patientID + " has been deleted on another workstation";
                if (patientGone)
                    *patientGone = true;
            }
            return false;
        }
        bool ok = false;
        picNum = std::max<long>(cn->scalar("select MAX(PicNum) from Pictures where referenceID=?", {key}, &ok).toLongLong(),
                                marked) +
                 1;
        const long ident = ok ? cn->scalar("select MAX(ID) from Pictures", {}, &ok).toLongLong() + 1 : 0;
        if (ok) {
            SQLData q;
            q.InsertListClear();
            q.InsertListAdd("ID", qlonglong(ident), 0L);
            q.InsertListAdd("referenceID", key, 1L);
            q.InsertListAdd("PicNum", qlonglong(picNum), 0L);
            q.InsertListAdd("Filename", stored, 1L);
            q.InsertListAdd("ident", QString::number(ident), 1L);
            ok = cn->execute("Insert into pictures " + q.InsertListGet(), q.InsertListValues());
        }
        if (ok && cn->commitTransaction()) {
            failure.clear();
            return true;
        }
        failure = cn->lastError();
        cn->rollbackTransaction();
    }
    return false;
}
