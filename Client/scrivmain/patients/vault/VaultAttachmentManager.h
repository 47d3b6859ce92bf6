#pragma once
// The attachment manager of the scrivvault library behind the tab's
// AttachmentManager interface; registerAttachmentManager() fills the factory.
#include "patients/AttachmentManager.h"

namespace vault {
class CKZVAttMgr;
}

class VaultAttachmentManager : public AttachmentManager {
    Q_OBJECT
public:
    // Creating it opens the manager's window.
    explicit VaultAttachmentManager(QObject* parent = nullptr);
    ~VaultAttachmentManager() override;
    void setUsername(const QString& name) override;
    void setPassword(const QString& password) override;
    void PatientSelect(const QString& accountNumber) override;
    void DocumentSelect(const QString& accountNumber, const QString& attachmentID) override;
    vault::CKZVAttMgr* manager() const { return mMgr; }

private:
    vault::CKZVAttMgr* mMgr = nullptr;
};

// Makes attachmentManagerFactory() create the scrivvault manager.
void registerAttachmentManager();
