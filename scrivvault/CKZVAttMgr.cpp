#include "CKZVAttMgr.h"

#include "Connection.h"
#include "Globals.h"
#include "frmMain.h"
#include "modStartup.h"

namespace vault {

CKZVAttMgr::CKZVAttMgr(QObject* parent) : QObject(parent)
{
    mCreating = true;
    mwfrmMain = frmMain::instance();
    connect(mwfrmMain, &frmMain::DocumentChange, this, [this] {
        if (!mUnloaded)
            emit DocumentModified();
    });
    connect(mwfrmMain, &frmMain::AttMgrUnloaded, this, [this] {
        if (mUnloaded)
            return;
        mUnloaded = true;
        // During creation the host cannot have connected yet: it hears of it after its call.
        if (mCreating)
            QMetaObject::invokeMethod(this, [this] { emit AttMgrUnload(); }, Qt::QueuedConnection);
        else
            emit AttMgrUnload();
    });
    if (mwfrmMain->Form_Load())
        mwfrmMain->show();
    mCreating = false;
}

CKZVAttMgr::~CKZVAttMgr()
{
    // The host lets the manager go (its main window closing): the window and
    // the manager's own connection go with it, without a word to a host that
    // is going away.
    if (mwfrmMain && !mUnloaded) {
        disconnect(mwfrmMain, nullptr, this, nullptr);
        mwfrmMain->unload();
    }
}

frmMain* CKZVAttMgr::mainWindow() const { return mwfrmMain; }

bool CKZVAttMgr::connected() const { return !mUnloaded && mwfrmMain && gConnection && gConnection->State() == 1; }

QVariant CKZVAttMgr::DocumentSelect(const QString& szAccountNumber, const QString& szDocumentID)
{
    if (connected())
        mwfrmMain->AttachmentSelect(szAccountNumber, szDocumentID);
    return QVariant();
}

QVariant CKZVAttMgr::PatientSelect(const QString& szAccountNumber)
{
    if (connected())
        mwfrmMain->PatientSelect(szAccountNumber);
    return QVariant();
}

void CKZVAttMgr::setUsername(const QString& szUsername)
{
    if (mUnloaded)
        return;
    mUsername = szUsername;
    mPassword.clear();
    mPasswordForgotten = true;
}

void CKZVAttMgr::setPassword(const QString& szPassword)
{
    if (mUnloaded || !mwfrmMain)
        return;
    if (!mPasswordForgotten && szPassword == mPassword)
        return;
    mPassword = szPassword;
    mPasswordForgotten = false;
    if (bLogOn(mUsername, szPassword)) {
        mwfrmMain->unload();
        return;
    }
    mwfrmMain->FormInit();
}

}  // namespace vault
