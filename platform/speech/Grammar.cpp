/*
 * Turns phrases into lower-case spoken words and builds the grammar text the decoder listens with.
 * words() splits a phrase and spells its numbers through numberWords(); wordsText() joins the
 * result into the form in which phrases are compared. jsgf() then sets the commands beside a
 * weighted loop of filler words, so that other speech has something to match besides a command.
 */
#include "Grammar.h"

#include <QRegularExpression>
#include <QSet>

namespace speech::grammar {

// Splits off the largest unit and calls itself for the part before and the part after it: 1205
// gives "one thousand", then 205 gives "two hundred" and "five". A zero remainder is left out, so
// 40 is just "forty". The sign is dropped, and -3 reads "three".
QStringList numberWords(qint64 n)
{
    static const char* const ones[] = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight",
                                       "nine", "ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen",
                                       "sixteen", "seventeen", "eighteen", "nineteen"};
    static const char* const tens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty",
                                       "ninety"};
    QStringList out;
    if (n < 0)
        n = -n;
    if (n < 20) {
        out << ones[n];
        return out;
    }
    if (n < 100) {
        out << tens[n / 10];
        if (n % 10)
            out << ones[n % 10];
        return out;
    }
    if (n < 1000) {
        out << ones[n / 100] << "hundred";
        if (n % 100)
            out << numberWords(n % 100);
        return out;
    }
    if (n < 1000000) {
        out << numberWords(n / 1000) << "thousand";
        if (n % 1000)
            out << numberWords(n % 1000);
        return out;
    }
    out << numberWords(n / 1000000) << "million";
    if (n % 1000000)
        out << numberWords(n % 1000000);
    return out;
}

QStringList words(const QString& phrase)
{
    QStringList out;
    QString cur;
    auto flush = [&]() {
        // Apostrophes only count inside a word ("don't"), not around it.
        while (cur.startsWith('\''))
            cur.remove(0, 1);
        while (cur.endsWith('\''))
            cur.chop(1);
        if (!cur.isEmpty())
            out << cur;
        cur.clear();
    };
    const QString text = phrase.toLower();
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isDigit()) {
            // A number ends the word before it, so "A4" becomes "a four".
            flush();
            int j = i;
            // At most nine digits are read as one number, which keeps the value below a thousand
            // million; of 1234567890 the last 0 is spoken separately as "zero". Leading zeros
            // vanish in the conversion: "007" gives "seven".
            while (j < text.size() && text.at(j).isDigit() && j - i < 9)
                ++j;
            out << numberWords(text.mid(i, j - i).toLongLong());
            // The loop adds one itself, so stepping back to the last digit makes it go on with the
            // first character after the number.
            i = j - 1;
        } else if (c.isLetter() || c == '\'') {
            cur += c;
        } else {
            // Any other character separates words and is not spoken: "x-ray" gives "x ray" and
            // "2.5" gives "two five".
            flush();
        }
    }
    // The last word has no separator after it and would be lost without this.
    flush();
    return out;
}

QString wordsText(const QString& phrase) { return words(phrase).join(' '); }

const QStringList& fillerWords()
{
    // Split once on the first call; later calls return the same list, so the reference stays
    // valid.
    static const QStringList list = QString(
        "the of and a to in is you that it he was for on are as with his they i at be this have from or one had "
        "by word but not what all were we when your can said there use an each which she do how their if will up "
        "other about out many then them these so some her would make like him into time has look two more write "
        "go see number no way could people my than first water been call who oil its now find long down day did "
        "get come made may part over new sound take only little work know place year live me back give most very "
        "after thing our just name good sentence man think say great where help through much before line right "
        "too mean old any same tell boy follow came want show also around form three small set put end does "
        "another well large must big even such because turn here why ask went men read need land different home "
        "us move try kind hand picture again change off play spell air away animal house point page letter "
        "mother answer found study still learn should america world high every near add food between own below "
        "country plant last school father keep tree never start city earth eye light thought head under story "
        "saw left few while along might close something seem next hard open example begin life always those both "
        "paper together got group often run important until children side feet car mile night walk white sea "
        "began grow took river four carry state once book hear stop without second later miss idea enough eat "
        "face watch far really almost let above girl sometimes mountain cut young talk soon list song being leave "
        "family")
                                     .split(' ', Qt::SkipEmptyParts);
    return list;
}

namespace {
QString weightText(double w)
{
    QString s = QString::number(w, 'g', 6);
    return s;
}
}  // namespace

QString jsgf(const QList<QStringList>& phrases, const QStringList& fillers, double fillerWeight)
{
    QString out = "#JSGF V1.0;\ngrammar scrivana;\n";
    QStringList alts;
    QSet<QString> seen;
    for (const QStringList& p : phrases) {
        const QString t = p.join(' ');
        // A text that several menus share becomes one alternative, since the grammar does not say
        // whose it is; that is settled by the heard sets.
        if (t.isEmpty() || seen.contains(t))
            continue;
        seen.insert(t);
        alts << t;
    }
    QStringList fill;
    QSet<QString> seenFill;
    for (const QString& f : fillers) {
        if (f.isEmpty() || seenFill.contains(f))
            continue;
        seenFill.insert(f);
        // Each filler carries its own weight: with 0.05 the word "the" is written as "/0.05/ the".
        // The commands are written without a weight.
        fill << "/" + weightText(fillerWeight) + "/ " + f;
    }
    // A public rule is needed even with nothing to listen for; <NULL> is the JSGF rule that
    // matches without any speech.
    if (alts.isEmpty() && fill.isEmpty())
        return out + "public <utterance> = <NULL>;\n";
    QStringList top;
    // A rule is named in the public one only if it was written out, so the grammar never refers to
    // an undefined rule. With fillers switched off and one phrase, the public rule is just
    // "(<command>)".
    if (!alts.isEmpty()) {
        out += "<command> = " + alts.join("\n    | ") + ";\n";
        top << "(<command>)";
    }
    if (!fill.isEmpty()) {
        out += "<filler> = " + fill.join(" | ") + ";\n";
        // Written out as one word and a starred loop: the recogniser's "+"
        // lets the loop run into the command rule ("at print document").
        top << "(<filler> <filler>*)";
    }
    out += "public <utterance> = " + top.join(" | ") + ";\n";
    return out;
}

}  // namespace speech::grammar
