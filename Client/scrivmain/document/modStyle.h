#pragma once
// Styles as web pages: the shared style sheet "style.css", the letterhead
// preview page "docheadr.html" and the style list page "loadstyle.html" that
// the letterhead and style editors show; the default letterhead-line styles;
// colour values as hexadecimal digits. Pages are written with CR LF line ends.
#include <QString>

// The letterhead text under edit (lines separated by CR LF), set by the letterhead editor.
extern QString gLetterheadText;

bool WriteStyleSheet(int docType);
// *read false when the attributes could not be read whole (said by the query class).
QString GetStyleString(const QString& selector, long styleID, bool* read = nullptr);
// Creates the missing "HdrLine" n styles of the document type, in one transaction.
bool GetHeaderStyles(int lineCount, int docType);
void vWriteHeaderPage(int docType);
// The same page for the letterhead editor's live preview: its styles come from
// a private sheet "docheadr.css" in the program folder (the stored styles and
// the starting style of each line that has none yet), and nothing shared, no
// style row and not "style.css", is written.
void vWriteHeaderPreview(int docType);
void WriteStyleDisplay(int docType, long chosenID);
QString vWriteStyleRow(const QString& name, const QString& type, long styleID, bool chosen);
QString szColorToHex(long colour);
long iColorComponent(long colour, int component);
QString szRGBToHex(int red, int green, int blue);

// Text for an HTML page: &, <, >, " written as entities.
QString htmlEscaped(const QString& text);
// A name that may stand as an element or class name: letters, digits, "-", "_".
bool isSafeStyleName(const QString& name);
