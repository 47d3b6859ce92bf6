#pragma once
// The print-configuration object through which the main window opens the
// print-configuration editor and the demographics-list editor. It reports the
// editor's closing to its holder as "unload", on which the holder releases it
// (with deleteLater: the release may come while its editor is still on the stack).
#include <QPointer>

#include "Connection.h"
#include "editor/Companions.h"

class frmPrintCfg;
class frmDemoSelect;

class KZVPrintCfg : public PrintCfgCompanion {
    Q_OBJECT
public:
    explicit KZVPrintCfg(QObject* parent = nullptr);
    ~KZVPrintCfg() override;

    // Works on the handed connection, which also becomes the process-wide one.
    void setConnection(const platform::db::ConnectionPtr& cn);
    void ShowDemoSelect(bool modal, bool firstCfg);
    void ShowPrintCfg(int& docType) override;
    void ShowBatchPrint(const QString& patientID) override;

    frmPrintCfg* myCfgForm() const;
    frmDemoSelect* MyDemoSelectForm() const;

signals:
    void SystemException(const QString& message, const QString& date);

private:
    void onFormMessage(const QString& message, const QString& date);
    void onFormUnload();

    platform::db::ConnectionPtr mConnection;
    QPointer<frmPrintCfg> mCfgForm;
    QPointer<frmDemoSelect> mDemoSelectForm;
    DeliveryFormCompanion* mBatchForm = nullptr;
};

// The object the main window holds (the last one the factory made for it), or nothing.
KZVPrintCfg* mainWindowPrintCfg();
void setMainWindowPrintCfg(KZVPrintCfg* cfg);
