/*
 * Runs a non-modal, single-instance wizard of eight panels over a bar of five buttons, from which
 * the print-setting editors are opened. The constructor builds the panels and leaves many of their
 * texts as numbers in a tag property; Form_Load then reads the defaults, opens the connection and
 * has PrepareWindow turn the numbers into texts and show the first panel. From there ShowStep
 * moves between panels, and setButtons follows mCurrentStep and mFinish. The Yes/No footer choice
 * is written at the click, while other settings are left to modal editors working on gConnection.
 * Close, Finish, Esc and a close event all end in UnloadWindow.
 */
#include "frmWizard.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "PagewrightGlobals.h"
#include "PreviewControl.h"
#include "SamplePage.h"
#include "WizardDemoSelect.h"
#include "frmFooter.h"
#include "frmLetterhead.h"
#include "frmMargins.h"
#include "help.h"
#include "modHelp.h"
#include "modLogs.h"
#include "modStartup.h"
#include "settings.h"

namespace pagewright {

// Does not own the window: UnloadWindow clears it and schedules the deletion, and QPointer turns
// null by itself should the window be destroyed another way.
QPointer<frmWizard> frmWizard::sInstance;

namespace {
// Twips at 1440 to the logical inch.
int px(double twips) { return int(twips / 15.0); }

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid. The keys are the numbers that buildSteps puts in the tags. A trailing underscore, as in
// 3001, is not shown; it tells szJoinedText to carry on with the next number.
const QMap<int, QString>& stringTable()
{
    static const QMap<int, QString> t = {
        {10, "Wizard Template"},
        {100, "Help"},
        {101, "Close"},
        {102, "< &Back"},
        {103, "&Next >"},
        {104, "&Finish"},
        {1000, "Introduction"},
        {1001, "This wizard assists you in configuring your report print settings.  To skip to a specific section, "
               "click the label below for that section."},
        {1002, "&Skip this screen in the future."},
        {2000, "Step 1"},
        {2001, "These settings may also be adjusted by selecting Print Settings from the File menu."},
        {2002, "Step 2"},
        {2003, "Each Scrivana user can create a customized letterhead for printing at the top of report pages.  The "
               "letterhead may be up to five lines of text of a variety of fonts, font sizes, and colors."},
        {2004, "Step 3"},
        {2005, "Demographics are selected Patient information fields which are displayed at the top of Exam reports."},
        {2006, "Step 4"},
        {2007, "If included, Page Footers appear at the bottom of each report page.  Unlike Letterhead settings, these "
               "Page Footer settings apply to all users.  Page Footers may contain up to three lines of text."},
        {3000, "Finished!"},
        {3001, "The Scrivana Print Settings Wizard is finished collecting information.\n\n_"},
        {3002, "To complete the update process, press Finish!"},
        {3003, "Save current settings as default"},
    };
    return t;
}

QLabel* wrapped(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}

QLabel* title(const QString& text, const QFont& font, QWidget* parent, const QString& colour = QString())
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    if (!colour.isEmpty())
        l->setStyleSheet("color: " + colour + ";");
    return l;
}

QFont styledFont(const QString& family, double points, bool bold = false, bool italic = false)
{
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Only stores the number. The control keeps its blank text until PrepareWindow looks the number
// up, so a control tagged after that call would stay blank.
void tag(QWidget* w, int number) { w->setProperty("tag", number); }
}  // namespace

// A number that is not in the table gives a null string, not an error, so a mistyped tag shows up
// as a control without text.
QString frmWizard::LoadResString(int number) { return stringTable().value(number); }

// Replaces each trailing underscore with the text of the next number until a text ends without
// one. For 3001 the underscore is cut and 3002 appended, giving the "finished collecting"
// sentence, a blank line and "To complete the update process, press Finish!". A number missing
// from the table adds nothing and so ends the loop.
QString frmWizard::szJoinedText(int number)
{
    QString text = LoadResString(number);
    while (text.endsWith('_')) {
        text.chop(1);
        text += LoadResString(++number);
    }
    return text;
}

// Only constructs the window; Form_Load must still run before it has its texts and a connection.
// It has no parent, so it lives until UnloadWindow schedules its deletion.
frmWizard* frmWizard::instance()
{
    if (!sInstance)
        sInstance = new frmWizard();
    return sInstance;
}

frmWizard* frmWizard::existing() { return sInstance; }

frmWizard::frmWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmWizard");
    // Text 10 becomes the caption in PrepareWindow, but only until ShowStep sets the step's own
    // caption.
    setProperty("tag", 10);
    setModal(false);
    // No close box, no minimise or maximise button: the bar's Close and Finish end it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(styledFont("Tahoma", 8.25));
    // At 15 twips to the pixel, with fractions cut off, this is 589 by 337 pixels.
    setFixedSize(px(8835), px(5055));
    buildSteps();
}

void frmWizard::buildSteps()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stkSteps = new QStackedWidget(this);
    stkSteps->setObjectName("stkSteps");
    outer->addWidget(stkSteps, 1);
    // The panels are added in index order, so a panel's index in fraStep is also its page in the
    // stack; ShowStep uses one number for both.
    for (int i = 0; i < 8; ++i) {
        fraStep[i] = new QWidget(stkSteps);
        fraStep[i]->setObjectName(QString("fraStep_%1").arg(i));
        stkSteps->addWidget(fraStep[i]);
    }
    // These are keys into the string table, not positions: panel 6 carries 2000, whose text is
    // "Step 1", while ShowStep captions that same panel "Step 6". Panels 4 and 5 have no tag, so
    // PrepareWindow passes over them.
    tag(fraStep[0], 1000);
    tag(fraStep[6], 2000);
    tag(fraStep[1], 2002);
    tag(fraStep[2], 2004);
    tag(fraStep[3], 2006);
    tag(fraStep[7], 3000);

    // 0 Introduction: the text, the links, a page with the sections marked.
    {
        auto* lay = new QHBoxLayout(fraStep[0]);
        auto* left = new QVBoxLayout;
        auto* intro = wrapped(QString(), fraStep[0]);
        intro->setObjectName("lblIntro");
        tag(intro, 1001);
        left->addWidget(intro);
        const char* links[5] = {"Letterhead", "Demographics", "Page Footer", "Margins", "Page Header"};
        for (int i = 0; i < 5; ++i) {
            // The link target is the step number itself, one more than the array index: "Page
            // Footer" is links[2], its target is 3, and ShowStep(3) opens the footer panel.
            // Reordering the names means reordering the panels too.
            lnkIntro[i] = new QLabel(QString("<a href=\"%1\">%2</a>").arg(i + 1).arg(links[i]), fraStep[0]);
            lnkIntro[i]->setObjectName(QString("lblLink_%1").arg(i));
            lnkIntro[i]->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
            connect(lnkIntro[i], &QLabel::linkActivated, this, [this](const QString& step) { ShowStep(step.toInt()); });
            left->addWidget(lnkIntro[i]);
        }
        chkShowIntro = new QCheckBox(fraStep[0]);
        chkShowIntro->setObjectName("chkShowIntro");
        tag(chkShowIntro, 1002);
        chkShowIntro->setVisible(false);
        // Ticked stores "ShowIntro", which PrepareWindow takes as the sign to start at step 1,
        // past the introduction. The box is hidden, but its stored state still decides the first
        // panel.
        connect(chkShowIntro, &QCheckBox::clicked, this, [this] {
            SaveSetting("Wizards", "WizardTemplate", "IntroductionScreen",
                        chkShowIntro->isChecked() ? "ShowIntro" : "");
        });
        left->addWidget(chkShowIntro);
        left->addStretch(1);
        lay->addLayout(left, 1);
        lay->addWidget(makeSamplePage(fraStep[0], QRectF(0.08, 0.04, 0.84, 0.92), "picIntro"));
    }
    // 1 Letterhead.
    {
        auto* lay = new QGridLayout(fraStep[1]);
        lay->addWidget(title("Letterhead", styledFont("Monotype Corsiva", 27.75, false, true), fraStep[1], "blue"), 0, 0);
        auto* text = wrapped(QString(), fraStep[1]);
        tag(text, 2003);
        lay->addWidget(text, 1, 0);
        cmdEditLetterhead = new QPushButton("Edit Letterhead", fraStep[1]);
        cmdEditLetterhead->setObjectName("cmdEditLetterhead");
        connect(cmdEditLetterhead, &QPushButton::clicked, this, &frmWizard::openLetterhead);
        lay->addWidget(cmdEditLetterhead, 2, 0, Qt::AlignLeft);
        // The sample page spans rows 0 to 3, and the otherwise empty row 3 takes the spare height,
        // which keeps the title, text and button together at the top. The other panels with a
        // sample page in a grid use the same scheme, with the stretch in their last row.
        lay->addWidget(makeSamplePage(fraStep[1], QRectF(0.08, 0.04, 0.84, 0.1), "picLetterhead"), 0, 1, 4, 1);
        lay->setRowStretch(3, 1);
    }
    // 2 Demographics.
    {
        auto* lay = new QGridLayout(fraStep[2]);
        lay->addWidget(title("Demographics", styledFont("Verdana", 21.75, true), fraStep[2]), 0, 0);
        auto* text = wrapped(QString(), fraStep[2]);
        tag(text, 2005);
        lay->addWidget(text, 1, 0);
        cmdEditDemographics = new QPushButton("Edit Demographics", fraStep[2]);
        cmdEditDemographics->setObjectName("cmdEditDemographics");
        connect(cmdEditDemographics, &QPushButton::clicked, this, &frmWizard::openDemographics);
        lay->addWidget(cmdEditDemographics, 2, 0, Qt::AlignLeft);
        lay->addWidget(makeSamplePage(fraStep[2], QRectF(0.1, 0.15, 0.5, 0.12), "picDemographics"), 0, 1, 4, 1);
        lay->setRowStretch(3, 1);
    }
    // 3 Page Footer.
    {
        auto* lay = new QGridLayout(fraStep[3]);
        lay->addWidget(title("Page Footer", styledFont("Times New Roman", 12, true), fraStep[3]), 0, 0);
        auto* rule = new QFrame(fraStep[3]);
        rule->setFrameShape(QFrame::HLine);
        rule->setLineWidth(3);
        lay->addWidget(rule, 1, 0);
        lay->addWidget(wrapped("Do you wish to include a page footer in your Exam reports?", fraStep[3]), 2, 0);
        auto* opts = new QHBoxLayout;
        // Both radio buttons share the panel as parent, which is what makes Qt treat them as one
        // exclusive pair.
        optFooter[0] = new QRadioButton("Yes", fraStep[3]);
        optFooter[0]->setObjectName("optFooter_0");
        optFooter[1] = new QRadioButton("No", fraStep[3]);
        optFooter[1]->setObjectName("optFooter_1");
        opts->addWidget(optFooter[0]);
        opts->addWidget(optFooter[1]);
        cmdEditFooter = new QPushButton("Edit Footer", fraStep[3]);
        cmdEditFooter->setObjectName("cmdEditFooter");
        connect(cmdEditFooter, &QPushButton::clicked, this, &frmWizard::openFooter);
        opts->addWidget(cmdEditFooter);
        opts->addStretch(1);
        lay->addLayout(opts, 3, 0);
        // A user's choice writes; showing the step selects without writing.
        connect(optFooter[0], &QRadioButton::clicked, this, [this] { onFooterOption(true); });
        connect(optFooter[1], &QRadioButton::clicked, this, [this] { onFooterOption(false); });
        auto* text = wrapped(QString(), fraStep[3]);
        tag(text, 2007);
        lay->addWidget(text, 4, 0);
        lay->addWidget(makeSamplePage(fraStep[3], QRectF(0.08, 0.9, 0.84, 0.06), "picFooter"), 0, 1, 6, 1);
        lay->setRowStretch(5, 1);
    }
    // 4 Margins.
    {
        auto* lay = new QGridLayout(fraStep[4]);
        lay->addWidget(title("Page Margins", styledFont("Tahoma", 18, true), fraStep[4]), 0, 0, 1, 2);
        lay->addWidget(wrapped("Margins specify the width of the white space around the printed page.  Choose which "
                               "report type you want to adjust, then click the Edit Margins button.",
                               fraStep[4]),
                       1, 0, 1, 2);
        lay->addWidget(new QLabel("Report Type:", fraStep[4]), 2, 0);
        cboReportType = new QComboBox(fraStep[4]);
        cboReportType->setObjectName("cboReportType");
        // The order matters: openMargins passes the index plus one as the document type, so Exam
        // is 1, Correspondence 2 and Prescription 3.
        cboReportType->addItems({"Exam", "Correspondence", "Prescription"});
        lay->addWidget(cboReportType, 2, 1);
        cmdEditMargins = new QPushButton("Edit Margins", fraStep[4]);
        cmdEditMargins->setObjectName("cmdEditMargins");
        connect(cmdEditMargins, &QPushButton::clicked, this, &frmWizard::openMargins);
        lay->addWidget(cmdEditMargins, 3, 1, Qt::AlignLeft);
        lay->addWidget(makeSamplePage(fraStep[4], QRectF(0, 0, 1, 0.07), "picMargins"), 0, 2, 5, 1);
        lay->setRowStretch(4, 1);
    }
    // 5 Page Header.
    {
        auto* lay = new QGridLayout(fraStep[5]);
        lay->addWidget(title("Page Number Header", styledFont("Tahoma", 15.75), fraStep[5]), 0, 0);
        lay->addWidget(wrapped("Page number headers appear at the top of each page of a report beginning on page two. "
                               " They contain the patient's name, the date of the report, and the page number.",
                               fraStep[5]),
                       1, 0);
        lay->addWidget(wrapped("In this release of Scrivana, the content and style of the page number headers is not "
                               "user-customizable.",
                               fraStep[5]),
                       2, 0);
        lay->addWidget(makeSamplePage(fraStep[5], QRectF(0.08, 0.03, 0.84, 0.04), "picPageHeader"), 0, 1, 4, 1);
        lay->setRowStretch(3, 1);
    }
    // 6 Print Settings.
    {
        auto* lay = new QGridLayout(fraStep[6]);
        lay->addWidget(title("In case you were wondering...", styledFont("Tahoma", 15.75), fraStep[6]), 0, 0);
        auto* text = wrapped(QString(), fraStep[6]);
        tag(text, 2001);
        lay->addWidget(text, 1, 0);
        lay->addWidget(makeSamplePage(fraStep[6], QRectF(0.0, 0.0, 1.0, 1.0), "picPrintSettings"), 0, 1, 3, 1);
        lay->setRowStretch(2, 1);
    }
    // 7 Finished.
    {
        auto* lay = new QGridLayout(fraStep[7]);
        auto* text = wrapped(QString(), fraStep[7]);
        text->setObjectName("lblFinished");
        tag(text, 3001);
        lay->addWidget(text, 0, 0);
        chkSaveDefaults = new QCheckBox(fraStep[7]);
        chkSaveDefaults->setObjectName("chkSaveDefaults");
        tag(chkSaveDefaults, 3003);
        lay->addWidget(chkSaveDefaults, 1, 0);
        lay->addWidget(makeSamplePage(fraStep[7], QRectF(0.0, 0.0, 1.0, 1.0), "picFinished"), 0, 1, 3, 1);
        lay->setRowStretch(2, 1);
    }

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    outer->addWidget(rule);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 8);
    for (int i = 0; i < 5; ++i) {
        cmdNav[i] = new QPushButton(this);
        cmdNav[i]->setObjectName(QString("cmdNav_%1").arg(i));
        // Push buttons inside a QDialog are auto-default unless told otherwise, and Enter could
        // then press one of the bar's buttons, such as Close.
        cmdNav[i]->setAutoDefault(false);
        // Tags 100 to 104 give Help, Close, Back, Next and Finish in that order. The stretch added
        // before index 2 leaves Help and Close on the left and pushes the other three to the
        // right.
        tag(cmdNav[i], 100 + i);
        if (i == 2)
            bar->addStretch(1);
        bar->addWidget(cmdNav[i]);
    }
    outer->addLayout(bar);
    // The help folder is set at each click, not here, because the window is built before Form_Load
    // has read the defaults.
    connect(cmdNav[0], &QPushButton::clicked, this, [] {
        help::setHelpFolder(QDir(gszHelpDir).filePath("help"));
        vShowHelp(45, false);
    });
    // F1 anywhere in the window acts as the Help button.
    auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), this);
    f1->setContext(Qt::WindowShortcut);
    connect(f1, &QShortcut::activated, cmdNav[0], &QPushButton::click);
    connect(cmdNav[1], &QPushButton::clicked, this, &frmWizard::UnloadWindow);
    // Back and Next need no limits of their own: setButtons disables them at the ends, and
    // ShowStep ignores a number outside 0 to 7.
    connect(cmdNav[2], &QPushButton::clicked, this, [this] { ShowStep(mCurrentStep - 1); });
    connect(cmdNav[3], &QPushButton::clicked, this, [this] { ShowStep(mCurrentStep + 1); });
    // Finish runs the same unload as Close. The footer choice was already written when it was
    // clicked, so closing with Close does not take it back.
    connect(cmdNav[4], &QPushButton::clicked, this, &frmWizard::UnloadWindow);
}

// After a false return the window has been unloaded and its deletion scheduled, so the caller must
// not go on using the pointer.
bool frmWizard::Form_Load()
{
    mFinish = false;
    // The two calls report in opposite senses: bGetDefaults returns true on failure,
    // bOpenConnection true on success. In both failure branches the log is closed before
    // UnloadWindow raises WizardUnload, and mLoaded stays false.
    if (bGetDefaults()) {
        vLogClose();
        UnloadWindow();
        return false;
    }
    if (!bOpenConnection()) {
        vLogClose();
        UnloadWindow();
        return false;
    }
    wizardLog().add("frmWizard::Form_Load", "database successfully opened", 5);
    PrepareWindow();
    gSystemAction = false;
    mLoaded = true;
    return true;
}

// Needs the finished control tree from buildSteps, and ends by showing the first panel.
void frmWizard::PrepareWindow()
{
    // Texts by number: the window's caption, then every control with a numeric tag.
    bool ok = false;
    // The window's own tag is read separately because findChildren returns descendants only, not
    // the window itself.
    const int own = property("tag").toInt(&ok);
    if (ok)
        setWindowTitle(LoadResString(own));
    for (QWidget* w : findChildren<QWidget*>()) {
        // A widget without a tag, or with one that is not a number, leaves ok false and keeps the
        // text it was built with, such as "Edit Margins".
        const int n = w->property("tag").toInt(&ok);
        if (!ok)
            continue;
        const QString text = szJoinedText(n);
        if (auto* b = qobject_cast<QAbstractButton*>(w))
            b->setText(text);
        else if (auto* l = qobject_cast<QLabel*>(w))
            l->setText(text);
        else
            w->setWindowTitle(text);  // a panel's caption, not displayed
    }
    // Setting the box from code raises toggled but not clicked, so the setting just read is not
    // written back.
    if (GetSetting("Wizards", "WizardTemplate", "IntroductionScreen") == "ShowIntro") {
        chkShowIntro->setChecked(true);
        ShowStep(1);
    } else {
        ShowStep(0);
    }
}

// A number outside the range leaves the current panel as it is. Otherwise the panel is first
// brought up to date with what is stored, then switched, and the caption and buttons follow.
void frmWizard::ShowStep(int n)
{
    if (n < 0 || n > 7)
        return;
    switch (n) {
    case 3: {
        bool print = false, line = false, everyPage = false;
        // A true result means the options could not be read; the radio buttons and the Edit Footer
        // button then keep their earlier state, and the step is still shown.
        if (!bGetFooterOptions(1, print, line, everyPage)) {
            optFooter[print ? 0 : 1]->setChecked(true);
            cmdEditFooter->setEnabled(print);
        }
        break;
    }
    case 4:
        // Each visit to the margins step starts again at Exam, whatever type was chosen before.
        cboReportType->setCurrentIndex(0);
        mFinish = false;
        break;
    case 5: mFinish = false; break;
    // Finish becomes available at step 6 and stays so at step 7, which leaves the flag alone.
    // Going back from 6 to 5 clears it again.
    case 6: mFinish = true; break;
    default: break;
    }
    // Disabling comes before enabling because both may be the same panel: on the first ShowStep(0)
    // mCurrentStep is already 0, and the reverse order would leave the introduction disabled.
    fraStep[mCurrentStep]->setEnabled(false);
    stkSteps->setCurrentIndex(n);
    fraStep[n]->setEnabled(true);
    mCurrentStep = n;
    setWindowTitle("Scrivana Print Settings Wizard" + (n == 0 ? QString(" - Introduction")
                                                              : " - Step " + QString::number(n)));
    setButtons();
}

// Must run after mCurrentStep and mFinish are set. Back works on steps 1 to 7 and Next on 0 to 6.
void frmWizard::setButtons()
{
    cmdNav[2]->setEnabled(mCurrentStep > 0);
    cmdNav[3]->setEnabled(mCurrentStep < 7);
    cmdNav[4]->setEnabled(mFinish);
}

// Clicking the option that is already selected raises clicked again, so the stored value is
// compared first and an unchanged choice is neither written nor announced. If the stored value
// cannot be read, the choice is written anyway.
void frmWizard::onFooterOption(bool yes)
{
    cmdEditFooter->setEnabled(yes);
    bool print = false, line = false, everyPage = false;
    const bool known = !bGetFooterOptions(1, print, line, everyPage);
    if (known && print == yes)
        return;
    // False means the write succeeded; only then are listeners told of the change.
    if (!bPutFooterOptions(1, yes))
        SendEvent("Footer Changed");
}

void frmWizard::SendEvent(const QString& text) { emit SystemException(text); }

// The editor needs its connection before Form_Load, and a false result there means it is not
// shown. It runs modally and is gone when this method returns.
void frmWizard::openLetterhead()
{
    frmLetterhead editor(this);
    editor.setConnection(gConnection);
    if (editor.Form_Load())
        editor.exec();
}

void frmWizard::openDemographics()
{
    frmDemoSelect editor(this);
    editor.setConnection(gConnection);
    const long id = lGetExamDemoID(1);
    // Not read (said) is not "no list yet": nothing opens, and the next click reads again.
    if (id == 0 && modSubsDB::bServerSaidUnavailable())
        return;
    if (id != 0) {
        editor.setID(id);
        editor.display(true, false);
    } else {
        // Reached when the read gave 0 without the server being reported unavailable: the editor
        // is opened for a first list, with -1 in place of an existing ID.
        editor.setFirstCfg(true);
        editor.setID(-1);
        editor.display(true, true);
    }
}

void frmWizard::openFooter()
{
    frmFooter editor(this);
    editor.setConnection(gConnection);
    if (editor.Form_Load())
        editor.exec();
}

void frmWizard::openMargins()
{
    frmMargins editor(this);
    editor.setConnection(gConnection);
    // The type has to be set before Form_Load, which reads that type's margins; left unset, the
    // editor would use its default of 1, whatever the box shows.
    editor.setDocumentType(cboReportType->currentIndex() + 1);
    if (editor.Form_Load())
        editor.exec();
}

void frmWizard::UnloadWindow()
{
    // A slot on WizardUnload may close the window again while this is still running; the flag
    // keeps the signal and the release from happening twice.
    if (mUnloading)
        return;
    mUnloading = true;
    emit WizardUnload();
    // The closing page's check box is read and not used further.
    Q_UNUSED(chkSaveDefaults->isChecked());
    releaseWizardValues();
    hide();
    // Cleared now and not left to the deletion, which happens later in the event loop; a call to
    // instance() in between would otherwise return the closing window. During WizardUnload itself
    // the old window is still the instance.
    if (sInstance == this)
        sInstance = nullptr;
    // Deferred because this is usually called from a click on one of the window's own buttons,
    // which must outlive its handler.
    deleteLater();
}

void frmWizard::keyPressEvent(QKeyEvent* event)
{
    // F1 that reached the window without its shortcut (no active window).
    if (event->key() == Qt::Key_F1) {
        cmdNav[0]->click();
        return;
    }
    // Other keys go to QDialog, which turns Esc into reject() and so into UnloadWindow.
    QDialog::keyPressEvent(event);
}

// QDialog's own reject would only hide the dialog, leaving sInstance set and WizardUnload
// unraised.
void frmWizard::reject() { UnloadWindow(); }

void frmWizard::closeEvent(QCloseEvent* event)
{
    // The event is refused so that Qt does not carry out its own close; UnloadWindow hides the
    // window and schedules its deletion instead.
    event->ignore();
    UnloadWindow();
}

}  // namespace pagewright
