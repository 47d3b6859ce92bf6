#pragma once
#include "LinkFile.h"
// The log-on form: the user names the installation (a server and share, or a
// local folder) and gives a workgroup user name and password. The form checks
// the workgroup file and the database, opens the main connection as that user,
// checks the database version, stores the user's choices and hands over to the
// splash, which loads the main window.
//
// Scripted runs (SCRIVANA_UI_ANSWERS set): a separate process cannot be clicked,
// so each time the form is shown, and again after an attempt that leaves it
// open, it takes four scripted answers in order: the server field (a folder
// selects "local"; "//SERVER/SHARE" selects "remote", the share being what
// follows the last "/"), the user name, the
// password (each "<Keep>" keeps the field as it is) and the caption of the
// button to press ("Log On", "Cancel", "Browse...", "Help..."; missing means
// "Log On"). It records a transcript line of kind "Form" (never the password).
// When the answers have run out it presses Cancel, so a scripted run always ends.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmLogin : public QDialog {
    Q_OBJECT
public:
    static frmLogin* instance();
    static bool isLoaded();
    static void unload();

    // True when the logged-on user belongs to the workgroup's "Admins" group.
    bool checkAdminLevel();
    void saveUserSettings();
    void ShowHelpAndEndApplication(int kind);
    void optServerPath_Click(int index);

    QLabel* lblHeading = nullptr;
    QLabel* lblHint = nullptr;
    QRadioButton* optServerPath[2] = {nullptr, nullptr};
    QLabel* lblServerName = nullptr;
    QLineEdit* txtServerName = nullptr;
    QLabel* lblShareName = nullptr;
    QLineEdit* txtShareName = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QLabel* lblUsername = nullptr;
    QLineEdit* txtUsername = nullptr;
    QLabel* lblPassword = nullptr;
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkPSWD = nullptr;
    QPushButton* cmdLogin = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

    // The installation named by the option, server and share fields: for
    // local the root folder as typed; for remote "//server/share", the name a
    // remembered password is kept under (its files are in the practice folder,
    // remotePracticeFolder()); other options keep the previous root.
    static QString installationRoot(int option, const QString& server, const QString& share,
                                    const QString& previous);
    // The practice folder a remote log-on keeps the practice's files in: the
    // one the machine settings name (THE_DATABASE is its Database/scrivmain.mdb),
    // the path by which this workstation reaches it. Empty, with the reason,
    // when they name none.
    static QString remotePracticeFolder(QString* why);
    // Whether a file can be made in the folder; the reason when not.
    static bool folderTakesFiles(const QString& folder, QString* why);
    // "remote": a practice's shared database is a PostgreSQL server. The server
    // field is its host name (or socket folder) with an optional ":port", the
    // share field the database's name. False, with the reason, when they cannot name one.
    static bool remoteServerLink(const QString& server, const QString& share, platform::db::ServerLink& link,
                                 QString* why);

public slots:
    void cmdLogin_Click();
    void cmdCancel_Click();
    void cmdBrowse_Click();
    void cmdHelp_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    explicit frmLogin(QWidget* parent = nullptr);
    void Form_Load();
    void runScriptedEntry();
    void scheduleScriptedEntry();
    static QPointer<frmLogin>& slot();
    bool mScriptScheduled = false;
};
