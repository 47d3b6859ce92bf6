/*
 * Keeps the table of logged-on users in memory and appends lines to two text logs. A slot goes
 * from never used (empty name) to free ("~") to taken, and back to free; takeSlot fills only free
 * ones, so a listing by getUsers has to come first if the two starting slots are to be used. The
 * functions that take an owner go by the object's address, the older ones by name alone. Every
 * time stamp comes from now(), which a test can replace through setClock.
 */
#include "modTrack.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <unistd.h>

#include "modLogs.h"
#include "settings.h"

namespace modTrack {

namespace {
struct State {
    QList<UserSlot> slotTable{UserSlot{}, UserSlot{}};
    int counter = 0;
    std::function<QDateTime()> clock;
    QString programDirectory;
};

// Built at the first call, so it is ready even for code that runs before main, and it stays for
// the life of the process.
State& state()
{
    static State s;
    return s;
}

bool isTaken(const UserSlot& s) { return !s.name.isEmpty() && s.name != kFreeName; }

// The owner is cleared with the name, so a later search by owner cannot find a slot that was given
// back.
void makeFree(UserSlot& s)
{
    s.name = kFreeName;
    s.lastPing = freeSlotDate();
    s.owner = nullptr;
}

// A log in a practice folder this computer's settings name, while that folder
// is away (a share's empty mount point), goes to the user's own log folder:
// nothing is made in the mount point.
QString logPathHere(const QString& path)
{
    if (platform::settings::workstationPathRefusal(path).isEmpty())
        return path;
    // The folder is made as soon as a path is asked for, so errorLogPath() and userLogPath() can
    // create it too. Only the file name is carried over.
    platform::settings::makePrivateFolder(platform::settings::userLogFolder());
    return platform::settings::userLogFolder() + "/" + QFileInfo(path).fileName();
}

bool appendLine(const QString& named, const QString& line)
{
    // Worked out anew for each line, so a log returns to its named place once the practice folder
    // is back.
    const QString path = logPathHere(named);
    // keepPrivate has to succeed before the file is opened; if either step fails the line is
    // dropped and the caller still gets true.
    QFile f(path);
    // The lines name users and the records they work on.
    if (platform::settings::keepPrivate(path) && f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((line + "\r\n").toUtf8());
    return true;
}
}  // namespace

// This is the live table: adding a slot may move the entries, so keep no reference to a single
// slot across takeSlot.
QList<UserSlot>& userSlots() { return state().slotTable; }
int& connectionCounter() { return state().counter; }

// The clock and the program folder are left as they were.
void reset()
{
    state().slotTable = {UserSlot{}, UserSlot{}};
    state().counter = 0;
}

QDateTime freeSlotDate() { return QDateTime(QDate(1900, 1, 1), QTime(0, 0)); }

QString getUsers()
{
    QStringList names;
    for (UserSlot& s : userSlots()) {
        if (s.name.isEmpty())
            makeFree(s);
        else if (s.name != kFreeName)
            names << s.name;
    }
    return names.join(' ');
}

// Goes by exact name, whoever owns the slot, and leaves the connection counter alone. Unlike
// getUsers it leaves never-used slots as they are, unless the name passed is itself empty.
QString removUsr(const QString& userName)
{
    QStringList names;
    for (UserSlot& s : userSlots()) {
        if (s.name == userName)
            makeFree(s);
        else if (s.name != kFreeName && !s.name.isEmpty())
            names << s.name;
    }
    return names.join(' ');
}

void setLastPingTime(const QString& userName, const QDateTime& date)
{
    for (UserSlot& s : userSlots())
        if (s.name == userName) {
            s.lastPing = date;
            return;
        }
}

bool vWriteUserLog(const QString& line) { return appendLine(QStringLiteral("userlog.txt"), line); }

bool vWriteErrLog(const QString& line) { return appendLine(errorLogPath(), line); }

QString szCurrentDirectory()
{
    // getcwd needs room for the closing NUL as well, so a path of 255 bytes or more fails and
    // gives an empty result.
    char buffer[255] = {};
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) {
        // The server shows no box: the failure goes to the error log.
        vWriteErrLog(stamp() + " Error - GetCurrentDir");
        return QString();
    }
    // The whole buffer is converted, zero padding included; szStripNull then cuts the text at the
    // first NUL.
    return szStripNull(QString::fromLocal8Bit(buffer, sizeof(buffer)));
}

QString szStripNull(const QString& text)
{
    QString result;
    // The leading :: selects the global function of the same name, not this one.
    return ::szStripNull(text, result);
}

void setClock(std::function<QDateTime()> clock) { state().clock = std::move(clock); }

// An empty function passed to setClock brings back the system clock.
QDateTime now() { return state().clock ? state().clock() : QDateTime::currentDateTime(); }

QString stamp() { return generalDateTime(now()); }

void setProgramDirectory(const QString& folder) { state().programDirectory = folder; }

QString errorLogPath()
{
    const QString dir = state().programDirectory.isEmpty() ? QStringLiteral(".") : state().programDirectory;
    return logPathHere(dir + "/ERR.txt");
}

QString userLogPath() { return logPathHere(QFileInfo(QStringLiteral("userlog.txt")).absoluteFilePath()); }

// Does not check whether the name or the owner already has a slot; nameHeldByOther and slotOf
// answer that beforehand. On a fresh table both slots only turn free in this pass and the user
// gets number 2; after getUsers() the same call gives 0.
int takeSlot(const QString& userName, const void* owner)
{
    QList<UserSlot>& table = userSlots();
    int taken = -1;
    for (int i = 0; i < table.size(); ++i) {
        UserSlot& s = table[i];
        if (s.name == kFreeName && taken < 0) {
            s.name = userName;
            s.lastPing = now();
            s.owner = owner;
            taken = i;
        } else if (s.name.isEmpty()) {
            makeFree(s);
        }
    }
    if (taken >= 0)
        return taken;
    // A log-on always gets a slot: the table grows by one.
    table.append(UserSlot{userName, now(), owner});
    return table.size() - 1;
}

int slotOf(const void* owner)
{
    const QList<UserSlot>& table = userSlots();
    // A null owner matches nothing, even a taken slot that was stored without an owner.
    for (int i = 0; i < table.size(); ++i)
        if (owner && table[i].owner == owner && isTaken(table[i]))
            return i;
    return -1;
}

int freeSlotsOf(const void* owner)
{
    int n = 0;
    for (UserSlot& s : userSlots())
        if (owner && s.owner == owner && isTaken(s)) {
            makeFree(s);
            ++n;
        }
    return n;
}

bool setLastPingTimeOf(const void* owner, const QDateTime& date)
{
    for (UserSlot& s : userSlots())
        if (owner && s.owner == owner && isTaken(s)) {
            s.lastPing = date;
            return true;
        }
    return false;
}

// Only case is ignored: "ANN" meets "ann", but "ann " with a trailing blank is a different name.
bool nameHeldByOther(const QString& userName, const void* owner)
{
    for (const UserSlot& s : userSlots())
        if (isTaken(s) && s.name.compare(userName, Qt::CaseInsensitive) == 0 && s.owner != owner)
            return true;
    return false;
}

QStringList takenNames()
{
    QStringList names;
    for (const UserSlot& s : userSlots())
        if (isTaken(s))
            names << s.name;
    return names;
}

int takenCount() { return takenNames().size(); }

qint64 minuteBoundaries(const QDateTime& from, const QDateTime& to)
{
    // Minutes as a clock shows them: both times cut to their minute first.
    const auto minuteOf = [](const QDateTime& t) {
        const QDateTime local = t.toLocalTime();
        // The seconds are cut off before subtracting: 10:00:59 to 10:04:00 gives 4 although 181
        // seconds passed, while 10:00:00 to 10:03:59 gives 3 for 239 seconds. The result is
        // negative when the second time is the earlier one.
        return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute())).toSecsSinceEpoch() / 60;
    };
    return minuteOf(to) - minuteOf(from);
}

}  // namespace modTrack
