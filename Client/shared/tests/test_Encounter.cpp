/*
 * Checks how Encounter creates, loads, updates and deletes its row and holds its attachments, on
 * SQLite and PostgreSQL. setEncounterID loads the row of a key; Save inserts while the key is
 * still -1 and updates once there is one. A first save takes the next key, stores the row and then
 * emits SavedNewEncounter. Later saves write only the columns that differ from what was loaded or
 * last committed, so that two records of the same row do not overwrite each other. The last tests
 * play several workstations with two records, or with threads that have connections of their own.
 */
#include <gtest/gtest.h>

#include <QMutex>
#include <QThread>
#include <QSet>
#include <atomic>
#include <functional>

#include "DbTestEnv.h"
#include "PatientsTestSupport.h"
#include "Encounter.h"
#include "RecordsTestSupport.h"
#include "SharedTestSupport.h"

using dbtest::Kind;

// No main connection is registered here: each record is handed its connection. The records from
// make() share one list of error lines, so a test that checks the lines more than once clears them
// in between.
class EncounterRecord : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;
    QStringList lines;  // the error sink's lines

    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        // An encounter's save reads the mark of its patient.
        patientstest::seedPatientFields(db->cn.get());
        recordstest::createTables(db->cn.get(), {"Encounter", "Attachment", "Patients"});
    }
    platform::db::Connection* cn() { return db->cn.get(); }
    // A table name cannot be bound as a parameter, so it is joined into the statement; pass only
    // fixed names.
    long rows(const QString& table) { return static_cast<long>(cn()->scalar("SELECT COUNT(*) FROM " + table).toLongLong()); }

    // Returns a pointer because Encounter is a QObject and cannot be copied or moved. The error
    // sink captures the fixture, so the record must not outlive it.
    std::unique_ptr<Encounter> make()
    {
        auto e = std::make_unique<Encounter>();
        e->setConnection(cn());
        e->setErrorSink([this](const QString& l) { lines << l; });
        return e;
    }
    void addEncounter(int id, const QString& patient)
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[ProviderID],"
                                  "[LocationID],[Outgoing],[Transport]) VALUES(?,?,?,?,?,?,?)",
                                  {id, 1, patient, 1, 0, -1, 0}))
            << cn()->lastError().toStdString();
    }
    // The encounter needs no row of its own; tests store attachments under keys that have none.
    void addAttachment(int id, int encounter, const QString& description)
    {
        ASSERT_TRUE(cn()->execute("INSERT INTO Attachment([AttachmentID],[EncounterID],[Description],[Deleted],"
                                  "[Locked]) VALUES(?,?,?,?,?)",
                                  {id, encounter, description, "False", 0}))
            << cn()->lastError().toStdString();
    }
};

TEST_P(EncounterRecord, ANewRecordHasItsDefaults)
{
    // The second of slack lets the comparison hold even if the record's own time carries no
    // milliseconds.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Encounter e;
    // -1 marks a record that has no key yet. Method 1 and location 0 pass the checks of Save as
    // they are, so a new record needs only a patient and a provider before it can be stored.
    EXPECT_EQ(e.EncounterID(), -1);
    EXPECT_EQ(e.MethodID(), 1);
    EXPECT_EQ(e.ProviderID(), -1);
    EXPECT_EQ(e.LocationID(), 0);
    EXPECT_EQ(e.ForeignProviderID(), 0);
    EXPECT_EQ(e.Transport(), 0);
    EXPECT_TRUE(e.Outgoing());
    EXPECT_EQ(e.PatientID(), "");
    EXPECT_EQ(e.Description(), "");
    EXPECT_EQ(e.AttachmentCount(), 0);
    EXPECT_GE(e.EncounterDate(), before);
    EXPECT_EQ(e.connection(), nullptr);
}

TEST_P(EncounterRecord, ChecksStopAtTheFirstFailureAndWriteNothing)
{
    struct Case {
        long method;
        const char* patient;
        long provider;
        long location;
        const char* line;
    };
    // Each case mends what stopped the one before, which fixes the order of the checks: method,
    // patient, provider, location. The first case has all four wrong and still gives one line. The
    // last shows that 0 passes for method and provider; only negative numbers are refused.
    const Case cases[] = {
        {-1, "", -1, -1, "Error in Encounter.SaveObjectToDatabase: Invalid EncounterMethodID, aborting!"},
        {1, "", -1, -1, "Error in Encounter.SaveObjectToDatabase: Invalid PatientID, aborting!"},
        // A new record starts with provider -1: saving it unset fails.
        {1, "P1", -1, 0, "Error in Encounter.SaveObjectToDatabase: Invalid ProviderID, aborting!"},
        {0, "P1", 0, -3, "Error in Encounter.SaveObjectToDatabase: Invalid LocationID, aborting!"},
    };
    for (const Case& c : cases) {
        lines.clear();
        auto e = make();
        int raised = 0;
        QObject::connect(e.get(), &Encounter::SavedNewEncounter, [&] { ++raised; });
        e->setMethodID(c.method);
        e->setPatientID(c.patient);
        e->setProviderID(c.provider);
        e->setLocationID(c.location);
        EXPECT_FALSE(e->Save());
        EXPECT_EQ(lines, QStringList({c.line}));
        EXPECT_EQ(raised, 0);
        // A refused save leaves the record without a key, so it still counts as new.
        EXPECT_EQ(e->EncounterID(), -1);
    }
    EXPECT_EQ(rows("Encounter"), 0);
    // The lines go to ERR.txt when the host sets no sink of its own.
    Encounter plain;
    plain.setConnection(cn());
    // Its default method passes, so the empty patient is what stops this save.
    EXPECT_FALSE(plain.Save());
    EXPECT_TRUE(env.errLog().contains("Error in Encounter.SaveObjectToDatabase: Invalid PatientID, aborting!"));
}

TEST_P(EncounterRecord, ANewEncounterTakesTheNextKeyAndIsAnnouncedOnceStored)
{
    // The gap after 2 is deliberate input: the next key is the largest plus one, 7 + 1 = 8, and
    // not the free 3.
    for (int id : {1, 2, 7})
        addEncounter(id, "OLD");
    auto e = make();
    int raised = 0;
    long rowsWhenRaised = -1;
    long keyWhenRaised = 0;
    // The handler runs inside Save, on the same thread. It notes the key and the row count at that
    // moment; the starting values -1 and 0 could not pass the checks if the signal never came.
    QObject::connect(e.get(), &Encounter::SavedNewEncounter, [&] {
        ++raised;
        keyWhenRaised = e->EncounterID();
        rowsWhenRaised = static_cast<long>(
            cn()->scalar("SELECT COUNT(*) FROM Encounter WHERE [EncounterID]=?", {8}).toLongLong());
    });
    // Whole seconds, because the time is compared for equality after it has been through the
    // database.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 15));
    e->setPatientID("P-100");
    e->setProviderID(3);
    e->setLocationID(2);
    e->setMethodID(5);
    e->setOutgoing(false);
    e->setTransport(5);
    e->setEncounterDate(when);
    // The quotes and the semicolon would upset a statement pasted together as text; Save has to
    // succeed with them.
    e->setDescription("Follow-up; O'Neil's \"notes\"");
    ASSERT_TRUE(e->Save());
    EXPECT_EQ(e->EncounterID(), 8);
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(keyWhenRaised, 8);
    EXPECT_EQ(rowsWhenRaised, 1);  // the row is stored before the event

    // Saving again updates row 8 and announces nothing.
    e->setDescription("changed");
    ASSERT_TRUE(e->Save());
    EXPECT_EQ(raised, 1);
    // Three seeded rows and the new one; the second save added none.
    EXPECT_EQ(rows("Encounter"), 4);

    // A second record reads the row, so the values come from the database and not from the members
    // of e.
    Encounter back;
    back.setConnection(cn());
    back.setEncounterID(8);
    EXPECT_EQ(back.PatientID(), "P-100");
    EXPECT_EQ(back.ProviderID(), 3);
    EXPECT_EQ(back.LocationID(), 2);
    EXPECT_EQ(back.MethodID(), 5);
    EXPECT_FALSE(back.Outgoing());
    EXPECT_EQ(back.Transport(), 5);
    EXPECT_EQ(back.EncounterDate(), when);
    EXPECT_EQ(back.Description(), "changed");
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_TRUE(ui::transcript().isEmpty());
}

// An encounter's row lost while its attachment and its NIP values stay: a new
// encounter is given a key beyond every encounter key a table holds, never the
// lost one's, under which it would take over what that one left.
TEST_P(EncounterRecord, ANewEncounterIsNeverGivenTheKeyALostOneLeftItsAttachmentsAndValuesUnder)
{
    QString why;
    // A further table with an EncounterID column, which has to count when the next key is chosen,
    // although it has no part in saving an encounter.
    ASSERT_TRUE(cn()->createTable("NIP_Custom1", {{"EncounterID", "dbLong", 0, 2}, {"Pressure", "dbText", 50, 0}}, &why))
        << why.toStdString();
    struct Case {
        const char* left;  // what a lost encounter left
        std::function<void()> leave;
        long next;
    };
    // The cases build on each other in one database. First the largest encounter key is 1 but an
    // attachment holds 9, so the new key is 10. Then encounter 10 exists and a NIP value holds 14,
    // so the new key is 15.
    const Case cases[] = {
        {"an attachment", [&] { addAttachment(1, 9, "her ultrasound"); }, 10},
        {"NIP values", [&] { ASSERT_TRUE(cn()->execute("INSERT INTO NIP_Custom1(EncounterID,Pressure) VALUES(14,'120/80')")); },
         15},
    };
    addEncounter(1, "P1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        c.leave();
        auto e = make();
        e->setPatientID("P2");
        e->setProviderID(1);
        ASSERT_TRUE(e->Save()) << lines.join("\n").toStdString();
        EXPECT_EQ(e->EncounterID(), c.next);
    }
    EXPECT_TRUE(lines.isEmpty()) << lines.join("\n").toStdString();
}

TEST_P(EncounterRecord, TheFirstEncounterGetsKeyOneAndOutgoingRoundTrips)
{
    auto e = make();
    e->setPatientID("P1");
    // Provider 0 is enough; only the initial -1 is refused.
    e->setProviderID(0);
    ASSERT_TRUE(e->Save());
    // With no keys stored anywhere, counting starts at 1.
    EXPECT_EQ(e->EncounterID(), 1);
    Encounter back;
    back.setConnection(cn());
    back.setEncounterID(1);
    // Outgoing, method and date were never set on e, so these are the defaults of a new record
    // after a trip through the database.
    EXPECT_TRUE(back.Outgoing());
    EXPECT_EQ(back.MethodID(), 1);
    EXPECT_EQ(back.EncounterDate().date(), QDate::currentDate());
}

TEST_P(EncounterRecord, AKeyWithoutARowBlanksTheRecordAndCannotBeSaved)
{
    addEncounter(4, "P4");
    auto e = make();
    e->setEncounterID(4);
    ASSERT_EQ(e->PatientID(), "P4");
    // Loads over the record of key 4, so whatever the missing row 40 failed to blank would still
    // show.
    e->setEncounterID(40);
    EXPECT_EQ(e->EncounterID(), 40);
    EXPECT_EQ(e->PatientID(), "");
    // A blanked record is not a new one: provider and method are 0 here, against -1 and 1 for a
    // new record, and the date is invalid.
    EXPECT_EQ(e->ProviderID(), 0);
    EXPECT_EQ(e->MethodID(), 0);
    EXPECT_FALSE(e->Outgoing());
    EXPECT_FALSE(e->EncounterDate().isValid());
    EXPECT_FALSE(e->Save());
    EXPECT_EQ(lines, QStringList({"Error in Encounter.SaveObjectToDatabase: Invalid PatientID, aborting!"}));
    // With a patient set, the update touches no row: that is no success either.
    lines.clear();
    e->setPatientID("P40");
    // Key 40 is not -1, so Save updates instead of inserting. Method, provider and location are 0
    // and pass the checks, and the missing row is noticed only when the update matches nothing.
    EXPECT_FALSE(e->Save());
    EXPECT_EQ(lines, QStringList({"Error in Encounter.SaveObjectToDatabase: EncounterID doesn't exist, aborting!"}));
    EXPECT_EQ(rows("Encounter"), 1);
}

TEST_P(EncounterRecord, AFailedStatementIsNoSuccessAndRaisesNothing)
{
    // The patient and provider set below pass the checks, so the failure comes from the database
    // itself.
    ASSERT_TRUE(cn()->dropTable("Encounter"));
    auto e = make();
    int raised = 0;
    QObject::connect(e.get(), &Encounter::SavedNewEncounter, [&] { ++raised; });
    e->setPatientID("P1");
    e->setProviderID(1);
    EXPECT_FALSE(e->Save());
    // The key must not be left on the record when the row was not stored, or the next save would
    // try to update it.
    EXPECT_EQ(e->EncounterID(), -1);
    EXPECT_EQ(raised, 0);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("Error in Encounter.SaveObjectToDatabase: "));
    // Without a connection nothing is stored either.
    Encounter none;
    none.setErrorSink([this](const QString& l) { lines << l; });
    none.setPatientID("P1");
    none.setProviderID(1);
    EXPECT_FALSE(none.Save());
}

TEST_P(EncounterRecord, DeleteRemovesOnlyAnExistingRow)
{
    addEncounter(3, "P3");
    addAttachment(1, 3, "scan");
    auto e = make();
    // Setting key 30 reports nothing by itself; the one line comes from Delete.
    e->setEncounterID(30);
    EXPECT_FALSE(e->Delete());
    EXPECT_EQ(lines, QStringList({"Error in Encounter.DeleteObjectFromDatabase: EncounterID doesn't exist, aborting!"}));
    EXPECT_EQ(rows("Encounter"), 1);
    lines.clear();
    e->setEncounterID(3);
    EXPECT_TRUE(e->Delete());
    EXPECT_EQ(rows("Encounter"), 0);
    EXPECT_EQ(rows("Attachment"), 1);  // its attachments are not touched
    EXPECT_EQ(e->PatientID(), "P3");   // the members stay as they were
    EXPECT_TRUE(lines.isEmpty());
}

TEST_P(EncounterRecord, AttachmentsLoadReplaceAndArePickedByPosition)
{
    addEncounter(2, "P2");
    addAttachment(5, 2, "first");
    addAttachment(6, 2, "second");
    // Belongs to encounter 3 and must not be loaded with encounter 2. Its key 7 is used again at
    // the end.
    addAttachment(7, 3, "other encounter");
    auto e = make();
    QStringList logged;
    // The sink receives a source and a message, which are joined here; the number is ignored.
    e->setLogSink([&](const QString& s, const QString& m, long) { logged << s + ": " + m; });
    e->setEncounterID(2);
    EXPECT_EQ(e->AttachmentCount(), 0);  // loading the row does not load attachments
    e->LoadAttachments();
    e->LoadAttachments();  // replaced, not doubled
    ASSERT_EQ(e->AttachmentCount(), 2);
    std::shared_ptr<Attachment> a;
    // AttachmentGet returns false when it succeeds and true when it fails. Positions start at 1,
    // so 1 is the attachment with key 5 and 2 the one with key 6.
    EXPECT_FALSE(e->AttachmentGet(1, a));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Description(), "first");
    EXPECT_EQ(a->connection(), cn());
    EXPECT_FALSE(e->AttachmentGet(2, a));
    EXPECT_EQ(a->AttachmentID().toString(), "6");
    for (int index : {3, 0, -1}) {
        // With two attachments, 3 lies past the end and 0 and -1 before the start. A failure also
        // clears the pointer, so the attachment of the previous call is not mistaken for a result.
        EXPECT_TRUE(e->AttachmentGet(index, a)) << index;
        EXPECT_FALSE(a);
    }
    // The loaded attachments report where the encounter reports.
    ASSERT_TRUE(e->AttachmentGet(1, a) == false && a);
    a->setEncounterID(-1);
    // The failed save of an attachment arrives at the error sink that was set on the encounter,
    // while the failed delete below arrives at its log sink.
    EXPECT_FALSE(a->Save());
    EXPECT_EQ(lines, QStringList({"Error in Attachment.SaveObjectToDatabase: Invalid EncounterID, aborting!"}));
    a->setAttachmentID(99);
    EXPECT_FALSE(a->Delete());
    EXPECT_EQ(logged, QStringList({"Attachment:DeleteObjectFromDatabase: AttachmentID doesn't exist, aborting!"}));

    // AttachmentLet refuses a second attachment under the same key.
    auto extra = std::make_shared<Attachment>();
    extra->setConnection(cn());
    extra->setAttachmentID(7);
    // Here true means success, the reverse of AttachmentGet. Key 7 is not in the collection yet,
    // because the loaded ones are 5 and 6.
    EXPECT_TRUE(e->AttachmentLet(extra));
    EXPECT_EQ(e->AttachmentCount(), 3);
    EXPECT_FALSE(e->AttachmentLet(extra));
    EXPECT_EQ(e->AttachmentCount(), 3);
}

// Two workstations show the same stored encounter; each save writes only the
// columns its user changed. Different columns are both kept; a column the
// other saved meanwhile refuses the whole save and is named; an encounter the
// other deleted is not made again. Columns stored as Null (no provider, no
// date) count as loaded as they are.
TEST_P(EncounterRecord, TwoWorkstationsKeepEachOthersChangesOrAreRefused)
{
    // first and second are the edits made on each workstation. The remaining fields say what the
    // second save reports and what the row holds afterwards.
    struct Case {
        const char* name;
        std::function<void(Encounter&)> first, second;
        bool deleteFirst;  // the first deletes the row instead of saving
        records::ChangeOutcome outcome;
        QStringList elsewhere;
        QString description;
        // 0 stands for a provider still stored as Null, since a Null variant converts to 0.
        long provider;
    };
    // The text is copied into the inner lambda, because the edit runs long after the argument of
    // describe is gone.
    const auto describe = [](const QString& d) { return [d](Encounter& e) { e.setDescription(d); }; };
    const auto provide = [](long p) { return [p](Encounter& e) { e.setProviderID(p); }; };
    const QList<Case> cases = {
        {"different columns", describe("Recheck"), provide(7), false, records::ChangeOutcome::Written, {}, "Recheck",
         7},
        {"the same column", describe("Recheck"),
         [](Encounter& e) {
             // Nobody else touched the provider, yet the expected 0 shows that it was not written
             // either: one conflicting column holds back the whole save.
             e.setProviderID(7);
             e.setDescription("Follow-up");
         },
         false, records::ChangeOutcome::ChangedElsewhere, {"Description"}, "Recheck", 0},
        {"the same value", describe("Recheck"), describe("Recheck"), false, records::ChangeOutcome::Written, {},
         "Recheck", 0},
        {"deleted, nothing changed here", nullptr, [](Encounter&) {}, true, records::ChangeOutcome::NoRow, {}, {}, 0},
        {"deleted, a change here", nullptr, describe("Recheck"), true, records::ChangeOutcome::NoRow, {}, {}, 0},
    };
    // Counted up before use, so the cases get the keys 41 to 45 and each works on a fresh row.
    int id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        // No provider and no date stored.
        ASSERT_TRUE(cn()->execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],[Description])"
                                  " VALUES(?,1,'P1','Visit')",
                                  {id}));
        auto first = make();
        auto second = make();
        first->setEncounterID(id);
        // Both records must load before either one changes the row; otherwise the second would
        // already see the first one's change and there would be no conflict.
        second->setEncounterID(id);
        if (c.deleteFirst) {
            ASSERT_TRUE(first->Delete());
        } else {
            c.first(*first);
            ASSERT_TRUE(first->Save()) << lines.join('\n').toStdString();
        }
        c.second(*second);
        // Save only says whether the row was written. LastSaveOutcome tells a conflict from a
        // missing row, and FieldsChangedElsewhere names the columns in conflict.
        EXPECT_EQ(second->Save(), c.outcome == records::ChangeOutcome::Written);
        EXPECT_EQ(second->LastSaveOutcome(), c.outcome);
        EXPECT_EQ(second->FieldsChangedElsewhere(), c.elsewhere);
        const QVariant stored =
            cn()->scalar("SELECT [Description] FROM Encounter WHERE [EncounterID]=?", {id});
        if (c.deleteFirst) {
            // No value at all means no row, so the failed save did not insert the encounter again.
            EXPECT_FALSE(stored.isValid());
            continue;
        }
        EXPECT_EQ(stored.toString(), c.description);
        EXPECT_EQ(cn()->scalar("SELECT [ProviderID] FROM Encounter WHERE [EncounterID]=?", {id}).toLongLong(),
                  c.provider);
        // No save filled in the date: a column that was Null when loaded and was not set stays
        // Null.
        EXPECT_TRUE(cn()->scalar("SELECT [EncounterDate] FROM Encounter WHERE [EncounterID]=?", {id}).isNull());
    }
    // One line for each of the two cases where the first workstation deleted the row. The lines
    // are filtered because a refused save may report in other words.
    EXPECT_EQ(lines.filter("EncounterID doesn't exist, aborting!").size(), 2);
}

// A save inside the caller's transaction counts as stored only once the
// caller commits: one the caller undoes is written by the next save.
TEST_P(EncounterRecord, ASaveTheCallerUndoesIsWrittenByTheNext)
{
    addEncounter(5, "P5");
    auto e = make();
    e->setEncounterID(5);
    e->setDescription("Recheck");
    ASSERT_TRUE(cn()->beginTransaction());
    ASSERT_TRUE(e->Save());
    ASSERT_TRUE(cn()->rollbackTransaction());
    // The record still counts the description as changed. Had the first save marked it as stored,
    // this one would find nothing to write and the text would be lost with the rollback.
    ASSERT_TRUE(e->Save());
    EXPECT_EQ(cn()->scalar("SELECT [Description] FROM Encounter WHERE [EncounterID]=5").toString(), "Recheck");
    // Committed: what it wrote is what the next save compares with.
    e->setDescription("Final");
    ASSERT_TRUE(cn()->beginTransaction());
    ASSERT_TRUE(e->Save());
    ASSERT_TRUE(cn()->commitTransaction());
    // The record is told of the commit by this call, made after the caller's transaction has
    // ended. From here on "Final" is the value that later changes are compared with.
    e->SaveCommitted();
    // Stands in for another workstation that changes the provider behind the record's back.
    ASSERT_TRUE(cn()->execute("UPDATE Encounter SET [ProviderID]=9 WHERE [EncounterID]=5"));
    // The row was loaded with provider 1, so setting 1 again is no change. The save leaves the
    // column out and succeeds, and the 9 stays.
    e->setProviderID(1);  // as loaded
    ASSERT_TRUE(e->Save());
    EXPECT_EQ(cn()->scalar("SELECT [ProviderID] FROM Encounter WHERE [EncounterID]=5").toLongLong(), 9);
}

// Two workstations saving at once never hand out the same key.
TEST_P(EncounterRecord, WorkstationsSavingAtOnceGetDistinctKeys)
{
    addEncounter(1, "seed");
    constexpr int kStations = 4;
    constexpr int kSaves = 12;
    std::atomic<int> failures{0};
    // Guards keys and why, which the threads share; failures is atomic and needs no lock.
    QMutex m;
    QList<long> keys;
    QStringList why;
    // The kind and the database names are copied before the threads start, so that the threads do
    // not reach into the fixture.
    const Kind kind = GetParam();
    const QString sqlitePath = db->dir.path() + "/scratch.db";
    const QString pgName = db->pgName;
    QList<QThread*> threads;
    for (int s = 0; s < kStations; ++s) {
        // The station number is captured by value because the loop changes it before the thread
        // may have run. The other locals are captured by reference, which holds only because the
        // test waits for every thread before it returns.
        threads << QThread::create([&, s] {
            // Each thread opens a connection of its own to the same database, as a separate
            // workstation would.
            platform::db::Connection station;
            const bool open = kind == Kind::SQLite
                                  ? station.openFile(sqlitePath)
                                  : station.openServer(dbtest::serverLink(pgName), dbtest::superUser(), QString());
            if (!open) {
                // A station that cannot connect counts as 12 failed saves, since it will attempt
                // none of them.
                failures += kSaves;
                return;
            }
            for (int i = 0; i < kSaves; ++i) {
                Encounter e;
                e.setConnection(&station);
                e.setErrorSink([&](const QString& l) {
                    QMutexLocker lock(&m);
                    why << l;
                });
                e.setPatientID(QString("S%1-%2").arg(s).arg(i));
                e.setProviderID(1);
                // Save must run without the mutex held: the error sink takes it, and a QMutex
                // cannot be locked twice by the same thread.
                if (!e.Save()) {
                    ++failures;
                    continue;
                }
                QMutexLocker lock(&m);
                keys << e.EncounterID();
            }
            station.close();
        });
    }
    for (QThread* t : threads)
        t->start();
    for (QThread* t : threads) {
        // A QThread must have finished before it is deleted, and the threads still use the locals
        // above until then.
        t->wait();
        delete t;
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(why.isEmpty()) << why.join("\n").toStdString();
    EXPECT_EQ(keys.size(), kStations * kSaves);
    // A set drops duplicates, so it reaches 4 * 12 = 48 only if no key was handed out twice.
    EXPECT_EQ(QSet<long>(keys.begin(), keys.end()).size(), kStations * kSaves);
    // The seeded row and 48 saved ones make 49, counted over the fixture's own connection, so the
    // rows are visible beyond the stations that wrote them.
    EXPECT_EQ(rows("Encounter"), 1 + kStations * kSaves);
}

// Runs each EncounterRecord test once for each database kind, with the kind's name as the suffix
// of the test name. GoogleTest needs these names to be distinct.
INSTANTIATE_TEST_SUITE_P(Backends, EncounterRecord, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return dbtest::kindName(info.param); });
