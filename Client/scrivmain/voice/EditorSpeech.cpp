/*
 * Connects the editor window to the speech engine and turns recognized phrases into calls on the
 * editor's shell hooks. setupDragon runs the whole sequence: the speaker first, then the engine's
 * registration, three voice menus, the dictation fields, the microphone button and, if given, a
 * sound file as input. The global gDragonEnabled is the shared switch; with it off, activate,
 * shutdown and the microphone toggle do nothing. releaseSpeech takes everything down, clears that
 * switch and also runs before a second set-up.
 */
#include "voice/EditorSpeech.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>

#include "Engine.h"
#include "Globals.h"
#include "Microphone.h"
#include "SQLData.h"
#include "AppInfo.h"
#include "editor/EditorShellHooks.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "startup/cUser.h"
#include "ui.h"

using speech::Engine;
using speech::Status;

// Path of a sound file heard in place of the microphone; empty means the microphone. With a file,
// the audio check and the calibration are skipped.
QString gSpeechInputFile;

namespace {
const char* const kSpeechApp = "Scrivana";
const char* const kNotInstalled = "Dragon Naturally Speaking is not properly installed.";

QString num(qint32 n) { return QString::number(n); }
}  // namespace

// The microphone button stays hidden until setupDragon has registered it. The dialogClosed
// connection is what ends the loop in waitForDialog, so it has to exist before a dialog is shown.
EditorSpeech::EditorSpeech(QWidget* mainWindow) : QObject(mainWindow), mWindow(mainWindow)
{
    DgnMicBtn1 = new speech::MicButton(mainWindow);
    DgnMicBtn1->setObjectName("DgnMicBtn1");
    DgnMicBtn1->hide();
    Engine& e = Engine::instance();
    connect(&e, &Engine::dialogClosed, this, &EditorSpeech::DgnEngine1_DialogClosed);
    connect(&e, &Engine::errorLogged, this, [](const QString& line) { vErrorLog(line); });
}

EditorSpeech::~EditorSpeech() = default;

// Returns true when the set-up may go on despite the error, and then leaves keepOption and result
// as they were. On false, result holds the reason, and keepOption is false only for an engine that
// failed or gave an unexpected error.
bool EditorSpeech::setupFailure(const Status& st, int line, bool& keepOption, QString& result)
{
    switch (st.number) {
    case speech::ErrNeverRegistered:
        vErrorLog("frmEditor.SetupDragon:Trying to unregister something that was never registered.  ignore it.");
        return true;
    case speech::ErrEngineFailed:
    case speech::ErrUnexpected:
        vErrorLog("frmEditor.SetupDragon:Dragon was turned on, but failed. (" + num(st.number) + ")");
        result = kNotInstalled;
        gSpeechStartupMessage = result;
        keepOption = false;
        gDragonEnabled = false;
        return false;
    case speech::ErrProfileExists:
        vErrorLog("frmEditor.SetupDragon:program tried to create a user that already existed.");
        return true;
    case speech::ErrNoSuchProfile:
        vErrorLog("frmEditor.SetupDragon:No users exist.");
        keepOption = true;
        result = "You must create and train a user in Dragon.";
        return false;
    default:
        result = "Error: " + num(st.number) + " " + st.description + " on line " + QString::number(line);
        vErrorLog("frmEditor.setupDragon " + result);
        keepOption = true;
        gDragonEnabled = false;
        return false;
    }
}

// The first menu is named "1Editor Menu", and while that name is held the next becomes "2Editor
// Menu". Only a name in use leads to another try, since any other error could come back for every
// number and keep the loop running.
std::unique_ptr<speech::VoiceMenu> EditorSpeech::createMenu(const QString& baseName)
{
    // The smallest number whose name no menu of this process holds.
    for (int n = 1;; ++n) {
        Status st;
        auto m = speech::VoiceMenu::create(kSpeechApp, QString::number(n) + baseName, 1033, QString(), 1, &st);
        if (m || st.number != speech::ErrMenuNameInUse)
            return m;
    }
}

// With speech switched off this only releases what was set up, which counts as "Success" too and
// leaves keepOption untouched. Otherwise keepOption starts as true and a failure on the way may
// clear it.
QString EditorSpeech::setupDragon(bool& keepOption)
{
    Engine& e = Engine::instance();
    if (!gDragonEnabled) {
        mNumbersHidden = true;
        releaseSpeech();
        return "Success";
    }
    mNumbersHidden = false;
    keepOption = true;
    // A window set up before is released first, so no menu is there twice.
    if (mEditorMenu || mUFListMenu || mInsListMenu || e.isRegistered()) {
        releaseSpeech();
        // releaseSpeech has just cleared the switch; without this line the new set-up would end
        // with speech marked as off.
        gDragonEnabled = true;
    }
    // The folder has to be set before setupDragonSpeaker creates or selects a profile.
    if (!gSharedDir.isEmpty())
        Engine::setProfilesFolder(gSharedDir + "/Speech", gSharedDir);

    QString result = setupDragonSpeaker(keepOption);
    if (result != "Success") {
        gSpeechStartupMessage = result;
        return result;
    }

    const Engine::Version v = e.version();
    if (v.major > 4)
        vErrorLog("KZV has recognized Dragon version " + QString::number(v.major) + "." + QString::number(v.minor) +
                  "." + QString::number(v.revision));

    // A Status tests true on success, so !st is the failure; setupFailure then decides whether the
    // set-up ends here.
    Status st = e.registerEngine();
    if (!st && !setupFailure(st, 5, keepOption, result))
        return result;

    mEditorMenu = createMenu("Editor Menu");
    SQLData rs;
    const QString specialty = gCurrentUser ? gCurrentUser->Specialty() : QString();
    const bool opened = rs.SQL(appinfo::mainConnection(),
                               "select referenceID,VCmd,sysArea,description,specialty from VcCmds where sysArea=? "
                               "or sysArea='gfrmeditor' order by referenceID ASC",
                               0, 0, {QString("frmEditor")});
    if (!opened || rs.Eof()) {
        vErrorLog("Error in Form Editor.SetupDragon(): no data found in table VcCmds.");
        // A read that failed is said by the query class alone, never as no commands.
        if (!rs.ReadFailed())
            ui::MsgBox("Error in Form Editor.SetupDragon(): No Voice Commands found in Database.");
    } else {
        mEditorMenu->setPreferredSpecialty(specialty);
        while (!rs.Eof()) {
            const QVariant sp = rs.Fields("specialty").Value;
            // Null and an empty text both become "no specialty", so the menu gets a single form
            // for such commands.
            const std::optional<QString> rowSpecialty =
                sp.isNull() || sp.toString().isEmpty() ? std::nullopt : std::optional<QString>(sp.toString());
            // The referenceID serves as the item's id, and VCmd_CommandRecognize later hands it to
            // the command timer.
            mEditorMenu->addItem(rs.Data("referenceID").toLongLong(), rs.Data("VCmd").toString(),
                                 rs.Data("sysArea").toString(), rs.Data("description").toString(), rowSpecialty);
            rs.NextRow();
            QCoreApplication::processEvents();
        }
        // Rows that broke off (said by the query class) are not the commands
        // stored: none is offered from them.
        if (rs.ReadFailed())
            mEditorMenu->clearItems();
    }
    rs.CloseRS();
    // Unlike the two list menus below, this menu is made active during the set-up.
    mEditorMenu->setWindow(mWindow);
    mEditorMenu->setActive(true);
    connect(mEditorMenu.get(), &speech::VoiceMenu::commandRecognized, this, &EditorSpeech::VCmd_CommandRecognize);

    // Both items reach the same handler, which tells them apart by the first word of the phrase
    // and not by the id.
    mUFListMenu = createMenu("UFListMenu");
    mUFListMenu->addItem(1, "Choose <UFChooseList>");
    mUFListMenu->addItem(2, "Select <UFSelectList>");
    mUFListMenu->setWindow(mWindow);
    mUFListMenu->setActive(false);
    connect(mUFListMenu.get(), &speech::VoiceMenu::commandRecognized, this,
            &EditorSpeech::Vcmd_UFList_CommandRecognize);

    mInsListMenu = createMenu("InsListMenu");
    mInsListMenu->setWindow(mWindow);
    mInsListMenu->setActive(false);
    mInsListMenu->addItem(1, "Click <InsertableList>");
    mInsListMenu->addItem(2, "Undo That");
    connect(mInsListMenu.get(), &speech::VoiceMenu::commandRecognized, this,
            &EditorSpeech::Vcmd_Ins_CommandRecognize);

    const EditorShellHooks& h = editorShellHooks();
    // The hooks are optional; a field the shell does not provide is left without dictation.
    if (h.txtEditor && h.txtEditor())
        DgnDictEdit1.registerWidget(h.txtEditor());
    for (int i = 0; i < 2; ++i) {
        if (h.txtSearchVal && h.txtSearchVal(i))
            deSrchTxt[i].registerWidget(h.txtSearchVal(i));
    }

    DgnMicBtn1->registerButton();
    DgnMicBtn1->show();
    DgnMicBtn1->setEngaged(true);

    // The run's audio from a file: the microphone goes on once the window is
    // active, as the editor's commands are heard only then (a file is spoken
    // from its start), and off at the file's end.
    if (!gSpeechInputFile.isEmpty()) {
        // Paced as a microphone delivers it: read at once, commands spoken
        // seconds apart would reach the command timer together and all but
        // the last would be lost.
        e.setRealTimeInput(true);
        // A file the engine does not accept is reported in a box, but the set-up still ends with
        // "Success".
        st = e.setInputFile(gSpeechInputFile);
        if (!st) {
            ui::MsgBox(st.description, ui::OKOnly | ui::Exclamation);
        } else {
            // In an active window the file starts at once; otherwise the flag stays up until
            // activate() starts it.
            mInputFileWaiting = true;
            if (mWindow && mWindow->isActiveWindow())
                startInputFile();
        }
    }
    gSpeechStartupMessage.clear();
    return "Success";
}

// Makes showing an engine dialog a blocking call. Events are still handled during the wait, so
// other code of the window can run before this returns.
void EditorSpeech::waitForDialog(int type)
{
    // Raised before the dialog is shown, so that one closed at once can lower it. Raised
    // afterwards, the flag would miss that close and the loop would go on waiting.
    mWaitFlag = true;
    const Status st = Engine::instance().showDialog(type, mWindow);
    if (!st) {
        mWaitFlag = false;
        return;
    }
    while (mWaitFlag) {
        QThread::msleep(100);
        QCoreApplication::processEvents();
    }
}

// Selects the current user's profile, creating it first when the stored name asks for that, and
// then has the audio set-up and the calibration done where they are missing. Any result but
// "Success" is the reason for stopping, and releaseSpeech has then already run, so gDragonEnabled
// is off.
QString EditorSpeech::setupDragonSpeaker(bool& keepOption)
{
    Engine& e = Engine::instance();
    // Step number for the failure text. The lambda below captures it by reference and so reports
    // the step reached when it is called.
    int line = 1;
    auto failed = [&](const Status& st) {
        // Failures of the set-up's own table keep its words; any other is the profile's.
        QString result;
        switch (st.number) {
        case speech::ErrEngineFailed:
        case speech::ErrUnexpected:
        case speech::ErrNoSuchProfile:
            setupFailure(st, line, keepOption, result);
            break;
        default:
            result = num(st.number) + ":" + st.description + " on line " + QString::number(line);
            vErrorLog("Error in setupDragonSpeaker " + result);
            break;
        }
        releaseSpeech();
        return result;
    };
    QString name = gCurrentUser ? gCurrentUser->DragonUsername() : QString();
    line = 2;
    if (name.startsWith("*Create User:")) {
        // The prefix is 13 characters long, so "*Create User:desk1" gives "desk1".
        name = name.mid(13);
        const Status st = e.createSpeaker(name);
        // A profile that exists already will do as well as a new one, so only other errors end the
        // set-up.
        if (!st && st.number != speech::ErrProfileExists)
            return failed(st);
        if (!st)
            vErrorLog("frmEditor.SetupDragon:program tried to create a user that already existed.");
        // Stored without the prefix, so the next set-up selects the profile and does not ask for a
        // new one. gCurrentUser is not null here, as the name was read from it.
        gCurrentUser->setDragonUsername(name);
        gCurrentUser->SaveUser();
    } else if (name.isEmpty() || name == "NO_VALUE_FOUND") {
        const QString result = "No Dragon user specified.  Edit user in KZV User Manager.";
        gSpeechStartupMessage = result;
        keepOption = false;
        releaseSpeech();
        return result;
    }
    line = 4;
    Status st = e.setCurrentSpeaker(name);
    if (!st)
        return failed(st);
    // The audio check and the reading listen to the microphone: a run whose
    // sound comes from a file has none to check, and its file is what it hears.
    const bool fromMicrophone = gSpeechInputFile.isEmpty();
    line = 5;
    if (fromMicrophone && !e.audioSetupComplete()) {
        waitForDialog(1);
        // Asked again because the dialog may be closed with its work unfinished; the calibration
        // below is checked twice for the same reason.
        if (!e.audioSetupComplete()) {
            keepOption = true;
            releaseSpeech();
            return "Audio Setup has not been completed";
        }
    }
    line = 6;
    if (fromMicrophone && !e.calibrated()) {
        ui::MsgBox("Hello, " + (gCurrentUser ? gCurrentUser->Name() : QString()) + "!\r\n" +
                       "This must the first time you've used this Dragon Naturally Speaking Speech Profile.\r\n" +
                       "The Audio Setup Wizard will now launch to assist you with setting up your voice settings.",
                   ui::OKOnly);
        waitForDialog(2);
        if (!e.calibrated()) {
            keepOption = true;
            releaseSpeech();
            return "User has not calibrated the speech profile";
        }
    }
    return "Success";
}

// Lowering the flag makes the start happen once; later activations then leave the microphone as it
// is.
void EditorSpeech::startInputFile()
{
    mInputFileWaiting = false;
    Engine::instance().microphone().setState(speech::Microphone::On);
}

// Undoes what setupDragon builds, and is also called when little or nothing has been set up yet. A
// caller that goes on with speech afterwards must set gDragonEnabled again.
void EditorSpeech::releaseSpeech()
{
    mInputFileWaiting = false;
    Engine& e = Engine::instance();
    // The menus go first, while the engine is still registered.
    mEditorMenu.reset();
    mUFListMenu.reset();
    mInsListMenu.reset();
    e.unregisterEngine(false);
    deSrchTxt[0].unregisterEdit();
    deSrchTxt[1].unregisterEdit();
    DgnDictEdit1.unregisterEdit();
    DgnMicBtn1->unregisterButton();
    DgnMicBtn1->hide();
    DgnMicBtn1->setEngaged(false);
    DgnMicBtn1->sendToBack();
    gDragonEnabled = false;
}

void EditorSpeech::MicrophoneStatus_Toggle()
{
    if (!gDragonEnabled)
        return;
    // State 1 becomes 2, and any other state becomes 1.
    DgnMicBtn1->setMicState(DgnMicBtn1->MicState() == 1 ? 2 : 1);
}

// May be called before a set-up or after a release, hence the tests for the menu and the switch.
void EditorSpeech::activate()
{
    if (mEditorMenu && gDragonEnabled)
        mEditorMenu->setActive(true);
    if (mInputFileWaiting && gDragonEnabled)
        startInputFile();
}

void EditorSpeech::shutdown()
{
    if (!gDragonEnabled)
        return;
    mEditorMenu.reset();
    Engine& e = Engine::instance();
    // The profile is saved before releaseSpeech unregisters the engine, and only if it is
    // calibrated and has changed.
    const bool save = e.calibrated() && e.speakerChanged();
    if (save)
        e.saveSpeaker();
    releaseSpeech();
}

void EditorSpeech::VCmd_CommandRecognize(const QString& phrase, long id)
{
    Q_UNUSED(phrase);
    // Run later from the command timer, never inside the engine's event.
    const EditorShellHooks& h = editorShellHooks();
    if (h.armCommandTimer)
        h.armCommandTimer(id, 100);
}

// "Choose 3" picks by position and gives index 2, while "Select Left knee" looks for the entry
// with that text. The entry is first selected in the list and then inserted, in that order.
void EditorSpeech::Vcmd_UFList_CommandRecognize(const QString& phrase, long id)
{
    Q_UNUSED(id);
    const EditorShellHooks& h = editorShellHooks();
    if (phrase.size() < 6)
        return;
    int index = -1;
    if (phrase.left(6).toUpper() == "CHOOSE") {
        // A rest that is no number reads as 0 and gives index -1, which the range check below
        // refuses.
        index = int(phrase.mid(6).trimmed().toDouble()) - 1;
    } else {
        if (phrase.size() < 9 || phrase.left(6).toUpper() != "SELECT")
            return;
        const QString wanted = phrase.mid(7);
        const QStringList entries = h.valueListEntries ? h.valueListEntries() : QStringList();
        for (int i = 0; i < entries.size(); ++i) {
            QString entry = entries.at(i);
            // Without its braces the entry "{Left knee}" matches the spoken "Left knee"; upper and
            // lower case must agree.
            entry.remove('{').remove('}');
            if (entry.trimmed() == wanted) {
                index = i;
                break;
            }
        }
        if (index < 0) {
            vErrorLog("frmEditor.Vcmd_UFList_CommandRecognize: voice command recognized, but no match found in "
                      "lstDefaultValues.  command='" +
                      wanted + "'");
            return;
        }
    }
    const int count = h.valueListEntries ? int(h.valueListEntries().size()) : 0;
    // A spoken number can go past the list: with four entries, "Choose 5" gives index 4 and is
    // refused.
    if (index < 0 || index >= count) {
        vErrorLog("Error in frmEditor.Vcmd_UFList_CommandRecognize:380:Invalid property value on line 4");
        return;
    }
    if (h.selectValueListEntry)
        h.selectValueListEntry(index);
    if (h.vInsertChosenValue)
        h.vInsertChosenValue();
}

// The whole phrase is passed on, "Undo That" included, so the hook has to tell the items apart by
// the words.
void EditorSpeech::Vcmd_Ins_CommandRecognize(const QString& phrase, long id)
{
    Q_UNUSED(id);
    const EditorShellHooks& h = editorShellHooks();
    if (h.EmulateInsertablesMenuClick)
        h.EmulateInsertablesMenuClick(phrase);
}

void EditorSpeech::DgnEngine1_DialogClosed() { mWaitFlag = false; }
