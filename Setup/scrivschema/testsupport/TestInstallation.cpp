/*
 * Makes the installations that tests run against, either built in full or copied from a template
 * of the run. The constructor chooses the route: with a usable cache it asks
 * TemplateCache::obtain, whose builder constructs a second TestInstallation in the template's
 * folder, and then copies the result into a temporary folder. buildInstallation and
 * copyInstallation work on an object still under construction and use its path getters, so the
 * base folder must be set before either runs. Construction failures are kept for ok() and error().
 * The destructor drops the server database of an ordinary installation but leaves a template's
 * alone.
 */
#include "TestInstallation.h"
#include "TestInstallationTemplate.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include "CKZVDBUpdate.h"
#include "InstallationBuilder.h"
#include "LinkFile.h"
#include "ServerRoles.h"
#include "ServerTemplate.h"
#include "Workgroup.h"
#include "settings.h"
#include "BuildPaths.h"

#include <sys/stat.h>

namespace testinst {

namespace {
using servertemplate::serverHost;
using servertemplate::serverPort;
using servertemplate::superUser;

// Runs <use> on a connection of the test server's superuser (trusted on the
// socket) to its maintenance database; false when it cannot connect.
template <class Use>
bool withSuperuser(Use&& use, QString* error = nullptr)
{
    // Qt keeps connections in one registry by name; a fresh name keeps this one from replacing
    // another that is still in use.
    const QString name = "scriv_ti_admin_" + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        // The handle lives in this inner block because removeDatabase, below, wants no
        // QSqlDatabase object of that name left.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name);
        db.setHostName(serverHost());
        db.setPort(serverPort());
        db.setDatabaseName("postgres");
        db.setUserName(superUser());
        if (db.open())
            ok = use(db);
        else if (error)
            *error = db.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// One value read as the test server's superuser; empty when there is no server.
QString superuserScalar(const QString& sql)
{
    if (serverHost().isEmpty())
        return {};
    QString value;
    // The result is not looked at: a failed connection or query, or one without rows, leaves the
    // value empty.
    withSuperuser([&](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (q.exec(sql) && q.next())
            value = q.value(0).toString();
        return true;
    });
    return value;
}

// Which run of the server this is: the socket's lock file names the server's
// process, data folder and start time (read without a connection); else the
// server's own identifier.
QString serverInstance()
{
    // With port 5432 the file is ".s.PGSQL.5432.lock" in the socket's folder. When the host is not
    // such a folder, or the file has fewer than three lines, the query below answers instead.
    QFile lock(serverHost() + QString("/.s.PGSQL.%1.lock").arg(serverPort()));
    if (lock.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = lock.readAll().split('\n');
        if (lines.size() >= 3)
            return QString::fromUtf8(lines[0] + " " + lines[1] + " " + lines[2]);
    }
    // The identifier stays the same when a server is restarted on the same data, so the start time
    // is joined to it to tell one run from the next.
    return superuserScalar("SELECT system_identifier::text || ' ' || pg_postmaster_start_time()::text "
                           "FROM pg_control_system()");
}

// Names the server objects of one installation, unique in the whole server:
// its database and the test user's login role.
void newServerNames(const Options& opt, QString& userName, QString& pgDatabase)
{
    // With the tag "3f9a0c1b7d2e" the database is "scriv_ti_3f9a0c1b7d2e", and the user "drtest"
    // becomes "drtest_3f9a0c1b". Both names come from one tag, so they can be matched when looking
    // at the server.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    pgDatabase = "scriv_ti_" + tag;
    userName = opt.userName + "_" + tag.left(8);
}

bool templateSupported(Kind kind) { return kind == Kind::SQLite || servertemplate::enabled(); }

// A text file with each old name replaced by its new one; nothing when the file is not there.
bool rewriteText(const QString& path, const QStringList& from, const QStringList& to, QString* error)
{
    // The two lists go together by index and must be equally long; error must not be null.
    QFile f(path);
    if (!f.exists())
        return true;
    if (!f.open(QIODevice::ReadOnly)) {
        *error = "Cannot read " + path;
        return false;
    }
    QByteArray text = f.readAll();
    f.close();
    // A name missing from the template's record arrives as an empty string, which names nothing to
    // replace. The pairs are applied in turn, each to the result of the one before.
    for (int i = 0; i < from.size(); ++i)
        if (!from[i].isEmpty())
            text.replace(from[i].toUtf8(), to[i].toUtf8());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size()) {
        *error = "Cannot write " + path;
        return false;
    }
    return true;
}

// How the next installation made on this thread is made, when not as a test
// asks for one: the template makers tell the one constructor every test calls.
struct Construction {
    enum Mode { Template, Copy } mode;
    QString base;                             // Template: the folder it is built in
    const TemplateCache::Entry* entry = nullptr;  // Copy: what it copies
};
// Points at a local variable of makeTemplate or copyTemplate and is valid only while their
// constructor call runs. Being per thread, it does not reach an installation that another thread
// is making.
thread_local const Construction* tNextConstruction = nullptr;

// The installation maker's work, in the folders `self` names. The user's
// account name (unique on a server) and the server database come back.
bool buildInstallation(const TestInstallation& self, const Options& opt, QString& userName, QString& pgDatabase,
                       QString* error)
{
    // Only the path getters of self are used here; the account name comes through the userName
    // parameter.
    InstallationSpec spec;
    spec.root = self.root();
    spec.programDir = self.programDir();
    spec.machineSettingsFile = self.machineSettingsFile();
    spec.userSettingsDir = self.userSettingsDir();
    spec.logDir = self.logDir();
    spec.attachmentsDir = self.attachmentsDir();
    spec.resourcesDir = TestInstallation::builtResourcesDir();
    spec.password = opt.password;
    spec.userIsAdmin = opt.userIsAdmin;
    spec.globalSetup = opt.globalSetup;
    spec.logLevel = "5";

    if (opt.kind == Kind::PostgreSQL) {
        if (serverHost().isEmpty()) {
            *error = "No PostgreSQL server for this run (SCRIVANA_PG_HOST is not set).";
            return false;
        }
        // The names go straight into the object's own fields, so the destructor knows them even
        // when the build fails later.
        newServerNames(opt, userName, pgDatabase);
        spec.server.host = serverHost();
        spec.server.port = serverPort();
        spec.server.database = pgDatabase;
        // The test server's superuser stands in for the practice's administrative role.
        spec.adminUser = superUser();
        spec.adminPassword = QString();
        spec.adminPasswordSet = true;
    }
    // Must follow newServerNames: on a server the name has its suffix by now, on SQLite it is
    // still the one from the options.
    spec.userName = userName;

    InstallationBuilder builder(spec);
    if (!builder.build()) {
        *error = builder.error();
        return false;
    }
    return true;
}

// A copy of the template in the folders `self` names, every recorded path,
// name and the administrator's password made the copy's own.
bool copyInstallation(const TestInstallation& self, const Options& opt, const TemplateCache::Entry& entry,
                      QString& userName, QString& pgDatabase, QString* error)
{
    const auto fail = [error](const QString& why) {
        *error = why;
        return false;
    };
    // root() is "<base>/practice", so its parent is the installation's base folder, the
    // counterpart of entry.base.
    const QString base = QFileInfo(self.root()).path();
    const QString from = entry.base;
    QString why;
    if (!TemplateCache::copyTree(from, base, &why))
        return fail(why);

    // What does not depend on the folder or the names is carried over from the template's
    // settings; the paths all come from self.
    const QSettings tm(from + "/settings/machine.ini", QSettings::IniFormat);
    InstallationSettings v;
    v.machineSettingsFile = self.machineSettingsFile();
    v.userSettingsDir = self.userSettingsDir();
    v.root = self.root();
    v.databasePath = self.databasePath();
    v.programDir = self.programDir();
    v.logDir = self.logDir();
    v.attachmentsDir = self.attachmentsDir();
    v.logLevel = tm.value("Scrivana/LogLevel").toString();
    v.nipEnabled = tm.value("Scrivana/NIPEnabled").toString() == "True";
    v.adminUser = tm.value("Scrivana/AdminUser").toString();
    // Whether the template holds an administrator password decides whether the copy is given one.
    v.writeAdminPassword = tm.contains("Scrivana/AdminPassword");
    v.adminPassword = tm.value("Scrivana/AdminPassword").toString();

    // Old and new names are paired by index for rewriteText, so whatever is added to one list must
    // be added to the other.
    QStringList oldNames = {from}, newNames = {base};
    if (opt.kind == Kind::PostgreSQL) {
        newServerNames(opt, userName, pgDatabase);
        if (!servertemplate::copyDatabase(entry.values.value("pgDatabase"), pgDatabase,
                                          entry.values.value("userName"), userName, opt.password,
                                          opt.userIsAdmin, &why))
            return fail(why);
        // The copied link file still names the template's database. Only that field is changed;
        // the rest of the link stays, and the database path and the workgroup path get the same
        // link.
        platform::db::ServerLink link;
        if (!platform::db::readLinkFile(self.databasePath(), link))
            return fail("Cannot read the link file " + self.databasePath());
        link.database = pgDatabase;
        if (!platform::db::writeLinkFile(self.databasePath(), link) || !platform::db::writeLinkFile(self.workgroupPath(), link))
            return fail("Cannot write the link files of " + self.root());
        oldNames << entry.values.value("pgDatabase") << entry.values.value("userName");
        newNames << pgDatabase << userName;
    } else if (v.writeAdminPassword) {
        // Every installation has an administrator password of its own.
        v.adminPassword = InstallationBuilder::randomPassword();
        // The workgroup file and the machine settings must agree: connectAsAdmin reads the
        // password from the settings and logs on to the workgroup with it. The new one is set here
        // first and written to the settings below.
        platform::db::WorkgroupFile wg(self.workgroupPath());
        if (!wg.isOpen() || !wg.resetPassword(v.adminUser, v.adminPassword))
            return fail("Cannot give the copy's administrator a password of its own: " + wg.lastError());
    }
    v.userName = userName;
    if (!InstallationBuilder::writeInstallationSettings(v, &why))
        return fail(why);
    // The database records the folders it was made for (DBDIR, THE_DATABASE, PROGRAMDIR).
    {
        platform::db::Connection cn;
        if (opt.kind == Kind::PostgreSQL) {
            platform::db::ServerLink link;
            platform::db::readLinkFile(self.databasePath(), link);
            cn.openServer(link, superUser(), QString());
        } else {
            cn.openFile(self.databasePath());
        }
        if (!cn.isOpen())
            return fail("Cannot open the copied database: " + cn.lastError());
        QSqlQuery q(cn.database());
        if (!q.exec(cn.translate("SELECT [Key], [Value] FROM ProgUtils")))
            return fail("Cannot read the copied database's ProgUtils: " + platform::db::errorText(q.lastError()));
        // Changes are gathered first and written after the query has finished, so the table is not
        // altered under a running read.
        QList<QPair<QString, QString>> moved;
        while (q.next()) {
            const QString value = q.value(1).toString();
            // The folder may stand anywhere in a value: with the template in /c/ti-ab and the copy
            // in /tmp/x, "/c/ti-ab/practice" becomes "/tmp/x/practice". Values that do not mention
            // the template's folder stay as they are.
            if (value.contains(from))
                moved.append({q.value(0).toString(), QString(value).replace(from, base)});
        }
        q.finish();
        for (const auto& [key, value] : moved)
            if (!CKZVDBUpdate::bSetProgUtilsValue(&cn, "ProgUtils", key, value))
                return fail("Cannot write " + key + " to the copied database: " + cn.lastError());
    }
    // The generation log names the folders (and the server database) it worked on.
    if (!rewriteText(self.logDir() + "/dblog.txt", oldNames, newNames, &why))
        return fail(why);
    return true;
}

}  // namespace

struct TestInstallation::Impl {
    Options opt;
    // Owns the folder and removes it with the object; stays null for a template, whose folder
    // belongs to the cache.
    std::unique_ptr<QTemporaryDir> tmp;
    QString base;
    QString userName;
    // Empty on SQLite, and on a server until the names are chosen; the destructor takes empty as
    // nothing to drop.
    QString pgDatabase;
    QString error;
    bool ok = false;
    bool isTemplate = false;  // its folder and server database outlive the object
};

QString TestInstallation::builtResourcesDir()
{
    // The variable counts only if rsc.mdb is really there; otherwise the folder fixed at compile
    // time is used.
    const QString bin = qEnvironmentVariable("SCRIVANA_BINARY_DIR");
    if (!bin.isEmpty() && QFileInfo::exists(bin + "/resources/rsc.mdb"))
        return bin + "/resources";
    return QString::fromUtf8(SCRIV_BUILT_RESOURCES_DIR);
}

QString templateKey(const Options& o)
{
    QString k = "TestInstallation 1\n";
    // The password goes in as a digest because TemplateCache writes the key text to a file. The
    // flags appear as 0 or 1: the default options give "kind=SQLite", "user=drtest", "admin=0" and
    // "globalSetup=1".
    k += QString("kind=%1\nuser=%2\npassword=%3\nadmin=%4\nglobalSetup=%5\n")
             .arg(o.kind == Kind::SQLite ? "SQLite" : "PostgreSQL", o.userName,
                  QString::fromLatin1(QCryptographicHash::hash(o.password.toUtf8(), QCryptographicHash::Sha256).toHex()))
             .arg(o.userIsAdmin)
             .arg(o.globalSetup);
    // Generation takes the administrator's account from this process's settings when the installation has none.
    QString adminUser;
    platform::settings::machineGet("Scrivana", "AdminUser", adminUser);
    k += "processAdminUser=" + adminUser + "\n";
    // These two variables of the process are part of the key, so runs of the builder under
    // different values do not share a template.
    k += "Debugging=" + qEnvironmentVariable("Debugging") + "\nKZVProgramDir=" + qEnvironmentVariable("KZVProgramDir") +
         "\n";
    if (o.kind == Kind::PostgreSQL) {
        // A server started afresh holds none of the templates of an earlier one.
        k += QString("server=%1:%2 as %3 instance %4\n").arg(serverHost()).arg(serverPort()).arg(superUser(), serverInstance());
    }
    // A rebuilt rsc.mdb or tbldata.txt changes its size or time here, and with it the key.
    k += "resources:\n" + TemplateCache::treeFingerprint(TestInstallation::builtResourcesDir());
    return k;
}

std::unique_ptr<TestInstallation> makeTemplate(const Options& opt, const QString& base)
{
    const Construction how{Construction::Template, base};
    // Set directly before the one constructor call it is meant for; anything constructed in
    // between on this thread would take it instead.
    tNextConstruction = &how;
    auto inst = std::make_unique<TestInstallation>(opt);
    tNextConstruction = nullptr;
    return inst;
}

std::unique_ptr<TestInstallation> copyTemplate(const Options& opt, const TemplateCache::Entry& entry)
{
    // The entry is held by pointer and has to last only until the constructor returns.
    const Construction how{Construction::Copy, QString(), &entry};
    tNextConstruction = &how;
    auto inst = std::make_unique<TestInstallation>(opt);
    tNextConstruction = nullptr;
    return inst;
}

void recordTemplate(const TestInstallation& t, QMap<QString, QString>& values)
{
    values["userName"] = t.userName();
    platform::db::ServerLink link;
    // pgDatabase is recorded only when the database path holds a readable link file.
    // copyInstallation looks both values up by these same names.
    if (platform::db::readLinkFile(t.databasePath(), link))
        values["pgDatabase"] = link.database;
}

TestInstallation::TestInstallation(const Options& opt) : d(std::make_unique<Impl>())
{
    // Taken and cleared before any other work, since the builder below constructs another
    // installation on this thread.
    const Construction* how = tNextConstruction;
    tNextConstruction = nullptr;  // not for the installations this one makes
    d->opt = opt;
    d->userName = opt.userName;
    // A template uses the folder it was given and makes no temporary one, so nothing of it
    // disappears with the object.
    if (how && how->mode == Construction::Template) {
        d->base = how->base;
        d->isTemplate = true;
        d->ok = buildInstallation(*this, opt, d->userName, d->pgDatabase, &d->error);
        return;
    }
    d->tmp = std::make_unique<QTemporaryDir>();
    if (!d->tmp->isValid()) {
        d->error = "Cannot create a temporary folder.";
        return;
    }
    // From here the path getters give real paths; both branches below and the final copy depend on
    // it.
    d->base = d->tmp->path();
    if (how) {
        d->ok = copyInstallation(*this, opt, *how->entry, d->userName, d->pgDatabase, &d->error);
        return;
    }
    // Without a cache folder, or for a server that cannot copy templates, the installation is
    // built in full in its own temporary folder.
    if (TemplateCache::folder().isEmpty() || !templateSupported(opt.kind)) {
        d->ok = buildInstallation(*this, opt, d->userName, d->pgDatabase, &d->error);
        return;
    }
    TemplateCache::Entry entry;
    // Runs only when obtain finds no template. The inner constructor takes the template branch
    // above and does not come back to obtain, so it does not wait for the lock this thread already
    // holds.
    const auto make = [&opt](const QString& base, QMap<QString, QString>& values, QString* error) {
        const auto t = makeTemplate(opt, base);
        if (!t->ok()) {
            *error = t->error();
            return false;
        }
        recordTemplate(*t, values);
        return true;
    };
    if (!TemplateCache::obtain("ti", templateKey(opt), make, &entry, &d->error))
        return;
    // The process that built the template works on a copy as well, so no test changes what the
    // others will copy.
    d->ok = copyInstallation(*this, opt, entry, d->userName, d->pgDatabase, &d->error);
}

TestInstallation::~TestInstallation()
{
    // The database goes first; the temporary folder follows when d is destroyed after this body.
    if (!d->isTemplate && !d->pgDatabase.isEmpty() && !serverHost().isEmpty())
        servertemplate::dropInstallation(d->pgDatabase, d->userName);
}

bool TestInstallation::ok() const { return d->ok; }
QString TestInstallation::error() const { return d->error; }
// All folders hang below d->base in one fixed layout, the same in a template and its copy. That is
// why exchanging the base folder is enough to move a recorded path.
QString TestInstallation::root() const { return d->base + "/practice"; }
QString TestInstallation::programDir() const { return d->base + "/program"; }
QString TestInstallation::databasePath() const { return root() + "/Database/scrivmain.mdb"; }
QString TestInstallation::workgroupPath() const { return root() + "/KZV1.MDW"; }
// copyInstallation spells out "/settings/machine.ini" for the template's side, so a change of this
// path must be made there too.
QString TestInstallation::machineSettingsFile() const { return d->base + "/settings/machine.ini"; }
QString TestInstallation::userSettingsDir() const { return d->base + "/settings/user"; }
QString TestInstallation::logDir() const { return d->base + "/logs"; }
QString TestInstallation::attachmentsDir() const { return root() + "/Attachments"; }
QString TestInstallation::userName() const { return d->userName; }
QString TestInstallation::password() const { return d->opt.password; }

QString TestInstallation::adminUser() const
{
    // Read from the file at each call, so a later change of the settings shows; without an entry
    // the name is "Admin".
    QSettings m(machineSettingsFile(), QSettings::IniFormat);
    return m.value("Scrivana/AdminUser", "Admin").toString();
}

QString TestInstallation::adminPassword() const
{
    QSettings m(machineSettingsFile(), QSettings::IniFormat);
    return m.value("Scrivana/AdminPassword").toString();
}

void TestInstallation::applyToThisProcess() const
{
    // Changes the environment of the whole process and does not put it back: the installation
    // applied last is the one in force.
    qputenv("SCRIVANA_MACHINE_SETTINGS", machineSettingsFile().toUtf8());
    qputenv("SCRIVANA_USER_SETTINGS", userSettingsDir().toUtf8());
}

QProcessEnvironment TestInstallation::environment() const
{
    // Starts from this process's variables as they are at the call and changes only the returned
    // copy.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SCRIVANA_MACHINE_SETTINGS", machineSettingsFile());
    env.insert("SCRIVANA_USER_SETTINGS", userSettingsDir());
    return env;
}

std::unique_ptr<platform::db::Connection> TestInstallation::connectAsAdmin() const
{
    auto cn = std::make_unique<platform::db::Connection>();
    // The result of open is not checked here: the caller always gets an object and must ask it
    // whether it is open.
    cn->open(databasePath(), workgroupPath(), adminUser(), adminPassword());
    return cn;
}

std::unique_ptr<platform::db::Connection> TestInstallation::connectAsUser() const
{
    auto cn = std::make_unique<platform::db::Connection>();
    cn->open(databasePath(), workgroupPath(), userName(), password());
    return cn;
}

QStringList openToOthers(const QString& folder)
{
    QStringList open;
    auto check = [&open](const QString& path) {
        struct stat st {};
        // lstat looks at the entry itself and not at a link's target. Links are passed over
        // because their own mode bits do not say who may reach the target, and so is an entry that
        // cannot be examined.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || S_ISLNK(st.st_mode))
            return;
        // The last octal digit holds the rights of others: 0644 leaves 4 and is listed as "644
        // path", while 0640 and 0750 leave 0 and are not.
        if (st.st_mode & 0007)
            open << QString::number(st.st_mode & 07777, 8) + " " + path;
    };
    // The iterator yields only what lies below the folder, so the folder itself is checked
    // separately.
    check(folder);
    // Hidden and System bring in dot files and special files such as sockets, which would
    // otherwise be passed over unseen.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        check(it.next());
    return open;
}

}  // namespace testinst
