#pragma once
// The host program's log-on: user (proposed from the last log-on) and a masked password.
#include <QDialog>

class QLineEdit;
class QPushButton;

class frmHostLogon : public QDialog {
    Q_OBJECT
public:
    explicit frmHostLogon(const QString& user, QWidget* parent = nullptr);
    // Asks (or takes two scripted answers: the user, then the password; "<Cancel>" cancels).
    // False when cancelled. The password never reaches the transcript.
    static bool ask(QString& user, QString& password, QWidget* parent = nullptr);

    QLineEdit* txtUser = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
};
