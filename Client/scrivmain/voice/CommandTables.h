#pragma once
// The voice-command and macro tables (VcCmds, cmdMacros): new keys and
// generated names, and inserts whose key is taken in the same transaction,
// taken again when another workstation got there first.
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>

namespace platform::db {
class Connection;
}

namespace commandtables {

enum class KeyRead { Rows, Empty, Unreadable };

// Largest referenceID (starting from 1) plus 1: an empty VcCmds gives 2.
long nextVCmdReferenceID(platform::db::Connection* cn, KeyRead* how = nullptr);
// The same over cmdMacros, but an empty table gives 1 and an unreadable one 2.
long nextMacroReferenceID(platform::db::Connection* cn, KeyRead* how = nullptr);
// "ID_MACRO_" + the largest number of the existing names (third part at "_",
// numerically) + 1 as a 16-bit number; "ID_MACRO_1" with no rows; empty when
// the table cannot be read.
QString nextMacroName(platform::db::Connection* cn, bool* readable = nullptr);
// The numeric value of a macro name's third part; 0 when there is none.
int macroNameNumber(const QString& procName);

// Inserts one row into table with the columns given, the first being the key,
// whose value nextKey gives inside the transaction. Retries a few times when
// the insert fails (a key taken meanwhile). *key gets the key used.
bool insertWithNewKey(platform::db::Connection* cn, const QString& table, const QStringList& columns,
                      const QVariantList& valuesAfterKey, const std::function<long(bool* ok)>& nextKey, long* key,
                      QString* error);

// The generated values of template and insert commands.
QString templateProcName(const QString& templateName);
QString templateFileInfo(const QString& procName);
QString insertProcName(const QString& uid);
QString insertFileInfo(const QString& uid, const QString& classKey);

// Who uses a command text in VcCmds, seen from a library: nobody, commands
// of that library only, or a command of every library (specialty Null),
// which nothing may overwrite. The row excludeReferenceID is not counted.
// Unreadable: the table could not be read (said by the query class); the
// text is not known to be free.
enum class TextUse { Free, Library, EveryLibrary, Unreadable };
TextUse vcmdTextUse(platform::db::Connection* cn, const QString& text, const QString& specialty,
                    long excludeReferenceID = -1);
// The same for the macros of the library (or of every library); Library when
// one uses it.
TextUse macroTextUse(platform::db::Connection* cn, const QString& text, const QString& specialty,
                     long excludeReferenceID = -1);

// What a save answered "overwrite" takes away: the library's commands and
// macros of the text it stores (keeping the rows keepCommand and keepMacro,
// the one being saved).
struct Overwrite {
    QString text;
    QString specialty;
    bool commands = false;
    bool macros = false;
    long keepCommand = -1;
    long keepMacro = -1;
};
// Runs the overwrite's deletes and then `write` in one transaction, the
// writers of both tables kept apart meanwhile: the old rows go only with the
// new one stored, and a failure leaves both as they were. `write` returns
// false on a failure (setting its error when it has its own words). error
// gets the database's failure.
bool writeWithOverwrite(platform::db::Connection* cn, const Overwrite& overwrite,
                        const std::function<bool(QString* error)>& write, QString* error);
// The box that refuses a text of a command of every library; advice ends it.
void refuseEveryLibraryText(const QString& text, const QString& advice);

// A "/" separates macro steps and the parts of fileInfo: such a text is refused.
bool hasStepSeparator(const QString& text);
QString stepSeparatorMessage(const QString& what, const QString& text);

}  // namespace commandtables
