/*
 * Turns a library's Key=Value description into the text of the list file, and splits such a text
 * back into fields. readLibraryInfo fills a LibraryInfo, setupListText checks and lays it out, and
 * writeSetupList stores the resulting bytes. The checks mirror the splitting rules of
 * readListFields, so a value that passes them comes back unchanged. The functions that can fail
 * return false and put the reason in the error string, which may be null.
 */
#include "LibrarySetupList.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

namespace scrivlib {

namespace {
void setListError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Empty when the value comes back from the installer's reader as written.
QString listValueProblem(const QString& what, const QString& value)
{
    if (value.isEmpty())
        return what + " is empty";
    // Either character ends a field in readListFields: "Foot, Ankle" would come back as "Foot",
    // and "Ankle" would push each later field one place on.
    if (value.contains(',') || value.contains('\r') || value.contains('\n'))
        return what + " holds a comma or a line break";
    // Only the first character counts, because the reader skips leading blanks and takes an
    // opening quote as a delimiter; a blank or quote further in is kept.
    if (value.startsWith(' ') || value.startsWith('\t') || value.startsWith('"'))
        return what + " begins with a blank or a double quote";
    return {};
}
}  // namespace

bool readLibraryInfo(const QString& path, LibraryInfo& info, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        setListError(error, "cannot read " + path);
        return false;
    }
    // Values from an earlier use must not show through for keys this file lacks. A file that
    // cannot be opened leaves the caller's struct as it was, while a bad line leaves it partly
    // filled.
    info = LibraryInfo();
    bool haveVersion = false;
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        const int eq = line.indexOf('=');
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        // Everything after the first '=' is the value, untrimmed: "StubName= abc" keeps its blank
        // and is refused later by setupListText. Only the version is trimmed, and a repeated key
        // overwrites the earlier one.
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (key == "Specialty")
            info.specialty = value;
        else if (key == "StubName")
            info.stubName = value;
        else if (key == "Industry")
            info.industry = value;
        else if (key == "Version") {
            info.version = QLocale::c().toDouble(value.trimmed(), &haveVersion);
            if (!haveVersion) {
                setListError(error, path + QString(": line %1: the version is not a number").arg(i + 1));
                return false;
            }
        } else {
            setListError(error, path + QString(": line %1: expected Specialty, Version, StubName or Industry").arg(i + 1));
            return false;
        }
    }
    // Version is the only key whose absence is noticed here; the other three stay empty and are
    // refused by setupListText.
    if (!haveVersion) {
        setListError(error, path + ": no Version line");
        return false;
    }
    return true;
}

QString formatLibraryVersion(double version)
{
    return QLocale::c().toString(version, 'f', 3);
}

bool setupListText(const LibraryInfo& info, QByteArray& text, QString* error)
{
    // Each later check runs only while no problem is set, so the first one found is the one
    // reported.
    QString problem = listValueProblem("the specialty", info.specialty);
    if (problem.isEmpty() && info.specialty.contains('\''))
        problem = "the specialty holds an apostrophe";
    if (problem.isEmpty() && info.specialty.size() > 25)
        problem = "the specialty is longer than 25 characters";
    if (problem.isEmpty())
        problem = listValueProblem("the industry", info.industry);
    if (problem.isEmpty() && !QRegularExpression("^[A-Za-z0-9_-]{1,64}$").match(info.stubName).hasMatch())
        problem = "the stub name must be a plain file name of letters, digits, '_' or '-'";
    if (problem.isEmpty() && (!std::isfinite(info.version) || info.version <= 0))
        problem = "the version must be a number above 0";
    if (!problem.isEmpty()) {
        setListError(error, problem);
        return false;
    }
    const QString crlf = "\r\n";
    text = (info.specialty + crlf + formatLibraryVersion(info.version) + crlf + info.stubName + crlf +
            info.industry + crlf)
               .toUtf8();
    return true;
}

bool writeSetupList(const QString& path, const LibraryInfo& info, QString* error)
{
    QByteArray text;
    if (!setupListText(info, text, error))
        return false;
    QSaveFile f(path);
    // QSaveFile replaces the target only at commit, so a failed open or write leaves an older list
    // file in place.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        setListError(error, "cannot write " + path);
        return false;
    }
    return true;
}

QStringList readListFields(const QByteArray& bytes, int count)
{
    const QString text = QString::fromUtf8(bytes);
    QStringList fields;
    int i = 0;
    const int n = text.size();
    auto atLineEnd = [&](int k) { return k < n && (text[k] == '\r' || text[k] == '\n'); };
    // CR, LF and CR LF each count as one line end, so an empty line gives one empty field.
    auto skipLineEnd = [&]() {
        if (i < n && text[i] == '\r')
            ++i;
        if (i < n && text[i] == '\n')
            ++i;
    };
    // A separator at the very end adds no field: "a," gives just "a". With a quoted field, "a, b"
    // x,c gives a, b and then c.
    while (fields.size() < count && i < n) {
        while (i < n && (text[i] == ' ' || text[i] == '\t'))
            ++i;
        QString field;
        if (i < n && text[i] == '"') {
            const int close = text.indexOf('"', i + 1);
            // A quote that is never closed takes the whole rest of the text, line ends included.
            const int end = close < 0 ? n : close;
            field = text.mid(i + 1, end - i - 1);
            i = close < 0 ? n : close + 1;
            // What follows the closing quote up to the separator is dropped.
            while (i < n && text[i] != ',' && !atLineEnd(i))
                ++i;
        } else {
            const int start = i;
            while (i < n && text[i] != ',' && !atLineEnd(i))
                ++i;
            field = text.mid(start, i - start);
        }
        if (i < n && text[i] == ',')
            ++i;
        else
            skipLineEnd();
        fields << field;
    }
    return fields;
}

}  // namespace scrivlib
