// The presence object in-process, with a clock of the test's own.
#include <QRegularExpression>
#include <QSignalSpy>
#include <memory>

#include "KZVUserObject.h"
#include "PresenceTestSupport.h"

using presencetest::PresenceFixture;
using PresenceObject = PresenceFixture;

namespace {
// Compared in full with both the stored error message and the SystemError argument, so a change of
// wording in the object must be made here too.
const QString kDual = "The username under which you are trying to log on is already in use.";

// The caller must keep the returned pointer: destroying the object logs the user off and frees the
// slot. A failed log-on is reported but the object is still returned.
std::unique_ptr<KZVUserObject> loggedOn(const QString& name, const QString& peer = QString())
{
    auto o = std::make_unique<KZVUserObject>(peer);
    o->letUser(name);
    EXPECT_TRUE(o->logOnUser()) << name.toStdString();
    return o;
}

// Each log line ends in CR LF, so a plain split would leave an empty last entry; skipping it makes
// last() the last line written.
QStringList lines(const QString& log) { return log.split("\r\n", Qt::SkipEmptyParts); }
}  // namespace

TEST_F(PresenceObject, CreationReadsTheTableAndSetsTheFlags)
{
    auto first = std::make_unique<KZVUserObject>();
    EXPECT_TRUE(first->loggingOn());
    EXPECT_TRUE(first->logPingEnabled());
    EXPECT_EQ(first->numConnections(), 0);
    EXPECT_EQ(first->myUsers(), "");
    // Before any sign of life the object reports 30 December 1899, the zero date of OLE
    // Automation, not the 1 January 1900 of a free slot.
    EXPECT_EQ(first->lastPing(), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    EXPECT_EQ(first->SayOK(), "OK");
    EXPECT_EQ(first->ServerDirectory(), QDir::currentPath());

    auto a = loggedOn("ann");
    auto b = loggedOn("bob");
    auto c = std::make_unique<KZVUserObject>();
    // The object c has not logged on; the count and the names are what it read from the table when
    // it was created.
    EXPECT_EQ(c->numConnections(), 2);
    EXPECT_EQ(c->myUsers(), "ann bob");
    EXPECT_EQ(c->userList(), QStringList({"ann", "bob"}));
    EXPECT_FALSE(a->sessionToken().isEmpty());
    EXPECT_NE(a->sessionToken(), b->sessionToken());
}

TEST_F(PresenceObject, EveryLogOnGetsASlotAndIsListed)
{
    auto a = std::make_unique<KZVUserObject>();
    QSignalSpy changes(a.get(), &KZVUserObject::SystemUserChange);
    a->letUser("ann");
    EXPECT_TRUE(a->logOnUser());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toString(), "logon");
    auto b = loggedOn("bob");
    // The third user used to be counted and told "logon" but listed nowhere.
    auto c = loggedOn("cy");
    EXPECT_EQ(c->getAllUsers(), "ann bob cy");
    EXPECT_EQ(c->numConnections(), 3);
    EXPECT_EQ(modTrack::connectionCounter(), 3);
    // The table starts with two slots, so the third log-on must have added one.
    EXPECT_EQ(modTrack::userSlots().size(), 3);
}

TEST_F(PresenceObject, DualLogOnIsRefusedAgainstTheLiveTable)
{
    auto a = loggedOn("ann");
    // b was made before ann logged on: its own reading of the table is stale.
    auto early = std::make_unique<KZVUserObject>();
    auto b = std::make_unique<KZVUserObject>();
    QSignalSpy errors(b.get(), &KZVUserObject::SystemError);
    EXPECT_FALSE(b->letUser("ann"));
    EXPECT_EQ(b->User(), "");
    EXPECT_EQ(b->myErrorMessage(), kDual);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors[0][0].toString(), kDual);
    // The refused letUser left the name empty, so there is nobody to log on.
    EXPECT_FALSE(b->logOnUser());
    EXPECT_TRUE(lines(userLog()).last().endsWith(" User ann attempted dual log on.")) << userLog().toStdString();

    struct Case {
        QString name;
        bool accepted;
    };
    // Names compare as the accounts compare them: capitals are the same name.
    const QList<Case> cases = {{"Ann", false}, {"ANN", false}, {"ann ", true}, {"an", true}, {"ann", false}};
    for (const Case& c : cases) {
        auto o = std::make_unique<KZVUserObject>();
        EXPECT_EQ(o->letUser(c.name), c.accepted) << c.name.toStdString();
        EXPECT_EQ(o->User(), c.accepted ? c.name : QString()) << c.name.toStdString();
    }
    // The stale object is refused all the same.
    EXPECT_FALSE(early->letUser("ann"));
    // The holder itself may name itself again.
    EXPECT_TRUE(a->letUser("ann"));
    EXPECT_TRUE(a->letUser("ANN"));
}

// Naming reserves nothing: both objects may call themselves "ann" while neither is logged on. The
// name is therefore tested again at logOnUser, where the first to log on wins and the other gets a
// SystemError and no slot.
TEST_F(PresenceObject, ANameTakenAfterNamingIsRefusedAtLogOn)
{
    auto a = std::make_unique<KZVUserObject>();
    auto b = std::make_unique<KZVUserObject>();
    EXPECT_TRUE(a->letUser("ann"));
    EXPECT_TRUE(b->letUser("ann"));
    EXPECT_TRUE(b->logOnUser());
    QSignalSpy errors(a.get(), &KZVUserObject::SystemError);
    EXPECT_FALSE(a->logOnUser());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(a->getAllUsers(), "ann");
    EXPECT_EQ(modTrack::takenCount(), 1);
}

TEST_F(PresenceObject, LogOffAndReleaseFreeOnlyTheObjectsOwnSlot)
{
    auto a = loggedOn("ann");
    auto b = loggedOn("bob");
    // A name changed after log-on: release still frees the slot it took.
    EXPECT_TRUE(a->letUser("zed"));
    // Destroying the object frees the slot by owner, although the table still lists it as "ann";
    // the log line, in contrast, carries the current name "zed".
    a.reset();
    EXPECT_EQ(b->getAllUsers(), "bob");
    EXPECT_TRUE(lines(userLog()).last().endsWith(" User zed logged off")) << userLog().toStdString();

    // Logging off an object that is not logged on changes nothing.
    auto c = std::make_unique<KZVUserObject>();
    c->letUser("cy");
    // Taken before the refused log-off, to show that an object without a slot does not lower the
    // count for the others.
    const int counter = modTrack::connectionCounter();
    QSignalSpy changes(c.get(), &KZVUserObject::SystemUserChange);
    EXPECT_FALSE(c->logOffUser());
    EXPECT_EQ(modTrack::connectionCounter(), counter);
    EXPECT_EQ(changes.count(), 0);
    const int linesBefore = lines(userLog()).size();
    c.reset();  // not logged on: no log-off line
    EXPECT_EQ(lines(userLog()).size(), linesBefore);

    QSignalSpy off(b.get(), &KZVUserObject::SystemUserChange);
    EXPECT_TRUE(b->logOffUser());
    EXPECT_EQ(off[0][0].toString(), "logoff");
    EXPECT_EQ(b->User(), "bob");  // the name is kept
    // The kept name is not enough for a second log-off; the object must hold a slot.
    EXPECT_FALSE(b->logOffUser());
    EXPECT_EQ(b->getAllUsers(), "");
}

TEST_F(PresenceObject, SecondLogOnKeepsOneSlotAndTheCounterNeverGoesBelowZero)
{
    auto a = loggedOn("ann");
    // A repeated log-on succeeds but neither takes a second slot nor raises the counter.
    EXPECT_TRUE(a->logOnUser());
    EXPECT_EQ(a->getAllUsers(), "ann");
    EXPECT_EQ(modTrack::connectionCounter(), 1);
    // With the counter already at 0, an unguarded decrement at log-off would leave -1.
    modTrack::connectionCounter() = 0;  // as a staleness check may leave it
    EXPECT_TRUE(a->logOffUser());
    EXPECT_EQ(modTrack::connectionCounter(), 0);
    EXPECT_EQ(a->numConnections(), 0);
}

TEST_F(PresenceObject, RemoveUserSaysWhetherItFreedASlot)
{
    auto a = loggedOn("ann");
    auto b = loggedOn("bob");
    // The object's own list is renewed as well: myUsers() shows only "bob" straight afterwards.
    // The second call finds no slot and returns false.
    EXPECT_TRUE(a->removeUser());
    EXPECT_EQ(a->myUsers(), "bob");
    EXPECT_FALSE(a->removeUser());
    auto c = std::make_unique<KZVUserObject>();
    EXPECT_FALSE(c->removeUser());  // no name
    c->letUser("cy");
    EXPECT_FALSE(c->removeUser());  // named, not logged on
    EXPECT_EQ(c->getAllUsers(), "bob");
}

// Staleness is counted in minute boundaries, not elapsed seconds. From 10:00:00 to 10:03:59 there
// are 3 and ann stays, though 239 seconds have passed; from 10:00:59 to 10:04:00 there are 4 and
// she is dropped after only 181.
TEST_F(PresenceObject, StaleUsersAreDroppedByTheNextCheck)
{
    struct Case {
        QTime lastSign;
        QTime check;
        bool dropped;
    };
    const QList<Case> cases = {
        {QTime(10, 0, 0), QTime(10, 3, 59), false},
        {QTime(10, 0, 59), QTime(10, 4, 0), true},
        {QTime(10, 0, 0), QTime(10, 2, 0), false},
        {QTime(10, 0, 30), QTime(11, 0, 0), true},
    };
    const QDate d(2026, 3, 2);
    for (const Case& c : cases) {
        // Each case needs a table and counter of its own, or the counts expected below would
        // depend on the case before.
        modTrack::reset();
        clock.now = QDateTime(d, QTime(9, 59, 0));
        auto a = loggedOn("ann");
        auto b = loggedOn("bob");
        clock.now = QDateTime(d, c.lastSign);
        a->clientOK(true);
        // bob keeps signalling; ann does not.
        clock.now = QDateTime(d, c.check);
        // Sent at the very time of the check, so bob is 0 boundaries old and stays in every case.
        b->clientOK(true);
        const QString what = c.lastSign.toString() + " -> " + c.check.toString();
        // A new object runs the check; its count includes the users it dropped.
        auto fresh = std::make_unique<KZVUserObject>();
        EXPECT_EQ(fresh->numConnections(), 2) << what.toStdString();
        EXPECT_EQ(fresh->myUsers(), c.dropped ? "bob" : "ann bob") << what.toStdString();
        // A second check at the same time counts only who is left: 1 after a drop, where the
        // creating check still reported 2.
        EXPECT_EQ(fresh->checkAllUsersPingTimes(), c.dropped ? 1 : 2) << what.toStdString();
        EXPECT_EQ(modTrack::connectionCounter(), c.dropped ? 1 : 2) << what.toStdString();
    }
}

TEST_F(PresenceObject, SignsOfLifeAndTheirLines)
{
    auto a = loggedOn("ann");
    QSignalSpy ok(a.get(), &KZVUserObject::serverOK);
    clock.now = QDateTime(QDate(2026, 3, 2), QTime(15, 7, 3));
    EXPECT_TRUE(a->clientOK(false));
    ASSERT_EQ(ok.count(), 1);
    EXPECT_TRUE(ok[0][0].toBool());
    EXPECT_EQ(a->lastPing(), clock.now);
    // Slot 0 is ann's because creating her object had already turned the never-used slots into
    // free ones.
    EXPECT_EQ(modTrack::userSlots()[0].lastPing, clock.now);
    EXPECT_EQ(lines(userLog()).last(), "3/2/2026 3:07:03 PM User ann OK");
    a->letLogPingEnabled(false);
    // Taken after the switch is turned off, so the next sign of life must add no line.
    const int n = lines(userLog()).size();
    a->clientOK(true);
    EXPECT_EQ(lines(userLog()).size(), n);
}

TEST_F(PresenceObject, LogLineForms)
{
    const QRegularExpression stamp("^\\d{1,2}/\\d{1,2}/\\d{4} \\d{1,2}:\\d{2}:\\d{2} (AM|PM) ");
    // Four minutes past midnight must come out as 12:04:05 AM, with hour 0 shown as 12; month and
    // day have two digits here, while the test above covers single digits.
    clock.now = QDateTime(QDate(2026, 11, 12), QTime(0, 4, 5));
    {
        auto a = loggedOn("ann");
        auto b = std::make_unique<KZVUserObject>();
        b->letUser("ann");
        a->logOffUser();
    }
    auto quiet = std::make_unique<KZVUserObject>();
    // With logging off, this user's log-on and log-off leave no trace, so the three expected lines
    // are the whole file.
    quiet->letLoggingOn(false);
    quiet->letUser("quiet");
    quiet->logOnUser();
    quiet->logOffUser();
    const QStringList expected = {"11/12/2026 12:04:05 AM User ann logged on",
                                  "11/12/2026 12:04:05 AM User ann attempted dual log on.",
                                  "11/12/2026 12:04:05 AM User ann logged off"};
    EXPECT_EQ(lines(userLog()), expected);
    EXPECT_TRUE(userLog().endsWith("\r\n"));
    for (const QString& l : lines(userLog()))
        EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
}

TEST_F(PresenceObject, ANameWithABlankStaysOneInTheList)
{
    auto a = loggedOn("Mary Ann");
    auto b = loggedOn("bob");
    EXPECT_EQ(b->myUsers(), "Mary Ann bob");
    // Splitting the joined text at blanks would give three names; userList() keeps one entry for
    // each slot.
    EXPECT_EQ(b->userList(), QStringList({"Mary Ann", "bob"}));
}

TEST_F(PresenceObject, ReconnectClosesThePreviousObjectOfTheSamePeerOnly)
{
    auto old = loggedOn("ann", "cert:ws1");
    bool closed = false;
    // Stands in for ending the connection, so the test can see whether the old object was told to
    // close.
    old->setCloser([&] { closed = true; });
    old->letPassword("secret-pw");

    // Another machine cannot close ann's object with a token it learnt.
    auto stranger = std::make_unique<KZVUserObject>("cert:ws2");
    QSignalSpy refused(stranger.get(), &KZVUserObject::SystemError);
    // The token is right but the peer is "cert:ws2", not "cert:ws1", so the resume is refused with
    // one SystemError and ann's object stays logged on.
    EXPECT_FALSE(stranger->resumeSession(old->sessionToken(), "ann", "x", true, true, true));
    EXPECT_FALSE(closed);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_TRUE(old->isLoggedOn());

    auto fresh = std::make_unique<KZVUserObject>("cert:ws1");
    // The old object has to give up its slot before the new one logs on, or "ann" would be refused
    // as already in use. The last argument is the one false value here, and logPingEnabled() is
    // checked to be false below.
    EXPECT_TRUE(fresh->resumeSession(old->sessionToken(), "ann", "secret-pw", true, true, false));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(old->isLoggedOn());
    EXPECT_TRUE(fresh->isLoggedOn());
    EXPECT_FALSE(fresh->logPingEnabled());
    EXPECT_EQ(fresh->getAllUsers(), "ann");
    // The closed object cannot log on again while its connection ends.
    EXPECT_FALSE(old->logOnUser());
    // Destroying the closed object later must not free the slot, which now belongs to the new
    // object although the name is the same.
    old.reset();
    EXPECT_EQ(fresh->getAllUsers(), "ann");

    // After a server restart no token is known: the user simply logs on again.
    auto afterRestart = std::make_unique<KZVUserObject>("cert:ws3");
    // An unknown token is no error: the call goes on as an ordinary log-on, and ann, who is still
    // there, is not disturbed.
    EXPECT_TRUE(afterRestart->resumeSession("unknown-token", "bob", "", true, true, true));
    EXPECT_EQ(afterRestart->getAllUsers(), "ann bob");
    // The password was given both through letPassword and through resumeSession; neither way may
    // put it in the user log.
    EXPECT_FALSE(userLog().contains("secret-pw"));
}
