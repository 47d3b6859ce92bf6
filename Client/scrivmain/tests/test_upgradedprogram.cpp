// The main program on upgraded databases: an older practice database, or a copy
// of a current one with the sample library, goes through the real
// `scrivmkinst --upgrade`, and the real scrivmain then logs on with the
// practice's library found; an older practice's pictures print after it.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "LinkFile.h"
#include "Recordset.h"
#include "OldInstallation.h"
#include "PreviewControl.h"
#include "ProgramRun.h"
#include "Sessions.h"
#include "document/CLoadedDoc.h"
#include "document/CStyleGroup.h"
#include "document/VSViewModule.h"
#include "startup/mainModule_lookups.h"

namespace {

const QString kNoLibrary = "Scrivana requires specialty libraries before it will run properly.";
const QString kNipProblems = "The following problems occurred when loading the NIP controls:";

// The folder of the sample library as the library installer ships it.
QString sampleLibraryFile()
{
    return qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/resources/library/delivery/familypractice/famprac.mdb";
}

// A current installation with the sample library installed by the library installer's own job.
bool installSampleLibrary(const testinst::TestInstallation& inst, QString* why)
{
    inst.applyToThisProcess();
    CKZVDBUpdate u;
    QStringList failures;
    QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& e) { failures << e; });
    u.setLibSpecialty("FamilyPractice");
    u.setLibIndustry("Medical");
    u.setVersionNumber("1");
    u.setStubName("famprac");
    u.setResultDB(inst.databasePath());
    if (!u.setLibraryDB(sampleLibraryFile())) {
        *why = u.lastPutError();
        return false;
    }
    u.setLogFileName(inst.programDir() + "/dblog.txt");
    const bool ok = u.UpdateLibrary();
    *why = failures.join('\n');
    return ok;
}

struct UpgradeTool {
    int exitCode = -1;
    QString output;
};

// A job of the installation maker (--upgrade, --check-version) on the installation.
UpgradeTool runSchemaJob(const testinst::TestInstallation& inst, const QString& job,
                         const QProcessEnvironment& extra = {})
{
    QProcessEnvironment env = inst.environment();
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
            {job, "--root", inst.root(), "--machine-settings", inst.machineSettingsFile(), "--resources",
             testinst::TestInstallation::builtResourcesDir()});
    UpgradeTool r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }
    r.output = QString::fromUtf8(p.readAll());
    // A signal's end is its number negated: the tests' own stop is SIGKILL (-9), a crash another.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -p.exitCode();
    return r;
}

UpgradeTool runUpgradeTool(const testinst::TestInstallation& inst, const QProcessEnvironment& extra = {})
{
    return runSchemaJob(inst, "--upgrade", extra);
}

// The real main program logs on as the installation's user and reaches its
// main window without the missing-library box; the user's specialty is the library's.
void expectLogOnWithLibrary(const testinst::TestInstallation& inst, const QString& specialty)
{
    ptest::Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On"});
    ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + ".", 60000))
        << p.dailyLog().toStdString() << p.transcript().join("\n").toStdString();
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    const QString shown = p.transcript().join("\n");
    EXPECT_FALSE(shown.contains(kNoLibrary)) << shown.toStdString();
    // The NIP panel is built at every log-on from the practice's field groups.
    EXPECT_FALSE(shown.contains(kNipProblems)) << shown.toStdString();
    auto cn = inst.connectAsUser();
    ASSERT_TRUE(cn && cn->isOpen());
    EXPECT_EQ(cn->scalar("select [Value] from UserDB where [Key]=?", {inst.userName() + "_SPECIALTY"}).toString(),
              specialty);
}

class UpgradedProgram : public ::testing::TestWithParam<QString> {};


// Each older version, and a current database with the sample library ("demo").
TEST_P(UpgradedProgram, MainProgramLogsOnWithTheLibrary)
{
    const QString version = GetParam();
    std::unique_ptr<testinst::OldInstallation> old;
    std::unique_ptr<testinst::TestInstallation> current;
    QString specialty = "ENT";
    if (version == "demo") {
        current = std::make_unique<testinst::TestInstallation>();
        ASSERT_TRUE(current->ok()) << current->error().toStdString();
        QString why;
        ASSERT_TRUE(installSampleLibrary(*current, &why)) << why.toStdString();
        specialty = "FamilyPractice";
    } else {
        old = std::make_unique<testinst::OldInstallation>(version, testinst::Kind::SQLite);
        ASSERT_TRUE(old->ok()) << old->error().toStdString();
    }
    const testinst::TestInstallation& inst = current ? *current : old->installation();
    const UpgradeTool run = runUpgradeTool(inst);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
    EXPECT_EQ(admin->scalar("select [Value] from ProgUtils where [Key]='DBVersion'").toString(), "5");
    EXPECT_EQ(admin->scalar("select Count(*) from Lib where libtype='template'").toInt(), 1);
    admin.reset();
    expectLogOnWithLibrary(inst, specialty);
}

INSTANTIATE_TEST_SUITE_P(Sources, UpgradedProgram,
                         ::testing::Values(QString("1"), QString("2"), QString("3"), QString("3.00003"), QString("4"),
                                           QString("5"), QString("demo")),
                         [](const auto& info) {
                             QString v = info.param;
                             v.replace('.', '_');
                             return "V" + v.toStdString();
                         });

class OlderDatabase : public ::testing::TestWithParam<QString> {};

// An older database not upgraded yet: while debugging the program lets the
// version check be overridden, and its main window builds the NIP panel from
// the practice's field groups without a box about them.
TEST_P(OlderDatabase, OverriddenLogOnShowsNoNipProblems)
{
    testinst::OldInstallation old(GetParam(), testinst::Kind::SQLite);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    const testinst::TestInstallation& inst = old.installation();
    QProcessEnvironment debugging;
    debugging.insert("Debugging", "True");
    ptest::Program p(inst);
    p.start({inst.root(), inst.userName(), inst.password(), "Log On", "Yes"}, debugging);
    ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + ".", 60000))
        << p.dailyLog().toStdString() << p.transcript().join("\n").toStdString();
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    const QString shown = p.transcript().join("\n");
    // A version-5 database needs no override; the older ones ask for it.
    EXPECT_EQ(shown.contains("Programmer: Do you want to override?"), GetParam() != "5") << shown.toStdString();
    EXPECT_FALSE(shown.contains(kNipProblems)) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sources, OlderDatabase,
                         ::testing::Values(QString("1"), QString("2"), QString("3"), QString("3.00003"), QString("4"),
                                           QString("5")),
                         [](const auto& info) {
                             QString v = info.param;
                             v.replace('.', '_');
                             return "V" + v.toStdString();
                         });

class OlderPictures : public ::testing::TestWithParam<testinst::Kind> {};

// The preview of a document as the main program makes it, in this process on
// the installation; its pages' picture count, and the boxes shown on the way.
int previewPictures(const testinst::TestInstallation& inst, const QString& key, QString* shown)
{
    inst.applyToThisProcess();
    setupApplicationInfo();
    stest::resetProcessValues();
    QString why;
    bLogInit("Scrivana", "RA", why);
    gVars = std::make_shared<CKZVVars>();
    gVars->setConnection(std::shared_ptr<platform::db::Connection>(inst.connectAsUser().release()));
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->LoadUser(inst.userName());
    gProgramDir = inst.programDir();
    gSharedDir = inst.root();
    gOpenPatientSource(&why);
    gLoadPatientFieldNames();
    gNewStyleGroup();
    int pictures = -1;
    {
        preview::PreviewControl vs;
        connectVSViewEvents(&vs, "frmEditor");
        CLoadedDoc d;
        if (d.LoadDocumentFromDB(key) && RenderDocument(&vs, d)) {
            pictures = 0;
            for (int p = 1; p <= vs.pageCount(); ++p)
                for (const auto& i : vs.page(p).items)
                    pictures += i.kind == preview::DisplayItem::Picture ? 1 : 0;
        }
        d.UnLockDocument();
    }
    *shown = stest::transcriptText();
    gStyleGroup.reset();
    gCurrentCfg.reset();
    stest::resetProcessValues();
    vLogClose();
    return pictures;
}

// An older practice whose pictures were stored by full paths outside its shared
// folder: the upgrade copies each picture it can read into the shared folder's
// pictures and stores that name; what it cannot read or may not write is listed
// and left as it was; the document's preview then draws its picture.
TEST_P(OlderPictures, UpgradeBringsThemIntoTheSharedFolderAndThePreviewDrawsThem)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam() == testinst::Kind::PostgreSQL ? 1 : 0);
    testinst::OldInstallation old("4", GetParam());
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    const testinst::TestInstallation& inst = old.installation();
    QTemporaryDir elsewhere;  // a folder of the workstation, outside the installation
    ASSERT_TRUE(elsewhere.isValid());
    QImage knee(40, 30, QImage::Format_RGB32);
    knee.fill(Qt::darkRed);
    const QString outsidePicture = elsewhere.path() + "/knee.png";
    ASSERT_TRUE(knee.save(outsidePicture));
    ASSERT_TRUE(QDir().mkpath(inst.attachmentsDir()));
    const QString attachedPicture = inst.attachmentsDir() + "/xray.png";
    ASSERT_TRUE(knee.save(attachedPicture));
    const QString notAPicture = elsewhere.path() + "/notes.txt";
    {
        QFile f(notAPicture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QString missing = elsewhere.path() + "/gone.png";
    const QString otherSystem = "C:\\Pictures\\old.bmp";
    struct Row {
        int id;
        QString key;
        QString stored;
        QString after;     // the name stored after the upgrade
        QString listed;    // what the upgrade's log says of it; empty when nothing
    };
    const QList<Row> rows = {
        {1, "D1", outsidePicture, "pictures/D1-1.png", ""},
        {2, "D2", missing, missing, "The picture " + missing + " of document D2 could not be read"},
        {3, "D2", attachedPicture, attachedPicture, ""},
        {4, "D4", notAPicture, notAPicture, "The picture " + notAPicture + " of document D4 could not be read"},
        {5, "../D5", outsidePicture, outsidePicture, "The picture " + outsidePicture + " of document ../D5 could not be copied"},
        {6, "D4", "pictures/kept.png", "pictures/kept.png", ""},
        {7, "D2", otherSystem, otherSystem, "The picture " + otherSystem + " of document D2 could not be read"},
    };
    {
        auto admin = old.connectAsAdmin();
        ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
        for (const Row& r : rows)
            ASSERT_TRUE(admin->execute("INSERT INTO Pictures (ID,referenceID,Filename,ident,PicNum) VALUES (?,?,?,?,?)",
                                       {r.id, r.key, r.stored, QString::number(r.id), r.id}))
                << admin->lastError().toStdString();
        // The exam with its print information, as the older program kept it, showing picture 1.
        ASSERT_TRUE(admin->execute("UPDATE Documents SET DocText=? WHERE ReferenceID='D1'",
                                   {QString("Patient's knee is stable.\r\n") + QChar(0x00AB) + "PIC:1" + QChar(0x00BB)}));
        ASSERT_TRUE(admin->execute(
            "INSERT INTO printinfo (referenceID,docprinted,envprinted,finalized,docdate,printCfgID) VALUES (?,?,?,?,?,?)",
            {"D1", 0, 0, 0, "3/4/2004", 1}))
            << admin->lastError().toStdString();
    }

    const UpgradeTool run = runUpgradeTool(inst);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
    for (const Row& r : rows) {
        EXPECT_EQ(admin->scalar("SELECT Filename FROM Pictures WHERE ID=?", {r.id}).toString(), r.after) << r.id;
        if (!r.listed.isEmpty())
            EXPECT_TRUE(run.output.contains(r.listed)) << r.id << "\n" << run.output.toStdString();
        else
            EXPECT_FALSE(run.output.contains(r.stored + " of document " + r.key)) << r.id << "\n" << run.output.toStdString();
    }
    admin.reset();
    // The copy is the picture, in the shared folder; the outside one is only read.
    QFile copy(inst.root() + "/pictures/D1-1.png"), original(outsidePicture);
    EXPECT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly) &&
                copy.readAll() == original.readAll());
    // Nothing of the key that would climb out of pictures was written anywhere.
    EXPECT_EQ(QDir(inst.root() + "/pictures").entryList(QDir::Files), QStringList{"D1-1.png"});
    EXPECT_FALSE(QFileInfo::exists(inst.root() + "/D5-1.png"));

    QString shown;
    EXPECT_EQ(previewPictures(inst, "D1", &shown), 1) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Was not able to find image file")) << shown.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, OlderPictures,
                         ::testing::Values(testinst::Kind::SQLite, testinst::Kind::PostgreSQL),
                         [](const auto& info) {
                             return info.param == testinst::Kind::SQLite ? std::string("SQLite")
                                                                         : std::string("PostgreSQL");
                         });

// The server databases whose names start with `prefix`.
QStringList serverDatabases(const QString& prefix)
{
    QStringList names;
    platform::db::Connection admin;
    if (!admin.openServer(dbtest::serverLink("postgres"), dbtest::superUser(), QString()))
        return {"(the server cannot be reached)"};
    platform::db::Recordset rs;
    QString error;
    if (rs.open(admin, "SELECT datname FROM pg_database ORDER BY datname", {}, platform::db::Recordset::Static, &error))
        for (; !rs.eof(); rs.moveNext())
            if (rs.value(0).toString().startsWith(prefix))
                names << rs.value(0).toString();
    return names;
}

// Drops the server databases an upgrade made (the installation drops only its own).
struct MadeOnServer {
    QString prefix;
    ~MadeOnServer()
    {
        if (!prefix.isEmpty())
            for (const QString& n : serverDatabases(prefix))
                dbtest::serverAdmin("DROP DATABASE IF EXISTS " + n + " WITH (FORCE)");
    }
};

QString serverDatabaseOf(const testinst::TestInstallation& inst)
{
    platform::db::ServerLink link;
    return platform::db::readLinkFile(inst.databasePath(), link) ? link.database : QString();
}

struct StopCase {
    QString stage;
    testinst::Kind kind;
};

class StoppedUpgrade : public ::testing::TestWithParam<StopCase> {};

// The upgrade is stopped dead (as by a power cut) on its way: while it backs
// up the database, in the middle of the checked copy, after it, after the
// workgroup was swapped and right after the old database was archived. A run
// stopped before the archive is undone by the next one, which upgrades afresh
// what the practice wrote since; one stopped after it is completed. Nothing of
// the stopped run is left, and the main program logs on.
TEST_P(StoppedUpgrade, NextRunEndsItAndTheProgramLogsOn)
{
    const QString stage = GetParam().stage;
    const bool server = GetParam().kind == testinst::Kind::PostgreSQL;
    if (server && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::OldInstallation old("1", GetParam().kind);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    const testinst::TestInstallation& inst = old.installation();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    const QString base = serverDatabaseOf(inst);
    MadeOnServer made{server ? base + "_u" : QString()};
    QProcessEnvironment stop;
    stop.insert("SCRIVANA_TEST_STOP_AT", stage);
    const UpgradeTool stopped = runUpgradeTool(inst, stop);
    ASSERT_EQ(stopped.exitCode, -9) << stopped.output.toStdString();
    // "moved": the old database has its archive name, its mark not yet committed.
    const bool beforeArchive = stage != "archived" && stage != "moved";
    if (beforeArchive) {
        // The practice goes on with its database, which is still in place.
        ASSERT_TRUE(QFileInfo::exists(inst.databasePath()));
        auto admin = inst.connectAsAdmin();
        ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
        ASSERT_TRUE(admin->execute("INSERT INTO Patients(PatientID,lastName) VALUES('AK1','Written after the stop')"))
            << admin->lastError().toStdString();
    } else {
        // Stopped where a practice used to be left without its database.
        EXPECT_EQ(stopped.output.contains(" archived as "), stage == "archived") << stopped.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(inst.databasePath()));
        // The version check and the main program's log-on say the upgrade
        // was stopped, and what completes it; the log-on shows no help
        // advising a restore or a new database.
        const QString said = "An upgrade of the database " + inst.databasePath() + " was stopped before it was complete";
        const QString completes = "scrivmkinst --upgrade --root " + inst.root() + " --machine-settings " +
                                  inst.machineSettingsFile();
        const UpgradeTool check = runSchemaJob(inst, "--check-version");
        EXPECT_EQ(check.exitCode, 3) << check.output.toStdString();
        EXPECT_TRUE(check.output.contains(said) && check.output.contains(completes)) << check.output.toStdString();
        ptest::Program p(inst);
        p.start({inst.root(), inst.userName(), inst.password(), "Log On", "OK"});
        EXPECT_GE(p.finish(60000), 0);
        const QString shown = p.transcript().join("\n");
        EXPECT_TRUE(shown.contains("MsgBox.Exclamation\tScrivana\t" + said)) << shown.toStdString();
        EXPECT_TRUE(shown.contains(completes)) << shown.toStdString();
        EXPECT_FALSE(shown.contains("Can't find the specified database")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("\nHelp\t")) << shown.toStdString();
    }
    // The note the stopped run left is the installation's own file: its owner's alone.
    const QString note = folder + "/scrivmainUpgrade.pending";
    EXPECT_EQ(QFileInfo::exists(note), server || (stage != "backup" && stage != "copying"));
    struct stat noteStat = {};
    if (::stat(QFile::encodeName(note).constData(), &noteStat) == 0)
        EXPECT_EQ(noteStat.st_mode & 0077, 0u) << std::oct << noteStat.st_mode;

    const UpgradeTool again = runUpgradeTool(inst);
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_EQ(again.output.contains("was completed."), !beforeArchive) << again.output.toStdString();
    const bool noted = stage == "staged" || stage == "swapped" || (server && beforeArchive);
    EXPECT_EQ(again.output.contains("was undone"), noted) << again.output.toStdString();
    // One archive of the old database; nothing of the run left beside the database or its backup.
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*"}), QStringList{"scrivmainArchiveV1.MDB"});
    EXPECT_EQ(QDir(folder).entryList({"*.pending", "*Upgraded.MDB", "convert.mdb", ".*.part"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_EQ(QDir(folder + "/Backup").entryList({".*.part"}, QDir::Files | QDir::Hidden), QStringList());
    EXPECT_FALSE(QFileInfo::exists(inst.root() + "/KZV1_NEW.MDW"));
    if (server) {
        // The database the stopped run built is gone: only the upgraded one is there beside the old one.
        const QString upgraded = serverDatabaseOf(inst);
        EXPECT_TRUE(upgraded.startsWith(base + "_u")) << upgraded.toStdString();
        EXPECT_EQ(serverDatabases(base + "_u"), QStringList{upgraded});
    }
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
    EXPECT_EQ(admin->scalar("select [Value] from ProgUtils where [Key]='DBVersion'").toString(), "5");
    EXPECT_EQ(admin->scalar("select Count(*) from Patients where PatientID='AK1'").toInt(), beforeArchive ? 1 : 0);
    admin.reset();
    // The archive names the practice's database, however the run that made it ended.
    platform::db::Connection archive;
    ASSERT_TRUE(server ? archive.open(folder + "/scrivmainArchiveV1.MDB", inst.workgroupPath(), inst.adminUser(),
                                      inst.adminPassword())
                       : archive.openFile(folder + "/scrivmainArchiveV1.MDB"))
        << archive.lastError().toStdString();
    EXPECT_EQ(platform::db::archivedFor(archive), server ? serverDatabaseOf(inst) : inst.databasePath());
    expectLogOnWithLibrary(inst, "ENT");
}

INSTANTIATE_TEST_SUITE_P(Stages, StoppedUpgrade,
                         ::testing::Values(StopCase{"backup", testinst::Kind::SQLite},
                                           StopCase{"copying", testinst::Kind::SQLite},
                                           StopCase{"staged", testinst::Kind::SQLite},
                                           StopCase{"swapped", testinst::Kind::SQLite},
                                           StopCase{"moved", testinst::Kind::SQLite},
                                           StopCase{"archived", testinst::Kind::SQLite},
                                           StopCase{"steps", testinst::Kind::PostgreSQL},
                                           StopCase{"swapped", testinst::Kind::PostgreSQL},
                                           StopCase{"moved", testinst::Kind::PostgreSQL},
                                           StopCase{"archived", testinst::Kind::PostgreSQL}),
                         [](const auto& info) {
                             return info.param.stage.toStdString() +
                                    (info.param.kind == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL");
                         });

// Completing an upgrade stopped after the archive fails while something stands
// in the database's place: the tool says the upgrade is still pending (not
// that the database is unchanged), keeps what completes it, and the next run
// after the cause is gone completes it.
TEST(StoppedUpgrade, ACompletionThatFailsSaysTheUpgradeIsStillPending)
{
    testinst::OldInstallation old("1", testinst::Kind::SQLite);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    const testinst::TestInstallation& inst = old.installation();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    QProcessEnvironment stop;
    stop.insert("SCRIVANA_TEST_STOP_AT", "archived");
    ASSERT_EQ(runUpgradeTool(inst, stop).exitCode, -9);
    ASSERT_TRUE(QDir().mkpath(inst.databasePath()));

    const UpgradeTool failed = runUpgradeTool(inst);
    EXPECT_EQ(failed.exitCode, 1) << failed.output.toStdString();
    EXPECT_TRUE(failed.output.contains("the upgrade of " + inst.databasePath() + " is still pending"))
        << failed.output.toStdString();
    EXPECT_FALSE(failed.output.contains("is unchanged")) << failed.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainUpgrade.pending"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainUpgraded.MDB"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV1.MDB"));

    ASSERT_TRUE(QDir(inst.databasePath()).removeRecursively());
    const UpgradeTool again = runUpgradeTool(inst);
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_TRUE(again.output.contains("was completed.")) << again.output.toStdString();
    expectLogOnWithLibrary(inst, "ENT");
}

// A practice of version 4 (its library "ENT") on each backend; on a server
// what its upgrades make there goes with the test.
class FromVersionFour : public ::testing::TestWithParam<testinst::Kind> {
protected:
    void SetUp() override
    {
        server = GetParam() == testinst::Kind::PostgreSQL;
        if (server && !dbtest::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        old = std::make_unique<testinst::OldInstallation>("4", GetParam());
        ASSERT_TRUE(old->ok()) << old->error().toStdString();
        folder = QFileInfo(old->installation().databasePath()).absolutePath();
        base = serverDatabaseOf(old->installation());
        made.prefix = server ? base + "_u" : QString();
    }
    bool server = false;
    std::unique_ptr<testinst::OldInstallation> old;
    QString folder, base;
    MadeOnServer made;
};

class UpgradedAgain : public FromVersionFour {};

// One practice upgraded five times in a row (the first from an older version,
// then again and again, each time stamped with the older version so that
// there is work to do), the main program logging on after each. The server
// database's name stays the practice's base name with one stamp; the
// archives' names count from their base name.
TEST_P(UpgradedAgain, FiveUpgradesInARowEachEndInALogOn)
{
    const testinst::TestInstallation& inst = old->installation();
    const QRegularExpression upgradedName("^" + QRegularExpression::escape(base) + "_u[0-9]{12}[0-9]?$");
    QStringList names;
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("upgrade " + std::to_string(round));
        if (round > 1) {
            auto admin = inst.connectAsAdmin();
            ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(admin.get(), "ProgUtils", "DBVersion", "4"));
        }
        const UpgradeTool run = runUpgradeTool(inst);
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
        if (server) {
            const QString name = serverDatabaseOf(inst);
            EXPECT_TRUE(upgradedName.match(name).hasMatch()) << name.toStdString();
            EXPECT_FALSE(names.contains(name)) << name.toStdString();
            names << name;
        }
        expectLogOnWithLibrary(inst, "ENT");
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*"}, QDir::Files, QDir::Name),
              (QStringList{"scrivmainArchiveV4-1.MDB", "scrivmainArchiveV4-2.MDB", "scrivmainArchiveV4-3.MDB",
                           "scrivmainArchiveV4-4.MDB", "scrivmainArchiveV4.MDB"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, UpgradedAgain, ::testing::Values(testinst::Kind::SQLite, testinst::Kind::PostgreSQL),
                         [](const auto& info) { return info.param == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL"; });

class ArchivedDatabase : public FromVersionFour {};

// After an upgrade the workstation starts again with what its log-on form
// remembers, which leads to the archived database: on a server the Share
// Name (the old database's name), on a file practice a folder holding the
// archive. The real main program refuses that log-on and names the practice's
// database; started again with that name remembered, it logs on.
TEST_P(ArchivedDatabase, ALogOnToItIsRefusedWithThePracticesDatabaseNamed)
{
    const testinst::TestInstallation& inst = old->installation();
    const QString archivedDb = base;
    const UpgradeTool run = runUpgradeTool(inst);
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    QTemporaryDir elsewhere;
    // The server (or folder) and Share Name the form remembers, the practice's
    // database now, and the log-on that reaches it.
    QString rememberedServer, rememberedShare, current, currentServer, currentShare;
    if (server) {
        platform::db::ServerLink link;
        ASSERT_TRUE(platform::db::readLinkFile(inst.databasePath(), link));
        current = link.database;
        ASSERT_NE(current, archivedDb);
        rememberedServer = currentServer = link.host + ":" + QString::number(link.port);
        rememberedShare = archivedDb;
        currentShare = current;
    } else {
        // A folder of the practice's as it was before the upgrade, holding the archive.
        ASSERT_TRUE(QDir().mkpath(elsewhere.path() + "/Database"));
        ASSERT_TRUE(QFile::copy(folder + "/scrivmainArchiveV4.MDB", elsewhere.path() + "/Database/scrivmain.mdb"));
        ASSERT_TRUE(QFile::copy(inst.workgroupPath(), elsewhere.path() + "/KZV1.MDW"));
        current = inst.databasePath();
        rememberedServer = elsewhere.path();
        currentServer = inst.root();
    }
    inst.applyToThisProcess();
    // The main program started with what the form remembers, the user's name and password typed.
    const auto startWithRemembered = [&](ptest::Program& p, const QString& server, const QString& share) {
        SaveSetting("scrivmain.exe", "Startup", "NetworkOption", share.isEmpty() ? "1" : "0");
        SaveSetting("scrivmain.exe", "Startup", "SERVER_NAME", server);
        SaveSetting("scrivmain.exe", "Startup", "SHARE_NAME", share);
        p.start({"<Keep>", inst.userName(), inst.password(), "Log On", "OK"});
    };
    const QString refused = "This database was archived by an upgrade and takes no more work.  The practice's "
                            "database is now " + current + ": please log on to it.";
    {
        // Refused, and the form is left (Cancel) with nothing more to answer.
        ptest::Program p(inst);
        ASSERT_NO_FATAL_FAILURE(startWithRemembered(p, rememberedServer, rememberedShare));
        EXPECT_GE(p.finish(60000), 0);
        const QStringList shown = p.transcript();
        ASSERT_GE(shown.size(), 2) << shown.join("\n").toStdString();
        EXPECT_TRUE(shown[0].startsWith("Form\t") &&
                    shown[0].contains("server=" + rememberedServer + "\\nshare=" + rememberedShare))
            << shown[0].toStdString();
        EXPECT_EQ(shown[1], "MsgBox.Exclamation\tScrivana\t" + refused + "\tOK\tOK");
        EXPECT_FALSE(p.dailyLog().contains("Logged on as")) << p.dailyLog().toStdString();
    }
    // The practice's database, as named, logs on.
    ptest::Program p(inst);
    ASSERT_NO_FATAL_FAILURE(startWithRemembered(p, currentServer, currentShare));
    ASSERT_TRUE(p.waitForLog("frmEditor::Form_Load: Logged on as " + inst.userName() + ".", 60000))
        << p.dailyLog().toStdString() << p.transcript().join("\n").toStdString();
    p.terminate();
    EXPECT_EQ(p.finish(), 0);
    EXPECT_FALSE(p.transcript().join("\n").contains(refused)) << p.transcript().join("\n").toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchivedDatabase,
                         ::testing::Values(testinst::Kind::SQLite, testinst::Kind::PostgreSQL),
                         [](const auto& info) { return info.param == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL"; });

// An update under way holds its database against log-ons: the real main
// program's log-on says so, naming the update, and logs on to nothing; once
// the update has let go, the same log-on goes through.
class DuringAnUpdate : public ::testing::TestWithParam<testinst::Kind> {};

TEST_P(DuringAnUpdate, ALogOnIsRefusedUntilTheUpdateHasLetGo)
{
    if (GetParam() == testinst::Kind::PostgreSQL && !dbtest::serverAvailable())
        GTEST_SKIP() << "no PostgreSQL server for this run";
    testinst::Options o;
    o.kind = GetParam();
    testinst::TestInstallation inst(o);
    ASSERT_TRUE(inst.ok()) << inst.error().toStdString();
    QString why;
    ASSERT_TRUE(installSampleLibrary(inst, &why)) << why.toStdString();
    // The update's own session, as the updates take it.
    auto updating = inst.connectAsAdmin();
    ASSERT_TRUE(updating && updating->isOpen());
    auto hold = std::make_unique<platform::db::UpdateHold>();
    ASSERT_TRUE(hold->take(*updating, &why)) << why.toStdString();
    // A second update is refused while the first holds the database.
    {
        auto another = inst.connectAsAdmin();
        platform::db::UpdateHold second;
        EXPECT_FALSE(second.take(*another, &why));
        EXPECT_TRUE(why.startsWith("Another update of this database is under way")) << why.toStdString();
    }
    const QString refused = platform::db::updateUnderWayText(platform::db::sessionName());
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        ptest::Program p(inst);
        p.start({inst.root(), inst.userName(), inst.password(), "Log On", "OK"});
        EXPECT_GE(p.finish(60000), 0);
        const QStringList shown = p.transcript();
        ASSERT_GE(shown.size(), 2) << shown.join("\n").toStdString();
        EXPECT_EQ(shown[1], "MsgBox.Exclamation\tScrivana\t" + refused + "\tOK\tOK") << shown.join("\n").toStdString();
        EXPECT_FALSE(p.dailyLog().contains("Logged on as")) << p.dailyLog().toStdString();
    }
    hold.reset();
    expectLogOnWithLibrary(inst, "FamilyPractice");
}

INSTANTIATE_TEST_SUITE_P(Backends, DuringAnUpdate, ::testing::Values(testinst::Kind::SQLite, testinst::Kind::PostgreSQL),
                         [](const auto& info) { return info.param == testinst::Kind::SQLite ? "SQLite" : "PostgreSQL"; });

}  // namespace
