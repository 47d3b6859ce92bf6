#pragma once
// What the engine keeps for the whole process: the voice menus and dictation
// targets that registered themselves, the decoder, the profile and the audio
// input. Only the layer's own classes use it.
#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <atomic>
#include <memory>

#include "Profile.h"
#include "Recognizer.h"

namespace speech {

class VoiceMenu;
class DictationEdit;
class CustomDictation;
class Microphone;

class EngineState {
public:
    static EngineState& get();

    void addMenu(VoiceMenu* m);
    void removeMenu(VoiceMenu* m);
    // Something the grammar depends on changed: the phrases being heard go to the decoder.
    void menusChanged();
    void addDictation(DictationEdit* e);
    void removeDictation(DictationEdit* e);
    void addCustom(CustomDictation* c);
    void removeCustom(CustomDictation* c);
    void dictationChanged();

    QList<VoiceMenu*> menus;
    QList<DictationEdit*> dictations;
    QList<CustomDictation*> customs;
    std::unique_ptr<Recognizer> recognizer;
    bool registered = false;
    bool scripted = false;
    QString profilesFolder;
    QString practiceFolder;  // the practice folder the profiles folder lies in, if any
    std::unique_ptr<Profile> profile;
    QString inputFile;
    bool realTimeInput = false;
    Microphone* microphone = nullptr;
    std::atomic<int> pendingPosts{0};
    QList<QStringList> lastPhrases;
    bool phrasesSent = false;

    // The menus heard, as one set: what each spoken text runs. The decoder
    // tells which set it listened with, so an utterance is judged once, on the
    // set it was heard against, even when a window opened meanwhile.
    struct HeardCommand {
        QPointer<VoiceMenu> menu;
        long id = 0;
        QString phrase;
    };
    using HeardSet = QHash<QString, HeardCommand>;
    quint64 heardGeneration = 0;
    QHash<quint64, HeardSet> heardSets;  // the recent sets, by generation
    // The command of a spoken text in the set of that generation; null menu: none.
    HeardCommand heardCommand(quint64 generation, const QString& words) const;
    Status lastError;
};

}  // namespace speech
