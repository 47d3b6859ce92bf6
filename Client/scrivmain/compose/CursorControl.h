#pragma once
// The element table of the compose text and its lookups. The compose text
// holds every structure of a document as markers (item headings, user fields
// in braces); the table lists the headings and user fields with their 1-based
// positions, rebuilt after every change. Positions and indexes are 32-bit.
#include <QString>
#include <QVector>
#include <cstdint>

struct bookMarkStructure {
    QString Kind;  // "C" item heading, "U" user field, empty in the placeholder
    QString Name;
    qint32 KeyPos = 0;
    qint32 EndPos = 0;
    qint32 HeadPos = 0;
};

// Moved as plain memory when the table grows (its strings allow it).
Q_DECLARE_TYPEINFO(bookMarkStructure, Q_RELOCATABLE_TYPE);

using BookMarks = QVector<bookMarkStructure>;

// The element table of the open compose text.
extern BookMarks gBookMarks;

namespace CursorControl {

constexpr qint32 kMaxElements = 65534;
constexpr qint32 kNoBest = 999999;

extern const QString kSection;    // "§"
extern const QString kKeyMark;    // "´"
extern const QString kCrLf;

// 1-based substring search from a 1-based start, 0 when not found (and when
// the start lies beyond the text).
qint32 InStr(qint32 start, const QString& text, const QString& what);
// Last occurrence at or before a 1-based position, 0 when none.
qint32 InStrRev(const QString& text, const QString& what, qint32 start);
// Characters from a 1-based position; a start below 1 or a negative length
// is the failure the caller reports.
bool Mid(const QString& text, qint32 start, qint32 length, QString& out);

// The outcome of one rebuild.
struct RebuildResult {
    BookMarks elements;   // the placeholder record when nothing was found
    bool found = false;   // at least one element
    bool tooMany = false; // stopped at the capacity limit
    bool failed = false;  // stopped on a malformed heading
    int errorNumber = 0;
    QString errorDescription;
    int errorLine = 0;
};
RebuildResult rebuild(const QString& text);
// The same into r, over its previous table (see DoBookMarks).
void rebuild(const QString& text, RebuildResult& r);

qint32 lFindElement(const BookMarks& t, qint32 position, bool forward, const QString& kind, bool wrap,
                    qint32 textLength);
qint32 lElementAtPosition(const BookMarks& t, qint32 position, const QString& kind, qint32 selLength);
bool bIsCloserElement(const BookMarks& t, qint32 candidate, qint32 best);
qint32 lElementsChecksum(const BookMarks& t);
// Code of a character in the Western Windows code page; '?' when it has none.
int ansiCode(QChar c);
qint32 iNameHash(const QString& text);

QString szFormatItemHeading(const QString& displayName, const QString& classKey);
// Class key of the item holding a position (moved onto a section end it
// stands on); empty before the first heading.
QString szCurrentClassKey(const BookMarks& t, const QString& text, qint32& position);
// The key between the two accents before the caret; "" when there are not
// two, "undefined" when it is empty.
QString currentItemKey(const QString& text, qint32 caretOffset, bool* found);
QString ParseClassListFromText(const QString& text);
// New caret offset of vCaretToItemEnd, or -1 when the caret stays.
qint32 caretToItemEnd(const QString& text, qint32 caretOffset, qint32 selLength);
QString StripChars(const QString& chars, const QString& text);

// Wrappers over gBookMarks.
qint32 lFindElement(qint32 position, bool forward, const QString& kind, bool wrap, qint32 textLength);
qint32 lElementAtPosition(qint32 position, const QString& kind, qint32 selLength);
qint32 lElementsChecksum();

}  // namespace CursorControl
