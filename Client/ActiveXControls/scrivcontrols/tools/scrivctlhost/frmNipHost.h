#pragma once
// The host program's "NIP" page: logs on to the practice installation the
// machine settings name, then offers a patient number, "New NIP", that
// patient's NIPs (encounters of method 1), the panel's "Customize only" and
// "Allow close" switches and the list of the events the panel raised.
#include <QWidget>
#include <memory>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class ucNIPPanel;
namespace platform::db {
class Connection;
}

class frmNipHost : public QWidget {
    Q_OBJECT
public:
    explicit frmNipHost(QWidget* parent = nullptr);
    ~frmNipHost() override;

    // Asks name and password through ui; false (after a box) when the log-on
    // failed. The account is held to its permissions as in the main program.
    bool logOn();
    // Uses an open connection instead of logging on (kept by the caller).
    void useConnection(platform::db::Connection* cn);
    // Lists the patient's NIPs, newest first.
    void listNips();
    void newNip();
    void openNip(int row);

    QPushButton* cmdLogOn = nullptr;
    QLineEdit* txtPatient = nullptr;
    QPushButton* cmdNewNip = nullptr;
    QListWidget* lstNips = nullptr;
    QCheckBox* chkCustomizeOnly = nullptr;
    QCheckBox* chkAllowClose = nullptr;
    QListWidget* lstNipEvents = nullptr;
    ucNIPPanel* ucNIPPanel1 = nullptr;

private:
    void logEvent(const QString& text);

    std::unique_ptr<platform::db::Connection> mOwnConnection;
    platform::db::Connection* mConnection = nullptr;
};
