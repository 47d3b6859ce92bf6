/*
 * Checks the help functions against the real pages of the source tree and against small folders
 * written on the spot. The fixture gives each test an empty script and transcript, its own machine
 * settings file and the source pages as help folder, and closes the window afterwards. Scripted
 * tests read the transcript, while the others drive the real window through its buttons and
 * signals. The tests with wait set up timers before the blocking call, as nothing after it runs
 * until the window closes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include "HelpWindow.h"
#include "help.h"
#include "modHelp.h"
#include "settings.h"
#include "ui.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {
// QApplication keeps referring to argc and argv for as long as it lives, so they are globals and
// not locals of app().
int argc = 1;
char arg0[] = "test_help";
char* argv[] = {arg0, nullptr};
// Never destroyed: tearing it down in the exit handlers, after QtTest's input
// devices, crashes.
QApplication& app()
{
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

QString sourceHelp()
{
    return qEnvironmentVariable("SCRIVANA_SOURCE_DIR") + "/resources/help";
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes
    // on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

help::HelpWindow* helpWindow()
{
    return qobject_cast<help::HelpWindow*>(help::window());
}

class HelpTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application must exist before a test creates a widget. The first call makes it and
        // later ones return the same object.
        app();
        qunsetenv("SCRIVANA_UI_ANSWERS");
        qunsetenv("SCRIVANA_UI_TRANSCRIPT");
        // The fixture object, and with it the temporary directory, is new for each test, so a
        // setting written by one test is not found by the next.
        qputenv("SCRIVANA_MACHINE_SETTINGS", (settingsDir.path() + "/machine.ini").toUtf8());
        ui::clearScript();
        ui::clearTranscript();
        help::setHelpFolder(sourceHelp());
    }
    void TearDown() override
    {
        help::closeHelp();
        // Closing only schedules the window's deletion. Delivering the deferred deletes here
        // destroys it now, before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTemporaryDir settingsDir;
};


// Runs the lookup on the shipped map, from number to file, full path and title. The index (-1) and
// the contents (-2) share one page.
TEST_F(HelpTest, ContextNumbersNameOurPages)
{
    struct Case {
        long context;
        const char* file;
        const char* title;
    } cases[] = {
        {1, "logon.html", "Logging on to Scrivana"},
        {37, "missing-database.html", "The database cannot be found"},
        {38, "server-not-configured.html", "The server is not set up yet"},
        {-1, "contents.html", "Scrivana Help"},
        {-2, "contents.html", "Scrivana Help"},
    };
    ASSERT_TRUE(help::helpAvailable());
    for (const auto& c : cases) {
        const help::Topic t = help::topic(c.context);
        EXPECT_TRUE(t.known) << c.context;
        EXPECT_EQ(t.file, c.file) << c.context;
        EXPECT_EQ(t.path, QDir(sourceHelp()).filePath(c.file)) << c.context;
        EXPECT_EQ(t.title, c.title) << c.context;
    }
    const help::Topic unknown = help::topic(999);
    EXPECT_FALSE(unknown.known);
    EXPECT_TRUE(unknown.file.isEmpty());
    EXPECT_EQ(unknown.title, "No Help Available");
}

TEST_F(HelpTest, MapLinesThatDoNotNameAPageOfTheFolderGiveNoTopic)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkdir("help"));
    const QDir dir(root.path() + "/help");
    writeFile(dir.filePath("contexts.txt"),
              "# comment\n"
              "\n"
              "2\tgood.html\r\n"
              "3\t../outside.html\n"
              "4\tsub/page.html\n"
              "5\tmissing.html\n"
              "6\t/etc/passwd\n"
              "7 no-tab.html\n"
              "x\tgood.html\n"
              "8\tnotitle.htm\n");
    // The title has an upper-case tag, line breaks, extra spaces and an entity, so one page covers
    // the case-blind match, the match across lines, the trimming and the decoding.
    writeFile(dir.filePath("good.html"), "<html><head><TITLE>\n  Good &amp; Proper </TITLE></head><body>x</body></html>");
    writeFile(dir.filePath("notitle.htm"), "<p>no title</p>");
    writeFile(root.filePath("outside.html"), "<title>Outside</title>");
    help::setHelpFolder(dir.path());

    EXPECT_EQ(help::topic(2).title, "Good & Proper");
    EXPECT_TRUE(help::topic(2).known);
    for (long c : {3L, 4L, 5L, 6L, 7L, 0L})
        EXPECT_FALSE(help::topic(c).known) << c;
    // A page without a title element goes by its file name; the "htm" ending is accepted as well.
    EXPECT_EQ(help::topic(8).title, "notitle.htm");
}

TEST_F(HelpTest, DefaultFolderIsTheProgramFoldersHelpThenTheBuildsCopy)
{
    // An empty folder name switches the explicit setting off, so that the default candidates are
    // searched.
    help::setHelpFolder(QString());
    const QString built = qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/resources/help";
    EXPECT_EQ(help::helpFolder(), QDir::cleanPath(built));
    EXPECT_TRUE(help::helpAvailable()) << "the build copies the pages to " << qPrintable(built);
    EXPECT_TRUE(help::topic(37).known);

    QTemporaryDir programDir;
    ASSERT_TRUE(QDir(programDir.path()).mkdir("help"));
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "PROGRAM_DIRECTORY", programDir.path()));
    // The program folder's "help" comes first in the candidates and wins as soon as the directory
    // exists, even though it has no map file.
    EXPECT_EQ(help::helpFolder(), programDir.path() + "/help");
    EXPECT_FALSE(help::helpAvailable());  // the folder holds no pages yet
}

TEST_F(HelpTest, ScriptedRunsRecordTheTopicInsteadOfShowingIt)
{
    ui::setScriptedAnswers({});
    vShowHelp(37, true);  // returns at once, although asked to wait
    vShowHelp(1);
    vShowHelp(4711);
    vCloseHelp();
    EXPECT_EQ(help::window(), nullptr);
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 3);
    // The fields are kind, title, and number with file. The last two are empty because showHelp
    // records an empty list and an empty string there.
    EXPECT_EQ(t[0], "Help\tThe database cannot be found\t37 missing-database.html\t\t");
    EXPECT_EQ(t[1], "Help\tLogging on to Scrivana\t1 logon.html\t\t");
    EXPECT_EQ(t[2], "Help\tNo Help Available\t4711 (none)\t\t");
}

TEST_F(HelpTest, MissingHelpPagesAreReportedAndNothingOpens)
{
    QTemporaryDir dir;
    // The temporary directory exists but its "help" does not. As an explicit folder is returned
    // unchecked, the message can name it.
    help::setHelpFolder(dir.path() + "/help");
    ui::setScriptedAnswers({});
    vShowHelp(1);
    EXPECT_FALSE(help::showHelp(1));
    const QStringList t = ui::transcript();
    // The count of one shows that only vShowHelp reports the missing pages; the direct showHelp
    // call returns false and records nothing.
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0], "MsgBox\tMissing Help File\tUnable to locate help file.  Expecting help in " + dir.path() +
                        "\tOK\tOK");

    // Unscripted as well: no window.
    ui::clearScript();
    EXPECT_FALSE(help::showHelp(1));
    EXPECT_EQ(help::window(), nullptr);
}

TEST_F(HelpTest, TheWindowShowsTopicsAndIsReused)
{
    vCloseHelp();  // nothing open yet: nothing happens
    vShowHelp(1);
    help::HelpWindow* w = helpWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    EXPECT_EQ(w->windowTitle(), "Logging on to Scrivana");
    EXPECT_TRUE(w->txtHelp->toPlainText().contains("Save Password"));

    vShowHelp(38);
    // The same pointer as before shows that the second topic went into the open window.
    EXPECT_EQ(helpWindow(), w);
    EXPECT_EQ(w->windowTitle(), "The server is not set up yet");

    // Unknown topic: a page that says so.
    vShowHelp(4711);
    EXPECT_EQ(helpWindow(), w);
    EXPECT_EQ(w->windowTitle(), "No Help Available");
    EXPECT_TRUE(w->txtHelp->toPlainText().contains("There is no help page for this topic (topic number 4711)"));

    // Contents, a link to another page, and back.
    QTest::mouseClick(w->cmdContents, Qt::LeftButton);
    EXPECT_EQ(w->windowTitle(), "Scrivana Help");
    // Emitting the signal runs followLink directly, as a click on the link would, without having
    // to find its place in the text.
    emit w->txtHelp->anchorClicked(QUrl("missing-database.html"));
    EXPECT_EQ(w->windowTitle(), "The database cannot be found");
    EXPECT_TRUE(w->cmdBack->isEnabled());
    QTest::mouseClick(w->cmdBack, Qt::LeftButton);
    EXPECT_EQ(w->windowTitle(), "Scrivana Help");

    // Links never lead out of the help folder.
    emit w->txtHelp->anchorClicked(QUrl("../CMakeLists.txt"));
    emit w->txtHelp->anchorClicked(QUrl("https://example.invalid/x.html"));
    emit w->txtHelp->anchorClicked(QUrl::fromLocalFile("/etc/hostname"));
    // Title and source are both unchanged, so none of the three links was followed: the first and
    // third lie outside the folder, and the second has a scheme that is not a local file.
    EXPECT_EQ(w->windowTitle(), "Scrivana Help");
    EXPECT_EQ(w->txtHelp->source(), QUrl::fromLocalFile(QDir(sourceHelp()).filePath("contents.html")));

    vCloseHelp();
    EXPECT_FALSE(help::isOpen());
    // The pointer is already null here although the deletion is still pending, because the closed
    // signal clears it.
    EXPECT_EQ(help::window(), nullptr);
    vShowHelp(1);
    ASSERT_NE(helpWindow(), nullptr);
    EXPECT_TRUE(help::isOpen());
    QTest::mouseClick(helpWindow()->cmdClose, Qt::LeftButton);
    EXPECT_FALSE(help::isOpen());
}

TEST_F(HelpTest, WaitingReturnsWhenTheUserClosesTheWindow)
{
    bool sawWindow = false;
    bool reentered = false;
    // Fires inside the event loop of the waiting call below. The nested request reuses the same
    // window, so the outer wait is still tied to it and ends when the second timer closes it.
    QTimer::singleShot(50, [&] {
        sawWindow = helpWindow() && helpWindow()->isVisible();
        // The program stays responsive: another topic can be asked for meanwhile.
        vShowHelp(1);
        reentered = helpWindow() && helpWindow()->windowTitle() == "Logging on to Scrivana";
        QTimer::singleShot(50, [] { helpWindow()->close(); });
    });
    vShowHelp(37, true);
    EXPECT_TRUE(sawWindow);
    EXPECT_TRUE(reentered);
    EXPECT_FALSE(help::isOpen());

    // vCloseHelp ends the wait as well.
    QTimer::singleShot(50, [] { vCloseHelp(); });
    vShowHelp(38, true);
    EXPECT_FALSE(help::isOpen());
}

}  // namespace
