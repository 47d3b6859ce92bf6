/*
 * Decides at log-on whether this program and the connected database fit together.
 * CheckDatabaseVersion hands the program's own version parts to CheckDatabaseVersionWith, which
 * runs checkVersions and turns a thrown exception into a refusal with a message. checkVersions
 * reads the database's version over gVars, looks up the version this program expects in the
 * resource file under gProgramDir, and compares the two as whole units of 1/100000. Both globals
 * must therefore be set before the check. The readers report trouble through their return value: 0
 * for no usable version, and -1 from GetDBVerForExe for a resource file that is missing or does
 * not open.
 */
#include "startup/modSubs.h"

#include <QFileInfo>
#include <cmath>
#include <exception>

#include "AppInfo.h"
#include "ChangeRights.h"
#include "Connection.h"
#include "Globals.h"
#include "SQLData.h"
#include "fileversion.h"
#include <mainModule.h>  // the shared key/value procedures (Client/shared)
#include "modLogs.h"
#include "startup/CKZVVars.h"

namespace {
const QString kUpgradeDatabase =
    "This version of the Scrivana application does not match with the version of the database.  You may need to "
    "upgrade your database by using the Database Setup application.  Please contact KZV Technical Support if you "
    "need assistance.";
const QString kInstallNewer =
    "This version of the Scrivana application does not match with the version of the database.  You may need to "
    "install a newer version of Scrivana.  Please contact KZV Technical Support if you need assistance.";

// Why the program folder's resource database, whose versions table names the
// database version this program needs, cannot be read: said as such, for no
// version can be compared without it.
QString resourceDatabaseProblem()
{
    // Goes through the same steps as GetDBVerForExe, from the folder to the file to opening it, so
    // the first one that fails names the cause. The last text is left for a file that does open on
    // this second try.
    const QString path = gProgramDir + "/rsc.mdb";
    const QString consequence =
        ", so the database version this program needs cannot be read. Please check the setting PROGRAM_DIRECTORY "
        "or contact your administrator.";
    if (gProgramDir.isEmpty() || !QFileInfo(gProgramDir).isDir())
        return "The program folder " + gProgramDir + " does not exist" + consequence;
    if (!QFileInfo(path).isFile())
        return "The resource file " + path + " is missing" + consequence;
    platform::db::Connection cn;
    if (!cn.openFile(path, false))
        return "The resource file " + path + " cannot be opened (" + cn.lastError() + ")" + consequence;
    return "The resource file " + path + " cannot be read" + consequence;
}

// A stored version text as a number, whatever the locale; false when it is none.
bool parseNumber(const QString& text, double& out)
{
    bool ok = false;
    out = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(out);
}
}  // namespace

ExeVersionParts exeVersionParts()
{
    // Without a version record the parts stay 0, and the program then counts as version 0.
    const fileversion::ProgramVersion pv = fileversion::programVersion();
    ExeVersionParts v;
    if (pv.available) {
        v.major = pv.major;
        v.minor = pv.minor;
        v.revision = pv.revision;
    }
    return v;
}

double exeVersionNumber(const ExeVersionParts& v)
{
    // Rounding to units first removes the error of the floating sum: 5.1.2 gives 5.01002, that is
    // 501002 units. Versions stay distinct and in order while minor is below 100 and revision
    // below 1000; beyond that one part carries into the next.
    return static_cast<double>(versionUnits(v.major + v.minor / 100.0 + v.revision / 100000.0)) / 100000.0;
}

QString exeVersionKeyText(const ExeVersionParts& v)
{
    return QString::number(v.major) + "." + QString::number(v.minor) + QString::number(v.revision);
}

long long versionUnits(double version) { return std::llround(version * 100000.0); }

QString versionText(double version)
{
    const long long units = versionUnits(version);
    if (units % 100000 == 0)
        return QString::number(units / 100000);
    // Fifteen significant digits show the five decimals without the binary remainder: 500003 units
    // give "5.00003".
    return QString::number(static_cast<double>(units) / 100000.0, 'g', 15);
}

double GetDBVer()
{
    platform::db::Connection* cn = gVars ? gVars->Connection().get() : nullptr;
    if (!cn || cn->State() != 1) {
        vErrorLog("GetDBVer error: 91:Object variable or With block variable not set");
        return 0;
    }
    SQLData rs;
    if (!rs.SQL(cn, "Select [Value] FROM ProgUtils Where [Key]=?", 0, 0, {QStringLiteral("DBVersion")}))
        return 0;
    if (!rs.Eof()) {
        double v = 0;
        // A DBVersion row that holds no number ends the search with 0; the older Version row is
        // read only when there is no DBVersion row at all.
        if (!parseNumber(rs.Data("Value").toString(), v)) {
            vErrorLog("GetDBVer error: 13:Type mismatch");
            return 0;
        }
        return v;
    }
    // The oldest databases only name the program version that made them.
    if (!rs.SQL(cn, "Select [Value] from ProgUtils Where [key]=?", 0, 0, {QStringLiteral("Version")}) || rs.Eof())
        return 0;
    // Compared as text, not as a number: only these two exact texts map to a database version, and
    // any other gives 0.
    const QString old = rs.Data("Value").toString().trimmed();
    if (old == "2.01")
        return 1.0;
    if (old == "2.07")
        return 2.0;
    return 0;
}

double GetExeVer() { return exeVersionNumber(exeVersionParts()); }

double GetDBVerForExe(double exeVersion)
{
    const QString path = gProgramDir + "/rsc.mdb";
    if (!QFileInfo(path).isFile())
        return -1;
    platform::db::Connection cn;
    if (!cn.openFile(path, false))
        return -1;
    // "not greater than the program version" at five decimals: below the next step up.
    const double bound = (static_cast<double>(versionUnits(exeVersion)) + 0.5) / 100000.0;
    SQLData rs;
    if (!rs.SQL(&cn,
                "Select Max(DatabaseVersion) as MaxDatabaseVersion From KZVVersions Where ExecutableVersion<?",
                0, 0, {bound}))
        return 0;
    if (rs.Eof())
        return 0;
    double v = 0;
    // Max over no rows still returns one row, with a null value, so the Eof test above does not
    // catch that case; the null fails to parse and becomes 0 here.
    const QVariant value = rs.Data("MaxDatabaseVersion");
    if (!parseNumber(value.toString(), v))
        v = 0;  // an empty maximum: no version listed
    rs.CloseRS();
    return v;
}

static bool checkVersions(const ExeVersionParts& exeParts, QString& message, double& db, double& exe,
                          double& expected);

bool CheckDatabaseVersion(QString& message) { return CheckDatabaseVersionWith(exeVersionParts(), message); }

bool CheckDatabaseVersionWith(const ExeVersionParts& exeParts, QString& message)
{
    // Passed by reference so that the handler below can still print whatever was read before an
    // exception; a value not reached shows as 0.
    double db = 0, exe = 0, expected = 0;
    try {
        return checkVersions(exeParts, message, db, exe, expected);
    } catch (const std::exception& ex) {
        const QString lines = "Executable Version=" + versionText(exe) + "  Expects Database version DBV" +
                              versionText(expected) + "\n" + "Database Version=DBV" + versionText(db);
        message = "Unable to determine version of database/executable.  \n\n" + lines;
        vErrorLog("CheckDatabaseVersion ERROR: 0:" + QString::fromLocal8Bit(ex.what()) + ":" + message);
        return false;
    }
}

static bool checkVersions(const ExeVersionParts& exeParts, QString& message, double& db, double& exe,
                          double& expected)
{
    db = GetDBVer();
    exe = exeVersionNumber(exeParts);
    expected = GetDBVerForExe(exe);
    const QString lines = "Executable Version=" + versionText(exe) + "  Expects Database version DBV" +
                          versionText(expected) + "\n" + "Database Version=DBV" + versionText(db);
    bool result = false;
    const long long e = versionUnits(expected);
    const long long d = versionUnits(db);
    // Tested before the comparisons: -1 is less than a database version of 0 or more, so it would
    // otherwise end in the advice to install a newer program.
    if (e == versionUnits(-1)) {
        message = resourceDatabaseProblem();
    } else if (e == d) {
        message = "Database version matches KZV version.";
        result = true;
    } else if (e > d) {
        message = kUpgradeDatabase + "\n\n" + lines;
    } else {
        message = kInstallNewer + "\n\n" + lines;
    }
    // Reached with true only after a match, so a refused program never records its version. The
    // text is written only when it differs from the stored one, which spares a write at each
    // log-on, and the outcome of the write does not change the result.
    if (result) {
        // Recorded by an account that may write it (a Read-only one leaves it to the next).
        const QString keyText = exeVersionKeyText(exeParts);
        platform::db::Connection* cn = appinfo::mainConnection();
        if (gGetValue("ProgUtils", "version", "") != keyText && cn && cn->mayChange(platform::db::RightToWrite))
            gSetValue("ProgUtils", "version", keyText);
    }
    return result;
}
