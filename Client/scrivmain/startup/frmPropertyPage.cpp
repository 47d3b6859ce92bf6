/*
 * Runs the modal Preferences dialog, from building its controls to storing what the user chose.
 * The constructor makes and connects the controls, then calls Form_Load, which reads the installed
 * libraries and the current settings with mLoading set so that filling the controls is not taken
 * for user input. Later edits pass through vMarkChanged, which sets mChanged and enables Apply. OK
 * and Apply store through setAllPreferences, Cancel clears mChanged first, and done stores
 * whatever is still marked and saves the window position. When loading fails, mLoadFailed makes
 * exec return at once and done skip its saving.
 */
#include "startup/frmPropertyPage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <cmath>

#include <mainModule.h>  // the shared key/value procedures (Client/shared)

#include "Globals.h"
#include "SQLData.h"
#include "editor/frmEditor.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/modExtra1.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/frmDBAdmin.h"
#include "startup/mainModule.h"
#include "startup/mainModuleProcs.h"
#include "startup/modSubs.h"
#include "ui.h"
#include "ProgramEnd.h"

namespace {
// The first two strings are part of the keys that settings are written and read under, here and in
// done and setAllPreferences. Changing one makes values already stored unreachable, so the
// defaults would apply again.
const char* const kPropertyPageApp = "scrivmain.exe";
const char* const kPositionSection = "frmPropertyPage";
const char* const kNoLibraries = "No Libraries Installed";

int px(double twips) { return twipsToPixels(twips); }

// Takes the layout in twips, relative to the parent widget, so the design figures in the
// constructor stay independent of the screen's resolution.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(px(left), px(top), px(width), px(height));
}

// The version as "##.00": two decimals, no digit before the point for a value below one.
QString versionText(const QVariant& v)
{
    // Examples: "12.3" gives "12.30", "0.5" gives ".50" and "-0.25" gives "-.25". Text that is not
    // a number is returned unchanged, so an unusual version still appears in the list.
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);  // C form, whatever the locale
    if (!ok)
        return v.toString();
    // The sign is taken off here and put back at the end; otherwise "-0.25" would not start with
    // "0." and would keep its zero.
    QString s = QString::number(std::fabs(d), 'f', 2);
    if (s.startsWith("0."))
        s.remove(0, 1);
    return d < 0 ? "-" + s : s;
}

// Turns milliseconds into seconds; the 'g' format drops trailing zeros, so 1500 reads "1.5 secs."
// and 2000 reads "2 secs.".
QString delayText(int ms) { return QString::number(ms * 0.001, 'g', 6) + " secs."; }

// A stored position, in twips; false when absent or not a number.
bool storedPosition(const char* key, double& value)
{
    bool ok = false;
    value = GetSetting(kPropertyPageApp, kPositionSection, key, QString()).trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}
}  // namespace

// Returns the one set of hooks shared by the whole program, made at the first call. The main
// window's side can fill it in without this dialog depending on that window; a hook may be empty,
// so callers here test it before use.
frmPropertyPage::MainWindowHooks& frmPropertyPage::mainWindowHooks()
{
    static MainWindowHooks hooks;
    return hooks;
}

frmPropertyPage::frmPropertyPage(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmPropertyPage");
    setWindowTitle("Preferences");
    setModal(true);

    TabStrip1 = new QTabWidget(this);
    TabStrip1->setObjectName("TabStrip1");
    place(TabStrip1, 100, 100, 5200, 4545);
    for (int i = 0; i < 2; ++i) {
        // Made without a parent because addTab below places the frame in the tab widget, which
        // then owns it.
        fraTab[i] = new QFrame;
        fraTab[i]->setObjectName(QString("fraTab_%1").arg(i));
    }
    TabStrip1->addTab(fraTab[0], "Libraries");
    TabStrip1->setTabToolTip(0, "General Preferences");
    TabStrip1->addTab(fraTab[1], "Options");
    TabStrip1->setTabToolTip(1, "Options");

    // Libraries page.
    lblLibraries = new QLabel("Libraries:", fraTab[0]);
    lblLibraries->setObjectName("lblLibraries");
    place(lblLibraries, 120, 120, 2000, 240);
    txtLibraries = new QPlainTextEdit(fraTab[0]);
    txtLibraries->setObjectName("txtLibraries");
    txtLibraries->setReadOnly(true);
    place(txtLibraries, 120, 400, 4800, 1800);
    lblLibrary = new QLabel("Choose Library:", fraTab[0]);
    lblLibrary->setObjectName("lblLibrary");
    place(lblLibrary, 120, 2400, 4800, 240);
    cboLibrary = new QComboBox(fraTab[0]);
    cboLibrary->setObjectName("cboLibrary");
    cboLibrary->setEditable(true);
    // Text typed into the box does not become an entry of the list. It still counts as the choice,
    // since setAllPreferences stores currentText.
    cboLibrary->setInsertPolicy(QComboBox::NoInsert);
    place(cboLibrary, 120, 2680, 3000, 330);
    lblProgVersionLabel = new QLabel("Program Version:", fraTab[0]);
    lblProgVersionLabel->setObjectName("lblProgVersionLabel");
    place(lblProgVersionLabel, 120, 3360, 1740, 240);
    lblProgVersion = new QLabel(fraTab[0]);
    lblProgVersion->setObjectName("lblProgVersion");
    place(lblProgVersion, 1900, 3360, 3000, 240);

    // Options page.
    chkEnableDragon = new QCheckBox("Enable &Dragon Naturally Speaking", fraTab[1]);
    chkEnableDragon->setObjectName("chkEnableDragon");
    place(chkEnableDragon, 120, 120, 4800, 300);
    lblEnableDragonWarning = new QLabel(fraTab[1]);
    lblEnableDragonWarning->setObjectName("lblEnableDragonWarning");
    lblEnableDragonWarning->setWordWrap(true);
    place(lblEnableDragonWarning, 400, 440, 4500, 480);
    lblEnableDragonWarning->hide();
    lblEditorFontLabel = new QLabel("Editor Font:", fraTab[1]);
    lblEditorFontLabel->setObjectName("lblEditorFontLabel");
    place(lblEditorFontLabel, 120, 1080, 1100, 240);
    lblEditorFont = new QLineEdit(fraTab[1]);
    lblEditorFont->setObjectName("lblEditorFont");
    lblEditorFont->setReadOnly(true);
    place(lblEditorFont, 1240, 1000, 2100, 400);
    cmdChangeFont[0] = new QPushButton("Change &Font...", fraTab[1]);
    cmdChangeFont[0]->setObjectName("cmdChangeFont_0");
    place(cmdChangeFont[0], 3420, 1000, 1560, 400);
    Label6 = new QLabel("Delay before re-indexing fields: (Range: .5 to 2.5 secs.)", fraTab[1]);
    Label6->setObjectName("Label6");
    Label6->setWordWrap(true);
    place(Label6, 120, 1560, 4800, 420);
    Slider1 = new QSlider(Qt::Horizontal, fraTab[1]);
    Slider1->setObjectName("Slider1");
    Slider1->setToolTip("Sets delay after typing for document indexing.");
    // Milliseconds, matching the .5 to 2.5 seconds named in the label. The range also clamps what
    // GetAllPreferences sets: a stored 300 becomes 500. Setting it raises the value from 0 to 500,
    // which goes unnoticed because the signal is not connected yet.
    Slider1->setRange(500, 2500);
    Slider1->setSingleStep(100);
    Slider1->setPageStep(500);
    place(Slider1, 120, 2000, 3400, 360);
    lblDelayPref = new QLabel(fraTab[1]);
    lblDelayPref->setObjectName("lblDelayPref");
    place(lblDelayPref, 3640, 2040, 1300, 240);
    cmdDBOptions = new QPushButton("&Database Options...", fraTab[1]);
    cmdDBOptions->setObjectName("cmdDBOptions");
    place(cmdDBOptions, 120, 2700, 2200, 400);
    auto* shape = new QFrame(fraTab[1]);  // decoration only
    shape->setObjectName("Shape1");
    shape->setFrameShape(QFrame::HLine);
    shape->setFrameShadow(QFrame::Sunken);
    place(shape, 120, 2500, 4800, 30);

    // The undisplayed frames: made, never shown.
    fraTaboo[2] = new QFrame(this);
    fraTaboo[2]->setObjectName("fraTaboo_2");
    fraTaboo[3] = new QFrame(this);
    fraTaboo[3]->setObjectName("fraTaboo_3");
    fraTaboo[3]->setToolTip("Database");
    lblDocumentFontLabel = new QLabel("Document Font:", fraTaboo[2]);
    lblDocumentFontLabel->setObjectName("lblDocumentFontLabel");
    lblDocumentFont = new QLineEdit(fraTaboo[2]);
    lblDocumentFont->setObjectName("lblDocumentFont");
    cmdChangeFont[1] = new QPushButton("Change...", fraTaboo[2]);
    cmdChangeFont[1]->setObjectName("cmdChangeFont_1");
    chkTakeDefaults = new QCheckBox("Always take defaults for document fields", fraTaboo[2]);
    chkTakeDefaults->setObjectName("chkTakeDefaults");
    chkShowChars = new QCheckBox("Show progress while indexing document items", fraTaboo[2]);
    chkShowChars->setObjectName("chkShowChars");
    chkTypeTitle = new QCheckBox("Type Title at top of document", fraTaboo[2]);
    chkTypeTitle->setObjectName("chkTypeTitle");
    chkSmartCheck = new QCheckBox("Enable Smart Matching in document fields", fraTaboo[2]);
    chkSmartCheck->setObjectName("chkSmartCheck");
    chkLineBreaks = new QCheckBox("Line Breaks between Insertables", fraTaboo[2]);
    chkLineBreaks->setObjectName("chkLineBreaks");
    fraTaboo[2]->hide();
    fraTaboo[3]->hide();

    // Button bar.
    picButtons = new QWidget(this);
    picButtons->setObjectName("picButtons");
    const char* captions[3] = {"&OK", "&Cancel", "&Apply"};
    for (int i = 0; i < 3; ++i) {
        cmdPropertyPage[i] = new QPushButton(captions[i], picButtons);
        cmdPropertyPage[i]->setObjectName(QString("cmdPropertyPage_%1").arg(i));
        // Keeps a button in this row from becoming the default one merely by having the focus; OK
        // is given that role explicitly below.
        cmdPropertyPage[i]->setAutoDefault(false);
        place(cmdPropertyPage[i], i * 1260, 60, 1140, 380);
        connect(cmdPropertyPage[i], &QPushButton::clicked, this, [this, i] { cmdPropertyPage_Click(i); });
    }
    cmdPropertyPage[0]->setDefault(true);  // Enter
    cmdPropertyPage[2]->setEnabled(false);
    cmdHelp = new QPushButton("&Help...", picButtons);
    cmdHelp->setObjectName("cmdHelp");
    cmdHelp->setAutoDefault(false);
    place(cmdHelp, 3 * 1260, 60, 1140, 380);
    // Four buttons at a step of 1260 less the gap after the last one: 4 * 1260 - 120 = 4920 twips,
    // which is where Help ends (3 * 1260 + 1140).
    picButtons->resize(px(4 * 1260 - 120), px(500));
    // The top is the tab strip's top and height plus a gap of 60. The left edge is provisional:
    // placeWindow centres the bar once the window's width is fixed.
    picButtons->move(0, px(100 + 4545 + 60));

    // editTextChanged also fires when code changes the text, so Form_Load depends on mLoading to
    // have it ignored. The check boxes use clicked, which setChecked does not emit, so filling
    // them neither marks a change nor switches the speech engine.
    connect(cboLibrary, &QComboBox::editTextChanged, this, [this] { vMarkChanged(); });
    connect(cboLibrary, &QComboBox::activated, this, [this] { vMarkChanged(); });
    connect(chkLineBreaks, &QCheckBox::clicked, this, [this] { vMarkChanged(); });
    connect(chkSmartCheck, &QCheckBox::clicked, this, [this] { vMarkChanged(); });
    connect(chkEnableDragon, &QCheckBox::clicked, this, &frmPropertyPage::chkEnableDragon_Click);
    connect(Slider1, &QSlider::valueChanged, this, [this] { Slider1_Change(); });
    connect(cmdChangeFont[0], &QPushButton::clicked, this, [this] { cmdChangeFont_Click(0); });
    connect(cmdChangeFont[1], &QPushButton::clicked, this, [this] { cmdChangeFont_Click(1); });
    connect(cmdDBOptions, &QPushButton::clicked, this, &frmPropertyPage::cmdDBOptions_Click);
    connect(cmdHelp, &QPushButton::clicked, this, &frmPropertyPage::cmdHelp_Click);

    // Must come after the controls are built, as it sizes the window from them and fills them.
    Form_Load();
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask.
    programend::Holder entries;
    entries.unsaved = [this] { return isChanged(); };
    entries.fileStem = [] { return QString("preferences"); };
    programend::holdInput(this, entries);
}

// Fixes the window's size from its contents and moves it to the stored position. Left and top are
// judged separately, so one may be restored while the other is centred. Both are offsets from the
// primary screen's corner, the form in which done stores them.
void frmPropertyPage::placeWindow()
{
    // Client area: the tab strip with its margin, then the button bar.
    setFixedSize(2 * TabStrip1->x() + TabStrip1->width(), picButtons->y() + picButtons->height());
    picButtons->move((width() - picButtons->width()) / 2, picButtons->y());

    const QScreen* scr = QGuiApplication::primaryScreen();
    const QRect area = scr ? scr->geometry() : QRect(0, 0, 1024, 768);
    const double tpp = twipsPerPixel();
    double left = 0;
    double top = 0;
    const bool haveLeft = storedPosition("frmLeft", left);
    const bool haveTop = storedPosition("frmTop", top);
    int x = area.x() + (area.width() - width()) / 2;
    int y = area.y() + (area.height() - height()) / 2;
    // A stored position that would put the window off the screen (another
    // desktop's, or damaged) counts as none: the dialog is centred.
    if (haveLeft) {
        const int sx = static_cast<int>(std::lround(left / tpp));
        // At least 10 pixels must remain on the screen: on one 1920 wide, an offset of 1910 is
        // accepted and 1911 leaves the dialog centred. Negative offsets are refused too. The
        // vertical test below works the same way.
        if (sx >= 0 && sx + 10 <= area.width())
            x = area.x() + sx;
    }
    if (haveTop) {
        const int sy = static_cast<int>(std::lround(top / tpp));
        if (sy >= 0 && sy + 10 <= area.height())
            y = area.y() + sy;
    }
    move(x, y);
}

void frmPropertyPage::Form_Load()
{
    // Stays set on the early returns below, where the dialog is not going to be shown.
    mLoading = true;
    // Cancel compares with this value to learn whether the speech box was used, since that box
    // acts at once.
    mDragonAtLoad = gDragonEnabled;
    placeWindow();

    // Libraries: every installed one is listed; specialty libraries can be chosen.
    QString librariesText;
    SQLData rs;
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    if (cn)
        rs.SQL(cn, "select LibraryName,libtype,version,DisplayName from Lib", 0, 0);
    // Must be tested before the empty-result case below. A failed read also yields no rows, and
    // would otherwise be reported as no libraries installed and end the program.
    if (cn && rs.ReadFailed()) {
        // Said by the query class (a busy server, a lost connection): that
        // is no word on the libraries installed. The window is not shown,
        // and the next opening reads again.
        mLoadFailed = true;
        return;
    }
    if (!cn || rs.State() != 1 || rs.Eof()) {
        rs.CloseRS();
        cboLibrary->addItem(kNoLibraries);
        cboLibrary->setEnabled(false);
        ui::MsgBox("Scrivana requires specialty libraries before it will run properly.  Please install a specialty, or "
                   "the development library, and run the program again.",
                   ui::OKOnly + ui::Critical);
        mLoadFailed = true;
        endProgram(1);
        return;
    }
    // The rows serve two purposes: each adds a line to the installed list, while those of a
    // template type may also add a specialty to the combo box.
    while (!rs.Eof()) {
        const QString type = rs.Data("libtype").toString();
        if (type == "Templates" || type == "template") {
            // Only a name with the template libraries' ending gives a specialty.
            const QString specialty = specialtyFromLibraryName(rs.Data("LibraryName").toString());
            if (!specialty.isEmpty())
                cboLibrary->addItem(specialty);
        }
        librariesText += rs.Data("DisplayName").toString() + " v" + versionText(rs.Data("version")) + "\r\n";
        rs.NextRow();
    }
    // A broken read ends the loop just as the last row does, so success can be judged only
    // afterwards.
    if (rs.ReadFailed()) {
        // The rows broke off (said): part of the libraries is no answer.
        mLoadFailed = true;
        return;
    }
    rs.CloseRS();

    const QString specialty = gCurrentUser ? gCurrentUser->Specialty() : QString();
    cboLibrary->setCurrentIndex(-1);  // adding entries chooses none by itself
    if (cboLibrary->count() == 0) {
        cboLibrary->setEnabled(false);
    } else if (cboLibrary->count() == 1) {
        // A single choice is made for the user and the box locked.
        cboLibrary->setCurrentIndex(0);
        cboLibrary->setEnabled(false);
        // The only library becomes the user's at the next store.
        if (cboLibrary->currentText() != specialty)
            mChanged = true;
    } else {
        // findText gives -1 when the user's specialty is not among the entries, including one that
        // differs in letter case. No entry is then selected and the box is blank.
        cboLibrary->setCurrentIndex(cboLibrary->findText(specialty, Qt::MatchExactly | Qt::MatchCaseSensitive));
        mChanged = false;
    }

    // Both an empty value and this marker text count as no specialty chosen.
    if (specialty == "NO_VALUE_FOUND" || specialty.isEmpty())
        ui::MsgBox("Please choose a specialty before continuing", ui::OKOnly + ui::Question);

    txtLibraries->setPlainText(librariesText);
    // Runs while mLoading is still set, because moving the slider calls Slider1_Change and would
    // otherwise mark the dialog as changed.
    GetAllPreferences();
    const ExeVersionParts v = exeVersionParts();
    lblProgVersion->setText("Scrivana version " + QString::number(v.major) + "." + QString::number(v.minor) + ".0." +
                            QString::number(v.revision));

    setNormalPointer();
    mLoading = false;

    if (gMainWindow && gMainWindow->mDocumentLoaded) {
        cboLibrary->setEnabled(false);
        // Centred on the page, wrapped within the width of the list above; when
        // its lines need more room than the design's one line, the library box
        // moves down below them.
        lblLibrary->setText("Current Library:   (Cannot be changed while document is loaded)");
        lblLibrary->setWordWrap(true);
        lblLibrary->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        const int gap = px(40);
        const int width = txtLibraries->width();
        const int height = lblLibrary->heightForWidth(width);
        // In twips, the list ends at 2200 and the box starts at 2680. A label 240 high gets
        // max(2240, 2400) = 2400 and the box stays put. One 480 high gets max(2240, 2160) = 2240,
        // and the box moves to 2240 + 480 + 40 = 2760. The + 1 is there because QRect::bottom is
        // the last row inside the rectangle.
        const int top = std::max(txtLibraries->geometry().bottom() + 1 + gap, cboLibrary->y() - gap - height);
        lblLibrary->setGeometry(txtLibraries->x(), top, width, height);
        cboLibrary->move(cboLibrary->x(), std::max(cboLibrary->y(), top + height + gap));
    } else {
        lblLibrary->setText("Choose Library:");
        lblLibrary->move(cboLibrary->x(), lblLibrary->y());
    }

    cmdPropertyPage[2]->setEnabled(false);
    lblEnableDragonWarning->setText(gSpeechStartupMessage);
    lblEnableDragonWarning->setVisible(!gSpeechStartupMessage.isEmpty());
}

// Fills the controls from three places: the shared key/value store, the application settings and
// the current user. Without a user, a delay of 2000 milliseconds and Courier 10 stand in.
void frmPropertyPage::GetAllPreferences()
{
    chkLineBreaks->setChecked(gGetValue("ProgUtils", "insLineBreaks", "") == "True");
    chkSmartCheck->setChecked(gGetValue("ProgUtils", "smartMatch", "") == "True");
    chkEnableDragon->setChecked(GetSetting(kPropertyPageApp, "Startup", "Enable_Dragon_Speech", "True") == "True");
    const int interval = gCurrentUser ? gCurrentUser->TimerInterval().toInt() : 2000;
    Slider1->setValue(interval);
    // Reads the slider rather than the stored interval, so the text shows the clamped value. The
    // explicit call is needed because setValue emits nothing when the value does not move, as with
    // a stored 500 on a slider already at 500.
    lblDelayPref->setText(delayText(Slider1->value()));
    mEditorFontName = gCurrentUser ? gCurrentUser->EditorFontName() : QString("Courier");
    mEditorFontSize = gCurrentUser ? gCurrentUser->EditorFontSize().toInt() : 10;
    QFont f(mEditorFontName);
    // Qt accepts only point sizes above zero, and toInt gives 0 for text that is not a number,
    // hence the fallback for the sample font.
    f.setPointSize(mEditorFontSize > 0 ? mEditorFontSize : 10);
    lblEditorFont->setFont(f);
    lblEditorFont->setText(mEditorFontName + ", " + QString::number(mEditorFontSize));
}

// Records a user edit: the flag decides whether OK, Apply and closing store, and the button shows
// that there is something to apply.
void frmPropertyPage::vMarkChanged()
{
    // Changes the load makes while filling the controls are not the user's.
    if (mLoading)
        return;
    mChanged = true;
    cmdPropertyPage[2]->setEnabled(true);
}

void frmPropertyPage::Slider1_Change()
{
    lblDelayPref->setText(delayText(Slider1->value()));
    vMarkChanged();
}

void frmPropertyPage::cmdChangeFont_Click(int index)
{
    QLineEdit* shown = index == 0 ? lblEditorFont : lblDocumentFont;
    QFont font = shown->font();
    if (!ui::ChooseFont(font, QString(), this))
        return;  // cancelled: nothing changes
    if (index == 0) {
        mEditorFontName = font.family();
        const double size = font.pointSizeF();
        // The user's setting takes a whole number: 10.5 is kept as 10 and 11.5 as 12. The text
        // below shows the size as chosen.
        mEditorFontSize = static_cast<int>(std::nearbyint(size));  // a half goes to the even neighbour
        lblEditorFont->setFont(font);
        lblEditorFont->setText(font.family() + ", " + QString::number(size, 'g', 6));
    }
    vMarkChanged();
}

// Switches speech input at once instead of waiting for OK or Apply; the stored setting is written
// later by setAllPreferences. The outcome is shown in the label under the box.
void frmPropertyPage::chkEnableDragon_Click()
{
    if (mLoading)
        return;
    vMarkChanged();
    lblEnableDragonWarning->setVisible(true);
    // Set before the hook is called, because the hook is passed no wanted state; its one argument
    // only reports back whether the box may stay usable.
    gDragonEnabled = chkEnableDragon->isChecked();
    setHourglass();
    lblEnableDragonWarning->setText(gDragonEnabled ? "Loading Dragon Naturally Speaking..."
                                                   : "Unloading Dragon Naturally Speaking...");
    bool canStayEnabled = false;
    QString result;
    if (mainWindowHooks().setupDragon) {
        result = mainWindowHooks().setupDragon(canStayEnabled);
    } else if (!gDragonEnabled) {
        result = "Success";
    } else {
        // No speech engine in this build yet: the choice is kept for the next start.
        canStayEnabled = true;
        result = "Speech input cannot be started now; the setting takes effect the next time you start Scrivana.";
    }
    // Text other than "Success" is taken as a message for the user and shown as it is. The box is
    // then disabled unless canStayEnabled was set.
    if (result != "Success") {
        chkEnableDragon->setEnabled(canStayEnabled);
        lblEnableDragonWarning->setText(result);
    } else {
        lblEnableDragonWarning->setText(gDragonEnabled ? "Dragon Naturally Speaking is now enabled."
                                                       : "Dragon Naturally Speaking is now disabled.");
    }
    setNormalPointer();
}

// Writes the dialog's choices to the current user and the settings, then passes them to the main
// window's hooks. It does not look at or clear mChanged, so callers test the flag before and reset
// it after. Without a user, the speech setting is still stored and the hooks still run.
void frmPropertyPage::setAllPreferences()
{
    if (gCurrentUser) {
        gCurrentUser->setSpecialty(cboLibrary->currentText());
        gCurrentUser->SaveUser();
    }
    SaveSetting(kPropertyPageApp, "Startup", "Enable_Dragon_Speech", chkEnableDragon->isChecked() ? "True" : "False");
    if (gCurrentUser) {
        gCurrentUser->setTimerInterval(QString::number(Slider1->value()));
        gCurrentUser->setEditorFontName(mEditorFontName);
        gCurrentUser->setEditorFontSize(QString::number(mEditorFontSize));
    }
    if (mainWindowHooks().setEditorFont)
        mainWindowHooks().setEditorFont(mEditorFontSize, mEditorFontName);
    // Saved a second time because the delay and the font were set after the first SaveUser.
    if (gCurrentUser)
        gCurrentUser->SaveUser();
    // Comes last, once the new specialty has been given to the user and saved, and only when there
    // is a main window to update.
    if (gMainWindowLoaded && mainWindowHooks().LoadItemMenu)
        mainWindowHooks().LoadItemMenu();
}

// The index follows the order of the captions in the constructor: 0 is OK, 1 is Cancel and 2 is
// Apply. Cancel also arrives here from reject.
void frmPropertyPage::cmdPropertyPage_Click(int index)
{
    setHourglass();
    switch (index) {
    case 0:
        if (mChanged)
            setAllPreferences();
        mChanged = false;  // stored now; closing has nothing more to store
        done(QDialog::Accepted);
        break;
    case 1:
        // The speech box switched the engine at once; Cancel switches it back.
        if (!mLoadFailed && gDragonEnabled != mDragonAtLoad) {
            gDragonEnabled = mDragonAtLoad;
            if (mainWindowHooks().setupDragon) {
                bool canStayEnabled = false;
                // The reply is not used, since the dialog closes straight away and has no further
                // use for the label or the box.
                mainWindowHooks().setupDragon(canStayEnabled);
            }
        }
        // Must come before done, which stores whatever is still marked as changed; without it
        // Cancel would save the edits.
        mChanged = false;
        done(QDialog::Rejected);
        break;
    case 2:
        // Apply leaves the dialog open. Clearing the flag keeps a later OK from storing the same
        // values again, until another edit sets it.
        if (mChanged) {
            setAllPreferences();
            cmdPropertyPage[2]->setEnabled(false);
            mChanged = false;
        }
        break;
    default:
        break;
    }
    setNormalPointer();
}

void frmPropertyPage::cmdDBOptions_Click()
{
    setHourglass();
    setNormalPointer();
    frmDBAdmin admin(this);
    admin.exec();
}

// A constructor cannot return failure, so a failed load is acted on here: the caller gets Rejected
// and no half-filled dialog appears.
int frmPropertyPage::exec()
{
    if (mLoadFailed)
        return QDialog::Rejected;
    return QDialog::exec();
}

void frmPropertyPage::cmdHelp_Click() { vShowHelp(12); }

// Closing the window by its frame goes straight to done and not through reject, so pending edits
// are stored, unlike with Cancel.
void frmPropertyPage::closeEvent(QCloseEvent* event)
{
    event->accept();
    done(QDialog::Rejected);
}

// Qt calls this for the Escape key, which thereby does the same as the Cancel button, including
// switching speech input back. There is no loop, as the Cancel branch ends in done and not in
// reject.
void frmPropertyPage::reject() { cmdPropertyPage_Click(1); }

// The common end of OK, Cancel and closing the window. Storing is skipped after a failed load,
// when the controls were not filled and would overwrite good settings with blanks.
void frmPropertyPage::done(int result)
{
    if (!mClosing && !mLoadFailed) {
        // Set before the work starts, so that a further call of done, even one arriving while
        // settings are being stored, does not save a second time.
        mClosing = true;
        hide();
        if (mChanged)
            setAllPreferences();
        mChanged = false;
        const QScreen* scr = QGuiApplication::primaryScreen();
        const QPoint origin = scr ? scr->geometry().topLeft() : QPoint();
        const double tpp = twipsPerPixel();
        // The screen's corner is subtracted here and added again in placeWindow. At 15 twips to
        // the pixel, a window 300 pixels from the left is stored as 4500 and comes back as 4500 /
        // 15 = 300.
        SaveSetting(kPropertyPageApp, kPositionSection, "frmLeft", QString::number(std::lround((x() - origin.x()) * tpp)));
        SaveSetting(kPropertyPageApp, kPositionSection, "frmTop", QString::number(std::lround((y() - origin.y()) * tpp)));
    }
    QDialog::done(result);
}
