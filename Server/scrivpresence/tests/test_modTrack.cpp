// The slot table and the logs of the presence server.
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

#include "PresenceTestSupport.h"
#include "settings.h"

using presencetest::PresenceFixture;

namespace {
void fill(const QStringList& names)
{
    modTrack::userSlots().clear();
    for (const QString& n : names)
        modTrack::userSlots().append(modTrack::UserSlot{n, QDateTime(QDate(2026, 3, 2), QTime(9, 0)), nullptr});
}

QStringList slotNames()
{
    QStringList out;
    for (const auto& s : modTrack::userSlots())
        out << s.name;
    return out;
}
}  // namespace

using ModTrack = PresenceFixture;

TEST_F(ModTrack, ListingTurnsNeverUsedSlotsIntoFreeOnes)
{
    EXPECT_EQ(slotNames(), QStringList({"", ""}));
    EXPECT_EQ(modTrack::getUsers(), "");
    EXPECT_EQ(slotNames(), QStringList({"~", "~"}));
    for (const auto& s : modTrack::userSlots())
        EXPECT_EQ(s.lastPing, QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
}

TEST_F(ModTrack, ListingAndFreeing)
{
    struct Case {
        QStringList table;
        QString remove;  // empty: list only
        QString result;
        QStringList after;
    };
    const QList<Case> cases = {
        {{"A", "B"}, "", "A B", {"A", "B"}},
        {{"~", "B"}, "", "B", {"~", "B"}},
        {{"", "B"}, "", "B", {"~", "B"}},
        {{"A", "B"}, "A", "B", {"~", "B"}},
        {{"A", "B"}, "C", "A B", {"A", "B"}},
        // Names are compared exactly.
        {{"A", "B"}, "a", "A B", {"A", "B"}},
        // Every slot of the name is freed.
        {{"A", "A", "B"}, "A", "B", {"~", "~", "B"}},
        // A name with a blank reads as two names in the joined text.
        {{"Mary Ann", "B"}, "", "Mary Ann B", {"Mary Ann", "B"}},
        {{"Mary Ann", "B"}, "Mary", "Mary Ann B", {"Mary Ann", "B"}},
    };
    for (const Case& c : cases) {
        fill(c.table);
        const QString got = c.remove.isEmpty() ? modTrack::getUsers() : modTrack::removUsr(c.remove);
        EXPECT_EQ(got, c.result) << c.table.join(',').toStdString() << " - " << c.remove.toStdString();
        EXPECT_EQ(slotNames(), c.after) << c.table.join(',').toStdString() << " - " << c.remove.toStdString();
    }
}

TEST_F(ModTrack, SignOfLifeGoesToTheFirstSlotOfTheNameOnly)
{
    fill({"A", "B", "A"});
    const QDateTime before = modTrack::userSlots()[0].lastPing;
    const QDateTime t(QDate(2026, 3, 2), QTime(11, 30));
    modTrack::setLastPingTime("A", t);
    EXPECT_EQ(modTrack::userSlots()[0].lastPing, t);
    EXPECT_EQ(modTrack::userSlots()[2].lastPing, before);
    // A name that no slot holds changes nothing and writes no error line.
    modTrack::setLastPingTime("Z", t.addSecs(60));
    EXPECT_EQ(modTrack::userSlots()[1].lastPing, before);
    EXPECT_FALSE(QFile::exists(dir.path() + "/program/ERR.txt"));
}

TEST_F(ModTrack, SlotsBelongToTheirOwnerAndTheTableGrows)
{
    int a = 0, b = 0, c = 0;
    // Never-used slots passed on the way become free but are not taken in that pass.
    EXPECT_EQ(modTrack::takeSlot("first", &c), 2);
    EXPECT_EQ(slotNames(), QStringList({"~", "~", "first"}));
    modTrack::reset();
    modTrack::getUsers();  // as every new object does
    EXPECT_EQ(modTrack::takeSlot("ann", &a), 0);
    EXPECT_EQ(modTrack::takeSlot("bob", &b), 1);
    // No free slot: the table grows by one.
    EXPECT_EQ(modTrack::takeSlot("cy", &c), 2);
    EXPECT_EQ(modTrack::userSlots().size(), 3);
    EXPECT_EQ(modTrack::getUsers(), "ann bob cy");
    EXPECT_TRUE(modTrack::nameHeldByOther("ann", &b));
    EXPECT_FALSE(modTrack::nameHeldByOther("ann", &a));
    // As the accounts compare names: without regard to case.
    for (const char* spelling : {"Ann", "ANN", "aNn"})
        EXPECT_TRUE(modTrack::nameHeldByOther(spelling, &b)) << spelling;
    EXPECT_FALSE(modTrack::nameHeldByOther("ANN", &a));
    EXPECT_FALSE(modTrack::nameHeldByOther("ann ", &b));
    EXPECT_EQ(modTrack::freeSlotsOf(&b), 1);
    EXPECT_EQ(modTrack::freeSlotsOf(&b), 0);
    EXPECT_EQ(modTrack::getUsers(), "ann cy");
    // The freed slot is taken again before the table grows.
    EXPECT_EQ(modTrack::takeSlot("dee", &b), 1);
    EXPECT_EQ(modTrack::userSlots().size(), 3);
}

TEST_F(ModTrack, MinuteBoundariesAsAClockShowsThem)
{
    struct Case {
        QTime from, to;
        qint64 boundaries;
    };
    const QList<Case> cases = {
        {QTime(10, 0, 0), QTime(10, 0, 59), 0},
        {QTime(10, 0, 59), QTime(10, 1, 0), 1},
        {QTime(10, 0, 0), QTime(10, 3, 59), 3},
        {QTime(10, 0, 59), QTime(10, 4, 0), 4},
        {QTime(9, 59, 30), QTime(10, 3, 10), 4},
    };
    const QDate d(2026, 3, 2);
    for (const Case& c : cases)
        EXPECT_EQ(modTrack::minuteBoundaries(QDateTime(d, c.from), QDateTime(d, c.to)), c.boundaries)
            << c.from.toString().toStdString() << " -> " << c.to.toString().toStdString();
}

TEST_F(ModTrack, LogLinesEndInCrLfInTheirOwnFiles)
{
    clock.now = QDateTime(QDate(2026, 3, 2), QTime(14, 5, 9));
    const mode_t oldMask = ::umask(0022);  // a user whose new files everyone may read
    EXPECT_TRUE(modTrack::vWriteUserLog(modTrack::stamp() + " User ann logged on"));
    EXPECT_TRUE(modTrack::vWriteUserLog("second"));
    EXPECT_TRUE(modTrack::vWriteErrLog(modTrack::stamp() + " Error in x: 0 y"));
    ::umask(oldMask);
    EXPECT_EQ(userLog(), "3/2/2026 2:05:09 PM User ann logged on\r\nsecond\r\n");
    EXPECT_EQ(errLog(), "3/2/2026 2:05:09 PM Error in x: 0 y\r\n");
    // Who worked on which record: the service's alone.
    for (const QString& log : {dir.path() + "/userlog.txt", dir.path() + "/program/ERR.txt"})
        EXPECT_FALSE(QFile::permissions(log) & (QFile::ReadOther | QFile::WriteOther)) << log.toStdString();
    // A log that cannot be written loses the line and still says True.
    modTrack::setProgramDirectory(dir.path() + "/no/such/folder");
    EXPECT_TRUE(modTrack::vWriteErrLog("lost"));
}

// A service started in the practice folder that this computer's settings
// name (its current folder and its program folder there) while that folder
// is away, the share's empty mount point left: neither log is made there;
// both go to the user's own log folder, and the start says where. The
// practice there again, both are written where they are named.
TEST_F(ModTrack, NoLogIsMadeInAPracticeFolderThatIsAway)
{
    const QString practice = dir.path() + "/mnt/practice";
    ASSERT_TRUE(QDir().mkpath(practice));
    qputenv("SCRIVANA_MACHINE_SETTINGS", (dir.path() + "/machine.ini").toUtf8());
    qputenv("SCRIVANA_USER_SETTINGS", (dir.path() + "/user").toUtf8());
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "THE_DATABASE", practice + "/Database/scrivmain.mdb"));
    const QString own = dir.path() + "/data/scrivana/logs";
    ASSERT_TRUE(QDir::setCurrent(practice));
    modTrack::setProgramDirectory(practice);
    EXPECT_EQ(modTrack::errorLogPath(), own + "/ERR.txt");
    EXPECT_EQ(modTrack::userLogPath(), own + "/userlog.txt");
    EXPECT_TRUE(modTrack::vWriteUserLog("User ann logged on"));
    EXPECT_TRUE(modTrack::vWriteErrLog("Error while the share was away"));
    EXPECT_EQ(QDir(practice).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    EXPECT_EQ(readFile(own + "/userlog.txt"), "User ann logged on\r\n");
    EXPECT_EQ(readFile(own + "/ERR.txt"), "Error while the share was away\r\n");

    // The practice there again.
    ASSERT_TRUE(QDir().mkpath(practice + "/Database"));
    QFile workgroup(practice + "/KZV1.MDW");
    ASSERT_TRUE(workgroup.open(QIODevice::WriteOnly));
    workgroup.write("SQLite format 3");
    workgroup.close();
    EXPECT_EQ(modTrack::errorLogPath(), practice + "/ERR.txt");
    EXPECT_EQ(modTrack::userLogPath(), QFileInfo(practice + "/userlog.txt").absoluteFilePath());
    EXPECT_TRUE(modTrack::vWriteUserLog("back"));
    EXPECT_EQ(readFile(practice + "/userlog.txt"), "back\r\n");
}

TEST_F(ModTrack, CurrentDirectoryAndStripNull)
{
    EXPECT_EQ(modTrack::szCurrentDirectory(), QDir::currentPath());
    struct Case {
        QString in, out;
    };
    const QList<Case> cases = {
        {"abc", "abc"},
        {QString("ab") + QChar(0) + "cd", "ab"},
        {QString(QChar(0)) + "x", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(modTrack::szStripNull(c.in), c.out);
}

TEST_F(ModTrack, CurrentDirectoryLongerThanTheBufferIsAnErrorLine)
{
    QString deep = dir.path();
    while (deep.size() < 300)
        deep += "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QDir::setCurrent(deep));
    EXPECT_EQ(modTrack::szCurrentDirectory(), "");
    QDir::setCurrent(dir.path());
    EXPECT_TRUE(errLog().contains("Error - GetCurrentDir")) << errLog().toStdString();
}
