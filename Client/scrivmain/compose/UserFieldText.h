#pragma once
// Text rules of the user fields and their value list that need no window:
// the spoken form of a value, the fields that the defaults command replaces,
// and the replacement itself.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

namespace UserFieldText {

// The form a value is spoken in for "Select ..."; empty when it has none.
QString speechForm(const QString& value);

struct Field {
    QString text;   // between the braces
    qint32 start;   // 1-based position of "{"
    qint32 end;     // 1-based position after "}"
};
// Fields in text order, from each "{" to the first "}" after it. *unclosed is
// set when a "{" has no "}" after it (collecting stops there).
QVector<Field> collectFields(const QString& text, bool* unclosed);

// Pairs query rows (field text, default value) with fields the way the
// database compares texts (without regard to case); a later row of the same
// text wins.
QHash<QString, QString> defaultsByText(const QList<QPair<QString, QString>>& rows);
// The text with every field that has a default replaced by it.
QString applyDefaults(const QString& text, const QVector<Field>& fields, const QHash<QString, QString>& defaults);

}  // namespace UserFieldText
