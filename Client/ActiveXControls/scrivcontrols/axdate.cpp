#include "axdate.h"

#include <QApplication>
#include <QDate>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "CustomDictation.h"
#include "PasteAsTypedLineEdit.h"
#include "RecordSupport.h"
#include "Twips.h"
#include "VoiceMenu.h"
#include "ui.h"

const QString axdate::kInvalidDate = "Invalid date format. Please re-enter.";
const QString axdate::kYearFourDigits = "Year requires four digits. Please re-enter.";

namespace {
const int kMaxChars[3] = {2, 2, 4};

void placeDateTwips(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), std::max(0, twips::toPixels(width)),
                   std::max(0, twips::toPixels(height)));
}

// A number as the C locale reads it, blanks around it allowed.
bool numberOf(const QString& text, double& value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok;
}

std::optional<QDate> dateOf(const QString& text)
{
    const auto dt = records::parseDateText(text);
    if (!dt || !dt->date().isValid())
        return std::nullopt;
    return dt->date();
}

// The one form the control holds and shows a date in, however its parts were
// typed or pasted ("03", "3"): month, day and four-digit year, no leading zeros.
QString heldForm(const QDate& d) { return QLocale::c().toString(d, "M/d/yyyy"); }

// A year as the control keeps it: two digits widened to four as the date
// reading does it, any other length as it is; empty when two digits make no year.
QString fourDigitYear(const QString& year)
{
    if (year.size() != 2)
        return year;
    const auto d = dateOf("1/1/" + year);
    return d ? QLocale::c().toString(*d, "yyyy") : QString();
}

bool flagText(const QString& text)
{
    return text.compare("True", Qt::CaseInsensitive) == 0 || text.trimmed() == "-1";
}

// A box of the control: a part typed into, its digits only, up to its width;
// or the whole date. What is pasted or dropped into any of them goes to the
// control, which takes it as the whole date.
class DateBox : public PasteAsTypedLineEdit {
public:
    DateBox(int width, std::function<bool(const QString&)> paste, QWidget* parent)
        : PasteAsTypedLineEdit(parent), mPaste(std::move(paste))
    {
        setTypingLimit(width);
    }

protected:
    bool takesTypedCharacter(int code) override { return code >= '0' && code <= '9'; }
    bool takePaste(const QString& text) override { return mPaste(text); }

private:
    std::function<bool(const QString&)> mPaste;
};
}  // namespace

axdate::axdate(QWidget* parent) : QWidget(parent)
{
    txtDate_0 = new DateBox(kMaxChars[0], [this](const QString& t) { return pasteDate(0, t); }, this);
    txtDate_1 = new DateBox(kMaxChars[1], [this](const QString& t) { return pasteDate(1, t); }, this);
    txtDate_2 = new DateBox(kMaxChars[2], [this](const QString& t) { return pasteDate(2, t); }, this);
    txtWholeDate = new DateBox(0, [this](const QString& t) { return pasteDate(-1, t); }, this);
    txtWholeDate->setObjectName("txtWholeDate");
    for (int i = 0; i < 3; ++i) {
        QLineEdit* box = part(i);
        box->setObjectName(QString("txtDate_%1").arg(i));
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this, i] { partChanged(i); });
    }
    txtWholeDate->installEventFilter(this);
    // Its two events are taken and ignored: dictated dates come through SetText.
    deDate = new speech::CustomDictation(this);
    placeDateTwips(txtWholeDate, 0, 0, 1635, 330);
    placeDateTwips(txtDate_0, 0, 0, 400, 310);
    placeDateTwips(txtDate_1, 420, 0, 400, 310);
    placeDateTwips(txtDate_2, 840, 0, 400, 310);
    // The whole date lies on top of the parts.
    txtWholeDate->raise();
    setTabOrder(txtWholeDate, txtDate_0);
    setTabOrder(txtDate_0, txtDate_1);
    setTabOrder(txtDate_1, txtDate_2);
    // The host's focus calls go to the month.
    setFocusProxy(txtDate_0);
    // Not empowered until the host gives the properties: the whole-date box
    // must never take typing that the parts would then overwrite.
    txtWholeDate->setEnabled(mEmPowered);
    resizeTwips(1620, 330);
}

axdate::~axdate() = default;

QString axdate::today() { return QLocale::c().toString(QDate::currentDate(), "M/d/yyyy"); }

QLineEdit* axdate::part(int index) const
{
    switch (index) {
    case 0: return txtDate_0;
    case 1: return txtDate_1;
    case 2: return txtDate_2;
    default: throw std::out_of_range("axdate: no date part " + std::to_string(index));
    }
}

int axdate::partIndex(QObject* box) const
{
    for (int i = 0; i < 3; ++i)
        if (box == part(i))
            return i;
    return -1;
}

// ---------------------------------------------------------------------------
// Properties

void axdate::ReadProperties(const PropertyBag& bag)
{
    mNextFieldCommand = bag.ReadProperty("NextFieldCommand", "Next Field");
    mPreviousFieldCommand = bag.ReadProperty("PreviousFieldCommand", "Previous Field");
    mWholeDate = bag.ReadProperty("axDate", today());
    txtWholeDate->setText(mWholeDate);
    mStoredDate = mWholeDate;
    requireFourDigitYear = flagText(bag.ReadProperty("requireFourDigitYear", "True"));
    mEmPowered = bag.ReadProperty("emPowered", "True") == "True";
    txtWholeDate->setEnabled(mEmPowered);
    mDragonSpeechEnabled = flagText(bag.ReadProperty("DragonSpeechEnabled", "False"));
    setupVoiceMenu();
}

void axdate::WriteProperties(PropertyBag& bag) const
{
    bag.WriteProperty("axDate", mWholeDate, today());
    bag.WriteProperty("requireFourDigitYear", requireFourDigitYear ? "True" : "False", "True");
    bag.WriteProperty("emPowered", mEmPowered ? "True" : "False", "True");
    bag.WriteProperty("NextFieldCommand", mNextFieldCommand, "Next Field");
    bag.WriteProperty("PreviousFieldCommand", mPreviousFieldCommand, "Previous Field");
    bag.WriteProperty("DragonSpeechEnabled", mDragonSpeechEnabled ? "True" : "False", "False");
}

void axdate::InitProperties()
{
    setAxDate(today());
    setEmPowered(true);
    requireFourDigitYear = false;
    setNextFieldCommand("Next Field");
    setPreviousFieldCommand("Previous Field");
}

bool axdate::FourDigitYearError() const { return requireFourDigitYear && mYear.size() != 4; }

void axdate::setMaximumDate(const QString& value)
{
    mMaximumDate = value;
    emit propertyChanged("MaximumDate");
}

void axdate::setMinimumDate(const QString& value)
{
    mMinimumDate = value;
    emit propertyChanged("MinimumDate");
}

void axdate::setMonth(const QString& value)
{
    mMonth = value;
    if (txtDate_0->text() == value)
        partChanged(0);
    else
        txtDate_0->setText(value);
}

void axdate::setDay(const QString& value)
{
    mDay = value;
    if (txtDate_1->text() == value)
        partChanged(1);
    else
        txtDate_1->setText(value);
}

void axdate::setYear(const QString& value)
{
    mYear = value;
    if (txtDate_2->text() == value)
        partChanged(2);
    else
        txtDate_2->setText(value);
}

void axdate::setAxDate(const QString& value)
{
    mWholeDate = value;
    txtWholeDate->setText(value);
    // Parts the user left by the host's way out would otherwise still be
    // shown, and taken on leaving, over the date set now.
    if (mInside && !insideControl(QApplication::focusWidget()))
        endEntry();
    emit propertyChanged("axDate");
    emit OnChange();
}

void axdate::setEmPowered(bool value)
{
    mEmPowered = value;
    txtWholeDate->setEnabled(value);
    emit propertyChanged("emPowered");
}

void axdate::setNextFieldCommand(const QString& value)
{
    mNextFieldCommand = value;
    emit propertyChanged("NextFieldCommand");
}

void axdate::setPreviousFieldCommand(const QString& value)
{
    mPreviousFieldCommand = value;
    emit propertyChanged("PreviousFieldCommand");
}

// ---------------------------------------------------------------------------
// Checks

bool axdate::isValid(const QString& thsval, int index) const
{
    if (thsval.isEmpty())
        return true;
    double v = 0;
    if (!numberOf(thsval, v))
        return false;
    switch (index) {
    case 0: return v >= 1 && v <= 12;
    case 1: return v >= 1 && v <= 31;
    case 2:
        if (v < 0)
            return false;
        if (thsval.size() == 4)
            return true;
        return thsval.size() == 2 && !requireFourDigitYear;
    default: return true;
    }
}

QString axdate::GetMonthNumberString(const QString& thsText) const
{
    static const QStringList kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                        "july",    "august",   "september", "october", "november", "december"};
    const int i = kMonths.indexOf(thsText.toLower());
    return i < 0 ? QString("not found") : QString::number(i + 1);
}

int axdate::ValidateMinMax() const
{
    const auto whole = dateOf(mWholeDate);
    if (!whole)
        return 0;
    int result = 0;
    if (const auto max = dateOf(mMaximumDate); max && whole->daysTo(*max) < 0)
        result = 1;
    if (const auto min = dateOf(mMinimumDate); min && whole->daysTo(*min) > 0)
        result = -1;
    return result;
}

void axdate::figureDate()
{
    mMonth = txtDate_0->text();
    mDay = txtDate_1->text();
    mYear = txtDate_2->text();
    if (isValid(mMonth, 0) && isValid(mDay, 1) && isValid(mYear, 2)) {
        const QString composed = mMonth + "/" + mDay + "/" + mYear;
        if (const auto d = dateOf(composed))
            mWholeDate = heldForm(*d);
        else if (mMonth.isEmpty() && mDay.isEmpty() && mYear.isEmpty())
            mWholeDate.clear();
    } else {
        const bool anyText = !mMonth.isEmpty() || !mDay.isEmpty() || !mYear.isEmpty();
        mWholeDate = anyText ? mStoredDate : QString();
    }
    txtWholeDate->setText(mWholeDate);
}

void axdate::showDate()
{
    setMonth(txtDate_0->text());
    setDay(txtDate_1->text());
    setYear(txtDate_2->text());
    const auto d = dateOf(mMonth + "/" + mDay + "/" + mYear);
    mWholeDate = d ? heldForm(*d) : mStoredDate;
    txtWholeDate->setText(mWholeDate);
}

void axdate::logError(const QString& thsErr) { ui::MsgBox(thsErr, ui::OKOnly); }

// ---------------------------------------------------------------------------
// Editing

void axdate::partChanged(int index)
{
    const QString text = part(index)->text();
    (index == 0 ? mMonth : index == 1 ? mDay : mYear) = text;
    figureDate();
    // Refilled on entry, the parts move nothing: how the control was entered
    // decides the part the user starts in.
    if (!mSuppressChange && !mNoAdvance && index < 2 && text.size() == 2 && isValid(text, index)) {
        QLineEdit* next = part(index + 1);
        typingMove(index + 1);
        // The separator a user types next ("10/19") is this move, not another.
        if (next->hasFocus())
            mAdvancedInto = index + 1;
    }
    if (!mSuppressChange)
        emit OnChange();
}

void axdate::SetElementFocus(int index)
{
    QLineEdit* target = part(index);
    txtWholeDate->hide();
    mInside = true;
    const QString month = mMonth, day = mDay, year = mYear;
    setMonth(month);
    setDay(day);
    setYear(year);
    target->setFocus(Qt::OtherFocusReason);
}

void axdate::SetText(const QString& thsText)
{
    part(mCurrentPart)->setText(thsText);
    part(mCurrentPart)->selectAll();
    if (mCurrentPart != 2) {
        ++mCurrentPart;
        part(mCurrentPart)->setFocus(Qt::OtherFocusReason);
    }
}

void axdate::voiceCommand(long id)
{
    int next = 0;
    if (id == 1)
        next = (mCurrentPart + 1) % 3;
    else if (id == 2)
        next = (mCurrentPart + 2) % 3;
    part(next)->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Focus and keys

bool axdate::insideControl(const QWidget* w) const { return w && (w == this || isAncestorOf(w)); }

void axdate::enterControl(Qt::FocusReason reason)
{
    mInside = true;
    mRunRefused = false;
    // A part that fails falls back to the date held on entry (what the host
    // set, or what the user typed last time), never to an older or empty one.
    mStoredDate = mWholeDate;
    // The whole date keeps the text it showed until a part is typed: the
    // click that entered the control is placed on those digits (partAt).
    const QString shown = txtWholeDate->text();
    mSuppressChange = true;
    // Each fill runs the part's change handling even when the box holds the
    // text already, so the whole date is figured from the parts every time.
    if (const auto d = dateOf(txtWholeDate->text())) {
        setMonth(QString::number(d->month()));
        setDay(QString::number(d->day()));
        setYear(QString::number(d->year()));
    } else {
        setMonth(QString());
        setDay(QString());
        setYear(QString());
    }
    txtWholeDate->setText(shown);
    if (mEmPowered) {
        // The focus goes into the parts before the whole-date box hides:
        // hiding the box that has it would pass it to the next control of the
        // form (perhaps another date, entered and hidden in turn). Coming
        // back with Shift+Tab, the user starts at the year.
        if (txtWholeDate->hasFocus())
            part(reason == Qt::BacktabFocusReason ? 2 : 0)->setFocus(Qt::TabFocusReason);
        txtWholeDate->hide();
    }
    if (mDragonSpeechEnabled)
        deDate->registerTarget(this);
    mSuppressChange = false;
}

int axdate::partMakingNoDate() const
{
    const QString texts[3] = {txtDate_0->text(), txtDate_1->text(), txtDate_2->text()};
    for (int i = 0; i < 3; ++i)
        if (!isValid(texts[i], i))
            return i;
    if (texts[0].isEmpty() && texts[1].isEmpty() && texts[2].isEmpty())
        return -1;
    if (dateOf(texts[0] + "/" + texts[1] + "/" + texts[2]))
        return -1;
    for (int i = 0; i < 3; ++i)
        if (texts[i].isEmpty())
            return i;
    return 1;  // the month has no such day (2/31)
}

bool axdate::entryIsDate() const { return !mInside || !mEmPowered || partMakingNoDate() < 0; }

bool axdate::leaveControl()
{
    figureDate();
    // Parts that each pass but make no date (a year deleted, 2/31/2005) would
    // silently give back the previous date: the focus stays, as for a part
    // that fails, until the date is whole or emptied.
    if (mEmPowered) {
        const int missing = partMakingNoDate();
        if (missing >= 0) {
            refuse(missing, kInvalidDate);
            return false;
        }
    }
    endEntry();
    emit SystemMessage("exitfocus");
    return true;
}

void axdate::endEntry()
{
    mInside = false;
    txtWholeDate->show();
    txtWholeDate->raise();
    if (mDragonSpeechEnabled)
        deDate->unregisterTarget();
}

void axdate::refuse(int index, const QString& message)
{
    // Refused at a separator of a date typed through: the keys typed on
    // after it are that date's too, and are not taken. Set before the host
    // hears of it, as a box the host shows may take the focus and give it
    // back (which ends that typing) before this returns.
    mRunRefused = mTypingThrough;
    emit Exception(message);
    refocus(index);
}

void axdate::refocus(int index)
{
    mRefocusing = true;
    part(index)->setFocus(Qt::OtherFocusReason);
    mRefocusing = false;
    // Selected whole, so what is typed next replaces the refused text (a
    // click on it too).
    part(index)->selectAll();
    mSelectOnClick = index;
}

void axdate::partGotFocus(int index)
{
    part(index)->selectAll();
    mCurrentPart = static_cast<short>(index);
    emit OnIndexChange(mCurrentPart);
}

bool axdate::focusLeavesUnchecked(Qt::FocusReason reason) const
{
    // Switching to another window is no move inside the form: the focus comes
    // back to the part. A widget that causes no validation (the host's way
    // out of its window, Cancel) takes the focus with the date as it stands.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return true;
    const QWidget* to = QApplication::focusWidget();
    return !insideControl(to) && !causesValidation(to);
}

bool axdate::causesValidation(const QWidget* w)
{
    const QVariant checks = w ? w->property("CausesValidation") : QVariant();
    return !checks.isValid() || checks.toBool();
}

void axdate::partLostFocus(int index, Qt::FocusReason reason)
{
    // Nothing is checked before such a move, and the control stays entered.
    const bool unchecked = focusLeavesUnchecked(reason);
    QLineEdit* box = part(index);
    if (!unchecked && !isValid(box->text(), index)) {
        refuse(index, kInvalidDate);
        return;
    }
    figureDate();
    if (index == 2) {
        if (!isValid(box->text(), 2)) {
            if (unchecked)
                return;
            QCoreApplication::processEvents();
            refuse(2, requireFourDigitYear ? kYearFourDigits : kInvalidDate);
            return;
        }
        if (const QString year = fourDigitYear(box->text()); !year.isEmpty() && year != box->text())
            box->setText(year);
        mYear = box->text();
        figureDate();
    }
    if (!unchecked && !insideControl(QApplication::focusWidget()))
        leaveControl();
}

void axdate::selectPartOnClick(int index)
{
    // The box's own press handling would put the caret where the click is
    // and lose the selection made on entry: a full part would then take no
    // digit. The part is selected whole, so typing replaces it.
    QLineEdit* box = part(index);
    if (!box->hasFocus())
        box->setFocus(Qt::MouseFocusReason);
    mSelectOnClick = -1;
    if (box->hasFocus())
        box->selectAll();
}

int axdate::partAt(const QPoint& pos) const
{
    // The whole date is drawn left-aligned over the part boxes, so the part
    // is the one whose digits lie under the click, measured on the text as
    // the box lays it out; anything else (no date, past the text) is the month.
    const QString text = txtWholeDate->text();
    const auto date = dateOf(text);
    QList<std::pair<int, int>> runs;  // the digit runs: first, one past the last
    for (int i = 0; i < text.size();) {
        int end = i;
        while (end < text.size() && text[end].isDigit())
            ++end;
        if (end > i)
            runs.append({i, end});
        i = std::max(end, i + 1);
    }
    if (!date || runs.size() != 3)
        return 0;
    const int values[3] = {date->month(), date->day(), date->year()};
    for (int i = 0; i < 3; ++i) {
        const int v = text.mid(runs[i].first, runs[i].second - runs[i].first).toInt();
        if (v != values[i] && !(i == 2 && v == values[2] % 100))
            return 0;  // not written month, day, year
    }
    const int at = txtWholeDate->cursorPositionAt(pos);
    if (at >= text.size()) {
        // On the last glyph's right half the nearest boundary half a glyph
        // further left is the one before it; past the text it is still the end.
        const int half = (txtWholeDate->fontMetrics().horizontalAdvance(text.back()) + 1) / 2;
        if (txtWholeDate->cursorPositionAt(pos - QPoint(half, 0)) >= text.size())
            return 0;
    }
    if (at > runs[1].second)
        return 2;
    if (at > runs[0].second)
        return 1;
    return 0;
}

void axdate::typingMove(int index)
{
    // Typing goes on in the part moved to: the user's typing run goes on too.
    mTypingMove = true;
    part(index)->setFocus(Qt::TabFocusReason);
    mTypingMove = false;
}

bool axdate::wholeDateFromMonth()
{
    // A whole date typed where a click (or Shift+Tab) put the user starts at
    // the month. From the year the first separator shows it: a year is
    // followed by none. From the day a day, a separator and a year ("5/1980")
    // are that day and year; only a second separator ("10/19/") shows a whole
    // date. The parts get back what they held, the run's digits become the
    // month (and the day), and typing goes on in the part after them.
    if (mRunStart <= 0 || mRunFromMonth || mRunSeparators != 2 - mRunStart)
        return false;
    const bool fromDay = mRunStart == 1;
    if (mRunDigits[0].isEmpty() || (fromDay && mRunDigits[1].isEmpty()))
        return false;
    const auto fits = [this](const QString& digits, int index) {
        return digits.size() <= kMaxChars[index] && isValid(digits, index);
    };
    // Numbers that are no month (or no day) are refused here, as when the
    // part is left: typed on, they would run into the year as another date.
    const int refused = !fits(mRunDigits[0], 0) ? 0 : fromDay && !fits(mRunDigits[1], 1) ? 1 : -1;
    mRunFromMonth = true;
    mNoAdvance = true;
    for (int i = 0; i < 3; ++i)
        if (part(i)->text() != mRunBefore[i])
            part(i)->setText(mRunBefore[i]);
    txtDate_0->setText(mRunDigits[0]);
    if (fromDay)
        txtDate_1->setText(mRunDigits[1]);
    mNoAdvance = false;
    if (refused >= 0) {
        mRunStart = -1;
        refuse(refused, kInvalidDate);
        return true;
    }
    const int next = fromDay ? 2 : 1;
    typingMove(next);
    part(next)->selectAll();
    return true;
}

bool axdate::pasteDate(int index, const QString& text)
{
    // A paste is no typing: it neither goes on a typing run nor ends one refused.
    mRunStart = -1;
    mRunRefused = false;
    mAdvancedInto = -1;
    mWholeSelected = false;
    if (!mEmPowered)
        return false;
    if (text.isEmpty())
        return true;
    // Month, day and year as typed, with the separators typing takes.
    static const QRegularExpression kWholeDate("^([0-9]{1,2})[/.-]([0-9]{1,2})[/.-]([0-9]+)$");
    const QRegularExpressionMatch m = kWholeDate.match(text.trimmed());
    QString parts[3];
    bool whole = m.hasMatch();
    for (int i = 0; whole && i < 3; ++i) {
        parts[i] = m.captured(i + 1);
        whole = isValid(parts[i], i);
    }
    if (whole) {
        // As leaving a two-digit year makes it four.
        parts[2] = fourDigitYear(parts[2]);
        whole = !parts[2].isEmpty();
    }
    const auto day = whole ? dateOf(parts[0] + "/" + parts[1] + "/" + parts[2]) : std::nullopt;
    if (!day) {
        // The date held stays as it is, parts and all.
        emit Exception(kInvalidDate);
        if (mInside && index >= 0 && part(index)->hasFocus())
            refocus(index);
        return false;
    }
    if (!mInside) {
        // Dropped onto the date shown whole: that is the date now.
        mWholeDate = heldForm(*day);
        txtWholeDate->setText(mWholeDate);
        emit OnChange();
        return true;
    }
    mNoAdvance = true;
    for (int i = 0; i < 3; ++i) {
        if (part(i)->text() != parts[i])
            part(i)->setText(parts[i]);
    }
    mNoAdvance = false;
    figureDate();
    // Typed, the date would end in the year: Tab from there leaves the control.
    if (!txtDate_2->hasFocus())
        typingMove(2);
    txtDate_2->deselect();
    txtDate_2->setCursorPosition(txtDate_2->text().size());
    return true;
}

bool axdate::partKey(int index, QKeyEvent* key)
{
    // Only the key right after a move the control made by itself may be a
    // separator standing for that move (a Shift held for it does not count).
    static const int kModifierKeys[] = {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta,
                                        Qt::Key_AltGr};
    if (std::find(std::begin(kModifierKeys), std::end(kModifierKeys), key->key()) != std::end(kModifierKeys))
        return false;
    const QString t = key->text();
    const bool separator = t == "/" || t == "-" || t == ".";
    const bool digit = t.size() == 1 && t[0] >= '0' && t[0] <= '9';
    // The rest of a date typed through that was refused is not typed on: the
    // refused part stays as it was shown, selected.
    if (mRunRefused && (digit || separator))
        return true;
    const bool advancedHere = mAdvancedInto == index;
    mAdvancedInto = -1;
    const bool wholeSelected = mWholeSelected;
    mWholeSelected = false;
    // Typed in, the part takes a click as the place for the caret.
    mSelectOnClick = -1;
    // Any other key ends the typing run (see wholeDateFromMonth).
    if (!digit && !separator) {
        mRunStart = -1;
        mRunRefused = false;
    }
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // One Tab for this part and each later one: out of the control.
        for (int n = 3 - index; n > 0; --n) {
            QWidget* from = QApplication::focusWidget();
            if (!from)
                break;
            QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
            QApplication::sendEvent(from, &tab);
            if (QApplication::focusWidget() == from)
                break;  // the move was refused
        }
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    // Esc goes on to the window, which may close with the date half typed.
    case Qt::Key_Escape:
        return false;
    default:
        break;
    }
    // A control that is not empowered takes no typing into its parts.
    if (!mEmPowered)
        return true;
    // Ctrl+V pastes as the box's menu does (the box's own road, to pasteDate).
    if (key->matches(QKeySequence::Paste))
        return false;
    if (key->matches(QKeySequence::SelectAll)) {
        // All of a date is the whole date: what is typed next replaces it
        // from the month on, part by part.
        if (index != 0)
            txtDate_0->setFocus(Qt::OtherFocusReason);
        if (txtDate_0->hasFocus()) {
            for (int i = 0; i < 3; ++i)
                part(i)->selectAll();
            mWholeSelected = true;
        }
        return true;
    }
    // Deleting the whole date selected empties it whole, not the month alone.
    if (wholeSelected && (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Backspace)) {
        mNoAdvance = true;
        for (int i = 0; i < 3; ++i)
            part(i)->clear();
        mNoAdvance = false;
        return true;
    }
    // Moving and selecting inside the part, and deleting, are editing too.
    static const QKeySequence::StandardKey kEditing[] = {
        QKeySequence::MoveToStartOfLine, QKeySequence::MoveToEndOfLine,
        QKeySequence::MoveToNextChar,    QKeySequence::MoveToPreviousChar, QKeySequence::SelectStartOfLine,
        QKeySequence::SelectEndOfLine,   QKeySequence::SelectNextChar,    QKeySequence::SelectPreviousChar,
        QKeySequence::Delete,            QKeySequence::MoveToStartOfBlock, QKeySequence::MoveToEndOfBlock,
        QKeySequence::SelectStartOfBlock, QKeySequence::SelectEndOfBlock};
    for (const auto k : kEditing)
        if (key->matches(k))
            return false;
    if (key->key() == Qt::Key_Backspace && !(key->modifiers() & Qt::ControlModifier))
        return false;
    // A separator typed after a month or a day moves on, so 3/14/1980 is
    // typed as written. Right after the control moved on by itself (a full
    // "10" or "03") it is that move, so the part moved to keeps what is typed
    // next; after an empty part it is dropped. A whole date typed from the
    // day or the year starts at the month.
    if (separator) {
        const QScopedValueRollback<bool> through(mTypingThrough, true);
        if (wholeDateFromMonth())
            return true;
        if (mRunStart >= 0)
            ++mRunSeparators;
        if (!advancedHere && index < 2 && !part(index)->text().isEmpty())
            typingMove(index + 1);
        return true;
    }
    if (digit) {
        QLineEdit* box = part(index);
        // The width limits typing only; texts set by code are kept whole.
        if (box->text().size() - box->selectedText().size() >= kMaxChars[index])
            return true;
        if (mRunStart < 0) {
            mRunStart = index;
            mRunSeparators = 0;
            mRunDigits[0].clear();
            mRunDigits[1].clear();
            mRunFromMonth = false;
            for (int i = 0; i < 3; ++i)
                mRunBefore[i] = part(i)->text();
        }
        if (mRunSeparators < 2)
            mRunDigits[mRunSeparators] += t;
        return false;
    }
    return true;
}

bool axdate::eventFilter(QObject* watched, QEvent* event)
{
    const int index = partIndex(watched);
    if (index < 0 && watched != txtWholeDate)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
        if (index >= 0)
            return partKey(index, static_cast<QKeyEvent*>(event));
        break;
    case QEvent::ContextMenu:
    case QEvent::Drop:
        // What the menu's Paste or a drop brings is no typing run.
        mRunStart = -1;
        mRunRefused = false;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton || !mEmPowered)
            break;
        mAdvancedInto = -1;
        mRunStart = -1;
        mRunRefused = false;
        mWholeSelected = false;
        if (index < 0) {
            // The whole-date box lies over the parts: a click on it enters the
            // part whose digits were clicked.
            if (!mInside)
                break;
            selectPartOnClick(partAt(static_cast<QMouseEvent*>(event)->position().toPoint()));
            return true;
        }
        if (mSelectOnClick == index) {
            mSelectOnClick = -1;
            selectPartOnClick(index);
            return true;
        }
        break;
    }
    case QEvent::FocusIn: {
        // The box handles its focus first; then the control's steps follow.
        mAdvancedInto = -1;
        mWholeSelected = false;
        if (!mTypingMove)
            mRunStart = -1;
        // Back from a box (the host's word on a refusal) or another window:
        // the typing before it has ended.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            mRunRefused = false;
        watched->event(event);
        if (mRefocusing)
            return true;
        if (!mInside)
            enterControl(static_cast<QFocusEvent*>(event)->reason());
        if (index >= 0 && part(index)->hasFocus()) {
            partGotFocus(index);
            // The first click on the part, the one that gave this focus or
            // one after Tab, an automatic move or the host's call, selects it
            // whole (see the press); a further click places the caret.
            mSelectOnClick = index;
        }
        return true;
    }
    case QEvent::FocusOut: {
        watched->event(event);
        if (mRefocusing)
            return true;
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (index >= 0)
            partLostFocus(index, reason);
        else if (mInside && !focusLeavesUnchecked(reason) && !insideControl(QApplication::focusWidget()))
            leaveControl();
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Layout and speech

void axdate::resizeTwips(double width, double height)
{
    mWidthTwips = width;
    mHeightTwips = height;
    resize(twips::toPixels(width), twips::toPixels(height));
    layoutTwips();
}

void axdate::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (twips::toPixels(mWidthTwips) != width())
        mWidthTwips = twips::fromPixels(width());
    if (twips::toPixels(mHeightTwips) != height())
        mHeightTwips = twips::fromPixels(height());
    layoutTwips();
}

void axdate::layoutTwips()
{
    placeDateTwips(txtWholeDate, 0, 0, mWidthTwips, mHeightTwips);
    const int w = static_cast<int>((mWidthTwips - 90) / 4);
    const double monthLeft = 0;
    const double dayLeft = monthLeft + w + 45;
    const double yearLeft = dayLeft + w + 45;
    placeDateTwips(txtDate_0, monthLeft, 0, w, mHeightTwips);
    placeDateTwips(txtDate_1, dayLeft, 0, w, mHeightTwips);
    placeDateTwips(txtDate_2, yearLeft, 0, 2 * w, mHeightTwips);
}

void axdate::setupVoiceMenu()
{
    if (!mDragonSpeechEnabled)
        return;
    // A failing step is skipped: without a menu the control is typed only.
    speech::Status status;
    mVoiceMenu.reset();
    mVoiceMenu = speech::VoiceMenu::create("AxDate Control", "Function Menu", 1033, QString(), 1, &status);
    if (!mVoiceMenu)
        return;
    mVoiceMenu->addItem(1, mNextFieldCommand, "Navigation", "Moves to next field in date control.");
    mVoiceMenu->addItem(2, mPreviousFieldCommand, "Navigation", "Moves to previous field in date control.");
    mVoiceMenu->setWindow(this);
    mVoiceMenu->setActive(true);
    connect(mVoiceMenu.get(), &speech::VoiceMenu::commandRecognized, this,
            [this](const QString&, long id) { voiceCommand(id); });
}
