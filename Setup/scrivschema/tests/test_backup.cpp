#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

#include "LibraryTestSupport.h"
#include "ServerRoles.h"

using namespace libtest;

namespace {

class Backup : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        ensureApp();
    }
};

// The practice with the sample library in it, so that every table has rows to keep.
std::unique_ptr<Practice> practiceWithRows(Kind kind)
{
    auto p = std::make_unique<Practice>(kind);
    if (!p->ok())
        return p;
    Install job;
    job.run(*p, sampleLibraryPath());
    return p;
}

QStringList rowCounts(Connection& cn)
{
    QStringList out;
    for (const QString& t : cn.tables())
        out << t + "=" + QString::number(count(cn, t));
    return out;
}

struct Events {
    QStringList exceptions;
    explicit Events(CKZVDBUpdate& u)
    {
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [this](const QString& s) { exceptions << s; });
    }
};

TEST_P(Backup, CompactionInPlaceKeepsEveryRow)
{
    auto p = practiceWithRows(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QStringList before;
    {
        auto cn = p->admin();
        before = rowCounts(*cn);
    }
    if (GetParam() == Kind::SQLite)
        QFile(p->db()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    const QFile::Permissions permissions = QFile::permissions(p->db());
    CKZVDBUpdate u;
    Events ev(u);
    const QString folder = QFileInfo(p->db()).absolutePath();
    ASSERT_TRUE(u.BackupDatabase(p->db(), folder + "/", "tmp.mdb", true)) << ev.exceptions.join('\n').toStdString();
    EXPECT_TRUE(ev.exceptions.isEmpty());
    auto cn = p->admin();
    ASSERT_TRUE(cn->isOpen());
    EXPECT_EQ(rowCounts(*cn), before);
    if (GetParam() == Kind::SQLite) {
        // The compacted file took the database's place; nothing else stays behind.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"scrivmain.mdb"});
        EXPECT_EQ(QFile::permissions(p->db()), permissions);
        EXPECT_EQ(cn->scalar("PRAGMA integrity_check").toString(), "ok");
    }
}

TEST_P(Backup, BackupCopyHoldsEveryRowAndReplacesAnOldCopy)
{
    auto p = practiceWithRows(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QStringList before;
    {
        auto cn = p->admin();
        before = rowCounts(*cn);
    }
    const QByteArray source = fileHash(p->db());
    QTemporaryDir dir;
    const QString dest = dir.path() + "/backups";  // made by the backup (one level)
    CKZVDBUpdate u;
    Events ev(u);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(u.BackupDatabase(p->db(), dest + "\\", "copy.mdb")) << ev.exceptions.join('\n').toStdString();
        EXPECT_EQ(QDir(dest).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.mdb"});
    }
    EXPECT_EQ(fileHash(p->db()), source);
    if (GetParam() == Kind::SQLite) {
        Connection copy;
        ASSERT_TRUE(copy.openFile(dest + "/copy.mdb"));
        EXPECT_EQ(rowCounts(copy), before);
    } else {
        // The server's dump: restored into a new database it gives the same rows.
        const QString name = "scriv_bk_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        ASSERT_TRUE(dbtest::serverAdmin("CREATE DATABASE " + name));
        QProcess restore;
        restore.start("pg_restore", {"--no-owner", "--host=" + qEnvironmentVariable("SCRIVANA_PG_HOST"),
                                     "--port=" + qEnvironmentVariable("SCRIVANA_PG_PORT"),
                                     "--username=" + dbtest::superUser(), "--dbname=" + name, dest + "/copy.mdb"});
        ASSERT_TRUE(restore.waitForFinished(120000));
        EXPECT_EQ(restore.exitCode(), 0) << restore.readAllStandardError().toStdString();
        {
            Connection copy;
            ASSERT_TRUE(copy.openServer(dbtest::serverLink(name), dbtest::superUser(), QString()));
            EXPECT_EQ(rowCounts(copy), before);
        }
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    }
}

TEST_P(Backup, AFailedRunLeavesTheOriginalAndTheOldCopyUntouched)
{
    auto p = practiceWithRows(GetParam());
    ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
    QTemporaryDir dir;
    QFile old(dir.path() + "/copy.mdb");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older backup");
    old.close();
    const QByteArray source = fileHash(p->db());
    QStringList before;
    {
        auto cn = p->admin();
        before = rowCounts(*cn);
    }
    struct Case {
        const char* name;
        QString sourcePath;
        QString destDir;
        QString destName;
        bool restore;
        std::function<void(CKZVDBUpdate&)> setUp;
    };
    const QString db = p->db();
    QList<Case> cases = {
        {"destination folder whose parent is missing", db, dir.path() + "/no/such", "copy.mdb", false, {}},
        {"destination name with a folder", db, dir.path(), "../copy.mdb", false, {}},
        {"copy onto the database itself", db, QFileInfo(db).absolutePath(), "scrivmain.mdb", false, {}},
        {"missing source", dir.path() + "/none.mdb", dir.path(), "copy.mdb", false, {}},
        {"destination is a server link file", db, dir.path(), "link.mdb", false, {}},
    };
    ASSERT_TRUE(platform::db::writeLinkFile(dir.path() + "/link.mdb", dbtest::serverLink("scriv_other")));
    if (GetParam() == Kind::SQLite) {
        // The workgroup refuses the account: neither backup nor compaction runs.
        cases << Case{"wrong administrator password", db, dir.path(), "copy.mdb", false,
                      [](CKZVDBUpdate& u) { u.setAdminPassword("wrong"); }};
        cases << Case{"wrong password, compaction", db, dir.path(), "copy.mdb", true,
                      [](CKZVDBUpdate& u) { u.setAdminPassword("wrong"); }};
    } else {
        // The server is not where the link says.
        cases << Case{"unreachable server", dir.path() + "/elsewhere.mdb", dir.path(), "copy.mdb", false, {}};
        platform::db::ServerLink bad = dbtest::serverLink("scriv_nowhere");
        bad.port = 1;
        platform::db::writeLinkFile(dir.path() + "/elsewhere.mdb", bad);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKZVDBUpdate u;
        Events ev(u);
        if (c.setUp)
            c.setUp(u);
        EXPECT_FALSE(u.BackupDatabase(c.sourcePath, c.destDir, c.destName, c.restore));
        ASSERT_EQ(ev.exceptions.size(), 1);
        EXPECT_TRUE(ev.exceptions.at(0).startsWith("Error backing up " + c.sourcePath + ": "))
            << ev.exceptions.at(0).toStdString();
        EXPECT_EQ(fileHash(db), source);
        QFile f(dir.path() + "/copy.mdb");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("an older backup"));
        EXPECT_TRUE(QDir(dir.path()).entryList(QStringList{"*.part"}, QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_TRUE(platform::db::isLinkFile(dir.path() + "/link.mdb"));
    auto cn = p->admin();
    EXPECT_EQ(rowCounts(*cn), before);
}

INSTANTIATE_TEST_SUITE_P(Backends, Backup, ::testing::Values(Kind::SQLite, Kind::PostgreSQL),
                         [](const ::testing::TestParamInfo<Kind>& i) { return dbtest::kindName(i.param); });

TEST(BackupFile, ADamagedDatabaseIsNotPutInPlace)
{
    ensureApp();
    QTemporaryDir dir;
    const QString db = dir.path() + "/plain.mdb";
    {
        Connection cn;
        ASSERT_TRUE(cn.openFile(db, true));
        ASSERT_TRUE(cn.execute("CREATE TABLE t (a INTEGER)"));
    }
    // Not a database at all: the engine refuses it and the file stays as it was.
    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'z'));
    f.close();
    const QByteArray bytes = fileHash(db);
    CKZVDBUpdate u;
    QStringList x;
    QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& s) { x << s; });
    EXPECT_FALSE(u.BackupDatabase(db, dir.path(), "tmp.mdb", true));
    EXPECT_EQ(x.size(), 1);
    EXPECT_EQ(fileHash(db), bytes);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"plain.mdb"});
}

}  // namespace
