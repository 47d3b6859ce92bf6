#pragma once
// Lookups of mainModule that the windows of several parts share: where the
// patients come from and which patient-table column holds a patient field,
// patient and document searches, document-type names and their standard print
// configurations, voice-command texts, class names and sort keys, and the
// demographics header lists.
//
// Statements run on the main connection (gVars), the patient ones on
// gPatientConnection. Values are bound; table and column names taken from
// settings or field definitions are checked against the catalog first.
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "OutsideConnection.h"  // stripConnectionPassword, openOutsideConnection

class SQLData;

namespace platform::db {
class Connection;
}

// Reads CONNECT_TO_OUTSIDE_DB and sets gOutsideDB, gPatientTable and
// gPatientConnection. An outside source is opened with the connection text of
// the machine-wide setting "EXTERNAL_DB_CONNSTR" (any password part stripped;
// checked by outsideConnectionProblem) and the machine-wide
// EXTERNAL_DB_PASSWORD; the table name still comes from ProgUtils. False, with the reason in *error (never a password),
// when the outside source cannot be opened; gPatientConnection is then empty.
bool gOpenPatientSource(QString* error = nullptr);

// Rows of the patient table, static and read-only (the count is known).
// With a column (checked against the catalog), only rows where it compares by
// `op` with the bound values: "=", "<>", "<", "<=", ">", ">=" and "LIKE" take
// one value, "IN" one or more. orderColumn (checked too) sorts the rows. A
// column or operator that cannot be used is logged and gives no rows.
std::unique_ptr<SQLData> gSelectPatients(const QString& column = QString(), const QString& op = QString(),
                                         const QVariantList& values = {}, const QString& orderColumn = QString());
// The row of one patient (by gFldPatientID).
std::unique_ptr<SQLData> gSelectPatient(const QString& patientID);
// A column of one patient's row as text; empty when the patient or column is missing.
QString gGetPatientValue(const QString& patientID, const QString& columnName);

// A column matched against a LIKE pattern ("%" any run, "_" any one
// character) without regard to case in every alphabet: the condition on the
// column (given quoted) and the one value it binds. SQLite's LIKE folds a-z
// only, so there a pattern holding other letters with cases becomes a GLOB
// that takes each letter in any of its cases and forms (Σ, σ and ς alike);
// PostgreSQL's lower() keeps ς apart from σ, so there such letters are made
// one on both sides. Either way (byCases) the column's order folds the
// pattern's letters beyond a-z otherwise than the match does. tooLong when the
// database's pattern matcher cannot take the pattern (SQLite's takes 50,000
// bytes at most); the search is then said to be too long.
struct CaseFreeMatch {
    QString condition;
    QVariant value;
    bool byCases = false;
    bool tooLong = false;
};
CaseFreeMatch gCaseFreeLike(const platform::db::Connection* cn, const QString& quotedColumn,
                            const QString& likePattern);
// What a search with a value too long for the database shows.
extern const QString kSearchValueTooLong;

// The day a search value of a date field names, read as the date control
// takes a date typed or pasted: month, day and year with "/", "-" or "."
// between them ("3/15/1962", "03-15-62"; a two-digit year 00-29 in the 2000s,
// 30-99 in the 1900s), the digits typed alone ("03151962", "031562"), or year,
// month and day ("1962-03-15"). None for anything else: a part of a date, a
// value with a wildcard, a day that does not exist.
std::optional<QDate> gSearchDate(const QString& value);
// The day a stored value of a date field holds, in whatever form the row has
// it: the forms above with a time after them, a month's name ("March 15,
// 1962"), or a date value of the database. Invalid when it holds none.
QDate gStoredDate(const QVariant& value);
// The texts the column (a checked name) of the table holds `day` in, each
// once, exactly as stored: the values a search for that day compares with
// (gExactText), so that a row is found whatever form it holds the day in, and
// no row is rewritten for it. False in *ok when the column could not be read.
QVariantList gStoredFormsOfDay(platform::db::Connection* cn, const QString& table, const QString& column,
                               const QDate& day, bool* ok = nullptr);
// The column (given quoted) as a plain text that compares exactly: on the
// server its case-free type lowers both sides of every comparison, which
// takes several times as long over a whole table.
QString gExactText(const platform::db::Connection* cn, const QString& quotedColumn);

// A read that fills a window (the patients tree, a search): whether it came
// whole. A statement of it that failed is said by the query class; rows that
// broke off after they began to come (the link lost, the statement stopped)
// are said here, in the words of a lost connection or a busy server. A read
// that did not come whole is never shown as the answer: the window shows
// failedText() in its place and reads again at the user's next step.
class WindowRead {
public:
    explicit WindowRead(platform::db::Connection* cn);
    // A statement's result, noted: false fails the read.
    bool ran(bool ok)
    {
        if (!ok)
            mFailed = true;
        return ok;
    }
    // True while every statement ran, the connection stayed and no rows broke off.
    bool whole();
    // After a read that was not whole: "The connection to the database server
    // was lost: " or "The database server is busy: " followed by `again`;
    // empty for any other failure (said by the query class as a fault).
    QString failedText(const QString& again);

private:
    platform::db::Connection* mCn;
    quint64 mLosses = 0;
    quint64 mBroken = 0;
    bool mBusyBefore = false;
    bool mFailed = false;
    bool mBrokenTold = false;
};

// Finds documents whose text contains searchText (a LIKE pattern), without
// regard to case. Returns "Success" with the two filters (and the values they
// bind) set, or else, with them unchanged, the text the tree shows in place of
// the patients: the too-many or too-long message, the search stopped at its
// limit (ServerSearchSeconds, as it reads every document) with how to narrow
// it, or a read that failed (WindowRead::failedText, said as that).
QString gSearchDocumentText(const QString& searchText, QString& patientFilter, QString& documentFilter,
                            QVariantList& patientFilterParams, QVariantList& documentFilterParams);

// "Exam", "Correspondence", "Prescription", or empty.
QString gGetDocTypeName(short docType);
// The printCfgID of the first configuration whose description holds the type's name; 0 when none.
long gGetPrintCfgForDocType(short docType);

// 0 free, 1 a voice command, 2 a macro.
short gVCmdExists(const QString& command, const QString& specialty);
bool gDeleteMacro(const QString& command);
bool gDeleteVCmd(const QString& command);

// How a class of the user's specialty is shown; "undefined" when it has no name.
QString gGetClassDisplayName(const QString& className);
// ordinal + "~~~" + class name ("0~~~" without an ordinal).
QString gGetClassSortKey(const QString& className);

// The patient-table column of a patient field; empty when the field is not defined.
QString gGetNameTranslation(const QString& fieldName);
// The same for several fields in one statement: each field read maps to what
// gGetNameTranslation gives; none is in the map when the statement fails.
QHash<QString, QString> gGetNameTranslations(const QStringList& fieldNames);
// The same as gGetNameTranslations, read once per load of the patient column
// names: like the gFld... names they hold until gLoadPatientFieldNames runs
// again (each log-on's main window does) or the main connection changes.
QHash<QString, QString> gPatientFieldTranslations(const QStringList& fieldNames);
// Sets the nine gFld... column names.
void gLoadPatientFieldNames();

bool gHeaderCfgExists();
bool gDBFieldExists(const QString& fieldName);
// True when the configuration now names the list; *found false when it
// changed no row (the configuration is gone), which the caller says.
bool gSetTmpltHdrCfg(long listID, long printCfgID, bool* found = nullptr);

// Shows the demographics prompt, once while the program runs (until the
// prompt sets gDemoPromptClosed). The prompt form registers itself here; it
// is given the selection to start with (0).
void setNoDemoCfgPrompt(std::function<void(long selection)> showModal);
void gShowNoDemoCfg();
// The registered prompt with that selection, whether or not it was closed
// before; nothing when no prompt is registered.
void gShowNoDemoCfgPrompt(long selection);
