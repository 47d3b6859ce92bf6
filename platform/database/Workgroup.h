#pragma once
// The workgroup store: accounts, groups, membership and rights.
//
// On a file installation it is a small SQLite file of our own format at the
// workgroup path (KZV1.MDW); passwords are kept only as Argon2id hashes.
// On a server installation the workgroup file is a link file and the store is
// the server's roles (see Connection for those operations).
#include <QString>
#include <QStringList>

#include "RegistryEntry.h"

namespace platform::db {

// Hashes a password for storage (Argon2id, libsodium's string form).
QString hashPassword(const QString& password);
bool verifyPassword(const QString& hash, const QString& password);

class WorkgroupFile {
public:
    // Writes a new, empty workgroup: the account "Admin" with an empty password,
    // member of the groups "Admins" and "Users".
    static bool create(const QString& path, QString* error = nullptr);
    static bool isWorkgroupFile(const QString& path);

    explicit WorkgroupFile(const QString& path);
    ~WorkgroupFile();
    bool isOpen() const { return mOpen; }
    QString lastError() const { return mError; }

    bool verify(const QString& account, const QString& password);
    bool hasAccount(const QString& account);
    bool addAccount(const QString& account, const QString& password);
    bool removeAccount(const QString& account);
    // An account's stored hash, and an account made from one: carries accounts
    // over to a new workgroup without knowing their passwords.
    QString passwordHash(const QString& account);
    bool addAccountWithHash(const QString& account, const QString& hash);
    bool setPassword(const QString& account, const QString& oldPassword, const QString& newPassword);
    bool resetPassword(const QString& account, const QString& newPassword);
    QStringList accounts();

    bool hasGroup(const QString& group);
    bool addGroup(const QString& group);
    bool removeGroup(const QString& group);
    QStringList groups();
    bool addMember(const QString& account, const QString& group);
    bool removeMember(const QString& account, const QString& group);
    bool isMember(const QString& account, const QString& group);
    QStringList groupsOf(const QString& account);

    // Rights of an account or group on one object (a table); a bit set.
    bool setRights(const QString& account, const QString& object, int rights);
    int rights(const QString& account, const QString& object);

private:
    bool exec(const QString& sql, const QVariantList& params, int* affected = nullptr);
    RegistryEntry mEntry;
    QString mError;
    bool mOpen = false;
};

enum Rights { FullRights = 0x7fffffff };

}  // namespace platform::db
