#pragma once
// The attachment manager as the main window holds it (mAttMgr): creating one
// opens its window beside the main window. Reached through this interface and
// a factory that the attachment manager's registration fills at the
// program's start (an empty one is a programming error, logged). The password
// is handed over in-process only.
#include <QObject>
#include <QString>
#include <functional>

class AttachmentManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void setUsername(const QString& name) = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual void PatientSelect(const QString& accountNumber) = 0;
    virtual void DocumentSelect(const QString& accountNumber, const QString& attachmentID) = 0;
signals:
    void DocumentModified();
    void AttMgrUnload();
};

// The one factory of the process (the caller owns what it returns).
std::function<AttachmentManager*(QObject* parent)>& attachmentManagerFactory();
