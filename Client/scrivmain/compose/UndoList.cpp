#include "compose/UndoList.h"

std::array<QString, 32> gUndoList;

const QString UndoList::kSeparator = QString(QChar(0x00A5)) + QChar(0x00A9) + QChar(0x00A5) + QChar(0x00A9);

QString UndoList::entry(qint32 selStart, qint32 selLength, const QString& text)
{
    return QString::number(selStart) + kSeparator + QString::number(selLength) + kSeparator + text;
}

void UndoList::push(const QString& text, qint32 selStart, qint32 selLength)
{
    level = total = 0;
    for (QString& e : gUndoList)
        e.clear();
    gUndoList[0] = entry(selStart, selLength, text);
    ready = true;
}

void UndoList::snapshot(const QString& text, qint32 selStart, qint32 selLength)
{
    if (text.isEmpty())
        return;
    if (pendingSelStart == 0) {
        pendingSelStart = selStart;
        pendingSelLength = selLength;
    }
    if (level == 30) {
        for (int i = 1; i <= 30; ++i)
            gUndoList[i - 1] = gUndoList[i];
    } else {
        ++level;
    }
    gUndoList[level] = entry(pendingSelStart, pendingSelLength, text);
    total = level;
    pendingSelStart = pendingSelLength = 0;
}

namespace {
// The text after the second separator.
QString textOf(const QString& e)
{
    const qsizetype a = e.indexOf(UndoList::kSeparator);
    if (a < 0)
        return QString();
    const qsizetype b = e.indexOf(UndoList::kSeparator, a + UndoList::kSeparator.size());
    if (b < 0)
        return QString();
    return e.mid(b + UndoList::kSeparator.size());
}

// Where the change that turned `before` into `after` ends in `after`: past the
// text the two have in common at their start, before what they share at the end.
qint32 changeEnd(const QString& before, const QString& after)
{
    qsizetype head = 0;
    const qsizetype shorter = qMin(before.size(), after.size());
    while (head < shorter && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    return qint32(after.size() - tail);
}
}  // namespace

std::optional<UndoList::Restore> UndoList::undo()
{
    if (level < 1) {
        ready = false;
        return std::nullopt;
    }
    Restore r;
    bool any = false;
    while (r.text.isEmpty() && level >= 1) {
        const QStringList parts = gUndoList[level].split(kSeparator);
        r.selStart = parts.value(0).toInt();
        r.selLength = parts.value(1).toInt();
        --level;
        r.text = textOf(gUndoList[level]);
        any = true;
    }
    if (!any)
        return std::nullopt;
    return r;
}

std::optional<UndoList::Restore> UndoList::redo()
{
    if (level == total || level >= 30)
        return std::nullopt;
    Restore r;
    while (r.text.isEmpty() && level < total) {
        ++level;
        r.text = textOf(gUndoList[level]);
        const QStringList parts = level + 1 < 32 ? gUndoList[level + 1].split(kSeparator) : QStringList();
        if (parts.size() < 3 || level >= total) {
            // No later change recorded a caret (an entry past the end is left
            // over from changes undone and discarded): it goes where the redone
            // change ends, found by comparing the text with the one before.
            r.selStart = changeEnd(textOf(gUndoList[level - 1]), r.text);
            r.selLength = 0;
        } else {
            r.selStart = parts[0].toInt();
            r.selLength = parts[1].toInt();
        }
    }
    return r;
}
