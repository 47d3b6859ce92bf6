// GenerateDB with NewLibrary: a plain library database of the definition's
// tables only, never a workgroup, and nothing made when the user cancels.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "CKZVDBUpdate.h"
#include "Connection.h"
#include "ui.h"

namespace {

// Runs GenerateDB in new-library mode inside a throwaway folder and checks both what it makes and
// what it leaves alone. Each test builds a NewLibraryJob, which writes the definition and a
// workgroup file and sets up the updater; the test then calls GenerateDB and reads the success
// flag, the collected errors and the files on disk. The cases are a full run, a cancel over an
// existing file and a definition that cannot be carried out.
const char kDefinition[] =
    "[Classes]\r\n1,ID,identifying number,0,dbLong,2\r\n1,className,Class Name,75,dbText,0\r\n"
    "1,ordinal,Ordinal,0,dbSingle,0\r\n\r\n"
    "[Templates]\r\n1,ID,identifying number,0,dbLong,2\r\n1,clsList,Document Items,255,dbText,0\r\n\r\n\r\n";

QByteArray digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Members are destroyed in reverse order, so u goes before dir removes the folder. The connected
// lambdas capture this, so a job must stay where it was built.
struct NewLibraryJob {
    QTemporaryDir dir;
    CKZVDBUpdate u;
    QStringList errors;
    bool finished = false;

    explicit NewLibraryJob(const QByteArray& definition = kDefinition)
    {
        QDir(dir.path()).mkpath("Database/lib");
        QFile f(dir.path() + "/Database/lib/dbdefs.txt");
        f.open(QIODevice::WriteOnly);
        f.write(definition);
        f.close();
        // The practice's workgroup beside the Database folder, which a library must never touch.
        QFile wg(dir.path() + "/KZV1.MDW");
        wg.open(QIODevice::WriteOnly);
        wg.write("the practice's accounts");
        wg.close();
        QObject::connect(&u, &CKZVDBUpdate::SystemException, [this](const QString& e) { errors << e; });
        QObject::connect(&u, &CKZVDBUpdate::OnFinishUpdate, [this] { finished = true; });
        u.setNewInstallation(true);
        u.setNewLibrary(true);
        u.setDBDefinitionFile(dir.path() + "/Database/lib/dbdefs.txt");
        u.setResultDB(dir.path() + "/Database/lib/lib.mdb");
        u.setProgramDir(dir.path());
        u.setDBDIR(dir.path());  // even a DBDIR naming the practice's folder leaves its workgroup alone
        u.setIncludedRSCTables({});
        u.setVersionNumber("1");
    }
    QString db() const { return dir.path() + "/Database/lib/lib.mdb"; }
};

TEST(NewLibraryGeneration, MakesOnlyTheDefinitionsTablesInAPlainFileAndLeavesTheWorkgroup)
{
    NewLibraryJob job;
    // Taken after the constructor wrote the workgroup and before the run, so equal digests later
    // mean equal bytes.
    const QByteArray before = digest(job.dir.path() + "/KZV1.MDW");
    job.u.GenerateDB();
    EXPECT_TRUE(job.u.GenerateDBSucceeded()) << job.errors.join("\n").toStdString();
    EXPECT_TRUE(job.errors.isEmpty()) << job.errors.join("\n").toStdString();
    EXPECT_TRUE(job.finished);
    EXPECT_EQ(digest(job.dir.path() + "/KZV1.MDW"), before);
    EXPECT_FALSE(QFile::exists(job.dir.path() + "/KZV1_OLD.mdw"));
    EXPECT_FALSE(QFile::exists(job.dir.path() + "/Database/lib/KZV1.MDW"));

    platform::db::Connection cn;
    // Opened by path alone, with no user or password, as befits a plain file.
    ASSERT_TRUE(cn.openFile(job.db())) << cn.lastError().toStdString();
    QStringList tables = cn.tables();
    for (QString& t : tables)
        t = t.toLower();
    // Lower case and sorting make the comparison independent of name case and catalog order, while
    // an extra table still fails it.
    tables.sort();
    EXPECT_EQ(tables, (QStringList{"classes", "templates"}));
    EXPECT_TRUE(cn.hasColumn("Classes", "ordinal"));
    EXPECT_TRUE(cn.execute("insert into Classes (ID, className, ordinal) values (?, ?, ?)", {1, "knee", 1.5}));
}

TEST(NewLibraryGeneration, CancelledOverAnExistingFileChangesNothing)
{
    NewLibraryJob job;
    {
        // The inner scope closes the file, which flushes its text to disk before GenerateDB runs.
        QFile f(job.db());
        f.open(QIODevice::WriteOnly);
        f.write("an earlier library");
    }
    // The answer must be in place before GenerateDB asks, and is cleared straight after so that it
    // cannot reach a later test.
    ui::setScriptedAnswers({"Cancel"});
    job.u.GenerateDB();
    ui::clearScript();
    EXPECT_FALSE(job.u.GenerateDBSucceeded());
    // A cancelled run still signals its end, so finished alone does not mean success.
    EXPECT_TRUE(job.finished);
    EXPECT_FALSE(job.errors.isEmpty());
    QFile f(job.db());
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("an earlier library"));
}

TEST(NewLibraryGeneration, AFailedTableLeavesNoHalfLibrary)
{
    // Two tables of one name: the second cannot be made.
    NewLibraryJob job(QByteArray(kDefinition) + "[Classes]\r\n1,ID,identifying number,0,dbLong,2\r\n\r\n");
    job.u.GenerateDB();
    EXPECT_FALSE(job.u.GenerateDBSucceeded());
    // Classes and Templates stand before the duplicate in the definition, yet not even a file
    // holding those two may remain.
    EXPECT_FALSE(QFile::exists(job.db()));
    EXPECT_FALSE(job.errors.isEmpty());
}

}  // namespace
