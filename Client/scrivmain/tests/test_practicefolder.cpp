// A further workstation whose practice folder is a network share, the share
// taken away under its running session: its path is then an empty folder
// (the mount point) on the workstation's own disk. The workstation is a main
// window in a process of its own (the station) logged on through the share's
// path, worked through its real menus and boxes; on a file practice and on
// the practice's server. Nothing is made in the empty folder, the folder is
// named in every refusal, and a refused save's text is kept in the user's
// own folder, the box saying where and why. A file practice whose database
// can no longer be read says a refused save in one box, its text kept as it
// stands.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include "BuildPaths.h"
#include "EditorTestEnv.h"
#include "ShareMount.h"
#include "StationProcess.h"

namespace {

const QString kPracticePrinter = "Office Laser";

using sharemount::Share;

// A station of a file practice (0) or a server practice (1).
class PracticeFolderBase : public ::testing::Test {
protected:
    virtual int backend() const = 0;
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(backend());
        env = std::make_unique<etest::EditorEnv>(backend());
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->demoOk);
    }
    void TearDown() override { env.reset(); }
    bool server() const { return backend() == 1; }

    // The station logged on through the share's path `at`, with the
    // practice's machine settings naming its database, attachments and logs
    // there, a user's settings and data folder of its own.
    void start(StationProcess& s, const QString& at, const QStringList& steps)
    {
        const testinst::TestInstallation& inst = *env->inst;
        const QString machine = ws.path() + "/machine.ini";
        QFile::remove(machine);
        ASSERT_TRUE(QFile::copy(inst.machineSettingsFile(), machine));
        {
            QSettings m(machine, QSettings::IniFormat);
            m.setValue("Scrivana/THE_DATABASE", at + "/Database/scrivmain.mdb");
            m.setValue("Scrivana/AttachmentsDirectory", at + "/Attachments");
            for (const char* app : {"Scrivana", "ScrivVault", "Pagewright"})
                m.setValue(QString(app) + "/LogFileDirectory", at + "/Logs");
        }
        QProcessEnvironment e = inst.environment();
        e.insert("SCRIVANA_MACHINE_SETTINGS", machine);
        e.insert("SCRIVANA_USER_SETTINGS", ws.path() + "/user");
        e.insert("XDG_DATA_HOME", ws.path() + "/data");
        s.start(QString::fromUtf8(STATION_PATH), e,
                {"database " + at + "/Database/scrivmain.mdb", "workgroup " + at + "/KZV1.MDW",
                 "user " + inst.userName(), "password " + inst.password(), "program " + inst.programDir(),
                 "root " + at, "printer " + kPracticePrinter},
                steps);
    }
    void finish(StationProcess& s)
    {
        QString output;
        EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
    }
    // The copies kept in the user's own folder, by name.
    QStringList ownCopies() const
    {
        return QDir(ws.path() + "/data/scrivana/unsaved").entryList(QDir::Files, QDir::Name);
    }
    QString ownCopy(const QString& name) const
    {
        QFile f(ws.path() + "/data/scrivana/unsaved/" + name);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // What a refusal says of a copy kept in the user's own folder.
    QString keptText(const QString& name, const QString& at) const
    {
        return "  \\n A copy of this document has been kept on this workstation, in " + ws.path() +
               "/data/scrivana/unsaved/" + name + ", because the practice folder " + at +
               " is not reachable (if it is a network share, the share may not be mounted).\\n ";
    }
    static QString awayText(const QString& at)
    {
        return "The practice folder " + at +
               " is not there on this workstation: it does not hold the practice (its Database folder and "
               "workgroup file KZV1.MDW). If it is a network share, the share may not be mounted.";
    }

    std::unique_ptr<etest::EditorEnv> env;
    QTemporaryDir ws;
};

class PracticeFolder : public PracticeFolderBase, public ::testing::WithParamInterface<int> {
protected:
    int backend() const override { return GetParam(); }
};

// The share goes while a document is being typed. A save refused then (on a
// file practice its database went with the share; on the server, another
// workstation took the lock meanwhile) keeps the text in the user's own
// folder under a name with the date and time, and its one box says where and
// why; on the server the save itself goes on, and the copy of Save Options'
// "Save Copy as" is refused with the folder named, in one box that says the
// document is saved. Insert Picture is refused with the folder named, before
// a file is asked for. Nothing is made in the empty folder, and the copy's
// name is none the practice folder holds once the share is back.
TEST_P(PracticeFolder, AShareTakenAwayUnderTheSessionIsSaidAndNothingIsWrittenInItsPlace)
{
    const QString key = env->demo.examKey;
    const QString at = ws.path() + "/mnt/practice";
    if (server()) {
        // Each save writes a text copy beside the patient's documents, unasked.
        const QString user = env->inst->userName();
        for (const auto& [name, value] : {std::pair{"_SAVE_OPTIONS", "1"}, std::pair{"_DONT_ASK_SAVE_OPTIONS", "1"}})
            ASSERT_TRUE(env->cn()->execute("INSERT INTO UserDB ([Key], [Value]) VALUES (?, ?)", {user + name, value}));
    }
    QStringList steps = {"open " + key, "type  Written while the share went.", "signal typed", "wait away",
                         "menu ID_File|Save"};
    if (server())
        steps << "type  And after the lock went." << "signal saved" << "wait overridden" << "menu ID_File|Save";
    steps << "menu ID_Tools|Insert Picture" << "answer No" << "menu ID_File|Close Document" << "menu ID_File|Exit";
    StationProcess s;
    {
        Share share(env->inst->root(), at);
        ASSERT_NO_FATAL_FAILURE(start(s, at, steps));
        ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
        share.takeAway();
        s.signal("away");
        if (server()) {
            ASSERT_EQ(s.waitFor("saved"), "") << s.boxes().join('\n').toStdString();
            // Another workstation's user overrides the lock.
            ASSERT_TRUE(env->cn()->execute("Update Documents Set Locked=-1, LockedBy=? Where ReferenceID=?",
                                           {"nurse", key}));
            s.signal("overridden");
        }
        finish(s);
        EXPECT_EQ(share.inEmptyFolder(), QStringList());
    }
    const QStringList copies = ownCopies();
    ASSERT_EQ(copies.size(), 1) << s.boxes().join('\n').toStdString();
    static const QRegularExpression stamped("^" + QRegularExpression::escape(key) + "-unsaved-\\d{8}-\\d{6}-1\\.txt$");
    EXPECT_TRUE(stamped.match(copies[0]).hasMatch()) << copies[0].toStdString();
    EXPECT_TRUE(ownCopy(copies[0]).contains("Written while the share went.")) << ownCopy(copies[0]).toStdString();
    // None of the practice's copies bears its name, the share back.
    EXPECT_FALSE(QFileInfo::exists(env->inst->root() + "/patientDocs/" + env->demo.patientID + "/" + copies[0]));

    const QString u = env->inst->userName();
    const QString picture = awayText(at) + "\\n\\nNo picture can be inserted until the practice folder is there again.";
    QStringList expected;
    if (server()) {
        EXPECT_TRUE(ownCopy(copies[0]).contains("And after the lock went."));
        // The save went to the server; its text copy did not go in the folder's place.
        EXPECT_TRUE(env->cell("select docText from Documents where ReferenceID=?", {key})
                        .contains("Written while the share went."));
        expected << "The Text file copy could not be written; the document is still saved to the database.\\n\\n" +
                        awayText(at)
                 << u + ", you cannot save this document because nurse has overriden your lock." + keptText(copies[0], at) +
                        "Please close the document without saving and make your changes after nurse has finished.";
    } else {
        expected << "The document could not be saved; nothing was written: its database, in the practice folder, "
                    "cannot be reached." + keptText(copies[0], at) +
                        "Please save again once the database can be reached.";
    }
    expected << picture;
    const QStringList shown = s.boxes();
    ASSERT_GE(shown.size(), expected.size()) << shown.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(shown[i].toStdString(), expected[i].toStdString()) << i;
    // Then the closing question, answered No; at File > Exit, on a file
    // practice, the settings it could not store are said in words.
    QStringList after = {"Would you like to save your changes before closing this document?"};
    if (!server())
        after << u + ", your settings cannot be saved: the practice folder " + at +
                     " that holds the database is not reachable (if it is a network share, the share may not be "
                     "mounted).";
    EXPECT_EQ(shown.mid(expected.size()), after) << shown.join('\n').toStdString();
}

// A file practice whose database can no longer be read under the session
// (its file's handles answer with an error, as on a share that went): a save
// says so in its one box, no printer or engine box before it, and the text is
// kept as it stands in the practice's folder, which is still there. Twice;
// then File > Exit says in words that the settings could not be stored.
TEST_P(PracticeFolder, ARefusedSaveOnADatabaseThatCannotBeReadSaysItInOneBox)
{
    if (server())
        GTEST_SKIP() << "a file practice's database";
    const QString key = env->demo.examKey;
    const QString root = env->inst->root();
    StationProcess s;
    ASSERT_NO_FATAL_FAILURE(start(s, root,
                                  {"open " + key, "type  Typed before the file went.", "lose-database",
                                   "menu ID_File|Save", "type  And more.", "menu ID_File|Save", "answer Yes|No|No",
                                   "menu ID_File|Exit"}));
    finish(s);
    const QString folder = root + "/patientDocs/" + env->demo.patientID;
    const QStringList copies = QDir(folder).entryList({key + "-unsaved-*.txt"}, QDir::Files, QDir::Name);
    ASSERT_EQ(copies.size(), 2) << s.boxes().join('\n').toStdString();
    const QStringList shown = s.boxes();
    ASSERT_EQ(shown.size(), 6) << shown.join('\n').toStdString();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QFile f(folder + "/" + copies[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.contains("Typed before the file went.")) << text.toStdString();
        EXPECT_EQ(text.contains("And more."), i == 1) << text.toStdString();
        EXPECT_TRUE(shown[i].startsWith("The document could not be saved; nothing was written: the database cannot "
                                        "be read ("))
            << shown[i].toStdString();
        EXPECT_TRUE(shown[i].endsWith(").  \\n A copy of this document has been exported to " + folder + "/" +
                                      copies[i] + "\\n Please save again once the database can be reached."))
            << shown[i].toStdString();
    }
    // File > Exit: its questions (exit Yes, finalize No, save No), then the
    // settings it could not store said in one box of words.
    EXPECT_EQ(shown[2], "Are you sure you want to exit the program?");
    EXPECT_TRUE(shown[3].startsWith("Current document has not been finalized")) << shown[3].toStdString();
    EXPECT_EQ(shown[4], "Would you like to save your changes before closing this document?");
    EXPECT_TRUE(shown[5].startsWith(env->inst->userName() + ", your settings cannot be saved: the database cannot "
                                                             "be read ("))
        << shown[5].toStdString();
}

// The patient's copy of each save ("Save Copy as" in Settings > Save
// Options), of each type, with the practice folder taken away under the
// session.
class PatientCopyWhileAway : public PracticeFolderBase, public ::testing::WithParamInterface<int> {
protected:
    int copyType() const { return GetParam(); }
    // The name Save Options gives the copy type.
    QString copyName() const
    {
        return QStringList{"", "Text file", "Word Document", "KZV File", "HTML"}.value(copyType());
    }
    // The user's choice, stored as Save Options stores it: a copy at every
    // save, unasked.
    void chooseCopyType()
    {
        const QString user = env->inst->userName();
        for (const auto& [name, value] : {std::pair{QString("_SAVE_OPTIONS"), QString::number(copyType())},
                                          std::pair{QString("_DONT_ASK_SAVE_OPTIONS"), QString("1")}}) {
            ASSERT_TRUE(env->cn()->execute("DELETE FROM UserDB WHERE [Key]=?", {user + name}));
            ASSERT_TRUE(env->cn()->execute("INSERT INTO UserDB ([Key], [Value]) VALUES (?, ?)", {user + name, value}));
        }
    }
    // The copies of a document among the patient's files of the practice.
    QStringList practiceCopies(const QString& key) const
    {
        return QDir(env->inst->root() + "/patientDocs/" + env->demo.patientID)
            .entryList({key + ".*", key + "-unsaved-*"}, QDir::Files, QDir::Name);
    }
    QString stored(const QString& key) const
    {
        return env->cell("select docText from Documents where ReferenceID=?", {key});
    }
};

class FilePracticeCopy : public PatientCopyWhileAway {
protected:
    int backend() const override { return 0; }
};

class ServerPracticeCopy : public PatientCopyWhileAway {
protected:
    int backend() const override { return 1; }
};

// A file practice: its database went with the share, so every save is
// refused. Save (twice), Finalize Document answered Yes (twice), Close
// Document answered Yes and File > Exit answered Yes (twice) each say the
// refusal in one box, naming the copy of the text kept in the user's own
// folder; no box says the document is saved, no patient's copy is tried and
// nothing goes into the empty folder. Exit stays in the program with the
// document, as a refused save leaves every closing; Exit answered No then
// ends it.
TEST_P(FilePracticeCopy, ARefusedSaveIsSaidInOneBoxAndWritesNoCopy)
{
    ASSERT_NO_FATAL_FAILURE(chooseCopyType());
    const QString key = env->demo.examKey;
    const QString before = stored(key);
    const QString at = ws.path() + "/mnt/practice";
    StationProcess s;
    {
        Share share(env->inst->root(), at);
        ASSERT_NO_FATAL_FAILURE(start(
            s, at,
            {"open " + key, "type  Typed before the share went.", "signal typed", "wait away", "menu ID_File|Save",
             "type  Typed 2.", "menu ID_File|Save", "type  Typed 3.", "answer Yes", "menu ID_File|Finalize Document",
             "answer Yes", "menu ID_File|Finalize Document", "type  Typed 4.", "answer Yes",
             "menu ID_File|Close Document", "type  Typed 5.", "answer OK|No|Yes", "menu ID_File|Exit",
             "answer OK|No|Yes", "menu ID_File|Exit",
             // Still open: these keys go into its text.
             "type  Typed 6.", "answer OK|No|No", "menu ID_File|Exit"}));
        ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
        share.takeAway();
        s.signal("away");
        finish(s);
        EXPECT_EQ(share.inEmptyFolder(), QStringList());
    }
    // One copy of the text for each refused save, in the user's own folder,
    // the text as it stood then: up to "Typed n." for the n given (1: the
    // first words alone).
    const QStringList copies = ownCopies();
    ASSERT_EQ(copies.size(), 7) << copies.join('\n').toStdString() << "\n" << s.boxes().join('\n').toStdString();
    const int typedBy[7] = {1, 2, 3, 3, 4, 5, 5};
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const QString text = ownCopy(copies[i]);
        for (int n = 2; n <= 6; ++n)
            EXPECT_EQ(text.contains("Typed " + QString::number(n) + "."), n <= typedBy[i]) << text.toStdString();
        EXPECT_TRUE(text.contains("Typed before the share went.")) << text.toStdString();
    }
    const auto refusal = [&](int copy) {
        return "The document could not be saved; nothing was written: its database, in the practice folder, cannot "
               "be reached." +
               keptText(copies[copy], at) + "Please save again once the database can be reached.";
    };
    const QString finalizeQ = "Are you sure you want to finalize this document?";
    const QString exitQ = "Are you sure you want to exit the program?";
    const QString closeQ = "Current document has not been finalized in the system.";
    const QString saveQ = "Would you like to save your changes before closing this document?";
    const QStringList expected = {
        refusal(0), refusal(1),                                 // Save, twice
        finalizeQ,  refusal(2), finalizeQ, refusal(3),          // Finalize Document, twice
        saveQ,      refusal(4),                                 // Close Document
        exitQ,      closeQ,     saveQ,     refusal(5),          // File > Exit
        exitQ,      closeQ,     saveQ,     refusal(6),          // and again
        exitQ,      closeQ,     saveQ,                          // File > Exit, not saved
        env->inst->userName() + ", your settings cannot be saved: the practice folder " + at +
            " that holds the database is not reachable (if it is a network share, the share may not be mounted).",
    };
    const QStringList shown = s.boxes();
    ASSERT_EQ(shown.size(), expected.size()) << shown.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(shown[i].startsWith(expected[i])) << i << ": " << shown[i].toStdString();
    for (const QString& box : shown)
        EXPECT_FALSE(box.contains("saved to the database") || box.contains("copy could not be written") ||
                     box.contains("Error saving"))
            << box.toStdString();
    // The database holds the text as it was; the practice holds no copy of it.
    EXPECT_EQ(stored(key), before);
    EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {key}).toInt(), 0);
    EXPECT_EQ(practiceCopies(key), QStringList());
}

// A server practice: the server takes every save while the share is away,
// and the patient's copy cannot go to the practice folder. Save (twice),
// Close Document answered Yes, Finalize Document answered Yes and File >
// Exit answered Yes each say in one box that the copy could not be written,
// why, and that the document is saved, which the database bears out; no
// other box comes with it, and nothing goes into the empty folder.
TEST_P(ServerPracticeCopy, ACopyThatCannotFollowATakenSaveIsSaidInOneBox)
{
    ASSERT_NO_FATAL_FAILURE(chooseCopyType());
    const QString exam = env->demo.examKey;
    const QString letter = env->demo.letterKey;
    const QString at = ws.path() + "/mnt/practice";
    StationProcess s;
    {
        Share share(env->inst->root(), at);
        ASSERT_NO_FATAL_FAILURE(start(
            s, at,
            {"open " + exam, "type  Typed before the share went.", "signal typed", "wait away", "menu ID_File|Save",
             "signal saved1", "type  Typed 2.", "menu ID_File|Save", "signal saved2", "type  Typed 3.", "answer Yes",
             "menu ID_File|Close Document", "no-document", "open " + exam, "type  Typed 4.", "answer Yes",
             "menu ID_File|Finalize Document", "no-document", "open " + letter, "type  Typed 5.",
             "answer OK|No|Yes", "menu ID_File|Exit"}));
        ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
        share.takeAway();
        s.signal("away");
        // Each save is in the database by the time its box is answered.
        ASSERT_EQ(s.waitFor("saved1"), "") << s.boxes().join('\n').toStdString();
        EXPECT_TRUE(stored(exam).contains("Typed before the share went."));
        ASSERT_EQ(s.waitFor("saved2"), "") << s.boxes().join('\n').toStdString();
        EXPECT_TRUE(stored(exam).contains("Typed 2."));
        finish(s);
        EXPECT_EQ(share.inEmptyFolder(), QStringList());
    }
    const QString copyFailed = "The " + copyName() +
                               " copy could not be written; the document is still saved to the database.\\n\\n" +
                               awayText(at);
    const QStringList expected = {
        copyFailed, copyFailed,                                                     // Save, twice
        "Would you like to save your changes before closing this document?", copyFailed,  // Close Document
        "Are you sure you want to finalize this document?", copyFailed,             // Finalize Document
        "Are you sure you want to exit the program?", "Current document has not been finalized in the system.",
        "Would you like to save your changes before closing this document?", copyFailed,  // File > Exit
    };
    const QStringList shown = s.boxes();
    ASSERT_EQ(shown.size(), expected.size()) << shown.join('\n').toStdString();
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i] == copyFailed)
            EXPECT_EQ(shown[i].toStdString(), copyFailed.toStdString()) << i;
        else
            EXPECT_TRUE(shown[i].startsWith(expected[i])) << i << ": " << shown[i].toStdString();
    }
    for (int n = 2; n <= 4; ++n)
        EXPECT_TRUE(stored(exam).contains("Typed " + QString::number(n) + ".")) << stored(exam).toStdString();
    EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), -1);
    EXPECT_TRUE(stored(letter).contains("Typed 5.")) << stored(letter).toStdString();
    // Nothing refused, so nothing kept aside; no copy in the practice folder.
    EXPECT_EQ(ownCopies(), QStringList());
    EXPECT_EQ(practiceCopies(exam), QStringList());
    EXPECT_EQ(practiceCopies(letter), QStringList());
}

std::string copyTypeName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const types[] = {"", "Text", "Word", "KZV", "HTML"};
    return types[info.param];
}
INSTANTIATE_TEST_SUITE_P(CopyTypes, FilePracticeCopy, ::testing::Values(1, 2, 3, 4), copyTypeName);
INSTANTIATE_TEST_SUITE_P(CopyTypes, ServerPracticeCopy, ::testing::Values(1, 2, 3, 4), copyTypeName);

INSTANTIATE_TEST_SUITE_P(Backends, PracticeFolder, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
