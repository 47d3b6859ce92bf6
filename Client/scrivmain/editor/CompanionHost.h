#pragma once
// The companions the window opens: the customizer, the print-settings wizard
// and the document-delivery form, reached through their factories; their
// events; and the maker's web site.
#include <QObject>
#include <QPointer>
#include <QString>

#include "editor/Companions.h"

class frmEditor;
class CustomizerCompanion;
class WizardCompanion;
class DeliveryFormCompanion;
class QWidget;

class CompanionHost : public QObject {
    Q_OBJECT
public:
    explicit CompanionHost(frmEditor& w);
    ~CompanionHost() override;

    bool ID_LOAD_BATCH_PRINT();
    // False when the customizer is not there.
    bool CustomizerInit();
    bool WizardInit();
    void ID_OPEN_TOOLS();
    void ID_OPEN_WEBSITE();
    void ID_PRINT_WIZARD();
    void mCstmzr_SystemException(const QString& thsException);
    void mWizard_SystemException(const QString& thsException);
    void mWizard_WizardUnload();

    CustomizerCompanion* mCstmzr() const { return mCustomizer; }
    WizardCompanion* mWizard() const { return mWiz; }
    // Null once the form is closed: its object goes with its window.
    DeliveryFormCompanion* mBatchPrint() const { return mDeliveryWidget ? mDelivery : nullptr; }

private:
    void clearMenuCaches();
    frmEditor& w;
    QPointer<CustomizerCompanion> mCustomizer;
    QPointer<WizardCompanion> mWiz;
    DeliveryFormCompanion* mDelivery = nullptr;
    QPointer<QWidget> mDeliveryWidget;
};
