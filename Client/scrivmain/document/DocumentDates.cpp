/*
 * Turns date texts into date values, ages and long English dates. documentDateValue does the
 * reading, trying formats from the most to the least specific under the C locale, and
 * longDocumentDate builds on it. An invalid QDateTime is the sign for "no date"; nothing is
 * thrown.
 */
#include "document/DocumentDates.h"

#include <QLocale>
#include <QStringList>

QDateTime documentDateValue(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QLocale c = QLocale::c();
    static const QStringList withTime = {"M/d/yyyy h:mm:ss AP", "M/d/yyyy h:mm AP", "M/d/yyyy H:mm:ss",
                                         "M/d/yyyy H:mm", "yyyy-MM-dd HH:mm:ss", "yyyy-MM-ddTHH:mm:ss"};
    // The first format that fits the whole text wins; a text without a time falls through to the
    // next list and gets midnight.
    for (const QString& f : withTime) {
        const QDateTime dt = c.toDateTime(t, f);
        if (dt.isValid())
            return dt;
    }
    static const QStringList dateOnly = {"M/d/yyyy", "M-d-yyyy", "yyyy-MM-dd", "MMMM d, yyyy", "MMMM dd, yyyy"};
    for (const QString& f : dateOnly) {
        const QDate d = c.toDate(t, f);
        if (d.isValid())
            return QDateTime(d, QTime(0, 0));
    }
    QDate d = c.toDate(t, "M/d/yy");
    if (d.isValid()) {
        // Two-digit years: 00-29 the 2000s, 30-99 the 1900s.
        const int yy = d.year() % 100;
        // The century Qt chose is dropped and set anew: "3/5/29" becomes 2029 and "3/5/30" becomes
        // 1930.
        d = QDate(yy < 30 ? 2000 + yy : 1900 + yy, d.month(), d.day());
        return QDateTime(d, QTime(0, 0));
    }
    return {};
}

int ageInYears(const QDate& birth, const QDate& today)
{
    // An unknown birth date also gives 0.
    if (!birth.isValid() || birth > today)
        return 0;
    // Born 4/12/1961: on 4/11/2026 the difference of 65 is lowered to 64, on 4/12/2026 it stays
    // 65.
    int years = today.year() - birth.year();
    // This year's birthday still to come (29 February counts as not reached on 28 February).
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --years;
    return years;
}

QString longDocumentDate(const QString& text)
{
    const QDateTime dt = documentDateValue(text);
    if (!dt.isValid())
        return text;
    return QLocale::c().toString(dt.date(), "MMMM dd, yyyy");
}
