/*
 * Adapts the vault library's manager to the tab's attachment interface: calls are forwarded
 * unchanged to one inner object, and its two signals are re-emitted as the interface's own.
 * Callers obtain it through the factory, which has to be registered first.
 */
#include "patients/vault/VaultAttachmentManager.h"

#include "CKZVAttMgr.h"

VaultAttachmentManager::VaultAttachmentManager(QObject* parent)
    : AttachmentManager(parent), mMgr(new vault::CKZVAttMgr(this))
{
    connect(mMgr, &vault::CKZVAttMgr::DocumentModified, this, &AttachmentManager::DocumentModified);
    connect(mMgr, &vault::CKZVAttMgr::AttMgrUnload, this, &AttachmentManager::AttMgrUnload);
}

// Nothing is deleted here because the inner manager was given this object as its parent.
VaultAttachmentManager::~VaultAttachmentManager() = default;

void VaultAttachmentManager::setUsername(const QString& name) { mMgr->setUsername(name); }

void VaultAttachmentManager::setPassword(const QString& password) { mMgr->setPassword(password); }

void VaultAttachmentManager::PatientSelect(const QString& accountNumber) { mMgr->PatientSelect(accountNumber); }

void VaultAttachmentManager::DocumentSelect(const QString& accountNumber, const QString& attachmentID)
{
    mMgr->DocumentSelect(accountNumber, attachmentID);
}

void registerAttachmentManager()
{
    attachmentManagerFactory() = [](QObject* parent) -> AttachmentManager* {
        return new VaultAttachmentManager(parent);
    };
}
