#pragma once
// The customizer library's module state and procedures: the connection, the
// error log, window placements and the class-name look-ups that the window,
// the records and the editors share.
#include <QList>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "CScrivforgeVars.h"
#include "Connection.h"

class QWidget;

// The module's names live in their own namespace: the main program, which
// links the library, has process values of the same names (gSharedDir).
namespace scrivforge {

// Path of the main database as the per-user setting names it.
extern QString gDatabasePath;
// The element table the customizer window works on: "Templates" or "Insertables".
extern QString gCurrentTable;
// The editors' name for the same value.
extern QString& gContentTable;
// The customizer window has done its first set-up.
extern bool gWindowInitialized;
extern QString gUserName;
extern QString gSharedDir;
extern QString gProgDir;
extern int gUseMode;
// Made anew by each CKZVCustomizer; never null once one has been made.
extern std::unique_ptr<CScrivforgeVars> gCustVars;

namespace Module1 {

// The main program's connection, handed in when it creates the customizer:
// the customizer works on it rather than opening one without an account.
void setHostConnection(const platform::db::ConnectionPtr& cn);

// A connection the customizer opened itself (the library console's library
// database): ShutDown closes it, where the host's is only released.
void setOwnConnection(const platform::db::ConnectionPtr& cn);

}  // namespace Module1

// The host's connection when THE_DATABASE names an open database and it is
// open on it; otherwise "Unable to open main KZV database." and nothing.
platform::db::ConnectionPtr getConnection();
// Releases the connection; closes only one the customizer opened itself.
void shutDownConnection();
// The process-wide connection (empty when none is held).
platform::db::ConnectionPtr GetGlobalConnection();

// Appends "User <name> <M/d/yyyy h:mm:ss AP> <message>" to ERR.txt of the shared data folder.
void vWriteErrorLog(const QString& message);

// Window placement under application "scrivforge.dll", section = the window's
// name, in twips kept as 16-bit numbers.
void vSaveFormPosition(QWidget* form, const QString& section, int width, int height, int left, int top);
void vRestoreFormPosition(QWidget* form, const QString& section);
// Places a window where its section keeps it, checked against the screen: a size
// below the smallest (twips) or beyond the screen takes the smallest, a corner off
// the screen centres the window. `current` (pixels) stands for what was never stored.
void vPlaceFromStoredPosition(QWidget* form, const QString& section, const QRect& current, int minWidth,
                              int minHeight);
// A number of twips as the placement keeps it (clamped to 16 bits).
int clampTwips(double twips);

// A single-precision number as its shortest decimal text, with a point
// whatever the locale (1.2 stays "1.2").
QString floatText(float v);

// Every single quote doubled (for texts shown or compared as SQL would quote them).
QString szDoubleQuotes(const QString& text);

// displayName of the class in the current specialty; empty when there is none.
QString getClsDsplyNm(const QString& className);
// className of the first class of that displayName in the current specialty; empty when none.
QString getItmClsNm(const QString& displayName);

// Rows read for the editors' lists, by column name.
using CustRows = QList<QVariantMap>;
// The rows whose column (name compared without regard to case) begins with
// the value, compared without regard to case.
CustRows FilterField(const CustRows& rows, const QString& fieldName, const QString& value);
// Reads rows of a bound query on the customizer's connection (empty on failure, logged).
CustRows readRows(const QString& sql, const QVariantList& params = {});

// True when this user may change the library; otherwise shows (when asked)
// "Changing the library needs administrator rights." and returns false.
bool canChangeLibrary(bool showMessage = true);
extern const char* const kNeedsAdminText;
// Why this user may not change the library: the practice folder named, when
// the customizer's database lies in one that is away (a share that went: its
// workgroup cannot be asked), else kNeedsAdminText.
QString szChangeRefusalText();

// A LIKE pattern matching the text literally ("%" and "_" escaped with "\").
QString likeLiteral(const QString& text);

}  // namespace scrivforge
