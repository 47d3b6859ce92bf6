#pragma once
// Accounts and groups of an installation on a PostgreSQL server: the groups
// "Admins" and "Users" are roles named "<database>_admins" and "<database>_users"
// (small letters); each user is a login role of the same name.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "LinkFile.h"

namespace platform::db {
class Connection;
}

namespace serverroles {

// A database name that may be used as it stands in server statements.
bool isValidDatabaseName(const QString& name);
// The longest database name the installation takes: its group roles
// ("<database>_admins") must stay within the server's 63 characters.
constexpr int kMaxDatabaseNameLength = 51;
// The name of the database an upgrade builds beside `current`: the practice's
// base name (`current` without the "_u<digits>" of earlier upgrades) and one
// "_u<yyMMddhhmmss>" of `stamp`, a further number added while `taken` says the
// name is in use; the base is cut where the whole would pass the longest name.
// Empty when no free name is found.
QString upgradeDatabaseName(const QString& current, const QDateTime& stamp,
                            const std::function<bool(const QString&)>& taken);
// The rights a role needs to make an installation (a database and its group
// roles) that the connected role lacks: "CREATEDB", "CREATEROLE"; none for a
// superuser. False when the server cannot be asked (*error says why).
bool missingInstallationRights(platform::db::Connection& cn, QStringList* missing, QString* error);
// A role name that may be created as it stands (letters, digits, "_", "-", ".", "@", blanks).
bool isValidRoleName(const QString& name);
// The role that stands for a workgroup group of the database.
QString groupRole(const QString& database, const QString& group);
// An identifier quoted exactly as given (role names keep their letter case).
QString quoteExact(const QString& name);
// The server's stored form of a password (SCRAM-SHA-256), so that the password
// itself never travels in a statement or lands in the server's log.
QString scramVerifier(const QString& password);

// Whether roles of the names of the group roles of a practice on `database`
// are on the server already (*taken names them). False when the server
// cannot be asked.
bool groupNamesTaken(platform::db::Connection& cn, const QString& database, QStringList* taken, QString* error);
// The words that refuse to make a practice whose groups' names are taken.
QString groupNamesTakenRefusal(const QString& database, const QStringList& taken);
// Makes the group roles of the database (refused, naming the role, when a
// role of either name is there already: a practice's groups are its own) and gives them the
// rights of the installation: both connect and use the public schema; only
// "Admins" creates in it. Tables that the connected role makes from now on
// give "Users" the data rights (select, insert, update, delete) and "Admins" all.
bool setUpGroups(platform::db::Connection& cn, const QString& database, QString* error);
// The rights of those groups of the practice `practice` on the database that
// `cn` has open (the practice's own, or one made to take its place): both
// connect and use the public schema; only "Admins" creates in it.
bool grantGroupRights(platform::db::Connection& cn, const QString& practice, QString* error);
// Drops the group roles of a database that is gone (those setUpGroups made and
// those of its permissions and the practice's own groups: roles that cannot
// log on, named with its prefix, and of no other database whose name begins
// with that prefix). Roles outlive their database, so a database an upgrade
// or installation gave up on leaves them behind otherwise. The stand-ins of
// its jobs (PracticeVisit) go first. False with the server's reason when one
// cannot be dropped.
bool dropGroupRoles(platform::db::Connection& cn, const QString& database, QString* error);
// The functions through which the user manager changes accounts and groups
// without rights on the server's roles of its own: run with the installing
// role's rights, by members of "Admins" only, on this installation's roles only.
// An account that other practices on the server share is taken out of this
// one only, and its password is set only by an administrator of all of them.
bool installAccountFunctions(platform::db::Connection& cn, const QString& database, QString* error);
// The tables whose rows define the program (patient fields, document classes,
// templates, library content): "Users" may only read them.
bool isDefinitionTable(const QString& table);
// Rights on every table of the database, by the workgroup: "Admins" owns each
// table (changes rows and the schema), "Users" has the data rights on practice
// data tables and only reads definition tables.
bool applyTableRights(platform::db::Connection& cn, const QString& database, QString* error);
// Whether a role of that name is on the server (*exists) and, when it is,
// that the password given is its own: the role logs on with it. False, with
// the reason, when it is not its own or the server cannot be asked.
bool checkExistingRole(platform::db::Connection& cn, const QString& user, const QString& password, bool* exists,
                       QString* error);
// Whether the role is one of the server's own (*own): a superuser, a role
// that may create databases or roles or replicate, or one that owns a
// database. Such a role is no account of any practice. False when the server
// cannot be asked.
bool isServerOwnRole(platform::db::Connection& cn, const QString& role, bool* own, QString* error);
// The words that refuse such a role as an account.
QString serverOwnRoleRefusal(const QString& role);

// The role that makes and upgrades practices is none of their accounts, and
// runs nothing a practice's accounts may make or change (triggers, checks,
// defaults, policies, functions of the practice's tables), since such code
// runs with the rights of whoever writes or reads the rows. A job of one of
// the server's own roles on a practice (an upgrade, a library install, the
// setup wizard's run, a backup) therefore does the practice's data work as a
// stand-in: a login role made for the job, with no right of the server's own,
// a member of the practice's Admins group only, on a random password that
// lives in this object alone; it goes when the visit is left. The role that
// made it keeps the steps on roles, databases and grants. A role that is no
// server's own (an administrator) needs no stand-in: its own session is the
// job's. The visit is left by leave(), never by the object's end alone: a
// program's globals go after its server driver.
class PracticeVisit {
public:
    PracticeVisit() = default;
    ~PracticeVisit();
    PracticeVisit(const PracticeVisit&) = delete;
    PracticeVisit& operator=(const PracticeVisit&) = delete;
    // Through `cn`, open on the practice's database as the role whose
    // password is given. Stand-ins that a job which never ended left behind
    // (no running job holds them) go first. The job holds its stand-in (an
    // advisory lock in a session of the role's own on "postgres") until it
    // leaves.
    bool enter(platform::db::Connection& cn, const QString& password, QString* error);
    // Drops the stand-in from the role's own session, never logging on as it:
    // it logs on no more, its sessions end, what it made in any database
    // goes to the Admins group (a database a stopped restore left goes
    // whole). False with what is left and how to remove it: the job's failure.
    bool leave(QString* error = nullptr);
    // Whether the practice's data work goes through a stand-in, and its log-on.
    bool joined() const { return mJoined; }
    QString user() const { return mStandIn; }
    QString password() const { return mStandInPassword; }

private:
    platform::db::ServerLink mLink;
    QString mRole, mStandIn, mStandInPassword;
    // The role's session on "postgres" that holds the claim, and drops the stand-in.
    std::unique_ptr<platform::db::Connection> mServer;
    bool mJoined = false;
};
// Whether the role is a stand-in of a job (by its name, which no account may take).
bool isStandIn(const QString& role);
// The condition that the role `alias` names is a stand-in.
QString standInSql(const QString& alias);
// Drops the stand-ins of the practice (by their name: those in its Admins
// group and those in no group) that no running job holds (a job that was
// stopped left them), with what they made in every database (a database a
// stopped restore of the practice left goes whole). False with what is left
// and what to remove.
bool dropIdleStandIns(platform::db::Connection& cn, const QString& database, QString* error);
// Takes every role of the server's own (isServerOwnRole) out of the groups
// of the database: at the end of the making or the upgrade of a practice.
bool leaveGroups(platform::db::Connection& cn, const QString& database, QString* error);

// Whether two databases are one practice's (its own, its upgrades' and its
// archives'), as the account functions tell them.
bool samePractice(const QString& database, const QString& other);
// The practices on the server, other than that of `database`, whose Admins
// or Users group the role is in. False when the server cannot be asked.
bool otherPracticesOfAccount(platform::db::Connection& cn, const QString& role, const QString& database,
                             QStringList* practices, QString* error);
// The words that refuse to put an account of other practices into a new one.
QString sharedAccountRefusal(const QString& role, const QStringList& practices);
// What a job says of an account that other practices share (made so by an
// earlier version), and what to do.
QString sharedAccountNote(const QString& role, const QStringList& practices);

// Makes a login role with the password, member of "Users" and optionally of
// "Admins". A role of that name that is on the server already (the
// installing role, an account) is never changed: an account of another
// practice is refused (an account serves one practice), any other role
// with its own password only joins the groups (*existing tells so), with any
// other password it is refused; a role of the server's own is refused
// whatever its password.
bool createUser(platform::db::Connection& cn, const QString& database, const QString& user,
                const QString& password, bool admin, QString* error, bool* existing = nullptr);

}  // namespace serverroles
