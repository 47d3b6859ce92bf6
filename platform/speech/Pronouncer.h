#pragma once
// Pronunciations of words the recogniser's dictionary lacks (drug names,
// practice words): espeak-ng's letter-to-sound rules, mapped to the phones of
// the en-us model.
#include <QString>

namespace speech::pronouncer {

// The model's phones for a word ("AY B Y UW P R OW F AH N"), or an empty text
// when espeak-ng gives nothing or a sound the model has no phone for.
QString phones(const QString& word);
// The mapping alone, from espeak-ng's phoneme names separated by "_" and blanks.
QString mapEspeakPhonemes(const QString& espeak);

}  // namespace speech::pronouncer
