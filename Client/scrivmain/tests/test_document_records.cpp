// The loaded document over a real installation, on SQLite and PostgreSQL:
// tracked changes, load and save, keys, clones, recipients, running notes,
// deletion, and the lock between two workstations.
#include <QDate>
#include <QLocale>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

#include "DocumentTestEnv.h"
#include "document/DocumentDates.h"
#include "mainModule.h"
#include "mainModule_text.h"
#include "ChangeRights.h"
#include "Sessions.h"
#include "cPatient.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

class DocumentRecords : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<dtest::DocEnv>(GetParam());
        DTEST_REQUIRE(*env);
        env->addPatient("P1", "Ann", "Lee", "F", "2/29/1960");
        key = env->saveNewDocument("P1", "Text one");
        ASSERT_FALSE(key.isEmpty());
        ui::clearTranscript();
    }
    // The document open at another workstation, whose user (the nurse) types into it: its lock taken.
    std::unique_ptr<CLoadedDoc> nurseEditing(const QString& k)
    {
        auto d = std::make_unique<CLoadedDoc>();
        d->useWorkstation(env->secondConnection(), "nurse");
        EXPECT_TRUE(d->LoadDocumentFromDB(k));
        d->setDocText("their edit");
        EXPECT_TRUE(d->Locked());
        return d;
    }
    // P1 and its documents live again, as before a delete.
    void patientLiveAgain()
    {
        ASSERT_TRUE(env->cn()->execute("update Patients set [Deleted]=NULL where PatientID='P1'"));
        ASSERT_TRUE(env->cn()->execute("update Documents set deleted=NULL where PatientID='P1'"));
    }
    std::unique_ptr<dtest::DocEnv> env;
    QString key;
};

// The copy a refused save of the document put in P1's folder (its name carries the date and time).
QString refusedCopy(const QString& key)
{
    const QString folder = gSharedDir + "/patientDocs/P1";
    const QStringList copies = QDir(folder).entryList({key + "-unsaved-*.txt"}, QDir::Files, QDir::Name);
    return copies.size() == 1 ? folder + "/" + copies.first() : "<" + QString::number(copies.size()) + " copies>";
}

const QString S = QString(QChar(0x00A7));
const QString A = QString(QChar(0x00B4));


TEST_P(DocumentRecords, TrackedChangesTakeTheLockAndMarkOnlyRealChanges)
{
    struct Case {
        const char* what;
        std::function<void(CLoadedDoc&)> change;
        QStringList changed;
        int events;
        bool filesStale;
    };
    const Case cases[] = {
        {"same text", [](CLoadedDoc& d) { d.setDocText("Text one"); }, {}, 0, false},
        {"new text", [](CLoadedDoc& d) { d.setDocText("Text two"); }, {"mDocText"}, 1, true},
        {"text twice", [](CLoadedDoc& d) { d.setDocText("a"); d.setDocText("b"); }, {"mDocText"}, 2, true},
        {"exam date not a date", [](CLoadedDoc& d) { d.setExamDate("soon"); }, {}, 0, false},
        {"same day written otherwise", [](CLoadedDoc& d) { d.setExamDate("03/04/2025"); }, {}, 0, false},
        {"other day", [](CLoadedDoc& d) { d.setExamDate("3/5/2025"); }, {"mExamDate"}, 1, true},
        {"title", [](CLoadedDoc& d) { d.setDocTitle("Follow-up"); }, {"mDocTitle"}, 1, false},
        {"physician then title",
         [](CLoadedDoc& d) { d.setSigningPhysician("Dr. B"); d.setDocTitle("X"); },
         {"mSigningPhysician", "mDocTitle"}, 2, true},
    };
    for (const Case& c : cases) {
        CLoadedDoc d;
        ASSERT_TRUE(d.LoadDocumentFromDB(key)) << c.what;
        d.setVSViewFilesUpdated(true);
        QSignalSpy spy(&d, &CLoadedDoc::DocumentChanged);
        c.change(d);
        EXPECT_EQ(d.changedMembers(), c.changed) << c.what;
        EXPECT_EQ(spy.count(), c.events) << c.what;
        EXPECT_EQ(!d.VSViewFilesUpdated(), c.filesStale) << c.what;
        EXPECT_EQ(d.ChangesSaved, c.changed.isEmpty()) << c.what;
        EXPECT_EQ(d.Locked(), !c.changed.isEmpty()) << c.what;
        EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}),
                  c.changed.isEmpty() ? "" : env->inst->userName())
            << c.what;
        d.UnLockDocument();
    }
}

TEST_P(DocumentRecords, SaveWritesTheChangedColumnsUnderTheLockAndReleasesIt)
{
    CLoadedDoc d;
    ASSERT_TRUE(d.LoadDocumentFromDB(key));
    QSignalSpy names(&d, &CLoadedDoc::DocumentDisplayNameChanged);
    d.setExamDate("5/6/2025");
    d.setDocTitle("Follow-up");
    d.setDocText("New text");
    EXPECT_EQ(d.DocDisplayName(), "Follow-up (5/6/2025)");
    ASSERT_TRUE(d.SaveDocumentToDB());
    EXPECT_EQ(names.count(), 2);
    EXPECT_TRUE(d.ChangesSaved);
    EXPECT_FALSE(d.Locked());
    EXPECT_TRUE(d.changedMembers().isEmpty());
    EXPECT_EQ(env->cell("select examdate from Documents where ReferenceID=?", {key}), "5/6/2025");
    EXPECT_EQ(env->cell("select TemplateName from Documents where ReferenceID=?", {key}), "Follow-up");
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "New text");
    EXPECT_EQ(env->cell("select Locked from Documents where ReferenceID=?", {key}).toInt(), 0);
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "");

    // Reloaded, the values come back; a second save with nothing changed takes
    // the free lock instead of being refused, and rewrites the recipients.
    CLoadedDoc again;
    ASSERT_TRUE(again.LoadDocumentFromDB(key));
    EXPECT_EQ(again.DocText(), "New text");
    EXPECT_EQ(again.NumberOfRecipients(), 1);
    EXPECT_TRUE(again.SaveDocumentToDB());
    EXPECT_EQ(env->cell("select count(*) from DocumentContacts where documentID=?", {key}), "1");
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

TEST_P(DocumentRecords, AKeyWithoutPrintInformationIsNotLoaded)
{
    ASSERT_TRUE(env->cn()->execute("insert into Documents (ReferenceID,PatientID,DocText) values (?,?,?)",
                                   {"P1-orphan", "P1", "kept"}));
    CLoadedDoc d;
    EXPECT_FALSE(d.LoadDocumentFromDB("P1-orphan"));
    EXPECT_FALSE(d.LoadDocumentFromDB("no-such-key"));
    EXPECT_TRUE(env->errLogText().contains("no document with print information has the key P1-orphan"));
    EXPECT_FALSE(d.LoadDocumentFromDB("   "));
    EXPECT_TRUE(stest::transcriptText().contains("Unable to loa document because the filename is unknown: (   )"));
}

TEST_P(DocumentRecords, PatientValuesPronounsAndAge)
{
    struct Case {
        const char* sex;
        QString birth;
        QString him;
        QString capitalHis;
        QString himself;
        int age;
    };
    const QDate today = QDate::currentDate();
    const QString tenYearsAgo = today.addYears(-10).toString("M/d/yyyy");
    const QString tomorrowTenYearsAgo = today.addYears(-10).addDays(1).toString("M/d/yyyy");
    const Case cases[] = {
        {"Male", "1/1/2000", "him", "His", "himself", today.year() - 2000},
        {"m", tenYearsAgo, "him", "His", "himself", 10},
        {"F", tomorrowTenYearsAgo, "her", "Her", "herself", 9},
        // No recorded sex: the neutral forms, no gendered default.
        {"", "not a date", "the patient", "The patient's", "themself", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString id = "Q" + QString::number(++n);
        env->addPatient(id, "F" + id, "L" + id, c.sex, c.birth);
        const QString k = env->saveNewDocument(id, "x");
        CLoadedDoc d;
        ASSERT_TRUE(d.LoadDocumentFromDB(k));
        EXPECT_EQ(d.Him_Her, c.him) << c.sex;
        EXPECT_EQ(d.Capital_His_Her, c.capitalHis) << c.sex;
        EXPECT_EQ(d.Himself_Herself, c.himself) << c.sex;
        EXPECT_EQ(d.PatientAge(), c.age) << c.sex << " " << c.birth.toStdString();
        EXPECT_EQ(d.patientName, "F" + id + " L" + id);
        EXPECT_EQ(d.ID, 999);
        EXPECT_EQ(d.ClassList, "none");
    }
    // 29 February: a year later on 28 February the birthday is still to come.
    EXPECT_EQ(ageInYears(QDate(2000, 2, 29), QDate(2001, 2, 28)), 0);
    EXPECT_EQ(ageInYears(QDate(2000, 2, 29), QDate(2001, 3, 1)), 1);
    EXPECT_EQ(ageInYears(QDate(2030, 1, 1), QDate(2026, 1, 1)), 0);
}

TEST_P(DocumentRecords, AMissingPatientIsLoggedAndLeavesItsValuesEmpty)
{
    ASSERT_TRUE(env->cn()->execute("delete from Patients where PatientID='P1'"));
    CLoadedDoc d;
    ASSERT_TRUE(d.LoadDocumentFromDB(key));
    EXPECT_EQ(d.DocText(), "Text one");
    EXPECT_EQ(d.FirstName, "");
    EXPECT_EQ(d.Male_Female, "");
    EXPECT_TRUE(env->errLogText().contains("the patient P1 of document " + key + " was not found"));
}

TEST_P(DocumentRecords, NewKeysTakeTheNextFreeLetterAndClonesTheNextNumber)
{
    struct Suffix {
        int n;
        const char* text;
    };
    for (const Suffix s : {Suffix{0, "a"}, Suffix{25, "z"}, Suffix{26, "aa"}, Suffix{27, "ab"}, Suffix{51, "az"},
                           Suffix{52, "ba"}, Suffix{701, "zz"}, Suffix{702, "aaa"}})
        EXPECT_EQ(CLoadedDoc::keySuffix(s.n), s.text) << s.n;

    const QString base = "P1-" + gMakeDateString(QDate::currentDate()) + "-7";
    EXPECT_EQ(key, base);
    for (const QString& k : {base + "a", base + "b"})
        ASSERT_TRUE(env->cn()->execute("insert into Documents (ReferenceID,PatientID) values (?,?)", {k, "P1"}));
    CLoadedDoc d;
    d.PatientID = "P1";
    d.CreateNewDocID("7");
    EXPECT_EQ(d.FileName(), base + "c");

    CLoadedDoc loaded;
    ASSERT_TRUE(loaded.LoadDocumentFromDB(key));
    auto first = loaded.CloneDocument();
    EXPECT_EQ(first->FileName(), key + "-C1");
    EXPECT_EQ(first->DocTitle(), "Visit (Clone)");
    ASSERT_TRUE(first->SaveDocumentToDB());
    auto second = loaded.CloneDocument();
    EXPECT_EQ(second->FileName(), key + "-C2");
    EXPECT_EQ(second->DocTitle(), "Visit (Clone 2)");
    EXPECT_TRUE(second->NewDocument);
    EXPECT_FALSE(second->Printed);
    EXPECT_EQ(second->DocText(), "Text one");
    EXPECT_EQ(second->ExamDate(), QDate::currentDate().toString("M/d/yyyy"));
    EXPECT_EQ(second->NumberOfRecipients(), 1);
    ASSERT_TRUE(second->SaveDocumentToDB());
    EXPECT_EQ(env->cell("select count(*) from DocumentContacts where documentID=?", {key + "-C2"}), "1");
}

// A note lost from Documents while its print information, recipients,
// pictures or lock trail stay: a new note of that patient, day and template
// is never given its key, while any table still holds it (its print
// information would be the new note's). A picture whose row was lost leaves
// its marker in the text: the next picture is numbered beyond every marker.
TEST_P(DocumentRecords, ANewKeyOrPictureNumberIsNeverOneALostRecordLeftRowsUnder)
{
    const QString base = "P1-" + gMakeDateString(QDate::currentDate()) + "-8";
    ASSERT_TRUE(env->cn()->execute("insert into printinfo (referenceID,finalized) values (?,0)", {base}));
    ASSERT_TRUE(env->cn()->execute("insert into DocumentContacts (ID,documentID,Main_Recip,referralID,patientID) "
                                   "values (90,?,-1,0,'P1')",
                                   {base + "a"}));
    ASSERT_TRUE(env->cn()->execute("insert into Pictures (ID,referenceID,Filename,PicNum) values (91,?,?,1)",
                                   {base + "b", "pictures/lost.png"}));
    QString expected = base + "c";
    if (env->cn()->hasTable("DocLockAudit")) {
        ASSERT_TRUE(env->cn()->execute("insert into DocLockAudit (ID,ReferenceID) values (92,?)", {base + "c"}));
        expected = base + "d";
    }
    CLoadedDoc d;
    d.PatientID = "P1";
    d.CreateNewDocID("8");
    EXPECT_EQ(d.FileName(), expected);

    long picNum = 0;
    QString why;
    const QString text = QString("Before ") + QChar(0x00AB) + "PIC:1" + QChar(0x00BB) + " and " + QChar(0x00AB) +
                         "PIC:3" + QChar(0x00BB) + ", whose row was lost.";
    ASSERT_TRUE(addDocumentPicture(env->cn(), base + "b", "pictures/new.png", picNum, why, text)) << why.toStdString();
    EXPECT_EQ(picNum, 4);
    ASSERT_TRUE(addDocumentPicture(env->cn(), base + "b", "pictures/next.png", picNum, why)) << why.toStdString();
    EXPECT_EQ(picNum, 5);
}

TEST_P(DocumentRecords, AFirstSaveWhoseKeyWasTakenMeanwhileTakesTheNextWithItsPictures)
{
    CLoadedDoc d;
    d.NewDocument = true;
    d.PatientID = "P1";
    d.DocType = 1;
    d.PrintCfg = 1;
    d.CreateNewDocID("9");
    const QString k = d.FileName();
    ASSERT_TRUE(env->cn()->execute("insert into Pictures (ID,referenceID,Filename,PicNum) values (?,?,?,?)",
                                   {5, k, "pictures/a.png", 1}));
    // Another workstation saves a document under the same key first.
    ASSERT_TRUE(env->cn()->execute("insert into Documents (ReferenceID,PatientID) values (?,?)", {k, "P1"}));
    d.setDocText("mine");
    ASSERT_TRUE(d.SaveDocumentToDB());
    EXPECT_EQ(d.FileName(), k + "a");
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {k + "a"}), "mine");
    EXPECT_EQ(env->cell("select referenceID from Pictures where ID=5"), k + "a");
    EXPECT_EQ(env->cell("select count(*) from printinfo where referenceID=?", {k + "a"}), "1");
}

TEST_P(DocumentRecords, RecipientsLoadInTheirOrderAndNameTheMainOne)
{
    ASSERT_TRUE(env->cn()->execute("insert into Referrals (number,firstName,middleInitial,lastName,degree,[address 1],"
                                   "city,state,zip,salutation) values (?,?,?,?,?,?,?,?,?,?)",
                                   {7, "Sue", "Q", "Carter", "MD", "4 Oak Rd", "Peoria", "IL", "61602", "Dear Sue,"}));
    ASSERT_TRUE(env->cn()->execute("delete from DocumentContacts"));
    for (const auto& row : QList<QVariantList>{{30, key, 0, 7, "P1"}, {10, key, -1, 0, "P1"}})
        ASSERT_TRUE(env->cn()->execute(
            "insert into DocumentContacts (ID,documentID,Main_Recip,referralID,patientID) values (?,?,?,?,?)", row));
    CLoadedDoc d;
    ASSERT_TRUE(d.LoadDocumentFromDB(key));
    ASSERT_EQ(d.NumberOfRecipients(), 2);
    const CRecipient& patient = d.Recipients()->at(0);
    EXPECT_EQ(patient.RecType(), 2);
    EXPECT_EQ(patient.ID().toString(), "P1");
    EXPECT_TRUE(patient.MainRecipient());
    const CRecipient& contact = d.Recipients()->at(1);
    EXPECT_EQ(contact.Name(), "Sue Q Carter, MD");
    EXPECT_EQ(contact.Address(), "Sue Q Carter, MD\r\n4 Oak Rd\r\nPeoria IL 61602\r\n");
    EXPECT_EQ(d.GetMainRecipientID(), 0);
    d.RemoveDocContact(7);
    EXPECT_EQ(d.NumberOfRecipients(), 1);
    CLoadedDoc none;
    EXPECT_EQ(none.GetMainRecipientID(), -1);
}

TEST_P(DocumentRecords, FinalizeAppendsEachClassSectionOnceAndOnlyForADocumentNotYetFinal)
{
    const QString pb = "<---------------- page break --------------->";
    const QString text = S + " History:   " + A + "HX" + A + ".\r\nFirst part\r\n" + pb + "\r\nsecond part\r\n" + S +
                         " Plan:   " + A + "PL" + A + ".\r\nRest.";
    const QString k = env->saveNewDocument("P1", text);
    // A Null note must not swallow what is appended.
    ASSERT_TRUE(env->cn()->execute("insert into WSData (patientID,className,WSData) values (?,?,?)",
                                   {"P1", "PL", QVariant()}));
    // Another workstation's copy, read before the finalize.
    CLoadedDoc theirs;
    theirs.useWorkstation(env->secondConnection(), "nurse");
    ASSERT_TRUE(theirs.LoadDocumentFromDB(k));
    CLoadedDoc d;
    ASSERT_TRUE(d.LoadDocumentFromDB(k));
    ASSERT_TRUE(d.Finalize());
    EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {k}).toInt(), -1);
    const QString hx = env->cell("select WSData from WSData where patientID='P1' and className='HX'");
    EXPECT_TRUE(hx.endsWith(" -- First part\r\n\r\nsecond part")) << hx.toStdString();
    EXPECT_FALSE(hx.contains("page break"));
    const QString pl = env->cell("select WSData from WSData where patientID='P1' and className='PL'");
    EXPECT_TRUE(pl.startsWith("\r\n") && pl.endsWith(" -- Rest.")) << pl.toStdString();
    // The same object is final now: a second call appends nothing.
    EXPECT_TRUE(d.Final());
    ASSERT_TRUE(d.Finalize());
    EXPECT_EQ(env->cell("select WSData from WSData where patientID='P1' and className='HX'"), hx);
    EXPECT_EQ(env->cell("select WSData from WSData where patientID='P1' and className='PL'"), pl);
    // The other's copy, final already in the database: nothing is written twice.
    EXPECT_FALSE(theirs.Final());
    ASSERT_TRUE(theirs.Finalize());
    EXPECT_TRUE(theirs.Final());
    EXPECT_EQ(env->cell("select WSData from WSData where patientID='P1' and className='HX'"), hx);
    EXPECT_EQ(env->cell("select WSData from WSData where patientID='P1' and className='PL'"), pl);

    CLoadedDoc final;
    ASSERT_TRUE(final.LoadDocumentFromDB(k));
    EXPECT_TRUE(final.Final());
    ASSERT_TRUE(final.Finalize());
    EXPECT_EQ(env->cell("select WSData from WSData where patientID='P1' and className='HX'"), hx);
}

TEST_P(DocumentRecords, DeletionMarksTheDocumentAndCountsThoseLeft)
{
    const QString me = env->inst->userName();
    const QString second = env->saveNewDocument("P1", "two");
    // Not while another workstation edits it: refused with its user's name.
    {
        const auto theirs = nurseEditing(key);
        CLoadedDoc d;
        ASSERT_TRUE(d.LoadDocumentFromDB(key));
        QString why;
        EXPECT_EQ(d.DeleteDocument(&why), -1);
        // Where and when the nurse's lock was taken: this computer, and a time of today.
        const QString session = env->cell("select LockSession from Documents where ReferenceID=?", {key});
        const QString at = env->cell("select LockedAt from Documents where ReferenceID=?", {key});
        const QString computer = session.section(" on ", -1).section(" #", 0, 0);
        EXPECT_FALSE(computer.isEmpty()) << session.toStdString();
        EXPECT_TRUE(at.startsWith(QLocale::c().toString(QDate::currentDate(), "M/d/yyyy") + " ")) << at.toStdString();
        EXPECT_EQ(why, me + ", this document cannot be deleted because nurse is editing it on this workstation (" +
                           computer + ") since " + at + ".  Please delete it once nurse has closed it.\r\n\r\nIf "
                           "the program there ended without closing the document (a crash, a power cut), its lock "
                           "stays: open the document, make a change, answer Yes when asked whether to override the "
                           "lock, and close it without saving; then delete the document.");
        EXPECT_EQ(env->cell("select count(*) from Documents where deleted='1'"), "0");
    }
    // Nothing deleted is no success: a key no document has.
    {
        CLoadedDoc none;
        none.setFileName("P1-no-such-key");
        none.PatientID = "P1";
        EXPECT_EQ(none.DeleteDocument(), -1);
    }
    CLoadedDoc d;
    ASSERT_TRUE(d.LoadDocumentFromDB(key));
    EXPECT_EQ(d.DeleteDocument(), 1);
    CLoadedDoc e;
    ASSERT_TRUE(e.LoadDocumentFromDB(second));
    EXPECT_EQ(e.DeleteDocument(), 0);
    EXPECT_EQ(env->cell("select count(*) from Documents where deleted='1'"), "2");
    // A deleted document is not loaded again (a tree not brought up to date).
    ui::clearTranscript();
    CLoadedDoc again;
    EXPECT_FALSE(again.LoadDocumentFromDB(key));
    EXPECT_TRUE(again.Deleted());
    EXPECT_EQ(again.DocText(), "");
    EXPECT_TRUE(stest::transcriptText().contains("This document has been deleted.  It cannot be opened."));
}

// An account without the Write permission is shown a document as a final one
// and takes no lock by any change: the text, the title (a rename in the tree)
// and the recipients stay as they are, each refused with the one message.
TEST_P(DocumentRecords, AnAccountWithoutWriteSeesDocumentsAsFinalAndTakesNoLock)
{
    platform::db::ConnectionPtr reader = env->secondConnection();
    reader->setChangeRights(platform::db::RightToRead);
    CLoadedDoc d;
    d.useWorkstation(reader, "reader");
    ASSERT_TRUE(d.LoadDocumentFromDB(key));
    EXPECT_TRUE(d.Final());
    const QList<std::function<void()>> changes = {[&] { d.setDocText("Changed"); },
                                                  [&] { d.setDocTitle("Renamed"); },
                                                  [&] { d.setRecipients({}); }};
    for (const auto& change : changes) {
        ui::clearTranscript();
        change();
        EXPECT_FALSE(d.Locked());
        EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
        EXPECT_TRUE(stest::transcriptText().contains(platform::db::changeRefusalText(platform::db::RightToWrite)));
    }
    EXPECT_EQ(d.DocText(), "Text one");
    EXPECT_EQ(d.DocTitle(), "Visit");
    EXPECT_EQ(d.NumberOfRecipients(), 1);
    EXPECT_TRUE(d.changedMembers().isEmpty());
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "");
    // An account with Write edits it as before.
    CLoadedDoc writer;
    ASSERT_TRUE(writer.LoadDocumentFromDB(key));
    EXPECT_FALSE(writer.Final());
}

TEST_P(DocumentRecords, TwoWorkstationsRaceForOneLockAndExactlyOneWins)
{
    for (int round = 0; round < 8; ++round) {
        ASSERT_TRUE(env->cn()->execute("update Documents set Locked=0, LockedBy='' where ReferenceID=?", {key}));
        ui::setScriptedAnswers({"No"});
        QSemaphore ready, go, tried, leave;
        std::atomic<int> wins{0};
        auto station = [&](const QString& user) {
            auto cn = std::shared_ptr<platform::db::Connection>(env->inst->connectAsUser().release());
            {
                CLoadedDoc d;
                d.useWorkstation(cn, user);
                d.setFileName(key);
                d.UnLockDocument();  // born holding a new document's lock; from here a stored one
                ready.release();
                go.acquire();
                if (d.LockDocument())
                    ++wins;
                tried.release();
                // Both stay open until the outcome was read; the winner then releases its lock.
                leave.acquire();
            }
        };
        QThread* a = QThread::create(station, QString("alice"));
        QThread* b = QThread::create(station, QString("bob"));
        a->start();
        b->start();
        ready.acquire(2);
        go.release(2);
        tried.acquire(2);
        EXPECT_EQ(wins.load(), 1) << "round " << round;
        const QString holder = env->cell("select LockedBy from Documents where ReferenceID=?", {key});
        EXPECT_TRUE(holder == "alice" || holder == "bob") << holder.toStdString();
        EXPECT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
        EXPECT_TRUE(stest::transcriptText().contains("this document is currently locked by " + holder));
        leave.release(2);
        ASSERT_TRUE(a->wait(30000));
        ASSERT_TRUE(b->wait(30000));
        delete a;
        delete b;
        EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "");
        ui::clearTranscript();
    }
}

TEST_P(DocumentRecords, AnOverrideIsAuditedAndTheOverriddenSaveRefusedWithItsCopy)
{
    const QString me = env->inst->userName();
    CLoadedDoc mine;
    ASSERT_TRUE(mine.LoadDocumentFromDB(key));
    mine.setDocText("my edit");
    ASSERT_TRUE(mine.Locked());

    CLoadedDoc theirs;
    theirs.useWorkstation(env->secondConnection(), "nurse");
    ASSERT_TRUE(theirs.LoadDocumentFromDB(key));
    ui::setScriptedAnswers({"Yes"});
    theirs.setDocText("their edit");
    ASSERT_TRUE(theirs.Locked());
    EXPECT_TRUE(stest::transcriptText().contains("nurse, this document is currently locked by " + me));
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "nurse");
    EXPECT_EQ(env->cell("select PreviousHolder from DocLockAudit where ReferenceID=?", {key}), me);
    EXPECT_EQ(env->cell("select NewHolder from DocLockAudit where ReferenceID=?", {key}), "nurse");
    EXPECT_FALSE(env->cell("select Workstation from DocLockAudit where ReferenceID=?", {key}).isEmpty());
    EXPECT_TRUE(env->errLogText().contains("Lock on document(" + key + ") has been overriden by nurse.  " + me +
                                           " was the user who correctly obtained the lock."));

    // My save is refused, with a copy of my text exported for me; nothing is written.
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    EXPECT_FALSE(mine.SaveDocumentToDB());
    const QString shown = stest::transcriptText();
    EXPECT_TRUE(shown.contains(me + ", you cannot save this document because nurse has overriden your lock."))
        << shown.toStdString();
    const QString copy = refusedCopy(key);
    EXPECT_TRUE(shown.contains("A copy of this document has been exported to " + copy)) << shown.toStdString();
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains("my edit"));
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "Text one");

    // My unlock leaves the nurse's lock in place; the nurse's save goes through.
    EXPECT_TRUE(mine.UnLockDocument());
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "nurse");
    EXPECT_TRUE(theirs.SaveDocumentToDB());
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "their edit");
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "");
    EXPECT_EQ(env->cell("select count(*) from DocLockAudit"), "1");
}

// A save yields to another workstation's work: to an override of the lock it
// held (also once the overrider has saved and freed it, or closed without
// saving), and to a save made after it read the document; it is refused with
// the other's name and its own text exported, and nothing of the other's is
// overwritten. Nobody else's work in the way: saved, again and again.
TEST_P(DocumentRecords, ASaveYieldsToTheOthersOverrideOrSave)
{
    const QString me = env->inst->userName();
    const auto theirs = [&] {
        auto d = std::make_unique<CLoadedDoc>();
        d->useWorkstation(env->secondConnection(), "nurse");
        return d;
    };
    struct Case {
        const char* what;
        // Between my load and my save; my text is "my edit" when I typed.
        std::function<void(const QString& key, CLoadedDoc& mine)> between;
        QString refusal;  // the message's reason; empty: the save goes through
        QString toldAtMyChange;  // what the box at my change said, after my name
    };
    // The nurse overrides the lock by her change; her save, when she saves, frees it again.
    const auto nurseOverrides = [&](const QString& key, bool thenSaves) {
        auto t = theirs();
        ASSERT_TRUE(t->LoadDocumentFromDB(key));
        ui::setScriptedAnswers({"Yes"});
        t->setDocText("their edit");
        if (thenSaves)
            ASSERT_TRUE(t->SaveDocumentToDB());
        ui::clearTranscript();
    };
    const auto nurseSaves = [&](const QString& key) {
        auto t = theirs();
        ASSERT_TRUE(t->LoadDocumentFromDB(key));
        t->setDocText("their edit");
        ASSERT_TRUE(t->SaveDocumentToDB());
    };
    // Over my lock, she is asked first and overrides it.
    const auto nurseFinalizes = [&](const QString& key, bool overMyLock) {
        auto t = theirs();
        ASSERT_TRUE(t->LoadDocumentFromDB(key));
        ui::clearTranscript();
        ui::setScriptedAnswers(overMyLock ? QStringList{"Yes"} : QStringList{});
        ASSERT_TRUE(t->Finalize());
        EXPECT_EQ(ui::transcript().filter("nurse, this document is currently locked by " + me).size(),
                  overMyLock ? 1 : 0);
        ui::clearTranscript();
    };
    const auto nurseDeletes = [&](const QString& key) {
        auto t = theirs();
        ASSERT_TRUE(t->LoadDocumentFromDB(key));
        ASSERT_NE(t->DeleteDocument(), -1);
    };
    const QString savedMeanwhile = "this document has been saved by nurse since you opened it.";
    // The holder is told once its changes pause.
    const QString overridden = "nurse has overriden your lock on this document.  Your changes cannot be saved.";
    const Case cases[] = {
        {"overridden, then saved and freed by the overrider",
         [&](const QString& key, CLoadedDoc& mine) {
             mine.setDocText("my edit");
             nurseOverrides(key, true);
         },
         "nurse has overriden your lock.", overridden},
        {"overridden, then closed unsaved by the overrider",
         [&](const QString& key, CLoadedDoc& mine) {
             mine.setDocText("my edit");
             nurseOverrides(key, false);
         },
         "nurse has overriden your lock.", overridden},
        {"saved by another after my load, then changed by me",
         [&](const QString& key, CLoadedDoc& mine) {
             nurseSaves(key);
             mine.setDocText("my edit");
         },
         "nurse has saved it since you opened it.", savedMeanwhile},
        {"saved by another after my load, saved by me unchanged",
         [&](const QString& key, CLoadedDoc&) { nurseSaves(key); }, "nurse has saved it since you opened it.",
         QString()},
        {"finalized by another after my load, then changed by me",
         [&](const QString& key, CLoadedDoc& mine) {
             nurseFinalizes(key, false);
             mine.setDocText("my edit");
         },
         "nurse has finalized it since you opened it.",
         "this document has been finalized by nurse since you opened it."},
        {"changed by me, then finalized by another",
         [&](const QString& key, CLoadedDoc& mine) {
             mine.setDocText("my edit");
             nurseFinalizes(key, true);
         },
         "nurse has finalized it since you opened it.",
         "this document has been finalized by nurse since you opened it."},
        {"deleted by another after my load, then changed by me",
         [&](const QString& key, CLoadedDoc& mine) {
             nurseDeletes(key);
             mine.setDocText("my edit");
         },
         "it has been deleted since you opened it.", "this document has been deleted since you opened it."},
        {"nobody else", [&](const QString&, CLoadedDoc& mine) { mine.setDocText("my edit"); }, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString k = env->saveNewDocument("P1", "Text one");
        ASSERT_FALSE(k.isEmpty());
        ui::clearTranscript();
        ui::setScriptedAnswers({});
        CLoadedDoc mine;
        ASSERT_TRUE(mine.LoadDocumentFromDB(k));
        ASSERT_NO_FATAL_FAILURE(c.between(k, mine));
        // Told once the changes pause, not in their midst.
        EXPECT_FALSE(stest::transcriptText().contains("since you opened it"));
        EXPECT_FALSE(stest::transcriptText().contains("has overriden your lock"));
        QTest::qWait(1000);
        const QString atMyChange = stest::transcriptText();
        if (c.toldAtMyChange.isEmpty()) {
            EXPECT_FALSE(atMyChange.contains("since you opened it")) << atMyChange.toStdString();
            EXPECT_FALSE(atMyChange.contains("has overriden your lock")) << atMyChange.toStdString();
        } else {
            EXPECT_EQ(ui::transcript().size(), 1) << atMyChange.toStdString();
            EXPECT_TRUE(atMyChange.contains(me + ", " + c.toldAtMyChange)) << atMyChange.toStdString();
            // A copy that cannot be saved holds no lock: the others are not asked to override it.
            EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {k}), "");
        }
        const QString before = env->cell("select docText from Documents where ReferenceID=?", {k});
        ui::clearTranscript();
        ui::setScriptedAnswers({});
        const bool saved = mine.SaveDocumentToDB();
        EXPECT_EQ(saved, c.refusal.isEmpty());
        const QStringList shown = ui::transcript();
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << stest::transcriptText().toStdString();
            EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {k}), "my edit");
            // Later saves of the same object go on through.
            mine.setDocText("my second edit");
            EXPECT_TRUE(mine.SaveDocumentToDB());
            EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {k}), "my second edit");
            continue;
        }
        // One box says why (a machine without printers also says so while the copy is made).
        const QStringList refusals = shown.filter("you cannot save");
        ASSERT_EQ(refusals.size(), 1) << stest::transcriptText().toStdString();
        const QString copy = refusedCopy(k);
        EXPECT_TRUE(refusals[0].contains(me + ", you cannot save this document because " + c.refusal +
                                      "  \\n A copy of this document has been exported to " + copy))
            << refusals[0].toStdString();
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(mine.DocText()));
        EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {k}), before);
        // A lock the refused copy held went back.
        EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {k}), "");
    }
}

// A copy read before another workstation saved the document finalizes
// nothing: its text is not the stored one, which the running notes would not
// match. Deleted meanwhile, likewise.
TEST_P(DocumentRecords, AStaleCopyFinalizesNothing)
{
    const QString me = env->inst->userName();
    const QString text = S + " Plan:   " + A + "PL" + A + ".\r\nRest.";
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted" : "saved");
        const QString k = env->saveNewDocument("P1", text);
        CLoadedDoc mine;
        ASSERT_TRUE(mine.LoadDocumentFromDB(k));
        CLoadedDoc theirs;
        theirs.useWorkstation(env->secondConnection(), "nurse");
        ASSERT_TRUE(theirs.LoadDocumentFromDB(k));
        if (deleted) {
            ASSERT_NE(theirs.DeleteDocument(), -1);
        } else {
            theirs.setDocText(text + " Changed.");
            ASSERT_TRUE(theirs.SaveDocumentToDB());
        }
        ui::clearTranscript();
        bool refused = false;
        EXPECT_FALSE(mine.Finalize(&refused));
        EXPECT_TRUE(refused);
        EXPECT_FALSE(mine.Final());
        EXPECT_TRUE(stest::transcriptText().contains(
            me + (deleted ? ", this document has been deleted since you opened it.  It cannot be finalized."
                          : ", this document has been saved by nurse since you opened it.  This copy of it cannot "
                            "be finalized.")))
            << stest::transcriptText().toStdString();
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {k}).toInt(), 0);
        EXPECT_EQ(env->cell("select count(*) from WSData where patientID='P1'"), "0");
    }
}

// The copies refused saves of a document put in P1's folder, in the order made.
QStringList refusedCopies(const QString& key)
{
    const QString folder = gSharedDir + "/patientDocs/P1";
    QStringList out;
    for (const QString& name : QDir(folder).entryList({key + "-unsaved-*.txt"}, QDir::Files, QDir::Name))
        out << folder + "/" + name;
    return out;
}

// A note of P1 begun here from template `number`, not yet saved, with the text typed.
void beginNote(CLoadedDoc& note, const QString& text, const QString& number = "8")
{
    note.NewDocument = true;
    note.PatientID = "P1";
    note.DocType = 1;
    note.PrintCfg = 1;
    note.DateAdded = "3/4/2025";
    note.CreateNewDocID(number);
    note.setDocTitle("Acute Visit");
    note.setExamDate("3/4/2025");
    note.AddDocContact(true, 0);
    note.setDocText(text);
}

// Nothing is written under a patient marked deleted, whoever marked it and
// whether or not its documents were marked with it (an outside patient
// source, say, marks only the patient's row): the first save of a new note,
// the save and the finalize of a stored document are each refused with one
// box that says the patient was deleted, the text exported as for any
// refused save; saved twice, refused twice. A workstation that changes a
// stored document of the patient is told once its changes pause and takes no
// lock.
TEST_P(DocumentRecords, NothingIsWrittenUnderAPatientDeletedElsewhere)
{
    const QString me = env->inst->userName();
    const QString refusal = me + ", you cannot save this document because its patient has been deleted on another "
                                 "workstation.  \\n A copy of this document has been exported to ";
    const QString advice = "\\n Please close the document without saving.";
    struct Case {
        const char* what;
        bool asDeletePatientDoes;  // else the patient's row alone is marked
        const char* template_;  // the note's
    };
    const Case cases[] = {{"deleted as Delete Patient deletes", true, "8"},
                          {"only the patient's row marked", false, "9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(patientLiveAgain());
        CLoadedDoc note;
        beginNote(note, "Typed before the delete.", c.template_);
        const QString text = S + " Plan:   " + A + "PL" + A + ".\r\nRest.";
        const QString stored = env->saveNewDocument("P1", text);
        ASSERT_FALSE(stored.isEmpty());
        CLoadedDoc visit;
        ASSERT_TRUE(visit.LoadDocumentFromDB(stored));
        if (c.asDeletePatientDoes) {
            auto cn = env->secondConnection();
            cPatient nurse(cn.get());
            ASSERT_TRUE(nurse.GetPatient("P1"));
            ASSERT_TRUE(nurse.DeletePatient());
        } else {
            ASSERT_TRUE(env->cn()->execute("update Patients set [Deleted]='1' where PatientID='P1'"));
        }
        ui::clearTranscript();
        visit.setDocText(text + " Typed after the delete.");
        EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
        QTest::qWait(1000);
        ASSERT_EQ(ui::transcript().size(), 1) << stest::transcriptText().toStdString();
        EXPECT_TRUE(ui::transcript()[0].contains(me + ", the patient of this document has been deleted on another "
                                                      "workstation.  Your changes cannot be saved."))
            << ui::transcript()[0].toStdString();
        EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {stored}), "");

        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            for (CLoadedDoc* d : {&note, &visit}) {
                SCOPED_TRACE(d == &note ? "the new note" : "the stored document");
                ui::clearTranscript();
                EXPECT_FALSE(d->SaveDocumentToDB());
                const QStringList refusals = ui::transcript().filter("you cannot save");
                ASSERT_EQ(refusals.size(), 1) << stest::transcriptText().toStdString();
                const QStringList copies = refusedCopies(d->FileName());
                ASSERT_EQ(copies.size(), round);
                EXPECT_TRUE(refusals[0].contains(refusal + copies.last() + advice)) << refusals[0].toStdString();
                QFile f(copies.last());
                ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                EXPECT_TRUE(QString::fromUtf8(f.readAll())
                                .contains(d == &note ? "Typed before the delete." : "Typed after the delete."));
                EXPECT_FALSE(d->ChangesSaved);
            }
            EXPECT_TRUE(note.NewDocument);
            EXPECT_EQ(env->cell("select count(*) from Documents where ReferenceID=?", {note.FileName()}), "0");
            EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {stored}), text);
        }
        // Nor is it finalized: its running notes are the patient's.
        ui::clearTranscript();
        bool refused = false;
        EXPECT_FALSE(visit.Finalize(&refused));
        EXPECT_TRUE(refused);
        EXPECT_TRUE(stest::transcriptText().contains(
            me + ", the patient of this document has been deleted on another workstation.  It cannot be finalized."))
            << stest::transcriptText().toStdString();
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {stored}).toInt(), 0);
        EXPECT_EQ(env->cell("select count(*) from WSData where patientID='P1'"), "0");
        EXPECT_EQ(env->cell("select deleted from Documents where ReferenceID=?", {stored}),
                  c.asDeletePatientDoes ? "1" : "");
    }
}

// Delete Patient is not done while another workstation edits one of the
// patient's documents (holds its lock): nothing is marked and the document
// and its holder are named. Once the editor has saved (the lock given back),
// the patient and all its documents are deleted.
TEST_P(DocumentRecords, APatientIsNotDeletedWhileAnotherWorkstationEditsOneOfItsDocuments)
{
    const QString second = env->saveNewDocument("P1", "two");
    const auto theirs = nurseEditing(second);
    cPatient p;
    ASSERT_TRUE(p.GetPatient("P1"));
    EXPECT_FALSE(p.DeletePatient());
    ASSERT_EQ(p.HeldDocuments().size(), 1);
    EXPECT_EQ(p.HeldDocuments()[0].key, second);
    EXPECT_EQ(p.HeldDocuments()[0].title, "Visit");
    EXPECT_EQ(p.HeldDocuments()[0].holder, "nurse");
    EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID='P1'"), "");
    EXPECT_EQ(env->cell("select count(*) from Documents where deleted='1'"), "0");
    // The editor goes on as before.
    EXPECT_TRUE(theirs->SaveDocumentToDB());
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {second}), "their edit");
    EXPECT_TRUE(p.DeletePatient());
    EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID='P1'"), "1");
    EXPECT_EQ(env->cell("select count(*) from Documents where PatientID='P1' and deleted='1'"), "2");
}

// A delete of the patient that comes between a writer's check of the
// patient's mark and its write never slips through, on either side. Another
// workstation's Delete Patient under way (its marks made, not yet
// committed): a new note's save waits for it and is refused, and a stored
// document's first change takes no lock it keeps. A writer that checked the
// patient and wrote under it, not yet committed: the delete waits for it, and
// marks what it wrote too.
TEST_P(DocumentRecords, ADeleteBetweenAWritersCheckAndItsWriteNeverSlipsThrough)
{
    const QString me = env->inst->userName();
    // Delete Patient on its own connection, in a transaction that commits
    // 800 ms after its marks were made, while `meanwhile` runs here.
    const auto whileADeleteIsUnderWay = [&](const std::function<void()>& meanwhile) {
        QSemaphore marked;
        std::atomic<bool> ok{false};
        QThread* t = QThread::create([&] {
            auto cn = std::shared_ptr<platform::db::Connection>(env->inst->connectAsUser().release());
            bool done = cn->beginTransaction();
            {
                cPatient nurse(cn.get());
                done = done && nurse.GetPatient("P1") && nurse.DeletePatient();
            }
            marked.release();
            QThread::msleep(800);
            ok = done && cn->commitTransaction();
        });
        t->start();
        marked.acquire();
        meanwhile();
        EXPECT_TRUE(t->wait(60000));
        delete t;
        EXPECT_TRUE(ok);
        EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID='P1'"), "1");
    };
    {
        SCOPED_TRACE("a new note saved");
        CLoadedDoc note;
        beginNote(note, "Typed while the delete was under way.");
        ui::clearTranscript();
        bool saved = true;
        whileADeleteIsUnderWay([&] { saved = note.SaveDocumentToDB(); });
        EXPECT_FALSE(saved);
        EXPECT_EQ(ui::transcript().filter(me + ", you cannot save this document because its patient has been "
                                               "deleted on another workstation.").size(),
                  1)
            << stest::transcriptText().toStdString();
        EXPECT_EQ(env->cell("select count(*) from Documents where ReferenceID=?", {note.FileName()}), "0");
    }
    {
        SCOPED_TRACE("a stored document changed");
        ASSERT_NO_FATAL_FAILURE(patientLiveAgain());
        CLoadedDoc visit;
        ASSERT_TRUE(visit.LoadDocumentFromDB(key));
        ui::clearTranscript();
        whileADeleteIsUnderWay([&] { visit.setDocText("Typed while the delete was under way."); });
        EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "");
        EXPECT_EQ(env->cell("select deleted from Documents where ReferenceID=?", {key}), "1");
        QTest::qWait(1000);
        EXPECT_TRUE(stest::transcriptText().contains(me + ", the patient of this document has been deleted on "
                                                          "another workstation."))
            << stest::transcriptText().toStdString();
        ui::clearTranscript();
        EXPECT_FALSE(visit.SaveDocumentToDB());
        EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "Text one");
    }
    {
        SCOPED_TRACE("a delete while a writer holds the patient");
        ASSERT_NO_FATAL_FAILURE(patientLiveAgain());
        auto writer = env->secondConnection();
        ASSERT_TRUE(writer->beginTransaction());
        bool found = false;
        ASSERT_EQ(cPatient(writer.get()).LiveNow("P1", true, &found), std::optional<bool>(true));
        ASSERT_TRUE(writer->execute("insert into Documents (ReferenceID, PatientID, docText) values (?,?,?)",
                                    {"P1-meanwhile", "P1", "Written meanwhile."}));
        std::atomic<bool> deleted{false};
        QThread* t = QThread::create([&] {
            auto cn = std::shared_ptr<platform::db::Connection>(env->inst->connectAsUser().release());
            cPatient nurse(cn.get());
            deleted = nurse.GetPatient("P1") && nurse.DeletePatient();
        });
        t->start();
        // The delete waits for the writer meanwhile.
        QThread::msleep(800);
        EXPECT_FALSE(t->isFinished());
        EXPECT_TRUE(writer->commitTransaction());
        EXPECT_TRUE(t->wait(60000));
        delete t;
        EXPECT_TRUE(deleted);
        EXPECT_EQ(env->cell("select deleted from Documents where ReferenceID='P1-meanwhile'"), "1");
        EXPECT_EQ(env->cell("select count(*) from Documents where PatientID='P1' and (deleted is null or deleted='')"),
                  "0");
    }
}

// A database made before the save stamps (no such columns in Documents) keeps
// working: saves go by the lock alone, as they did, and an override still
// refuses the overridden save.
TEST_P(DocumentRecords, ADatabaseWithoutSaveStampsSavesByTheLockAlone)
{
    {
        auto admin = env->inst->connectAsAdmin();
        QString why;
        for (const char* column : {"SaveStamp", "SavedBy"})
            ASSERT_TRUE(admin->dropColumn("Documents", column, &why)) << why.toStdString();
    }
    env->cn()->forgetCatalog();
    const QString fresh = env->saveNewDocument("P1", "New here");
    ASSERT_FALSE(fresh.isEmpty());
    CLoadedDoc mine;
    ASSERT_TRUE(mine.LoadDocumentFromDB(fresh));
    CLoadedDoc theirs;
    theirs.useWorkstation(env->secondConnection(), "nurse");
    ASSERT_TRUE(theirs.LoadDocumentFromDB(fresh));
    theirs.setDocText("their edit");
    ASSERT_TRUE(theirs.SaveDocumentToDB());
    // No stamp tells that the nurse saved after my load: my save goes through, as before.
    mine.setDocText("my edit");
    EXPECT_TRUE(mine.SaveDocumentToDB());
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {fresh}), "my edit");
    // An override still refuses the overridden save.
    mine.setDocText("my second edit");
    CLoadedDoc later;
    later.useWorkstation(env->secondConnection(), "nurse");
    ASSERT_TRUE(later.LoadDocumentFromDB(fresh));
    ui::setScriptedAnswers({"Yes"});
    later.setDocText("their second edit");
    ASSERT_TRUE(later.SaveDocumentToDB());
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    EXPECT_FALSE(mine.SaveDocumentToDB());
    EXPECT_TRUE(stest::transcriptText().contains("because nurse has overriden your lock."))
        << stest::transcriptText().toStdString();
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {fresh}), "their second edit");
}

// The lock is held by a session (one program's log-on), not by the user's
// name: the same user's lock taken over at another workstation refuses this
// session's save as overridden there, and neither that refusal nor this
// session's unlock frees the other session's lock.
TEST_P(DocumentRecords, ALockIsHeldByItsSessionNotByTheUsersName)
{
    const QString me = env->inst->userName();
    const QString elsewhere = "scrivmain on ws2 #77";
    CLoadedDoc mine;
    ASSERT_TRUE(mine.LoadDocumentFromDB(key));
    mine.setDocText("my edit");
    ASSERT_TRUE(mine.Locked());
    EXPECT_EQ(env->cell("select LockSession from Documents where ReferenceID=?", {key}), platform::db::sessionName());
    // The same user overrides it at another workstation.
    ASSERT_TRUE(env->cn()->execute("update Documents set LockSession=? where ReferenceID=?", {elsewhere, key}));
    ui::clearTranscript();
    EXPECT_FALSE(mine.SaveDocumentToDB());
    EXPECT_TRUE(stest::transcriptText().contains(
        me + ", you cannot save this document because your lock has been overriden on another workstation."))
        << stest::transcriptText().toStdString();
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "Text one");
    EXPECT_TRUE(mine.UnLockDocument());
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), me);
    EXPECT_EQ(env->cell("select LockSession from Documents where ReferenceID=?", {key}), elsewhere);
    // Another copy in this session is asked before it takes that lock, naming the user.
    CLoadedDoc again;
    ASSERT_TRUE(again.LoadDocumentFromDB(key));
    ui::clearTranscript();
    ui::setScriptedAnswers({"No"});
    again.setDocText("again");
    EXPECT_FALSE(again.Locked());
    EXPECT_TRUE(stest::transcriptText().contains(me + ", you currently have this document locked."));
    EXPECT_EQ(env->cell("select LockSession from Documents where ReferenceID=?", {key}), elsewhere);
    ui::clearScript();
}

// A database made before the lock sessions (no such column in Documents)
// keeps working: the lock goes by the user's name, as it did. Taken,
// overridden, the overridden save refused and the overrider's saved.
TEST_P(DocumentRecords, ADatabaseWithoutLockSessionsLocksByTheUser)
{
    const QString me = env->inst->userName();
    {
        auto admin = env->inst->connectAsAdmin();
        QString why;
        ASSERT_TRUE(admin->dropColumn("Documents", "LockSession", &why)) << why.toStdString();
    }
    env->cn()->forgetCatalog();
    CLoadedDoc mine;
    ASSERT_TRUE(mine.LoadDocumentFromDB(key));
    mine.setDocText("my edit");
    ASSERT_TRUE(mine.Locked());
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), me);
    CLoadedDoc theirs;
    theirs.useWorkstation(env->secondConnection(), "nurse");
    ASSERT_TRUE(theirs.LoadDocumentFromDB(key));
    ui::setScriptedAnswers({"Yes"});
    theirs.setDocText("their edit");
    ASSERT_TRUE(theirs.Locked());
    ui::clearTranscript();
    ui::setScriptedAnswers({});
    EXPECT_FALSE(mine.SaveDocumentToDB());
    EXPECT_TRUE(stest::transcriptText().contains("because nurse has overriden your lock."))
        << stest::transcriptText().toStdString();
    EXPECT_TRUE(mine.UnLockDocument());
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "nurse");
    EXPECT_TRUE(theirs.SaveDocumentToDB());
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "their edit");
    EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), "");
    ui::clearScript();
}

TEST_P(DocumentRecords, ASaveWhoseRecipientInsertFailsWritesNothing)
{
    ASSERT_TRUE(env->cn()->execute("insert into Referrals (number,lastName) values (?,?)", {8, "Brown"}));
    // The second recipient's number is already taken by another document's row.
    ASSERT_TRUE(env->cn()->execute("delete from nextid where tablename='DocumentContacts'"));
    ASSERT_TRUE(env->cn()->execute("insert into nextid (tablename,nextid) values ('DocumentContacts',100)"));
    ASSERT_TRUE(env->cn()->execute(
        "insert into DocumentContacts (ID,documentID,Main_Recip,referralID,patientID) values (102,'other',0,0,'P9')"));
    const QString before = env->cell("select count(*) from DocumentContacts");
    CLoadedDoc d;
    d.NewDocument = true;
    d.PatientID = "P1";
    d.DocType = 2;
    d.PrintCfg = 2;
    d.CreateNewDocID("5");
    d.AddDocContact(true, 8);
    d.AddDocContact(false, 0);
    d.setDocText("letter");
    EXPECT_FALSE(d.SaveDocumentToDB());
    EXPECT_TRUE(d.NewDocument);
    EXPECT_EQ(env->cell("select count(*) from Documents where ReferenceID=?", {d.FileName()}), "0");
    EXPECT_EQ(env->cell("select count(*) from printinfo where referenceID=?", {d.FileName()}), "0");
    EXPECT_EQ(env->cell("select count(*) from DocumentContacts"), before);
    EXPECT_TRUE(stest::transcriptText().contains("The document could not be saved; nothing was written."));

    // The same on an existing document: its text stays as it was.
    CLoadedDoc e;
    ASSERT_TRUE(e.LoadDocumentFromDB(key));
    ASSERT_TRUE(env->cn()->execute("update nextid set nextid=101 where tablename='DocumentContacts'"));
    e.setDocText("changed");
    EXPECT_FALSE(e.SaveDocumentToDB());
    EXPECT_EQ(env->cell("select docText from Documents where ReferenceID=?", {key}), "Text one");
    EXPECT_EQ(env->cell("select count(*) from DocumentContacts where documentID=?", {key}), "1");
}

INSTANTIATE_TEST_SUITE_P(Backends, DocumentRecords, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
