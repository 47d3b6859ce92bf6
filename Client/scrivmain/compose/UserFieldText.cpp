/*
 * Prepares field values for speech and replaces fields by their defaults. collectFields supplies
 * the positions that applyDefaults uses, so both must be given the same unchanged text;
 * defaultsByText folds case on its keys, and applyDefaults folds the field text to match.
 */
#include "compose/UserFieldText.h"

#include "compose/CursorControl.h"

namespace UserFieldText {

QString speechForm(const QString& value)
{
    QString s = value;
    s.replace("<", " less than ");
    s.replace(">", " greater than ");
    s.replace("+", " plus ");
    s.replace(",", " comma ");
    s.replace("-", " dash ");
    s = CursorControl::StripChars(QStringLiteral("{}'\""), s).trimmed();
    // Cuts back to the last space within the first 100 characters so that no word is split;
    // without a space there the result is empty.
    if (s.size() > 100) {
        s = s.left(100);
        const qsizetype b = s.lastIndexOf(' ');
        s = b < 0 ? QString() : s.left(b + 1);
        s = s.trimmed();
    }
    return s;
}

QVector<Field> collectFields(const QString& text, bool* unclosed)
{
    QVector<Field> out;
    *unclosed = false;
    qint32 s = CursorControl::InStr(1, text, "{");
    while (s > 0) {
        const qint32 c = CursorControl::InStr(s, text, "}");
        if (c == 0) {
            *unclosed = true;
            break;
        }
        out.append(Field{text.mid(s, c - s - 1), s, c + 1});
        s = CursorControl::InStr(c + 1, text, "{");
    }
    return out;
}

QHash<QString, QString> defaultsByText(const QList<QPair<QString, QString>>& rows)
{
    QHash<QString, QString> out;
    for (const auto& r : rows)
        out.insert(r.first.toCaseFolded(), r.second);
    return out;
}

QString applyDefaults(const QString& text, const QVector<Field>& fields, const QHash<QString, QString>& defaults)
{
    QString t = text;
    // Last field first, so that the earlier positions stay valid.
    for (qsizetype i = fields.size() - 1; i >= 0; --i) {
        const Field& f = fields[i];
        const auto it = defaults.constFind(f.text.toCaseFolded());
        if (it == defaults.constEnd())
            continue;
        // In "a {b} c" start is 3 and end is 6, so left(2) and mid(5) keep "a " and " c".
        t = t.left(f.start - 1) + it.value() + t.mid(f.end - 1);
    }
    return t;
}

}  // namespace UserFieldText
