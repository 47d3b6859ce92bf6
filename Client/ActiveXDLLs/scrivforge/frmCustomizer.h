#pragma once
// "KZV Customizer": the customizer's main window, in which the templates and
// insertables of one specialty library are browsed, created, copied, edited,
// saved and deleted. One per process (CKZVCustomizer::window).
//
// Set-up, specialty, element type and use modes: frmCustomizer.cpp; text and
// field editing: frmCustomizer_text.cpp; element loading and choice:
// frmCustomizer_elements.cpp; saving, copying and deleting: frmCustomizer_save.cpp.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

#include "CKZVElementStore.h"
#include "CKZVInsertable.h"
#include "CKZVTemplate.h"
#include "CustomizerEditors.h"

class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QAction;
class clsMenu;

class frmCustomizer : public QMainWindow, public CustomizerWindow {
    Q_OBJECT
public:
    explicit frmCustomizer(QWidget* parent = nullptr);
    ~frmCustomizer() override;

    // Loading: placement and the first set-up (nothing once gWindowInitialized).
    void Form_Load();
    void display();
    int UseMode() const;
    void setUseMode(int n);
    // False when the libraries could not be read (said as the failure was).
    bool getSpecialties();
    // Reads the specialties again when their last read failed: false when it
    // fails again.
    bool readSpecialtiesAgain();
    void cmdReset_Click();
    void optUseMode_Click(int Index);
    void optMnuType_Click(int Index);

    // CustomizerWindow
    QWidget* widget() override { return this; }
    QPlainTextEdit* txtInsText() override { return mTxtInsText; }
    CKZVTemplate* CurrentTemplate() override { return mCurrentTemplate; }
    void setElement(QObject* element) override;
    void loadElement() override;
    void copyElement(const QString& ElementType, QObject* pOriginalElement, QObject* pElementCopy) override;
    void LoadClassesCombo(const QString& szClassGroup) override;

    CKZVInsertable* CurInsertable() { return mCurInsertable; }
    bool checkMenuLevels();
    void clearElements();
    bool getElement(const QString& pFileName);
    QString getNewFileName();
    long GetNewInsertableID();
    bool saveElement();
    void cboClassIns_Click();
    bool SelectComboboxItem(QComboBox* ComboBox1, const QString& text);
    static QString szTableOfObject(const QString& objectWord);

    // Closes the window without asking (ShutDown).
    void unloadWithoutAsking();
    // True once "unload" has been raised for this window.
    bool unloadRaised() const { return mUnloadRaised; }

    bool m_TEMPLATE_LOADED = false;
    bool mSYSTEM_ACTION = false;

    // Controls, by their names (objectName the same; arrays as name_index).
    QComboBox* cboSpecialty = nullptr;
    QGroupBox* fraSelect = nullptr;
    QGroupBox* fraElement = nullptr;
    QRadioButton* optMnuType[2] = {};
    QFrame* fraClass = nullptr;
    QComboBox* cboItems = nullptr;
    QComboBox* cboClassIns = nullptr;
    QPushButton* cmdMenu = nullptr;
    QGroupBox* Frame1 = nullptr;
    QRadioButton* optUseMode[4] = {};
    QGroupBox* fraMenu = nullptr;
    QLineEdit* txtMenu[3] = {};
    QLabel* lblLevel[3] = {};
    QPushButton* cmdMnuEdit = nullptr;
    QLineEdit* txtOrdinal = nullptr;
    QGroupBox* fraMainButtons = nullptr;
    QPushButton* cmdMainButtons[4] = {};
    QGroupBox* fraZorder[2] = {};
    QLineEdit* txtTemplateName = nullptr;
    QPushButton* cmdEditTemplate = nullptr;
    QPlainTextEdit* txtClsList = nullptr;
    QPushButton* cmdFlds[2] = {};
    QPlainTextEdit* mTxtInsText = nullptr;
    QPushButton* cmdValidator = nullptr;
    QPushButton* cmdReset = nullptr;
    QLabel* lblFileCaption = nullptr;
    QLabel* lblFileName = nullptr;
    QListWidget* lstClassIns = nullptr;
    QAction* mnuFileItems0 = nullptr;
    QAction* mnuHelpItems[5] = {};

    // The element menu (made when first needed).
    clsMenu* elementMenu();
    QString mLoadedFileNameValue() const { return mLoadedFileName; }
    QString mNewFileNameValue() const { return mNewFileName; }
    bool mNewElementValue() const { return mNewElement; }
    bool mInsertableLoadedValue() const { return mInsertableLoaded; }
    QString classFilter() const { return mClassFilter; }
    // Unsaved changes of the element in the write state.
    bool hasUnsavedChanges() const { return mDirty; }

signals:
    void SystemException(const QString& thsException);

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void place(QWidget* w, int left, int top, int width, int height);
    void reportError(const QString& where, const QString& what, bool show = true);
    // Selects an option or a list entry from code and runs its click handler.
    void selectOption(QRadioButton* option);
    void selectComboIndex(QComboBox* combo, int index);
    void setOptionCaptionsBold();

    // Set-up, specialty, type, use modes
    void vSelectSpecialty();
    void enableEdit();
    void vEnableControls();
    void vSetMenuEditable();
    void vShowUseMode();
    void vSetTemplateButtons();
    void applyRights();
    void openLibraryConsole();
    void mnuHelp(int index);
    bool askDiscard();

    // Text and fields
    bool txtInsText_SelectionChanged();
    void setFieldButtons(int state);
    void txtInsText_Change();
    void cmdFlds_Click(int Index);
    void txtClsList_Change();
    void txtMenu_Change(int Index);
    void txtOrdinal_Change();
    void txtTemplateName_Change();

    // Elements
    void vLoadMenu();
    void LoadClassGroupsCombo();
    void cmdMenu_Click();
    void cboItems_Click();
    void cmdMnuEdit_Click();
    void CurrentTemplate_OnLoad();
    void CurInsertable_OnLoad();
    void CurrentTemplate_RaiseException(const QString& thsException);
    void newTemplateRecord();
    void newInsertableRecord();

    // Saving, copying, deleting
    void cmdMainButtons_Click(int Index);
    void vNewTemplate(bool clear);
    void cmdSave_Click();
    void cmdDelete_Click();
    void executeEditTemplate();
    void cmdValidator_Click();
    bool bElementHasText();
    long lGetNewTemplateID();

    CKZVTemplate* mCurrentTemplate = nullptr;
    CKZVInsertable* mCurInsertable = nullptr;
    bool mInsertableLoaded = false;
    bool mNewElement = false;
    QString mLoadedFileName;
    QString mNewFileName;
    QString mClassListSpecialty;
    // Whether the specialties were read whole (a list that failed is read
    // again at the next Show or use of the Library list).
    bool mSpecialtiesRead = false;
    bool mSpecialtiesFailed = false;
    // The specialty asked for while the list could not be read: chosen once it is.
    QString mWantedSpecialty;
    QString mClassListTable;
    QString mClassFilter;
    clsMenu* mElementMenu = nullptr;
    std::unique_ptr<TemplateItemEditor> mTemplateEditor;
    std::unique_ptr<ValidatorWindow> mValidatorWindow;
    bool mDirty = false;
    // The use-mode option (1 Create Copy, 2 Edit, 3 Create New) of the write state.
    int mWriteOption = 2;
    bool mUnloadRaised = false;
    bool mClosing = false;
    bool mNoQuestion = false;
    // The loaded template or insertable as stored when it was loaded (or
    // last saved): a save writes what differs from it, while the row still
    // holds it.
    std::optional<CKZVElementStore::TemplateRow> mLoadedTemplate;
    std::optional<CKZVElementStore::InsertableRow> mLoadedInsertable;
    CKZVElementStore::TemplateRow currentTemplateRow() const;
    // Reads the saved template or insertable of that key into its record and shows it.
    void showStoredElement(const QString& key);
    CKZVElementStore::InsertableRow currentInsertableRow() const;
    // The save's failure was said already (another workstation's change named).
    bool mSaveTold = false;
};
