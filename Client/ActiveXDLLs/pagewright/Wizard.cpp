#include "Wizard.h"

#include "PagewrightGlobals.h"
#include "frmWizard.h"

namespace pagewright {

Wizard::Wizard(const platform::db::ConnectionPtr& connection, QObject* parent) : QObject(parent)
{
    frmWizard* existing = frmWizard::existing();
    if (!existing)
        gConnection = connection;
    m_Wizard = frmWizard::instance();
    connect(m_Wizard, &frmWizard::SystemException, this, &Wizard::SystemException);
    connect(m_Wizard, &frmWizard::WizardUnload, this, [this] {
        mUnloaded = true;
        emit WizardUnload();
    });
    if (existing) {
        m_Wizard->raise();
        m_Wizard->activateWindow();
        return;
    }
    if (m_Wizard->Form_Load())
        m_Wizard->show();
}

Wizard::~Wizard()
{
    // The host lets its wizard go (the main window closing): the window goes
    // with it, and with it the host's connection. Its closing is not relayed
    // to a host that is going away.
    if (m_Wizard && !mUnloaded) {
        disconnect(m_Wizard, nullptr, this, nullptr);
        m_Wizard->UnloadWindow();
    }
}

void Wizard::setSharedDir(const QString& dir) { gszSharedDir = dir; }

void Wizard::setProgDir(const QString& dir)
{
    mProgDir = dir;
    gszHelpDir = dir;
}

void Wizard::setUserName(const QString& name)
{
    mUserName = name;
    gszLetterheadUser = name;
}

}  // namespace pagewright
