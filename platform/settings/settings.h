#pragma once
// Machine-wide key and per-user settings store.
//
// The machine-wide values live in one INI file ($SCRIVANA_MACHINE_SETTINGS,
// default $XDG_CONFIG_HOME/scrivana/machine.ini), one group per application
// ("Scrivana", "Pagewright", ...). The per-user store is a folder
// ($SCRIVANA_USER_SETTINGS, default $XDG_CONFIG_HOME/scrivana/user) holding one
// INI file per application ("scrivmain.exe.ini"), one group per section.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform::settings {

QString machineSettingsFile();
QString userSettingsDir();
QString userSettingsFile(const QString& appName);

// Why the machine settings file cannot be read, as the programs say it: "The
// machine settings file <path> cannot be read: <why>." for a file that cannot
// be opened, or one that holds what no settings file holds (bytes that are no
// text, control characters: a damaged file); empty when it can be read or is
// not there (its values are then missing, and said so where they are needed).
QString machineSettingsProblem();
QString machineSettingsProblem(const QString& file);

// The user's own folder for a daily log whose folder in the machine settings
// cannot be made or written: scrivana/logs in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share).
QString userLogFolder();

// Reads a machine-wide value; false when the application group or the value is missing.
bool machineGet(const QString& app, const QString& name, QString& value);
// Writes a machine-wide value; false when the file cannot be written.
bool machinePut(const QString& app, const QString& name, const QString& value);
bool machineRemove(const QString& app, const QString& name);
// True when the application has a group of values in the machine-wide file.
bool machineHasApplication(const QString& app);

// The installation's files that hold secrets or patient data (the machine
// settings, databases, backups, attachments, pictures, logs, exports) are
// readable by their owner only (0600), or also by the group that the machine
// setting "FileGroup" of "Scrivana" names (0640); its folders likewise 0700,
// or 0750 for that group. Folders these procedures make for a file are made
// the same way.
//
// Creates `path` empty with that mode when it is missing (never readable by
// others for an instant) and narrows the mode of an existing file. A group
// that cannot be used fails it: the file keeps the mode it had.
bool createPrivateFile(const QString& path, QString* error = nullptr);
// The group's name, or empty when the files are the owner's only.
QString privateFileGroup();

// As createPrivateFile, but in a folder that must be there already, and a
// group that cannot be used (a setting naming none that exists) leaves the
// file the owner's alone: true, with the reason in `error`. False only when
// the file cannot be made or narrowed. Another user's file is left as it is.
bool keepPrivate(const QString& path, QString* error = nullptr);
// The folder and the folders above it that are missing, made by the rule; an
// existing folder of this user's is narrowed to it. A group that cannot be
// used leaves them the owner's alone, as keepPrivate does.
bool makePrivateFolder(const QString& path, QString* error = nullptr);
// A copy of `from` at `to`, private (keepPrivate) before its first byte.
// An existing `to` is replaced.
bool copyPrivateFile(const QString& from, const QString& to, QString* error = nullptr);
// `bytes` as the whole of the file at `path`, checked to its end: written
// beside it under a name of its own, closed without error, and only then put
// in its place. Private (as createPrivateFile) before its first byte when
// `privateFile`, else with the user's usual mode (umask). A write that fails
// or falls short (a full disk) leaves whatever was at `path` as it was and no
// part of this one: false, with the file and the system's reason in `error`.
bool writeWholeFile(const QString& path, const QByteArray& bytes, bool privateFile, QString* error = nullptr);

// The practice folder: the folder that holds the practice, its "Database"
// folder and its workgroup file "KZV1.MDW" (link files of those names on a
// server practice). A folder without them (the empty mount point of a share
// that is not mounted, say) is no practice folder: nothing of the practice
// is made or written there, on the workstation's own disk. An empty
// workgroup file, or one that cannot be read, is no workgroup file.
bool practiceFolderHolds(const QString& folder);
// Whether the practice folder `folder` is away from this workstation, as
// every program asks it before it starts on the practice: it does not hold
// the practice (practiceFolderHolds), nor the practice's database
// Database/scrivmain.mdb either. That is what a share that is not mounted
// leaves: its empty mount point, or one that holds no more than an empty
// Database folder. A folder that holds the database but lost its workgroup
// file, or the practice without its database, is there: what it lacks is
// said as that.
bool practiceFolderAway(const QString& folder);
// The practice folder a THE_DATABASE value names: the folder that holds its
// "Database/scrivmain.mdb" (names compared without regard to case), for an
// absolute path; empty when it names none (a server's address among them).
QString practiceFolderOf(const QString& theDatabase);
// The practice's database this workstation uses, as THE_DATABASE names it:
// the main program's per-user one (application "scrivmain.exe", section
// "Startup"; the user's own choice, kept at each log-on), else the machine
// settings' one of "Scrivana" (a workstation set up from the practice's
// machine settings, before its first log-on). Empty when neither names one.
QString workstationDatabase();
// `path` made absolute, with every symbolic link on its way followed (as
// realpath does for its longest part that is there, then the rest of its
// names, cleaned). A link that leads to a path not there yet is followed too.
QString resolvedPath(const QString& path);
// Where `path` lies in `folder`: "." for the folder itself, its part below
// it, or empty when it lies outside. Both are compared where they lead
// (resolvedPath): a link to the folder, or into it, lies in it. The root
// folder "/" holds no part.
QString partInFolder(const QString& folder, const QString& path);
// What the programs say of a practice folder that does not hold the practice:
// its name, and that it may be a share that is not mounted.
QString practiceFolderAwayText(const QString& folder);
// A value as a shell's command line takes it back whole: as it stands when
// it holds nothing a shell reads, else in single quotes (an option's value
// after its "--name=", so that the option stays one the shell shows plainly).
QString shellWord(const QString& value);
// Why nothing may be written at `path`: it is the practice folder `practice`
// or lies in it, and that folder does not hold the practice
// (practiceFolderAwayText). Empty when it may: `path` outside `practice`,
// no practice folder given, or the practice there.
QString practicePathRefusal(const QString& practice, const QString& path);
// practicePathRefusal for the practice folders this workstation knows: the
// one THE_DATABASE names in the user's settings and in the machine settings
// (workstationDatabase), and `practice` when given. For a file of the
// practice that a program writes wherever its settings name it (a log, the
// error log, the preview's work files in the program folder): empty when
// it may be written there.
QString workstationPathRefusal(const QString& path, const QString& practice = QString());
// A folder of the practice's own files, made as makePrivateFolder makes it,
// but in the practice folder `practice` only below it, and only while that
// folder holds the practice; the practice folder itself is never made. False
// otherwise, with practicePathRefusal's reason in `error`. A folder outside
// `practice` (or with no practice folder given) is made as makePrivateFolder
// makes it.
bool makePracticeFolder(const QString& practice, const QString& path, QString* error = nullptr);
// The user's own folder for copies of documents that could not be kept in
// the practice folder: scrivana/unsaved in the user's data folder
// ($XDG_DATA_HOME, by default ~/.local/share).
QString userCopiesFolder();
// The user's own folder for a copy of a damaged practice database that could
// not be kept beside its backups (their disk full, say): scrivana/damaged in
// the user's data folder ($XDG_DATA_HOME, by default ~/.local/share).
QString userDamagedCopiesFolder();

// The installation's program folder: the main program's per-user
// "PROGRAM_DIRECTORY" (application "scrivmain.exe", section "Startup"), else
// the machine-wide one of "Scrivana" (a workstation set up from the practice's
// machine settings has no per-user one before its first log-on), else `fallback`.
QString programDirectory(const QString& fallback);

}  // namespace platform::settings

// The per-user store, by application, section and key.
QString GetSetting(const QString& appName, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& appName, const QString& section, const QString& key,
                 const QString& value);
// An empty key removes the whole section.
void DeleteSetting(const QString& appName, const QString& section, const QString& key = QString());
// Keys of one section, in the store's order.
QStringList GetAllSettingKeys(const QString& appName, const QString& section);
