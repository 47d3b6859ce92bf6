#pragma once
// "Preferences": the logged-on user's specialty library, speech input, the
// delay before the editor re-indexes a document's fields and the compose
// editor's font; its Database Options button opens the patient-field
// administration. Specialty, delay and font live in cUser (UserDB), the
// speech switch in the per-user settings ("Startup", "Enable_Dragon_Speech").
//
// The parts of the main window that the dialog drives (speech start-up, the
// Items menu, the compose editor's font) are reached through mainWindowHooks(),
// which the main window fills as it builds them; an empty hook does nothing
// (the speech hook then reports that speech input cannot be started).
#include <QDialog>
#include <QFont>
#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTabWidget;
class QWidget;

class frmPropertyPage : public QDialog {
    Q_OBJECT
public:
    struct MainWindowHooks {
        // Starts or releases speech input as gDragonEnabled says. Returns
        // "Success" or a message; canStayEnabled (in False) tells whether the
        // speech box may stay enabled.
        std::function<QString(bool& canStayEnabled)> setupDragon;
        // Rebuilds the Items menu for the stored specialty.
        std::function<void()> LoadItemMenu;
        // Gives the compose editor (txtEditor) its font: size first, then name.
        std::function<void(int pointSize, const QString& name)> setEditorFont;
    };
    static MainWindowHooks& mainWindowHooks();

    // Loads the dialog (fills it from the database and the user's settings).
    // Without any installed library it says so and ends the program.
    explicit frmPropertyPage(QWidget* parent = nullptr);

    // Fills the option controls from where each option lives.
    void GetAllPreferences();
    // Stores the options; the Items menu follows when the main window is ready.
    void setAllPreferences();

    // False when the load found no library and ended the program: exec() returns at once.
    bool isLoaded() const { return !mLoadFailed; }
    int exec() override;

    bool isChanged() const { return mChanged; }
    bool isLoading() const { return mLoading; }
    QString editorFontName() const { return mEditorFontName; }
    int editorFontSize() const { return mEditorFontSize; }

    QTabWidget* TabStrip1 = nullptr;
    QFrame* fraTab[2] = {nullptr, nullptr};
    QFrame* fraTaboo[4] = {nullptr, nullptr, nullptr, nullptr};  // indexes 2 and 3, never displayed
    // Libraries page.
    QLabel* lblLibraries = nullptr;
    QPlainTextEdit* txtLibraries = nullptr;
    QLabel* lblLibrary = nullptr;
    QComboBox* cboLibrary = nullptr;
    QLabel* lblProgVersionLabel = nullptr;
    QLabel* lblProgVersion = nullptr;
    // Options page.
    QCheckBox* chkEnableDragon = nullptr;
    QLabel* lblEnableDragonWarning = nullptr;
    QLabel* lblEditorFontLabel = nullptr;
    QLineEdit* lblEditorFont = nullptr;
    QPushButton* cmdChangeFont[2] = {nullptr, nullptr};
    QLabel* Label6 = nullptr;
    QSlider* Slider1 = nullptr;
    QLabel* lblDelayPref = nullptr;
    QPushButton* cmdDBOptions = nullptr;
    // The undisplayed frame.
    QLabel* lblDocumentFontLabel = nullptr;
    QLineEdit* lblDocumentFont = nullptr;
    QCheckBox* chkTakeDefaults = nullptr;
    QCheckBox* chkShowChars = nullptr;
    QCheckBox* chkTypeTitle = nullptr;
    QCheckBox* chkSmartCheck = nullptr;
    QCheckBox* chkLineBreaks = nullptr;
    // Button bar.
    QWidget* picButtons = nullptr;
    QPushButton* cmdPropertyPage[3] = {nullptr, nullptr, nullptr};  // OK, Cancel, Apply
    QPushButton* cmdHelp = nullptr;

public slots:
    void cmdPropertyPage_Click(int index);
    void cmdChangeFont_Click(int index);
    void chkEnableDragon_Click();
    void cmdDBOptions_Click();
    void cmdHelp_Click();
    // Escape is the Cancel button.
    void reject() override;
    // Every way of closing ends here: pending changes are stored, the position kept.
    void done(int result) override;

protected:
    // The title bar's close keeps pending changes, as OK does.
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void vMarkChanged();
    void Slider1_Change();
    void placeWindow();

    bool mChanged = false;
    bool mLoading = true;
    bool mClosing = false;
    bool mLoadFailed = false;
    bool mDragonAtLoad = false;  // the speech switch as the dialog found it
    QString mEditorFontName;
    int mEditorFontSize = 10;
};
