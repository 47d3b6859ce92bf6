/*
 * Connects the main window to the delivery form through a factory and a small adapter that
 * forwards calls to the form. Opening the window either builds a form through the factory, gives
 * it the current patient and displays it, or raises the one already open. The factory notes its
 * newest form in a shared guarded pointer, which turns null when the form is destroyed.
 */
#include "delivery/DeliveryCompanion.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "Globals.h"
#include "cPatient.h"
#include "delivery/frmBatchPrint.h"
#include "editor/Companions.h"

namespace {

class DeliveryForm : public DeliveryFormCompanion {
public:
    explicit DeliveryForm(frmBatchPrint* form) : mForm(form) {}
    QWidget* widget() override { return mForm; }
    void setCurrentPatientID(const QString& patientID) override
    {
        if (mForm)
            mForm->setCurrentPatientID(patientID);
    }
    void display() override
    {
        if (mForm)
            mForm->display();
    }

private:
    QPointer<frmBatchPrint> mForm;
};

QPointer<frmBatchPrint>& openForm()
{
    static QPointer<frmBatchPrint> form;
    return form;
}

}  // namespace

void registerDeliveryFormCompanion()
{
    companionFactories().deliveryForm = []() -> DeliveryFormCompanion* {
        auto* form = new frmBatchPrint;
        form->setAttribute(Qt::WA_DeleteOnClose);
        openForm() = form;
        // The companion lives as long as its form.
        auto* companion = new DeliveryForm(form);
        // Closing deletes the form and with it the companion, so a caller must not keep the
        // returned pointer beyond that.
        QObject::connect(form, &QObject::destroyed, [companion] { delete companion; });
        return companion;
    };
}

void openDocumentDelivery(QWidget* owner)
{
    Q_UNUSED(owner);
    if (gBatchFormCount == 0 || !openForm()) {
        if (!companionFactories().deliveryForm)
            registerDeliveryFormCompanion();
        DeliveryFormCompanion* c = companionFactories().deliveryForm();
        // The patient is set before the form is displayed; without a current patient the ID is
        // empty.
        c->setCurrentPatientID(gCurrentPatient ? gCurrentPatient->PatientID() : QString());
        c->display();
        return;
    }
    openForm()->show();
    openForm()->raise();
    openForm()->activateWindow();
}

