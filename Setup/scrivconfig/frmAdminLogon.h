#pragma once
// Asks for the workgroup administrator's account when the machine settings do
// not hold it: the wizard never acts without one.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmAdminLogon : public QDialog {
    Q_OBJECT
public:
    explicit frmAdminLogon(QWidget* parent = nullptr);
    // Shows the form modally (or takes its boxes from the scripted answers:
    // role, password, button); true on OK.
    bool display();
    // Why the form is shown again: the refusal of the account last tried
    // (shown above the boxes; empty hides it).
    void setRefusal(const QString& text);

    QLabel* lblRefused = nullptr;
    QLineEdit* txtRole = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};
