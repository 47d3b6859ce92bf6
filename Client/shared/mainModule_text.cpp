/*
 * Converts dates to fixed-width key text and back, and tidies short texts. Date text is parsed to
 * a QDate first and then formatted by the QDate overload, so one place builds the eight digits
 * that gDateOfDocumentKey later reads out of a key. Input that is no date comes back as an empty
 * text or an invalid QDate, which callers have to test for.
 */
#include "mainModule_text.h"

#include <QRegularExpression>
#include <QStringList>

#include "modLogs.h"

QString gMakeDateString(const QDate& date)
{
    if (!date.isValid())
        return QString();
    // The date's own year: a key made in the last minutes of a year must not
    // carry the next one, and a caller may pass any date.
    return QString("%1%2%3")
        .arg(date.month(), 2, 10, QChar('0'))
        .arg(date.day(), 2, 10, QChar('0'))
        .arg(date.year(), 4, 10, QChar('0'));
}

namespace {
QDate parseDateText(const QString& text)
{
    static const QRegularExpression us(R"(^(\d{1,2})[/-](\d{1,2})[/-](\d{2}|\d{4})$)");
    static const QRegularExpression iso(R"(^(\d{4})-(\d{1,2})-(\d{1,2})$)");
    QString datePart = text.trimmed();
    const int cut = datePart.indexOf(QRegularExpression("[ T]"));
    // Cuts off a time, so "3/5/2024 10:15" is matched as "3/5/2024"; the patterns are anchored at
    // both ends and would refuse the rest.
    if (cut > 0)
        datePart = datePart.left(cut);
    QRegularExpressionMatch m = us.match(datePart);
    if (m.hasMatch()) {
        int year = m.captured(3).toInt();
        if (m.captured(3).size() == 2)
            year += year < 30 ? 2000 : 1900;
        // The pattern checks only the count of digits. A day such as 2/30 gives an invalid QDate
        // here, which the caller catches with isValid.
        return QDate(year, m.captured(1).toInt(), m.captured(2).toInt());
    }
    m = iso.match(datePart);
    if (m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return QDate();
}
}  // namespace

QString gMakeDateString(const QString& dateText)
{
    const QDate d = parseDateText(dateText);
    if (!d.isValid()) {
        vErrorLog("Error in mainModule.gMakeDateString: 13 Type mismatch");
        return QString();
    }
    return gMakeDateString(d);
}

QDate gDateOfDocumentKey(const QString& key, const QString& patientID)
{
    // Index of the first date digit. With patient "P12" and key "P12-03152024-1" it is 4: the
    // digits fill 4 to 11, and index 12 must be "-" or the end of the key.
    const qsizetype at = patientID.size() + 1;
    if (key.size() < at + 8 || !key.startsWith(patientID, Qt::CaseInsensitive) || key[at - 1] != u'-' ||
        (key.size() > at + 8 && key[at + 8] != u'-'))
        return QDate();
    int v[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        const QChar c = key[at + i];
        if (c < u'0' || c > u'9')
            return QDate();
        // Digits 0-1 build the month, 2-3 the day and 4-7 the year, so "03152024" gives 3, 15 and
        // 2024.
        int& part = v[i < 2 ? 0 : i < 4 ? 1 : 2];
        part = part * 10 + (c.unicode() - u'0');
    }
    return QDate(v[2], v[0], v[1]);
}

namespace {
bool isPlainNumber(const QString& s)
{
    // Exponents and empty items do not match, so one of them makes the whole list sort as text.
    static const QRegularExpression number(R"(^\s*[+-]?(\d+(\.\d*)?|\.\d+)\s*$)");
    return number.match(s).hasMatch();
}
}  // namespace

QString gSortList(const QString& list)
{
    if (list.isEmpty())
        return "error";
    if (!list.contains(','))
        return list;
    QStringList items = list.split(',');
    bool numeric = true;
    for (const QString& item : items) {
        if (!isPlainNumber(item)) {
            numeric = false;
            break;
        }
    }
    // By value "10,9,2" becomes "2,9,10"; as text "10" would come before "9".
    auto less = [numeric](const QString& a, const QString& b) {
        if (numeric)
            return a.trimmed().toDouble() < b.trimmed().toDouble();
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    };
    // Exchange sort: the lists are short, and items of equal value end up in
    // the order the callers have always had.
    for (int i = 0; i + 1 < items.size(); ++i)
        for (int j = i + 1; j < items.size(); ++j)
            if (less(items[j], items[i]))
                items.swapItemsAt(i, j);
    return items.join(',');
}

bool gIntToBool(long n) { return n != 0; }

bool gIsControlChar(QChar c)
{
    const ushort u = c.unicode();
    return u == 13 || u == 10 || u == 27;
}

QString gTrimControlChars(QString& text)
{
    // Blanks only, as the edit text keeps its tabs.
    int start = 0;
    int end = text.size();
    while (start < end && text[start] == ' ')
        ++start;
    while (end > start && text[end - 1] == ' ')
        --end;
    while (start < end && gIsControlChar(text[start]))
        ++start;
    while (end > start && gIsControlChar(text[end - 1]))
        --end;
    // Blanks go first and only once: a blank that stood behind a leading line break stays in the
    // result.
    text = text.mid(start, end - start);
    return text;
}
