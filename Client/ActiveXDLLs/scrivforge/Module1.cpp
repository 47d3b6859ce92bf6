/*
 * Keeps the state that the customizer's window, records and editors share, with the helpers that
 * work on it. setHostConnection() has to come before getConnection(), which accepts the host's
 * connection only after checking it. A connection given to setOwnConnection() takes precedence in
 * GetGlobalConnection() until shutDownConnection() closes it. The class look-ups and readRows() go
 * through gCustVars->Connection() instead and give an empty result when there is none. Window
 * placements are stored in twips and turned into pixels only when a form is moved or resized.
 */
#include "Module1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "SQLData.h"
#include "startup/mainModuleProcs.h"
#include "modLogs.h"
#include "AppInfo.h"
#include "settings.h"
#include "ui.h"

namespace scrivforge {

QString gDatabasePath;
QString gCurrentTable;
QString& gContentTable = gCurrentTable;
bool gWindowInitialized = false;
QString gUserName;
QString gSharedDir;
QString gProgDir;
int gUseMode = 0;
std::unique_ptr<CScrivforgeVars> gCustVars = std::make_unique<CScrivforgeVars>();

const char* const kNeedsAdminText = "Changing the library needs administrator rights.";

namespace {
const char* const kApp = "scrivforge.dll";
// The host's connection is the host's: held weakly, so that it ends with its owner.
std::weak_ptr<platform::db::Connection> gHostConnection;
// The host's connection once getConnection() has accepted it; being weak, it gives null as soon as
// the last owner lets go.
std::weak_ptr<platform::db::Connection> gConnection;
// The connection the customizer opened itself (closed on shut-down).
platform::db::ConnectionPtr gOwnConnection;

// Canonical paths resolve links and "..", but exist only for files that are there. If either is
// missing, the cleaned absolute paths are compared: "/data/x/../lib.db" then still equals
// "/data/lib.db", while links are not followed. An empty path matches nothing, not even another
// empty one.
bool samePath(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}
}  // namespace

namespace Module1 {
void setHostConnection(const platform::db::ConnectionPtr& cn) { gHostConnection = cn; }
void setOwnConnection(const platform::db::ConnectionPtr& cn) { gOwnConnection = cn; }
}  // namespace Module1

platform::db::ConnectionPtr getConnection()
{
    // The setting is read again on every call, and gDatabasePath takes its value even when the
    // connection is then refused.
    gDatabasePath = GetSetting("scrivmain.exe", "Startup", "THE_DATABASE", "");
    // The host's connection is taken only when it is open on the database the
    // setting names: the customizer never opens one without an account.
    const platform::db::ConnectionPtr host = gHostConnection.lock();
    if (gDatabasePath.isEmpty() || !host || host->State() != 1 || !samePath(host->databasePath(), gDatabasePath)) {
        ui::MsgBox("Unable to open main KZV database.", ui::OKOnly);
        return nullptr;
    }
    gConnection = host;
    return host;
}

void shutDownConnection()
{
    // Closed explicitly, because dropping this pointer would leave the connection open while
    // others still share it. The host's connection is only let go, here and in gCustVars.
    if (gOwnConnection) {
        gOwnConnection->close();
        gOwnConnection.reset();
    }
    gConnection.reset();
    if (gCustVars)
        gCustVars->releaseConnection();
}

platform::db::ConnectionPtr GetGlobalConnection()
{
    if (gOwnConnection)
        return gOwnConnection;
    return gConnection.lock();
}

// Each step of the condition runs only if the one before succeeded: the private file has to exist
// before any text is appended to it. A reason given by createPrivateFile goes into the message;
// otherwise the file's own error text does.
void vWriteErrorLog(const QString& message)
{
    const QString line = "User " + gUserName + " " + generalDateTime() + " " + message + "\r\n";
    // A practice folder that is away (a share's empty mount point) takes no
    // file: the line goes to the user's own log folder, as the daily log's do.
    const QString path = gSharedDir.isEmpty() ? QString() : appinfo::errorLogPathIn(gSharedDir, gSharedDir);
    QString why;
    QFile f(path);
    // The log may carry patient text: it is the owner's (or the practice group's) only.
    if (gSharedDir.isEmpty() || !platform::settings::createPrivateFile(path, &why) || !f.open(QIODevice::Append) ||
        f.write(line.toUtf8()) < 0) {
        ui::MsgBox("Error writing to Error Log File! \nThis Error - " + QString::number(int(f.error())) + " " +
                       (why.isEmpty() ? f.errorString() : why),
                   ui::OKOnly);
    }
}

int clampTwips(double twips)
{
    // NaN is caught first, since it has no meaningful rounding. Other values are rounded, halves
    // away from zero, and then limited: 12.5 gives 13 and 40000 gives 32767.
    if (std::isnan(twips))
        return 0;
    return int(std::clamp(std::lround(twips), -32768L, 32767L));
}

// The size and position are the caller's, in twips; the form is asked only for its state, stored
// as 0 normal, 1 minimized or 2 maximized. Without a form the state is 0.
void vSaveFormPosition(QWidget* form, const QString& section, int width, int height, int left, int top)
{
    int state = 0;
    if (form) {
        if (form->isMinimized())
            state = 1;
        else if (form->isMaximized())
            state = 2;
    }
    SaveSetting(kApp, section, "chld1WindowState", QString::number(state));
    SaveSetting(kApp, section, "chld1Width", QString::number(clampTwips(width)));
    SaveSetting(kApp, section, "chld1Height", QString::number(clampTwips(height)));
    SaveSetting(kApp, section, "chld1Left", QString::number(clampTwips(left)));
    SaveSetting(kApp, section, "chld1Top", QString::number(clampTwips(top)));
}

void vRestoreFormPosition(QWidget* form, const QString& section)
{
    if (!form)
        return;
    QApplication::processEvents();
    bool ok = false;
    const int state = GetSetting(kApp, section, "chld1WindowState", "").toInt(&ok);
    // A state that was never stored does not parse as a number, and the window then keeps the
    // state it has.
    if (ok) {
        if (state == 2)
            form->setWindowState(Qt::WindowMaximized);
        else if (state == 1)
            form->setWindowState(Qt::WindowMinimized);
        else
            form->setWindowState(Qt::WindowNoState);
    }
    // Stored values are twips and are converted; the fallback is already in pixels and is returned
    // as it is. The results are applied without a check against the screen, which
    // vPlaceFromStoredPosition does.
    auto read = [&](const char* key, int current) {
        bool good = false;
        const double v = GetSetting(kApp, section, key, "").toDouble(&good);
        return good ? twipsToPixels(clampTwips(v)) : current;
    };
    const QRect g = form->geometry();
    const int left = read("chld1Left", g.x());
    const int top = read("chld1Top", g.y());
    const int height = read("chld1Height", g.height());
    const int width = read("chld1Width", g.width());
    form->move(left, top);
    form->resize(width, height);
}

void vPlaceFromStoredPosition(QWidget* form, const QString& section, const QRect& current, int minWidth,
                              int minHeight)
{
    // Here the fallback is in twips as well, so that all the limits below compare one unit; pixels
    // come back only in the last two calls.
    auto read = [&](const char* key, int currentTwips) {
        bool ok = false;
        const double v = GetSetting(kApp, section, key, "").toDouble(&ok);
        return ok ? clampTwips(v) : currentTwips;
    };
    int left = read("chld1Left", pixelsToTwips(current.x()));
    int top = read("chld1Top", pixelsToTwips(current.y()));
    int width = read("chld1Width", pixelsToTwips(current.width()));
    int height = read("chld1Height", pixelsToTwips(current.height()));
    QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    const QRect avail = s ? s->availableGeometry() : QRect(0, 0, 1920, 1080);
    const int screenW = pixelsToTwips(avail.width()), screenH = pixelsToTwips(avail.height());
    // The size is settled before the position, because centring uses it. On a screen 28800 twips
    // wide, a window of 9600 with a stored left of -50 goes to (28800 - 9600) / 2 = 9600.
    if (width < minWidth || width > screenW)
        width = minWidth;
    if (height < minHeight || height > screenH)
        height = minHeight;
    if (left < 0 || left > screenW)
        left = (screenW - width) / 2;
    if (top < 0 || top > screenH)
        top = (screenH - height) / 2;
    form->resize(twipsToPixels(width), twipsToPixels(height));
    form->move(twipsToPixels(left), twipsToPixels(top));
}

QString floatText(float v)
{
    char buf[64];
    // The float itself is passed, not a double: to_chars gives the fewest digits that read back as
    // the same value, and 1.2f widened first would come out as 1.2000000476837158.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return r.ec == std::errc() ? QString::fromLatin1(buf, int(r.ptr - buf)) : QString::number(double(v));
}

// "O'Neil" becomes "O''Neil". A value bound as a query parameter must not pass through here, or
// the doubled quote becomes part of the value.
QString szDoubleQuotes(const QString& text)
{
    QString t = text;
    return t.replace("'", "''");
}

QString getClsDsplyNm(const QString& className)
{
    if (!gCustVars || !gCustVars->Connection())
        return QString();
    SQLData rs;
    // Eof() is asked only after the query has succeeded. A failed query and an unknown class both
    // give the empty text, so a caller cannot tell them apart.
    if (!rs.SQL(gCustVars->Connection(), "select displayName from Classes where className=? and specialty=?", 0, 0,
                {className, gCustVars->Specialty()}) ||
        rs.Eof())
        return QString();
    return rs.Data("displayName").toString();
}

QString getItmClsNm(const QString& displayName)
{
    if (!gCustVars || !gCustVars->Connection())
        return QString();
    SQLData rs;
    if (!rs.SQL(gCustVars->Connection(), "select * from Classes where displayName=? and specialty=?", 0, 0,
                {displayName, gCustVars->Specialty()}) ||
        rs.Eof())
        return QString();
    // An empty display name identifies no class, so a row matched by one is not taken.
    if (rs.Data("displayName").toString().isEmpty())
        return QString();
    return rs.Data("className").toString();
}

CustRows FilterField(const CustRows& rows, const QString& fieldName, const QString& value)
{
    CustRows out;
    for (const QVariantMap& row : rows) {
        // The map's own lookup minds letter case, so the keys are walked instead. The first key
        // that matches decides the row: with the value "car", "Cardiology" is kept and "Oncology"
        // is not. A row without the column is left out.
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            if (it.key().compare(fieldName, Qt::CaseInsensitive) == 0) {
                if (it.value().toString().startsWith(value, Qt::CaseInsensitive))
                    out << row;
                break;
            }
        }
    }
    return out;
}

// Rows are keyed by the column names the query returns. If two columns share a name the later one
// replaces the earlier, so joined queries need distinct names. An empty list can mean no rows, no
// connection or a failed query.
CustRows readRows(const QString& sql, const QVariantList& params)
{
    CustRows rows;
    if (!gCustVars || !gCustVars->Connection())
        return rows;
    SQLData rs;
    if (!rs.SQL(gCustVars->Connection(), sql, 0, 0, params))
        return rows;
    const int n = rs.FieldCount();
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << rs.Fields(i).Name;
    while (!rs.Eof()) {
        QVariantMap row;
        for (int i = 0; i < n; ++i)
            row.insert(names.at(i), rs.Data(i));
        rows << row;
        rs.NextRow();
    }
    return rows;
}

QString szChangeRefusalText()
{
    const platform::db::ConnectionPtr cn = gCustVars ? gCustVars->Connection() : nullptr;
    // An away practice folder is named first, since administrator rights would not help then;
    // without a connection the general text is used.
    if (const QString away = cn ? cn->awayPracticeFolder() : QString(); !away.isEmpty())
        return platform::settings::practiceFolderAwayText(away) +
               " The library can be changed once the practice folder is there again.";
    return kNeedsAdminText;
}

bool canChangeLibrary(bool showMessage)
{
    // Without gCustVars the change is refused. Passing false for showMessage asks the question
    // silently.
    if (gCustVars && gCustVars->CanChange())
        return true;
    if (showMessage)
        ui::MsgBox(szChangeRefusalText(), ui::OKOnly);
    return false;
}

QString likeLiteral(const QString& text)
{
    QString t = text;
    // The backslash is escaped first; done later, it would double the ones just added for "%" and
    // "_". "5%" becomes "5\%". Wildcards around the text are left to the caller, who adds them
    // afterwards.
    t.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
    return t;
}

}  // namespace scrivforge
