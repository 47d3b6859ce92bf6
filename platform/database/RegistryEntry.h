#pragma once
// A connection's name in Qt's registry of database connections.
//
// Qt keeps its registry in a global of its own, which ends after main() has
// returned. A connection that a program keeps in a global (or leaves in one on
// some way out) would otherwise reach that registry from its destructor after
// it is gone, and crash the program as it ends. So every name is taken out of
// the registry, its database closed first, when the application object ends
// (a post routine of QCoreApplication), or at the program's exit when it never
// had one (before Qt's registry ends); and an entry that holds no name never
// asks the registry anything. A connection is then at most closed when its
// holder lets it go, never a way into Qt after the end.
#include <QSqlDatabase>
#include <QString>
#include <functional>

namespace platform::db {

class RegistryEntry {
public:
    // `closer` closes what the owner keeps of the database (a transaction, a
    // session entry) before the name goes at the application's end.
    explicit RegistryEntry(QString name, std::function<void()> closer = {});
    ~RegistryEntry();
    RegistryEntry(const RegistryEntry&) = delete;
    RegistryEntry& operator=(const RegistryEntry&) = delete;

    // Enters the name with a new database of the driver (the entry's earlier
    // one goes first).
    QSqlDatabase add(const QString& driverType);
    // The entered database (opened when `open` is set); an invalid one when
    // the name is not entered, without a word to the registry.
    QSqlDatabase database(bool open = false) const;
    bool entered() const { return mEntered; }
    // Closes the database and takes the name out of the registry.
    void release();
    const QString& name() const { return mName; }

private:
    friend struct LiveEntries;
    QString mName;
    std::function<void()> mCloser;
    bool mEntered = false;
};

// Names the SQLite file at `path` for `db`, with the further connect options
// `options` (";"-separated, may be empty), so that the open takes only a file
// that is there: a missing one fails the open instead of being made anew
// (the empty mount point of a share that went is this computer's own disk).
// A file that cannot be written (a share mounted read-only) is opened for
// reading, as before.
void nameExistingSqliteFile(QSqlDatabase& db, const QString& path, const QString& options = QString());

}  // namespace platform::db
