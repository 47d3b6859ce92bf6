#pragma once
// Macro playback of the main window: the Macros menu and the macro buttons of
// the user's library, the playback timer timMacro, and the execution of one
// step by its command text.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QGroupBox;
class QPushButton;
class QWidget;

class MacroPlayer : public QObject {
    Q_OBJECT
public:
    explicit MacroPlayer(QWidget* mainWindow);

    // Runs one command by its text, as a recognised command runs but at once.
    // False when the step failed in a way that ends playback (*why says how).
    bool executeCommand(QString& text, QString* why = nullptr);
    void timMacro_Timer();
    void vLoadMacros();
    void cmdRunMacro_Click(int index);
    void ChangedSpecialty();
    // Starts playback of the macro whose number the text holds; a macro
    // started while one plays follows it.
    void vRunMacroMenuItem(const QString& referenceID);

    long macroID = 0;
    bool busy = false;
    bool stopFlag = false;
    QTimer timMacro;
    QGroupBox* fraMacros = nullptr;
    QList<QPointer<QPushButton>> cmdRunMacro;  // index 0 made with the frame
    bool playing() const { return mTicking; }

private:
    void endPlayback();
    QPointer<QWidget> mWindow;
    bool mTicking = false;
    QList<long> mQueued;
};
