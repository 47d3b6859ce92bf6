#pragma once
// The text side of the recogniser's grammar: how a phrase becomes the words
// the recogniser hears, and the JSGF text built from the phrases being heard
// with the filler loop that soaks up other speech.
#include <QList>
#include <QString>
#include <QStringList>

namespace speech::grammar {

// Lower-cased words of a phrase: digits spoken as words ("2" -> "two",
// "21" -> "twenty one"), punctuation dropped, apostrophes inside words kept.
QStringList words(const QString& phrase);
QString wordsText(const QString& phrase);
// A whole number spoken in words (0 .. 999999999).
QStringList numberWords(qint64 n);

// About 250 common English words that stand for speech that is no command.
const QStringList& fillerWords();

// The JSGF text: every phrase (already in words) as one alternative of the
// command rule, beside a loop of filler words weighted fillerWeight each.
// Without phrases, the grammar holds the filler loop alone.
QString jsgf(const QList<QStringList>& phrases, const QStringList& fillers, double fillerWeight);

}  // namespace speech::grammar
