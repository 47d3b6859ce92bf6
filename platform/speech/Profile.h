#pragma once
// A speech profile: Speech/<name> in the shared data folder, so that it follows
// the speaker from workstation to workstation. profile.ini holds whether the
// audio set-up is done, whether the reading was done (calibrated), the audio
// source, noise floor, threshold and cepstral mean; words.dict the speaker's
// own pronunciations; recordings/ the read prompts. Writes are atomic.
#include <QMap>
#include <QString>
#include <QStringList>

#include "speech.h"

namespace speech {

class Profile {
public:
    // Letters, digits, blank, ".", "-" and "_"; not empty and no leading ".".
    static bool isValidName(const QString& name);
    // Names of the profiles under a folder (listing needs no audio).
    static QStringList list(const QString& profilesFolder);
    // A new profile folder with a default profile.ini; ErrProfileExists, ErrBadProfileName.
    static Status create(const QString& profilesFolder, const QString& name);
    // Reads a profile; ErrNoSuchProfile without its folder.
    static Status load(const QString& profilesFolder, const QString& name, Profile& out);

    Status save();
    bool changed() const { return mChanged; }

    QString name() const { return mName; }
    QString folder() const { return mFolder; }

    bool setupDone() const { return mSetupDone; }
    void setSetupDone(bool v);
    bool calibrated() const { return mCalibrated; }
    void setCalibrated(bool v);
    // "pulse", "pulse:<device>" or a WAV file path.
    QString source() const { return mSource; }
    void setSource(const QString& v);
    double noiseFloor() const { return mNoiseFloor; }
    void setNoiseFloor(double v);
    double threshold() const { return mThreshold; }
    void setThreshold(double v);
    // The cepstral mean the decoder starts from (comma-separated numbers).
    QString cepstralMean() const { return mCepstralMean; }
    void setCepstralMean(const QString& v);

    // The speaker's own pronunciations: word to phones.
    QMap<QString, QString> words() const { return mWords; }
    void setWord(const QString& word, const QString& phones);
    QString recordingsFolder() const;

private:
    QString mName;
    QString mFolder;
    bool mSetupDone = false;
    bool mCalibrated = false;
    QString mSource = "pulse";
    double mNoiseFloor = 0;
    double mThreshold = 0;
    QString mCepstralMean;
    QMap<QString, QString> mWords;
    bool mChanged = false;
};

}  // namespace speech
