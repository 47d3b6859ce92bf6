/*
 * Makes a test installation and swaps its database for one generated from a version's fixture
 * folder. The constructor runs build(), which either does this directly or goes through
 * TemplateCache, where the finished result is kept as a template and copied out. In both cases
 * makeOld() does the swap: it turns the fixture's rows into a resource database, lets CKZVDBUpdate
 * generate from them, puts the result in place and writes the fixture's version keys. PostgreSQL
 * needs extra steps there, because roles belong to the server and not to the database. Callers
 * check ok() first, then use the installation and may enlarge it with scale().
 */
#include "OldInstallation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>

#include "CKZVDBUpdate.h"
#include "LinkFile.h"
#include "ResourceBuild.h"
#include "ServerTemplate.h"
#include "TestInstallationTemplate.h"
#include "Workgroup.h"
#include "BuildPaths.h"

namespace testinst {

// inst stays null when the fixture is missing or the template cannot be obtained, so it may be
// dereferenced only once ok is true. work holds generation's files when no template is used.
struct OldInstallation::Impl {
    QString version;
    Kind kind;
    std::unique_ptr<TestInstallation> inst;
    QTemporaryDir work;
    QString error;
    bool ok = false;
};

namespace {
// One statement as the test server's superuser on its maintenance database.
bool superuserExec(const QString& sql)
{
    // The database handle and the query live in an inner block so that both are gone before
    // removeDatabase(); Qt warns about a connection removed while in use and leaves its queries
    // unusable. A connection that does not open gives false, just as a failing statement does.
    const QString name = "scriv_oi_admin";
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(servertemplate::serverHost());
        db.setPort(servertemplate::serverPort());
        db.setDatabaseName("postgres");
        db.setUserName(servertemplate::superUser());
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// The members of the groups named, as "group<TAB>member" lines; false when
// the server cannot be asked.
bool groupMembers(const QStringList& groups, QStringList* out)
{
    const QString name = "scriv_oi_members";
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(servertemplate::serverHost());
        db.setPort(servertemplate::serverPort());
        db.setDatabaseName("postgres");
        db.setUserName(servertemplate::superUser());
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare("SELECT g.rolname, r.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid"
                      " JOIN pg_roles r ON r.oid = m.member WHERE g.rolname = ANY(?::text[])");
            // The names are joined unquoted into one PostgreSQL array literal, such as
            // {prac1_admins,prac1_users}, so they must hold no commas, braces or quotes.
            q.addBindValue("{" + groups.join(',') + "}");
            ok = q.exec();
            while (ok && q.next())
                *out << q.value(0).toString() + "\t" + q.value(1).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}
}  // namespace

namespace {
// Puts the old database of the version in the place of the installation's own;
// `workDir` takes the files generation needs on the way.
bool makeOld(TestInstallation& inst, const QString& version, Kind kind, const QString& workDir, QString* error)
{
    const auto fail = [error](const QString& why) {
        *error = why;
        return false;
    };
    const QString fixture = OldInstallation::fixtureDir(version);

    // The old rows as a resource database, so that generation copies them.
    const QString rsc = workDir + "/oldrsc.mdb";
    QString err;
    if (!rscbuild::buildResourceDatabase(fixture + "/tbldata.txt",
                                         QString::fromUtf8(SCRIV_SOURCE_RESOURCES_DIR) + "/rscdefs.txt",
                                         fixture + "/rows", rsc, &err))
        return fail("Cannot build the rows of " + fixture + ": " + err);

    // Comes before the generator is made, so that whatever settings it reads from this process are
    // the installation's.
    inst.applyToThisProcess();
    CKZVDBUpdate u;
    QStringList failures;
    // Failures of generation arrive through this signal while it runs. The list is what tells
    // success from failure after GenerateDB(), whose call gives no result here.
    QObject::connect(&u, &CKZVDBUpdate::SystemException, [&](const QString& m) { failures << m; });
    if (!u.setResourceDB(rsc))
        return fail(u.lastPutError());
    // Has to follow setResourceDB() and precede the gathering of fields below, which takes the
    // mandatory, suggested and other fields alike, so the old database gets the full set.
    if (!u.getListItems())
        return fail("Cannot read the fixture's patient fields: " + failures.join("; "));
    auto fields = newFieldCollection();
    *fields << *u.MandatoryFields() << *u.SuggestedFields() << *u.OtherFields();
    u.setFinalFields(fields);
    u.setNewInstallation(true);
    u.setNewPatientDBOnly(true);
    u.setProgramDir(inst.programDir());
    u.setDBDefinitionFile(fixture + "/tbldata.txt");
    u.setLogFileName(workDir + "/dblog.txt");
    const QMap<QString, OldInstallation::Rows> rows = OldInstallation::fixtureRows(version);
    // KZVVersions is a resource table only: it tells generation the version to stamp.
    QStringList included = rows.keys();
    included.removeAll("KZVVersions");
    u.setIncludedRSCTables(included);
    u.setVersionNumber("old");
    u.setAdminUser(inst.adminUser());
    u.setAdminPassword(inst.adminPassword());
    QStringList members;  // of the server installation's groups, "group<TAB>member"
    if (kind == Kind::PostgreSQL) {
        // The database is made again under its name; the server's roles outlive it.
        platform::db::ServerLink link;
        // The link must be read now: the file is removed further down, and the database and group
        // names come from it.
        if (!platform::db::readLinkFile(inst.databasePath(), link))
            return fail("Cannot read the link file " + inst.databasePath());
        // A database cannot be dropped from a session connected to it, hence the maintenance
        // database. FORCE ends sessions still open on it, which would otherwise make the drop
        // fail.
        if (!superuserExec("DROP DATABASE IF EXISTS \"" + link.database + "\" WITH (FORCE)"))
            return fail("Cannot drop the installation's database " + link.database);
        // Its groups go with it (a practice is made only where no role has
        // their names): their members join the new ones after generation.
        const QStringList groups = {link.database.toLower() + "_admins", link.database.toLower() + "_users"};
        // Dropping a role also drops its memberships, so they are read first. For a database Prac1
        // the lines look like "prac1_admins<TAB>name".
        if (!groupMembers(groups, &members))
            return fail("Cannot read the members of the installation's groups");
        // Possible only after the database is gone, since PostgreSQL refuses to drop a role that
        // still holds privileges on objects in it.
        for (const QString& g : groups)
            if (!superuserExec("DROP ROLE IF EXISTS \"" + g + "\""))
                return fail("Cannot drop the installation's group " + g);
        u.setServerLink(link);
        QFile::remove(inst.databasePath());  // generation writes the link file again
        u.setDBDIR(inst.root());
        u.setResultDB(inst.databasePath());
    } else {
        // The SQLite database is generated in the work folder and copied over the installation's
        // own file afterwards.
        u.setDBDIR(workDir + "/root");
        u.setResultDB(workDir + "/root/Database/scrivmain.mdb");
    }
    u.GenerateDB();
    if (!failures.isEmpty())
        return fail("Generation of the old database failed: " + failures.join("; "));
    // For SQLite the list is empty and nothing happens. The first tab splits a line: what stands
    // before it is the group, the rest is the member.
    for (const QString& m : members)
        if (!superuserExec("GRANT \"" + m.section('\t', 0, 0) + "\" TO \"" + m.section('\t', 1) + "\""))
            return fail("Cannot give the installation's accounts their groups again");

    if (kind == Kind::SQLite) {
        // The generated file takes the installation database's place; the
        // installation's workgroup grants its accounts the old tables.
        QFile::remove(inst.databasePath());
        // QFile::copy() does not overwrite, so the installation's file has to be removed first.
        if (!QFile::copy(u.ResultDB(), inst.databasePath()))
            return fail("Cannot put the old database in place");
        platform::db::Connection cn;
        if (!cn.openFile(inst.databasePath()))
            return fail(cn.lastError());
        const QStringList tables = cn.tables();
        cn.close();
        platform::db::WorkgroupFile wg(inst.workgroupPath());
        for (const QString& t : tables)
            if (!wg.setRights(inst.userName(), t, platform::db::FullRights) ||
                !wg.setRights(inst.adminUser(), t, platform::db::FullRights))
                return fail(wg.lastError());
    }

    // The version keys are the fixture's, not the ones generation stamps.
    auto cn = inst.connectAsAdmin();
    if (!cn->isOpen())
        return fail(cn->lastError());
    if (!cn->execute("DELETE FROM ProgUtils WHERE [Key] IN ('Version','DBVersion')"))
        return fail(cn->lastError());
    const OldInstallation::Rows keys = rows.value("ProgUtils");
    // Rows are taken by position, so the fixture's ProgUtils rows must have the key first and the
    // value second. A fixture without that table leaves the database with neither version key.
    for (const QStringList& r : keys.rows)
        if (!cn->execute("INSERT INTO ProgUtils([Key],[Value]) VALUES(?,?)", {r.value(0), r.value(1)}))
            return fail(cn->lastError());
    return true;
}
}  // namespace

QStringList OldInstallation::versions()
{
    QStringList found = QDir(QString::fromUtf8(SCRIV_OLDDB_DIR)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, because as text "10" would come before "2". A folder name that is no
    // number counts as 0 and sorts to the front.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) { return a.toDouble() < b.toDouble(); });
    return found;
}

QString OldInstallation::fixtureDir(const QString& version) { return QString::fromUtf8(SCRIV_OLDDB_DIR) + "/" + version; }

QMap<QString, OldInstallation::Rows> OldInstallation::fixtureRows(const QString& version)
{
    QMap<QString, Rows> out;
    const QDir rows(fixtureDir(version) + "/rows");
    for (const QString& file : rows.entryList({"*.tsv"}, QDir::Files)) {
        rscbuild::RowFile f;
        QString err;
        if (!rscbuild::readRowFile(rows.filePath(file), f, &err))
            continue;
        // The file name without its last suffix is the table name: ProgUtils.tsv gives ProgUtils.
        out.insert(QFileInfo(file).completeBaseName(), Rows{f.columns, f.rows});
    }
    return out;
}

// Failure does not throw; it shows in ok() and error(). The version and kind must be stored before
// build(), which reads them.
OldInstallation::OldInstallation(const QString& version, Kind kind) : d(std::make_unique<Impl>())
{
    d->version = version;
    d->kind = kind;
    d->ok = build();
}

bool OldInstallation::build()
{
    const QString fixture = fixtureDir(d->version);
    if (!QFileInfo::exists(fixture + "/tbldata.txt")) {
        d->error = "No fixture for version " + d->version + " in " + fixture;
        return false;
    }
    Options o;
    o.kind = d->kind;
    // Without a template folder, or for PostgreSQL without server templates, the installation is
    // made afresh for this object alone.
    if (TemplateCache::folder().isEmpty() || (d->kind == Kind::PostgreSQL && !servertemplate::enabled())) {
        d->inst = std::make_unique<TestInstallation>(o);
        if (!d->inst->ok()) {
            d->error = d->inst->error();
            return false;
        }
        return makeOld(*d->inst, d->version, d->kind, d->work.path(), &d->error);
    }
    // Everything the old database is made of keys its template, besides the installation's own key.
    const QString key = "OldInstallation 1\nversion=" + d->version + "\nfixture:\n" +
                        TemplateCache::treeFingerprint(fixture) +
                        TemplateCache::fileFingerprint(QString::fromUtf8(SCRIV_SOURCE_RESOURCES_DIR) + "/rscdefs.txt") +
                        templateKey(o);
    TemplateCache::Entry entry;
    // Makes the template itself. The old database goes in before recordTemplate(), so that what is
    // recorded describes the finished state, and the local work folder vanishes on return without
    // becoming part of it.
    const auto make = [this, &o](const QString& base, QMap<QString, QString>& values, QString* error) {
        const auto t = makeTemplate(o, base);
        QTemporaryDir work;
        if (!t->ok()) {
            *error = t->error();
            return false;
        }
        if (!makeOld(*t, d->version, d->kind, work.path(), error))
            return false;
        recordTemplate(*t, values);
        return true;
    };
    if (!TemplateCache::obtain("oi", key, make, &entry, &d->error))
        return false;
    d->inst = copyTemplate(o, entry);
    if (!d->inst->ok()) {
        d->error = d->inst->error();
        return false;
    }
    // As after making it here: this process's settings are the installation's.
    d->inst->applyToThisProcess();
    return true;
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
OldInstallation::~OldInstallation() = default;

bool OldInstallation::ok() const { return d->ok; }
QString OldInstallation::error() const { return d->error; }
TestInstallation& OldInstallation::installation() { return *d->inst; }
std::unique_ptr<platform::db::Connection> OldInstallation::connectAsAdmin() const { return d->inst->connectAsAdmin(); }

// Identifiers start at S1 on each call, so a second call on the same installation repeats them.
// Zero patients commits an empty transaction.
bool OldInstallation::scale(long patients, QString* error)
{
    auto cn = connectAsAdmin();
    // Copies the message before rolling back, so the rollback cannot change it. Whatever was added
    // before the failure is undone.
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        if (cn->inTransaction())
            cn->rollbackTransaction();
        return false;
    };
    if (!cn->isOpen())
        return fail(cn->lastError());
    if (!cn->beginTransaction())
        return fail(cn->lastError());
    QSqlQuery p(cn->database());
    QSqlQuery doc(cn->database());
    // If the first statement fails to prepare, the second is not tried; the error reported is that
    // of whichever one failed.
    if (!p.prepare(cn->translate("INSERT INTO Patients([PatientID],[lastName],[firstName],[birthDate],[claimNumber]) "
                                 "VALUES(?,?,?,?,?)")) ||
        !doc.prepare(cn->translate("INSERT INTO Documents([ReferenceID],[PatientID],[DocText],[TemplateName],[doctype]) "
                                   "VALUES(?,?,?,?,1)")))
        return fail(platform::db::errorText(p.lastError().isValid() ? p.lastError() : doc.lastError()));
    // Values follow from i alone, so runs are repeatable. Patient 14 becomes S14, Name14, no first
    // name, born 3/15/1944, claim C14, with document SD14 dated 3/15/2002.
    for (long i = 1; i <= patients; ++i) {
        const QString id = "S" + QString::number(i);
        p.bindValue(0, id);
        // Every tenth name has an apostrophe, as in O'Name20; being bound, it needs no escaping.
        p.bindValue(1, i % 10 == 0 ? QString("O'Name%1").arg(i) : QString("Name%1").arg(i));
        p.bindValue(2, i % 7 == 0 ? QVariant() : QVariant(QString("Given%1").arg(i)));
        // Days run from 1 to 28, so the date exists in every month; years run from 1930 to 1989.
        p.bindValue(3, QString("%1/%2/19%3").arg(1 + i % 12).arg(1 + i % 28).arg(30 + i % 60));
        p.bindValue(4, QString("C%1").arg(i));
        if (!p.exec())
            return fail(platform::db::errorText(p.lastError()));
        // Even numbers get a document, so 7 patients bring 3. The patient's row is already in, as
        // the document refers to its identifier.
        if (i % 2 == 0) {
            doc.bindValue(0, "SD" + QString::number(i));
            doc.bindValue(1, id);
            doc.bindValue(2, QString("Exam of patient %1; the knee is stable.").arg(i));
            doc.bindValue(3, QString("Exam Note (%1/%2/2002)").arg(1 + i % 12).arg(1 + i % 28));
            if (!doc.exec())
                return fail(platform::db::errorText(doc.lastError()));
        }
    }
    if (!cn->commitTransaction())
        return fail(cn->lastError());
    return true;
}

}  // namespace testinst
