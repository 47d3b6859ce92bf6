#pragma once
// The main window's speech controls: the engine with the user's profile, the
// three voice menus (editor commands, the value list, the insertables popup),
// dictation into the compose box and the search boxes, and the microphone
// button. The main window owns one and forwards setupDragon,
// MicrophoneStatus_Toggle and its exit to it.
#include <QObject>
#include <QPointer>
#include <memory>

#include "DictationEdit.h"
#include "MicButton.h"
#include "VoiceMenu.h"

class QWidget;

// The WAV file named by --speech-input: the run's audio instead of the microphone.
extern QString gSpeechInputFile;

class EditorSpeech : public QObject {
    Q_OBJECT
public:
    explicit EditorSpeech(QWidget* mainWindow);
    ~EditorSpeech() override;

    // "Success" or why speech did not start; keepOption tells the preferences
    // box whether its speech box may stay enabled.
    QString setupDragon(bool& keepOption);
    void MicrophoneStatus_Toggle();
    // The window became active: its editor menu is heard again (and a run's
    // sound file starts, the first time).
    void activate();
    // The window closes: the editor menu goes, a changed profile of a
    // calibrated speaker is saved, the engine is released.
    void shutdown();

    // Event handlers of the three menus and the engine's dialogs.
    void VCmd_CommandRecognize(const QString& phrase, long id);
    void Vcmd_UFList_CommandRecognize(const QString& phrase, long id);
    void Vcmd_Ins_CommandRecognize(const QString& phrase, long id);
    void DgnEngine1_DialogClosed();

    speech::MicButton* DgnMicBtn1 = nullptr;
    speech::VoiceMenu* editorMenu() const { return mEditorMenu.get(); }
    speech::VoiceMenu* valueListMenu() const { return mUFListMenu.get(); }
    speech::VoiceMenu* insertablesMenu() const { return mInsListMenu.get(); }
    // The value list's "Numbers" column is hidden while speech is off.
    bool numbersColumnHidden() const { return mNumbersHidden; }
    bool waitingForDialog() const { return mWaitFlag; }

private:
    QString setupDragonSpeaker(bool& keepOption);
    void releaseSpeech();
    std::unique_ptr<speech::VoiceMenu> createMenu(const QString& baseName);
    // The table of set-up failures: true when set-up continues.
    bool setupFailure(const speech::Status& st, int line, bool& keepOption, QString& result);
    void waitForDialog(int type);
    void startInputFile();

    QPointer<QWidget> mWindow;
    std::unique_ptr<speech::VoiceMenu> mEditorMenu;
    std::unique_ptr<speech::VoiceMenu> mUFListMenu;
    std::unique_ptr<speech::VoiceMenu> mInsListMenu;
    speech::DictationEdit DgnDictEdit1;
    speech::DictationEdit deSrchTxt[2];
    bool mWaitFlag = false;
    bool mNumbersHidden = true;
    // The run's sound file waits for the window to be active.
    bool mInputFileWaiting = false;
};
