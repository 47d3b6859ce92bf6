/*
 * Turns the list file of a delivery folder into four text values and checks the names and paths
 * built from them. findSetupList gives the path, readSetupList loads the text and splits it with
 * readFields, and parseVersion makes a number of the version field. Reading does not judge the
 * values: a caller runs the name checks and pathStaysInside itself before it uses them. The
 * functions share no state; each hands its result back through its return value and its reference
 * or pointer parameters.
 */
#include "SetupList.h"

#include "CKZVDBUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <charconv>
#include <cmath>

namespace setuplist {

namespace {
// A list file is a few short lines; anything past this is not one of ours.
constexpr qint64 kMaxListBytes = 64 * 1024;

bool isLineEnd(QChar c) { return c == '\r' || c == '\n'; }

// Moves past one line end ("\r\n", "\n" or "\r").
void skipLineEnd(const QString& text, int& pos)
{
    // Both tests are optional, so "\r\n" counts as one line end, while "\n\r" counts as two and
    // leaves an empty field between them.
    if (pos < text.size() && text[pos] == '\r')
        ++pos;
    if (pos < text.size() && text[pos] == '\n')
        ++pos;
}
}  // namespace

QString findFileNoCase(const QString& folder, const QString& name)
{
    const QDir dir(folder);
    // The exact spelling is tried first, so it wins over other spellings in the folder.
    if (QFileInfo(dir.filePath(name)).isFile())
        return dir.filePath(name);
    // Sorting by name makes the choice repeatable when several spellings exist.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& e : entries) {
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(e);
    }
    return {};
}

QString findSetupList(const QString& folder) { return findFileNoCase(folder, QStringLiteral("Setup.LST")); }

QStringList readFields(const QString& text, int count, bool* complete)
{
    QStringList fields;
    int pos = 0;
    // With count 3, the text A, "B,C" x\r\nD gives A, then B,C (the comma is inside quotes and the
    // x is dropped), then D.
    while (fields.size() < count) {
        // Text that ends right after a delimiter yields no further field: "a,b,c," holds three,
        // not four.
        if (pos >= text.size())
            break;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        QString field;
        if (pos < text.size() && text[pos] == '"') {
            const int close = text.indexOf('"', pos + 1);
            if (close < 0) {
                // Without a closing quote the rest of the text, line ends included, becomes this
                // field and the loop ends.
                field = text.mid(pos + 1);
                pos = text.size();
            } else {
                field = text.mid(pos + 1, close - pos - 1);
                pos = close + 1;
                // Whatever stands between the closing quote and the delimiter is dropped.
                while (pos < text.size() && text[pos] != ',' && !isLineEnd(text[pos]))
                    ++pos;
            }
        } else {
            const int start = pos;
            while (pos < text.size() && text[pos] != ',' && !isLineEnd(text[pos]))
                ++pos;
            // Blanks at the end of an unquoted field are kept; parseVersion trims them for itself.
            field = text.mid(start, pos - start);
        }
        // Just one delimiter is consumed, so "a,,b" keeps its empty middle field.
        if (pos < text.size()) {
            if (text[pos] == ',')
                ++pos;
            else
                skipLineEnd(text, pos);
        }
        fields << field;
    }
    // Only the number of fields counts here; empty ones count too.
    if (complete)
        *complete = fields.size() == count;
    return fields;
}

bool readSetupList(const QString& path, LibraryList& list, ReadError& error)
{
    // Cleared first, so a failed read cannot leave values of an earlier file behind.
    list = LibraryList();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = {53, "File not found"};
        return false;
    }
    QString text = QString::fromUtf8(f.read(kMaxListBytes));
    f.close();
    // A byte order mark left in place would become part of the specialty.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    bool complete = false;
    const QStringList fields = readFields(text, 4, &complete);
    // The order is that of the file. readFields returns at most the four fields asked for, so the
    // index stays in range; they are stored before the check below so that a short file still
    // shows what it held.
    QString* targets[] = {&list.specialty, &list.versionText, &list.stubName, &list.industry};
    for (int i = 0; i < fields.size(); ++i)
        *targets[i] = fields[i];
    if (!complete) {
        error = {62, "Input past end of file"};
        return false;
    }
    return true;
}

bool parseVersion(const QString& text, float& version)
{
    QLocale c = QLocale::c();
    // Group separators are rejected, so "1,000" fails instead of being read as 1000.
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    bool ok = false;
    const float v = c.toFloat(text.trimmed(), &ok);
    // "inf" or "nan" may convert without an error, hence the second test. On failure `version`
    // keeps its old value.
    if (!ok || !std::isfinite(v))
        return false;
    version = v;
    return true;
}

QString versionText(float version)
{
    char buf[64];
    // Without a precision argument to_chars writes the shortest digits that read back as the same
    // float, so 2.1f gives "2.1" and not the longer digits of its double value.
    const auto res = std::to_chars(buf, buf + sizeof buf, version);
    if (res.ec != std::errc())
        return QLocale::c().toString(version, 'g', 9);
    // to_chars writes no terminating zero; the length comes from the end pointer.
    return QString::fromLatin1(buf, int(res.ptr - buf));
}

bool isPlainStubName(const QString& stub, QString* why)
{
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (stub.trimmed().isEmpty())
        return refuse("the stub name is empty");
    // These two consist only of characters that the last message below allows, so they are refused
    // by name.
    if (stub == "." || stub == "..")
        return refuse("the stub name \"" + stub + "\" is not a plain file name");
    if (stub.contains('/') || stub.contains('\\'))
        return refuse("the stub name \"" + stub + "\" holds a folder separator; it must be a plain file name");
    // The reason leaves the name out, so the control character does not travel on into a message
    // or log.
    for (const QChar c : stub) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return refuse("the stub name holds a control character; it must be a plain file name");
    }
    // The one rule of stub names, which the schema library applies again.
    if (!CKZVDBUpdate::bIsValidStubName(stub))
        return refuse("the stub name \"" + stub +
                      "\" may hold only letters, digits, blanks, \".\", \"-\" and \"_\" (at most 64)");
    return true;
}

bool isPlainSpecialtyName(const QString& specialty, QString* why)
{
    // The specialty names installed rows and the installed-library records
    // ("<specialty>Templates"): the same rule as a library's stub name.
    if (CKZVDBUpdate::bIsValidStubName(specialty))
        return true;
    if (why)
        *why = "the specialty \"" + specialty +
               "\" may hold only letters, digits, blanks, \".\", \"-\" and \"_\" (at most 64)";
    return false;
}

bool pathStaysInside(const QString& folder, const QString& path)
{
    const QDir base(folder);
    const QString root = QDir::cleanPath(base.absolutePath());
    // An absolute path is taken as it is, a relative one is put after the folder, and ".." is then
    // resolved in the text: "../x" under "/lib" becomes "/x" and fails.
    const QString full = QDir::cleanPath(base.absoluteFilePath(path));
    // The closing slash keeps "/lib2/a" from passing as part of "/lib". The folder itself does not
    // count as inside.
    const QString prefix = root.endsWith('/') ? root : root + '/';
    if (!full.startsWith(prefix) || full.size() == prefix.size())
        return false;
    // What exists must stay inside once links are followed, too.
    const QFileInfo fi(full);
    // exists() is false for a link whose target is gone, so isSymLink() is asked too; such a link
    // has no canonical path and is refused.
    if (fi.exists() || fi.isSymLink()) {
        const QString canonRoot = QFileInfo(root).canonicalFilePath();
        const QString canonFull = fi.canonicalFilePath();
        if (canonRoot.isEmpty() || canonFull.isEmpty())
            return false;
        const QString canonPrefix = canonRoot.endsWith('/') ? canonRoot : canonRoot + '/';
        if (!canonFull.startsWith(canonPrefix))
            return false;
    }
    return true;
}

}  // namespace setuplist
