// The main program on upgraded databases: an older practice database, or a copy
// of a current one with the sample library, goes through the real
// `scrivmkinst --upgrade`, and the real scrivmain then logs on with the
// practice's library found.
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "CKZVDBUpdate.h"
#include "OldInstallation.h"
#include "ProgramRun.h"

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

UpgradeTool runUpgradeTool(const testinst::TestInstallation& inst, const QProcessEnvironment& extra = {})
{
    QProcessEnvironment env = inst.environment();
    for (const QString& k : extra.keys())
        env.insert(k, extra.value(k));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
            {"--upgrade", "--root", inst.root(), "--machine-settings", inst.machineSettingsFile(), "--resources",
             testinst::TestInstallation::builtResourcesDir()});
    UpgradeTool r;
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
    }
    r.output = QString::fromUtf8(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -9;
    return r;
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
    p.finish();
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
    p.finish();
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

class StoppedUpgrade : public ::testing::TestWithParam<QString> {};

// The upgrade is stopped dead (as by a power cut) while its database is put in
// place: in the middle of the checked copy, after it, and right after the old database
// was archived. The next run completes the upgrade, and the main program logs on.
TEST_P(StoppedUpgrade, NextRunCompletesItAndTheProgramLogsOn)
{
    const QString stage = GetParam();
    testinst::OldInstallation old("1", testinst::Kind::SQLite);
    ASSERT_TRUE(old.ok()) << old.error().toStdString();
    const testinst::TestInstallation& inst = old.installation();
    const QString folder = QFileInfo(inst.databasePath()).absolutePath();
    QProcessEnvironment stop;
    stop.insert("SCRIVANA_TEST_STOP_AT", stage);
    const UpgradeTool stopped = runUpgradeTool(inst, stop);
    ASSERT_EQ(stopped.exitCode, -9) << stopped.output.toStdString();
    if (stage == "archived") {
        // Stopped where a practice used to be left without its database.
        EXPECT_TRUE(stopped.output.contains(" archived as ")) << stopped.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(inst.databasePath()));
    } else {
        EXPECT_TRUE(QFileInfo::exists(inst.databasePath()));
    }

    const UpgradeTool again = runUpgradeTool(inst);
    ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_EQ(again.output.contains("was completed."), stage != "copying") << again.output.toStdString();
    // One archive of the old database; nothing of the run left beside the database.
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*"}), QStringList{"scrivmainArchiveV1.MDB"});
    EXPECT_EQ(QDir(folder).entryList({"*.pending", "*Upgraded.MDB", "convert.mdb", ".*.part"}, QDir::Files | QDir::Hidden),
              QStringList());
    EXPECT_FALSE(QFileInfo::exists(inst.root() + "/KZV1_NEW.MDW"));
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin->isOpen()) << admin->lastError().toStdString();
    EXPECT_EQ(admin->scalar("select [Value] from ProgUtils where [Key]='DBVersion'").toString(), "5");
    admin.reset();
    expectLogOnWithLibrary(inst, "ENT");
}

INSTANTIATE_TEST_SUITE_P(Stages, StoppedUpgrade,
                         ::testing::Values(QString("copying"), QString("staged"), QString("archived")),
                         [](const auto& info) { return info.param.toStdString(); });

}  // namespace
