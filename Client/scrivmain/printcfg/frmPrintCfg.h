#pragma once
// "Print Options": the print configurations of the three document types. Every
// change is written to the configuration's row as the user makes it.
#include <QDialog>
#include <QPointer>

class CCfgSettingA;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class UpDown;
class frmDemoSelect;
class frmNewCfg;

class frmPrintCfg : public QDialog {
    Q_OBJECT
public:
    explicit frmPrintCfg(QWidget* parent = nullptr);
    ~frmPrintCfg() override;

    int StartDocType() const { return mStartDocType; }
    void setStartDocType(int value) { mStartDocType = value; }
    // Loads the window and shows it modally; returns when it has closed.
    void showModal();
    // The load alone (tests drive the window without its modal loop).
    void Form_Load();

    void LetterheadDisable();
    void LetterheadEnable();
    void ID_EDIT_HEADER();
    void LoadPrintConfigurationsCombo(long cfgID);
    QString GetCfgName();
    long GetCurrentCfg();
    bool setCopies(int copies);
    bool SetFooter();
    bool LetterheadSave(bool useSpace, int option, bool pageOneOnly, double size);
    void ID_EDIT_FOOTER();
    void ID_SHOW_NEW_CFG();
    bool vLoadDemographicsCombo();
    void vShowGreeting();

    // Handlers, public so that hosts and tests drive them as the user would.
    void cboPrintCfg_Click();
    void chkStd_Click();
    void optLetterHead_Click(int index);
    void optLetterheadMethod_Click(int index);
    void UDXLtrHd_Change(bool up);
    void optFooter_Click(int index);
    void txtCopies_Change();
    void UDXCopies_Change(bool up);
    void UDXMargin_Change(int index, bool up);
    void cmdPageSetup_Click();
    void cmdPrintSetup_Click();
    void cboTmpltHdrCfg_Click();
    void cmdEditTmpltHdrCfg_Click();
    void lstPatientCorrespondence_Click();
    void cmdClose_Click();

    bool changed() const { return mChanged; }
    bool loading() const { return mLoading; }
    CCfgSettingA* cfgSetting() const;

    QComboBox* cboPrintCfg = nullptr;
    QPushButton* cmdNewCfg = nullptr;
    QGroupBox* fraconfig = nullptr;
    QGroupBox* fraLtrHd_0 = nullptr;
    QCheckBox* chkStd_0 = nullptr;
    QRadioButton* optLetterheadMethod[2] = {};
    QLineEdit* txtXLtrHd = nullptr;
    UpDown* UDXLtrHd = nullptr;
    QPushButton* cmdHeader = nullptr;
    QRadioButton* optLetterHead[2] = {};
    QGroupBox* fraFtr_0 = nullptr;
    QRadioButton* optFooter[3] = {};
    QPushButton* cmdEditFtr = nullptr;
    QGroupBox* fraStdMargin_0 = nullptr;
    QLineEdit* txtXMargin[4] = {};
    QLabel* lblStdMargin[4] = {};
    UpDown* UDXMargin[4] = {};
    QLineEdit* txtCopies_0 = nullptr;
    UpDown* UDXCopies = nullptr;
    QGroupBox* fraPaperSize_0 = nullptr;
    QComboBox* cboPaperTypes = nullptr;
    QLineEdit* txtPaperSize[2] = {};
    QGroupBox* fraEnvelope_0 = nullptr;
    QComboBox* cboEnvelope = nullptr;
    QLineEdit* txtEnvSize[2] = {};
    QCheckBox* chkEnvelope = nullptr;
    QPushButton* cmdPageSetup = nullptr;
    QPushButton* cmdPrintSetup = nullptr;
    QGroupBox* fraExamDemographics = nullptr;
    QComboBox* cboTmpltHdrCfg = nullptr;
    QPushButton* cmdEditTmpltHdrCfg = nullptr;
    QLabel* lblDemos = nullptr;
    QGroupBox* fraPatientCorrespondence = nullptr;
    QListWidget* lstPatientCorrespondence = nullptr;
    QLineEdit* txtGreeting = nullptr;
    QGroupBox* fraPrescriptionDemographics = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdClose = nullptr;

signals:
    void onUnload(bool cancel);
    void sendMessage(const QString& message, const QString& date);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCfgSet();
    void OnAddNewCfg(long& newID);
    void newCfgMessage(const QString& message, const QString& parameter);
    void demoSelectMessage(const QString& message, const QString& parameter);
    void showMargins();
    void cfgChanged();
    void methodEnabling(int index);
    void unloadSteps();
    bool reportFailure(const QString& procedure, const QString& text);
    // One change of the configuration shown: its column, the value the
    // window showed (the record's) and the one to write.
    struct CfgChange {
        QString column;
        QVariant shown;
        QVariant value;
        long dataType;
    };
    // Writes only the columns whose value the user changed, each while the
    // stored one is still what the window showed (or already the value);
    // another workstation's change is named and nothing is written. False
    // when nothing was written (said, once).
    bool writeChangedCfgColumns(const QString& procedure, const QList<CfgChange>& changes,
                                const QString& noRowTail = QString());
    void selectStartConfiguration();
    void readEnvelopeSetting();

    int mStartDocType = 0;
    QPointer<CCfgSettingA> mCfgSetting;
    QPointer<frmNewCfg> mNewCfg;
    QPointer<frmDemoSelect> mFrmDemoSelect;
    bool mLoading = true;
    bool mListGuard = false;
    bool mChanged = false;
    bool mUnloaded = false;
    bool mNewCfgFailed = false;
    QButtonGroup* grpMethod = nullptr;
    QButtonGroup* grpPages = nullptr;
    QButtonGroup* grpFooter = nullptr;
};
