/*
 * Checks the shared procedures for text, files, opening documents and window placement, without a
 * database. Text cases are mostly tables of input and expected output, and file cases work in
 * temporary folders. Messages and opened documents are read back from the ui transcript, and
 * logged errors from the environment's error log. The placement tests pass values through the
 * settings store: a save or a direct store writes the keys, a restore applies them to a widget,
 * and the resulting geometry is compared in pixels with stored values in twips.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>

#include "SharedTestSupport.h"
#include "mainModule_files.h"
#include "mainModule_text.h"
#include "mainModule_window.h"
#include "settings.h"

// ---- text procedures ----

TEST(TextProcedures, DateStringsAreMonthDayAndTheDatesOwnYear)
{
    sharedtest::Env env;
    // Slashed and dashed dates are read month first, except when the year leads. Two-digit years
    // turn over between 29 and 30: "3/7/29" gives 2029 and "3/7/30" gives 1930.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"7/3/2024", "07032024"},
        {"12/31/1999", "12311999"},
        {"7/3/2024 11:59:59 PM", "07032024"},  // a general date: the time is not part of it
        {"2025-01-09", "01092025"},
        {"01-09-2025", "01092025"},
        {"3/7/29", "03072029"},
        {"3/7/30", "03071930"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gMakeDateString(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(gMakeDateString(QDate(2023, 12, 31)), "12312023");
    // The date's own year, not the clock's: a key made for another day keeps its year.
    EXPECT_EQ(gMakeDateString(QDate::currentDate().addYears(-3)).right(4),
              QString::number(QDate::currentDate().year() - 3));
    EXPECT_TRUE(env.errLog().isEmpty());
}

TEST(TextProcedures, ANonDateIsLoggedAndGivesNoText)
{
    sharedtest::Env env;
    // "13/1/2024" is not retried as day first, and 30 February is not rolled over into March; a
    // null string counts as a non-date too.
    for (const QString& bad : {QString("not a date"), QString("13/1/2024"), QString("2/30/2024"), QString()})
        EXPECT_EQ(gMakeDateString(bad), "") << bad.toStdString();
    // One record for each of the four inputs, so the empty text is logged as well.
    EXPECT_EQ(env.errLog().count("Error in mainModule.gMakeDateString: 13 Type mismatch"), 4);
}

TEST(TextProcedures, SortList)
{
    // The whole list is sorted by value only when every item is a number: "10,9,100" gives
    // 9,10,100, where text order would give 10,100,9. One item such as "x" switches the whole list
    // to text order. Items keep their spelling, so ".5" does not become "0.5".
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"10,9,100", "9,10,100"},
        {"b,a,c", "a,b,c"},
        {"only", "only"},
        {"", "error"},
        {"2.5,-1,10,.5", "-1,.5,2.5,10"},
        {"10,9,x", "10,9,x"},           // not all numbers: by character codes
        {"B,a,C", "B,C,a"},             // binary order: capitals first
        {"1~~~b,0~~~a,10~~~c", "0~~~a,10~~~c,1~~~b"},  // class sort keys compare as text
        {" 2,1", "1, 2"},               // items are not trimmed, but a blank does not stop a number
        {"a,,b", ",a,b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gSortList(c.in), c.out) << c.in.toStdString();
}

TEST(TextProcedures, IntToBoolAndControlCharacters)
{
    EXPECT_TRUE(gIntToBool(-1));
    EXPECT_TRUE(gIntToBool(1));
    EXPECT_FALSE(gIntToBool(0));
    EXPECT_TRUE(gIsControlChar('\r'));
    EXPECT_TRUE(gIsControlChar('\n'));
    EXPECT_TRUE(gIsControlChar(QChar(27)));
    // Tab is left out on purpose of what counts as a control character here, so the trimming below
    // keeps it.
    EXPECT_FALSE(gIsControlChar('\t'));
    EXPECT_FALSE(gIsControlChar(' '));

    // Outer blanks are removed first and outer control characters second, with no further pass for
    // blanks. "  \r\nHello world\r\n  " therefore loses both layers, while "\r\n  spaced  \n" has
    // no outer blanks at first and keeps those uncovered later.
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {"\r\nHello\n", "Hello"},
        {"  \r\nHello world\r\n  ", "Hello world"},
        {"\x1b\x1bkeep\r\ninside\x1b", "keep\r\ninside"},
        {"\r\n  spaced  \n", "  spaced  "},  // blanks go first, those inside the control characters stay
        {"\t tab\t", "\t tab\t"},
        {"\r\n\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The procedure changes its argument, so it works on a copy of the constant case.
        QString text = c.in;
        EXPECT_EQ(gTrimControlChars(text), c.out);
        EXPECT_EQ(text, c.out);  // written back into the argument
    }
}

// ---- files and folders ----

TEST(FileProcedures, ParentFolder)
{
    EXPECT_EQ(gParentFolder("/data/file.txt"), "/data");
    EXPECT_EQ(gParentFolder("server/share/Database/scrivmain.mdb"), "server/share/Database");
    // The last slash decides: with nothing after it, only the slash itself is dropped.
    EXPECT_EQ(gParentFolder("/data/"), "/data");
    EXPECT_EQ(gParentFolder("file.txt"), "");
    EXPECT_EQ(gParentFolder(""), "");
}

TEST(FileProcedures, MakePathCreatesTheFoldersButNotTheFile)
{
    QTemporaryDir dir;
    gMakePath(dir.path() + "/a/b/file.txt");
    EXPECT_TRUE(QFileInfo(dir.path() + "/a/b").isDir());
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/a/b/file.txt"));

    // With a closing slash the last part is a folder too, so d is made, unlike file.txt above.
    gMakePath(dir.path() + "/c/d/");
    EXPECT_TRUE(QFileInfo(dir.path() + "/c/d").isDir());

    // Existing folders are fine; an impossible path creates nothing and reports nothing.
    gMakePath(dir.path() + "/a/b/other.txt");
    // A plain file standing where a folder is needed makes the path impossible, whatever rights
    // the user has.
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    gMakePath(dir.path() + "/blocker/x/file.txt");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/blocker/x"));
    gMakePath("file-without-folder.txt");
    EXPECT_FALSE(QFileInfo::exists("file-without-folder.txt"));
}

TEST(FileProcedures, NamesFromDataStayInsideTheirFolder)
{
    QTemporaryDir dir;
    // Results come back in cleaned form, so the expected base is cleaned the same way.
    const QString base = QDir::cleanPath(dir.path());
    EXPECT_EQ(pathInsideFolder(dir.path(), "P1001"), base + "/P1001");
    EXPECT_EQ(pathInsideFolder(dir.path(), "P1001/1234-07032024-5.doc"), base + "/P1001/1234-07032024-5.doc");
    EXPECT_EQ(pathInsideFolder(dir.path() + "/", "a/../b"), base + "/b");
    // "a/../../x" climbs out although it starts inside, and "..\\x" shows that a backslash counts
    // as a separator. "." is refused because it names the folder itself, not something in it.
    for (const QString& bad : {QString(".."), QString("../x"), QString("a/../../x"), QString("/etc/passwd"),
                               QString(""), QString("  "), QString("."), QString("..\\x")})
        EXPECT_EQ(pathInsideFolder(dir.path(), bad), "") << bad.toStdString();
    EXPECT_EQ(pathInsideFolder("", "x"), "");
    // A symbolic link inside the folder that leads out of it is refused, for the link and below it.
    QTemporaryDir outside;
    ASSERT_TRUE(QFile::link(outside.path(), dir.path() + "/escape"));
    EXPECT_EQ(pathInsideFolder(dir.path(), "escape"), "");
    // Nothing exists at this path yet, so the refusal must come from the link above the new file,
    // not from the file.
    EXPECT_EQ(pathInsideFolder(dir.path(), "escape/new-file.doc"), "");
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/real"));
    ASSERT_TRUE(QFile::link(dir.path() + "/real", dir.path() + "/inner"));
    // A link that stays inside is accepted, and the answer keeps the link's name rather than the
    // target's.
    EXPECT_EQ(pathInsideFolder(dir.path(), "inner/x.doc"), base + "/inner/x.doc");
}

class OpenWithProgram : public ::testing::Test {
protected:
    sharedtest::Env env;
    // Creates a small file in the test's folder and returns its full path. The local QFile closes
    // on return, so the content is on disk before a caller uses the path.
    QString file(const QString& name)
    {
        QFile f(env.dir.path() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("content");
        return f.fileName();
    }
};

TEST_F(OpenWithProgram, DocumentsAndAddressesGoToTheDesktop)
{
    const QString doc = file("letter.doc");
    EXPECT_TRUE(gOpenWithProgram(doc));
    EXPECT_TRUE(gOpenWithProgram("https://example.org/help?topic=1"));
    EXPECT_TRUE(gOpenWithProgram("mailto:office@example.org"));
    EXPECT_TRUE(gOpenWithProgram("file://" + doc));
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 4);
    EXPECT_EQ(t[0], "Open\tletter.doc\t" + doc + "\t\t");
    EXPECT_EQ(t[1], "Open\thttps://example.org/help?topic=1\thttps://example.org/help?topic=1\t\t");
    EXPECT_TRUE(t[2].startsWith("Open\tmailto:office@example.org"));
    // A file address is turned into a plain path first, so its record equals that of the bare
    // path.
    EXPECT_EQ(t[3], t[0]);
}

TEST_F(OpenWithProgram, ProgramsScriptsAndMissingFilesAreRefusedWithAMessage)
{
    // Extensions are matched without regard to case, and a file address gets the same check as a
    // path. "javascript:alert(1)" is not taken for an address at all but for the name of a file,
    // which is why it is reported as missing.
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {file("install.sh"), "For safety, programs and scripts are not opened: install.sh"},
        {file("Setup.EXE"), "For safety, programs and scripts are not opened: Setup.EXE"},
        {"file://" + file("run.py"), "For safety, programs and scripts are not opened: run.py"},
        {env.dir.path() + "/missing.doc", "The file " + env.dir.path() + "/missing.doc does not exist."},
        {"javascript:alert(1)", "does not exist"},
        {"ftp://example.org/x", "Only web and e-mail addresses are opened: ftp://example.org/x"},
    };
    // An executable file of any name is refused as well.
    const QString tool = file("report.dat");
    // The name ends in .dat, which is not refused by itself; the owner's execute permission is
    // what makes the difference.
    QFile::setPermissions(tool, QFile::permissions(tool) | QFileDevice::ExeOwner);
    for (const auto& c : cases) {
        // Cleared for each case, so that the size of one below means one message for this path.
        ui::clearTranscript();
        EXPECT_FALSE(gOpenWithProgram(c.path)) << c.path.toStdString();
        const QStringList t = ui::transcript();
        ASSERT_EQ(t.size(), 1) << c.path.toStdString();
        EXPECT_TRUE(t[0].startsWith("MsgBox.Exclamation\tScrivana\t")) << t[0].toStdString();
        EXPECT_TRUE(t[0].contains(c.message)) << t[0].toStdString();
    }
    ui::clearTranscript();
    EXPECT_FALSE(gOpenWithProgram(tool));
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(ui::transcript()[0].contains("not opened: report.dat"));
}

// ---- window placement ----

class WindowPlacement : public ::testing::Test {
protected:
    sharedtest::Env env;
    QWidget form;
    QRect screen;
    // Twips per pixel across and down. An inch has 1440 twips, so at 96 dots per inch the factor
    // is 1440 / 96 = 15.
    double tx = 15, ty = 15;
    void SetUp() override
    {
        form.setObjectName("frmTest");
        form.setGeometry(40, 30, 300, 200);
        form.show();
        QScreen* s = form.screen();
        screen = s->geometry();
        tx = 1440.0 / s->logicalDotsPerInchX();
        ty = 1440.0 / s->logicalDotsPerInchY();
    }
    // Writes straight into the section that the placement procedures use for this form name, so a
    // test can set up values no save would produce.
    void store(const QString& key, const QString& value) { SaveSetting("scrivmain.exe", "frmTest", key, value); }
    QString stored(const QString& key) { return GetSetting("scrivmain.exe", "frmTest", key, "<none>"); }
};

TEST_F(WindowPlacement, NothingStoredLeavesTheDesignedPlacement)
{
    EXPECT_FALSE(gRestoreWindowPlacement(&form, "frmTest"));
    EXPECT_EQ(form.geometry(), QRect(40, 30, 300, 200));
    EXPECT_FALSE(form.isMaximized());
    // Neither an unknown state number nor text is taken as a state; the restore reports false and
    // leaves the window alone.
    for (const QString& state : {QString("7"), QString("not a number")}) {
        store("chld1WindowState", state);
        EXPECT_FALSE(gRestoreWindowPlacement(&form, "frmTest"));
        EXPECT_EQ(form.geometry(), QRect(40, 30, 300, 200));
    }
}

TEST_F(WindowPlacement, SavedPlacementComesBack)
{
    gSaveWindowPlacement(&form, "frmTest");
    EXPECT_EQ(stored("chld1WindowState"), "0");
    // The width is that of the window without its frame: 300 pixels at 15 twips each are stored as
    // 4500.
    EXPECT_EQ(stored("chld1Width").toDouble(), std::round(300 * tx));
    EXPECT_EQ(stored("chld1Left").toDouble(), std::round(form.x() * tx));  // the frame's position

    // Moved and resized first, so that the geometry checked below can only come from the restore.
    form.setGeometry(100, 120, 500, 400);
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    EXPECT_EQ(form.geometry(), QRect(40, 30, 300, 200));

    // The caller's numbers are what is stored, in the fixed number form.
    gSaveWindowPlacement(&form, "frmTest", 4500.5, 3000, 600, 450);
    // The four numbers are width, height, left and top, in that order; a fraction is kept, not
    // rounded.
    EXPECT_EQ(stored("chld1Width"), "4500.5");
    EXPECT_EQ(stored("chld1Top"), "450");
}

TEST_F(WindowPlacement, SizesAreCutToTheScreenAndPositionsKeptOnIt)
{
    const double screenW = screen.width() * tx;
    const double screenH = screen.height() * ty;
    store("chld1WindowState", "0");
    store("chld1Width", "3000");
    store("chld1Height", QString::number(screenH + 5000));
    // Slightly left of the screen: the window is moved to the left edge, not centred.
    store("chld1Left", "-300");
    store("chld1Top", "150");
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    // As high as the screen with its frame, and so moved up to its top.
    EXPECT_EQ(form.frameGeometry().height(), screen.height());
    EXPECT_EQ(form.x(), screen.x());
    EXPECT_EQ(form.y(), screen.y());

    // 5 twips short of the right edge: centred across the screen.
    store("chld1Height", "1500");
    store("chld1Left", QString::number(screenW - 5));
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    // Half the screen less half the window, in pixels. On a screen 1920 pixels wide at 15 twips,
    // that is (14400 - 1500) / 15 = 860. One pixel of tolerance covers rounding.
    EXPECT_NEAR(form.x() - screen.x(), (screenW / 2 - 3000 / 2) / tx, 1);
    // Each direction is judged separately: the top of 150 twips was valid and stays.
    EXPECT_EQ(form.y(), screen.y() + qRound(150 / ty));

    // Below the screen: centred down.
    store("chld1Left", "0");
    store("chld1Top", QString::number(screenH));
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    EXPECT_EQ(form.x(), screen.x());
    EXPECT_NEAR(form.y() - screen.y(), (screenH / 2 - 1500 / 2) / ty, 1);

    // Begun on the screen but running off its right and bottom edges (as a
    // placement stored on a larger screen does): moved in until it ends on them.
    store("chld1Left", QString::number(screenW - 2000));
    // The window is 3000 by 1500 twips, so from here it would run 1000 past the right edge and 500
    // past the bottom.
    store("chld1Top", QString::number(screenH - 1000));
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    EXPECT_EQ(form.frameGeometry().right(), screen.right());
    EXPECT_EQ(form.frameGeometry().bottom(), screen.bottom());
}

TEST_F(WindowPlacement, APositionBeyondWhatTheStoreHoldsCentresTheWindow)
{
    const double screenW = screen.width() * tx;
    const double screenH = screen.height() * ty;
    store("chld1WindowState", "0");
    store("chld1Width", "3000");
    store("chld1Height", "1500");
    // Far outside, unlike the -300 above, so the window is centred instead of being moved to the
    // edge.
    store("chld1Left", "-40000");
    store("chld1Top", "99999");
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    EXPECT_NEAR(form.x() - screen.x(), (screenW / 2 - 1500) / tx, 1);
    EXPECT_NEAR(form.y() - screen.y(), (screenH / 2 - 750) / ty, 1);
    // Missing keys keep the window's current values.
    DeleteSetting("scrivmain.exe", "frmTest", "chld1Width");
    DeleteSetting("scrivmain.exe", "frmTest", "chld1Left");
    // 321 differs from the 3000 twips stored before, so finding it after the restore shows the
    // width was left as it was.
    form.resize(321, form.height());
    ASSERT_TRUE(gRestoreWindowPlacement(&form, "frmTest"));
    EXPECT_EQ(form.width(), 321);
}

TEST_F(WindowPlacement, MinimisedStoresNothingAndMaximisedOnlyItsState)
{
    gSaveWindowPlacement(&form, "frmTest", 4500, 3000, 600, 450);
    form.setWindowState(Qt::WindowMinimized);
    // The small numbers 1 to 4 would be easy to spot in the store; none of them may arrive there
    // while the window is minimised or maximised.
    gSaveWindowPlacement(&form, "frmTest", 1, 2, 3, 4);
    EXPECT_EQ(stored("chld1WindowState"), "0");
    EXPECT_EQ(stored("chld1Width"), "4500");

    form.setWindowState(Qt::WindowMaximized);
    gSaveWindowPlacement(&form, "frmTest", 1, 2, 3, 4);
    // Only the state changes to 2. The normal size and position saved earlier stay, so the window
    // can still return to them.
    EXPECT_EQ(stored("chld1WindowState"), "2");
    EXPECT_EQ(stored("chld1Width"), "4500");
    EXPECT_EQ(stored("chld1Left"), "600");

    // A fresh window that is not maximised, so the state it shows afterwards comes from the store.
    QWidget other;
    other.setGeometry(10, 10, 200, 100);
    other.show();
    ASSERT_TRUE(gRestoreWindowPlacement(&other, "frmTest"));
    EXPECT_TRUE(other.windowState() & Qt::WindowMaximized);
    // A stored state of 1, minimised, does not bring the window back minimised: it opens
    // maximised, and the minimised flag it had is cleared.
    store("chld1WindowState", "1");
    QWidget third;
    third.setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(gRestoreWindowPlacement(&third, "frmTest"));
    EXPECT_EQ(third.windowState() & (Qt::WindowMaximized | Qt::WindowMinimized), Qt::WindowMaximized);

    // Back to normal from maximised.
    store("chld1WindowState", "0");
    ASSERT_TRUE(gRestoreWindowPlacement(&other, "frmTest"));
    EXPECT_FALSE(other.windowState() & Qt::WindowMaximized);
    // The width saved before the window was maximised is used again: 4500 twips are 300 pixels at
    // 15 twips each.
    EXPECT_EQ(other.width(), qRound(4500 / tx));
}
