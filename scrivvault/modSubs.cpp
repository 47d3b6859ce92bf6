/*
 * Works out dated attachment names and offers small text and settings helpers. A new name is a
 * stem of prefix and today's date plus a counter one above the highest found for that stem, in the
 * folder and, given an open connection, in the attachment rows. Nothing is reserved: the same name
 * comes back until a file or a row holds it.
 */
#include "modSubs.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QLocale>
#include <cmath>

#include "Connection.h"
#include "Globals.h"
#include "SQLData.h"
#include "modLogs.h"
#include "settings.h"

namespace vault {

namespace {
// LIKE pattern of a literal prefix.
QString likePrefix(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        // The backslash is the ESCAPE character of the query that takes this pattern, so it is
        // escaped too: a_b becomes a\_b%.
        if (c == '\\' || c == '%' || c == '_')
            out += '\\';
        out += c;
    }
    return out + "%";
}
}  // namespace

QString attachmentStem(const QString& prefix)
{
    return prefix + "-" + QLocale::c().toString(QDate::currentDate(), "yyyyMMdd") + "-";
}

QString attachmentName(const QString& stem, int counter)
{
    // Pads but never cuts: 7 gives 007, while 1000 would give four digits, which attachmentCounter
    // would read back as 100.
    return stem + QString::number(counter).rightJustified(3, '0');
}

int attachmentCounter(const QString& name, const QString& stem)
{
    // Case is ignored, so a file whose name differs only in case still takes its counter. After
    // the stem, 012.tif gives 12, 01a gives 1, and no digit gives 0.
    if (!name.startsWith(stem, Qt::CaseInsensitive))
        return 0;
    const QString three = name.mid(stem.size(), 3);
    int i = 0;
    while (i < three.size() && three.at(i).isDigit() && three.at(i).unicode() < 128)
        ++i;
    return three.left(i).toInt();
}

short szNewAttachmentFileName(const QString& prefix, const QString& folder, QString& name,
                              platform::db::Connection* cn)
{
    const QString stem = attachmentStem(prefix);
    int last = 0;
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& f : files)
        last = qMax(last, attachmentCounter(f, stem));
    if (cn && cn->isOpen()) {
        SQLData q;
        if (q.SQL(cn, "SELECT [Filename] FROM [Attachment] WHERE [Filename] LIKE ? ESCAPE '\\'", 0, 0,
                  {likePrefix(stem)})) {
            while (!q.Eof()) {
                last = qMax(last, attachmentCounter(q.Data("Filename").toString(), stem));
                q.NextRow();
            }
            q.CloseRS();
        }
    }
    // Gaps are not refilled: with 001 and 005 taken the next is 006, and a single 999 ends the
    // day's names.
    if (last >= 999) {
        name.clear();
        return -1;
    }
    name = attachmentName(stem, last + 1);
    return 0;
}

QString szFileSizeText(const QVariant& path)
{
    const QFileInfo fi(path.toString());
    if (path.isNull() || !fi.isFile() || !fi.isReadable())
        return "0 Bytes";
    const qint64 size = fi.size();
    if (size < 1024)
        return QString::number(size) + " Bytes";
    // Rounded to four decimals: 10000 bytes are 9.765625, shown as 9.7656.
    const double kb = std::round(size / 1024.0 * 10000.0) / 10000.0;
    QString text = QLocale::c().toString(kb, 'f', 4);
    while (text.endsWith('0'))
        text.chop(1);
    // The point stops the loop above from eating zeros of the whole part: 10240 bytes go from
    // 10.0000 to 10. and then to 10.
    if (text.endsWith('.'))
        text.chop(1);
    return text + " KB";
}

QString szGetExtension(const QVariant& fileName)
{
    if (fileName.isNull())
        return QString();
    const QString name = fileName.toString();
    const int dot = name.lastIndexOf('.');
    if (dot < 0)
        return QString();
    const QString after = name.mid(dot + 1);
    // The last point belongs to a folder's name, as in a.b/c, so the file has no extension.
    if (after.contains('\\') || after.contains('/'))
        return QString();
    return after;
}

QString szFilterChars(const QVariant& text)
{
    if (text.isNull())
        return QString();
    QString out;
    for (const QChar c : text.toString()) {
        const ushort u = c.unicode();
        if (u == ' ' || (u >= 40 && u <= 46) || (u >= 48 && u <= 58) || (u >= 'A' && u <= 'Z') || u == '\\' ||
            (u >= 'a' && u <= 'z'))
            out += c;
    }
    return out;
}

QString workstationNameFor(const QString& hostName)
{
    // The computer name is one label of at most 15 characters.
    const QString label = hostName.section('.', 0, 0).left(15);
    // The cut comes before the filter, so dropped characters become blanks at the end:
    // front_desk.local gives frontdesk and six blanks.
    return szFilterChars(label).leftJustified(15, ' ');
}

void szGetWorkstationName(QString& name) { name = workstationNameFor(QSysInfo::machineHostName()); }

bool bRegistryKey(const QString& key, const QString& subPath)
{
    QString path = key + subPath;
    path.replace('\\', '/');
    // Repeated because one pass can leave a double slash behind, as with four in a row.
    while (path.contains("//"))
        path.replace("//", "/");
    if (path.startsWith('/'))
        path.remove(0, 1);
    if (path.isEmpty() || !platform::settings::machineHasApplication(path)) {
        vaultLog().add("bRegistryKey", "unable to open the registry...", 2);
        return true;
    }
    return false;
}

}  // namespace vault
