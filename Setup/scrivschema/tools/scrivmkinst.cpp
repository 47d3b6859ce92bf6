// Makes a complete installation from the command line.
//   scrivmkinst --root DIR --program-dir DIR --machine-settings FILE --user-settings DIR
//               --user NAME [--admin] [--server HOST:PORT/DBNAME]
//               [--ask-admin-password] [--resources DIR] [--log-dir DIR] [--attachments DIR]
//               [--log-level N] [--nip] [--demo-patients]
//               [--import-odbc CONNECTION --import-table NAME [--map FIELD=COLUMN]...
//                [--ask-odbc-password]]
// No secret is taken from the command line, where every user of the computer
// reads it (ps): the new account's password is asked, then, when
// --ask-admin-password is given, the password of the role that makes the
// practice (the workgroup administrator's for a file installation), then,
// with --ask-odbc-password, the outside source's. On a terminal each is typed
// without echo after its prompt (the account's twice); otherwise each is one
// line of standard input, in that order. --password PW, --admin-password PW
// and a "PWD=" in CONNECTION still work in this version, with a warning.
// With --import-odbc the new database gets the patients of an outside table,
// read over ODBC (CONNECTION "DSN=name;UID=user", the data source configured
// in odbc.ini): the mandatory patient fields from columns of their own names
// unless mapped, and every field mapped with --map. The password serves the
// connection only and is stored nowhere.
// With --demo-patients the new practice is the demo's: three patients, and its
// physician in the provider row that any other new practice starts blank.
// A file installation's workgroup administrator gets a new random password
// (or the one given), kept in the installation's machine settings; when the
// account made is the administrator, the password given with --password. A server
// installation logs on to the server with the machine-wide settings
// "AdminUser" and "AdminPassword" (defaults "Admin" and the built-in password),
// or with the password given; that role's password is never kept in the
// settings, and the role is in none of the practice's groups once it is made.
// A role of the user's name that the server has already (another practice's
// account) is never changed: given its own password, it joins the new
// practice's groups; given another, nothing is made. A role of the server's
// own (the installing role, a superuser, one that may create databases or
// roles) is no account: refused.
//
// Carries an older installation's outside-source connection text over from the
// database into the machine settings, where the program takes it from:
//   scrivmkinst --adopt-outside-source --root DIR --machine-settings FILE
//
// Jobs of the schema library on an existing installation (see SchemaJobs.h):
//   scrivmkinst --check-version --root DIR --machine-settings FILE [--resources DIR]
//   scrivmkinst --upgrade --root DIR --machine-settings FILE [--resources DIR]
//   scrivmkinst --restore BACKUP --root DIR --machine-settings FILE
// (--restore: a server practice's backup in place of its damaged database,
// as the damage message gives it.)
//
// Only a program folder (the setup wizard makes the database), recorded as the
// machine setting PROGRAM_DIRECTORY:
//   scrivmkinst --program-only DIR [--machine-settings FILE] [--resources DIR]
//
// Changes the administrator's password of an existing installation later:
//   scrivmkinst --set-admin-password --root DIR --machine-settings FILE
// The new password is asked twice on the terminal, or read as one line from
// standard input when that is not a terminal.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "Connection.h"
#include "InstallationBuilder.h"
#include "OutsideConnection.h"
#include "SchemaJobs.h"
#include "settings.h"

namespace {
void usage()
{
    std::fprintf(stderr,
                 "usage: scrivmkinst --root DIR --program-dir DIR --machine-settings FILE --user-settings DIR\n"
                 "                   --user NAME [--admin] [--server HOST:PORT/DBNAME]\n"
                 "                   [--ask-admin-password] [--resources DIR] [--log-dir DIR] [--attachments DIR]\n"
                 "                   [--log-level N] [--nip] [--demo-patients]\n"
                 "                   [--import-odbc CONNECTION --import-table NAME [--map FIELD=COLUMN]...\n"
                 "                    [--ask-odbc-password]]\n"
                 "       (the passwords are asked: on a terminal without echo, else one line each on standard\n"
                 "        input: the new account's, the role's with --ask-admin-password, the outside source's\n"
                 "        with --ask-odbc-password)\n"
                 "       scrivmkinst --set-admin-password --root DIR --machine-settings FILE\n"
                 "       scrivmkinst --adopt-outside-source --root DIR --machine-settings FILE\n"
                 "       scrivmkinst --program-only DIR [--machine-settings FILE] [--resources DIR]\n"
                 "       scrivmkinst --check-version --root DIR --machine-settings FILE [--resources DIR]\n"
                 "       scrivmkinst --upgrade --root DIR --machine-settings FILE [--resources DIR]\n"
                 "       scrivmkinst --restore BACKUP --root DIR --machine-settings FILE\n");
}

// One line of standard input; with a terminal, typed without echo after a prompt.
bool readSecret(const char* prompt, QString& out)
{
    const bool tty = ::isatty(STDIN_FILENO);
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        std::fflush(stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    const bool got = bool(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!got)
        return false;
    out = QString::fromStdString(line);
    if (out.endsWith('\r'))
        out.chop(1);
    return true;
}

QString absolute(const QString& p) { return p.isEmpty() ? p : QFileInfo(p).absoluteFilePath(); }

// A secret a new installation needs ("password of ..."), asked as
// --set-admin-password asks: on a terminal after the prompt (twice when
// `twice`), else one line of standard input, said on standard error so that
// a run waiting for it says what it waits for. False, said, when none was
// given.
bool askNewSecret(const QString& what, bool twice, QString* out)
{
    const bool tty = ::isatty(STDIN_FILENO);
    if (!tty)
        std::fprintf(stderr, "scrivmkinst: reading the %s from standard input\n", qPrintable(what));
    if (!readSecret(qPrintable(what.left(1).toUpper() + what.mid(1) + ": "), *out)) {
        std::fprintf(stderr, "scrivmkinst: no %s was given; nothing was made.\n", qPrintable(what));
        return false;
    }
    if (tty && twice) {
        QString again;
        if (!readSecret("Type it again: ", again) || again != *out) {
            std::fprintf(stderr, "scrivmkinst: the two passwords differ; nothing was made.\n");
            return false;
        }
    }
    return true;
}

// A secret given the old way, on the command line: still taken in this
// version, with the safe way named.
void warnSecretOnCommandLine(const char* given, const char* instead)
{
    std::fprintf(stderr,
                 "scrivmkinst: warning: %s puts a password on the command line, where every user of this "
                 "computer can read it (ps); %s. A later version takes it no more.\n",
                 given, instead);
}

// An ODBC connection text's part "PWD=<value>" (braces keep a value with ";" or "}").
QString odbcPasswordPart(const QString& password)
{
    return "PWD={" + QString(password).replace("}", "}}") + "}";
}

// A job on an installation whose folder is away (a share's empty mount point)
// says it as every program does, before anything is opened or made there.
bool installationAwaySaid(const QString& root)
{
    if (!platform::settings::practiceFolderAway(root))
        return false;
    std::fprintf(stderr, "scrivmkinst: %s Nothing was done.\n",
                 qPrintable(platform::settings::practiceFolderAwayText(root)));
    return true;
}

// The folders of a new installation, none of them in the practice folder
// that the given machine settings name while that folder is away (compared
// where their links lead): it is a share's mount point on this computer's own
// disk, and what was made there would be taken for the practice.
bool newFoldersInAwayPracticeSaid(const QString& machineSettings, const QStringList& folders)
{
    if (machineSettings.isEmpty() || !QFileInfo::exists(machineSettings))
        return false;
    const QSettings given(machineSettings, QSettings::IniFormat);
    const QString practice =
        platform::settings::practiceFolderOf(given.value("Scrivana/THE_DATABASE").toString().trimmed());
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        if (const QString away = platform::settings::practicePathRefusal(practice, folder); !away.isEmpty()) {
            std::fprintf(stderr, "scrivmkinst: %s Nothing is made in %s: mount the share, or choose another folder.\n",
                         qPrintable(away), qPrintable(QDir::cleanPath(folder)));
            return true;
        }
    }
    return false;
}

int setAdminPassword(const QString& root, const QString& machineSettings)
{
    if (root.isEmpty() || machineSettings.isEmpty()) {
        usage();
        return 2;
    }
    // The installation's settings: where the current password is and the new one goes.
    qputenv("SCRIVANA_MACHINE_SETTINGS", QFileInfo(machineSettings).absoluteFilePath().toLocal8Bit());
    if (installationAwaySaid(absolute(root)))
        return 1;
    QString first;
    if (!readSecret("New administrator password: ", first) || first.isEmpty()) {
        std::fprintf(stderr, "scrivmkinst: no password given; nothing changed.\n");
        return 2;
    }
    if (::isatty(STDIN_FILENO)) {
        QString second;
        if (!readSecret("Type it again: ", second) || second != first) {
            std::fprintf(stderr, "scrivmkinst: the two passwords differ; nothing changed.\n");
            return 2;
        }
    }
    QString error;
    if (!InstallationBuilder::changeAdminPassword(QFileInfo(root).absoluteFilePath(), first, &error)) {
        std::fprintf(stderr, "scrivmkinst: %s\n", qPrintable(error));
        return 1;
    }
    if (platform::db::isLinkFile(QFileInfo(root).absoluteFilePath() + "/Database/scrivmain.mdb"))
        std::printf("The password of the server role was changed. It is kept in no setting: give it to libpq's "
                    "password file (~/.pgpass), or type it when a job asks for it.\n");
    else
        std::printf("The administrator password was changed in the account and in %s.\n", qPrintable(machineSettings));
    return 0;
}

// HOST may be a socket folder ("/tmp/pg:5432/practice").
bool parseServer(const QString& text, platform::db::ServerLink& link)
{
    const int slash = text.lastIndexOf('/');
    if (slash <= 0 || slash == text.size() - 1)
        return false;
    link.database = text.mid(slash + 1);
    const QString hostPort = text.left(slash);
    const int colon = hostPort.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        link.port = hostPort.mid(colon + 1).toInt(&ok);
        if (!ok || link.port <= 0)
            return false;
        link.host = hostPort.left(colon);
    } else {
        link.host = hostPort;
    }
    return !link.host.isEmpty();
}

// The demo practice's physician, in the provider row every new practice
// starts with (blank in any other practice: it would print another person's
// licence and DEA numbers on its prescriptions).
bool addDemoPhysician(platform::db::Connection& cn)
{
    const QStringList columns = {"ProviderType", "LastName", "FirstName", "Suffix", "Address1", "City", "State",
                                 "ZipCode", "Phone", "FAX", "Email", "LicenseNo", "LicenseState", "DEAID"};
    const QVariantList values = {"Physician",      "Morgan",       "Alex", "MD",   "100 Main Street",
                                 "Springfield",    "IL",           "62701", "(217) 555-0100", "(217) 555-0101",
                                 "amorgan@example.com", "IL-036-000000", "IL",  "AM0000000"};
    QStringList sets;
    for (const QString& c : columns)
        sets << "[" + c + "]=?";
    long affected = 0;
    if (!cn.execute("UPDATE [Provider] SET " + sets.join(", ") + " WHERE [ProviderID]=1", values, &affected))
        return false;
    if (affected > 0)
        return true;
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << "?";
    return cn.execute("INSERT INTO [Provider]([ProviderID],[Scope],[" + columns.join("],[") + "]) VALUES(1,1," +
                          marks.join(",") + ")",
                      values);
}

// Three patients for a demo practice that has none, so that there is someone
// to file attachments for, and its physician.
bool addDemoPatients(const InstallationBuilder& builder, const InstallationSpec& spec)
{
    platform::db::Connection cn;
    if (!cn.open(builder.databasePath(), builder.workgroupPath(), spec.userName, spec.password)) {
        std::fprintf(stderr, "scrivmkinst: cannot open the new database: %s\n", qPrintable(cn.lastError()));
        return false;
    }
    if (!addDemoPhysician(cn)) {
        std::fprintf(stderr, "scrivmkinst: cannot add the demo physician: %s\n", qPrintable(cn.lastError()));
        return false;
    }
    if (cn.scalar("SELECT COUNT(*) FROM [Patients]").toLongLong() > 0)
        return true;
    const struct {
        const char *id, *account, *last, *first;
    } patients[] = {{"P0001", "10001", "Alvarez", "Maria"}, {"P0002", "10002", "Brennan", "Thomas"},
                    {"P0003", "10003", "Chen", "Li"}};
    for (const auto& p : patients) {
        // Deleted stays Null: a live patient's mark is empty (a deleted one's is "1").
        if (!cn.execute("INSERT INTO [Patients]([PatientID],[AccountNumber],[lastName],[firstName]) "
                        "VALUES(?,?,?,?)",
                        {p.id, p.account, p.last, p.first})) {
            std::fprintf(stderr, "scrivmkinst: cannot add the demo patients: %s\n", qPrintable(cn.lastError()));
            return false;
        }
    }
    std::printf("Three demo patients added (accounts 10001 to 10003), and the demo physician.\n");
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    InstallationSpec spec;
    QString server;
    bool demoPatients = false;
    bool setAdmin = false;
    bool adoptOutside = false;
    bool programOnly = false;
    QString schemaJob;  // --check-version and the other schema jobs
    QString restoreDump;  // --restore
    // Secrets given on the command line the old way, and those to ask for.
    bool passwordGiven = false, adminPasswordGiven = false, askAdminPassword = false, askOdbcPassword = false;
    spec.resourcesDir = QCoreApplication::applicationDirPath() + "/../resources";
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        auto value = [&](QString& out) {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };
        bool ok = true;
        if (a == "--root") ok = value(spec.root);
        else if (a == "--program-dir") ok = value(spec.programDir);
        else if (a == "--machine-settings") ok = value(spec.machineSettingsFile);
        else if (a == "--user-settings") ok = value(spec.userSettingsDir);
        else if (a == "--user") ok = value(spec.userName);
        else if (a == "--password") { ok = value(spec.password); passwordGiven = ok; }
        else if (a == "--server") ok = value(server);
        else if (a == "--resources") ok = value(spec.resourcesDir);
        else if (a == "--log-dir") ok = value(spec.logDir);
        else if (a == "--attachments") ok = value(spec.attachmentsDir);
        else if (a == "--log-level") ok = value(spec.logLevel);
        else if (a == "--admin-password") { ok = value(spec.adminPassword); spec.adminPasswordSet = ok; adminPasswordGiven = ok; }
        else if (a == "--ask-admin-password") askAdminPassword = true;
        else if (a == "--ask-odbc-password") askOdbcPassword = true;
        else if (a == "--set-admin-password") setAdmin = true;
        else if (a == "--adopt-outside-source") adoptOutside = true;
        else if (a == "--check-version" || a == "--upgrade") schemaJob = a;
        else if (a == "--restore") { ok = value(restoreDump); schemaJob = a; }
        else if (a == "--program-only") { ok = value(spec.programDir); programOnly = ok; }
        else if (a == "--admin") spec.userIsAdmin = true;
        else if (a == "--nip") spec.nipEnabled = true;
        else if (a == "--demo-patients") demoPatients = true;
        else if (a == "--import-odbc") ok = value(spec.patientImport.connection);
        else if (a == "--import-table") ok = value(spec.patientImport.table);
        else if (a == "--map") {
            QString pair;
            ok = value(pair);
            if (ok && !pair.contains('=')) {
                std::fprintf(stderr, "scrivmkinst: --map takes FIELD=COLUMN\n");
                return 2;
            }
            spec.patientImport.map.append({pair.section('=', 0, 0).trimmed(), pair.section('=', 1).trimmed()});
        }
        else if (a == "--help" || a == "-h") { usage(); return 0; }
        else {
            std::fprintf(stderr, "scrivmkinst: unknown argument %s\n", qPrintable(a));
            usage();
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "scrivmkinst: %s needs a value\n", qPrintable(a));
            return 2;
        }
    }
    // Every job reads the machine settings it is given (or writes into them):
    // a file that cannot be read is said, and nothing is done.
    if (!spec.machineSettingsFile.isEmpty()) {
        const QString problem = platform::settings::machineSettingsProblem(absolute(spec.machineSettingsFile));
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "scrivmkinst: %s\n", qPrintable(problem));
            return 1;
        }
    }
    if (!schemaJob.isEmpty()) {
        if (spec.root.isEmpty() || spec.machineSettingsFile.isEmpty()) {
            usage();
            return 2;
        }
        SchemaJobOptions job;
        job.root = absolute(spec.root);
        job.machineSettings = absolute(spec.machineSettingsFile);
        job.resourcesDir = absolute(spec.resourcesDir);
        job.askSecret = [](const QString& prompt, QString* secret) {
            return readSecret(qPrintable(prompt), *secret);
        };
        if (schemaJob == "--restore")
            return runServerRestore(job, absolute(restoreDump));
        return schemaJob == "--upgrade" ? runUpgrade(job) : runCheckVersion(job);
    }
    if (programOnly) {
        // The setup wizard makes the database later; it finds the program folder by this setting.
        spec.programDir = absolute(spec.programDir);
        if (newFoldersInAwayPracticeSaid(absolute(spec.machineSettingsFile), {spec.programDir}))
            return 1;
        InstallationBuilder builder(spec);
        builder.onMessage = [](const QString& m) { std::printf("%s\n", qPrintable(m)); };
        if (!builder.buildProgramFolder()) {
            std::fprintf(stderr, "scrivmkinst: %s\n", qPrintable(builder.error()));
            return 1;
        }
        if (!spec.machineSettingsFile.isEmpty())
            qputenv("SCRIVANA_MACHINE_SETTINGS", absolute(spec.machineSettingsFile).toLocal8Bit());
        if (!platform::settings::machinePut("Scrivana", "PROGRAM_DIRECTORY", spec.programDir)) {
            std::fprintf(stderr, "scrivmkinst: cannot write %s\n",
                         qPrintable(platform::settings::machineSettingsFile()));
            return 1;
        }
        return 0;
    }
    if (setAdmin)
        return setAdminPassword(spec.root, spec.machineSettingsFile);
    if (adoptOutside) {
        if (spec.root.isEmpty() || spec.machineSettingsFile.isEmpty()) {
            usage();
            return 2;
        }
        qputenv("SCRIVANA_MACHINE_SETTINGS", QFileInfo(spec.machineSettingsFile).absoluteFilePath().toLocal8Bit());
        if (installationAwaySaid(absolute(spec.root)))
            return 1;
        QString text, error;
        if (!InstallationBuilder::adoptOutsideSource(QFileInfo(spec.root).absoluteFilePath(), &text, &error)) {
            std::fprintf(stderr, "scrivmkinst: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("The outside-source connection text was copied to the machine setting EXTERNAL_DB_CONNSTR:\n"
                    "  %s\nThe program refuses a text that names a driver library or a file outside the "
                    "installation; check it before the next log-on.\n",
                    qPrintable(text));
        return 0;
    }
    if (spec.patientImport.isSet() != !spec.patientImport.table.isEmpty() ||
        (!spec.patientImport.isSet() && !spec.patientImport.map.isEmpty())) {
        std::fprintf(stderr, "scrivmkinst: --import-odbc and --import-table go together; --map needs them\n");
        return 2;
    }
    if (askOdbcPassword && !spec.patientImport.isSet()) {
        std::fprintf(stderr, "scrivmkinst: --ask-odbc-password goes with --import-odbc\n");
        return 2;
    }
    if (adminPasswordGiven && askAdminPassword) {
        std::fprintf(stderr, "scrivmkinst: --admin-password and --ask-admin-password exclude each other\n");
        return 2;
    }
    if (spec.root.isEmpty() || spec.programDir.isEmpty() || spec.machineSettingsFile.isEmpty() ||
        spec.userSettingsDir.isEmpty() || spec.userName.isEmpty()) {
        usage();
        return 2;
    }
    // The secrets: those given the old way said, the others asked, in one fixed order.
    const bool odbcPasswordGiven = !connectionPassword(spec.patientImport.connection).isEmpty();
    if (odbcPasswordGiven && askOdbcPassword) {
        std::fprintf(stderr, "scrivmkinst: --ask-odbc-password and a PWD= in --import-odbc exclude each other\n");
        return 2;
    }
    if (passwordGiven)
        warnSecretOnCommandLine("--password", "leave it out, and type the new account's password when asked (or "
                                              "give it as the first line of standard input)");
    if (adminPasswordGiven)
        warnSecretOnCommandLine("--admin-password", "give --ask-admin-password instead, and type the password "
                                                    "when asked (or give it as a line of standard input)");
    if (odbcPasswordGiven)
        warnSecretOnCommandLine("a PWD= in --import-odbc", "leave it out of the connection text, give "
                                                           "--ask-odbc-password, and type the password when asked "
                                                           "(or give it as a line of standard input)");
    if (!passwordGiven && !askNewSecret("password of the new account " + spec.userName, true, &spec.password))
        return 2;
    if (askAdminPassword) {
        if (!askNewSecret(server.isEmpty() ? QString("password of the workgroup administrator")
                                           : QString("password of the server role that makes the practice"),
                          false, &spec.adminPassword))
            return 2;
        spec.adminPasswordSet = true;
    }
    if (spec.adminPasswordSet && spec.adminPassword.isEmpty()) {
        std::fprintf(stderr, "scrivmkinst: the role's password (--ask-admin-password) may not be empty\n");
        return 2;
    }
    if (askOdbcPassword) {
        QString password;
        if (!askNewSecret("password of the outside source", false, &password))
            return 2;
        QString& text = spec.patientImport.connection;
        if (!password.isEmpty())
            text += QString(text.endsWith(';') ? "" : ";") + odbcPasswordPart(password);
    }
    spec.root = absolute(spec.root);
    spec.programDir = absolute(spec.programDir);
    spec.machineSettingsFile = absolute(spec.machineSettingsFile);
    spec.userSettingsDir = absolute(spec.userSettingsDir);
    spec.resourcesDir = absolute(spec.resourcesDir);
    spec.logDir = absolute(spec.logDir);
    spec.attachmentsDir = absolute(spec.attachmentsDir);
    if (!server.isEmpty()) {
        if (!parseServer(server, spec.server)) {
            std::fprintf(stderr, "scrivmkinst: --server takes HOST:PORT/DBNAME\n");
            return 2;
        }
        QString v;
        if (platform::settings::machineGet("Scrivana", "AdminUser", v) && !v.isEmpty()) {
            spec.adminUser = v;
            spec.adminUserFrom = platform::settings::machineSettingsFile();
        }
        if (!spec.adminPasswordSet && platform::settings::machineGet("Scrivana", "AdminPassword", v)) {
            spec.adminPassword = v;
            spec.adminPasswordSet = true;
        }
    }
    if (newFoldersInAwayPracticeSaid(spec.machineSettingsFile,
                                     {spec.root, spec.programDir, spec.logDir, spec.attachmentsDir}))
        return 1;
    if (QFileInfo::exists(spec.root + "/KZV1.MDW") || QFileInfo::exists(spec.root + "/Database")) {
        std::fprintf(stderr, "scrivmkinst: %s already holds an installation; choose an empty folder.\n",
                     qPrintable(spec.root));
        return 1;
    }

    InstallationBuilder builder(spec);
    builder.onMessage = [](const QString& m) { std::printf("%s\n", qPrintable(m)), std::fflush(stdout); };
    if (!builder.build()) {
        std::fprintf(stderr, "scrivmkinst: %s\n", qPrintable(builder.error()));
        return 1;
    }
    if (builder.userIsAdministrator())
        std::printf("%s is the administrator: its password is kept as AdminPassword in %s "
                    "(readable by its owner only).\n",
                    qPrintable(spec.userName), qPrintable(spec.machineSettingsFile));
    else if (spec.server.database.isEmpty() && !spec.adminPasswordSet)
        std::printf("The workgroup administrator got a new random password, kept as AdminPassword in %s "
                    "(readable by its owner only). Change it with --set-admin-password.\n",
                    qPrintable(spec.machineSettingsFile));
    if (demoPatients && !addDemoPatients(builder, spec))
        return 1;
    return 0;
}
