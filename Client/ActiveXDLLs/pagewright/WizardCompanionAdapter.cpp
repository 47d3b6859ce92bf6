// The wizard as the main window's wizard companion.
#include "Globals.h"
#include "Wizard.h"
#include "editor/Companions.h"
#include "startup/CKZVVars.h"

namespace {
class WizardCompanionAdapter : public WizardCompanion {
public:
    explicit WizardCompanionAdapter(QObject* parent) : WizardCompanion(parent)
    {
        // The creation may already raise WizardUnload, before the connects below exist, so a start
        // that failed is learnt from hasUnloaded(). Without gVars the wizard gets a null
        // connection.
        mWizard = new pagewright::Wizard(gVars ? gVars->Connection() : nullptr, this);
        connect(mWizard, &pagewright::Wizard::SystemException, this, &WizardCompanion::SystemException);
        connect(mWizard, &pagewright::Wizard::WizardUnload, this, &WizardCompanion::WizardUnload);
    }
    void setUserName(const QString& name) override { mWizard->setUserName(name); }
    bool hasUnloaded() const override { return mWizard->hasUnloaded(); }

private:
    pagewright::Wizard* mWizard = nullptr;
};
}  // namespace

void registerWizardCompanion()
{
    // Each call creates a new adapter, and with it a Wizard, owned through the QObject parent.
    companionFactories().wizard = [](QObject* parent) -> WizardCompanion* {
        return new WizardCompanionAdapter(parent);
    };
}
