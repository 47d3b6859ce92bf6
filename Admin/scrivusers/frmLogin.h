/*
 * Declares a dialog whose button handlers are public, so a caller can run them directly or through
 * the controls, while the scripted route stays private.
 */
#pragma once
// The user manager's log-on dialog: a practice account of the Admins group.
#include <QDialog>

class QLineEdit;
class QPushButton;

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    // Created in the constructor with the dialog as parent, so Qt deletes them together with it.
    QLineEdit* txtUserName;
    QLineEdit* txtPassword;
    QPushButton* cmdLogin;
    QPushButton* cmdCancel;
    QPushButton* cmdHelp;

    void cmdLogin_Click();
    void cmdCancel_Click();
    void cmdHelp_Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    void scheduleScriptedEntry();
    void runScriptedEntry();
    bool mScriptScheduled = false;
};
