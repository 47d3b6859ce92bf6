#include "RegistryEntry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <mutex>
#include <vector>

namespace platform::db {

// The entries whose names are in Qt's registry now.
struct LiveEntries {
    std::mutex lock;
    std::vector<RegistryEntry*> entries;
    bool armedForApplication = false;
    bool programEnded = false;

    // Never destroyed: it is asked from destructors that run after main().
    static LiveEntries& get()
    {
        static auto* live = new LiveEntries;
        return *live;
    }

    void add(RegistryEntry* e)
    {
        std::lock_guard<std::mutex> held(lock);
        entries.push_back(e);
        arm();
    }

    void remove(RegistryEntry* e)
    {
        std::lock_guard<std::mutex> held(lock);
        entries.erase(std::remove(entries.begin(), entries.end(), e), entries.end());
    }

    RegistryEntry* last()
    {
        std::lock_guard<std::mutex> held(lock);
        return entries.empty() ? nullptr : entries.back();
    }

    // Called once Qt's registry exists (a name was just entered).
    void arm()
    {
        if (QCoreApplication::instance() && !armedForApplication) {
            qAddPostRoutine(&atApplicationEnd);
            armedForApplication = true;
        }
        // A program without an application object, or one that leaves main()
        // another way: the names go at its exit. This object is made after
        // Qt's registry, so it ends before it; Qt's empty database, which a
        // release asks for, is made first for the same reason.
        struct AtExit {
            AtExit() { const QSqlDatabase none; }
            ~AtExit()
            {
                releaseAll("the program ended");
                std::lock_guard<std::mutex> held(get().lock);
                get().programEnded = true;
            }
        };
        static const AtExit atExit;
    }

    static void atApplicationEnd()
    {
        {
            std::lock_guard<std::mutex> held(get().lock);
            get().armedForApplication = false;
        }
        releaseAll("the application ended");
    }

    // Each program lets its connections go before it ends; one still held
    // is closed here, and said, so that the way out that left it is found.
    static void releaseAll(const char* when)
    {
        while (RegistryEntry* e = get().last()) {
            qWarning("Database connection %s (%s) was still held when %s: closed.", qPrintable(e->name()),
                     qPrintable(QSqlDatabase::database(e->name(), false).databaseName()), when);
            if (e->mCloser)
                e->mCloser();
            e->release();
            get().remove(e);
        }
    }
};

RegistryEntry::RegistryEntry(QString name, std::function<void()> closer)
    : mName(std::move(name)), mCloser(std::move(closer))
{
}

RegistryEntry::~RegistryEntry() { release(); }

QSqlDatabase RegistryEntry::add(const QString& driverType)
{
    release();
    {
        LiveEntries& live = LiveEntries::get();
        std::lock_guard<std::mutex> held(live.lock);
        // Qt's registry is going: nothing is entered that no one would take out.
        if (live.programEnded)
            return QSqlDatabase();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driverType, mName);
    mEntered = true;
    LiveEntries::get().add(this);
    return db;
}

QSqlDatabase RegistryEntry::database(bool open) const
{
    if (!mEntered)
        return QSqlDatabase();
    return QSqlDatabase::database(mName, open);
}

void RegistryEntry::release()
{
    if (!mEntered)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(mName, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(mName);
    mEntered = false;
    LiveEntries::get().remove(this);
}

void nameExistingSqliteFile(QSqlDatabase& db, const QString& path, const QString& options)
{
    // SQLite's "mode=rw" opens for reading and writing, or for reading where
    // the file cannot be written, and never makes the file. Every byte of the
    // path that is not plainly a name goes escaped ("?", "#" and "%" among them).
    const QString absolute = QFileInfo(path).absoluteFilePath();
    db.setDatabaseName("file://" + QString::fromLatin1(QUrl::toPercentEncoding(absolute, "/")) + "?mode=rw");
    db.setConnectOptions(options.isEmpty() ? QStringLiteral("QSQLITE_OPEN_URI")
                                           : options + QStringLiteral(";QSQLITE_OPEN_URI"));
}

}  // namespace platform::db
