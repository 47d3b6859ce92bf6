#pragma once
// The print-settings wizard's one public class. Creating it shows the wizard
// window (one per process: a second Wizard binds to the same window and
// relays its events too). It works on the host's connection, handed in and
// held shared: the wizard logs on as nobody, with the user's own rights.
#include <QObject>
#include <QPointer>
#include <QString>

#include "Connection.h"
#include "frmWizard.h"

namespace pagewright {


class Wizard : public QObject {
    Q_OBJECT
public:
    explicit Wizard(const platform::db::ConnectionPtr& connection, QObject* parent = nullptr);
    ~Wizard() override;

    // Stored process-wide; nothing in the wizard reads it.
    void setSharedDir(const QString& dir);
    QString ProgDir() const { return mProgDir; }
    // Also the folder of the help pages.
    void setProgDir(const QString& dir);
    QString UserName() const { return mUserName; }
    // Also the user whose letterhead is edited.
    void setUserName(const QString& name);

    // The start failed inside the creation (WizardUnload was raised before the host listened).
    bool hasUnloaded() const { return mUnloaded; }
    frmWizard* window() const { return m_Wizard; }

signals:
    void SystemException(const QString& thsException);
    void WizardUnload();

private:
    QPointer<frmWizard> m_Wizard;
    QString mProgDir;
    QString mUserName;
    bool mUnloaded = false;
};

}  // namespace pagewright

// Fills the main window's wizard factory (called once at start-up).
void registerWizardCompanion();
