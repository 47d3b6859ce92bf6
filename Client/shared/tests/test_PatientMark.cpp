// The rule of every writer under a patient, on SQLite and PostgreSQL: the
// patient's deleted mark read in the write's transaction, the row held
// against another workstation's Delete Patient until the write is committed;
// each record class refusing a write under a patient the other deleted,
// whether it was loaded before the delete or after it (a list not brought up
// to date); and the one box that says it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>

#include "AppInfo.h"
#include "Attachment.h"
#include "DbTestEnv.h"
#include "Encounter.h"
#include "PatientMark.h"
#include "PatientsTestSupport.h"
#include "RecordsTestSupport.h"
#include "SharedTestSupport.h"
#include "cPatient.h"
#include "ui.h"

using dbtest::Kind;

class PatientMarkRule : public ::testing::TestWithParam<Kind> {
protected:
    sharedtest::Env env;
    std::unique_ptr<dbtest::ScratchDb> db;

    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        db = std::make_unique<dbtest::ScratchDb>(GetParam());
        ASSERT_NO_FATAL_FAILURE(patientstest::seedPatientFields(cn()));
        ASSERT_NO_FATAL_FAILURE(patientstest::createTables(cn(), {"Patients", "Documents"}));
        ASSERT_NO_FATAL_FAILURE(recordstest::createTables(cn(), {"Encounter", "Attachment"}));
        platform::db::Connection* main = cn();
        appinfo::setMainConnectionProvider([main] { return main; });
        appinfo::setPatientConnectionProvider({});
        appinfo::setPatientTableProvider({});
    }
    void TearDown() override
    {
        patientmark::setPatientDeletedHandler({});
        appinfo::setMainConnectionProvider({});
    }
    platform::db::Connection* cn() { return db->cn.get(); }
    // Another workstation's connection to the same database.
    std::unique_ptr<platform::db::Connection> station()
    {
        auto c = std::make_unique<platform::db::Connection>();
        const bool open = GetParam() == Kind::SQLite
                              ? c->openFile(db->dir.path() + "/scratch.db")
                              : c->openServer(dbtest::serverLink(db->pgName), dbtest::superUser(), QString());
        EXPECT_TRUE(open) << c->lastError().toStdString();
        return c;
    }
    QString cell(const QString& sql, const QVariantList& params = {})
    {
        const QVariant v = cn()->scalar(sql, params);
        return v.isNull() ? QString("<null>") : v.toString();
    }
};

// Each writer, for a patient the other workstation deleted after the record
// was loaded, and for one it deleted before (the record loaded from a list
// not brought up to date): the save is refused and says why, nothing is
// written. The same writes for a live patient are stored.
TEST_P(PatientMarkRule, EveryWriterUnderAPatientTheOtherDeletedWritesNothing)
{
    struct Writer {
        const char* name;
        // Loads the record of patient `id` (encounter 1000+10n, attachment
        // 2000+10n already stored under it); returns the write, which gives whether
        // it was stored and whether it was refused for the deleted patient.
        std::function<std::function<std::pair<bool, bool>()>(const QString& id, int n)> load;
        QString written;  // a query giving "1" when the write is stored
    };
    const auto encounter = [this](const QString& id, int n) {
        auto e = std::make_shared<Encounter>();
        e->setConnection(cn());
        e->setEncounterID(1000 + 10 * n);
        return std::function<std::pair<bool, bool>()>([e] {
            e->setDescription("Recheck");
            const bool stored = e->Save();
            return std::make_pair(stored, e->PatientDeleted());
        });
    };
    const auto newEncounter = [this](const QString& id, int) {
        return std::function<std::pair<bool, bool>()>([this, id] {
            Encounter e;
            e.setConnection(cn());
            e.setPatientID(id);
            e.setProviderID(1);
            e.setDescription("New visit");
            const bool stored = e.Save();
            return std::make_pair(stored, e.PatientDeleted() && e.LastSaveOutcome() == records::ChangeOutcome::NoRow);
        });
    };
    const auto attachment = [this](const QString&, int n) {
        auto a = std::make_shared<Attachment>();
        a->setConnection(cn());
        a->setAttachmentID(2000 + 10 * n);
        return std::function<std::pair<bool, bool>()>([a] {
            a->setDescription("Lab results, reviewed");
            const bool stored = a->Save();
            return std::make_pair(stored, !a->PatientDeleted().isEmpty());
        });
    };
    const auto newAttachment = [this](const QString&, int n) {
        return std::function<std::pair<bool, bool>()>([this, n] {
            Attachment a;
            a.setConnection(cn());
            a.setEncounterID(1000 + 10 * n);
            a.setFileName("scan.tif");
            a.setDescription("New scan");
            const bool stored = a.Save();
            return std::make_pair(stored, !a.PatientDeleted().isEmpty());
        });
    };
    const auto patientRow = [](const QString& id, int) {
        auto p = std::make_shared<cPatient>();
        p->GetPatient(id);
        return std::function<std::pair<bool, bool>()>([p] {
            p->WriteField("City", "Peoria");
            const bool stored = p->PutPatient();
            return std::make_pair(stored, p->DeletedElsewhere());
        });
    };
    const QList<Writer> writers = {
        {"encounter", encounter, "select count(*) from Encounter where Description='Recheck' and EncounterID=?"},
        {"new encounter", newEncounter, "select count(*) from Encounter where Description='New visit' and PatientID=?"},
        {"attachment", attachment, "select count(*) from Attachment where Description='Lab results, reviewed' and "
                                   "AttachmentID=?"},
        {"new attachment", newAttachment, "select count(*) from Attachment where Description='New scan' and "
                                          "EncounterID=?"},
        {"patient's row", patientRow, "select count(*) from Patients where City='Peoria' and PatientID=?"},
    };
    auto other = station();
    int n = 0;
    for (const Writer& w : writers) {
        for (const char* when : {"live", "deleted after the load", "deleted before the load"}) {
            SCOPED_TRACE(std::string(w.name) + ", " + when);
            ++n;
            const QString id = "P" + QString::number(n);
            ASSERT_TRUE(cn()->execute("INSERT INTO Patients([PatientID],[AccountNumber],[lastName],[firstName]) "
                                      "VALUES(?,?,'Abbott','Ann')",
                                      {id, "A" + id}));
            ASSERT_TRUE(cn()->execute("INSERT INTO Encounter([EncounterID],[EncounterMethodID],[PatientID],"
                                      "[ProviderID],[LocationID],[Description]) VALUES(?,5,?,1,1,'Visit')",
                                      {1000 + 10 * n, id}));
            ASSERT_TRUE(cn()->execute("INSERT INTO Attachment([AttachmentID],[EncounterID],[Filename],[Description],"
                                      "[Deleted],[Locked]) VALUES(?,?,'lab.pdf','Lab results','False',0)",
                                      {2000 + 10 * n, 1000 + 10 * n}));
            const bool live = QString(when) == "live";
            const auto deleteThere = [&] {
                cPatient deleting(other.get());
                ASSERT_TRUE(deleting.GetPatient(id) && deleting.DeletePatient());
            };
            if (QString(when) == "deleted before the load")
                ASSERT_NO_FATAL_FAILURE(deleteThere());
            const auto write = w.load(id, n);
            if (QString(when) == "deleted after the load")
                ASSERT_NO_FATAL_FAILURE(deleteThere());
            const auto [stored, refused] = write();
            const QVariant key = w.written.endsWith("PatientID=?") ? QVariant(id)
                                 : w.written.contains("AttachmentID") ? QVariant(2000 + 10 * n)
                                                                      : QVariant(1000 + 10 * n);
            EXPECT_EQ(stored, live);
            EXPECT_EQ(refused, !live);
            EXPECT_EQ(cell(w.written, {key}), live ? "1" : "0");
            EXPECT_EQ(cell("select Deleted from Patients where PatientID=?", {id}), live ? "<null>" : "1");
        }
    }
    EXPECT_FALSE(cn()->inTransaction());
}

// A write reads the mark inside its transaction and holds the patient: the
// other workstation's Delete Patient, begun meanwhile, waits until the write
// is committed, and then marks the patient; a write after it reads the mark.
TEST_P(PatientMarkRule, TheMarkReadInAWriteHoldsThePatientUntilItsCommit)
{
    ASSERT_TRUE(cn()->execute("INSERT INTO Patients([PatientID],[AccountNumber],[lastName],[firstName]) "
                              "VALUES('P1','A1','Abbott','Ann')"));
    const Kind kind = GetParam();
    const QString sqlitePath = db->dir.path() + "/scratch.db";
    const QString pgName = db->pgName;
    ASSERT_TRUE(cn()->beginTransaction());
    QString why;
    ASSERT_EQ(patientmark::readForWrite(cn(), "P1", &why), patientmark::Mark::Live) << why.toStdString();
    std::atomic<bool> deleted{false};
    std::atomic<bool> failed{false};
    QThread* deleting = QThread::create([&] {
        platform::db::Connection there;
        const bool open = kind == Kind::SQLite
                              ? there.openFile(sqlitePath)
                              : there.openServer(dbtest::serverLink(pgName), dbtest::superUser(), QString());
        cPatient p(&there);
        p.setErrorSink([&](const QString&) { failed = true; });
        if (!open || !p.GetPatient("P1") || !p.DeletePatient())
            failed = true;
        else
            deleted = true;
        there.close();
    });
    deleting->start();
    QThread::msleep(1500);
    EXPECT_FALSE(deleted.load()) << "the delete did not wait for the write";
    Encounter e;
    e.setConnection(cn());
    e.setPatientID("P1");
    e.setProviderID(1);
    EXPECT_TRUE(e.Save());
    ASSERT_TRUE(cn()->commitTransaction()) << cn()->lastError().toStdString();
    deleting->wait();
    delete deleting;
    EXPECT_FALSE(failed.load());
    EXPECT_TRUE(deleted.load());
    EXPECT_EQ(cell("select Deleted from Patients where PatientID='P1'"), "1");
    EXPECT_EQ(cell("select count(*) from Encounter where PatientID='P1'"), "1");
    // The next write finds it deleted.
    Encounter after;
    after.setConnection(cn());
    after.setPatientID("P1");
    after.setProviderID(1);
    EXPECT_FALSE(after.Save());
    EXPECT_TRUE(after.PatientDeleted());
    EXPECT_EQ(cell("select count(*) from Encounter where PatientID='P1'"), "1");
}

// The mark as read: a row without the mark is live, one with it deleted, an
// ID no row has is nothing to refuse; a patient table that cannot be read
// takes no write.
TEST_P(PatientMarkRule, TheMarkOfEachKindOfRow)
{
    for (const QVariantList& row : {QVariantList{"L", "A1", QVariant()}, QVariantList{"F", "A2", "False"},
                                    QVariantList{"D", "A3", "1"}})
        ASSERT_TRUE(cn()->execute("INSERT INTO Patients([PatientID],[AccountNumber],[Deleted],[lastName],[firstName]) "
                                  "VALUES(?,?,?,'Abbott','Ann')",
                                  row))
            << cn()->lastError().toStdString();
    using patientmark::Mark;
    const QList<QPair<QString, Mark>> cases = {
        {"L", Mark::Live}, {"F", Mark::Live}, {"D", Mark::Deleted}, {"nobody", Mark::Live}, {"", Mark::Live}};
    for (const auto& [id, mark] : cases) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(patientmark::readNow(cn(), id), mark);
        ASSERT_TRUE(cn()->beginTransaction());
        EXPECT_EQ(patientmark::readForWrite(cn(), id), mark);
        cn()->rollbackTransaction();
    }
    ASSERT_TRUE(cn()->execute("DROP TABLE Patients"));
    cn()->forgetCatalog();
    QString why;
    EXPECT_EQ(patientmark::readNow(cn(), "L", &why), Mark::Unread);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(patientmark::readNow(nullptr, "L", &why), Mark::Unread);
}

INSTANTIATE_TEST_SUITE_P(Backends, PatientMarkRule, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const auto& info) { return info.param == Kind::SQLite ? "SQLite" : "PostgreSQL"; });

// The one box: that another workstation deleted the patient, then what
// became of the user's work; then the host hears which patient it was.
TEST(PatientMarkBox, TheOneBoxSaysItAndTheHostHearsOfThePatient)
{
    sharedtest::Env env;
    QStringList heard;
    patientmark::setPatientDeletedHandler([&](const QString& id) { heard << id; });
    ui::clearTranscript();
    patientmark::vTellPatientDeleted("P7", patientmark::entriesKeptText());
    patientmark::setPatientDeletedHandler({});
    const QStringList shown = ui::transcript();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].section('\t', 2, 2).startsWith("Another workstation has deleted this patient."))
        << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains("Your entries are still in the window")) << shown[0].toStdString();
    EXPECT_EQ(heard, QStringList{"P7"});
}
