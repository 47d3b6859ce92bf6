/*
 * Turns a written word into the phones of a pronunciation dictionary, with eSpeak NG doing the
 * reading. phones() takes espeakLock(), starts eSpeak on first use, collects its phoneme names
 * clause by clause and passes them to mapEspeakPhonemes(), which translates them through table().
 * An empty result means there is no pronunciation, for instance because eSpeak did not start or a
 * phoneme is not in the table.
 */
#include "Pronouncer.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <espeak-ng/speak_lib.h>

namespace speech::pronouncer {

namespace {

// Keys are case-sensitive: "i" is IY but "I" is IH. One key may give two phones, as "A@" gives "AA
// R".
const QHash<QString, QString>& table()
{
    static const QHash<QString, QString> t = {
        {"a", "AE"},      {"aa", "AE"},     {"a#", "AH"},     {"A:", "AA"},     {"A", "AA"},
        {"A@", "AA R"},   {"@", "AH"},      {"@2", "AH"},     {"@5", "AH"},     {"@L", "AH L"},
        {"@r", "ER"},     {"3", "ER"},      {"3:", "ER"},     {"aI", "AY"},     {"aI@", "AY ER"},
        {"aI3", "AY ER"}, {"aU", "AW"},     {"aU@", "AW ER"}, {"E", "EH"},      {"e", "EH"},
        {"e@", "EH R"},   {"eI", "EY"},     {"I", "IH"},      {"I2", "IH"},     {"I#", "IH"},
        {"i:", "IY"},     {"i", "IY"},      {"i@", "IY R"},   {"i@3", "IY R"},  {"0", "AA"},
        {"O:", "AO"},     {"O", "AO"},      {"O@", "AO R"},   {"o@", "AO R"},   {"OI", "OY"},
        {"oU", "OW"},     {"o", "OW"},      {"U", "UH"},      {"U@", "UH R"},   {"u:", "UW"},
        {"u", "UW"},      {"V", "AH"},      {"p", "P"},       {"b", "B"},       {"t", "T"},
        {"t#", "T"},      {"t2", "T"},      {"d", "D"},       {"d#", "D"},      {"k", "K"},
        {"g", "G"},       {"f", "F"},       {"v", "V"},       {"s", "S"},       {"z", "Z"},
        {"h", "HH"},      {"m", "M"},       {"n", "N"},       {"N", "NG"},      {"l", "L"},
        {"r", "R"},       {"w", "W"},       {"j", "Y"},       {"T", "TH"},      {"D", "DH"},
        {"S", "SH"},      {"Z", "ZH"},      {"tS", "CH"},     {"dZ", "JH"},     {"x", "K"},
        {"W", "W"},       {"l/", "L"},      {"l#", "L"},      {"n#", "N"},      {"r/", "R"},
    };
    return t;
}

QMutex& espeakLock()
{
    static QMutex m;
    return m;
}

// Call it with espeakLock() held, since state is a plain static. A failed start is remembered and
// not tried again.
bool ensureEspeak()
{
    static int state = 0;  // 0 not tried, 1 ready, -1 failed
    if (state == 0) {
        const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT);
        state = rate > 0 && espeak_SetVoiceByName("en-us") == EE_OK ? 1 : -1;
    }
    return state == 1;
}

}  // namespace

QString mapEspeakPhonemes(const QString& espeak)
{
    QStringList out;
    // For example, "h_@_l_'oU" loses its stress mark below and becomes "HH AH L OW".
    const QStringList tokens = QString(espeak).replace(' ', '_').split('_', Qt::SkipEmptyParts);
    for (QString tok : tokens) {
        tok.remove('\'').remove(',').remove('%').remove('=').remove(';').remove('|');
        if (tok.endsWith('-'))  // linking or syllabic mark
            tok.chop(1);
        if (tok.isEmpty() || tok == "?")
            continue;
        // One unknown phoneme gives up the whole word, so that no pronunciation with a gap in it
        // is returned.
        const auto it = table().constFind(tok);
        if (it == table().constEnd())
            return QString();
        const QString mapped = it.value();
        // A linking r after a vowel that already ends in R adds nothing.
        if (mapped == "R" && !out.isEmpty() && out.last().endsWith("R"))
            continue;
        out << mapped;
    }
    return out.join(' ');
}

QString phones(const QString& word)
{
    QMutexLocker lock(&espeakLock());
    if (word.isEmpty() || !ensureEspeak())
        return QString();
    const QByteArray text = word.toUtf8();
    const void* ptr = text.constData();
    QString espeak;
    while (ptr) {
        // The "_" in the bits from 8 up is what eSpeak puts between phonemes, and
        // mapEspeakPhonemes() splits there. Each call reads one clause and moves ptr on, to null
        // at the end of the text.
        const char* ph = espeak_TextToPhonemes(&ptr, espeakCHARS_UTF8, int('_') << 8);
        if (!ph)
            break;
        if (!espeak.isEmpty())
            espeak += ' ';
        // Copied at once, since the next call reuses eSpeak's buffer.
        espeak += QString::fromUtf8(ph).trimmed();
    }
    return mapEspeakPhonemes(espeak);
}

}  // namespace speech::pronouncer
