#include "KZVPrintCfg.h"

#include <QWidget>

#include "Globals.h"
#include "editor/frmEditor.h"
#include "frmDemoSelect.h"
#include "PrintCfgSupport.h"
#include "frmPrintCfg.h"
#include "startup/CKZVVars.h"
#include "startup/mainModule_lookups.h"
#include "ui.h"

namespace {
QPointer<KZVPrintCfg>& heldByMainWindow()
{
    static QPointer<KZVPrintCfg> cfg;
    return cfg;
}
}  // namespace

KZVPrintCfg* mainWindowPrintCfg() { return heldByMainWindow().data(); }
void setMainWindowPrintCfg(KZVPrintCfg* cfg) { heldByMainWindow() = cfg; }

KZVPrintCfg::KZVPrintCfg(QObject* parent) : PrintCfgCompanion(parent) {}

frmPrintCfg* KZVPrintCfg::myCfgForm() const { return mCfgForm.data(); }
frmDemoSelect* KZVPrintCfg::MyDemoSelectForm() const { return mDemoSelectForm.data(); }

KZVPrintCfg::~KZVPrintCfg()
{
    // Releasing the object closes its editor; errors here are of no concern to anyone.
    if (mCfgForm) {
        frmPrintCfg* form = mCfgForm;
        mCfgForm = nullptr;
        disconnect(form, nullptr, this, nullptr);
        form->close();
        form->deleteLater();
        emit sendMessage("unload");
    }
    if (mDemoSelectForm)
        mDemoSelectForm->deleteLater();
}

void KZVPrintCfg::setConnection(const platform::db::ConnectionPtr& cn)
{
    // The handed connection itself: a second one would need credentials that a
    // server role does not hand out, and would be a second writer on a SQLite file.
    mConnection = cn;
    if (gVars)
        gVars->setConnection(cn);
    if (!cn || cn->State() != 1) {
        emit SystemException("Error in KZVPrintCfg.Class: Unable to open main connection.", printcfg::nowText());
        return;
    }
    if (gFldPatientID.isEmpty())
        gLoadPatientFieldNames();
}

void KZVPrintCfg::ShowDemoSelect(bool modal, bool firstCfg)
{
    if (mDemoSelectForm)
        mDemoSelectForm->deleteLater();
    // A form of its own, not the print-configuration editor's, so that this
    // works while that editor is open.
    auto* form = new frmDemoSelect(qobject_cast<QWidget*>(gMainWindow.data()));
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    mDemoSelectForm = form;
    form->setFirstCfg(firstCfg);
    form->setConnection(mConnection ? mConnection : (gVars ? gVars->Connection() : nullptr));
    form->display(modal, true);
}

void KZVPrintCfg::ShowPrintCfg(int& docType)
{
    if (!mCfgForm) {
        mCfgForm = new frmPrintCfg(qobject_cast<QWidget*>(gMainWindow.data()));
        connect(mCfgForm, &frmPrintCfg::sendMessage, this, &KZVPrintCfg::onFormMessage);
        connect(mCfgForm, &frmPrintCfg::onUnload, this, &KZVPrintCfg::onFormUnload);
    }
    QPointer<frmPrintCfg> form = mCfgForm;
    form->setStartDocType(docType);
    form->showModal();
}

void KZVPrintCfg::onFormMessage(const QString& message, const QString&)
{
    if (message != "unload")
        return;  // "cfgchanged" stays with the object
    frmPrintCfg* form = mCfgForm;
    mCfgForm = nullptr;
    if (form) {
        form->close();
        form->deleteLater();
    }
}

void KZVPrintCfg::onFormUnload() { emit sendMessage("unload"); }

void KZVPrintCfg::ShowBatchPrint(const QString& patientID)
{
    auto& make = companionFactories().deliveryForm;
    if (!make) {
        logMissingCompanion("deliveryForm");
        return;
    }
    if (!mBatchForm || !mBatchForm->widget() || !mBatchForm->widget()->isVisible()) {
        mBatchForm = make();
        if (!mBatchForm)
            return;
        QObject::connect(mBatchForm->widget(), &QObject::destroyed, this, [this] { mBatchForm = nullptr; });
    }
    mBatchForm->setCurrentPatientID(patientID);
    mBatchForm->display();
}
