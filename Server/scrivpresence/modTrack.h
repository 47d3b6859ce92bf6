#pragma once
// The presence server's process-wide state, shared by every KZVUserObject of
// the process: the table of user slots, the connection counter and the two
// logs. The server runs on one thread and serves one call at a time, so none
// of this is locked.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace modTrack {

// One slot: a user name and the time of that user's last sign of life.
// A never-used slot holds an empty name, a free one "~" and 1 January 1900.
// A taken slot remembers the object that took it (owner), so that only that
// object frees it, whatever its name has become.
struct UserSlot {
    QString name;
    QDateTime lastPing;
    const void* owner = nullptr;
};

// The table starts with two never-used slots and grows when no slot is free.
QList<UserSlot>& userSlots();
// Raised by each log-on, lowered by each log-off, set by each staleness check.
int& connectionCounter();
// A fresh table and counter, as at process start.
void reset();

// The names of the taken slots joined by one blank; never-used slots become free.
QString getUsers();
// Frees every slot of the name; the names of the remaining taken slots.
QString removUsr(const QString& userName);
// Stores the date in the first slot that holds the name.
void setLastPingTime(const QString& userName, const QDateTime& date);
// Append one line (with CR LF) to userlog.txt in the current directory, or
// to ERR.txt in the program folder. A line that cannot be written is lost.
bool vWriteUserLog(const QString& line);
bool vWriteErrLog(const QString& line);
// The process's current directory (at most 255 characters); empty on failure.
QString szCurrentDirectory();
// The text up to its first NUL.
QString szStripNull(const QString& text);

// The free slot's name and date.
inline const QString kFreeName = QStringLiteral("~");
QDateTime freeSlotDate();

// The clock of every time stamp and staleness check; tests set their own.
void setClock(std::function<QDateTime()> clock);
QDateTime now();
// The current time in the log lines' form, "M/d/yyyy h:mm:ss AP".
QString stamp();

// The folder of ERR.txt (PROGRAM_DIRECTORY).
void setProgramDirectory(const QString& folder);
// Where the error log and the user log (userlog.txt in the current folder)
// are written: the user's own log folder where they would lie in a practice
// folder that is away.
QString errorLogPath();
QString userLogPath();

// Slots by owner.
// Takes the first free slot for the owner (a never-used one passed on the way
// becomes free); adds a slot when none is free. Returns its number.
int takeSlot(const QString& userName, const void* owner);
int slotOf(const void* owner);
// Frees the owner's slots; returns how many.
int freeSlotsOf(const void* owner);
bool setLastPingTimeOf(const void* owner, const QDateTime& date);
// True when a taken slot of another owner holds this name, letters compared
// without regard to case as the accounts compare them ("DEMO" is "demo").
bool nameHeldByOther(const QString& userName, const void* owner);
// The names of the taken slots, one entry each.
QStringList takenNames();
int takenCount();
// Whole minute boundaries from one time to another, as a clock shows them.
qint64 minuteBoundaries(const QDateTime& from, const QDateTime& to);

}  // namespace modTrack
