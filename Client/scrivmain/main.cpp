// The main program, scrivmain.
#include <QApplication>

#include "CKZVCustomizer.h"
#include "delivery/DeliveryCompanion.h"
#include "patients/vault/VaultAttachmentManager.h"
#include "printcfg/PrintCfgEditors.h"
#include "records/RecordEditorForms.h"
#include "startup/mainModule.h"
#include "voice/EditorSpeech.h"
#include "Wizard.h"
// The customizer's editors and library console.
#include "CustomizerEditors.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("scrivmain");
    // Windows come and go during start-up (splash, log-on, main window): the
    // program ends by its own steps, not when no window is showing.
    QApplication::setQuitOnLastWindowClosed(false);
    // --speech-input FILE.wav: the file is this run's audio instead of the microphone.
    const QStringList args = QApplication::arguments();
    const int at = int(args.indexOf("--speech-input"));
    if (at > 0 && at + 1 < args.size())
        gSpeechInputFile = args.at(at + 1);
    setupApplicationInfo();
    registerWizardCompanion();
    registerCustomizerCompanion();
    registerDeliveryFormCompanion();
    installTerminationHandler();
    registerPrintCfgEditors();
    registerCustomizerEditors();
    registerRecordEditors();
    registerAttachmentManager();
    Main();
    int code = programExitCode();
    if (!programEnding())
        code = app.exec();
    if (programEnding())
        code = programExitCode();
    releaseProcessValues();
    releaseSingleInstance();
    return code;
}
