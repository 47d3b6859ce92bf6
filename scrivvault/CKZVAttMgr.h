#pragma once
// The attachment manager as its host creates it: creating it shows the
// manager's window; the host then gives the user name and password of its
// log-on and asks for a patient or one attachment of a patient. Both events
// are raised synchronously, inside the call that causes them.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

namespace vault {

class frmMain;

class CKZVAttMgr : public QObject {
    Q_OBJECT
public:
    explicit CKZVAttMgr(QObject* parent = nullptr);
    ~CKZVAttMgr() override;

    QVariant DocumentSelect(const QString& szAccountNumber, const QString& szDocumentID);
    QVariant PatientSelect(const QString& szAccountNumber);
    // Write-only properties.
    void setUsername(const QString& szUsername);
    void setPassword(const QString& szPassword);

    // The window (null once it has unloaded).
    frmMain* mainWindow() const;
    bool isUnloaded() const { return mUnloaded; }

signals:
    void DocumentModified();
    void AttMgrUnload();

private:
    bool connected() const;
    QString mUsername;
    QString mPassword;
    // Username forgets the password: the next Password logs on whatever it is.
    bool mPasswordForgotten = true;
    bool mCreating = false;
    bool mUnloaded = false;
    QPointer<frmMain> mwfrmMain;
};

}  // namespace vault
