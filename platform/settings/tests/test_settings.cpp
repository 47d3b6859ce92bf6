#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QFileInfo>
#include <QDir>
#include <QTemporaryDir>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "settings.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
struct SettingsEnv : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override
    {
        qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
        qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
    }
};

TEST_F(SettingsEnv, MachineValuesRoundTripPerApplication)
{
    QString v;
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "THE_DATABASE", v));
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "THE_DATABASE", "/srv/p/Database/scrivmain.mdb"));
    ASSERT_TRUE(platform::settings::machinePut("Pagewright", "LogLevel", "3"));
    ASSERT_TRUE(platform::settings::machineGet("Scrivana", "THE_DATABASE", v));
    EXPECT_EQ(v, "/srv/p/Database/scrivmain.mdb");
    EXPECT_FALSE(platform::settings::machineGet("Scrivana", "LogLevel", v));
    // The file is plain INI, as installers and run.sh write it.
    QFile f(dir.path() + "/machine.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("[Scrivana]"));
    EXPECT_TRUE(text.contains("THE_DATABASE=/srv/p/Database/scrivmain.mdb"));
}

// A machine settings file that a few stray bytes damaged is said as one that
// cannot be read, naming it: whatever the bytes did to the values (a value
// changed, a group or a key no longer found). One the settings store wrote,
// whatever its values hold, and one edited by hand with tabs and carriage
// returns, can be read; a missing one is no problem of reading.
TEST_F(SettingsEnv, ADamagedMachineFileIsSaidAsUnreadable)
{
    const QString file = dir.path() + "/machine.ini";
    EXPECT_EQ(platform::settings::machineSettingsProblem(), "");
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "THE_DATABASE", "/srv/Pràctice/Database/scrivmain.mdb"));
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "Note", QString("tab\there, bell \x07, del \x7f, ü")));
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "LogLevel", "3"));
    EXPECT_EQ(platform::settings::machineSettingsProblem(), "");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    f.close();
    const QByteArray garbage("yB\xbd\xf2!\x06\xf0\x84", 8);
    const int value = good.indexOf("scrivmain.mdb");
    const int group = good.indexOf("[Scrivana]");
    ASSERT_GE(value, 0);
    ASSERT_GE(group, 0);
    const struct {
        const char* what;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        {"as the settings store wrote it", good, true},
        {"edited by hand with tabs and carriage returns",
         QByteArray(good).replace("\n", "\r\n").replace("LogLevel=", "LogLevel =\t"), true},
        {"stray bytes over a value", QByteArray(good).replace(value, garbage.size(), garbage), false},
        {"stray bytes in a group's name", QByteArray(good).insert(group + 3, garbage), false},
        {"stray bytes before a key", QByteArray(good).insert(good.indexOf("LogLevel"), garbage), false},
        {"a stray control character alone", QByteArray(good).insert(value, "\x01"), false},
        {"a value cut off by a NUL", QByteArray(good).insert(value, QByteArray("\0x", 2)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.bytes);
        f.close();
        const QString problem = platform::settings::machineSettingsProblem();
        if (c.readable)
            EXPECT_EQ(problem, "");
        else
            EXPECT_EQ(problem, "The machine settings file " + file +
                                   " cannot be read: it is damaged (it holds bytes that no settings file holds).");
        // Asked of another file by name, the same.
        EXPECT_EQ(platform::settings::machineSettingsProblem(file), problem);
    }
    // A folder in the file's place cannot be read either.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkdir(file));
    EXPECT_TRUE(platform::settings::machineSettingsProblem().startsWith("The machine settings file " + file +
                                                                         " cannot be read: "));
}

TEST_F(SettingsEnv, UserStoreBySectionWithDefaultsAndDeletion)
{
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME", "dflt"), "dflt");
    SaveSetting("scrivmain.exe", "Startup", "SERVER_NAME", "SERVER1");
    SaveSetting("scrivmain.exe", "Startup", "SHARE_NAME", "DATA");
    SaveSetting("scrivmain.exe", "frmeditor", "Left", "10");
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME"), "SERVER1");
    EXPECT_EQ(GetSetting("Wizards", "Startup", "SERVER_NAME"), "");
    EXPECT_EQ(GetAllSettingKeys("scrivmain.exe", "Startup").size(), 2);
    DeleteSetting("scrivmain.exe", "Startup", "SHARE_NAME");
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SHARE_NAME", "gone"), "gone");
    DeleteSetting("scrivmain.exe", "Startup");
    EXPECT_EQ(GetSetting("scrivmain.exe", "Startup", "SERVER_NAME", "gone"), "gone");
    EXPECT_EQ(GetSetting("scrivmain.exe", "frmeditor", "Left"), "10");
}

namespace {
unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xffffu;
}
}  // namespace

// The machine file holds secrets: owner-only when written anew and when an
// older, wider file is written again; group-readable only for the named group.
TEST_F(SettingsEnv, MachineFileIsPrivate)
{
    const QString file = dir.path() + "/machine.ini";
    const mode_t old = ::umask(0022);
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "AdminPassword", "x1"));
    EXPECT_EQ(modeOf(file), 0600u);
    ASSERT_EQ(::chmod(file.toLocal8Bit().constData(), 0644), 0);
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "EXTERNAL_DB_PASSWORD", "x2"));
    EXPECT_EQ(modeOf(file), 0600u);

    const struct group* own = ::getgrgid(::getgid());
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "FileGroup", QString::fromLocal8Bit(own->gr_name)));
    EXPECT_EQ(modeOf(file), 0640u);
    const QString data = dir.path() + "/data.mdb";
    ASSERT_TRUE(platform::settings::createPrivateFile(data));
    EXPECT_EQ(modeOf(data), 0640u);
    // A group that does not exist is reported, never ignored.
    EXPECT_FALSE(platform::settings::machinePut("Scrivana", "FileGroup", "no-such-group-scriv"));
    QString why;
    EXPECT_FALSE(platform::settings::createPrivateFile(dir.path() + "/other.mdb", &why));
    EXPECT_TRUE(why.contains("no-such-group-scriv"));
    ::umask(old);
}

// The rule for patient files and folders: made private from their first byte,
// narrowed when an older, wider one is there, copied with it; a group that
// cannot be used leaves them the owner's alone and says why, where the
// machine file's writer refuses.
TEST_F(SettingsEnv, PatientFilesAndFoldersFollowTheRule)
{
    using namespace platform::settings;
    const mode_t old = ::umask(0022);
    const struct group* own = ::getgrgid(::getegid());
    ASSERT_NE(own, nullptr);
    const auto gidOf = [](const QString& path) {
        struct stat st {};
        return ::stat(path.toLocal8Bit().constData(), &st) == 0 ? st.st_gid : gid_t(-1);
    };
    struct Case {
        QString group;
        unsigned file, folder;
    };
    int round = 0;
    for (const Case& c : {Case{"", 0600u, 0700u}, Case{QString::fromLocal8Bit(own->gr_name), 0640u, 0750u}}) {
        SCOPED_TRACE(c.group.toStdString());
        const QString base = dir.path() + "/round" + QString::number(++round);
        if (c.group.isEmpty())
            machineRemove("Scrivana", "FileGroup");
        else
            ASSERT_TRUE(machinePut("Scrivana", "FileGroup", c.group));
        // Folders: every missing one made by the rule; an older, wider one narrowed.
        QString why;
        ASSERT_TRUE(makePrivateFolder(base + "/a/b", &why)) << why.toStdString();
        EXPECT_TRUE(why.isEmpty());
        for (const QString& f : {base, base + "/a", base + "/a/b"})
            EXPECT_EQ(modeOf(f), c.folder) << f.toStdString();
        ASSERT_TRUE(QDir().mkdir(base + "/wide"));
        ASSERT_EQ(::chmod((base + "/wide").toLocal8Bit().constData(), 0755), 0);
        ASSERT_TRUE(makePrivateFolder(base + "/wide"));
        EXPECT_EQ(modeOf(base + "/wide"), c.folder);
        // Files: new, older and wider, and a copy whose source everyone may read.
        const QString fresh = base + "/a/b/new.txt", wide = base + "/a/wide.txt", copy = base + "/a/b/copy.pdf";
        ASSERT_TRUE(keepPrivate(fresh));
        QFile w(wide);
        ASSERT_TRUE(w.open(QIODevice::WriteOnly));
        w.write("older");
        w.close();
        ASSERT_EQ(modeOf(wide), 0644u);
        ASSERT_TRUE(keepPrivate(wide));
        const QString source = dir.path() + "/source.pdf";
        QFile src(source);
        ASSERT_TRUE(src.open(QIODevice::WriteOnly));
        src.write(QByteArray(200000, 'x') + "end");
        src.close();
        ASSERT_TRUE(copyPrivateFile(source, copy));
        QFile copied(copy);
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray(200000, 'x') + "end");
        for (const QString& f : {fresh, wide, copy}) {
            EXPECT_EQ(modeOf(f), c.file) << f.toStdString();
            if (!c.group.isEmpty())
                EXPECT_EQ(gidOf(f), own->gr_gid) << f.toStdString();
        }
        QFile again(wide);
        ASSERT_TRUE(again.open(QIODevice::ReadOnly));
        EXPECT_EQ(again.readAll(), "older");  // narrowed, never emptied
    }
    // A group that does not exist: the owner's alone, with the reason.
    const QString file = dir.path() + "/machine.ini";
    {
        QSettings m(file, QSettings::IniFormat);
        m.setValue("Scrivana/FileGroup", "no-such-group-scriv");
    }
    QString why;
    ASSERT_TRUE(keepPrivate(dir.path() + "/owner.txt", &why));
    EXPECT_TRUE(why.contains("no-such-group-scriv")) << why.toStdString();
    EXPECT_EQ(modeOf(dir.path() + "/owner.txt"), 0600u);
    why.clear();
    ASSERT_TRUE(makePrivateFolder(dir.path() + "/ownerdir", &why));
    EXPECT_TRUE(why.contains("no-such-group-scriv"));
    EXPECT_EQ(modeOf(dir.path() + "/ownerdir"), 0700u);
    EXPECT_FALSE(createPrivateFile(dir.path() + "/strict.mdb"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/strict.mdb"));
    // A file in a folder that is not there is not made, nor its folder.
    EXPECT_FALSE(keepPrivate(dir.path() + "/missing/x.txt"));
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/missing"));
    ::umask(old);
}

// A practice folder counts only while it holds the practice (its Database
// folder and workgroup file): below one that does, the practice's folders are
// made; in one that does not (the empty mount point of a share not mounted,
// or no folder at all), nothing is made, the practice folder itself least of
// all, and the refusal names it. Folders outside it are made as before.
TEST_F(SettingsEnv, FoldersOfThePracticeAreMadeOnlyInAPracticeFolderThatHoldsIt)
{
    using namespace platform::settings;
    const QString held = dir.path() + "/held", empty = dir.path() + "/mnt/share", gone = dir.path() + "/gone";
    ASSERT_TRUE(QDir().mkpath(held + "/Database"));
    QFile workgroup(held + "/KZV1.MDW");
    ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly));
    workgroup.write("SQLite format 3");
    workgroup.close();
    ASSERT_TRUE(QDir().mkpath(empty));
    // Half a practice (a Database folder alone) holds none either.
    const QString half = dir.path() + "/half";
    ASSERT_TRUE(QDir().mkpath(half + "/Database"));
    EXPECT_TRUE(practiceFolderHolds(held));
    for (const QString& f : {empty, gone, half, QString()})
        EXPECT_FALSE(practiceFolderHolds(f)) << f.toStdString();

    const struct {
        QString practice, path;
        bool made;
    } cases[] = {
        {held, held + "/patientDocs/P1", true},
        {held, held, true},
        {empty, empty + "/patientDocs/P1", false},
        {empty, empty, false},
        {gone, gone + "/Logs", false},
        {half, half + "/Attachments", false},
        {empty, dir.path() + "/own/unsaved", true},  // outside the practice folder
        {QString(), dir.path() + "/nopractice/a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        const bool inside = c.path.startsWith(c.practice + "/") || c.path == c.practice;
        EXPECT_EQ(makePracticeFolder(c.practice, c.path, &why), c.made) << why.toStdString();
        EXPECT_EQ(QFileInfo(c.path).isDir(), c.made || c.path == empty);
        const QString refusal = practicePathRefusal(c.practice, c.path);
        if (c.made) {
            EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        } else {
            EXPECT_TRUE(inside);
            EXPECT_EQ(why, practiceFolderAwayText(c.practice));
            EXPECT_EQ(refusal, why);
            EXPECT_TRUE(why.startsWith("The practice folder " + c.practice + " is not there")) << why.toStdString();
            EXPECT_TRUE(why.contains("may not be mounted")) << why.toStdString();
        }
    }
    // Nothing of the practice was made where it is not.
    EXPECT_TRUE(QDir(empty).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(gone));
    EXPECT_EQ(QDir(half).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Database"});
    EXPECT_EQ(modeOf(held + "/patientDocs/P1"), 0700u);
    EXPECT_TRUE(userCopiesFolder().endsWith("/scrivana/unsaved"));
}

// A folder is away (what a share that is not mounted leaves) only while it
// holds neither the practice nor its database: an empty mount point, or one
// with an empty Database folder, is; a practice without its database, or a
// database without its workgroup file, is there, its lack said as that.
TEST_F(SettingsEnv, APracticeFolderIsAwayWhileItHoldsNothingOfThePractice)
{
    using namespace platform::settings;
    const auto make = [this](const QString& name, const QStringList& files) {
        const QString folder = dir.path() + "/" + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        // A name ending in "/" is a folder, any other a file.
        for (const QString& f : files) {
            EXPECT_TRUE(QDir().mkpath(QFileInfo(folder + "/" + f).absolutePath()));
            if (f.endsWith('/'))
                continue;
            QFile file(folder + "/" + f);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("SQLite format 3");
        }
        return folder;
    };
    const struct {
        QString folder;
        bool away;
    } cases[] = {
        {make("mountpoint", {}), true},
        {make("emptydatabase", {"Database/"}), true},
        {make("workgrouponly", {"KZV1.MDW"}), true},
        {make("backupsonly", {"Database/Backup/scrivmain.mdb"}), true},
        {dir.path() + "/gone", true},
        {make("practice", {"KZV1.MDW", "Database/scrivmain.mdb"}), false},
        {make("nodatabase", {"KZV1.MDW", "Database/"}), false},
        {make("noworkgroup", {"Database/scrivmain.mdb"}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(practiceFolderAway(c.folder), c.away) << c.folder.toStdString();
    EXPECT_TRUE(practiceFolderAway(QString()));
}

// A workgroup file that is empty (what a program that opened a missing one
// used to leave) or that cannot be read is no workgroup: a folder holding
// one beside an empty Database folder is no practice, and is away; the
// same folder with a workgroup file that can be read holds the practice.
TEST_F(SettingsEnv, AnEmptyOrUnreadableWorkgroupFileIsNoPractice)
{
    using namespace platform::settings;
    const QString folder = dir.path() + "/mnt/share";
    ASSERT_TRUE(QDir().mkpath(folder + "/Database"));
    const QString workgroup = folder + "/KZV1.MDW";
    QFile f(workgroup);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_FALSE(practiceFolderHolds(folder));
    EXPECT_TRUE(practiceFolderAway(folder));
    EXPECT_EQ(practicePathRefusal(folder, folder + "/Logs"), practiceFolderAwayText(folder));
    EXPECT_FALSE(makePracticeFolder(folder, folder + "/Attachments"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/Attachments"));

    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SQLite format 3");
    f.close();
    EXPECT_TRUE(practiceFolderHolds(folder));
    EXPECT_FALSE(practiceFolderAway(folder));

    // The same file, unreadable to the account that asks.
    ASSERT_EQ(::chmod(QFile::encodeName(workgroup).constData(), 0600), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(QFile::encodeName(workgroup).constData(), 0), 0);
        EXPECT_FALSE(practiceFolderHolds(folder));
        EXPECT_TRUE(practiceFolderAway(folder));
        return;
    }
    // The superuser reads every file: asked by an account of no rights, in a
    // process of its own, the folders on the way open to it.
    for (QString d = folder; d.startsWith(dir.path()); d = QFileInfo(d).absolutePath())
        ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0755), 0) << d.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(folder + "/Database").constData(), 0755), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        // 0: no practice, and away; 1: taken for the practice.
        ::_exit(practiceFolderHolds(folder) || !practiceFolderAway(folder) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the account could not be changed";
}

// Paths are compared where their links lead: a link to the practice folder,
// or a path through one (to a folder not made yet, or through a link that
// leads to nothing yet), lies in it; so does the real folder when the
// practice folder is named by a link. A link that leads elsewhere, or back
// out with "..", and a folder whose name merely begins alike, do not. The
// practice folder being away, a folder through a link is refused and
// nothing is made there.
TEST_F(SettingsEnv, PathsAreComparedWhereTheirLinksLead)
{
    using namespace platform::settings;
    const QString root = dir.path();
    const QString mount = root + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(mount));
    ASSERT_TRUE(QDir().mkpath(root + "/home/data"));
    ASSERT_TRUE(QDir().mkpath(root + "/mnt/practice2"));
    const auto link = [&](const QString& target, const QString& name) {
        EXPECT_TRUE(QFile::link(target, root + "/home/" + name)) << name.toStdString();
        return root + "/home/" + name;
    };
    const QString toMount = link(mount, "tomount");
    const QString relative = link("../mnt/practice", "relative");
    const QString dangling = link(mount + "/notyet", "dangling");
    const QString chained = link(toMount, "chained");
    const QString other = link(root + "/mnt/practice2", "other");
    const struct {
        QString folder, path, part;
    } cases[] = {
        {mount, toMount, "."},
        {mount, relative, "."},
        {mount, chained, "."},
        {mount, toMount + "/Database", "Database"},
        {mount, toMount + "/new/deeper/", "new/deeper"},
        {mount, dangling + "/Database", "notyet/Database"},
        {mount, toMount + "/..", QString()},
        {mount, toMount + "/../practice/Logs", "Logs"},
        {mount, other, QString()},
        {mount, root + "/home/data", QString()},
        {toMount, mount + "/Backup", "Backup"},
        {relative, chained + "/x", "x"},
        {mount, mount + "/./Logs/../Backup", "Backup"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(partInFolder(c.folder, c.path), c.part) << c.folder.toStdString() << " " << c.path.toStdString();
    EXPECT_EQ(resolvedPath(chained + "/a/../b"), QFileInfo(mount).canonicalFilePath() + "/b");

    // The practice folder away: nothing goes through a link to it.
    for (const QString& path : {toMount, toMount + "/Database", dangling, chained + "/Logs"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(practicePathRefusal(mount, path), practiceFolderAwayText(mount));
        EXPECT_FALSE(makePracticeFolder(mount, path + "/Attachments"));
    }
    EXPECT_TRUE(QDir(mount).isEmpty());
}

// The database a workstation uses is the user's own choice once made, else
// the one its machine settings name (a further workstation before its first
// log-on); the practice folder is the one that holds its Database folder.
TEST_F(SettingsEnv, TheWorkstationsDatabaseIsTheUsersChoiceElseTheMachineSettings)
{
    using namespace platform::settings;
    EXPECT_EQ(workstationDatabase(), QString());
    ASSERT_TRUE(machinePut("Scrivana", "THE_DATABASE", "/mnt/practice/Database/scrivmain.mdb"));
    EXPECT_EQ(workstationDatabase(), "/mnt/practice/Database/scrivmain.mdb");
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", "  ");
    EXPECT_EQ(workstationDatabase(), "/mnt/practice/Database/scrivmain.mdb");
    SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", "/srv/other/DATABASE/scrivmain.mdb");
    EXPECT_EQ(workstationDatabase(), "/srv/other/DATABASE/scrivmain.mdb");

    const struct {
        const char* theDatabase;
        const char* practice;
    } cases[] = {
        {"/mnt/practice/Database/scrivmain.mdb", "/mnt/practice"},
        {"/mnt/practice/DATABASE/SCRIVMAIN.MDB", "/mnt/practice"},
        {"/mnt//practice/./Database/scrivmain.mdb", "/mnt/practice"},
        {"/mnt/practice/scrivmain.mdb", ""},
        {"/mnt/practice/Database/other.mdb", ""},
        {"Database/scrivmain.mdb", ""},
        {"postgresql://db.example:5432/practice", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(practiceFolderOf(c.theDatabase), QString(c.practice)) << c.theDatabase;
}

}  // namespace
