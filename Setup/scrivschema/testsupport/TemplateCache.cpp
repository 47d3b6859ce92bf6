/*
 * Keeps installations built once per run as folders in the run's cache and hands them out by key.
 * obtain turns the key text into a name, returns the recorded template if there is one, and
 * otherwise builds it under a lock and writes the record last. Everything processes share lies in
 * the cache folder: the template's tree, its .ini record, its .lock and its .key text. The
 * fingerprint functions supply text for keys, and copyTree gives a caller a tree of its own, so
 * that the template stays as it was built.
 */
#include "TemplateCache.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QStringList>
#include <algorithm>

namespace testinst {

QString TemplateCache::folder()
{
    // A variable that is unset, or that names something other than an existing folder, counts as
    // no cache.
    const QString dir = qEnvironmentVariable("SCRIVANA_TESTINST_CACHE");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        return {};
    return QDir(dir).absolutePath();
}

QString TemplateCache::fileFingerprint(const QString& path)
{
    const QFileInfo fi(path);
    // A missing file gets a line of its own, so the key changes once the file appears.
    if (!fi.exists())
        return path + " missing\n";
    return QString("%1 %2 %3\n")
        .arg(fi.absoluteFilePath())
        .arg(fi.size())
        .arg(fi.lastModified().toMSecsSinceEpoch());
}

QString TemplateCache::treeFingerprint(const QString& dir)
{
    QStringList lines;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        lines << QString("%1 %2 %3")
                     .arg(QDir(dir).relativeFilePath(fi.filePath()))
                     .arg(fi.size())
                     .arg(fi.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order; unsorted, the same tree could give two different keys.
    std::sort(lines.begin(), lines.end());
    return QDir(dir).absolutePath() + "\n" + lines.join('\n') + "\n";
}

bool TemplateCache::copyTree(const QString& from, const QString& to, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(to))
        return fail("Cannot create the folder " + to);
    const QDir source(from);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // A folder is met before what lies in it. Setting the modes from the back therefore reaches a
    // subfolder before its parent can lose the permission to enter it.
    QList<QPair<QString, QFile::Permissions>> folders;
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        const QString target = to + "/" + source.relativeFilePath(path);
        if (fi.isDir()) {
            if (!QDir().mkpath(target))
                return fail("Cannot create the folder " + target);
            folders.append({target, fi.permissions()});
            continue;
        }
        // Written in place (no temporary file and rename as QFile::copy does):
        // the files are small, and the private ones get their mode before their content.
        QDir().mkpath(QFileInfo(target).path());
        QFile in(path), outFile(target);
        if (!in.open(QIODevice::ReadOnly))
            return fail("Cannot read " + path);
        // The mode is set on a file already open for writing, so a read-only mode does not stop
        // the write below.
        if (!outFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || !outFile.setPermissions(fi.permissions()))
            return fail("Cannot write " + target);
        const QByteArray bytes = in.readAll();
        // write may only fill a buffer, so a full disk can show first at the flush.
        if (outFile.write(bytes) != bytes.size() || !outFile.flush())
            return fail("Cannot write " + target);
    }
    // Folders last: a folder without write permission would refuse its files.
    for (auto f = folders.crbegin(); f != folders.crend(); ++f)
        QFile::setPermissions(f->first, f->second);
    return true;
}

bool TemplateCache::obtain(const QString& kind, const QString& keyText, const Builder& build, Entry* out,
                           QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString cache = folder();
    if (cache.isEmpty())
        return fail("There is no template cache folder for this run.");
    // The first 32 of the digest's 64 hex digits are kept: kind "ti" gives "ti-" and 32 digits, 35
    // characters in all.
    const QString name =
        kind + "-" + QCryptographicHash::hash(keyText.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString base = cache + "/" + name;
    const QString record = cache + "/" + name + ".ini";

    const auto read = [&]() {
        QSettings r(record, QSettings::IniFormat);
        // Without the ready mark the record counts as absent, and *out is left untouched.
        if (r.value("ready").toString() != "yes")
            return false;
        out->base = r.value("base").toString();
        out->values.clear();
        r.beginGroup("values");
        for (const QString& k : r.childKeys())
            out->values.insert(k, r.value(k).toString());
        r.endGroup();
        return true;
    };
    // The usual way out once the template exists: no lock is taken.
    if (QFileInfo::exists(record) && read())
        return true;

    // Tests run in parallel processes: one builds, the others wait for it.
    QLockFile lock(cache + "/" + name + ".lock");
    lock.setStaleLockTime(0);  // a build may take long; only a dead builder frees the lock
    if (!lock.lock())
        return fail("Cannot lock the template " + base);
    // Looked up again under the lock, because another process may have finished this template
    // while this one waited. Without it each waiter would delete and rebuild a folder that others
    // are copying.
    if (QFileInfo::exists(record) && read())
        return true;

    // What a failed build left behind is not a template.
    QDir(base).removeRecursively();
    if (!QDir().mkpath(base))
        return fail("Cannot create the folder " + base);
    QMap<QString, QString> values;
    QString why;
    if (!build(base, values, &why)) {
        QDir(base).removeRecursively();
        return fail(why.isEmpty() ? "Cannot build the template " + base : why);
    }
    {
        // The name holds only a digest; this file keeps the text behind it. obtain does not read
        // it back, so a failed write does not fail the build.
        QFile key(cache + "/" + name + ".key");
        if (key.open(QIODevice::WriteOnly))
            key.write(keyText.toUtf8());
    }
    // The record is written under another name and then renamed, so a reader without the lock does
    // not meet half a record.
    const QString part = record + ".part";
    {
        QSettings w(part, QSettings::IniFormat);
        w.setValue("base", base);
        w.beginGroup("values");
        for (auto v = values.cbegin(); v != values.cend(); ++v)
            w.setValue(v.key(), v.value());
        w.endGroup();
        w.setValue("ready", "yes");
        w.sync();
        if (w.status() != QSettings::NoError)
            return fail("Cannot write " + part);
    }
    // QFile::rename refuses a target that exists, so an old record without its ready mark has to
    // go first.
    QFile::remove(record);
    if (!QFile::rename(part, record))
        return fail("Cannot write " + record);
    // The builder fills *out from the record too, and so gets just what later callers will get.
    if (!read())
        return fail("Cannot read " + record);
    return true;
}

}  // namespace testinst
