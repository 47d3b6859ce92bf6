/*
 * Keeps a speaker's settings and pronunciations as two text files in a folder of their own.
 * create() and load() build a Profile with its name and folder set, the setters change it in
 * memory and raise mChanged, and save() writes both files and clears the flag. A default-made
 * Profile has no folder, so save() refuses it. Names pass isValidName() before they become part of
 * a path.
 */
#include "Profile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace speech {

namespace {
const char* const kIni = "profile.ini";
const char* const kWords = "words.dict";

bool writeAtomically(const QString& path, const QByteArray& data)
{
    // QSaveFile writes to a temporary file and commit() puts it in the target's place; after a
    // failed write commit() returns false and the old file stays.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(data);
    return f.commit();
}

QString boolText(bool b) { return b ? "True" : "False"; }
}  // namespace

// Slashes and a leading dot are refused, so a name such as ".." cannot lead out of the profiles
// folder. Letters and digits go by Unicode, so "Jörg" passes.
bool Profile::isValidName(const QString& name)
{
    if (name.isEmpty() || name.startsWith('.') || name.size() > 100)
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == ' ' || c == '.' || c == '-' || c == '_'))
            return false;
    }
    return true;
}

QStringList Profile::list(const QString& profilesFolder)
{
    QStringList out;
    const QDir dir(profilesFolder);
    // A folder without profile.ini is not listed, such as one whose create() stopped before
    // saving.
    for (const QString& n : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (isValidName(n) && QFileInfo::exists(dir.filePath(n + "/" + kIni)))
            out << n;
    }
    return out;
}

Status Profile::create(const QString& profilesFolder, const QString& name)
{
    if (!isValidName(name))
        return Status::failure(ErrBadProfileName, "The speech profile name \"" + name +
                                                      "\" may hold only letters, digits, blanks, \".\", \"-\" and "
                                                      "\"_\", and may not begin with \".\".");
    const QDir root(profilesFolder);
    if (QFileInfo::exists(root.filePath(name)))
        return Status::failure(ErrProfileExists, "The speech profile \"" + name + "\" exists already.");
    if (!root.mkpath(name) || !root.mkpath(name + "/recordings"))
        return Status::failure(ErrProfileWrite, "The speech profile folder " + root.filePath(name) +
                                                    " cannot be created.");
    // The defaults are saved at once, since list() and load() recognise a profile by its
    // profile.ini.
    Profile p;
    p.mName = name;
    p.mFolder = root.filePath(name);
    p.mChanged = true;
    return p.save();
}

Status Profile::load(const QString& profilesFolder, const QString& name, Profile& out)
{
    if (!isValidName(name))
        return Status::failure(ErrBadProfileName, "The speech profile name \"" + name + "\" is not allowed.");
    const QString folder = QDir(profilesFolder).filePath(name);
    QFile ini(folder + "/" + kIni);
    if (!ini.open(QIODevice::ReadOnly | QIODevice::Text))
        return Status::failure(ErrNoSuchProfile, "The speech profile \"" + name + "\" does not exist.");
    Profile p;
    p.mName = name;
    p.mFolder = folder;
    QTextStream in(&ini);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        // Splits at the first "=", so a source path may hold further ones. Lines without a key and
        // section headings are skipped, and a missing key keeps its default.
        const int eq = line.indexOf('=');
        if (eq <= 0 || line.startsWith('['))
            continue;
        const QString k = line.left(eq).trimmed();
        const QString v = line.mid(eq + 1).trimmed();
        if (k == "SetupDone")
            p.mSetupDone = v == "True";
        else if (k == "Calibrated")
            p.mCalibrated = v == "True";
        else if (k == "Source")
            p.mSource = v.isEmpty() ? QString("pulse") : v;
        else if (k == "NoiseFloor")
            p.mNoiseFloor = v.toDouble();
        else if (k == "Threshold")
            p.mThreshold = v.toDouble();
        else if (k == "CepstralMean")
            p.mCepstralMean = v;
    }
    // words.dict is optional: without it the profile loads with no words of its own.
    QFile words(folder + "/" + kWords);
    if (words.open(QIODevice::ReadOnly | QIODevice::Text)) {
        QTextStream w(&words);
        while (!w.atEnd()) {
            // "Hello HH AH L OW" gives the key "hello" and the phones "HH AH L OW"; a word without
            // phones is dropped.
            const QString line = w.readLine().simplified();
            const int sp = line.indexOf(' ');
            if (sp > 0)
                p.mWords.insert(line.left(sp).toLower(), line.mid(sp + 1));
        }
    }
    // Assigned only at the end, so a failed load leaves the caller's profile as it was.
    out = p;
    return Status::success();
}

Status Profile::save()
{
    if (mFolder.isEmpty())
        return Status::failure(ErrUnexpected, "No speech profile is open.");
    QByteArray ini = "[Profile]\n";
    ini += "SetupDone=" + boolText(mSetupDone).toUtf8() + "\n";
    ini += "Calibrated=" + boolText(mCalibrated).toUtf8() + "\n";
    ini += "Source=" + mSource.toUtf8() + "\n";
    // Two decimals are kept: -52.346 is stored as -52.35.
    ini += "NoiseFloor=" + QByteArray::number(mNoiseFloor, 'f', 2) + "\n";
    ini += "Threshold=" + QByteArray::number(mThreshold, 'f', 2) + "\n";
    ini += "CepstralMean=" + mCepstralMean.toUtf8() + "\n";
    QByteArray words;
    for (auto it = mWords.cbegin(); it != mWords.cend(); ++it)
        words += it.key().toUtf8() + " " + it.value().toUtf8() + "\n";
    // The folder was made with the profile: one that went (a share taken
    // away) is not made anew elsewhere.
    if (!writeAtomically(mFolder + "/" + kIni, ini) || !writeAtomically(mFolder + "/" + kWords, words))
        return Status::failure(ErrProfileWrite, "The speech profile " + mFolder + " cannot be written.");
    // Reached only when both files are written, so a failed save leaves the flag as it was.
    mChanged = false;
    return Status::success();
}

// Each setter compares before it assigns, and |= keeps an earlier change: setting the same value
// again does not clear the flag.
void Profile::setSetupDone(bool v) { mChanged |= v != mSetupDone; mSetupDone = v; }
void Profile::setCalibrated(bool v) { mChanged |= v != mCalibrated; mCalibrated = v; }
void Profile::setSource(const QString& v) { mChanged |= v != mSource; mSource = v; }
void Profile::setNoiseFloor(double v) { mChanged |= v != mNoiseFloor; mNoiseFloor = v; }
void Profile::setThreshold(double v) { mChanged |= v != mThreshold; mThreshold = v; }
void Profile::setCepstralMean(const QString& v) { mChanged |= v != mCepstralMean; mCepstralMean = v; }
void Profile::setWord(const QString& word, const QString& phones)
{
    // Lower-cased as in load(), so "Hello" and "hello" share one entry and the later phones win.
    const QString k = word.toLower();
    mChanged |= mWords.value(k) != phones;
    mWords.insert(k, phones);
}
QString Profile::recordingsFolder() const { return mFolder + "/recordings"; }

}  // namespace speech
