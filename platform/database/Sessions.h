#pragma once
// Who else works on a practice's database, and whether the database is the
// archive an upgrade left behind.
//
// A server lists its sessions itself (their roles, client addresses and the
// name each program gives its log-on). A database file keeps no such list:
// each log-on to one enters itself in a folder beside the file, in a file of
// its own that it holds (a record lock) until it closes, so that an entry
// whose program ended without a word (killed, a power cut) is told from a
// live one and cleared away.
#include <QString>
#include <QStringList>

namespace platform::db {

class Connection;

// How this process names its log-ons: its program, host and process number
// ("scrivmain on ws2 #1234").
QString sessionName();

// One log-on's entry beside a database file, held while the object lives.
// Nothing is entered where the folder cannot be written (such a log-on
// cannot write the database either).
class SessionEntry {
public:
    SessionEntry(const QString& databasePath, const QString& user);
    ~SessionEntry();
    SessionEntry(const SessionEntry&) = delete;
    SessionEntry& operator=(const SessionEntry&) = delete;

private:
    int mFd = -1;
    QString mPath;
};

// The sessions of other programs on the database `cn` has open (this
// process's own never among them), each as "user (program on host #pid)", on
// a server with the client's address when the server shows it. False, with
// the reason in *error, when they cannot be read.
bool otherSessions(Connection& cn, QStringList* sessions, QString* error);

// The ProgUtils key by which an upgrade marks the database it archived: its
// value names the practice's database that took its place.
inline constexpr const char* kArchivedForKey = "ARCHIVED_FOR";
// That name, empty for a database that is no archive.
QString archivedFor(Connection& cn);
// What a session is told when a change meets its database archived under it
// by an upgrade: `record` what cannot be changed ("this document", "this
// patient"), `kept` what became of the user's entries, `closeWhat` what to
// close ("the document", "the window") and `current` the practice's database
// now (archivedFor).
QString archivedChangeText(const QString& user, const QString& record, const QString& kept,
                           const QString& closeWhat, const QString& current);
// Its pieces, for what else meets the archive: "<user>, <what>: an upgrade
// has archived the database you are working in." and "log on again to the
// practice's database (now <current>)".
QString archivedText(const QString& user, const QString& what);
QString logOnAgainText(const QString& current);

// An update's hold on the database it replaces: while one lives, the
// programs' log-ons to that database are refused (updateUnderWay), so that no
// work goes to a database that is about to become an archive. On a server it
// is a lock of the update's own session (it ends with that session, however
// the update ends); beside a database file, a file held with a record lock.
class UpdateHold {
public:
    UpdateHold() = default;
    ~UpdateHold();
    UpdateHold(const UpdateHold&) = delete;
    UpdateHold& operator=(const UpdateHold&) = delete;
    // Taken through `cn` (which must stay open while it is held); false, with
    // the reason, when another update holds the database or the hold cannot
    // be taken.
    bool take(Connection& cn, QString* error);
    void release();
    bool held() const { return mConnection || mFd >= 0; }

private:
    Connection* mConnection = nullptr;
    int mFd = -1;
    QString mPath;
};
// The update under way on the database `cn` has open ("scrivmkinst on ws2
// #1234"), empty when there is none.
QString updateUnderWay(Connection& cn);
// What a log-on is told meanwhile.
QString updateUnderWayText(const QString& who);

}  // namespace platform::db
