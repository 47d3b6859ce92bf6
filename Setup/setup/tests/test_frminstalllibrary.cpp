// The progress window driven offscreen, and whole starts of the installer run
// in-process with scripted boxes (everything before the schema library's work,
// and its failures when there is nothing to install).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "FileDialogUser.h"
#include "GeometryCheck.h"
#include "ModalSteps.h"
#include "frmInstallLibrary.h"
#include "settings.h"
#include "setupModule.h"
#include "ui.h"
#include "Workgroup.h"

namespace {

// A two-frame animated GIF of one pixel.
QByteArray tinyAnimatedGif()
{
    const unsigned char frame[] = {0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                   0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00};
    const unsigned char head[] = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x21, 0xFF, 0x0B, 'N', 'E', 'T',
                                  'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00};
    // The lengths come from the arrays because the bytes contain zeros, at which a plain C string
    // would end.
    QByteArray gif(reinterpret_cast<const char*>(head), sizeof head);
    // The same frame goes in twice: two frames are enough for the clip to count as animated.
    gif.append(reinterpret_cast<const char*>(frame), sizeof frame);
    gif.append(reinterpret_cast<const char*>(frame), sizeof frame);
    gif.append(char(0x3B));
    return gif;
}

// ASSERT_TRUE leaves only this helper; the calling test runs on, already marked as failed. The
// file is closed on return, so what is opened next sees all the bytes.
void installWriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A delivery folder as the current directory, a program folder for the log,
// a practice folder (its Database folder and workgroup file, no database) and
// the per-user settings that name them.
class InstallerEnv : public ::testing::Test {
protected:
    // Made anew for each test and deleted with the fixture, so no log or list carries over.
    QTemporaryDir tmp;
    QString delivery, program;

    void SetUp() override
    {
        delivery = tmp.filePath("delivery");
        program = tmp.filePath("program");
        QDir().mkpath(delivery);
        QDir().mkpath(program);
        // Both settings places are redirected before the first SaveSetting; otherwise the saves
        // would land in the settings of whoever runs the tests.
        qputenv("SCRIVANA_USER_SETTINGS", tmp.filePath("user").toUtf8());
        qputenv("SCRIVANA_MACHINE_SETTINGS", tmp.filePath("machine.ini").toUtf8());
        // A script or a Debugging value inherited from the shell would change which boxes come up
        // and how they are answered.
        qunsetenv("SCRIVANA_UI_ANSWERS");
        qunsetenv("SCRIVANA_UI_TRANSCRIPT");
        qunsetenv("Debugging");
        // Main works out gProgramDir from the settings, so a whole start finds the log folder
        // here; the form tests depend on the assignment further down.
        SaveSetting("scrivmain.exe", "Startup", "PROGRAM_DIRECTORY", program);
        // The practice folder has to exist, or Main would stop at its check for a folder that is
        // away and never reach DoUpdate.
        QDir().mkpath(tmp.filePath("practice/Database"));
        ASSERT_TRUE(platform::db::WorkgroupFile::create(tmp.filePath("practice/KZV1.MDW")));
        SaveSetting("scrivmain.exe", "Startup", "THE_DATABASE", tmp.filePath("practice/Database/scrivmain.mdb"));
        // Main takes the current directory as the delivery folder.
        ASSERT_TRUE(QDir::setCurrent(delivery));
        // The reset empties gProgramDir, so the program folder is assigned after it.
        resetInstallerState();
        gProgramDir = program;
        ui::clearTranscript();
        // With a script set, even an empty one, boxes are written to the transcript and do not
        // wait for a click.
        ui::setScriptedAnswers({});
    }
    // Runs before tmp is deleted, so the process is not left standing in a folder that no longer
    // exists.
    void TearDown() override { QDir::setCurrent(QDir::tempPath()); }

    void writeList(const QByteArray& text, const QString& name = "Setup.LST")
    {
        installWriteFile(QDir(delivery).filePath(name), text);
    }
    // A missing log reads as an empty string, so a test fails on its expected text. The bytes are
    // read unchanged, which lets tests check for "\r\n".
    QString log(const QString& folder = QString()) const
    {
        QFile f((folder.isEmpty() ? program : folder) + "/dblog.txt");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The tab after the kind makes the match exact: "MsgBox" does not pick up lines of kind
    // "MsgBox.Critical".
    QStringList transcriptOfKind(const QString& kind) const
    {
        QStringList out;
        for (const QString& line : ui::transcript())
            if (line.startsWith(kind + "\t"))
                out << line;
        return out;
    }
};

using FormTest = InstallerEnv;
using MainTest = InstallerEnv;

TEST_F(FormTest, WindowAndControls)
{
    frmInstallLibrary form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.windowTitle(), "Installing Scrivana Libraries.....");
    expectGeometrySound(&form);
    EXPECT_EQ(form.size(), QSize(448, 129));
    // Equal minimum and maximum sizes mean that the user cannot resize the window.
    EXPECT_EQ(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags f = form.windowFlags();
    EXPECT_FALSE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    // The controls are looked up by object name, so a renamed one fails here even when its pointer
    // member is still set.
    for (const char* name : {"lblInstalling", "Animation1", "ProgressBar1", "lblMessage", "Picture1", "Picture2"})
        EXPECT_NE(form.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_EQ(form.lblInstalling->text(), "Installing the Library.");
    EXPECT_TRUE(form.lblMessage->text().isEmpty());
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    // No clip in the folder: the window loads all the same, without animation.
    EXPECT_EQ(form.clip(), nullptr);
    EXPECT_EQ(form.Animation1->movie(), nullptr);
}

TEST_F(FormTest, ProgressFollowsTheEvents)
{
    frmInstallLibrary form;
    form.show();
    // A count of 0 still gives a bar of one step; surplus steps leave it full.
    form.mUpdate_ProgressBarMax(0);
    // The maximum is the count plus one: 0 gives 1 here, and 120 gives 121 below.
    EXPECT_EQ(form.ProgressBar1->maximum(), 1);
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    for (int i = 0; i < 3; ++i)
        form.mUpdate_OnProgress();
    EXPECT_EQ(form.ProgressBar1->value(), 1);

    form.mUpdate_ProgressBarMax(120);
    EXPECT_EQ(form.ProgressBar1->maximum(), 121);
    // A new maximum also takes the bar back to its start, although it stood at 1.
    EXPECT_EQ(form.ProgressBar1->value(), 0);
    for (int i = 0; i < 60; ++i)
        form.mUpdate_OnProgress();
    EXPECT_EQ(form.ProgressBar1->value(), 60);
    form.mUpdate_OnFinishLibraryUpdate();
    // Finishing fills the bar whatever was counted: it jumps from 60 to 121.
    EXPECT_EQ(form.ProgressBar1->value(), 121);
    EXPECT_TRUE(form.lblInstalling->text().startsWith("Finished installing Library "));

    // Minus 5 plus one would be below zero; the maximum is held at 0, and a further step leaves
    // the value at 0 too.
    form.mUpdate_ProgressBarMax(-5);
    EXPECT_EQ(form.ProgressBar1->maximum(), 0);
    form.mUpdate_OnProgress();
    EXPECT_EQ(form.ProgressBar1->value(), 0);
}

TEST_F(FormTest, MessagesShowTheLastTwoAndAreLogged)
{
    frmInstallLibrary form;
    form.show();
    form.mUpdate_SendMessage("Begin Install FamilyPractice library");
    // With no previous message the first line is empty, so the new message stands on the second
    // line from the start.
    EXPECT_EQ(form.lblMessage->text(), "\nBegin Install FamilyPractice library");
    form.mUpdate_SendMessage("Copying data for table Classes...");
    EXPECT_EQ(form.lblMessage->text(), "Begin Install FamilyPractice library\nCopying data for table Classes...");
    // A failure replaces the label but is not remembered as the previous message.
    form.mUpdate_SystemException("Data for table Classes, copy failed.");
    EXPECT_EQ(form.lblMessage->text(), "Data for table Classes, copy failed.");
    EXPECT_EQ(form.errorsReported(), 1);
    form.mUpdate_SendMessage("Copying data for table Templates...");
    // The copy message for Classes is back as the upper line: the failure took over the label but
    // left the remembered message alone.
    EXPECT_EQ(form.lblMessage->text(), "Copying data for table Classes...\nCopying data for table Templates...");

    // The log ends in a line break, which would otherwise add an empty last entry. Three messages
    // and one failure make four lines.
    const QStringList lines = log().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    // Mirrors generalDateTime: month, day and hour may have one digit, minutes and seconds have
    // two, and a space parts the stamp from the text.
    const QRegularExpression stamp("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}:\\d{2} (AM|PM) ");
    for (const QString& l : lines)
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
    EXPECT_TRUE(lines[2].endsWith(" Data for table Classes, copy failed."));
}

TEST_F(FormTest, PlaysAnAnimationClipWhenThereIsOne)
{
    // The file is called .avi but holds GIF data: the clip is recognised by its content, not by
    // its ending.
    installWriteFile(QDir(delivery).filePath("working.avi"), tinyAnimatedGif());
    frmInstallLibrary form;
    form.show();
    // Stops the test here on a null clip, because the next lines dereference it.
    ASSERT_NE(form.clip(), nullptr);
    EXPECT_TRUE(form.clip()->isValid());
    EXPECT_EQ(form.clip()->state(), QMovie::Running);
    EXPECT_EQ(form.Animation1->movie(), form.clip());
    form.unload();
    // unload stops the movie but does not delete it; the form holds it in a QPointer, which would
    // read as null after a deletion.
    EXPECT_EQ(form.clip()->state(), QMovie::NotRunning);
    EXPECT_FALSE(form.isVisible());
}

TEST_F(FormTest, AClipThatCannotBePlayedIsPassedOver)
{
    // The length is given because the literal has zero bytes after "RIFF": 4 letters, 4 zeros and
    // 8 characters make 16.
    installWriteFile(QDir(delivery).filePath("working.avi"), QByteArray("RIFF\0\0\0\0AVI LIST", 16));
    frmInstallLibrary form;
    form.show();
    // A clip that cannot be read ends up like no clip at all, and the window still loads with its
    // usual caption.
    EXPECT_EQ(form.clip(), nullptr);
    EXPECT_EQ(form.lblInstalling->text(), "Installing the Library.");
}

TEST_F(FormTest, DebuggingTakesTheClipFromTheLibraryFolder)
{
    QTemporaryDir chosen;
    installWriteFile(chosen.filePath("working.gif"), tinyAnimatedGif());
    // Both values are set before the form is built, because the constructor already looks for the
    // clip; the form is not even shown here.
    gDebugging = true;
    gLibraryFolder = chosen.path() + "/";
    frmInstallLibrary form;
    ASSERT_NE(form.clip(), nullptr);
    // The delivery folder holds no clip in this test, so the path proves which folder was
    // searched.
    EXPECT_EQ(form.clip()->fileName(), chosen.filePath("working.gif"));
}

TEST_F(FormTest, AMissingLibraryDatabaseFailsTheInstall)
{
    frmInstallLibrary form;
    form.show();
    // Two databases are absent here: the library's own, famprac.mdb in the current directory, and
    // the destination none.mdb. The log line expected below names the first.
    const bool ok = form.DoUpdate(program, "FamilyPractice", 1.0f, "famprac", "Medical", tmp.filePath("none.mdb"));
    EXPECT_FALSE(ok);
    EXPECT_FALSE(form.isVisible());  // unloaded at the end, whatever the result
    // The schema library's object is released along with the window, so nothing of it may be used
    // after DoUpdate.
    EXPECT_EQ(form.update(), nullptr);
    const QString text = log();
    EXPECT_TRUE(text.contains("Error in frmQuillstack.DoUpdate: 3024 Could not find file '" +
                              QDir(delivery).filePath("famprac.mdb") + "'."))
        << text.toStdString();
    // No override cursor is left, so the hourglass was taken back on the failing path as well.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// ---- whole starts ----

// Said in a box as well as in the log: the log alone is found by nobody who
// started the installer in the wrong folder.
TEST_F(MainTest, WithoutAListFileNothingIsInstalledAndABoxSaysWhereItWasLookedFor)
{
    // The delivery folder is empty, so the start ends at the search for the list.
    EXPECT_EQ(Main(), ExitNothingToInstall);
    const QString text = log();
    EXPECT_TRUE(text.contains(QRegularExpression(" Library Installer Version \\d+\\.\\d+\\.\\d+\r\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(" Debugging mode is set to [False]\r\n"));
    EXPECT_TRUE(text.contains(" Error installing Library: SETUP.LST not found.\r\n"));
    const QStringList boxes = transcriptOfKind("MsgBox.Critical");
    // A single entry for the whole start also proves that the progress window was not shown, since
    // a shown window leaves a "Form" entry.
    ASSERT_EQ(ui::transcript().size(), 1) << ui::transcript().join("\n").toStdString();
    ASSERT_EQ(boxes.size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(boxes[0].contains("No library was installed: the list file SETUP.LST was not found in " + delivery))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains("The installer's log is " + program + "/dblog.txt.")) << boxes[0].toStdString();
}

TEST_F(MainTest, FindsALowerCaseListAndReportsAMissingLibraryDatabase)
{
    // The four lines are specialty, version, stub name and industry. The list is sound, so the
    // start gets as far as DoUpdate and fails on the missing famprac.mdb.
    writeList("FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n", "setup.lst");
    EXPECT_EQ(Main(), ExitInstallFailed);
    const QString text = log();
    EXPECT_TRUE(text.contains("Error in frmQuillstack.DoUpdate: 3024 Could not find file")) << text.toStdString();
    // The failure line is followed by an empty line.
    EXPECT_TRUE(text.contains(" Errors reported installing library FamilyPractice.\r\n\r\n")) << text.toStdString();
    // The window was shown and closed; its last state is in the transcript,
    // and a box said why nothing was installed.
    EXPECT_EQ(transcriptOfKind("Form").size(), 1);
    const QStringList boxes = transcriptOfKind("MsgBox.Critical");
    ASSERT_EQ(boxes.size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(boxes[0].contains("The library FamilyPractice was not installed:")) << boxes[0].toStdString();
    // The box repeats what the schema library reported, so the reason can be read without opening
    // the log.
    EXPECT_TRUE(boxes[0].contains("3024 Could not find file")) << boxes[0].toStdString();
}

TEST_F(MainTest, RefusesStubNamesThatLeaveTheFolder)
{
    // A library database where the hostile names would lead.
    installWriteFile(tmp.filePath("x.mdb"), "not a library");
    // One climb to the parent, one absolute path, the bare parent and one climb through a
    // subfolder. From the delivery folder "../x" and "a/../../x" both lead to the x.mdb written
    // above, so following them would find a file.
    for (const char* stub : {"../x", "/etc/x", "..", "a/../../x"}) {
        SCOPED_TRACE(stub);
        // Log and transcript are emptied for each name, because the checks below also look for
        // things that must be absent.
        QFile::remove(program + "/dblog.txt");
        ui::clearTranscript();
        writeList(QByteArray("Evil\r\n1.000\r\n") + stub + "\r\nMedical\r\n");
        EXPECT_EQ(Main(), ExitNothingToInstall);
        const QString text = log();
        EXPECT_TRUE(text.contains("Error installing Library: the stub name")) << text.toStdString();
        EXPECT_TRUE(text.contains("Nothing was installed.")) << text.toStdString();
        // That name stands in the log line of a failed DoUpdate, so its absence shows that the
        // install was not begun.
        EXPECT_FALSE(text.contains("frmQuillstack")) << text.toStdString();
        EXPECT_TRUE(transcriptOfKind("Form").isEmpty());
    }
}

TEST_F(MainTest, BadListsEndTheStartWithItsErrorLine)
{
    struct Case {
        QByteArray list;
        QString line;
    };
    // The first list stops after the stub name, so reading runs out at the industry. In the other
    // two the second value, "Practice" or "one", is not a number.
    const Case cases[] = {
        {"Cardiology\r\n2.500\r\ncard\r\n", "Error updating library Cardiology: 62 Input past end of file"},
        // The comma splits the specialty; "Practice" becomes the version.
        {"Family, Practice\r\n1.000\r\nfp\r\nMedical\r\n", "Error updating library Family: 13 Type mismatch"},
        {"Ortho\r\none\r\northo\r\nMedical\r\n", "Error updating library Ortho: 13 Type mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        QFile::remove(program + "/dblog.txt");
        writeList(c.list);
        EXPECT_EQ(Main(), ExitNothingToInstall);
        const QString text = log();
        // The leading space is the one after the time stamp and the line break closes the text, so
        // the whole message is compared.
        EXPECT_TRUE(text.contains(" " + c.line + "\r\n")) << text.toStdString();
        EXPECT_FALSE(text.contains("frmQuillstack"));
    }
}

TEST_F(MainTest, DebuggingModeCancel)
{
    qputenv("Debugging", "True");
    writeList("FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n");
    ui::setScriptedAnswers({"Cancel"});
    EXPECT_EQ(Main(), ExitCancelled);
    const QString text = log();
    EXPECT_TRUE(text.contains(" Debugging mode is set to [True]\r\n"));
    EXPECT_TRUE(text.contains(" Library Installer terminated by user\r\n"));
    const QStringList t = ui::transcript();
    // The debugging question is the only entry: a cancelled start shows neither a window nor a
    // failure box.
    ASSERT_EQ(t.size(), 1);
    const QStringList fields = t[0].split('\t');
    // The fields are kind, title, text, buttons and answer, parted by tabs.
    ASSERT_EQ(fields.size(), 5);
    EXPECT_EQ(fields[1], "Debugging Mode Active");
    // The text contains line breaks, which the transcript stores escaped, so the expected text is
    // escaped the same way.
    EXPECT_EQ(fields[2], ui::escapeField("The Library Installer is being run with Debugging \r\nturned on.  To "
                                         "proceed as the Library Installer normally \r\nclick Yes."));
    EXPECT_EQ(fields[3], "Yes|No|Cancel");
    EXPECT_EQ(fields[4], "Cancel");
}

TEST_F(MainTest, DebuggingModeYesRunsAsUsual)
{
    qputenv("Debugging", "True");
    writeList("FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n");
    ui::setScriptedAnswers({"Yes"});
    EXPECT_EQ(Main(), ExitInstallFailed);  // no library database in the folder
    // Yes turns debugging off for the rest of the start, so the log stays in the program folder.
    EXPECT_FALSE(gDebugging);
    const QString text = log();
    EXPECT_TRUE(text.contains(" Debug mode manually aborted by user.\r\n"));
    // The library database is looked for in the delivery folder, as in a start without debugging.
    EXPECT_TRUE(text.contains(QDir(delivery).filePath("famprac.mdb"))) << text.toStdString();
}

TEST_F(MainTest, DebuggingModeNoTakesTheChosenListAndLogsInItsFolder)
{
    qputenv("Debugging", "True");
    QTemporaryDir chosen;
    // Named unlike "setup.lst": the library folder is still the file's folder.
    installWriteFile(chosen.filePath("card.list"), "Cardiology\r\n2.500\r\ncard\r\nMedical\r\n");
    // The answers are used in order: No for the debugging question, then the path for the file
    // dialog.
    ui::setScriptedAnswers({"No", chosen.filePath("card.list")});
    EXPECT_EQ(Main(), ExitInstallFailed);
    EXPECT_EQ(gLibraryFolder, chosen.path() + "/");
    // Lines written after the choice are in the chosen folder; the version and debugging lines
    // came earlier and went to the program folder.
    const QString there = log(chosen.path());
    // The library database is expected beside the chosen list, not in the current directory.
    EXPECT_TRUE(there.contains("Could not find file '" + chosen.filePath("card.mdb") + "'.")) << there.toStdString();
    EXPECT_TRUE(there.contains(" Errors reported installing library Cardiology.\r\n"));
    EXPECT_EQ(transcriptOfKind("OpenFile").size(), 1);
}

// The list chosen in the real dialog, twice in one session: the dialog opens
// in the user's documents folder, where the user keeps the list, never in the
// folder the installer was started in.
TEST_F(MainTest, DebuggingModeNoChoosesTheListInTheRealDialogAwayFromTheWorkingDirectory)
{
    qputenv("Debugging", "True");
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    // The folder it was started in holds a list of its own, which is not the one wanted.
    installWriteFile(QDir(user.started.path()).filePath("Setup.LST"),
                     "FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n");
    const QDir documents(user.documents);
    installWriteFile(documents.filePath("card.list"), "Cardiology\r\n2.500\r\ncard\r\nMedical\r\n");
    // Without a script the real boxes and the real dialog come up, and the steps queued below have
    // to answer them.
    ui::clearScript();
    // The second round shows that the first choice does not change where the dialog opens.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QString shown;
        ModalSteps steps;
        // The steps are queued before Main is called, because Main does not return while a box is
        // open. They answer the debugging question, the file dialog and the failure box, in that
        // order.
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "No")); })
            .then([&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                // ASSERT_TRUE leaves only this step, not the test, so the checks after Main still
                // run.
                ASSERT_TRUE(dialog);
                // The user picks the list where the dialog shows it, else cancels.
                answerFileDialog(dialog, &shown, dialog->directory().exists("card.list") ? "card.list" : "");
            })
            .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        EXPECT_EQ(Main(), ExitInstallFailed);  // no library database beside the list
        // Nothing pending means that all three windows came up; nothing extra means that no other
        // one did.
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join("\n").toStdString();
        // Only the question and the failure are counted as boxes; the file dialog is not among
        // them.
        ASSERT_EQ(steps.boxes.size(), 2);
        EXPECT_TRUE(steps.boxes.first().startsWith("Debugging Mode Active\t"));
        EXPECT_TRUE(steps.boxes.last().contains("The library Cardiology was not installed:"))
            << steps.boxes.last().toStdString();
        EXPECT_EQ(shown, user.documents);
        EXPECT_EQ(gLibraryFolder, user.documents + "/");
        EXPECT_TRUE(log(user.documents).contains("Could not find file '" + documents.filePath("card.mdb") + "'."));
        // Main does not clear gLibraryFolder itself, so the second round would otherwise begin
        // with the folder of the first.
        resetInstallerState();
        gProgramDir = program;
    }
    // The folder the installer was started in still holds nothing but its own list, so no log was
    // written there.
    EXPECT_EQ(QDir(user.started.path()).entryList(QDir::Files), QStringList{"Setup.LST"});
}

TEST_F(MainTest, DebuggingModeNoWithTheDialogCancelled)
{
    qputenv("Debugging", "True");
    writeList("FamilyPractice\r\n1.000\r\nfamprac\r\nMedical\r\n");
    // "<Cancel>" is the scripted answer for a dialog closed without a choice.
    ui::setScriptedAnswers({"No", "<Cancel>"});
    // The usable list in the delivery folder is not taken instead: after No, only a chosen file
    // counts.
    EXPECT_EQ(Main(), ExitNothingToInstall);
    // No file was chosen, so gLibraryFolder stayed empty and the line is in the program folder's
    // log.
    EXPECT_TRUE(log().contains(" Error installing Library: SETUP.LST not found.\r\n"));
}

TEST_F(MainTest, AMissingProgramFolderShowsEveryLogLineInABox)
{
    const QString missing = tmp.filePath("no-such-program");
    SaveSetting("scrivmain.exe", "Startup", "PROGRAM_DIRECTORY", missing);
    EXPECT_EQ(Main(), ExitNothingToInstall);
    const QStringList boxes = transcriptOfKind("MsgBox");
    // One box for each line the log could not take: the version, the debugging mode and the
    // missing list. The critical box is of another kind and is counted separately below.
    ASSERT_EQ(boxes.size(), 3) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(boxes[2].contains(ui::escapeField("Unable to find path " + missing +
                                                  "\\ for logging.\r\n\r\nMessage is: \r\n\r\n"
                                                  "Error installing Library: SETUP.LST not found.")))
        << boxes[2].toStdString();
    // Then the failure itself.
    const QStringList failures = transcriptOfKind("MsgBox.Critical");
    ASSERT_EQ(failures.size(), 1) << ui::transcript().join("\n").toStdString();
    EXPECT_TRUE(failures[0].contains("SETUP.LST was not found")) << failures[0].toStdString();
    // Logging must not create the folder it fails to find.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(MainTest, TheLogIsAppendedToNeverTruncated)
{
    installWriteFile(program + "/dblog.txt", "earlier line\r\n");
    // Two starts without a list: both end early, but each writes its version line first, which
    // gives the count of 2 below.
    Main();
    Main();
    const QString text = log();
    EXPECT_TRUE(text.startsWith("earlier line\r\n"));
    EXPECT_EQ(text.count("Library Installer Version"), 2);
}

}  // namespace
