// The NIP panel: its frame, the host contract, the buttons and the panes.
#include "ucNIPPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <stdexcept>

#include "Connection.h"
#include "Encounter.h"
#include "PatientMark.h"
#include "NipListModel.h"
#include "PasteAsTypedLineEdit.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "Twips.h"
#include "axdate.h"
#include "cNIP.h"
#include "dbxadminModule.h"
#include "ui.h"

namespace {

// Releases the window-update lock and the hourglass on every path out.
class PanelLock {
public:
    PanelLock(QWidget* w, bool hourglass) : mWidget(w), mHourglass(hourglass)
    {
        // The earlier state is kept and put back, not simply switched on, so that a lock taken
        // while another is held on the same widget does not start the painting again before the
        // outer one ends.
        mWasEnabled = w->updatesEnabled();
        w->setUpdatesEnabled(false);
        if (hourglass)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~PanelLock()
    {
        mWidget->setUpdatesEnabled(mWasEnabled);
        // Qt stacks override cursors, so this call must be made just once for the one set in the
        // constructor, and not at all when none was set.
        if (mHourglass)
            QApplication::restoreOverrideCursor();
    }

private:
    QWidget* mWidget;
    bool mHourglass;
    bool mWasEnabled = true;
};

// The fallback stands for empty text alone. Text that is present but is none of "True" (in any
// case), "-1" or "1" counts as false: "yes" gives false even where the fallback is true.
bool toBool(const QString& text, bool fallback)
{
    if (text.isEmpty())
        return fallback;
    return text.compare("True", Qt::CaseInsensitive) == 0 || text == "-1" || text == "1";
}

}  // namespace

ucNIPPanel::ucNIPPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("ucNIPPanel");
    setFocusPolicy(Qt::ClickFocus);
    // The object name given here is more than a label: eventFilter, installed on the same line of
    // work, tells the widgets apart by these names and reads the number after the underscore.
    // Renaming a control means changing the filter as well. The rectangle is in twips, not pixels.
    const auto make = [this](auto* w, const QString& name, const QRect& twipRc) {
        w->setObjectName(name);
        setTwipRect(w, twipRc);
        w->installEventFilter(this);
        return w;
    };
    lblMainTitle = make(new QLabel("Nursing Information Panel", this), "lblMainTitle", QRect(0, 0, 6000, 255));
    lblMainTitle->setAlignment(Qt::AlignCenter);
    lblMainTitle->setAutoFillBackground(true);
    QFont title("Tahoma");
    title.setPointSizeF(8.25);
    title.setBold(true);
    lblMainTitle->setFont(title);
    cmdCloseNip = make(new QPushButton("x", this), "cmdCloseNip", QRect(5745, 0, 250, 250));
    connect(cmdCloseNip, &QPushButton::clicked, this, [this] {
        if (mUserMode)
            vCancelNip();
    });

    const QStringList captions{"Encounter:", "Date:", "Provider:"};
    const int tops[] = {360, 720, 1000};
    for (int i = 0; i < 3; ++i) {
        // The number in the name is the row, and eventFilter uses it to find the field that
        // belongs to the caption: 0 the description, 1 the date, 2 the provider.
        auto* l = make(new QLabel(captions[i], this), "lblEncounterInfo_" + QString::number(i),
                       QRect(60, tops[i], 900, 285));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        lblEncounterInfo.push_back(l);
    }
    auto* description = make(new PasteAsTypedLineEdit(this), "txtEncounterInfo_0", QRect(1000, 360, 3000, 285));
    // Typed or pasted, no more than the encounter's Description holds.
    description->setTypingLimit(255);
    txtEncounterInfo = description;
    connect(txtEncounterInfo, &QLineEdit::textChanged, this, [this] { vSetDataChanged(); });
    // The record editors' date control: a date is typed as people type it,
    // and one that is no date is said and keeps the user there.
    pvdateEncounter = make(new axdate(this), "pvdateEncounter_0", QRect(1000, 720, 1800, 285));
    pvdateEncounter->InitProperties();
    // Its boxes stand for it in the panel's focus tracking.
    for (QLineEdit* box : {pvdateEncounter->txtWholeDate, pvdateEncounter->txtDate_0, pvdateEncounter->txtDate_1,
                           pvdateEncounter->txtDate_2})
        box->installEventFilter(this);
    connect(pvdateEncounter, &axdate::Exception, this,
            [](const QString& text) { ui::MsgBox(text, ui::Information, "Date Error"); });
    // A new date alone is a change as well: Cancel asks before it is dropped.
    connect(pvdateEncounter, &axdate::OnChange, this, [this] { vSetDataChanged(); });
    pvcEncounterInfo = make(new QComboBox(this), "pvcEncounterInfo_0", QRect(1000, 1000, 3000, 285));
    connect(pvcEncounterInfo, &QComboBox::currentIndexChanged, this, [this] { vSetDataChanged(); });

    if (const int shift = fitCaptionsLeftward(lblEncounterInfo))
        for (QWidget* field : {static_cast<QWidget*>(txtEncounterInfo), static_cast<QWidget*>(pvdateEncounter),
                               static_cast<QWidget*>(pvcEncounterInfo)})
            setTwipRect(field, twipRect(field).translated(shift, 0));

    // The position in this list is the button's meaning elsewhere: vClickNipButton switches on it
    // and vUpdateButtons indexes by it, so 0 must stay Save, 1 Cancel and 2 Customize.
    const QStringList buttons{"Save", "Cancel", "Customize"};
    const int buttonTops[] = {360, 720, 360};
    for (int i = 0; i < 3; ++i) {
        auto* b = make(new QPushButton(buttons[i], this), "cmdNipButton_" + QString::number(i),
                       QRect(0, buttonTops[i], 1000, 315));
        connect(b, &QPushButton::clicked, this, [this, i] { vClickNipButton(i); });
        cmdNipButton.push_back(b);
    }
    // The ways out: a date half typed is not checked (nor refused) as the
    // focus goes to them.
    cmdNipButton[1]->setProperty("CausesValidation", false);
    cmdCloseNip->setProperty("CausesValidation", false);

    atNips = make(new QTabWidget(this), "atNips", QRect(0, 1300, 6000, 4000));
    connect(atNips, &QTabWidget::currentChanged, this, [this](int index) { vTabSelected(index); });
    // Slot 0 of these three lists is a filler, because groups are counted from 1 while tabs are
    // counted from 0: tab 0 shows group 1.
    atpNips.resize(1, nullptr);
    scrollAreas.resize(1, nullptr);
    scrollNip.resize(1, nullptr);

    // In customize mode the sheet sits in the upper pane of the splitter; it starts hidden.
    splitMain = new QSplitter(Qt::Vertical, this);
    splitMain->setObjectName("splitMain");
    // Made without a parent; the splitter takes it over in addWidget below. paneCustomize likewise
    // passes to scrollCustomize through setWidget, so none of them is deleted by hand.
    paneContent = new QWidget;
    paneContent->setObjectName("paneContent");
    paneCustomize = new QWidget;
    paneCustomize->setObjectName("paneCustomize");
    lblCustomizeTitle = new QLabel("Customizing the Structure of the NIP tables", paneCustomize);
    lblCustomizeTitle->setObjectName("lblCustomizeTitle");
    lblCustomizeTitle->setAlignment(Qt::AlignCenter);
    lblCustomizeTitle->setAutoFillBackground(true);
    lblCustomizeTitle->setFont(title);
    scrollCustomize = new QScrollArea;
    scrollCustomize->setObjectName("scrollCustomize");
    scrollCustomize->setFrameShape(QFrame::NoFrame);
    // The scroll area resizes paneCustomize along with itself. The resize event this causes is
    // what eventFilter answers with vSplitterResized when the user moves the splitter.
    scrollCustomize->setWidgetResizable(true);
    scrollCustomize->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollCustomize->setWidget(paneCustomize);
    splitMain->addWidget(paneContent);
    splitMain->addWidget(scrollCustomize);
    splitMain->hide();
    vBuildCustomizePane();

    vMainTitleInactive();
    vCustomizeTitleInactive();
    // The panel losing the focus to another control of its host greys both titles.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // Both ends must be known. When the whole application loses the focus, now is null and the
        // titles keep their colours; a move between two controls of the panel, say from the
        // description to Save, changes nothing here either.
        if (old && now && isAncestorOf(old) && !isAncestorOf(now) && now != this) {
            vMainTitleInactive();
            vCustomizeTitleInactive();
        }
    });
    // The defaults go in before the buttons are first brought up to date, since vUpdateButtons
    // reads both properties; it also touches the buttons of both panes, so it has to follow the
    // building of them.
    InitProperties();
    vUpdateButtons();
}

ucNIPPanel::~ucNIPPanel() = default;

// Makes room for captions wider than their labels and returns how far, in twips, the fields beside
// them must move right. With a right edge at 960 and a widest caption of 1050, the shift is 90.
// That label then runs from 0 to 1050, while one needing 600 keeps its width of 900 and runs from
// 150 to 1050. All labels share one shift, so it is settled over the whole list before any label
// is moved.
int ucNIPPanel::fitCaptionsLeftward(const std::vector<QLabel*>& labels)
{
    int shift = 0;
    for (QLabel* l : labels)
        shift = qMax(shift, twips::fromPixels(l->fontMetrics().horizontalAdvance(l->text()) + 4) -
                                (twipRect(l).left() + twipRect(l).width()));
    for (QLabel* l : labels) {
        const QRect rc = twipRect(l);
        const int right = rc.left() + rc.width() + shift;
        const int need = twips::fromPixels(l->fontMetrics().horizontalAdvance(l->text()) + 4);
        // A label grows to the left where its text needs it. With no shift, a label from 60 to 960
        // whose text needs 930 starts at 30; the right edge stays put and so do the fields.
        const int left = qMin(rc.left() + shift, right - need);
        setTwipRect(l, QRect(qMax(0, left), rc.top(), right - qMax(0, left), rc.height()));
    }
    return shift;
}

void ucNIPPanel::InitProperties()
{
    // The fields are set directly and not through the setters, so that taking the defaults does
    // not mark the properties as changed.
    mAllowClosePanel = true;
    mCustomizeOnly = false;
}

void ucNIPPanel::setCustomizeOnly(bool value)
{
    // The buttons are not refreshed here; they follow at the next vUpdateButtons, which showEvent
    // calls after it has entered customize mode for this property.
    mCustomizeOnly = value;
    mPropertiesChanged = true;
}

void ucNIPPanel::setAllowClosePanel(bool value)
{
    mAllowClosePanel = value;
    mPropertiesChanged = true;
    vUpdateButtons();
}

void ucNIPPanel::ReadProperties(const PropertyBag& bag)
{
    // This one is read first because setAllowClosePanel ends with vUpdateButtons, which then shows
    // both new values. The fallbacks must agree with InitProperties and with the defaults given in
    // WriteProperties.
    setCustomizeOnly(toBool(bag.ReadProperty("CustomizeOnly"), false));
    setAllowClosePanel(toBool(bag.ReadProperty("AllowClosePanel"), true));
}

void ucNIPPanel::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("CustomizeOnly", mCustomizeOnly ? "True" : "False", "False");
    bag.WriteProperty("AllowClosePanel", mAllowClosePanel ? "True" : "False", "True");
}

bool ucNIPPanel::isAdmin() const
{
    // No connection means no administrator. Initialize keeps the answer in mIsAdmin, so a change
    // of membership is noticed at the next Initialize and not before.
    return mConnection && mConnection->isMemberOf(mConnection->userName(), "Admins");
}

// The buttons' visibility follows the properties; Save needs a NIP that loaded;
// customize mode is offered to administrators only.
void ucNIPPanel::vUpdateButtons()
{
    cmdNipButton[0]->setVisible(!mCustomizeOnly);
    cmdNipButton[2]->setVisible(!mCustomizeOnly);
    // Button 1 serves as the way out in both uses of the panel: it drops the work on a NIP, or
    // closes a panel that does nothing but customize.
    cmdNipButton[1]->setText(mCustomizeOnly ? "Close" : "Cancel");
    cmdNipButton[1]->setVisible(mAllowClosePanel);
    cmdCloseNip->setVisible(mAllowClosePanel);
    cmdCloseNipCustomize->setVisible(!mCustomizeOnly);
    // While the structure is being customized, Save and Customize are off. Button 1 stays usable
    // just in a panel that only customizes, where no cmdCloseNipCustomize is visible to leave by.
    if (mPanelMode == Customize) {
        cmdNipButton[0]->setEnabled(false);
        cmdNipButton[2]->setEnabled(false);
        cmdNipButton[1]->setEnabled(mCustomizeOnly);
    } else {
        cmdNipButton[0]->setEnabled(mNipShown);
        cmdNipButton[1]->setEnabled(true);
        cmdNipButton[2]->setEnabled(mNip && mIsAdmin);
    }
}

void ucNIPPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Comes before vUpdateButtons because the enabling of the buttons depends on the panel mode.
    // It runs each time the panel is shown, not just the first time.
    if (mCustomizeOnly)
        CustomizeNip();
    vUpdateButtons();
    UserControl_Resize();
}

void ucNIPPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UserControl_Resize();
}

void ucNIPPanel::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    vSwitchPane("paneContent");
}

// Host contract ------------------------------------------------------------

void ucNIPPanel::Initialize(platform::db::Connection* pConnection)
{
    PanelLock lock(this, false);
    mInitializing = true;
    mNip = std::make_unique<cNIP>();
    // The pointer is kept and used by later calls, so the connection must outlive the panel's use
    // of it. It is set before isAdmin, which reads it.
    mConnection = pConnection;
    mIsAdmin = isAdmin();
    try {
        mNip->LoadStructure(pConnection);
    } catch (const std::exception& e) {
        // A structure that fails to load is logged and not passed on to the host. The steps below
        // still run, so the panel gets its layout and its button states from whatever mNip holds
        // by then.
        vErrLogWrite("Error in ucNipPanel.Initialize: 0:" + QString::fromUtf8(e.what()) + " on line 0");
    }
    // The tab control gets its place first: grids of some groups take their height from it.
    UserControl_Resize();
    CreateNipControls();
    mInitializing = false;
    // What the panel showed belongs to the old structure.
    mNipShown = false;
    // Turns the tab's index into a group number: tab 0 gives 1, tab 2 gives 3. Without tabs the
    // index is -1, and the lower limit makes that 1 too.
    mCurGroup = qMax(1, atNips->currentIndex() + 1);
    vUpdateButtons();
    UserControl_Resize();
}

// Tells the user about a lost link or a busy server met during a piece of work, and returns
// whether it was told. The caller reads losses() and busyMet() before the work and passes them in;
// a count that differs now means it happened in between. With 2 losses before and 3 after, the
// loss is noticed even if connectionLost() no longer reports it. A loss is looked at before a busy
// server.
bool ucNIPPanel::bServerFailureTold(quint64 losses, quint64 busy)
{
    platform::db::Connection* cn = mConnection;
    if (!cn)
        return false;
    if (cn->connectionLost() || cn->losses() != losses)
        return bConnectionLostTold(cn) || cn->lossTold();
    return cn->busyMet() != busy && bServerBusyTold(cn, cn->lastBusy());
}

bool ucNIPPanel::CreateNip(const QString& pPatientID)
{
    // A false return has several causes, and these two flags separate them for the caller: the
    // request was declined (a deleted patient, or a No to the question), or it failed and the user
    // has already been told. Both are cleared first so that no answer from an earlier call is left
    // standing.
    mLastRequestDeclined = false;
    mLastFailureTold = false;
    // A patient another workstation deleted (a list not brought up to date)
    // takes no new NIP: said at once, before anything is typed in vain.
    if (mConnection && patientmark::readNow(mConnection, pPatientID) == patientmark::Mark::Deleted) {
        patientmark::vTellPatientDeleted(pPatientID, patientmark::nothingBegunText());
        mLastRequestDeclined = true;
        return false;
    }
    if (mDataChanged) {
        const QString q = mNewNip ? "Are you sure you want to create a new nip and discard the one you were creating?"
                                  : "Are you sure you want to create a new nip and discard the changes you are making?";
        if (ui::MsgBox(q, ui::YesNo + ui::Question, " ") == ui::No) {
            mLastRequestDeclined = true;
            return false;
        }
    }
    // Taken after the question, so that the panel still paints and the cursor is the normal one
    // while the user decides.
    PanelLock lock(this, true);
    // Read before the work starts; bServerFailureTold compares these counts with the later ones to
    // see what happened during it.
    const quint64 losses = mConnection ? mConnection->losses() : 0;
    const quint64 busy = mConnection ? mConnection->busyMet() : 0;
    if (bStartNewNip(pPatientID))
        return true;
    // Carried-over values the server would not give (busy, or the link
    // gone) are said once, as that.
    mLastFailureTold = bServerFailureTold(losses, busy);
    return false;
}

bool ucNIPPanel::bStartNewNip(const QString& pPatientID)
{
    if (!mNip)
        return false;
    mEncounter = std::make_unique<Encounter>();
    dbxadminModule::useLibraryLog(*mEncounter);
    mEncounter->setConnection(mConnection);
    connect(mEncounter.get(), &Encounter::SavedNewEncounter, this, [this] { mEncounter_SavedNewEncounter(); });
    mPatientID = pPatientID;
    mEncounter->setPatientID(pPatientID);
    // -1 marks an encounter that has no row yet. Together with mNewNip it says that this NIP is
    // being created and not changed.
    mEncounterID = -1;
    mNewNip = true;
    const bool ok = LoadControls(true);
    // Cleared after LoadControls, so that carried-over values put into the controls do not count
    // as the user's typing and bring up the discard question.
    mDataChanged = false;
    mNipShown = ok;
    vUpdateButtons();
    return ok;
}

bool ucNIPPanel::LoadNipInfo(long pEncounterID, const QString& pPatientID)
{
    mLastRequestDeclined = false;
    mLastFailureTold = false;
    if (mDataChanged) {
        const QString q = mNewNip ? "Are you sure you want to load a nip and discard the one you were creating?"
                                  : "Are you sure you want to load a nip and discard the changes you are making?";
        if (ui::MsgBox(q, ui::YesNo + ui::Question, " ") == ui::No) {
            mLastRequestDeclined = true;
            return false;
        }
    }
    // As in CreateNip, the lock waits until the question is answered; here it is taken without the
    // hourglass.
    PanelLock lock(this, false);
    const quint64 losses = mConnection ? mConnection->losses() : 0;
    const quint64 busy = mConnection ? mConnection->busyMet() : 0;
    try {
        if (LoadNipInfo_Internal(pEncounterID, pPatientID))
            return true;
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNipPanel.LoadNipInfo: 0:" + QString::fromUtf8(e.what()) + " on line 0");
    }
    mLastFailureTold = bServerFailureTold(losses, busy);
    return false;
}

bool ucNIPPanel::LoadNipInfo_Internal(long pEncounterID, const QString& pPatientID)
{
    if (!mNip)
        return false;
    // Switched off before anything is read, so that a load that fails leaves Save disabled and
    // SaveNipInfo refusing. It comes back on below if LoadControls succeeds.
    mNipShown = false;
    vUpdateButtons();
    try {
        // Built in a local variable and moved to mEncounter once the row is known to exist. Until
        // then mEncounter, the patient and the encounter number keep their earlier values, and a
        // failure does not leave them half replaced.
        auto encounter = std::make_unique<Encounter>();
        dbxadminModule::useLibraryLog(*encounter);
        encounter->setConnection(mConnection);
        encounter->setEncounterID(pEncounterID);
        // A number without a row would show empty values that a Save then writes over nothing.
        if (!encounter->EncounterDate().isValid() && encounter->PatientID().isEmpty())
            throw std::runtime_error("There is no encounter " + std::to_string(pEncounterID) + ".");
        mEncounter = std::move(encounter);
        connect(mEncounter.get(), &Encounter::SavedNewEncounter, this, [this] { mEncounter_SavedNewEncounter(); });
        mPatientID = pPatientID;
        mEncounter->setPatientID(pPatientID);
        mEncounterID = pEncounterID;
        mNewNip = false;
    } catch (const std::exception& e) {
        vErrLogWrite("Error in ucNipPanel.LoadNipInfo_Internal: 0:" + QString::fromUtf8(e.what()) + " on line 0");
        vEmptyControls();
        return false;
    }
    const bool ok = LoadControls(false);
    mDataChanged = false;
    mNipShown = ok;
    vUpdateButtons();
    return ok;
}

// For the host to save without closing the panel. Unlike the Save button, which passes true each
// time, this saves the encounter pane just while a new NIP has no row: the first save of a new one
// passes true, and a loaded NIP passes false.
bool ucNIPPanel::SaveNipInfo()
{
    if (!mNipShown)
        return false;
    // The encounter pane is saved with a new NIP, whose values need its row.
    return bSaveNip(mNewNip && mEncounter && mEncounter->EncounterID() < 0);
}

void ucNIPPanel::vClickNipButton(int index)
{
    if (!mUserMode)
        return;
    switch (index) {
    case 0:
        // A save that fails returns here, and the panel stays open with what was typed.
        if (!mNipShown || !bSaveNip(true))
            return;
        // The closing is left to vCancelNip. With AllowClosePanel off, that call returns at once
        // and the NIP stays on view after the save.
        vCancelNip();
        break;
    case 1:
        vCancelNip();
        break;
    case 2:
        CustomizeNip();
        break;
    default:
        break;
    }
}

// Asks whether unsaved work may be dropped, without closing the panel or clearing mDataChanged.
// Changes to the NIP are asked about first, and a No there ends it; a field definition in progress
// is asked about after that.
bool ucNIPPanel::bMayDiscard()
{
    if (mDataChanged) {
        const QString q = mNewNip ? "Are you sure you want to cancel the creation of this Nip?"
                                  : "Are you sure you want to cancel the changes made to this Nip?";
        if (ui::MsgBox(q, ui::YesNo + ui::Question, " ") == ui::No)
            return false;
    }
    // A field definition being made or changed asks its own question.
    if (mPanelMode == Customize && (mFieldEditPending || mCreatingField))
        return bConfirmDiscardField();
    return true;
}

void ucNIPPanel::vCancelNip(bool ask)
{
    if (!mAllowClosePanel)
        return;
    // Passing ask as false skips this question, for a caller that needs none. A No returns before
    // the mode or the flags are touched.
    if (ask && mDataChanged) {
        const QString q = mNewNip ? "Are you sure you want to cancel the creation of this Nip?"
                                  : "Are you sure you want to cancel the changes made to this Nip?";
        if (ui::MsgBox(q, ui::YesNo + ui::Question, " ") == ui::No)
            return;
    }
    if (mPanelMode == Customize) {
        // The panel does not hide itself: it emits CloseNipPanel and the host acts on it. In
        // customize mode the signal depends on CancelCustomizeNip agreeing to leave.
        if (CancelCustomizeNip())
            emit CloseNipPanel();
    } else {
        emit CloseNipPanel();
    }
    mNewNip = false;
    mDataChanged = false;
}

void ucNIPPanel::vShowEncounterDate(const QDateTime& date)
{
    // The C locale and a fixed pattern keep the text month first whatever the user's regional
    // settings: 5 March 2024 becomes 3/5/2024.
    pvdateEncounter->setAxDate(QLocale::c().toString(date.date(), "M/d/yyyy"));
}

std::optional<QDate> ucNIPPanel::encounterDateTyped()
{
    // Two tests in turn: the control must accept its own entry, and the text must then parse.
    // Failing either gives no value, a message and the focus back on the date, so a caller that
    // gets nullopt need not say anything more.
    const auto typed = pvdateEncounter->entryIsDate() ? records::parseDateText(pvdateEncounter->axDate())
                                                      : std::nullopt;
    if (typed && typed->date().isValid())
        return typed->date();
    // An empty entry asks for a date; anything else that is not a date gets the control's own
    // message for an invalid one.
    ui::MsgBox(pvdateEncounter->axDate().trimmed().isEmpty() && pvdateEncounter->entryIsDate()
                   ? QString("Please enter a date for this encounter.")
                   : axdate::kInvalidDate,
               ui::Information, "Date Error");
    // A date being typed keeps the part it stopped at; a date left empty is
    // entered again at the month.
    if (!pvdateEncounter->isAncestorOf(window()->focusWidget()))
        pvdateEncounter->setFocus(Qt::OtherFocusReason);
    return std::nullopt;
}

// Values typed into the sheet in customize mode are not the NIP's: the sheet
// shows the stored NIP again when customize mode is left.
void ucNIPPanel::vSetDataChanged()
{
    // Signals that arrive while mLoading is set come from filling the controls and are not edits.
    if (mLoading || mPanelMode == Customize)
        return;
    mDataChanged = true;
    // Without a NIP on view an edit must not bring Save to life, as there would be nothing to save
    // it to.
    if (mNipShown)
        cmdNipButton[0]->setEnabled(true);
}

// Panes and focus -------------------------------------------------------------

void ucNIPPanel::vMainTitleActive()
{
    QPalette p = lblMainTitle->palette();
    // Read from the panel's palette and not from the label's, whose own colours were replaced at
    // the last switch. The titleActive property records the same state for code that should not
    // compare colours.
    p.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    p.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
    lblMainTitle->setPalette(p);
    lblMainTitle->setProperty("titleActive", true);
}

void ucNIPPanel::vMainTitleInactive()
{
    QPalette p = lblMainTitle->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Mid));
    p.setColor(QPalette::WindowText, palette().color(QPalette::ButtonText));
    lblMainTitle->setPalette(p);
    lblMainTitle->setProperty("titleActive", false);
}

void ucNIPPanel::vCustomizeTitleActive()
{
    // The same scheme as for the main title, kept apart so that each pane's title can be lit or
    // greyed alone.
    QPalette p = lblCustomizeTitle->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Highlight));
    p.setColor(QPalette::WindowText, palette().color(QPalette::HighlightedText));
    lblCustomizeTitle->setPalette(p);
    lblCustomizeTitle->setProperty("titleActive", true);
}

void ucNIPPanel::vCustomizeTitleInactive()
{
    QPalette p = lblCustomizeTitle->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Mid));
    p.setColor(QPalette::WindowText, palette().color(QPalette::ButtonText));
    lblCustomizeTitle->setPalette(p);
    lblCustomizeTitle->setProperty("titleActive", false);
}

// Sees the events of the panel's controls before they do. Returning true stops an event there,
// false lets it through. The order of the tests matters: special widgets are dealt with and left
// early, and whatever reaches the end is taken for part of the encounter or content pane.
bool ucNIPPanel::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    // An event from one of the date's inner boxes is treated as the date control's own, so that
    // focus tracking and the name tests below see one control instead of four.
    if (pvdateEncounter && pvdateEncounter->isAncestorOf(w))
        w = pvdateEncounter;
    // The null tests here are needed because widgets made early in the constructor already send
    // their events through this filter, before the tab control and the lists exist.
    if (atNips && w == atNips->tabBar())
        return tabBarEvent(event);
    // Ctrl+Tab on the sheet changes the tab as the strip does.
    if (atNips && w == atNips && isTabKey(event) && (mFieldEditPending || mCreatingField) && !bConfirmDiscardField())
        return true;
    // Item views receive the mouse on their viewport, so drags are watched there and not on the
    // list itself.
    if (lstNipChoices && w == lstNipChoices->viewport())
        return choiceDragEvent(event);
    if (w == paneCustomize) {
        if (event->type() == QEvent::Resize)
            vSplitterResized();
        return false;
    }
    const QVariant gridIndex = w->property("gridIndex");
    if (gridIndex.isValid()) {
        const int i = gridIndex.toInt();
        // The index alone is not trusted: it must lie within gridNip and the grid found there must
        // own this very viewport. An event from any other viewport carrying the property passes
        // through.
        return i >= 0 && i < static_cast<int>(gridNip.size()) && gridNip[i]->viewport() == w &&
               gridDragEvent(i, event);
    }
    const QString name = w->objectName();
    // The customize pane's own controls (a combo box's text part stands for its box).
    if (name.startsWith("txtCustNip_") || name.startsWith("cboCustNip_") || name == "lstNipChoices" ||
        name.startsWith("cmdNipCustomizeButton_") || name.startsWith("cmdNipChoices_")) {
        // The focus is recorded for the combo box and not for its inner text part, which is not a
        // control the panel would return to.
        QWidget* control = name.endsWith("_text") ? w->parentWidget() : w;
        if (event->type() == QEvent::FocusIn) {
            vTrackFocus(true, control, "paneCustomize", -1);
        } else if (event->type() == QEvent::FocusOut) {
            vTrackFocus(false, control, "paneCustomize", -1);
            if (name == "txtCustNip_2")
                txtCustNip_Validate(2);
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (name.startsWith("lblCustNip_")) {
            // Listed in the order of the captions, which mixes text and combo boxes: lblCustNip_3
            // leads to txtCustNip[2] and lblCustNip_4 to cboCustNip[1].
            QWidget* boxes[] = {txtCustNip[0], txtCustNip[1], cboCustNip[0], txtCustNip[2], cboCustNip[1]};
            const int i = name.mid(11).toInt();
            if (i >= 0 && i < 5)
                vSetFocusIfEnabled(boxes[i], "paneCustomize");
            return true;
        }
        if (name == "lblCustomizeTitle" || name == "scrollCust") {
            vSwitchPane("paneCustomize");
            // The press on the title ends here, while one on the scroll area still goes on to the
            // widget.
            return name == "lblCustomizeTitle";
        }
    }
    // Left out of the tracking below, where its name would otherwise count it as part of the
    // content pane.
    if (name == "cmdCloseNipCustomize")
        return false;
    // Whatever is not named here falls to the content pane, so a new control on the encounter side
    // must be added to this list.
    const bool encounterSide = name.startsWith("txtEncounterInfo") || name.startsWith("pvdateEncounter") ||
                               name.startsWith("pvcEncounterInfo") || name.startsWith("cmdNipButton");
    const QString pane = encounterSide ? "paneEncounter" : "paneContent";
    if (event->type() == QEvent::FocusIn) {
        // Queued, so that the text is selected after the line edit has handled the focus event
        // itself, which has not happened yet when a filter runs.
        if (auto* t = qobject_cast<QLineEdit*>(w))
            QMetaObject::invokeMethod(t, &QLineEdit::selectAll, Qt::QueuedConnection);
        // An edit-content grid selects its field by the press on a column instead.
        if (name.startsWith("gridNip_") && isEditContentGrid(name.mid(8).toInt()))
            return false;
        vTrackFocus(true, w, pane, -1);
    } else if (event->type() == QEvent::FocusOut) {
        vTrackFocus(false, w, pane, -1);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (name.startsWith("lblNip_")) {
            int g, f, b;
            vParseTag(w->property("Tag").toString(), g, f, b, -1);
            // Groups and fields count from 1. The group is checked before FieldCount is asked
            // about it, so a tag that matches nothing in the present structure moves no focus.
            if (mNip && g >= 1 && f >= 1 && g <= mNip->GroupCount() && f <= mNip->FieldCount(g)) {
                QWidget* control = mNip->FieldControl(g, f);
                if (control && control->isVisible() && control->isEnabled())
                    control->setFocus(Qt::MouseFocusReason);
            }
            mActivePane = "paneContent";
            return true;
        } else if (name.startsWith("lblEncounterInfo_")) {
            QWidget* targets[] = {txtEncounterInfo, pvdateEncounter, pvcEncounterInfo};
            // The remainder keeps the index inside the three targets; lblEncounterInfo_1 leads to
            // the date.
            QWidget* target = targets[name.mid(17).toInt() % 3];
            if (target->isVisible() && target->isEnabled())
                target->setFocus(Qt::MouseFocusReason);
            mActivePane = "paneEncounter";
            return true;
        } else if (name == "lblMainTitle") {
            vSwitchPane("paneEncounter");
            return true;
        } else if (name.startsWith("scrollNip_")) {
            vSwitchPane("paneContent");
        }
    }
    return false;
}
