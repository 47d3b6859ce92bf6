#pragma once
// The accounts of an installation, whichever store keeps them: the workgroup
// file (KZV1.MDW) of a file installation, or the server's roles of a PostgreSQL
// installation. Names compare as the store does: without regard to case in the
// file, exactly on a server.
//
// On a server, account changes go through functions that the installation's
// set-up put in the database (owned by the installing role, in a schema of its
// own, runnable by the Admins group only), so a practice administrator needs no right to create
// roles on the server; they run on the connection handed in, inside its
// transaction when one is open.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform::db {

class Connection;

// Rights on a table, as a set.
enum TableRight {
    RightRead = 1,
    RightInsert = 2,
    RightUpdate = 4,
    RightDelete = 8,
    RightDesign = 16,  // change the table's structure
    AllTableRights = 31,
};

// The server's stored form of a password (SCRAM-SHA-256), so that the password
// itself never travels in a statement or lands in the server's log.
QString scramVerifier(const QString& password);

// A name that new accounts may be given, whoever makes them (the user manager,
// the installation maker): letters, digits, blanks and . _ - @, 1 to 64 characters.
bool isValidAccountName(const QString& name);
// Why a name is refused, in the words shown to the person who typed it.
QString accountNameRule();
// Whether a name has the form of a practice's group on a server
// ("<database>_admins", "<database>_users"): no account or group that a
// practice makes may take it, or a practice made later under that name
// would find its group made already. Accounts made before keep their names.
bool takesGroupForm(const QString& name);
QString groupFormRule();
// Why a new account's name is refused (empty when it is taken).
QString accountNameRefusal(const QString& name);

// Why the password of an account that other practices on the server share is
// not changed by this practice's administrators; `practices` names those
// where they are no administrators.
QString sharedPasswordRefusalText(const QString& account, const QStringList& practices);

// The SQL condition that the role of the pg_roles row `alias` is no account
// of any practice: a superuser, a role that may create databases or roles or
// replicate, or one that owns a database of the server (the role that makes
// and upgrades the practices is such a one). The practices' account
// functions never reach such a role, and no practice lists it. Nor a job's
// stand-in (standInSql), a login role of a practice's Admins group that the
// role making or upgrading the practice makes for the job's data work.
QString serverNonAccountSql(const QString& alias);
// The schema of each practice's database that holds the account functions:
// the installing role's own; the practice's Admins group may only use it.
// Callers name the functions with it and give each argument its exact type.
inline constexpr char kAccountFunctionSchema[] = "scriv_accounts";
// The SQLSTATE with which the account functions refuse a change: their
// words are said to the person who asked for it, as they stand.
inline constexpr char kAccountRefusalState[] = "SR001";
// The words of an account function's refusal, when the error text (as the
// store reports it) is one; empty for any other error.
QString accountRefusalWords(const QString& error);
// The names of the jobs' stand-ins begin so: "+" is in no account's name.
inline constexpr char kStandInPrefix[] = "scriv+job+";
// The SQL condition that the role of the pg_roles row `alias` is a stand-in.
QString standInSql(const QString& alias);
// The advisory lock (two keys) that a session logged on as an account holds
// while an administrator sets the account's password: the server's proof
// that the current password was given (it keeps no password to compare).
constexpr int kPasswordProofLock[2] = {1396920918, 1};
// The first key of the advisory lock by which an administrator's change of an
// account holds that account (the second key: the hash of its name) until
// the change's transaction ends.
constexpr int kAccountChangeLock = 1396920919;
// The advisory locks (first key; the second is the name's pg_catalog.hashtext)
// by which a job holds its stand-in and a restore its new database, in the
// maintenance database "postgres", for the job's life: another job drops
// only what no running job holds.
constexpr int kStandInClaimLock = 1396920921;
constexpr int kRestoreClaimLock = 1396920922;
// (1396920923 is an update's hold on the database it replaces: Sessions.cpp.)

// The tables whose rows define the program (patient fields, document classes,
// templates, library content): the Users group only reads them.
bool isDefinitionTable(const QString& table);
// Those tables, by their names on a server (small letters).
QStringList definitionTables();
// The practice-wide tables that only administrators change (the providers,
// the reference lists the installation brings): the Users group only reads
// them. By their names on a server (small letters).
QStringList administratorTables();
bool isAdministratorTable(const QString& table);
// The tables the Users group only reads: the definition tables and those.
QStringList usersReadOnlyTables();
// The server role of a practice's group ("Admins", "Users") for its server
// database: "<database>_<group>", in small letters.
QString serverGroupRole(const QString& database, const QString& group);
// The rights a group gives on a table: Admins all, Users the data rights on
// practice tables and reading on the definition and administrators' tables,
// any other group none. (On a server the rows of the key-value tables and
// the tables an account's work writes are held further to the account's
// permissions: ChangeRights.h.)
int groupTableRights(const QString& group, const QString& table);

class AccountStore {
public:
    // The store of the connection's installation; null for a connection without one.
    static std::unique_ptr<AccountStore> forConnection(Connection& cn);
    virtual ~AccountStore() = default;

    virtual bool ignoresCase() const = 0;
    bool sameName(const QString& a, const QString& b) const
    {
        return a.compare(b, ignoresCase() ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
    }
    QString lastError() const { return mError; }

    // In store order.
    virtual QStringList accounts() = 0;
    virtual QStringList groups() = 0;
    virtual QStringList groupsOf(const QString& account) = 0;
    virtual QStringList members(const QString& group) = 0;
    // The stored spelling of an account, or empty when there is none.
    QString findAccount(const QString& name);
    QString findGroup(const QString& name);
    bool isMember(const QString& account, const QString& group);

    // A new account with its password, a member of the groups given (at least one).
    virtual bool createAccount(const QString& name, const QString& password, const QStringList& groups) = 0;
    // Checks the old password, then sets the new one.
    virtual bool changePassword(const QString& name, const QString& oldPassword, const QString& newPassword) = 0;
    // Takes the account out of this practice; on a server the account itself
    // goes only when no other practice there has it.
    virtual bool removeAccount(const QString& name) = 0;
    // The same, and then `commit` (the database's transaction that deleted
    // the account's rows): both or neither. On a server the removal is part
    // of that transaction; the workgroup file keeps no transaction of the
    // database's, so an account removed there is put back (password and
    // groups) when the commit fails.
    virtual bool removeAccountAndCommit(const QString& name, const std::function<bool()>& commit)
    {
        return removeAccount(name) && commit();
    }
    // Holds the account against the other administrators' changes until the
    // connection's transaction ends (call it inside one): what a change
    // compares with is then read under the hold. On a server an advisory
    // lock; with the workgroup file the database transaction's write lock,
    // which every change of an account takes first, already holds them off.
    virtual bool claimAccount(const QString& account)
    {
        Q_UNUSED(account);
        mError.clear();
        return true;
    }
    // The other practices on the server that the account belongs to (their
    // databases), with `notAdministered` only those where the logged-on
    // account is no administrator. None for a workgroup file: it holds one
    // practice's accounts. Empty, with lastError(), when they cannot be read.
    virtual QStringList otherPractices(const QString& account, bool notAdministered)
    {
        Q_UNUSED(account);
        Q_UNUSED(notAdministered);
        mError.clear();
        return {};
    }
    // A new group, without rights of its own.
    virtual bool createGroup(const QString& name) = 0;
    virtual bool setMember(const QString& account, const QString& group, bool member) = 0;
    // What an account may do with a table, through itself and its groups.
    virtual int effectiveRights(const QString& account, const QString& table) = 0;
    // Gives the groups Admins and Users their rights on the tables.
    virtual bool grantGroupRights(const QStringList& tables) = 0;
    // Records what the account may change (ChangeRights.h) where the store
    // can enforce it: on a server, an account without Write or Delete joins
    // the installation's "nowrite" or "nodelete" role, and the records' tables
    // refuse its changes as the program does. The workgroup file keeps rights
    // per group only: there the program alone holds the account to them.
    virtual bool setChangeRights(const QString& account, int rights) = 0;
    // After an upgrade that made a new database beside the old one on the
    // same server: every group of the old database with its members, and
    // what holds the accounts to their permissions, in this one. (The
    // workgroup file of a file practice stays where it is.)
    virtual bool carryAccountsFrom(const QString& oldDatabase)
    {
        Q_UNUSED(oldDatabase);
        return true;
    }
    // Holds the rows of the key-value tables to their rule (ChangeRights.h:
    // keyRowNeed), on a server from the practice's making on: an account
    // changes its own settings in UserDB, the administrators the rest (the
    // rows of the accounts' permissions among them) and the values of
    // ProgUtils but those an account's work keeps. A workgroup file needs
    // nothing: its practice's programs hold the accounts to their rows.
    virtual bool guardRightsRows() { return true; }
    // Puts the guards of the account's permissions, and of the rows of the
    // key-value tables, in place again in this version's form (after an
    // upgrade of the program on a practice that needs no upgrade of its
    // database). Nothing for a workgroup file.
    virtual bool refreshGuards() { return true; }
    // Opens the database with an account, to see whether it logs on.
    bool trialLogOn(const QString& name, const QString& password);

protected:
    explicit AccountStore(Connection& cn) : mCn(cn) {}
    Connection& mCn;
    QString mError;
};

}  // namespace platform::db
