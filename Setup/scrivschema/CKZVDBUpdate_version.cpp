// Version identification: the installed main program's version, a database's
// version and the database version a program allows, and the verdict on a
// database that the setup wizard shows.
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "CFileVersionInfo.h"
#include "CKZVDBUpdate.h"
#include "PracticeDatabase.h"
#include "Recordset.h"
#include "BuildPaths.h"

using platform::db::Connection;

namespace {
const char kMainProgram[] = "scrivmain";
}  // namespace

qint64 CKZVDBUpdate::versionUnits(double v) { return qint64(std::llround(v * 100000.0)); }

QString CKZVDBUpdate::versionText(double v)
{
    const qint64 units = versionUnits(v);
    const qint64 whole = units / 100000;
    qint64 frac = std::llabs(units % 100000);
    QString text = (units < 0 && whole == 0 ? "-" : "") + QString::number(whole);
    if (frac == 0)
        return text;
    QString digits = QStringLiteral("%1").arg(frac, 5, 10, QLatin1Char('0'));
    while (digits.endsWith('0'))
        digits.chop(1);
    return text + "." + digits;
}

bool CKZVDBUpdate::readVersionText(const QString& text, double* out)
{
    // Older installations wrote the version with the machine's decimal sign.
    static const QRegularExpression number("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$");
    QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return false;
    t.replace(',', '.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (ok && out)
        *out = v;
    return ok;
}

long CKZVDBUpdate::wholeVersion(double v)
{
    // Counted in units so that 2.99999999 read from text stays below 3 and 3.0000000001 is 3.
    const qint64 units = versionUnits(v);
    return long(units >= 0 ? units / 100000 : -((-units + 99999) / 100000));
}

QString CKZVDBUpdate::mainProgramFolder()
{
    if (qgetenv("Debugging") == "True")
        return qEnvironmentVariable("KZVProgramDir");
    if (QCoreApplication::instance()) {
        const QString here = QCoreApplication::applicationDirPath();
        if (QFileInfo::exists(here + "/" + kMainProgram))
            return here;
    }
    return QString::fromUtf8(SCRIVANA_BUILD_BIN_DIR);
}

bool CKZVDBUpdate::exeVersionFromText(const QString& text, double* out)
{
    // "5.00.0003": the major version is the whole first field, the minor the two
    // characters after it, the build the last two characters.
    const int dot = text.indexOf('.');
    if (dot <= 0 || text.size() < dot + 3)
        return false;
    bool okMajor = false, okMinor = false, okBuild = false;
    const int major = text.left(dot).toInt(&okMajor);
    const int minor = text.mid(dot + 1, 2).toInt(&okMinor);
    const int build = text.right(2).toInt(&okBuild);
    if (!okMajor || !okMinor || !okBuild || major < 0 || minor < 0 || build < 0)
        return false;
    if (out)
        *out = double(qint64(major) * 100000 + minor * 1000 + build) / 100000.0;
    return true;
}

double CKZVDBUpdate::GetKZVExeVer()
{
    const QString path = mainProgramFolder() + "/" + kMainProgram;
    CFileVersionInfo info;
    info.setFullPathName(path);
    if (!info.Available() || info.FullPathName().isEmpty()) {
        emit SystemException("Error in GetKZVExeVer: couldn't get file information - is file there? " + path);
        return -1;
    }
    double v = 0;
    if (!exeVersionFromText(info.FileVersion(), &v)) {
        emit SystemException("Error in GetKZVExeVer: 13:Type mismatch");
        return -1;
    }
    return v;
}

double CKZVDBUpdate::GetDBVer(Connection* cn)
{
    if (!cn || !cn->isOpen()) {
        emit SystemException("Error in GetDBVer: 91:Object variable or With block variable not set");
        return -1;
    }
    // A catalogue or table that cannot be read is no version 0: it is an error.
    // (The rebuild reads the version while it holds the database against writers.)
    if (const QString damage = platform::db::practiceDatabaseDamage(*cn, false, false); !damage.isEmpty()) {
        emit SystemException("Error in GetDBVer: -2147467259:" + damage);
        return -1;
    }
    const QString table = cn->catalogTableName("ProgUtils");
    const QString q = "Select [Value] FROM " + cn->quoteIdentifier(table) + " Where [Key]=?";
    // Whether the key has a row, and its value (a row whose value is Null still counts).
    auto lookup = [&](const char* key, bool* found, QVariant* value) {
        platform::db::Recordset rs;
        QString err;
        if (!rs.open(*cn, q, {QString::fromLatin1(key)}, platform::db::Recordset::Static, &err)) {
            emit SystemException("Error in GetDBVer: -2147467259:" + err);
            return false;
        }
        *found = !rs.eof();
        if (*found)
            *value = rs.value(0);
        return true;
    };
    bool found = false;
    QVariant v;
    if (!lookup("DBVersion", &found, &v))
        return -1;
    if (found) {
        double d = 0;
        if (v.isNull() || !readVersionText(v.toString(), &d)) {
            emit SystemException("Error in GetDBVer: 13:Type mismatch");
            return -1;
        }
        return d;
    }
    if (!lookup("Version", &found, &v))
        return -1;
    if (!found) {
        emit SystemException("Error in GetDBVer: couldn't find database version or program version");
        return 0;
    }
    const QString old = v.toString().trimmed();
    if (old == "2.01")
        return 1;
    if (old == "2.07")
        return 2;
    return 0;
}

double CKZVDBUpdate::GetDBVerFromExeVer(Connection* rsc, double exeVersion)
{
    const QString e = versionText(exeVersion);
    if (!rsc || !rsc->isOpen()) {
        emit SystemException("Error in GetDBVerFromExeVer: error while trying to find Exe Version " + e +
                             ": Error:91:Object variable or With block variable not set");
        return -1;
    }
    bool ok = false;
    // Half a unit of tolerance: the stored doubles need not equal the computed one bit for bit.
    const QVariant v = rsc->scalar(
        "Select Max(DatabaseVersion) as MaxDatabaseVersion From KZVVersions Where ExecutableVersion<=?",
        {exeVersion + 0.000005}, &ok);
    if (!ok) {
        emit SystemException("Error in GetDBVerFromExeVer: error while trying to find Exe Version " + e +
                             ": Error:-2147467259:" + rsc->lastError());
        return -1;
    }
    if (v.isNull()) {
        emit SystemException("Error in GetDBVerFromExeVer: no records found looking for Exe Version " + e);
        return -1;
    }
    return v.toDouble();
}

void CKZVDBUpdate::CheckDatabaseVersion(Connection* cn, bool& DBMustUpdate, bool& DBCanUpdate, QString& Explanation)
{
    DBMustUpdate = false;
    DBCanUpdate = false;
    if (!cn || !cn->isOpen()) {
        Explanation = "Unable to determine version of database/executable";
        return;
    }
    // A database that cannot be read as one is damaged, not old: nothing to upgrade.
    if (const QString damage = platform::db::practiceDatabaseDamage(*cn, true); !damage.isEmpty()) {
        Explanation = platform::db::damagedDatabaseText(
            *cn, cn->databasePath().isEmpty() ? cn->serverLink().database : cn->databasePath(), damage);
        return;
    }
    const double d = GetDBVer(cn);
    const double e = GetKZVExeVer();
    const double a = GetDBVerFromExeVer(mResource.get(), e);
    const qint64 du = versionUnits(d);
    const qint64 au = versionUnits(a);
    if (au == versionUnits(-1)) {
        Explanation = "Unable to update this database (DB Version " + versionText(d) +
                      ") to a version compatable with this program (EXE Version " + versionText(e) +
                      ").  The database may not be a part of this upgrade path, or the executable may be too "
                      "new.\r\nPlease contact Scrivana technical support for assistance.";
    } else if (au == du && differsFromDefinition(cn)) {
        // Of the version the program expects, yet made before a table or
        // column was added to it: the rebuild makes every table as the
        // definition has it, and so brings what it lacks.
        DBCanUpdate = true;
        Explanation = "Minor, optional modifications have been made to the database structure.";
    } else if (au == du) {
        Explanation = "Database structure has not changed.";
    } else if (du > au) {
        // An upgrade cannot take a database back to an older structure.
        Explanation = "This database (DB Version " + versionText(d) + ") is newer than this program (EXE Version " +
                      versionText(e) + ") allows.  Please install the newer program.";
    } else if (au / 1000 == du / 1000 && du >= 0) {
        DBCanUpdate = true;
        Explanation = "Minor, optional modifications have been made to the database structure.";
    } else {
        DBMustUpdate = true;
        DBCanUpdate = true;
        Explanation = "Mandatory modifications have been made to the database";
    }
}

bool CKZVDBUpdate::differsFromDefinition(Connection* cn)
{
    if (!mDefinition)
        return false;
    for (const tableStructure& t : *mDefinition) {
        const QString table = cn->catalogTableName(t.tablename);
        if (table.isEmpty() || !bTableMatchesDefinition(cn, table, t))
            return true;
    }
    return false;
}
