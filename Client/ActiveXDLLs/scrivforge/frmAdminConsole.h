#pragma once
// The library console ("Library Management"): creates new, empty specialty
// libraries with their list file, lets the customizer work on one of them
// ("Set") and installs one into the practice's database ("Install").
#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>

#include "CKZVLibrary.h"
#include "Connection.h"

class CKZVDBUpdate;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

// What the console needs of the customizer that opens it.
struct AdminConsoleHost {
    QString sharedDir;   // the shared data folder; the Database folder lies below it
    QString programDir;  // holds tbldata.txt, the definition of the library tables
    bool isAdmin = false;
    // Gives the customizer the library's connection; false when it reports it not valid.
    std::function<bool(platform::db::ConnectionPtr)> setConnection;
    // Makes the specialty the only one of the customizer's selector and selects it.
    std::function<void(const QString& specialty)> setOnlySpecialty;
};

class frmAdminConsole : public QDialog {
    Q_OBJECT
public:
    explicit frmAdminConsole(const AdminConsoleHost& host, QWidget* parent = nullptr);
    ~frmAdminConsole() override;

    // Loads the list and shows the console modally. Refused without the Admins group.
    void display();
    // Loads the list and picks the mode, without showing (display does both).
    void vLoadPreviousLibraries();
    // One line of the console's log.
    void logUpdate(const QString& text);
    QString logFilePath() const;

    QString databaseFolder() const { return mHost.sharedDir + "/Database"; }
    const CKZVLibrary& library() const { return MyLibrary; }

    // The definition file's text of a new library (four tables, CR LF lines).
    static QString szBuildDBDefsText();

    QRadioButton* optLibraryNew;       // optLibrary(1) "New"
    QRadioButton* optLibraryExisting;  // optLibrary(0) "Existing"
    QListWidget* lstPrevious;
    QLineEdit* txtSpecialty;
    QLineEdit* txtIndustry;
    QLineEdit* txtStub;
    QLineEdit* txtVersion;
    QLabel* lblSpecialty;
    QLabel* lblIndustry;
    QLabel* lblStub;
    QLabel* lblVersion;
    QPushButton* cmdCreate;
    QPushButton* cmdSet;
    QPushButton* cmdInstall;
    QPushButton* cmdClose;

    void optLibrary_Click(int index);
    void lstPrevious_Click();
    void cmdCreate_Click();
    void cmdSet_Click();
    void cmdInstall_Click();
    void cmdClose_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool bLoadLibrary(const QString& stub);
    void vShowLibrary();
    void vEnableInputs(bool bNew);
    bool bCurrentLibraryValid() const { return MyLibrary.IsValidLibrary(); }
    bool vInstallLibrary();
    void vCreateLibraryDB();
    bool bWriteDBDefsFile();
    void vDeleteDBDefsFile();
    bool vWriteSetupLST(QString* error);
    void vSavePreviousLibraries();
    void textChanged();
    void newUpdate();
    bool addEditorTables(platform::db::Connection& cn, QString* error);
    // True, once said in the log-on's words with `notDone`, when the practice
    // folder (the shared data folder) is away, a share gone while the console
    // was up: nothing is begun, the entries stay.
    bool practiceFolderAwayTold(const QString& notDone);

    QString libraryFolder() const;
    QString libraryDatabase(const QString& stub) const;

    AdminConsoleHost mHost;
    CKZVLibrary MyLibrary;
    std::unique_ptr<CKZVDBUpdate> mUpdate;
    QString mPickedStub;  // the library last picked from the list
    bool mLoading = false;
};
