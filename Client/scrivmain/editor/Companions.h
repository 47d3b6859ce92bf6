#pragma once
// The components the main window opens but does not contain: the print
// configuration object and the style editor, the document-delivery form, the
// print-settings wizard and the customizer. Each is reached through the
// interface below and a factory that the component's own registration
// function fills (main() registers them all at start-up through
// registerProgramCompanions; tests call the ones they need). An empty factory
// is a programming error, caught by the companion test; should one reach a
// user, it is written to the error log and the command does nothing.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class QWidget;

// The print-configuration object the window keeps in `myCfg`.
class PrintCfgCompanion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Shows the print-configuration editor for the document type (-1: no
    // document open) modally; the editor may change the type.
    virtual void ShowPrintCfg(int& docType) = 0;
    // Opens a delivery form of its own for the patient while none is loaded.
    virtual void ShowBatchPrint(const QString& patientID) = 0;
signals:
    void sendMessage(const QString& text);
};

// The document-delivery form, shown modeless.
class DeliveryFormCompanion {
public:
    virtual ~DeliveryFormCompanion() = default;
    virtual QWidget* widget() = 0;
    virtual void setCurrentPatientID(const QString& patientID) = 0;
    // Shows the form modeless (brings a shown one to the front).
    virtual void display() = 0;
};

// The print-settings wizard: creating one shows its window modeless.
class WizardCompanion : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setUserName(const QString& name) = 0;
    // True when the wizard's start failed inside its creation (the box has
    // been shown and WizardUnload raised before anyone listened): release it at once.
    virtual bool hasUnloaded() const { return false; }
signals:
    // "Letterhead Changed", "Footer Changed", "Margins Changed", "Demographics Changed".
    void SystemException(const QString& thsException);
    void WizardUnload();
};

// The customizer.
class CustomizerCompanion : public QObject {
    Q_OBJECT
public:
    enum KZVObjectType { Insertable = 0, Template = 1, UserField = 2, Class = 3 };
    enum KZVCustEditResultCodeType { ErrorOccurred = 0, Cancelled = 1, ObjectChanged = 2 };
    struct KZVCustEditResultType {
        QVariant Value;
        KZVCustEditResultCodeType Code = ErrorOccurred;
    };
    using QObject::QObject;
    virtual void setProgDir(const QString& dir) = 0;
    virtual void setSharedDir(const QString& dir) = 0;
    virtual void setUserName(const QString& name) = 0;
    virtual void Show(const QString& specialty) = 0;
    virtual KZVCustEditResultType Edit(KZVObjectType object, long id, const QString& specialty) = 0;
    virtual void ShutDown() = 0;
    virtual void ServerOK() = 0;
signals:
    // "unload" when its window closes, "Server OK" from ServerOK.
    void SystemException(const QString& thsException);
};

struct CompanionFactories {
    std::function<PrintCfgCompanion*(QObject* parent)> printCfg;
    // The style editor for a document type, modally; true in `changed` when styles were changed.
    std::function<void(int docType, bool& changed, QWidget* parent)> editStyles;
    // A new delivery form (the caller shows it; it deletes itself on close).
    std::function<DeliveryFormCompanion*()> deliveryForm;
    std::function<WizardCompanion*(QObject* parent)> wizard;
    std::function<CustomizerCompanion*(QObject* parent)> customizer;
};

// The one set of factories of the process.
CompanionFactories& companionFactories();

// The companion slots of the main program left empty (the record editors and
// the attachment manager included), by name.
QStringList missingCompanions();
// Writes the error-log line of a companion slot found empty when used.
void logMissingCompanion(const QString& slot);
