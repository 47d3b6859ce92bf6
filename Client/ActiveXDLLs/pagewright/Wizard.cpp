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

Wizard::~Wizard() = default;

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
