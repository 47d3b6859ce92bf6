#pragma once
#include <QHash>
#include <QSet>
#include <functional>
// The schema library's one public class: creates a practice database (or an
// empty specialty library database) and its workgroup from a definition file,
// with the resource rows and program settings of a new installation; installs
// specialty libraries into a practice database; backs up and compacts databases.
//
// The host sets the job's properties, calls one method and receives the events
// synchronously, inside that call. Events are signals named after them.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "BackupMeasure.h"
#include "Connection.h"
#include "LinkFile.h"
#include "Recordset.h"
#include "Sessions.h"
#include "fieldStructure.h"
#include "tableStructure.h"

class QProcess;

namespace serverroles {
class PracticeVisit;
}

namespace schemastep {
class StepSql;
}

class CKZVDBUpdate : public QObject {
    Q_OBJECT
public:
    explicit CKZVDBUpdate(QObject* parent = nullptr);
    ~CKZVDBUpdate() override;

    // ---- the class's members, in interface order ----
    short ConnectionType() const { return mConnectionType; }                     // 1
    void setConnectionType(short v) { mConnectionType = v; }
    short FinalFieldCount() const;                                               // 2
    FieldCollection FinalFields() const { return mFinalFields; }                 // 3
    void setFinalFields(const FieldCollection& v) { mFinalFields = v; }
    QString LibIndustry() const { return mLibIndustry; }                         // 4
    void setLibIndustry(const QString& v) { mLibIndustry = v; }
    QString LibSpecialty() const { return mLibSpecialty; }                       // 5
    short MandatoryCount() const;                                                // 6
    FieldCollection MandatoryFields() const { return mMandatoryFields; }         // 7
    FieldCollection MissedMandatoryFields() const { return mMissedMandatoryFields; }  // 8
    void setMissedMandatoryFields(const FieldCollection& v) { mMissedMandatoryFields = v; }
    bool NewLibrary() const { return mNewLibrary; }                              // 9
    void setNewLibrary(bool v) { mNewLibrary = v; }
    short OtherCount() const;                                                    // 10
    FieldCollection OtherFields() const { return mOtherFields; }                 // 11
    short SuggestedCount() const;                                                // 12
    FieldCollection SuggestedFields() const { return mSuggestedFields; }         // 13
    bool getListItems();                                                         // 14
    bool AssessDifferences();                                                    // 15
    bool BackupDatabase(const QString& pstrSourceDB, const QString& pstrDestDir,  // 16
                        const QString& pstrDestDB, bool pRestore = false);
    bool ConnectToOutsideDB() const { return mConnectToOutsideDB; }              // 17
    void setConnectToOutsideDB(bool v) { mConnectToOutsideDB = v; }
    QString DBDefinitionFile() const { return mDBDefinitionFile; }               // 18
    void setDBDefinitionFile(const QString& path);
    QString DBDIR() const { return mDBDIR; }                                     // 19
    void setDBDIR(const QString& v) { mDBDIR = v; }
    TableCollection DBFileDefinition() const { return mDefinition; }             // 20
    QString ExistingDB() const { return mExistingDB; }                           // 21
    bool setExistingDB(const QString& path);  // false (and lastPutError) when it cannot be opened
    QString ExternalDBConnectionString() const { return mExternalDBConnectionString; }  // 22
    void setExternalDBConnectionString(const QString& v) { mExternalDBConnectionString = v; }
    bool ExternalDBSelected() const { return mExternalDBSelected; }              // 23
    void setExternalDBSelected(bool v) { mExternalDBSelected = v; }
    QString ExternalDBTableName() const { return mExternalDBTableName; }         // 24
    void setExternalDBTableName(const QString& v) { mExternalDBTableName = v; }
    QString GetStringOfLibraryTables();                                          // 25
    bool ImportToNewPatientDB() const { return mImportToNewPatientDB; }          // 26
    void setImportToNewPatientDB(bool v) { mImportToNewPatientDB = v; }
    QStringList IncludedLibraryTables() const { return mIncludedLibraryTables; } // 27
    void setIncludedLibraryTables(const QStringList& v) { mIncludedLibraryTables = v; }
    QStringList IncludedRSCTables() const { return mIncludedRSCTables; }         // 28
    void setIncludedRSCTables(const QStringList& v) { mIncludedRSCTables = v; }
    QString LastErrorMsg() const { return mLastErrorMsg; }                       // 29
    bool setLibraryDB(const QString& path);                                      // 30
    void setLibSpecialty(const QString& v) { mLibSpecialty = v; }                // 31
    QString LogFileName() const { return mLogFileName; }                         // 32
    void setLogFileName(const QString& v) { mLogFileName = v; }
    bool NewInstallation() const { return mNewInstallation; }                    // 33
    void setNewInstallation(bool v) { mNewInstallation = v; }
    bool NewPatientDBOnly() const { return mNewPatientDBOnly; }                  // 34
    void setNewPatientDBOnly(bool v) { mNewPatientDBOnly = v; }
    void setPatientFieldCollection(const FieldCollection&) {}                    // 35: keeps nothing
    QString ProgramDir() const { return mProgramDir; }                           // 36
    void setProgramDir(const QString& v) { mProgramDir = v; }
    QString ResourceDB() const { return mResourceDB; }                           // 37
    bool setResourceDB(const QString& path);  // false (and lastPutError) when it cannot be opened
    QString ResultDB() const { return mResultDB; }                               // 38
    void setResultDB(const QString& v) { mResultDB = v; }
    void GenerateDB();                                                           // 39
    QString StubName() const { return mStubName; }                               // 40
    void setStubName(const QString& v) { mStubName = v; }
    QStringList TablesDifferentDefs() const { return mTablesDifferentDefs; }     // 41
    QStringList TablesFromPreviousInstall() const { return mTablesFromPreviousInstall; }  // 42
    QStringList TablesNoChange() const { return mTablesNoChange; }               // 43
    QStringList TablesNotFound() const { return mTablesNotFound; }               // 44
    bool UpdateLibrary();                                                        // 45
    bool ValidDBDefs() const { return mValidDBDefs; }                            // 46
    QString VersionNumber() const { return mVersionNumber; }                     // 47
    void setVersionNumber(const QString& v) { mVersionNumber = v; }
    bool CopyTable(platform::db::Connection* pSourceCN, platform::db::Connection* pDestCN,  // 48
                   const QString& pSourceTableName, const QString& pDestTableName, bool pConvert = false);
    QString GetStringOfTables(const QStringList& pTbls);                         // 49
    void CheckDatabaseVersion(platform::db::Connection* cn, bool& DBMustUpdate, bool& DBCanUpdate,  // 50
                              QString& Explanation);

    // ---- our own additions ----
    // A server installation: when a database name is set, ResultDB and the
    // workgroup file become link files and the database is made on that server.
    platform::db::ServerLink ServerLink() const { return mServerLink; }
    void setServerLink(const platform::db::ServerLink& v) { mServerLink = v; }
    bool isServerInstallation() const { return !mServerLink.database.isEmpty(); }
    // The administrative account. Unless set here, taken from the machine-wide
    // settings of "Scrivana": "AdminUser" (default "Admin") and "AdminPassword"
    // (default the built-in password).
    void setAdminUser(const QString& v) { mAdminUser = v; mAdminUserSet = true; }
    void setAdminPassword(const QString& v) { mAdminPassword = v; mAdminPasswordSet = true; }
    QString adminUser() const;
    QString adminPassword() const;
    // How a host asks for the administrative role's password when a server
    // refuses it: the role, the server ("host:port"), the server's words; false
    // when the user gives none. Without one, a program with windows asks in a
    // password box; any other says why and asks nothing.
    using PasswordPrompt =
        std::function<bool(const QString& role, const QString& server, const QString& reason, QString* password)>;
    void setPasswordPrompt(PasswordPrompt prompt) { mPasswordPrompt = std::move(prompt); }
    // Logs on to the server practice whose link file is `database` as the
    // administrative role: with the password set on this object, else the
    // setting AdminPassword, else first the libpq password file (PGPASSFILE,
    // ~/.pgpass) and then the setting's default; when the server refuses each,
    // the prompt asks until a password serves or none is given. The password
    // that served is the one this object's later log-ons use (never stored).
    // True at once for a database file, and when the server fails the log-on
    // for any reason but a refused role or password (the job's own log-ons say
    // that); false, with the reason in *error, when it refused every password.
    // A role of the server's own (the one that made the practice is such a
    // one) does the practice's data work through a stand-in (a role of the
    // practice's Admins group only, made for this object's jobs and dropped
    // when it goes, or when another practice is visited): jobUser() and
    // jobPassword() log on as it. Steps on databases and roles stay the
    // administrative role's.
    bool logOnToServerPractice(const QString& database, QString* error);
    // The log-on of the practice's data work: the stand-in's once one is
    // made, else the administrative account's.
    QString jobUser() const;
    QString jobPassword() const;
    // Drops the stand-in now (before a step that wants no session of it, and
    // at a job's end). False (said through SystemException, and in *error)
    // when it could not be dropped: the job's failure.
    bool leaveServerPractice(QString* error = nullptr);
    // Why the last property put that opens a database failed.
    QString lastPutError() const { return mLastPutError; }

    // A library's stub name as it may stand in file and folder names: a plain
    // name, no folder separators, no "..", no leading or trailing blank.
    static bool bIsValidStubName(const QString& stub);
    // The library database of a stub in a folder (folder + "/" + stub + ".mdb");
    // empty when the stub is not valid or the path would leave the folder.
    static QString libraryDatabasePath(const QString& folder, const QString& stub);
    // The workgroup file that goes with a database file: KZV1.MDW in the folder
    // above its Database folder, else beside it, else in DBDIR; empty when none.
    QString workgroupFileFor(const QString& databasePath) const;

    // The database version that the tables of this library's definition make.
    static QString generatedDatabaseVersion() { return QStringLiteral("5"); }
    // ---- versions ----
    // The installed main program's version as a number (major + minor / 100 +
    // build / 100000), read from scrivmain's version record; -1 (reported) when
    // there is none.
    double GetKZVExeVer();
    // The folder whose scrivmain GetKZVExeVer reads: KZVProgramDir in debugging
    // mode, else the running program's folder when it holds scrivmain, else the
    // build's bin folder.
    static QString mainProgramFolder();
    // The number of a version text "5.00.0003" (5.00003); false when it is not one.
    static bool exeVersionFromText(const QString& text, double* out);
    // A database's version from ProgUtils: DBVersion, else Version ("2.01" 1,
    // "2.07" 2, else 0); 0 (reported) when neither is stored, -1 on failure.
    double GetDBVer(platform::db::Connection* cn);
    // The highest DatabaseVersion of KZVVersions for a program version; -1 (reported) when none.
    double GetDBVerFromExeVer(platform::db::Connection* rsc, double exeVersion);
    // Versions compared and written exactly: whole units of 1/100000.
    static qint64 versionUnits(double v);
    // A version as stored text: a point as decimal sign, no trailing zeros ("5", "3.00003").
    static QString versionText(double v);
    // Reads a stored version, a point or a comma as decimal sign; false when not a number.
    static bool readVersionText(const QString& text, double* out);
    // The whole number of a version for the "below N" tests: rounded down (3.5 is 3).
    static long wholeVersion(double v);
    // The source's whole version recorded by the upgrade driver (names the archive).
    long CurrentDBVersion() const { return mCurrentDBVersion; }

    // Routines of the generation, public for their tests.
    static bool bIsNumericType(int adoType);
    static int adoTypeOf(const QString& typeWord);  // 0 for an unknown word
    static QString szValueDelimiter(int adoType, bool quote);
    static long lTableRecordCount(platform::db::Connection* cn, const QString& table);
    // The key/value writer; false when a statement failed.
    static bool bSetProgUtilsValue(platform::db::Connection* cn, const QString& table, const QString& key,
                                   const QString& value);
    QVariant GetNewDBKeyFieldValue(const QString& table, const QString& keyField, int adoType, bool* ok = nullptr,
                                   QString* error = nullptr);
    bool InputRSData(const QString& table);
    // Opens ResultDB as the target of the next rows (through its workgroup when it has one).
    bool openResultDatabase(QString& error);

    // Table copy and differences.
    // The definition-file word of a column type number; empty for an unknown number.
    static QString szDAOTypeName(int adoType);
    // Whether a table, or an open recordset, has a column of that name (letter case ignored).
    static bool bHasColumn(platform::db::Connection* cn, const QString& table, const QString& column);
    static bool bHasColumn(const platform::db::Recordset& rs, const QString& column);
    // The first column of the table's index named "ID" or of its primary key; empty when none.
    static QString szPrimaryKeyColumn(platform::db::Connection* cn, const QString& table);
    // The value a destination column receives for a source value of another
    // type. False, with the reason (never the value), when it does not fit.
    static bool ConvertFieldValue(const platform::db::ColumnInfo& source, const platform::db::ColumnInfo& dest,
                                  const QVariant& value, QVariant* result, QString* reason);
    // Merges the resource database's rows of a table into the result database
    // by the table's key. True when merged, or when either table has no usable
    // key; false when the key columns differ (error empty) or on a database
    // error (in *error).
    bool CopyTableRows(const QString& table, QString* error = nullptr);
    // Whether every field of a table definition has a column of that name and type.
    static bool bTableMatchesDefinition(platform::db::Connection* cn, const QString& table,
                                        const tableStructure& def);
    void inputProgUtilsData();
    platform::db::Connection* targetConnection() const { return mTarget.get(); }

    // Whether the last GenerateDB ended with its database complete (a rebuild
    // also with the source archived, a new database also with its patients
    // imported when an import was asked for); false after any failure.
    bool GenerateDBSucceeded() const { return mGenerateSucceeded; }
    // Upgrades the installation's database where it stands (the job of the
    // setup wizard's update and of the installation maker's --upgrade): a
    // database newer than this program allows is refused before anything is
    // made; the rebuild goes into convert.mdb beside it (on a server into a new
    // database named from the practice's base name), a checked copy of that
    // is finished there, and only then the workgroup, the archive and the
    // database are renamed, back to back (put back should a rename fail). A
    // run stopped after the old database was archived is completed by the
    // next one; one stopped before is undone and the upgrade made afresh.
    // The other properties (resource, definition, folders, tables) are set by
    // the caller as for GenerateDB. True when the upgraded database is in place.
    bool UpgradeInPlace(const QString& database);
    // Whether the last UpgradeInPlace found the database in need of one; a
    // database that needs none is left as it is, nothing made or moved.
    bool UpgradeNeeded() const { return mUpgradeNeeded; }
    // What the backups of this object (since the last UpgradeInPlace began)
    // said of an earlier backup they kept beside a copy that holds less: the
    // texts they sent with SendMessage, for a host to show where its run ends.
    // The first line of each sums it up; the lines after it say it all.
    QStringList keptBackupNotes() const { return mKeptBackupNotes; }
    // Completes the renames of an upgrade of `database` that was stopped after
    // the old database took its archive name (*finished then True). One stopped
    // before that is undone: the server database it was building is dropped,
    // the old workgroup put back, its copy and note removed. False when an
    // unfinished upgrade could be neither completed nor undone.
    bool FinishInterruptedUpgrade(const QString& database, bool* finished = nullptr);
    // Whether an upgrade of `database` was begun and is neither finished nor undone.
    static bool upgradePending(const QString& database);
    // The archive name of a rebuilt database: its path less four characters,
    // "ArchiveV", the version and ".MDB"; while that is taken, the first free
    // of "-1", "-2", ... before ".MDB".
    static QString archiveNameFor(const QString& source, long version);
    // Run after a rebuild stage begins ("checked": nobody else was found on
    // the database; "copy", "steps", "archive"), after
    // each version step commits and at each point of an upgrade's placement
    // ("staged", "swapped", "moved": the old database moved but its archive
    // mark not yet committed, "archived") (tests act there).
    static std::function<void(const QString& stage)>& rebuildStageHook();
    static std::function<void(const QString& step)>& upgradeStepHook();
    platform::db::Connection* resourceConnection() const { return mResource.get(); }
    // Turns library tables of the earlier layout that a rebuild copied into
    // the result (<specialty>fldID, <specialty>Insertables,
    // <specialty>Templates, the plain fldID) into rows of UserFields,
    // Insertables and Templates, fills Lib's library types and adds missing
    // customised classes; one transaction. Public for its tests.
    bool ConvertOldLibrary();
    // "fields", "insertables" or "templates" for a table of the earlier
    // layout (its specialty prefix in *prefix), empty for any other table.
    QString oldLibraryTableKind(const QString& table, QString* prefix = nullptr) const;
    // Whether any of the tables is a library table of the earlier layout.
    bool hasOldLibraryTables(const QStringList& tables) const;

signals:
    void SystemException(const QString& thsErr);
    void SendMessage(const QString& thsMsg);
    void OnProgress();
    void OnValidDBDefinition();
    void OnValidLibraryDefinition();
    void OnFinishUpdate();
    void OnFinishLibraryUpdate();
    void OnNeedRequiredCheck();
    void OnStartListItems();
    void OnGetListItems();
    void OnExternalDBSelected();
    void ProgressBarMax(long Count);

private:
    friend class SpecialtyMerge;
    friend class CommandTableCopy;
    // What became of one library table.
    enum class CopyResult { Done, Skipped, Failed };

    struct Failure {
        long number = 0;
        QString description;
    };
    bool CreateDatabaseAndWorkgroup(const QString& path, Failure& f);
    bool createSqliteDatabaseAndWorkgroup(const QString& path, const QString& workgroupPath, Failure& f);
    bool createServerDatabaseAndWorkgroup(const QString& path, const QString& workgroupPath, Failure& f,
                                          bool writeWorkgroupLink = true);
    bool GenerateNewInstallation();
    bool GenerateNewLibrary();  // NewLibrary: the definition's tables only, in a plain file
    void CreateAllTables();
    bool CreateTable(const QString& name, const tableStructure& table);
    bool MigrateDynamicData(Failure& f);
    bool MigrateDynamicDataRows(Failure& f);
    // The columns of the field definitions, and (`makeMissingTables`: a new
    // database's) the tables of field groups that are not there yet.
    bool AddMissingFieldColumns(bool makeMissingTables);
    // Patient import from the outside source (the last step of a new database).
    bool ImportPatientDataToNewDB();
    // ExternalDBConnectionString without its password: what is stored and shown.
    QString outsideConnectionText() const;
    FieldCollection LoadDBFieldDefinitions(platform::db::Connection* cn, Failure& f);
    platform::db::ColumnSpec columnSpecFor(const fieldStructure& fld);
    void releaseConnections();

    // Rebuild of an existing database.
    bool RebuildExistingDatabase();
    bool lockSource(QString& error);
    void releaseSourceLock();
    bool openSourceHold(QString& error);
    bool holdAgainstLogOns(QString& error);
    bool CopyUnchangedTables();
    bool CopyPreviousTables();
    bool tbl_CreateUnfoundTables();
    bool tbl_ConvertTablesWithDifferentDefs();
    bool copyResourceRowsInto(const QString& table);
    bool carryWorkgroupAccounts(const QString& oldPath, const QString& newPath, QString& error);
    bool grantGroupRights(const QString& workgroupPath, QString& error);
    bool carryServerAccounts(QString& error);
    // Drops a server database made for a rebuild that did not succeed, and
    // then its group roles (which outlive it); false with the server's reason.
    bool dropServerDatabaseAndGroups(const platform::db::ServerLink& link, QString& error);
    std::unique_ptr<platform::db::Connection> mSourceLock;  // holds writers off the source during a rebuild
    platform::db::UpdateHold mUpdateHold;                    // and log-ons, through the same session
    // A rebuild starts only when no other program has the source open: false,
    // with the sessions named in `error`, when one has.
    bool refuseWhileInUse(QString& error);
    // The archive mark of a database (platform::db::archivedFor) and, on a
    // server, a trigger on every table that refuses changes: set to the name
    // of the database that takes its place, or taken away again (empty).
    bool setArchiveMark(platform::db::Connection& cn, const QString& current, QString& error);
    // The same on a database named by its path (a file or a link file),
    // through a connection of its own; nothing when it is marked so already.
    bool markArchive(const QString& path, const QString& current, QString& error);
    // Moves the source to its archive name, marked: while the source is held
    // against writers, the mark is written, the file moved and only then the
    // hold let go, so that no session's work lands in the archive between them.
    bool moveToArchive(const QString& source, const QString& archive, const QString& current, QString& error);
    bool mUpgradeNeeded = true;
    // Whether a database lacks a table or column of the definition file (or
    // holds one of another type); false without a definition.
    bool differsFromDefinition(platform::db::Connection* cn);
    bool mGenerateSucceeded = false;
    // Set by UpgradeInPlace: the rebuild leaves the workgroup and the source
    // where they are and names the new workgroup it made (mPendingWorkgroup).
    bool mPlaceLater = false;
    QString mPendingWorkgroup;
    bool completePlacement(const QString& database, bool undoOnFailure, QString& error);
    // Pictures an earlier version stored by a full path outside the shared data
    // and attachments folders, in the upgraded database before it is put in
    // place: each one that can be read is copied into the shared folder's
    // "pictures" and its row names the copy (all rows in one transaction); the
    // others are listed through SendMessage and left as they are. The copies
    // made go into `copies` for the caller to remove should the upgrade be
    // given up. False, with the reason, when the database failed (no row changed).
    bool carryOutsidePictures(QStringList& copies, QString& error);

    // The upgrade driver and its steps.
    bool UpdateDatabaseStructure();
    bool runUpgradeStep(const QString& name, const std::function<void()>& body);
    void UpdateToVersion2();  // the version-2 corrections
    void UpdateToVersion3();
    void UpdateToVersion300001();
    void UpdateToVersion300002();
    void UpdateToVersion300003();
    void UpdateToVersion4();
    void UpdateToVersion5();
    // The record of deliveries keyed by item, whatever the version: run by
    // every upgrade, it changes nothing where the key is in place.
    void UpdateDeliveryRecord();
    QString szVoiceCommandSpecialty(const QString& list);
    void convertOldLibraryTables();
    void convertOldClasses(schemastep::StepSql& q);

    // Library install.
    bool OpenJetConnection(const QString& path, QString& error);
    bool completeTableStructure(const QString& table, QString& error);
    CopyResult CopyLibraryTableData(const QString& table);
    CopyResult CopySpecialtyLibraryTable(const QString& table);
    CopyResult CopyLibraryTable(const QString& table);
    bool GenerateLibData();
    bool bTableExists(platform::db::Connection* cn, const QString& name);
    bool failLibraryInstall(long number, const QString& description);

    // Backup and compaction.
public:
    // Runs on a file copy just made, before it is checked (tests damage it here).
    static std::function<void(const QString& copy)>& afterCopyHook();
    // Called about every 100 ms while a call waits on a child program (the
    // server's dump tools), so that a host with windows can serve their events
    // meanwhile. None by default: the library needs no event loop.
    void setWaitingHook(std::function<void()> hook) { mWaitingHook = std::move(hook); }

private:
    // Waits for a started child program to end, calling the waiting hook
    // between slices; false when it never started.
    // Waits for a child program; one that writes `growing` is ended when the
    // file has not grown for the long work's limit (its server stopped
    // answering): false with *stalled set then.
    bool waitForChild(QProcess& p, const QString& growing = {}, bool* stalled = nullptr);
    std::function<void()> mWaitingHook;
    bool backupFileDatabase(const QString& source, const QString& destDir, const QString& destName, bool restore,
                            Failure& f);
public:
    // What a backup holds (platform::db::BackupHoldings): every table, the
    // measured ones, their rows, and its patients and documents by their keys
    // and what each is.
    using BackupHoldings = platform::db::BackupHoldings;

private:
    // Puts a checked copy in the backup's place. A copy that holds less of
    // what the practice made than the backup there (`earlier`: null when
    // there is none that can be read) — a patient or a document it does not
    // hold as the same record (it lacks its key, or holds another patient,
    // another patient's note or an older save under it), a measured table it
    // lacks that held rows, or fewer rows in one
    // — leaves that backup kept beside it (`kept` names it), and the
    // patients and documents it was kept for named beside it; so does a
    // backup there that cannot be read (`unreadable` says why). Any other
    // backup there stays beside the copy named by its date (`dated`).
    bool placeBackup(const QString& part, const QString& target, const BackupHoldings* earlier,
                     const QString& unreadable, const BackupHoldings& copy, QString& kept, Failure& f);
    // After a copy took the place of the backup `target`: each backup kept
    // beside it, newest first, goes only when a newer one that stays (the
    // copy, or a newer kept one) holds every patient and document it holds,
    // by their keys, each of those it was kept for as it was (another record
    // under its key is no holding; every one of a kept backup that names none
    // of them, one kept by hand or by an earlier version), and at least as
    // many rows of every other table it measures; one that cannot be read
    // stays, and so does one that cannot be removed. The words begin with a
    // line that sums them up, then name what stays (what each holds that the
    // copy lacks, their number and size) and what went, after `notes`; they
    // are sent with SendMessage and kept for keptBackupNotes. `justKept`
    // (with what it holds, read before it was renamed) is the backup the copy
    // just kept; `justKeptUnreadable` why it could not be read, when that is
    // why it was kept. The backups dated beside the copy are settled then
    // (pruneDatedBackups), and said with them.
    void settleKeptBackups(const QString& target, const BackupHoldings& copy, const QString& justKept,
                           const BackupHoldings& justKeptHoldings, const QString& justKeptUnreadable,
                           const QStringList& notes);
    // Of the backups dated beside `target` (by the dates in their names), the
    // latest of each of the last days on which the practice backed up stays;
    // any other goes once the backups that stay (`staying`: the copy and the
    // kept ones; then those dated ones, read as needed) hold together every
    // patient and document it holds, each as the same record, and at least
    // as many rows of each other table. One they do not hold, or that cannot
    // be read or removed, stays past its days. Each said in a line.
    struct DatedOutcome {
        QStringList gone;
        QStringList stayed;
    };
    DatedOutcome pruneDatedBackups(const QString& target, const QList<const BackupHoldings*>& staying);
    // What the backup at `path` holds, a file database or a server's dump (by
    // its signature), read once; false, with the reason, when it can be read
    // as neither.
    bool readBackupHoldings(const QString& path, BackupHoldings& holdings, QString& error);
    QStringList mKeptBackupNotes;
    bool backupServerDatabase(const QString& source, const QString& destDir, const QString& destName, bool restore,
                              Failure& f);

    short mConnectionType = 0;
    FieldCollection mFinalFields;
    QString mLibIndustry;
    QString mLibSpecialty;
    FieldCollection mMandatoryFields;
    FieldCollection mMissedMandatoryFields;
    bool mNewLibrary = false;
    FieldCollection mOtherFields;
    FieldCollection mSuggestedFields;
    bool mConnectToOutsideDB = false;
    QString mDBDefinitionFile;
    QString mDBDIR;
    TableCollection mDefinition;
    QString mExistingDB;
    QString mExternalDBConnectionString;
    bool mExternalDBSelected = false;
    QString mExternalDBTableName;
    bool mImportToNewPatientDB = false;
    QStringList mIncludedLibraryTables;
    QStringList mIncludedRSCTables;
    QString mLastErrorMsg;
    QString mLibraryDB;
    QString mLogFileName;
    bool mNewInstallation = false;
    bool mNewPatientDBOnly = false;
    QString mProgramDir;
    QString mResourceDB;
    QString mResultDB;
    QString mStubName;
    QStringList mTablesDifferentDefs{QString()};
    QStringList mTablesFromPreviousInstall{QString()};
    QStringList mTablesNoChange{QString()};
    QStringList mTablesNotFound{QString()};
    bool mValidDBDefs = false;
    QString mVersionNumber;

    platform::db::ServerLink mServerLink;
    QString mAdminUser;
    QString mAdminPassword;
    bool mAdminUserSet = false;
    bool mAdminPasswordSet = false;
    PasswordPrompt mPasswordPrompt;
    QString mLastPutError;

    // The practice whose Admins group the administrative role joined for
    // this object's jobs (it is none of its accounts), left when it goes.
    std::unique_ptr<serverroles::PracticeVisit> mVisit;
    QString mVisitedDatabase;
    // After a server practice's upgrade: the administrative role out of the
    // groups of the practice's database and of the one it archived, and
    // its password out of the machine settings.
    void leaveUpgradedPractice(const QString& database, const QString& archived);
    // A server practice's account functions, table rights and guards put in
    // place again in this version's form.
    bool refreshServerPractice(platform::db::Connection& cn, QString* error);
    std::unique_ptr<platform::db::Connection> mSource;
    std::unique_ptr<platform::db::Connection> mResource;
    std::unique_ptr<platform::db::Connection> mTarget;
    FieldCollection mCurrentFields;  // the fields of the table made last
    long mCurrentDBVersion = 0;

    // Library install state. The answer given with "Perform the same action for
    // all records" holds for the rest of the object's life.
    QString mLibraryRowsFlag;        // "Lib" once a specialty table was merged
    short mCollisionAnswer = 0;      // remembered answer of the conflict dialog
    bool mAnswerForAllRecords = false;
    QString mLastExtraRowTable;      // table of the last row kept beside the practice's
    qlonglong mNextExtraRowID = 0;
    // The install asks every question first (planning, read-only), then writes
    // in one short transaction with the answers given.
    bool mPlanning = false;
    QList<short> mPlannedAnswers;
    int mNextPlannedAnswer = 0;
    QString mPlanFailure;
    QStringList mInstalledTables;    // tables whose data the install wrote
    bool planLibraryInstall(const QStringList& tables, QHash<QString, QByteArray>& fingerprints, QString& error);
    QByteArray tableFingerprint(const QString& table, QString& error);
public:
    // Runs between the questions and the writing (tests act as another workstation here).
    static std::function<void()>& afterPlanHook();
private:
};
