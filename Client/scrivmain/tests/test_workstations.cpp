// Two workstations on one practice, on SQLite and PostgreSQL: this process's
// main window, logged on as the installation's user, and a second user's main
// window in a process of its own (the station), each typed into with real
// keys, saved from the real File menu or toolbar, their real boxes answered
// in their own modal loops. A save over the other's work is refused with one
// box and the refused text exported, whichever of the two comes second; and
// the closing questions of a permanent step answered with the Enter key.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>

#include "AccountStore.h"
#include "BuildPaths.h"
#include "CKZVDBUpdate.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "InstallationBuilder.h"
#include "LinkFile.h"
#include "RecipientsWindowRoad.h"
#include "ServerRoles.h"
#include "Sessions.h"
#include "WorkstationRoad.h"

namespace {

// Each workstation has a printer, as a practice's have (a machine without one
// says so in a box of its own whenever a document is laid out).
const QString kPrinter = "Office Laser";

// The second workstation's process, worked by its script.
struct Station {
    QTemporaryDir dir;
    QProcess proc;
    ~Station()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
    QString transcriptPath() const { return dir.path() + "/transcript.txt"; }
    QString flag(const QString& name) const { return dir.path() + "/" + name; }

    void start(const testinst::TestInstallation& inst, const QString& user, const QString& password,
               const QStringList& steps)
    {
        QFile script(dir.path() + "/script.txt");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        const QStringList logOn = {"database " + inst.databasePath(), "workgroup " + inst.workgroupPath(),
                                   "user " + user, "password " + password, "program " + inst.programDir(),
                                   "root " + inst.root(), "printer " + kPrinter};
        QStringList lines = logOn;
        // A flag the test and the station share is a file of this folder.
        for (const QString& step : steps)
            lines << (step.startsWith("signal ") || step.startsWith("wait ")
                          ? step.section(' ', 0, 0) + " " + flag(step.section(' ', 1))
                          : step);
        script.write(lines.join('\n').toUtf8() + "\n");
        script.close();
        QProcessEnvironment env = inst.environment();
        // A workstation of its own: its user's settings, its own transcript, real boxes.
        env.insert("SCRIVANA_USER_SETTINGS", dir.path() + "/user");
        env.insert("SCRIVANA_UI_TRANSCRIPT", transcriptPath());
        env.remove("SCRIVANA_UI_ANSWERS");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::MergedChannels);
        proc.start(QString::fromUtf8(STATION_PATH), {script.fileName()});
        ASSERT_TRUE(proc.waitForStarted(10000));
    }
    // Lets this process's window run until the station has made the file;
    // what the station printed when it did not.
    QString waitFor(const QString& name)
    {
        (void)QTest::qWaitFor([&] { return QFile::exists(flag(name)) || proc.state() == QProcess::NotRunning; },
                              120000);
        return QFile::exists(flag(name)) ? QString() : "no " + name + ": " + QString::fromUtf8(proc.readAll());
    }
    void signal(const QString& name)
    {
        QFile f(flag(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The exit status (-1 when it did not end in time, -2 when it crashed) and what it printed.
    int finish(QString* output)
    {
        QDeadlineTimer deadline(180000);
        while (proc.state() != QProcess::NotRunning && !deadline.hasExpired())
            QTest::qWait(20);
        *output = QString::fromUtf8(proc.readAll());
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished();
            return -1;
        }
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -2;
    }
    // The texts of the boxes it showed.
    QStringList boxes() const
    {
        QFile f(transcriptPath());
        QStringList out;
        if (f.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
                out << line.section('\t', 2, 2);
        return out;
    }
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<no file " + path + ">");
}

QStringList shownTexts()
{
    QStringList out;
    for (const QString& line : ui::transcript())
        out << line.section('\t', 2, 2);
    return out;
}

int countContaining(const QStringList& texts, const QString& part)
{
    return int(std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); }));
}

class TwoWorkstations : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<etest::EditorEnv>(GetParam());
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->demoOk);
        // The nurse: a second account of the practice (server roles are the whole server's).
        nurse = GetParam() == 1 ? "nurse_" + QUuid::createUuid().toString(QUuid::Id128).left(8) : "nurse";
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin && admin->isOpen());
        auto store = platform::db::AccountStore::forConnection(*admin);
        ASSERT_TRUE(store);
        store->grantGroupRights(admin->tables());
        ASSERT_TRUE(store->createAccount(nurse, nursePassword, {"Users"})) << store->lastError().toStdString();
        me = env->inst->userName();
        ui::setScriptedPrinters({kPrinter});
        w = env->load();
        // Every box of this window is the real one.
        ui::clearScript();
        ui::clearTranscript();
    }
    void TearDown() override
    {
        ui::setScriptedPrinters({});
        env.reset();
        if (GetParam() == 1 && !nurse.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(nurse));
    }
    QString stored(const QString& key) const
    {
        return env->cell("select docText from Documents where ReferenceID=?", {key});
    }
    // Where a refused save of the document puts its n-th copy.
    QString refusedCopy(const QString& key, int n) const
    {
        return env->inst->root() + "/patientDocs/" + env->demo.patientID + "/" + key + "-unsaved-" +
               QString::number(n) + ".txt";
    }
    void open(const QString& key)
    {
        env->open(key);
        ASSERT_TRUE(w->currentDocument());
        ASSERT_EQ(w->currentDocument()->FileName(), key);
    }
    // This window's document closed from the File menu, its unsaved changes not kept.
    void closeUnsaved(roadtest::RealBoxes& boxes)
    {
        boxes.answers = {"No"};
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Close Document"));
        EXPECT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
    }
    void finishStation(Station& s)
    {
        QString output;
        EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
    }

    std::unique_ptr<etest::EditorEnv> env;
    frmEditor* w = nullptr;
    QString me, nurse;
    const QString nursePassword = "Nurse-pass-2";
};

// A overrides B's lock and saves; B's save is then refused with one box, the
// Part's message naming A, and B's text exported; A's text stays stored. Both
// ways round: the station overrides this window, then this window the station.
TEST_P(TwoWorkstations, AnOverriddenWorkstationsSaveIsRefusedWithItsTextExported)
{
    roadtest::RealBoxes boxes;
    const QString exam = env->demo.examKey;
    // Both keep a text copy of every save in the patient's folder.
    gCurrentUser->setSaveCopyType(1);
    {
        cUser theNurse;
        theNurse.LoadUser(nurse);
        theNurse.setSaveCopyType(1);
        theNurse.SaveUser();
    }
    const QString patientsCopy = env->inst->root() + "/patientDocs/" + env->demo.patientID + "/" + exam + ".txt";

    // This window holds the lock by its typing; the station overrides it and saves.
    ASSERT_NO_FATAL_FAILURE(open(exam));
    stationroad::typeAtEnd(w, " Typed here first.");
    ASSERT_TRUE(w->currentDocument()->Locked());
    {
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        {"open " + exam, "answer Yes", "type  The nurse overrode.",
                                         "menu ID_File|Save", "menu ID_File|Close Document"}));
        finishStation(s);
        const QStringList shown = s.boxes();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].contains(nurse + ", this document is currently locked by " + me));
    }
    ASSERT_TRUE(stored(exam).contains("The nurse overrode.")) << stored(exam).toStdString();
    // Saved here twice, from the menu and from the toolbar: refused each time with one box.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        boxes.seen.clear();
        if (round == 1)
            ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        else
            ASSERT_TRUE(stationroad::clickToolButton(w, "ID_Save"));
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(me + ", you cannot save this document because " + nurse +
                                        " has overriden your lock.  \\n A copy of this document has been exported to " +
                                        refusedCopy(exam, round) + "\\n Please close the document without saving"))
            << shown[0].toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains("Typed here first.")) << round;
        // The patient's copy stays that of the stored text.
        EXPECT_TRUE(fileText(patientsCopy).contains("The nurse overrode."));
        EXPECT_FALSE(fileText(patientsCopy).contains("Typed here first."));
        EXPECT_TRUE(stored(exam).contains("The nurse overrode."));
        EXPECT_FALSE(stored(exam).contains("Typed here first."));
        EXPECT_TRUE(w->tools().isEnabled("ID_Save"));
    }
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
    EXPECT_TRUE(stored(exam).contains("The nurse overrode."));

    // The other way round: the station holds the lock, this window overrides and saves.
    const QString letter = env->demo.letterKey;
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + letter, "type  The nurse typed first.", "signal typed", "wait saved",
                                     "menu ID_File|Save", "answer No", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(open(letter));
    ui::clearTranscript();
    boxes.answers = {"Yes"};
    stationroad::typeAtEnd(w, " Overridden here.");
    EXPECT_EQ(countContaining(shownTexts(), me + ", this document is currently locked by " + nurse), 1);
    ASSERT_TRUE(stationroad::clickToolButton(w, "ID_Save"));
    EXPECT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
    EXPECT_TRUE(stored(letter).contains("Overridden here."));
    s.signal("saved");
    finishStation(s);
    const QStringList shown = s.boxes();
    EXPECT_EQ(countContaining(shown, "you cannot save"), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "Error while saving"), 0) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, nurse + ", you cannot save this document because " + me +
                                         " has overriden your lock.  \\n A copy of this document has been exported to " +
                                         refusedCopy(letter, 1)),
              1)
        << shown.join('\n').toStdString();
    EXPECT_TRUE(fileText(refusedCopy(letter, 1)).contains("The nurse typed first."));
    EXPECT_TRUE(stored(letter).contains("Overridden here."));
    EXPECT_FALSE(stored(letter).contains("The nurse typed first."));
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
}

// Both open one document; one saves; the other, whose window still shows the
// old text, is told at its first change that the stored document changed and
// by whom, and its save is refused with its text exported. Both ways round.
TEST_P(TwoWorkstations, AStaleCopyIsNeverSavedOverTheOthersSave)
{
    roadtest::RealBoxes boxes;
    const QString exam = env->demo.examKey;

    // This window is the stale one.
    ASSERT_NO_FATAL_FAILURE(open(exam));
    {
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        {"open " + exam, "type  The nurse saved first.", "tool ID_Save",
                                         "menu ID_File|Close Document"}));
        finishStation(s);
        EXPECT_TRUE(s.boxes().isEmpty()) << s.boxes().join('\n').toStdString();
    }
    ASSERT_TRUE(stored(exam).contains("The nurse saved first."));
    ui::clearTranscript();
    stationroad::typeAtEnd(w, " Typed on the old text.");
    QStringList shown = shownTexts();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(me + ", this document has been saved by " + nurse + " since you opened it."))
        << shown[0].toStdString();
    ui::clearTranscript();
    boxes.seen.clear();
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
    shown = shownTexts();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(me + ", you cannot save this document because " + nurse +
                                    " has saved it since you opened it.  \\n A copy of this document has been "
                                    "exported to " + refusedCopy(exam, 1)))
        << shown[0].toStdString();
    EXPECT_TRUE(fileText(refusedCopy(exam, 1)).contains("Typed on the old text."));
    EXPECT_TRUE(stored(exam).contains("The nurse saved first."));
    EXPECT_FALSE(stored(exam).contains("Typed on the old text."));
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));

    // The station is the stale one.
    const QString letter = env->demo.letterKey;
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + letter, "signal opened", "wait saved", "type  The nurse typed late.",
                                     "menu ID_File|Save", "answer No", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("opened"), "") << s.boxes().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(open(letter));
    ui::clearTranscript();
    stationroad::typeAtEnd(w, " Saved here first.");
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
    s.signal("saved");
    finishStation(s);
    shown = s.boxes();
    EXPECT_EQ(countContaining(shown, nurse + ", this document has been saved by " + me + " since you opened it."), 1)
        << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "you cannot save"), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, nurse + ", you cannot save this document because " + me +
                                         " has saved it since you opened it."),
              1);
    EXPECT_TRUE(fileText(refusedCopy(letter, 1)).contains("The nurse typed late."));
    EXPECT_TRUE(stored(letter).contains("Saved here first."));
    EXPECT_FALSE(stored(letter).contains("The nurse typed late."));

    // A document nobody else saved is saved as before, twice.
    for (int round = 0; round < 2; ++round) {
        ui::clearTranscript();
        stationroad::typeAtEnd(w, QString(" Mine alone %1.").arg(round));
        ASSERT_TRUE(stationroad::clickToolButton(w, "ID_Save"));
        EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
        EXPECT_TRUE(stored(letter).contains(QString("Mine alone %1.").arg(round)));
    }
}

// The practice's database stamped with an older version, so that an upgrade
// has work to do (its tables as they are).
void needAnUpgrade(const testinst::TestInstallation& inst)
{
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(admin.get(), "ProgUtils", "DBVersion", "4"));
}

// What an upgrade of the practice made on the server goes with the test: the
// new database and its two groups.
struct MadeOnServer {
    QString database;
    ~MadeOnServer()
    {
        if (database.isEmpty())
            return;
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        for (const char* group : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(database, group));
    }
};

QString linkedDatabase(const QString& linkFile)
{
    platform::db::ServerLink link;
    return platform::db::readLinkFile(linkFile, link) ? link.database : QString();
}

// An upgrade run while the station is logged on with a document changed, and
// this window logged on too, is refused before anything is made, naming both
// sessions (user and program); the station then saves its work as usual. On
// the server the upgrade runs as an administrative role with a password that
// is no superuser (it sees less of other roles' sessions).
TEST_P(TwoWorkstations, AnUpgradeWhileWorkstationsAreLoggedOnIsRefusedAndNamesThem)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(needAnUpgrade(*env->inst));
    const QString linked = linkedDatabase(env->inst->databasePath());
    const QString role = "scriv_upgrader_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const auto dropRole = qScopeGuard([&] {
        if (GetParam() == 1)
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
    });
    if (GetParam() == 1) {
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB CREATEROLE PASSWORD 'Upgrade-pw-8'"));
        ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(linked, "Admins") + " TO " + role));
        QSettings machine(env->inst->machineSettingsFile(), QSettings::IniFormat);
        machine.setValue("Scrivana/AdminUser", role);
        machine.setValue("Scrivana/AdminPassword", "Upgrade-pw-8");
    }
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + exam, "type  Typed while the upgrade was tried.", "signal typed",
                                     "wait tried", "tool ID_Save", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();

    QProcess tool;
    tool.setProcessEnvironment(env->inst->environment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
               {"--upgrade", "--root", env->inst->root(), "--machine-settings", env->inst->machineSettingsFile(),
                "--resources", testinst::TestInstallation::builtResourcesDir()});
    // This window's events are served meanwhile, as a workstation's are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 300000));
    const QString out = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("is in use: ")) << out.toStdString();
    EXPECT_TRUE(out.contains(nurse + " (scrivmain_teststation on ")) << out.toStdString();
    EXPECT_TRUE(out.contains(me + " (test_scrivmain_workstations on ")) << out.toStdString();
    EXPECT_TRUE(out.contains("The upgrade was not started")) << out.toStdString();
    EXPECT_FALSE(out.contains("Backup of ")) << out.toStdString();
    // Nothing archived, nothing made.
    const QString folder = QFileInfo(env->inst->databasePath()).absolutePath();
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb", "Backup"},
                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList());
    if (GetParam() == 1) {
        EXPECT_EQ(linkedDatabase(env->inst->databasePath()), linked);
        EXPECT_EQ(env->cell("SELECT Count(*) FROM pg_database WHERE datname LIKE ?", {linked + "\\_u%"}), "0");
    }

    s.signal("tried");
    finishStation(s);
    EXPECT_TRUE(s.boxes().isEmpty()) << s.boxes().join('\n').toStdString();
    EXPECT_TRUE(stored(exam).contains("Typed while the upgrade was tried.")) << stored(exam).toStdString();
}

// A workstation that logs on after the upgrade's check and works on: the
// upgrade goes on and archives the database under it. At its save, and at
// the first change of another document, it is told (one box each, naming the
// practice's database now) and its text is exported; nothing of it is
// written, neither into the archive nor into the upgraded database.
TEST_P(TwoWorkstations, AWorkstationWhoseDatabaseWasArchivedIsToldAndItsTextExported)
{
    const QString exam = env->demo.examKey;
    const QString letter = env->demo.letterKey;
    // This window logs off; its process runs the upgrade.
    delete gMainWindow.data();
    gMainWindow = nullptr;
    w = nullptr;
    ASSERT_NO_FATAL_FAILURE(needAnUpgrade(*env->inst));
    const QString archivedServerDb = linkedDatabase(env->inst->databasePath());
    Station s;
    QString started = "not started";
    CKZVDBUpdate::rebuildStageHook() = [&](const QString& stage) {
        if (stage != "checked")
            return;
        s.start(*env->inst, nurse, nursePassword,
                {"open " + exam, "type  Typed before the archive.", "signal typed", "wait upgraded",
                 "menu ID_File|Save", "answer No", "menu ID_File|Close Document", "open " + letter,
                 "type  Typed in the archive.", "menu ID_File|Close Document"});
        started = s.waitFor("typed");
    };
    const auto noHook = qScopeGuard([] { CKZVDBUpdate::rebuildStageHook() = nullptr; });
    bool upgraded = false;
    QString why;
    {
        CKZVDBUpdate u;
        ASSERT_TRUE(u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb"));
        u.setDBDefinitionFile(testinst::TestInstallation::builtResourcesDir() + "/tbldata.txt");
        u.setIncludedRSCTables(InstallationBuilder::defaultResourceTables());
        u.setDBDIR(env->inst->root());
        u.setProgramDir(env->inst->root());
        upgraded = u.UpgradeInPlace(env->inst->databasePath());
        why = u.LastErrorMsg();
    }
    CKZVDBUpdate::rebuildStageHook() = nullptr;
    MadeOnServer made;
    if (GetParam() == 1)
        made.database = linkedDatabase(env->inst->databasePath());
    ASSERT_EQ(started, "") << s.boxes().join('\n').toStdString();
    ASSERT_TRUE(upgraded) << why.toStdString();
    // The practice's database now: the same file, or the new server database.
    const QString folder = QFileInfo(env->inst->databasePath()).absolutePath();
    const QString current = GetParam() == 1 ? made.database : env->inst->databasePath();
    ASSERT_NE(current, archivedServerDb);
    ASSERT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV4.MDB"));

    s.signal("upgraded");
    finishStation(s);
    const QStringList shown = s.boxes();
    const QString told = nurse + ", this document cannot be changed or saved: an upgrade has archived the database "
                                 "you are working in.  \\n A copy of this document has been exported to ";
    const QString named = "log on again to the practice's database (now " + current + ")";
    EXPECT_EQ(countContaining(shown, told), 2) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, named), 2) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, told + refusedCopy(exam, 1)), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, told + refusedCopy(letter, 1)), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "restart"), 0) << shown.join('\n').toStdString();
    EXPECT_TRUE(fileText(refusedCopy(exam, 1)).contains("Typed before the archive."));
    EXPECT_TRUE(QFileInfo::exists(refusedCopy(letter, 1)));

    // Nothing of it stored: not in the upgraded database, not in the archive.
    auto now = env->inst->connectAsAdmin();
    platform::db::Connection archive;
    if (GetParam() == 1)
        ASSERT_TRUE(archive.openServer(dbtest::serverLink(archivedServerDb), dbtest::superUser(), QString()));
    else
        ASSERT_TRUE(archive.openFile(folder + "/scrivmainArchiveV4.MDB"));
    for (platform::db::Connection* cn : {now.get(), &archive}) {
        ASSERT_TRUE(cn && cn->isOpen());
        for (const QString& key : {exam, letter}) {
            const QString text = cn->scalar("select docText from Documents where ReferenceID=?", {key}).toString();
            EXPECT_FALSE(text.contains("Typed before the archive.") || text.contains("Typed in the archive."))
                << key.toStdString() << ": " << text.toStdString();
        }
    }
    // The archive says which database took its place; on the server it
    // refuses changes itself, whoever makes them.
    EXPECT_EQ(platform::db::archivedFor(archive), current);
    if (GetParam() == 1) {
        EXPECT_FALSE(archive.execute("UPDATE Documents SET docText='x' WHERE ReferenceID=?", {exam}));
        EXPECT_EQ(archive.lastError(),
                  "25006: This database was archived by an upgrade: the practice's database is now " + current + ".")
            << archive.lastError().toStdString();
    }
}

// Finalizing is permanent: its questions answer No to the Enter key. The
// Finalize Document command asked with Enter leaves the document open and
// not final; File > Exit answered with Enter on every box, once with the
// save question cancelled and then to the end, saves the text and leaves the
// document not final (read back from its row).
TEST(ClosingQuestions, EnterOnEveryBoxNeverFinalizes)
{
    etest::EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    ui::setScriptedPrinters({kPrinter});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    frmEditor* w = env.load();
    ui::clearScript();
    const QString key = env.demo.examKey;
    const auto finalized = [&] { return env.cell("select finalized from printinfo where referenceID=?", {key}).toInt(); };
    env.open(key);
    ASSERT_TRUE(w->currentDocument());
    stationroad::typeAtEnd(w, " Seen again.");
    roadtest::RealBoxes boxes({"<Enter>"});
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Finalize Document"));
    ASSERT_EQ(boxes.seen.size(), 1);
    EXPECT_TRUE(boxes.seen[0].startsWith("Are you sure you want to finalize this document?"));
    EXPECT_TRUE(boxes.seen[0].endsWith("-> Enter (&No)") || boxes.seen[0].endsWith("-> Enter (No)"))
        << boxes.seen[0].toStdString();
    EXPECT_TRUE(w->currentDocument());
    EXPECT_EQ(finalized(), 0);

    // Exit, the save question cancelled: the program goes on with the document.
    boxes.seen.clear();
    boxes.answers = {"<Enter>", "<Enter>", "Cancel"};
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Exit"));
    ASSERT_EQ(boxes.seen.size(), 3) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.seen[0].startsWith("Are you sure you want to exit the program?"));
    EXPECT_TRUE(boxes.seen[1].startsWith("Current document has not been finalized in the system."));
    EXPECT_TRUE(boxes.seen[1].contains("-> Enter (") && boxes.seen[1].contains("No)")) << boxes.seen[1].toStdString();
    EXPECT_TRUE(boxes.seen[2].startsWith("Would you like to save your changes before closing this document?"));
    ASSERT_TRUE(w->currentDocument());
    EXPECT_FALSE(w->mExiting);
    EXPECT_EQ(finalized(), 0);

    // Exit again, Enter on every box to the end: saved, never final.
    boxes.seen.clear();
    boxes.answers = {"<Enter>", "<Enter>", "<Enter>", "<Enter>", "<Enter>"};
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Exit"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.seen.size(), 3) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(countContaining(boxes.seen, "finalize"), 1) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(finalized(), 0);
    EXPECT_TRUE(env.cell("select docText from Documents where ReferenceID=?", {key}).contains("Seen again."));
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoWorkstations, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
