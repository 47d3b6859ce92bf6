/*
 * Checks the connection text of an outside source and opens the source through SQLite, PostgreSQL
 * or ODBC. The text is first split at its semicolons into parts, and the password functions, the
 * check and the opening all work on those parts. Opening runs the check first and then picks the
 * backend by the same Driver value, so a refused text never reaches a connection. Passwords are
 * taken out of the text and handed to the server or ODBC call as a separate argument. No state is
 * kept between calls.
 */
#include "OutsideConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QStringList>

#include "Connection.h"
#include "LinkFile.h"

namespace {
// One part of a connection text: "key=value", the value possibly in braces.
struct TextPart {
    QString key;    // trimmed
    QString value;  // trimmed, braces kept
    // The part as written, without its ";". Texts are rebuilt from it so that braces and doubled
    // "}}" survive.
    QString raw;
};

// Walks the text once, gathering characters until a ";" outside braces. For example,
// "DSN=a;PWD={x;y}}z}" gives two parts, the second with the value "{x;y}}z}", which unbrace turns
// into "x;y}z". Blank parts, as from ";;", are dropped.
QList<TextPart> splitConnectionText(const QString& text)
{
    QList<TextPart> parts;
    QString current;
    bool braced = false;
    const auto flush = [&] {
        if (!current.trimmed().isEmpty()) {
            TextPart p;
            p.raw = current;
            // Only the first "=" divides, so "PWD=a=b" has the value "a=b". A part without "="
            // becomes a key with an empty value.
            const int eq = current.indexOf('=');
            p.key = (eq < 0 ? current : current.left(eq)).trimmed();
            p.value = eq < 0 ? QString() : current.mid(eq + 1).trimmed();
            parts << p;
        }
        current.clear();
    };
    // A value in braces runs to the first "}" that is not doubled: inside it
    // ";" and "=" are plain characters and "}}" stands for one "}".
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (braced) {
            current += c;
            if (c == '}') {
                if (i + 1 < text.size() && text.at(i + 1) == '}')
                    current += text.at(++i);
                else
                    braced = false;
            }
        } else if (c == '{') {
            braced = true;
            current += c;
        } else if (c == ';') {
            flush();
        } else {
            current += c;
        }
    }
    // The last part has no ";" after it; one whose brace is never closed also ends here.
    flush();
    return parts;
}

QString unbrace(const QString& v)
{
    const QString t = v.trimmed();
    if (t.size() >= 2 && t.startsWith('{') && t.endsWith('}'))
        return t.mid(1, t.size() - 2).replace("}}", "}");
    return t;
}

// The ending with a space before it also catches longer keys such as "Database Password".
bool isPasswordKey(const QString& key)
{
    const QString k = key.toLower();
    return k == "pwd" || k == "password" || k.endsWith(" password");
}

// The order of the parts decides, not that of the keys: with "Data Source=a;Database=b" the result
// is "a", whichever key is listed first. An empty value in the first match is returned as it is.
QString partValue(const QList<TextPart>& parts, const QStringList& keys)
{
    for (const TextPart& p : parts)
        for (const QString& k : keys)
            if (p.key.compare(k, Qt::CaseInsensitive) == 0)
                return unbrace(p.value);
    return {};
}

// The error text of the outside source, with the password never in it.
QString withoutSecret(QString text, const QString& password)
{
    // Replacing an empty string would put the stars between all the characters of the message.
    if (!password.isEmpty())
        text.replace(password, "****");
    return text;
}

}  // namespace

// Joins the remaining raw parts again and keeps a closing ";" if there was one: "DSN=a; PWD=x;"
// becomes "DSN=a;". A text of nothing but a password becomes empty.
QString stripConnectionPassword(const QString& connectionText, bool* stripped)
{
    if (stripped)
        *stripped = false;
    QStringList kept;
    for (const TextPart& p : splitConnectionText(connectionText)) {
        if (isPasswordKey(p.key)) {
            if (stripped)
                *stripped = true;
            continue;
        }
        kept << p.raw.trimmed();
    }
    QString out = kept.join(';');
    if (!out.isEmpty() && connectionText.trimmed().endsWith(';'))
        out += ';';
    return out;
}

QString connectionPassword(const QString& connectionText)
{
    for (const TextPart& p : splitConnectionText(connectionText))
        if (isPasswordKey(p.key))
            return unbrace(p.value);
    return {};
}

namespace {
// The file lies inside the installation root, symbolic links followed.
bool fileInsideRoot(const QString& root, const QString& file)
{
    if (root.isEmpty())
        return false;
    // Cleaning resolves ".." before the prefix is compared, and the added "/" keeps "/p2/x" from
    // counting as inside "/p".
    const QString base = QDir::cleanPath(QDir(root).absolutePath());
    const QString path = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    if (!path.startsWith(base + "/"))
        return false;
    // A path that does not exist has no canonical form, so the nearest existing folder above the
    // file is resolved in its place: for "/p/data/new.mdb" that may be "/p/data".
    QString probe = path;
    while (probe.size() > base.size() && !QFileInfo::exists(probe))
        probe = QFileInfo(probe).absolutePath();
    if (probe.size() <= base.size())
        return true;
    const QString realBase = QFileInfo(base).canonicalFilePath();
    const QString real = QFileInfo(probe).canonicalFilePath();
    return !realBase.isEmpty() && !real.isEmpty() && real.startsWith(realBase + "/");
}
}  // namespace

// The driver selects the list of permitted keys, and then each part must be on that list. The
// password is stripped beforehand, since no list names it.
QString outsideConnectionProblem(const QString& connectionText, const QString& installationRoot)
{
    const QList<TextPart> parts = splitConnectionText(stripConnectionPassword(connectionText));
    if (parts.isEmpty())
        return "the connection text names no source";
    const QString driver = partValue(parts, {"Driver"});
    QStringList allowed;
    if (driver.compare("QSQLITE", Qt::CaseInsensitive) == 0) {
        allowed = {"Driver", "Database", "Data Source", "DBQ"};
        const QString file = partValue(parts, {"Database", "Data Source", "DBQ"});
        if (file.isEmpty())
            return "the connection text names no database file";
        if (!fileInsideRoot(installationRoot, file))
            return "the database file " + file + " is outside the installation";
    } else if (driver.compare("QPSQL", Qt::CaseInsensitive) == 0) {
        allowed = {"Driver", "Host", "Server", "Port", "Database", "UID", "User ID", "User"};
    } else if (!driver.isEmpty()) {
        // The ODBC driver manager loads whatever shared library a DRIVER= part names.
        return "the connection text names a driver (" + driver +
               "); name a data source configured in the system's odbc.ini (DSN=...) instead";
    } else {
        // "Driver=" with an empty value also lands here and is then refused, because this list
        // lacks Driver. Provider is permitted because opening drops it.
        allowed = {"DSN", "UID", "User ID", "Provider"};
        if (partValue(parts, {"DSN"}).isEmpty())
            return "the connection text names no data source (DSN=...)";
    }
    for (const TextPart& p : parts) {
        bool ok = false;
        for (const QString& k : allowed)
            ok = ok || p.key.trimmed().compare(k, Qt::CaseInsensitive) == 0;
        if (!ok)
            return "the connection text may not hold the part " + p.key.trimmed() + "=";
    }
    return {};
}

std::shared_ptr<platform::db::Connection> openOutsideConnection(const QString& connectionText,
                                                                const QString& password,
                                                                const QString& installationRoot, QString* error)
{
    const QString problem = outsideConnectionProblem(connectionText, installationRoot);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return nullptr;
    }
    // A password inside the text is discarded here; only the argument counts.
    const QString text = stripConnectionPassword(connectionText);
    const QList<TextPart> parts = splitConnectionText(text);
    const QString driver = partValue(parts, {"Driver"});
    auto cn = std::make_shared<platform::db::Connection>();
    // Reading the outside source stays within the answer limit, long work or not.
    cn->setOutsideSource(true);
    bool ok = false;
    if (driver.compare("QSQLITE", Qt::CaseInsensitive) == 0) {
        // The same keys in the same order as in the check, so the file opened is the one that was
        // checked.
        const QString file = partValue(parts, {"Database", "Data Source", "DBQ"});
        ok = !file.isEmpty() && cn->openFile(file, false);
    } else if (driver.compare("QPSQL", Qt::CaseInsensitive) == 0) {
        platform::db::ServerLink link;
        link.host = partValue(parts, {"Host", "Server"});
        const QString port = partValue(parts, {"Port"});
        // Without a Port part, the link keeps its own default.
        if (!port.isEmpty())
            link.port = port.toInt();
        link.database = partValue(parts, {"Database"});
        ok = cn->openServer(link, partValue(parts, {"UID", "User ID", "User"}), password);
    } else {
        // ADO's provider name means nothing to the ODBC driver manager.
        QStringList kept;
        for (const TextPart& p : parts)
            if (p.key.compare("Provider", Qt::CaseInsensitive) != 0)
                kept << p.raw.trimmed();
        ok = !kept.isEmpty() && cn->openOdbc(kept.join(';'), QString(), password);
    }
    if (!ok) {
        // The driver's message may quote the password, so it is masked before it reaches the
        // caller.
        if (error)
            *error = withoutSecret(cn->lastError().isEmpty() ? QString("the connection text names no source")
                                                             : cn->lastError(),
                                   password);
        return nullptr;
    }
    return cn;
}

