#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sys/file.h>
#include <unistd.h>

#include "DamagedDatabase.h"
#include "HeldServerTool.h"
#include "KeptBackups.h"
#include "LibraryTestSupport.h"
#include "NipGroup.h"
#include "PracticeDatabase.h"
#include "ServerRoles.h"

using namespace libtest;

namespace {

class Backup : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        ensureApp();
    }
};

// The practice with the sample library in it, so that every table has rows to keep.
std::unique_ptr<Practice> practiceWithRows(Kind kind)
{
    auto p = std::make_unique<Practice>(kind);
    if (!p->ok())
        return p;
    Install job;
    job.run(*p, sampleLibraryPath());
    return p;
}

QStringList rowCounts(Connection& cn)
{
    QStringList out;
    for (const QString& t : cn.tables())
        out << t + "=" + QString::number(count(cn, t));
    return out;
}

struct Events {
    QStringList exceptions;
    explicit Events(CKZVDBUpdate& u)
    {
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [this](const QString& s) { exceptions << s; });
    }
};

// The Backup folder of a test of its own, and the backup there as the programs name it.
struct BackupPlace {
    QTemporaryDir dir;
    QString dest;
    QString name;
    QString target;
    explicit BackupPlace(const Practice& p)
        : dest(dir.path() + "/Backup"), name(platform::db::backupNameFor(p.db())), target(dest + "/" + name)
    {
    }
};

TEST_P(Backup, CompactionInPlaceKeepsEveryRow)
{
    auto p = practiceWithRows(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QStringList before;
    {
        auto cn = p->admin();
        before = rowCounts(*cn);
    }
    if (GetParam() == Kind::SQLite)
        QFile(p->db()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    const QFile::Permissions permissions = QFile::permissions(p->db());
    CKZVDBUpdate u;
    Events ev(u);
    const QString folder = QFileInfo(p->db()).absolutePath();
    ASSERT_TRUE(u.BackupDatabase(p->db(), folder + "/", "tmp.mdb", true)) << ev.exceptions.join('\n').toStdString();
    EXPECT_TRUE(ev.exceptions.isEmpty());
    auto cn = p->admin();
    ASSERT_TRUE(cn->isOpen());
    EXPECT_EQ(rowCounts(*cn), before);
    if (GetParam() == Kind::SQLite) {
        // The compacted file took the database's place; nothing else stays behind.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"scrivmain.mdb"});
        EXPECT_EQ(QFile::permissions(p->db()), permissions);
        EXPECT_EQ(cn->scalar("PRAGMA integrity_check").toString(), "ok");
    }
}

TEST_P(Backup, BackupCopyHoldsEveryRowAndTakesTheOldCopysPlace)
{
    auto p = practiceWithRows(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QStringList before;
    {
        auto cn = p->admin();
        before = rowCounts(*cn);
    }
    const QByteArray source = fileHash(p->db());
    QTemporaryDir dir;
    const QString dest = dir.path() + "/backups";  // made by the backup (one level)
    CKZVDBUpdate u;
    Events ev(u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(u.BackupDatabase(p->db(), dest + "\\", "copy.mdb")) << ev.exceptions.join('\n').toStdString();
        // The copy before stays beside it, dated; nothing else is left behind.
        QStringList left{"copy.mdb"};
        for (const QString& dated : platform::db::datedBackupsOf(dest + "/copy.mdb"))
            left << QFileInfo(dated).fileName();
        EXPECT_EQ(left.size(), round + 1);
        left.sort();
        EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden, QDir::Name), left);
    }
    EXPECT_EQ(fileHash(p->db()), source);
    if (GetParam() == Kind::SQLite) {
        Connection copy;
        ASSERT_TRUE(copy.openFile(dest + "/copy.mdb"));
        EXPECT_EQ(rowCounts(copy), before);
    } else {
        // The server's dump: restored into a new database it gives the same rows.
        const QString name = "scriv_bk_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + name));
        QProcess restore;
        restore.start("pg_restore", {"--no-owner", "--host=" + qEnvironmentVariable("SCRIVANA_PG_HOST"),
                                     "--port=" + qEnvironmentVariable("SCRIVANA_PG_PORT"),
                                     "--username=" + dbtest::superUser(), "--dbname=" + name, dest + "/copy.mdb"});
        ASSERT_TRUE(restore.waitForFinished(120000));
        EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
        {
            Connection copy;
            ASSERT_TRUE(copy.openServer(dbtest::serverLink(name), dbtest::superUser(), QString()));
            EXPECT_EQ(rowCounts(copy), before);
        }
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
}

TEST_P(Backup, AFailedRunLeavesTheOriginalAndTheOldCopyUntouched)
{
    auto p = practiceWithRows(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QTemporaryDir dir;
    QFile old(dir.path() + "/copy.mdb");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older backup");
    old.close();
    const QByteArray source = fileHash(p->db());
    QStringList before;
    {
        auto cn = p->admin();
        before = rowCounts(*cn);
    }
    struct Case {
        const char* name;
        QString sourcePath;
        QString destDir;
        QString destName;
        bool restore;
        std::function<void(CKZVDBUpdate&)> setUp;
    };
    const QString db = p->db();
    QList<Case> cases = {
        {"destination folder whose parent is missing", db, dir.path() + "/no/such", "copy.mdb", false, {}},
        {"destination name with a folder", db, dir.path(), "../copy.mdb", false, {}},
        {"copy onto the database itself", db, QFileInfo(db).absolutePath(), "scrivmain.mdb", false, {}},
        {"missing source", dir.path() + "/none.mdb", dir.path(), "copy.mdb", false, {}},
        {"destination is a server link file", db, dir.path(), "link.mdb", false, {}},
    };
    ASSERT_TRUE(platform::db::writeLinkFile(dir.path() + "/link.mdb", dbtest::serverLink("scriv_other")));
    if (GetParam() == Kind::SQLite) {
        // The workgroup refuses the account: neither backup nor compaction runs.
        cases << Case{"wrong administrator password", db, dir.path(), "copy.mdb", false,
                      [](CKZVDBUpdate& u) { u.setAdminPassword("wrong"); }};
        cases << Case{"wrong password, compaction", db, dir.path(), "copy.mdb", true,
                      [](CKZVDBUpdate& u) { u.setAdminPassword("wrong"); }};
        // A damaged database (the user manager's backup of it, say): a copy of
        // it is no backup, and the older backup is kept.
        for (const testinst::Damage d : {testinst::Damage::Emptied, testinst::Damage::Truncated}) {
            const QString damaged = dir.path() + "/" + testinst::damageName(d) + ".mdb";
            ASSERT_TRUE(QFile::copy(db, damaged));
            ASSERT_TRUE(testinst::damageDatabase(damaged, d));
            cases << Case{testinst::damageName(d), damaged, dir.path(), "copy.mdb", false, {}};
        }
    } else {
        // The server is not where the link says.
        cases << Case{"unreachable server", dir.path() + "/elsewhere.mdb", dir.path(), "copy.mdb", false, {}};
        platform::db::ServerLink bad = dbtest::serverLink("scriv_nowhere");
        bad.port = 1;
        platform::db::writeLinkFile(dir.path() + "/elsewhere.mdb", bad);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKZVDBUpdate u;
        Events ev(u);
        if (c.setUp)
            c.setUp(u);
        EXPECT_FALSE(u.BackupDatabase(c.sourcePath, c.destDir, c.destName, c.restore));
        ASSERT_EQ(ev.exceptions.size(), 1);
        EXPECT_TRUE(ev.exceptions.at(0).startsWith((c.restore ? "Error compacting " : "Error backing up ") +
                                                   c.sourcePath + ": "))
            << ev.exceptions.at(0).toStdString();
        EXPECT_EQ(fileHash(db), source);
        QFile f(dir.path() + "/copy.mdb");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("an older backup"));
        EXPECT_TRUE(QDir(dir.path()).entryList(QStringList{"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_TRUE(platform::db::isLinkFile(dir.path() + "/link.mdb"));
    auto cn = p->admin();
    EXPECT_EQ(rowCounts(*cn), before);
}

// A backup stopped on the way (a killed job) leaves its copy in the making
// beside the destination; the next backup of that name removes it. A copy
// that another backup is still making (it holds the file) stays, and so do
// copies of other names.
TEST_P(Backup, CopiesLeftByAStoppedBackupGoBeforeTheNext)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool held;
        bool stays;
    } cases[] = {
        {".copy.mdb.0123456789ab.part", false, false},
        // The journal the database engine keeps beside a copy in the making
        // goes with its copy, or alone when the copy is gone.
        {".copy.mdb.0123456789ab.part-journal", false, false},
        {".copy.mdb.ba9876543210.part", false, false},
        {".copy.mdb.cccccccccccc.part-journal", false, false},
        {".copy.mdb.aaaaaaaaaaaa.part", true, true},
        {".copy.mdb.aaaaaaaaaaaa.part-journal", false, true},
        {".other.mdb.0123456789ab.part", false, true},
        {".other.mdb.0123456789ab.part-journal", false, true},
    };
    std::vector<int> holds;
    for (const Case& c : cases) {
        QFile f(dir.path() + "/" + c.name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a copy in the making");
        f.close();
        if (c.held) {
            const int fd = ::open(QFile::encodeName(f.fileName()).constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            holds.push_back(fd);
        }
    }
    CKZVDBUpdate u;
    Events ev(u);
    EXPECT_TRUE(u.BackupDatabase(p.db(), dir.path(), "copy.mdb")) << ev.exceptions.join('\n').toStdString();
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.path() + "/" + c.name), c.stays) << c.name;
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/copy.mdb"));
    for (int fd : holds)
        ::close(fd);
}

// A workstation that has the database open during a library install keeps
// working on the same database: it sees the installed rows and what it writes
// afterwards is not lost to a file renamed over its own. On the server the
// compaction leaves the tables' files in place (no rewrite that locks them).
TEST_P(Backup, CompactionAfterAnInstallKeepsOtherConnectionsOnTheDatabase)
{
    auto p = std::make_unique<Practice>(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    auto other = p->admin();
    ASSERT_TRUE(other->isOpen()) << other->lastError().toStdString();
    EXPECT_EQ(count(*other, "Templates"), 0);
    QVariant fileNode;
    if (GetParam() == Kind::PostgreSQL)
        fileNode = other->scalar("SELECT pg_relation_filenode('templates')");
    Install job;
    ASSERT_TRUE(job.run(*p, sampleLibraryPath())) << job.events.join('\n').toStdString();
    EXPECT_TRUE(job.events.contains("M:Compacting Database..."));
    EXPECT_FALSE(job.events.join('\n').contains("X:")) << job.events.join('\n').toStdString();
    const qlonglong installed = count(*other, "Templates");
    EXPECT_GT(installed, 0);
    ASSERT_TRUE(other->execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,?)", {"after_install", "kept"}));
    other.reset();
    auto fresh = p->admin();
    EXPECT_EQ(fresh->scalar("SELECT [Value] FROM UserDB WHERE [Key]='after_install'").toString(), "kept");
    EXPECT_EQ(count(*fresh, "Templates"), installed);
    if (GetParam() == Kind::PostgreSQL)
        EXPECT_EQ(fresh->scalar("SELECT pg_relation_filenode('templates')"), fileNode);
    else
        EXPECT_EQ(QDir(QFileInfo(p->db()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"scrivmain.mdb"});
}

// Backups made one over another in one place, day by day, each by a
// backup object of its own as the programs make them: the practice loses most
// of its patients, then an encounter, then an NIP field group (its values
// table with it: the backup is the measure, not the database), then grows
// back, and loses notes and patients while others are written and registered
// by the programs' own numbering (some of which take a lost one's number or
// key before the next backup), and last damage leaves every key and count
// whole. A backup that does not hold a patient or a document of the one
// before as the same record (another patient under her number, another note
// under its key, a text changed with no save), or holds fewer rows of
// another table, keeps the one before beside it; a kept backup stays
// until a newer one that stays holds each of its patients and documents,
// those it was kept for as they were, and as many rows of each other table;
// any other one before stays dated. So after every day some backup under the
// folder holds each record the practice ever had as it was, and each
// backup's words name the kept ones that stay; those whose records are back
// go, each said, and those whose records' keys another took stay.
TEST_P(Backup, KeptBackupsStayWhileTheyHoldWhatThePracticeLost)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    testinst::RecordsHeld ever;
    QStringList keptBefore;
    const QList<testinst::BackupDay> days = testinst::lossesThenGrowth();
    for (int i = 0; i < days.size(); ++i) {
        const testinst::BackupDay& day = days[i];
        SCOPED_TRACE(day.what);
        {
            auto cn = p.admin();
            ASSERT_TRUE(day.change(*cn)) << cn->lastError().toStdString();
            ASSERT_TRUE(ever.note(*cn)) << cn->lastError().toStdString();
        }
        ASSERT_TRUE(testinst::backupMadeDaysAgo(target, int(days.size()) - i));
        CKZVDBUpdate u;
        Events ev(u);
        QStringList said;
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [&said](const QString& m) { said << m; });
        ASSERT_TRUE(u.BackupDatabase(p.db(), dest, name)) << ev.exceptions.join('\n').toStdString();
        const QStringList kept = testinst::keptBackupsIn(dest);
        EXPECT_EQ(kept.size(), day.keptAfter) << kept.join('\n').toStdString();
        EXPECT_EQ(testinst::keptWordsProblem(said.join('\n'), kept, day).toStdString(), "");
        EXPECT_LE(said.size(), 1);
        EXPECT_EQ(u.keptBackupNotes(), said);
        EXPECT_EQ(ever.missingFrom(dest).join(' ').toStdString(), "");
        // A kept backup keeps its name while it stays.
        for (const QString& k : keptBefore)
            if (QFileInfo::exists(k))
                EXPECT_TRUE(kept.contains(k)) << k.toStdString();
        for (const QString& k : kept)
            if (!keptBefore.contains(k))
                EXPECT_TRUE(said.value(0).contains(": it is kept as " + k + ", and this backup is " + target + "."))
                    << said.join('\n').toStdString();
        keptBefore = kept;
    }
    // Patients (the two whose numbers were taken again, and one overwritten, counted for each that held the
    // number), encounters, NIP values and documents (the lost one whose key was taken, and one cut, likewise).
    EXPECT_EQ(ever.size(), 11 + 3 + 2 + 11);
    // Beside them, dated, the backup before each of the five backups that kept none.
    EXPECT_EQ(platform::db::datedBackupsOf(target).size(), 5) << QDir(dest).entryList().join(' ').toStdString();
}

// The latest backup is never the only one: the one each backup replaces
// stays beside it, named by when it was made; of those the latest of each of
// the last seven days on which the practice backed up stays, and an older one
// goes once the backups that stay hold all it held, said. Nine days of
// backups, two on the fifth: after eight days the latest and one for each of
// the seven days before, the fifth day's its later one; after the ninth the
// first day's is gone. A note's text cut by a save and a patient's address
// overwritten on the last day, every key and count whole: the day before's
// backup still holds them as they were.
TEST_P(Backup, TheLatestBackupOfEachOfTheLastSevenDaysStaysBesideTheLatest)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    QString note;
    {
        auto cn = p.admin();
        ASSERT_TRUE(testinst::addPatients(*cn, 1, 3)) << cn->lastError().toStdString();
        note = testinst::writeNote(*cn, "1", "12", "A long history of the knee, told in full.");
        ASSERT_FALSE(note.isEmpty()) << cn->lastError().toStdString();
    }
    testinst::RecordsHeld ever;
    // Each backup's day (counted back from today) and hour; the one before is dated so before the next.
    const QList<QPair<int, int>> backups = {{8, 18}, {7, 18}, {6, 18}, {5, 18}, {4, 10}, {4, 18},
                                            {3, 18}, {2, 18}, {1, 18}, {0, 18}};
    for (int i = 0; i < backups.size(); ++i) {
        SCOPED_TRACE(i);
        if (i == backups.size() - 1) {
            // The last day's change: every key and count whole, each record the same one (the
            // note saved again, its stamp raised; the patient's names and birth date as they were).
            auto cn = p.admin();
            ASSERT_TRUE(ever.note(*cn));
            ASSERT_TRUE(cn->execute("UPDATE Documents SET DocText='A long', SaveStamp=Coalesce(SaveStamp,0)+1 "
                                    "WHERE ReferenceID=?",
                                    {note}));
            ASSERT_TRUE(cn->execute("UPDATE Patients SET address='1 Other Street' WHERE PatientID='2'"));
            ASSERT_TRUE(ever.note(*cn));
        }
        if (i > 0) {
            QFile latest(target);
            ASSERT_TRUE(latest.open(QIODevice::ReadWrite));
            ASSERT_TRUE(latest.setFileTime(QDateTime(QDate::currentDate().addDays(-backups[i - 1].first),
                                                     QTime(backups[i - 1].second, 0)),
                                           QFileDevice::FileModificationTime));
        }
        CKZVDBUpdate u;
        Events ev(u);
        QStringList said;
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [&said](const QString& m) { said << m; });
        ASSERT_TRUE(u.BackupDatabase(p.db(), dest, name)) << ev.exceptions.join('\n').toStdString();
        // Nothing lost: no kept backup; nothing said but the dated ones that went, each named.
        EXPECT_TRUE(testinst::keptBackupsIn(dest).isEmpty());
        // The backup of that day and hour, as its name dates it.
        const auto datedAs = [&](int daysAgo, int hour) {
            return dest + "/" + QFileInfo(name).completeBaseName() + "-" +
                   QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, 0)).toString("yyyyMMdd-HHmmss") + "." +
                   QFileInfo(name).suffix();
        };
        // The fifth day's earlier one once its later one is dated; the first day's after the ninth.
        const QString gone = i == 6 ? datedAs(4, 10) : i == 9 ? datedAs(8, 18) : QString();
        if (gone.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
        } else {
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said.first().startsWith("1 dated backup beside this backup " + target + " went, for the backups "
                                                "that stay hold all it held.\nThe dated backup " + gone + " (made "))
                << said.first().toStdString();
            EXPECT_FALSE(QFileInfo::exists(gone));
        }
        // The days of the dated ones, newest first, each by its name.
        QStringList days;
        for (const QString& dated : platform::db::datedBackupsOf(target)) {
            const QDateTime made = platform::db::backupMadeAt(dated);
            EXPECT_TRUE(QFileInfo(dated).fileName().startsWith(QFileInfo(name).completeBaseName() + "-" +
                                                               made.toString("yyyyMMdd-HHmmss")))
                << dated.toStdString();
            EXPECT_EQ(made, QFileInfo(dated).lastModified()) << dated.toStdString();
            days << QString::number(made.date().daysTo(QDate::currentDate())) + "@" +
                        QString::number(made.time().hour());
        }
        if (i == 8)  // eight days: the latest, and one for each of the seven days before
            EXPECT_EQ(days.join(' ').toStdString(), "2@18 3@18 4@18 5@18 6@18 7@18 8@18");
        if (i == 9)  // the ninth: the first day's goes
            EXPECT_EQ(days.join(' ').toStdString(), "1@18 2@18 3@18 4@18 5@18 6@18 7@18");
    }
    EXPECT_EQ(ever.missingFrom(dest).join(' ').toStdString(), "");
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden).size(), 8);
}

// A backup made as the programs make one into `dest` as `name`, its words.
QStringList backUpSaying(const Practice& p, const QString& dest, const QString& name)
{
    CKZVDBUpdate u;
    Events ev(u);
    QStringList said;
    QObject::connect(&u, &CKZVDBUpdate::SendMessage, [&said](const QString& m) { said << m; });
    EXPECT_TRUE(u.BackupDatabase(p.db(), dest, name)) << ev.exceptions.join('\n').toStdString();
    return said;
}

// A backup file's time set to the day and hour.
bool madeAt(const QString& path, const QDateTime& when)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(when, QFileDevice::FileModificationTime);
}

// Between the same two backups, as a restore of an older database and the
// day's work after it leave a practice: the newest patient lost with every
// trace and another registered under her number, with a note of hers under
// the lost one's note's key; a note saved twice lost so and a note of one
// save under its key. Beside them the everyday work that loses nothing: a
// patient's address changed, a note saved again. The backup before is kept,
// the file beside it naming the lost patient and the two lost notes alone,
// and the backup says so; then eight backup days, each on a day of its own:
// it stays through all of them, said by each, and the backups hold every
// record the practice ever held.
TEST_P(Backup, ARecordLostAndAnotherUnderItsNumberOrKeyBeforeTheNextBackupIsKeptThroughTheWeek)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    testinst::RecordsHeld ever;
    QString hers, twiceSaved, edited;
    {
        auto cn = p.admin();
        for (int i = 1; i <= 3; ++i) {
            const QStringList who = testinst::patientIdentity(i);
            ASSERT_EQ(testinst::registerPatient(*cn, who[0], who[1], who[2]), QString::number(i));
        }
        hers = testinst::writeNote(*cn, "3", "12", "Patient 3: a sprained wrist.");
        twiceSaved = testinst::writeNote(*cn, "1", "14", "Patient 1: a letter to her doctor.");
        edited = testinst::writeNote(*cn, "2", "12", "Patient 2: the knee.");
        ASSERT_FALSE(hers.isEmpty() || twiceSaved.isEmpty() || edited.isEmpty()) << cn->lastError().toStdString();
        ASSERT_TRUE(testinst::saveNoteAgain(*cn, twiceSaved, "Patient 1: a letter to her doctor, signed.") &&
                    testinst::saveNoteAgain(*cn, twiceSaved, "Patient 1: a letter to her doctor, signed and sent."));
        ASSERT_TRUE(ever.note(*cn));
    }
    // Ten backups, each on a day of its own, the last today.
    const int days = 10;
    ASSERT_TRUE(backUpSaying(p, dest, name).isEmpty());
    {
        auto cn = p.admin();
        ASSERT_TRUE(testinst::loseRecords(*cn, "Patients", "PatientID", {"3"}) && testinst::loseNoteWhole(*cn, hers) &&
                    testinst::loseNoteWhole(*cn, twiceSaved));
        ASSERT_EQ(testinst::registerPatient(*cn, "Newcomer", "Registered", "2/2/1980"), "3");
        ASSERT_EQ(testinst::writeNote(*cn, "3", "12", "Patient 3: a cough."), hers);
        ASSERT_EQ(testinst::writeNote(*cn, "1", "14", "Patient 1: another letter."), twiceSaved);
        ASSERT_TRUE(cn->execute("UPDATE Patients SET address='1 Other Street' WHERE PatientID='2'") &&
                    testinst::saveNoteAgain(*cn, edited, "Patient 2: the knee, better."));
        ASSERT_TRUE(ever.note(*cn));
    }
    ASSERT_TRUE(testinst::backupMadeDaysAgo(target, days - 1));
    QStringList said = backUpSaying(p, dest, name);
    const QStringList kept = testinst::keptBackupsIn(dest);
    ASSERT_EQ(kept.size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(testinst::keptWordsProblem(said.join('\n'), kept, 0).toStdString(), "");
    EXPECT_TRUE(said.join('\n').contains("The earlier backup held records that this one lacks (1 patient and 2 documents "
                                         "the practice no longer has): it is kept as " + kept.first() + ", and this "
                                         "backup is " + target + "."))
        << said.join('\n').toStdString();
    platform::db::RecordKeys keptFor;
    ASSERT_TRUE(platform::db::readKeptRecords(kept.first(), keptFor));
    EXPECT_EQ(keptFor.value("patients"), QSet<QString>{"3"});
    EXPECT_EQ(keptFor.value("documents"), (QSet<QString>{hers, twiceSaved}));
    for (int day = 2; day < days; ++day) {
        SCOPED_TRACE(day);
        ASSERT_TRUE(testinst::backupMadeDaysAgo(target, days - day));
        said = backUpSaying(p, dest, name);
        EXPECT_EQ(testinst::keptBackupsIn(dest), kept);
        EXPECT_EQ(testinst::keptWordsProblem(said.join('\n'), kept, 0).toStdString(), "");
        EXPECT_TRUE(said.join('\n').contains("  " + kept.first() + " (made " +
                                             QDate::currentDate().addDays(1 - days).toString("M/d/yyyy") +
                                             " 6:00 PM): 1 patient and 2 documents the practice no longer has\n"))
            << said.join('\n').toStdString();
        EXPECT_EQ(ever.missingFrom(dest).join(' ').toStdString(), "");
    }
}

// The words a backup says of patients corrected since the backup before it,
// each by her number, her identity then and now.
QString correctedWords(const QList<std::array<QStringList, 2>>& corrected, const QStringList& ids)
{
    QStringList each;
    for (int i = 0; i < corrected.size(); ++i)
        each << "patient " + ids[i] + " (" + corrected[i][0].join(", ") + ") is now " + corrected[i][1].join(", ");
    return QString::number(corrected.size()) + (corrected.size() == 1 ? " patient" : " patients") +
           " corrected since the earlier backup, none lost (each under the same number, with the same documents): " +
           each.join("; ") + ".";
}

// "Lastname1, Firstname1, born 1/1/1950" of patientIdentity.
QStringList identityWords(QStringList who)
{
    who[2] = "born " + who[2];
    return who;
}

// Patients' names and birth dates corrected through their record, as Patient
// Properties stores them: a first name (her note saved again since), a last
// name, a birth date, each of a patient with notes, and the first name of one
// with none. The backup after it says each as a correction, with both, and
// nothing lost: no backup is kept, the one before is dated as any other, and
// goes after its days, said. A backup an earlier version kept for such a
// correction (naming those patients as lost) goes at the next backup.
TEST_P(Backup, PatientsCorrectedAreSaidAsCorrectionsAndKeepNoBackup)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    testinst::RecordsHeld ever;
    QString saved;
    {
        auto cn = p.admin();
        for (int i = 1; i <= 5; ++i) {
            const QStringList who = testinst::patientIdentity(i);
            ASSERT_EQ(testinst::registerPatient(*cn, who[0], who[1], who[2]), QString::number(i));
        }
        for (int i = 1; i <= 3; ++i)
            ASSERT_FALSE(testinst::writeNote(*cn, QString::number(i), "12", "The knee of " + QString::number(i)).isEmpty());
        saved = testinst::writeNote(*cn, "1", "14", "Patient 1: a letter to her doctor.");
        ASSERT_FALSE(saved.isEmpty()) << cn->lastError().toStdString();
        ASSERT_TRUE(ever.note(*cn));
    }
    const int days = 10;
    ASSERT_TRUE(backUpSaying(p, dest, name).isEmpty());
    const struct {
        const char* id;
        const char* field;
        int at;  // in patientIdentity
        const char* value;
    } fixes[] = {{"1", "firstName", 1, "Anne"}, {"2", "lastName", 0, "Smythe"}, {"3", "birthDate", 2, "3/4/1951"},
                 {"4", "firstName", 1, "Jo"}};
    QList<std::array<QStringList, 2>> corrected;
    QStringList ids;
    {
        auto cn = p.admin();
        for (const auto& f : fixes) {
            SCOPED_TRACE(f.id);
            ASSERT_EQ(testinst::correctPatient(*cn, f.id, f.field, f.value).toStdString(), "");
            QStringList now = testinst::patientIdentity(QString(f.id).toInt());
            now[f.at] = f.value;
            corrected.append(
                std::array<QStringList, 2>{identityWords(testinst::patientIdentity(QString(f.id).toInt())), identityWords(now)});
            ids << f.id;
        }
        ASSERT_TRUE(testinst::saveNoteAgain(*cn, saved, "Patient 1: a letter to her doctor, signed."));
        ASSERT_TRUE(ever.note(*cn));
    }
    ASSERT_TRUE(testinst::backupMadeDaysAgo(target, days - 1));
    QStringList said = backUpSaying(p, dest, name);
    EXPECT_EQ(said.join('\n').toStdString(), correctedWords(corrected, ids).toStdString());
    EXPECT_TRUE(testinst::keptBackupsIn(dest).isEmpty());
    const QStringList dated = platform::db::datedBackupsOf(target);
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(ever.missingFrom(dest).join(' ').toStdString(), "");
    // As an earlier version left it: that backup kept for them, named as lost.
    const QString keptBefore = dest + "/" + QFileInfo(name).completeBaseName() + "-kept-" +
                               platform::db::backupMadeAt(dated.first()).toString("yyyyMMdd-HHmmss") + "." +
                               QFileInfo(name).suffix();
    ASSERT_TRUE(QFile::copy(dated.first(), keptBefore));
    platform::db::RecordKeys lostThen;
    lostThen.insert("patients", QSet<QString>{"1", "2", "3", "4"});
    ASSERT_TRUE(platform::db::writeKeptRecords(keptBefore, lostThen, nullptr));
    for (int day = 2; day < days; ++day) {
        SCOPED_TRACE(day);
        ASSERT_TRUE(testinst::backupMadeDaysAgo(target, days - day));
        said = backUpSaying(p, dest, name);
        EXPECT_TRUE(testinst::keptBackupsIn(dest).isEmpty()) << said.join('\n').toStdString();
        EXPECT_FALSE(said.join('\n').contains("no longer has")) << said.join('\n').toStdString();
        EXPECT_FALSE(said.join('\n').contains("corrected")) << said.join('\n').toStdString();
        if (day == 2)
            EXPECT_EQ(testinst::keptWordsProblem(said.join('\n'), {}, 1).toStdString(), "");
        // Eight days dated: the first day's, which holds them as they were, goes.
        if (day == 8) {
            EXPECT_TRUE(said.join('\n').startsWith("1 dated backup beside this backup " + target + " went"))
                << said.join('\n').toStdString();
            EXPECT_FALSE(QFileInfo::exists(dated.first()));
        }
    }
    EXPECT_EQ(platform::db::datedBackupsOf(target).size(), 7);
}

// One patient corrected and one lost whole (her note with her) between two
// backups: the backup before is kept for the lost one alone, the file beside
// it naming her and her note, and the words say the loss and the correction
// each as what it is; the next backup keeps it still, saying the loss alone;
// once she is back, the next one removes it.
TEST_P(Backup, ACorrectedPatientBesideOneLostWholeKeepsTheBackupForTheLostOneAlone)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    QString hers;
    const QString text = "Patient 3: a sprained wrist.";
    {
        auto cn = p.admin();
        for (int i = 1; i <= 3; ++i) {
            const QStringList who = testinst::patientIdentity(i);
            ASSERT_EQ(testinst::registerPatient(*cn, who[0], who[1], who[2]), QString::number(i));
        }
        ASSERT_FALSE(testinst::writeNote(*cn, "1", "12", "Patient 1: the knee.").isEmpty());
        hers = testinst::writeNote(*cn, "3", "12", text);
        ASSERT_FALSE(hers.isEmpty()) << cn->lastError().toStdString();
    }
    ASSERT_TRUE(backUpSaying(p, dest, name).isEmpty());
    {
        auto cn = p.admin();
        ASSERT_EQ(testinst::correctPatient(*cn, "1", "lastName", "Lastname-One").toStdString(), "");
        ASSERT_TRUE(testinst::loseRecords(*cn, "Patients", "PatientID", {"3"}) && testinst::loseNoteWhole(*cn, hers));
    }
    ASSERT_TRUE(testinst::backupMadeDaysAgo(target, 3));
    QStringList said = backUpSaying(p, dest, name);
    const QStringList kept = testinst::keptBackupsIn(dest);
    ASSERT_EQ(kept.size(), 1) << said.join('\n').toStdString();
    EXPECT_EQ(testinst::keptWordsProblem(said.join('\n'), kept, 0).toStdString(), "");
    // (Its print information went with it: what the tables lack may be said beside it.)
    EXPECT_TRUE(said.join('\n').contains("The earlier backup held records that this one lacks (1 patient and 1 document "
                                         "the practice no longer has"))
        << said.join('\n').toStdString();
    EXPECT_TRUE(said.join('\n').contains("): it is kept as " + kept.first() + ", and this backup is " + target + "."))
        << said.join('\n').toStdString();
    QStringList now = testinst::patientIdentity(1);
    now[0] = "Lastname-One";
    EXPECT_TRUE(said.join('\n').contains(
        correctedWords({std::array<QStringList, 2>{identityWords(testinst::patientIdentity(1)), identityWords(now)}},
                       {"1"})))
        << said.join('\n').toStdString();
    platform::db::RecordKeys keptFor;
    ASSERT_TRUE(platform::db::readKeptRecords(kept.first(), keptFor));
    EXPECT_EQ(keptFor.value("patients"), QSet<QString>{"3"});
    EXPECT_EQ(keptFor.value("documents"), QSet<QString>{hers});
    ASSERT_TRUE(testinst::backupMadeDaysAgo(target, 2));
    said = backUpSaying(p, dest, name);
    EXPECT_EQ(testinst::keptBackupsIn(dest), kept);
    EXPECT_TRUE(said.join('\n').contains("  " + kept.first() + " (made ")) << said.join('\n').toStdString();
    EXPECT_TRUE(said.join('\n').contains("): 1 patient and 1 document the practice no longer has"))
        << said.join('\n').toStdString();
    EXPECT_FALSE(said.join('\n').contains("corrected since")) << said.join('\n').toStdString();
    // She is back, as she was, with her note.
    {
        auto cn = p.admin();
        ASSERT_TRUE(testinst::addPatients(*cn, 3, 3));
        ASSERT_TRUE(cn->execute("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[TemplateName],[deleted]) "
                                "VALUES(?,'3',?,'Office Visit','')",
                                {hers, text}) &&
                    cn->execute("INSERT INTO printinfo([referenceID],[docprinted],[envprinted],[finalized],[docdate],"
                                "[printCfgID]) VALUES(?,0,0,0,?,0)",
                                {hers, QDate::currentDate().toString("M/d/yyyy")}))
            << cn->lastError().toStdString();
    }
    ASSERT_TRUE(testinst::backupMadeDaysAgo(target, 1));
    said = backUpSaying(p, dest, name);
    EXPECT_TRUE(testinst::keptBackupsIn(dest).isEmpty()) << said.join('\n').toStdString();
    EXPECT_EQ(testinst::keptWordsProblem(said.join('\n'), {}, 1).toStdString(), "");
}

// A dated backup whose name carries a date still to come (named by a clock
// set wrong) is dated by its file's own time, and is not the latest backup
// the damage message names: the latest made is. One named by a past date is
// still dated by its name, whatever its file's time.
TEST(BackupFile, ANameDatedAfterNowIsNotTheLatest)
{
    ensureApp();
    Practice p(Kind::SQLite);
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const QString dest = QFileInfo(p.db()).absolutePath() + "/Backup";
    const QString name = platform::db::backupNameFor(p.db());
    const QString target = dest + "/" + name;
    backUpSaying(p, dest, name);
    ASSERT_TRUE(madeAt(target, QDateTime::currentDateTime().addDays(-3)));
    backUpSaying(p, dest, name);
    ASSERT_TRUE(madeAt(target, QDateTime::currentDateTime().addSecs(-3600)));
    const QStringList dated = platform::db::datedBackupsOf(target);
    ASSERT_EQ(dated.size(), 1);
    const QString base = dest + "/" + QFileInfo(name).completeBaseName() + "-";
    const QDateTime written(QDate::currentDate().addDays(-2), QTime(9, 0));
    const QDateTime ahead(QDate::currentDate().addDays(30), QTime(18, 0));
    const QString future = base + ahead.toString("yyyyMMdd-HHmmss") + "." + QFileInfo(name).suffix();
    ASSERT_TRUE(QFile::rename(dated.first(), future));
    ASSERT_TRUE(madeAt(future, written));
    EXPECT_EQ(platform::db::backupMadeAt(future), written);
    const QStringList readable = platform::db::readableBackupsOf(p.db());
    ASSERT_EQ(readable.size(), 2) << readable.join(' ').toStdString();
    EXPECT_EQ(readable.first(), target);
    EXPECT_EQ(readable.last(), future);
    // Named by a past date: that date, not the file's time.
    const QDateTime named(QDate::currentDate().addDays(-5), QTime(18, 0));
    const QString past = base + named.toString("yyyyMMdd-HHmmss") + "." + QFileInfo(name).suffix();
    ASSERT_TRUE(QFile::rename(future, past));
    EXPECT_EQ(platform::db::backupMadeAt(past), named);
}

// A Backup folder copied to another disk and back without its files' times
// (as a practice that moves does it): every file made now. The backups keep
// the dates in their names: the next backup leaves the dated backups of the
// earlier days in place, and says the kept backup made when its name says.
TEST_P(Backup, ABackupFolderCopiedWithoutItsTimesKeepsItsWeek)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    ASSERT_TRUE(testinst::addPatients(*p.admin(), 1, 2));
    // Five backups on five days, a patient lost before the third: its backup before is kept.
    for (int i = 0; i < 5; ++i) {
        if (i == 2)
            ASSERT_TRUE(testinst::loseRecords(*p.admin(), "Patients", "PatientID", {"2"}));
        ASSERT_TRUE(testinst::backupMadeDaysAgo(target, 5 - i));
        backUpSaying(p, dest, name);
    }
    const QStringList kept = testinst::keptBackupsIn(dest);
    ASSERT_EQ(kept.size(), 1);
    const QStringList dated = platform::db::datedBackupsOf(target);
    ASSERT_EQ(dated.size(), 3) << QDir(dest).entryList().join(' ').toStdString();
    const QString keptMade = platform::db::backupMadeText(kept.first());
    EXPECT_EQ(keptMade, QDate::currentDate().addDays(-3).toString("M/d/yyyy") + " 6:00 PM");
    // Copied without its times: every file made now.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& f : QDir(dest).entryList(QDir::Files | QDir::Hidden))
        ASSERT_TRUE(madeAt(dest + "/" + f, now)) << f.toStdString();
    const QStringList said = backUpSaying(p, dest, name);
    const QStringList after = platform::db::datedBackupsOf(target);
    for (const QString& d : dated)
        EXPECT_TRUE(after.contains(d)) << d.toStdString() << " gone; left: " << after.join(' ').toStdString();
    EXPECT_EQ(after.size(), dated.size() + 1);
    EXPECT_FALSE(said.join('\n').contains("dated backup")) << said.join('\n').toStdString();
    EXPECT_TRUE(said.join('\n').contains("  " + kept.first() + " (made " + keptMade + "): "))
        << said.join('\n').toStdString();
    // The newest first, by their names: the one dated now, then the others as they were.
    EXPECT_EQ(after.mid(1), dated);
}

// Three backups in one day, a note's text cut between the first and the
// second (no save: the note under its key is not the one the first holds):
// the text stays in a file. The same three when an earlier version made the
// first two, leaving the first dated beside the second as a same-day one: the
// third dates the second, and the first stays, for no backup that stays holds
// the text; that is said.
TEST_P(Backup, ThreeBackupsInADayWithATextCutBetweenLeaveTheTextInAFile)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    QTemporaryDir dir;
    const QString name = platform::db::backupNameFor(p.db());
    const QString suffix = "." + QFileInfo(name).suffix();
    QString note;
    testinst::RecordsHeld ever;
    {
        auto cn = p.admin();
        ASSERT_TRUE(testinst::addPatients(*cn, 1, 1));
        note = testinst::writeNote(*cn, "1", "12", "A long history of the knee, told in full.");
        ASSERT_FALSE(note.isEmpty()) << cn->lastError().toStdString();
        ASSERT_TRUE(ever.note(*cn));
    }
    const QDate today = QDate::currentDate();
    const auto cut = [&] {
        auto cn = p.admin();
        return cn->execute("UPDATE Documents SET DocText='A long' WHERE ReferenceID=?", {note}) && ever.note(*cn);
    };
    const auto restore = [&] {
        return p.admin()->execute("UPDATE Documents SET DocText='A long history of the knee, told in full.' "
                                  "WHERE ReferenceID=?",
                                  {note});
    };
    {
        SCOPED_TRACE("three backups of this version");
        const QString dest = dir.path() + "/Backup";
        const QString target = dest + "/" + name;
        backUpSaying(p, dest, name);
        ASSERT_TRUE(cut());
        ASSERT_TRUE(madeAt(target, QDateTime(today, QTime(9, 0))));
        const QStringList second = backUpSaying(p, dest, name);
        EXPECT_TRUE(second.join('\n').contains("(1 document the practice no longer has): it is kept as "))
            << second.join('\n').toStdString();
        ASSERT_TRUE(madeAt(target, QDateTime(today, QTime(13, 0))));
        backUpSaying(p, dest, name);
        EXPECT_EQ(ever.missingFrom(dest).join(' ').toStdString(), "");
    }
    ASSERT_TRUE(restore());
    {
        SCOPED_TRACE("the first two made by an earlier version");
        const QString dest = dir.path() + "/Earlier";
        const QString target = dest + "/" + name;
        const QString first = dest + "/" + QFileInfo(name).completeBaseName() + "-" +
                              QDateTime(today, QTime(9, 0)).toString("yyyyMMdd-HHmmss") + suffix;
        backUpSaying(p, dir.path() + "/made", name);
        ASSERT_TRUE(QDir().mkpath(dest) && QFile::rename(dir.path() + "/made/" + name, first));
        ASSERT_TRUE(madeAt(first, QDateTime(today, QTime(9, 0))));
        ASSERT_TRUE(cut());
        backUpSaying(p, dir.path() + "/made", name);
        ASSERT_TRUE(QFile::rename(dir.path() + "/made/" + name, target));
        ASSERT_TRUE(madeAt(target, QDateTime(today, QTime(13, 0))));
        const QString words = backUpSaying(p, dest, name).join('\n');
        EXPECT_TRUE(QFileInfo::exists(first)) << words.toStdString();
        EXPECT_EQ(platform::db::datedBackupsOf(target).size(), 2) << QDir(dest).entryList().join(' ').toStdString();
        EXPECT_EQ(ever.missingFrom(dest).join(' ').toStdString(), "");
        EXPECT_TRUE(words.startsWith("1 dated backup beside this backup " + target + " stays past its days.\n"))
            << words.toStdString();
        EXPECT_TRUE(words.contains("The dated backup " + first + " (made " + today.toString("M/d/yyyy") +
                                   " 9:00 AM) stays past its days, for no backup that stays holds all it holds: "
                                   "1 document the practice no longer has."))
            << words.toStdString();
    }
}

// Kept backups found beside a backup, from hand or from an earlier version:
// one that a newer kept backup holds as much of every table as goes, that
// one named; one that cannot be read stays, said so, and is never taken for
// a measure. On a server the dumps an earlier version named as database
// files take the names of dumps and are measured as the others.
TEST_P(Backup, KeptBackupsAreMeasuredByTheNewerOnesThatStay)
{
    const bool server = GetParam() == Kind::PostgreSQL;
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    QTemporaryDir dir;
    const QString dest = dir.path() + "/Backup";
    const QString scratch = dir.path() + "/made";
    const QString name = platform::db::backupNameFor(p.db());
    ASSERT_EQ(name, server ? "scrivmain.dump" : "scrivmain.mdb");
    const auto backUpTo = [&](const QString& folder, const QString& file) {
        CKZVDBUpdate u;
        Events ev(u);
        EXPECT_TRUE(u.BackupDatabase(p.db(), folder, file)) << ev.exceptions.join('\n').toStdString();
        return folder + "/" + file;
    };
    // A file put in place as made at that time.
    const auto placeAs = [](const QString& from, const QString& to, const QDateTime& made) {
        ASSERT_TRUE(from.isEmpty() || QFile::rename(from, to));
        QFile f(to);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        if (from.isEmpty())
            ASSERT_TRUE(f.write("a file that is no backup") > 0 && f.flush());
        ASSERT_TRUE(f.setFileTime(made, QFileDevice::FileModificationTime));
    };
    {
        auto cn = p.admin();
        ASSERT_TRUE(testinst::addPatients(*cn, 1, 1) && testinst::addEncounter(*cn, 1) &&
                    testinst::addEncounter(*cn, 2) && testinst::addEncounter(*cn, 3))
            << cn->lastError().toStdString();
    }
    const QString one = backUpTo(scratch, "one");  // 1 patient, 3 encounters
    ASSERT_TRUE(testinst::addPatients(*p.admin(), 2, 6));
    const QString six = backUpTo(scratch, "six");  // 6 patients, 3 encounters
    ASSERT_TRUE(p.admin()->execute("DELETE FROM Encounter WHERE EncounterID=3"));
    ASSERT_TRUE(QDir().mkpath(dest));
    // (An earlier version named the server's dumps as database files: the
    // older kept one, and the one in the backup's place.)
    const QString older = dest + "/scrivmain-kept-20200101-000000.mdb";
    const QString newer = server ? dest + "/scrivmain.mdb" : dest + "/scrivmain-kept-20210101-000000.mdb";
    const QString unreadable = dest + "/scrivmain-kept-20190101-000000." + QFileInfo(name).suffix();
    ASSERT_NO_FATAL_FAILURE(placeAs(one, older, QDateTime(QDate(2020, 1, 1), QTime(0, 0))));
    ASSERT_NO_FATAL_FAILURE(placeAs(six, newer, QDateTime(QDate(2021, 1, 1), QTime(0, 0))));
    ASSERT_NO_FATAL_FAILURE(placeAs({}, unreadable, QDateTime(QDate(2019, 1, 1), QTime(0, 0))));
    CKZVDBUpdate u;
    Events ev(u);
    QStringList said;
    QObject::connect(&u, &CKZVDBUpdate::SendMessage, [&said](const QString& m) { said << m; });
    ASSERT_TRUE(u.BackupDatabase(p.db(), dest, name)) << ev.exceptions.join('\n').toStdString();
    const QString target = dest + "/" + name;
    // On the server the old names go: the one in the backup's place became the
    // backup there first, and was then kept beside the copy, as it holds more.
    const QString sixKept = server ? dest + "/scrivmain-kept-20210101-000000.dump" : newer;
    const QString oneKept = server ? dest + "/scrivmain-kept-20200101-000000.dump" : older;
    QStringList left{QFileInfo(unreadable).fileName(), QFileInfo(sixKept).fileName(), name};
    // (The one kept by this backup names, in a file of its own, the records it was kept for: none here.)
    if (server)
        left.prepend("." + QFileInfo(sixKept).fileName() + ".lost");
    EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString(), left.join(' ').toStdString());
    const QString words = said.join('\n');
    EXPECT_EQ(testinst::keptWordsProblem(words, {sixKept, unreadable}, 1).toStdString(), "");
    EXPECT_TRUE(words.contains("The kept backup " + oneKept + " is removed: the kept backup " + sixKept +
                               " holds every patient and document it held, those it was kept for as they were, and "
                               "at least as many rows of each other table."))
        << words.toStdString();
    EXPECT_TRUE(words.contains("  " + unreadable + " (made 1/1/2019 12:00 AM): it cannot be read as a backup ("))
        << words.toStdString();
    EXPECT_TRUE(words.contains("  " + sixKept + " (made 1/1/2021 12:00 AM): table Encounter (3 rows in the backup, "
                               "2 in the copy)"))
        << words.toStdString();
    if (server) {
        EXPECT_TRUE(words.contains(".\nThe earlier backups of the server database are dumps of it, named so now: " +
                                   older + " is now " + oneKept + "; " + newer + " is now " + target + ".\n"))
            << words.toStdString();
        EXPECT_TRUE(words.contains("The earlier backup held records that this one lacks (table Encounter (3 rows in "
                                   "the backup, 2 in the copy)): it is kept as " + sixKept + ", and this backup is " +
                                   target + "."))
            << words.toStdString();
    }
}

// A latest backup that cannot be read is never overwritten: it is kept beside
// the new one as a kept backup is, said, and stays. A kept backup that a newer
// one holds whole but that the system refuses to remove (a file mounted over
// itself) stays, listed with the system's reason; it goes once it can.
TEST_P(Backup, AnUnreadableBackupIsKeptAndAKeptBackupThatCannotBeRemovedIsSaidWithItsReason)
{
    Practice p(GetParam());
    ASSERT_TRUE(p.ok()) << p.inst->error().toStdString();
    const BackupPlace place(p);
    const QString &dest = place.dest, &name = place.name, &target = place.target;
    // A backup made as the programs make one; its words.
    const auto backUp = [&] {
        CKZVDBUpdate u;
        Events ev(u);
        QStringList said;
        QObject::connect(&u, &CKZVDBUpdate::SendMessage, [&said](const QString& m) { said << m; });
        EXPECT_TRUE(u.BackupDatabase(p.db(), dest, name)) << ev.exceptions.join('\n').toStdString();
        return said.join('\n');
    };
    const QByteArray noBackup = "a file that is no backup";
    ASSERT_TRUE(QDir().mkpath(dest));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(noBackup) == noBackup.size());
    }
    QString words = backUp();
    const QStringList unreadable = testinst::keptBackupsIn(dest);
    ASSERT_EQ(unreadable.size(), 1) << words.toStdString();
    {
        QFile f(unreadable.first());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), noBackup);
    }
    EXPECT_EQ(testinst::keptWordsProblem(words, unreadable, 0).toStdString(), "");
    EXPECT_TRUE(words.section('\n', 0, 0).endsWith(": 1 cannot be read.")) << words.toStdString();
    EXPECT_TRUE(words.contains("\nThe earlier backup cannot be read as a backup (it cannot be read as a practice "
                               "database): it is kept as " + unreadable.first() + ", and this backup is " + target +
                               ".\n"))
        << words.toStdString();
    // It stays, said so, beside the next one.
    words = backUp();
    EXPECT_EQ(testinst::keptBackupsIn(dest), unreadable);
    EXPECT_TRUE(words.contains("  " + unreadable.first() + " (made ")) << words.toStdString();
    EXPECT_TRUE(words.contains("): it cannot be read as a backup (")) << words.toStdString();

    // A patient lost keeps the backup that holds it; the patient back, that one is held whole.
    ASSERT_TRUE(testinst::addPatients(*p.admin(), 1, 1));
    backUp();
    ASSERT_TRUE(testinst::loseRecords(*p.admin(), "Patients", "PatientID", {"1"}));
    words = backUp();
    QStringList kept = testinst::keptBackupsIn(dest);
    kept.removeAll(unreadable.first());
    ASSERT_EQ(kept.size(), 1) << words.toStdString();
    EXPECT_TRUE(words.contains("  " + kept.first() + " (made ")) << words.toStdString();
    EXPECT_TRUE(words.contains("): 1 patient the practice no longer has\n")) << words.toStdString();
    if (QProcess::execute("mount", {"--bind", kept.first(), kept.first()}) != 0) {
        std::cout << "[  SKIPPED ] the kept backup that cannot be removed: this test cannot mount a file\n";
        return;
    }
    auto unmount = qScopeGuard([&] { QProcess::execute("umount", {"-l", kept.first()}); });
    ASSERT_TRUE(testinst::addPatients(*p.admin(), 1, 1));
    words = backUp();
    EXPECT_EQ(testinst::keptBackupsIn(dest).size(), 2) << words.toStdString();
    // (The dated backups of the same day before this one went, said so after.)
    EXPECT_TRUE(words.section('\n', 0, 0).contains(": 1 cannot be read, 1 could not be removed"))
        << words.toStdString();
    EXPECT_TRUE(words.contains("  " + kept.first() + " (made ") &&
                words.contains("): it could not be removed: " + QString::fromLocal8Bit(std::strerror(EBUSY)) +
                               " (this backup holds every patient and document it held, those it was kept for as "
                               "they were, and at least as many rows of each other table)\n"))
        << words.toStdString();
    EXPECT_EQ(words.count(" is removed: "), 0) << words.toStdString();
    // Once the system lets it go, it goes.
    unmount.dismiss();
    ASSERT_EQ(QProcess::execute("umount", {kept.first()}), 0);
    words = backUp();
    EXPECT_EQ(testinst::keptBackupsIn(dest), unreadable);
    EXPECT_TRUE(words.contains("The kept backup " + kept.first() + " is removed: this backup holds every patient and "
                               "document it held, those it was kept for as they were, and at least as many rows of "
                               "each other table."))
        << words.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, Backup, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const ::testing::TestParamInfo<Kind>& i) { return dbtest::kindName(i.param); });

TEST(BackupFile, ADamagedDatabaseIsNotPutInPlace)
{
    ensureApp();
    QTemporaryDir dir;
    const QString db = dir.path() + "/plain.mdb";
    {
        Connection cn;
        ASSERT_TRUE(cn.openFile(db, true));
        ASSERT_TRUE(cn.execute("CREATE TABLE t (a INTEGER)"));
    }
    // Not a database at all: the engine refuses it and the file stays as it was.
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'z'));
    f.close();
    const QByteArray bytes = fileHash(db);
    CKZVDBUpdate u;
    QStringList x;
    QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& s) { x << s; });
    EXPECT_FALSE(u.BackupDatabase(db, dir.path(), "tmp.mdb", true));
    EXPECT_EQ(x.size(), 1);
    EXPECT_EQ(fileHash(db), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain.mdb"});
}

// The verification step catches a copy that lost data on its way: neither the
// backup nor the database is replaced, and nothing is left behind.
TEST(BackupFile, ATruncatedCopyIsRefused)
{
    ensureApp();
    auto p = std::make_unique<Practice>(Kind::SQLite);
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    {
        auto cn = p->admin();
        ASSERT_TRUE(cn->beginTransaction());
        for (int i = 0; i < 400; ++i)
            ASSERT_TRUE(cn->execute("INSERT INTO UserDB ([Key],[Value]) VALUES (?,?)",
                                    {QString("k%1").arg(i), QString(200, 'v')}));
        ASSERT_TRUE(cn->commitTransaction());
    }
    QTemporaryDir dir;
    QFile old(dir.path() + "/copy.mdb");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older backup");
    old.close();
    const QByteArray source = fileHash(p->db());
    CKZVDBUpdate::afterCopyHook() = [](const QString& copy) {
        QFile f(copy);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.resize(f.size() / 2));
    };
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore);
        CKZVDBUpdate u;
        QStringList x;
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& s) { x << s; });
        EXPECT_FALSE(u.BackupDatabase(p->db(), dir.path(), "copy.mdb", restore));
        ASSERT_EQ(x.size(), 1);
        EXPECT_TRUE(x[0].contains("compacted copy")) << x[0].toStdString();
        EXPECT_EQ(fileHash(p->db()), source);
        QFile f(dir.path() + "/copy.mdb");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("an older backup"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.mdb"});
        EXPECT_EQ(QDir(QFileInfo(p->db()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{"scrivmain.mdb"});
    }
    CKZVDBUpdate::afterCopyHook() = {};
}

// A backup copy is private to its owner from its first byte.
TEST(BackupFile, CopiesArePrivate)
{
    ensureApp();
    auto p = std::make_unique<Practice>(Kind::SQLite);
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QTemporaryDir dir;
    QFile::Permissions seen;
    CKZVDBUpdate::afterCopyHook() = [&seen](const QString& copy) { seen = QFile::permissions(copy); };
    CKZVDBUpdate u;
    ASSERT_TRUE(u.BackupDatabase(p->db(), dir.path(), "copy.mdb", false));
    CKZVDBUpdate::afterCopyHook() = {};
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(seen & others, QFile::Permissions());
    EXPECT_EQ(QFile::permissions(dir.path() + "/copy.mdb") & others, QFile::Permissions());
    // A backups' folder the backup makes is private too, for a user whose new folders everyone may enter.
    const mode_t oldMask = ::umask(0022);
    const bool made = u.BackupDatabase(p->db(), dir.path() + "/Backup", "copy.mdb", false);
    ::umask(oldMask);
    ASSERT_TRUE(made);
    EXPECT_EQ(QFile::permissions(dir.path() + "/Backup") & (QFile::ReadOther | QFile::ExeOther), QFile::Permissions());
}


// While a server's backup waits on its dump program, the host's waiting hook
// is called (no event loop needed): here the hook itself lets the held dump go.
TEST(BackupServer, TheWaitingHookRunsWhileTheDumpRuns)
{
    SCRIV_SKIP_WITHOUT_SERVER(Kind::PostgreSQL);
    ensureApp();
    auto p = std::make_unique<Practice>(Kind::PostgreSQL);
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QTemporaryDir dir;
    const testinst::HeldServerTool dump(dir.path() + "/tools", "pg_dump");
    ASSERT_TRUE(dump.ok());
    CKZVDBUpdate u;
    Events ev(u);
    int calls = 0;
    bool releasedByHook = false;
    u.setWaitingHook([&] {
        ++calls;
        if (dump.waiting()) {
            releasedByHook = true;
            dump.release();
        }
    });
    ASSERT_TRUE(u.BackupDatabase(p->db(), dir.path() + "/backups", "copy.mdb")) << ev.exceptions.join('\n').toStdString();
    EXPECT_TRUE(releasedByHook);
    EXPECT_GT(calls, 0);
    EXPECT_TRUE(QFileInfo(dir.path() + "/backups/copy.mdb").size() > 0);
}

}  // namespace
