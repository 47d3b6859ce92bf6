/*
 * Finds the recogniser's model files and reads its tuning values from the settings, with a
 * packaged path or a fixed default when a setting is missing or unusable.
 */
#include "speech.h"

#include <QDir>
#include <QFileInfo>

#include "settings.h"

namespace speech {

namespace {
const char* const kPackagedModelRoot = "/usr/share/pocketsphinx/model/en-us";
}

QString modelDirectory()
{
    QString dir;
    if (platform::settings::machineGet("Scrivana", "SpeechModelDirectory", dir) && !dir.trimmed().isEmpty())
        return dir.trimmed();
    return QString(kPackagedModelRoot) + "/en-us";
}

// The dictionary and n-gram model sit beside the acoustic model folder in the
// package; a model folder of the machine setting may carry its own.
static QString besideModel(const QString& own, const QString& packaged)
{
    // The model folder's own file comes first, then the packaged name in the parent folder, then
    // the packaged root. That last path is returned unchecked, so a missing file shows only when
    // it is loaded.
    const QDir model(modelDirectory());
    if (QFileInfo::exists(model.filePath(own)))
        return model.filePath(own);
    QDir up(model);
    if (up.cdUp() && QFileInfo::exists(up.filePath(packaged)))
        return up.filePath(packaged);
    return QString(kPackagedModelRoot) + "/" + packaged;
}

QString dictionaryFile() { return besideModel("words.dict", "cmudict-en-us.dict"); }
QString languageModelFile() { return besideModel("language.lm.bin", "en-us.lm.bin"); }

int trailingSilenceMs()
{
    bool ok = false;
    const int ms = GetSetting("scrivmain.exe", "Speech", "TrailingSilence", "300").toInt(&ok);
    // "40", "6000" and "abc" all give 300; out of range values are replaced, not clamped.
    return ok && ms >= 50 && ms <= 5000 ? ms : 300;
}

double fillerWeight()
{
    bool ok = false;
    const double w = GetSetting("scrivmain.exe", "Speech", "FillerWeight", "1e-16").toDouble(&ok);
    // Zero is refused, while 1 is still accepted.
    return ok && w > 0 && w <= 1 ? w : 1e-16;
}

}  // namespace speech
