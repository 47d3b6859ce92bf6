/*
 * Builds a dialog with a date control between two text boxes and routes focus, speech and
 * validation among them. Focus changes keep mDictationTarget, which decides where recognised words
 * go; the date control's index signal keeps mDatePart, which decides how dateWords reads them.
 * Entering either text box runs CheckDateValidation, which can send focus back to the date. Spoken
 * commands become Tab key presses, so they follow the tab order set in the constructor.
 */
#include "Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <cmath>

#include "CustomDictation.h"
#include "MicButton.h"
#include "Twips.h"
#include "VoiceMenu.h"
#include "axdate.h"
#include "ui.h"

namespace {
void placeTwips(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(twips::toPixels(left), twips::toPixels(top), twips::toPixels(width), twips::toPixels(height));
}
}  // namespace

Form1::Form1(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form1");
    setWindowTitle("Form1");
    Text1 = new QLineEdit("Text1", this);
    Text1->setObjectName("Text1");
    axdate1 = new axdate(this);
    axdate1->setObjectName("axdate1");
    Text2 = new QLineEdit("Text2", this);
    Text2->setObjectName("Text2");
    cmdExit = new QPushButton("Exit", this);
    cmdExit->setObjectName("cmdExit");
    // A push button in a QDialog is auto-default unless told otherwise, and Enter in a text box
    // would then press Exit and close the form.
    cmdExit->setAutoDefault(false);
    placeTwips(Text1, 240, 240, 1620, 330);
    axdate1->move(twips::toPixels(240), twips::toPixels(720));
    placeTwips(Text2, 240, 1200, 1620, 330);
    placeTwips(cmdExit, 2160, 1200, 1000, 330);
    resize(twips::toPixels(3600), twips::toPixels(1980));
    axdate1->InitProperties();
    // Tabbing enters the date control at txtWholeDate and leaves it from txtDate_2; the order
    // between those two is not set here.
    setTabOrder(Text1, axdate1->txtWholeDate);
    setTabOrder(axdate1->txtDate_2, Text2);
    setTabOrder(Text2, cmdExit);

    Text1->installEventFilter(this);
    Text2->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &Form1::focusChanged);
    connect(axdate1, &axdate::OnIndexChange, this, [this](int index) { mDatePart = index; });
    // The Exit button sets mClosing before it calls close, so an exception raised by the date
    // control while the form goes away shows no message box.
    connect(axdate1, &axdate::Exception, this, [this](const QString& text) {
        if (!mClosing)
            ui::MsgBox(text, ui::Exclamation, "Date Error");
    });
    connect(cmdExit, &QPushButton::clicked, this, [this] {
        mClosing = true;
        close();
    });

    // Speech: each step that fails is skipped, and the form is typed only.
    DgnMicBtn1 = new speech::MicButton(this);
    DgnMicBtn1->setObjectName("DgnMicBtn1");
    DgnMicBtn1->move(twips::toPixels(2160), twips::toPixels(240));
    DgnMicBtn1->registerButton();
    DgnMicBtn1->setEngaged(true);
    deForm = new speech::CustomDictation(this);
    deForm->registerTarget(this);
    connect(deForm, &speech::CustomDictation::contextRequested, this, [this] {
        QString text;
        int start = 0, length = 0;
        dictationContext(text, start, length);
        deForm->setContext(text, start, length);
    });
    connect(deForm, &speech::CustomDictation::textRecognized, this,
            [this](const QString& words, int start, int length) { dictationText(words, start, length); });
    speech::Status status;
    // create may give null, and the form then runs without a menu; later uses test the pointer.
    // The item ids 1 and 2 are the ones voiceCommand accepts and closeEvent removes.
    mVoiceMenu = speech::VoiceMenu::create("AxDate Control2", "Function Menu2", 1033, QString(), 1, &status);
    if (mVoiceMenu) {
        mVoiceMenu->addItem(1, "Go Next", "Navigation", "Moves to next control in form.");
        mVoiceMenu->addItem(2, "Go Previous", "Navigation", "Moves to previous control in form.");
        mVoiceMenu->setWindow(this);
        mVoiceMenu->setActive(true);
        connect(mVoiceMenu.get(), &speech::VoiceMenu::commandRecognized, this,
                [this](const QString&, long id) { voiceCommand(id); });
    }

    // The C locale keeps the text in month/day/year order whatever the system locale is: 7 March
    // 2024 gives 3/7/2024. The maximum is set once, when the form is built.
    axdate1->setMaximumDate(QLocale::c().toString(QDate::currentDate(), "M/d/yyyy"));
    axdate1->setMinimumDate("1/1/1850");
}

Form1::~Form1()
{
    // Focus leaves the controls while the form is still whole: the dialog's
    // own destructor hides it, and the slots below would run on what is left.
    disconnect(qApp, nullptr, this, nullptr);
    hide();
    // deForm and DgnMicBtn1 are children of the form, deleted later by the base destructor, so
    // both pointers are still valid here.
    deForm->unregisterTarget();
    DgnMicBtn1->unregisterButton();
}

bool Form1::insideDate(QWidget* w) const { return w && (w == axdate1 || axdate1->isAncestorOf(w)); }

// Reacts only when focus crosses into the date control, not when it moves between its inner boxes.
// Targets 0 and 2 are set in eventFilter; focus on cmdExit leaves the target as it was.
void Form1::focusChanged(QWidget* old, QWidget* now)
{
    if (insideDate(now) && !insideDate(old))
        mDictationTarget = 1;
}

bool Form1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        // The box handles its focus event first, so its own focus handling cannot undo the
        // selectAll that follows. Returning true below then stops Qt from delivering the same
        // event a second time.
        watched->event(event);
        if (watched == Text1) {
            CheckDateValidation();
            mDictationTarget = 0;
            Text1->selectAll();
        } else if (watched == Text2) {
            // Set before the check: a failing check sends focus into the date control, where
            // focusChanged makes the target 1, and a later assignment would overwrite that.
            mDictationTarget = 2;
            if (CheckDateValidation())
                Text2->selectAll();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Tests month, day and year in that order and reports only the first failure. The value of failing
// is also the element number given to SetElementFocus. Only a failing part returns false; a date
// outside the bounds is reported and cleared, and the result is still true.
bool Form1::CheckDateValidation()
{
    QString month = axdate1->month();
    QString day = axdate1->day();
    QString year = axdate1->year();
    int failing = -1;
    QString message;
    if (!axdate1->isValid(month, 0)) {
        failing = 0;
        message = "Invalid month format. Please re-enter.";
        month.clear();
    } else if (!axdate1->isValid(day, 1)) {
        failing = 1;
        message = "Invalid day format. Please re-enter.";
        day.clear();
    } else if (!axdate1->isValid(year, 2)) {
        failing = 2;
        message = axdate1->FourDigitYearError() ? "Years require four digits. Please re-enter."
                                                : "Invalid year format. PLease re-enter.";
        year.clear();
    }
    if (failing >= 0) {
        axdate1->SetElementFocus(failing);
        // Lets pending focus events run before the parts are written back, so the saved copies
        // have the last word. If the day fails, it is emptied while month and year keep what was
        // entered.
        QCoreApplication::processEvents();
        axdate1->setDay(day);
        axdate1->setMonth(month);
        axdate1->setYear(year);
        ui::MsgBox(message, ui::Exclamation, "From CheckDateValidation");
        return false;
    }
    // An empty date passes without a bounds check. Otherwise the sign of bounds picks the message:
    // 12/31/1849 against the minimum 1/1/1850 is the negative case.
    if (!axdate1->axDate().isEmpty()) {
        const int bounds = axdate1->ValidateMinMax();
        const QString lead = "The date you have entered is " + axdate1->axDate() + ".\r\n\r\n";
        if (bounds > 0)
            message = lead + "This date is later than then maximum date allowed for this field, which is " +
                      axdate1->MaximumDate() +
                      ".\r\n\r\nPlease re-enter the date, keeping within the maximum date constraints.";
        else if (bounds < 0)
            message = lead + "This date is earlier than then minumum date allowed for this field, which is " +
                      axdate1->MinimumDate() +
                      ".\r\n\r\nPlease re-enter the date, keeping within the minimum date constraints.";
        if (bounds != 0) {
            ui::MsgBox(message, ui::Information, "Date Error");
            axdate1->setAxDate(QString());
            axdate1->SetElementFocus(0);
        }
    }
    return true;
}

void Form1::voiceCommand(long id)
{
    if (id != 1 && id != 2)
        return;
    QWidget* from = QApplication::focusWidget();
    if (!from)
        return;
    // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so going back imitates that
    // pair. sendEvent returns after delivery, which lets the event live on the stack.
    QKeyEvent key(QEvent::KeyPress, id == 1 ? Qt::Key_Tab : Qt::Key_Backtab,
                  id == 1 ? Qt::NoModifier : Qt::ShiftModifier);
    QApplication::sendEvent(from, &key);
}

void Form1::dictationContext(QString& text, int& selectionStart, int& selectionLength) const
{
    const QLineEdit* box = mDictationTarget == 0 ? Text1 : Text2;
    text = box->text();
    // selectionStart() is -1 when nothing is selected, so the cursor position stands in, with
    // length 0.
    selectionStart = box->hasSelectedText() ? box->selectionStart() : box->cursorPosition();
    selectionLength = static_cast<int>(box->selectedText().size());
}

void Form1::dictationText(const QString& words, int start, int length)
{
    if (mDictationTarget == 1) {
        dateWords(words);
        return;
    }
    QLineEdit* box = mDictationTarget == 0 ? Text1 : Text2;
    // insert replaces the selection, so selecting the range first makes it a replacement: "one
    // two" with start 4, length 3 and "six" becomes "one six". With length 0 the words go in at
    // start. Afterwards the text from start to the end is selected.
    box->setSelection(start, length);
    box->insert(words);
    box->setSelection(start, static_cast<int>(box->text().size()) - start);
}

void Form1::dateWords(const QString& words)
{
    const QString trimmed = words.trimmed();
    bool numeric = false;
    const double number = QLocale::c().toDouble(trimmed, &numeric);
    QString handOn;
    QString message;
    // Only month and day have ranges here: 13 is refused as a month but accepted as a day. For the
    // year part, any number is handed on to the date control.
    if (numeric) {
        const double whole = std::round(number);
        if (mDatePart == 0 && (whole < 1 || whole > 12))
            message = "Any numeric value entered into the month field must be greater than zero but less than twelve.";
        else if (mDatePart == 1 && (whole < 1 || whole > 31))
            message = "Any numeric value entered into the day field must be greater than zero but less than "
                      "thirty-two.";
        else
            handOn = trimmed;
    } else if (mDatePart == 0) {
        const QString n = axdate1->GetMonthNumberString(trimmed);
        if (n == "not found")
            message = "value \"" + words + "\" not found. You can say either a numeric or the name of a month.";
        else
            handOn = n;
    } else if (mDatePart == 1) {
        const QString w = trimmed.toLower();
        const QString invalid = words + " is not a valid entry. Please state a number.";
        // Words of one or two letters are refused first, so a bare "th" cannot be stripped to
        // nothing. "first", "second" and "third" must be matched before the suffix test, which
        // would cut "first" to "fir"; "21st" becomes "21".
        if (w.size() <= 2)
            message = invalid;
        else if (w == "first")
            handOn = "1";
        else if (w == "second")
            handOn = "2";
        else if (w == "third")
            handOn = "3";
        else if (w.endsWith("th") || w.endsWith("st") || w.endsWith("rd") || w.endsWith("nd"))
            handOn = w.left(w.size() - 2);
        else
            message = invalid;
    } else {
        message = "Invalid Year value.";
    }
    // Each branch fills either message or handOn, so refused words leave the date control
    // untouched.
    if (!message.isEmpty()) {
        ui::MsgBox(message, ui::OKOnly);
        return;
    }
    axdate1->SetText(handOn);
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (mVoiceMenu) {
        mVoiceMenu->removeItem(1);
        mVoiceMenu->removeItem(2);
    }
    QDialog::closeEvent(event);
}
