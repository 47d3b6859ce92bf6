// The whole program: the real setup binary started in a copy of the sample
// library's delivery folder against a test installation, unattended.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "Connection.h"
#include "PracticeDatabase.h"
#include "ShareMount.h"
#include "SetupList.h"
#include "TestInstallation.h"
#include "settings.h"
#include "ui.h"
#include "BuildPaths.h"

namespace {

using testinst::Kind;

// A variable that is set but empty counts as no server. This looks at the setting alone and tries
// no connection, so a server named but unreachable makes the tests fail, not skip.
bool serverAvailable() { return !qEnvironmentVariable("SCRIVANA_PG_HOST").isEmpty(); }

// Gives each test its own installation of the parameter's database kind and its own copy of the
// delivery folder. A test may alter either one, then calls runSetup and judges the separate
// process by what it leaves behind: exit code, program log, transcript of boxes and forms, and
// rows in the practice database. Expected values come from the delivered list and library.
class SetupProgram : public ::testing::TestWithParam<Kind> {
protected:
    // Stays null when SetUp skips the test.
    std::unique_ptr<testinst::TestInstallation> inst;
    QTemporaryDir tmp;
    QString delivery;
    setuplist::LibraryList list;
    // Set by a run that ended in time; a run that returns -1 leaves the text of the run before it.
    QString stdErr;

    void SetUp() override
    {
        // Comes before the installation is built, so a run without a server does not try to make a
        // PostgreSQL practice.
        if (GetParam() == Kind::PostgreSQL && !serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for this run";
        testinst::Options opt;
        opt.kind = GetParam();
        inst = std::make_unique<testinst::TestInstallation>(opt);
        // A fatal failure in SetUp keeps the test body from running, so the tests use inst without
        // checking it.
        ASSERT_TRUE(inst->ok()) << inst->error().toStdString();
        // A copy, so that a test may change what the folder holds.
        delivery = tmp.filePath("familypractice");
        ASSERT_TRUE(QDir().mkpath(delivery));
        // Takes the plain files of the top level; subfolders are not copied.
        const QDir src(QString::fromUtf8(SETUP_SAMPLE_DELIVERY));
        for (const QString& name : src.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(src.filePath(name), QDir(delivery).filePath(name))) << name.toStdString();
        setuplist::ReadError err;
        // Read once, from the untouched copy. Tests that later delete or rewrite the list file
        // still use these values to say what should or should not be in the practice.
        ASSERT_TRUE(setuplist::readSetupList(setuplist::findSetupList(delivery), list, err));
    }

    QString transcriptPath() const { return tmp.filePath("transcript.txt"); }

    // Runs the installer to its end; the exit code, -1 when it did not end by
    // itself, -2 when a signal ended it, -3 when it left a connection for the
    // end of its application object to close.
    int runSetup(const QMap<QString, QString>& environment = {})
    {
        // Opening for writing empties the file, so each run starts with no prepared answers.
        QFile answers(tmp.filePath("answers.txt"));
        answers.open(QIODevice::WriteOnly);
        answers.close();
        QProcessEnvironment env = inst->environment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("SCRIVANA_UI_ANSWERS", answers.fileName());
        env.insert("SCRIVANA_UI_TRANSCRIPT", transcriptPath());
        env.remove("Debugging");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        // The caller's values go in last and replace those of the same name; this is how a test
        // points the installer at other settings files.
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess p;
        p.setProcessEnvironment(env);
        // No arguments are passed; the program finds its list and library through its working
        // directory.
        p.setWorkingDirectory(delivery);
        p.start(QString::fromUtf8(SETUP_PATH), {});
        // A program that could not be started also gives -1.
        if (!p.waitForStarted(10000))
            return -1;
        // Three minutes for the whole installation. After the kill, the second wait lets the
        // process end before its QProcess object is destroyed.
        if (!p.waitForFinished(180000)) {
            p.kill();
            p.waitForFinished(5000);
            return -1;
        }
        stdErr = QString::fromUtf8(p.readAllStandardError());
        // Checked first because an exit code means something only after a normal exit.
        if (p.exitStatus() != QProcess::NormalExit)
            return -2;
        // The message outranks the exit code: a run that installed everything and returned 0 still
        // gives -3 and fails a test expecting 0.
        return stdErr.contains("was still held when") ? -3 : p.exitCode();
    }
    QString log() const
    {
        // A missing log reads as empty text, so a check that some line is absent passes without a
        // log; the checks for lines that must be there catch that.
        QFile f(inst->programDir() + "/dblog.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString transcript() const
    {
        QFile f(transcriptPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    long count(platform::db::Connection& cn, const QString& sql, const QVariantList& params = {})
    {
        bool ok = false;
        const QVariant v = cn.scalar(sql, params, &ok);
        // A failed query is recorded here, so its result cannot pass for a true count of zero.
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << cn.lastError().toStdString();
        return v.toLongLong();
    }
    long libraryCount(const QString& table)
    {
        platform::db::Connection lib;
        EXPECT_TRUE(lib.openFile(QDir(delivery).filePath(list.stubName + ".mdb"), false)) << lib.lastError().toStdString();
        // The table name is joined into the text because SQL takes no parameter for an identifier;
        // the specialty is bound as a value.
        return count(lib, "SELECT COUNT(*) FROM [" + table + "] WHERE [specialty] = ?", {list.specialty});
    }
};

TEST_P(SetupProgram, InstallsTheSampleLibraryUnattended)
{
    // Counted in the delivered library before the installer runs, so the expected numbers follow
    // the sample and are not fixed here.
    const long templates = libraryCount("Templates");
    const long classes = libraryCount("Classes");
    // With an empty library the comparison further down would be 0 with 0 and pass with nothing
    // installed.
    ASSERT_GT(templates, 0);

    const int code = runSetup();
    const QString text = log();
    EXPECT_EQ(code, 0) << text.toStdString() << stdErr.toStdString();

    EXPECT_TRUE(text.contains("The following Library tables were found with Specialty Library " + list.specialty))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Finished " + list.specialty + " Library Install")) << text.toStdString();
    EXPECT_FALSE(text.contains("Errors reported installing library"));
    EXPECT_TRUE(transcript().contains("Form\tInstalling Scrivana Libraries.....\tFinished installing Library " +
                                      list.specialty))
        << transcript().toStdString();

    auto cn = inst->connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Templates] WHERE [specialty] = ?", {list.specialty}), templates);
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Classes] WHERE [specialty] = ?", {list.specialty}), classes);
    // The record's name is the specialty with "Templates" added: FamilyPractice gives
    // FamilyPracticeTemplates. Exactly one row is expected.
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}), 1);
    bool ok = false;
    // "1.000" in the list reaches the library's record as "1".
    EXPECT_EQ(cn->scalar("SELECT [version] FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}, &ok)
                  .toString(),
              "1");
    EXPECT_EQ(cn->scalar("SELECT [industry] FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}, &ok)
                  .toString(),
              list.industry);
    // The list's third field is the bare stub name: famprac is recorded as famprac.exe, while the
    // database beside it is famprac.mdb.
    EXPECT_EQ(cn->scalar("SELECT [exeFile] FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}, &ok)
                  .toString(),
              list.stubName + ".exe");
}

TEST_P(SetupProgram, AMissingLibraryDatabaseFailsWithANonZeroExitCode)
{
    // The list stays valid, so the program gets past reading it and fails at the update: status 1,
    // where an unusable list gives 2.
    ASSERT_TRUE(QFile::remove(QDir(delivery).filePath(list.stubName + ".mdb")));
    const int code = runSetup();
    EXPECT_EQ(code, 1);
    const QString text = log();
    EXPECT_TRUE(text.contains("Error in frmQuillstack.DoUpdate: 3024 Could not find file")) << text.toStdString();
    EXPECT_TRUE(text.contains("Errors reported installing library " + list.specialty + ".")) << text.toStdString();

    auto cn = inst->connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    // The failed run must leave neither the library's record nor any of its templates.
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}), 0);
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Templates] WHERE [specialty] = ?", {list.specialty}), 0);
}

// Started while an upgrade stopped half way has the practice's database
// away (the old one archived, the upgraded one not in its place yet): the
// installer says so, with the command that completes the upgrade, as the
// other programs do, never as a file it could not find; nothing is installed.
TEST_P(SetupProgram, AStoppedUpgradeIsSaidWithWhatCompletesIt)
{
    const QString db = inst->databasePath();
    ASSERT_TRUE(QFile::rename(db, QFileInfo(db).absolutePath() + "/scrivmainArchiveV5.MDB"));
    {
        QFile note(platform::db::upgradeNoteFor(db));
        // Opening creates the note and nothing is written to it: its presence alone marks the
        // stopped upgrade. The block closes it before the installer starts.
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    }
    inst->applyToThisProcess();  // the text names the installation's machine settings
    const QString said = platform::db::stoppedUpgradeText(db);
    EXPECT_EQ(runSetup(), 1);
    const QString shown = transcript();
    QStringList boxes;
    // The transcript holds one box to a line, since line breaks inside a box's text are escaped;
    // counting lines therefore counts boxes.
    for (const QString& line : shown.split('\n'))
        if (line.startsWith("MsgBox."))
            boxes << line;
    ASSERT_EQ(boxes.size(), 1) << shown.toStdString();
    EXPECT_TRUE(boxes.first().startsWith("MsgBox.Critical\t")) << shown.toStdString();
    // The transcript holds the text escaped, the log holds it as it is, hence the two forms
    // compared.
    EXPECT_TRUE(boxes.first().contains(ui::escapeField(said))) << shown.toStdString();
    EXPECT_FALSE(shown.contains("Could not find file")) << shown.toStdString();
    EXPECT_TRUE(log().contains(said)) << log().toStdString();
    // The installer must not have made a new database in the vacant place.
    EXPECT_FALSE(QFileInfo::exists(db));
}

// A further workstation whose share is not mounted: the practice folder its
// settings name is the share's mount point, empty or holding no more than an
// empty Database folder, or that and an empty workgroup file. The installer says it in the words of the other
// programs, in one box, and ends with its failure status before it opens
// anything there, never with a file it could not find; nothing is made in
// the mount point, and the practice, once the share is back, has no library.
TEST_P(SetupProgram, APracticeFolderThatIsNotThereIsSaidInOneBoxAndNothingIsMadeInIt)
{
    const QString mounted = tmp.filePath("mnt/practice");
    const QString machine = tmp.filePath("workstation.ini");
    ASSERT_TRUE(sharemount::copyWorkstationSettings(inst->machineSettingsFile(), machine, mounted));
    const QMap<QString, QString> workstation = {{"SCRIVANA_MACHINE_SETTINGS", machine},
                                                {"SCRIVANA_USER_SETTINGS", tmp.filePath("workstation-user")}};
    const QString away = ui::escapeField(platform::settings::practiceFolderAwayText(mounted));
    {
        sharemount::Share share(inst->root(), mounted);
        share.takeAway();
        // The states build on each other, so their order matters: the second adds the Database
        // folder, the third keeps it and adds the empty workgroup file.
        for (const QString state : {"not mounted", "Database", "empty workgroup"}) {
            SCOPED_TRACE(state.toStdString());
            if (state == "Database")
                ASSERT_TRUE(QDir().mkdir(mounted + "/Database"));
            QFile workgroup(mounted + "/KZV1.MDW");
            // Only the third state opens the file, which creates it with no bytes; closing it
            // unopened in the others does nothing.
            if (state == "empty workgroup")
                ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly));
            workgroup.close();
            // Removes the previous state's transcript, so the count of one box belongs to this
            // run.
            QFile::remove(transcriptPath());
            EXPECT_EQ(runSetup(workstation), 1) << stdErr.toStdString();
            QStringList boxes;
            for (const QString& line : transcript().split('\n'))
                if (line.startsWith("MsgBox."))
                    boxes << line;
            ASSERT_EQ(boxes.size(), 1) << transcript().toStdString();
            EXPECT_TRUE(boxes.first().startsWith("MsgBox.Exclamation\tScrivana Library Installer\tThe library " +
                                                 list.specialty + " was not installed: " + away + "\\n\\nThe "
                                                 "installer's log is "))
                << boxes.first().toStdString();
            EXPECT_FALSE(transcript().contains("Could not find file")) << transcript().toStdString();
            EXPECT_TRUE(log().contains(platform::settings::practiceFolderAwayText(mounted))) << log().toStdString();
            QStringList made;
            // Hidden entries and subfolders are included, so a stray file anywhere below the mount
            // point shows. Cutting the folder's length plus one for the slash leaves names such as
            // KZV1.MDW.
            for (QDirIterator it(mounted, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                made << it.next().mid(mounted.size() + 1);
            // The iterator promises no order; sorting makes the comparison with the expected names
            // stable.
            made.sort();
            const QStringList left = state == "not mounted" ? QStringList()
                                     : state == "Database"  ? QStringList{"Database"}
                                                            : QStringList{"Database", "KZV1.MDW"};
            EXPECT_EQ(made, left) << made.join(' ').toStdString();
            // A missing file also has size 0, so this holds in every state; in the third it shows
            // that the installer wrote nothing into the workgroup file.
            EXPECT_EQ(QFileInfo(mounted + "/KZV1.MDW").size(), 0);
        }
    }
    auto cn = inst->connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}), 0);
}

TEST_P(SetupProgram, WithoutAUsableListNothingIsInstalled)
{
    struct Case {
        QByteArray list;  // empty: no list file at all
        QString line;
    };
    // Both bad stub names lead back into the delivery folder, to the very library that is there.
    // They are refused for being paths, not for where they point.
    const Case cases[] = {
        {"", "Error installing Library: SETUP.LST not found."},
        {"FamilyPractice\r\n1.000\r\n../familypractice/famprac\r\nMedical\r\n", "Error installing Library: the stub name"},
        {"FamilyPractice\r\n1.000\r\n" + QDir(delivery).filePath("famprac").toUtf8() + "\r\nMedical\r\n",
         "Error installing Library: the stub name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Clears the list of SetUp or of the case before; in the second case none is left and
        // nothing is removed.
        QFile::remove(setuplist::findSetupList(delivery));
        if (!c.list.isEmpty()) {
            QFile f(QDir(delivery).filePath("Setup.LST"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // The file object ends with this block, which flushes and closes the list before the
            // installer reads it.
            f.write(c.list);
        }
        // Status 2 stands for a list that cannot be used, apart from the 1 of an installation that
        // failed.
        EXPECT_EQ(runSetup(), 2);
        EXPECT_TRUE(log().contains(c.line)) << log().toStdString();
    }
    auto cn = inst->connectAsUser();
    ASSERT_TRUE(cn->isOpen()) << cn->lastError().toStdString();
    EXPECT_EQ(count(*cn, "SELECT COUNT(*) FROM [Lib] WHERE [LibraryName] = ?", {list.specialty + "Templates"}), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SetupProgram, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const ::testing::TestParamInfo<Kind>& i) {
                             // The returned word ends the test's name, as in
                             // Kinds/SetupProgram.WithoutAUsableListNothingIsInstalled/SQLite.
                             // GoogleTest needs it unique for each kind and free of blanks and
                             // punctuation.
                             return std::string(i.param == Kind::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
