#pragma once
// The wizard window: eight steps over a navigation bar (Help, Close, Back,
// Next, Finish). One per process; closing it raises WizardUnload.
#include <QDialog>
#include <QPointer>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace pagewright {

class frmWizard : public QDialog {
    Q_OBJECT
public:
    // The window of this process, created on first use.
    static frmWizard* instance();
    // The window when it exists, else null.
    static frmWizard* existing();

    // The window's load: defaults, connection, steps. False when it unloaded.
    bool Form_Load();
    bool isLoaded() const { return mLoaded; }

    // Raises SystemException with the text (the editors call it after a save).
    void SendEvent(const QString& text);
    // Shows step n (0 to 7).
    void ShowStep(int n);
    int currentStep() const { return mCurrentStep; }
    // Closes the window: WizardUnload, the log closed, the window released.
    void UnloadWindow();

    // The string table: text n, and the joined text ("_" at the end takes n + 1).
    static QString LoadResString(int number);
    static QString szJoinedText(int number);

    QStackedWidget* stkSteps = nullptr;
    QWidget* fraStep[8] = {};
    QPushButton* cmdNav[5] = {};
    QLabel* lnkIntro[5] = {};
    QCheckBox* chkShowIntro = nullptr;
    QPushButton* cmdEditLetterhead = nullptr;
    QPushButton* cmdEditDemographics = nullptr;
    QRadioButton* optFooter[2] = {};
    QPushButton* cmdEditFooter = nullptr;
    QComboBox* cboReportType = nullptr;
    QPushButton* cmdEditMargins = nullptr;
    QCheckBox* chkSaveDefaults = nullptr;

signals:
    void SystemException(const QString& thsException);
    void WizardUnload();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    explicit frmWizard(QWidget* parent = nullptr);
    void buildSteps();
    void PrepareWindow();
    void setButtons();
    void onFooterOption(bool yes);
    void openLetterhead();
    void openDemographics();
    void openFooter();
    void openMargins();

    int mCurrentStep = 0;
    bool mFinish = false;
    bool mLoaded = false;
    bool mUnloading = false;
    static QPointer<frmWizard> sInstance;
};

}  // namespace pagewright
