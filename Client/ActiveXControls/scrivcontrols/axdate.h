#pragma once
// A calendar date edited as three small boxes, month, day and year, typed or
// dictated. While the control does not have the focus it shows the whole date
// in one box; on entry it splits that date into the parts, checks each part as
// the user leaves it and tells the host of problems through Exception. It
// shows no message of its own: the host decides what to do with the texts.
//
// A part that fails its check keeps the focus, whatever moves it (Tab,
// Shift+Tab, a click, the host's focus calls), except a move to a widget of
// the host's whose CausesValidation property is false (its Cancel), which the
// focus reaches with the date as it stands. Every change of a stored property
// is announced with propertyChanged(key).
//
// A date typed or pasted is held, and shown whole, in one form however its
// parts were written: "3/5/1962" for 03/05/62. A date the host sets is held
// as given.
//
// What is pasted or dropped anywhere in the control is a whole date typed:
// taken whole, or refused (Exception) with the date held kept. A date typed
// through that is refused at a separator takes none of the keys typed on.
#include <QString>
#include <QWidget>
#include <memory>

#include "PropertyBag.h"

class QLineEdit;

namespace speech {
class CustomDictation;
class VoiceMenu;
}  // namespace speech

class axdate : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool requireFourDigitYear MEMBER requireFourDigitYear)
    Q_PROPERTY(QString MaximumDate READ MaximumDate WRITE setMaximumDate)
    Q_PROPERTY(QString MinimumDate READ MinimumDate WRITE setMinimumDate)
    Q_PROPERTY(bool DragonSpeechEnabled READ DragonSpeechEnabled WRITE setDragonSpeechEnabled)
    Q_PROPERTY(bool CriticalValidation READ CriticalValidation WRITE setCriticalValidation)
    Q_PROPERTY(QString day READ day WRITE setDay)
    Q_PROPERTY(QString axDate READ axDate WRITE setAxDate)
    Q_PROPERTY(bool emPowered READ emPowered WRITE setEmPowered)
    Q_PROPERTY(QString month READ month WRITE setMonth)
    Q_PROPERTY(QString year READ year WRITE setYear)
    Q_PROPERTY(QString NextFieldCommand READ NextFieldCommand WRITE setNextFieldCommand)
    Q_PROPERTY(QString PreviousFieldCommand READ PreviousFieldCommand WRITE setPreviousFieldCommand)

public:
    static const QString kInvalidDate;     // "Invalid date format. Please re-enter."
    static const QString kYearFourDigits;  // "Year requires four digits. Please re-enter."

    explicit axdate(QWidget* parent = nullptr);
    ~axdate() override;

    // The host's stored settings; then the voice menu is made when speech is on.
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    // The settings of a control placed anew (raises OnChange with today's date).
    void InitProperties();

    bool requireFourDigitYear = false;
    // True when four digits are required and the year text has another length.
    bool FourDigitYearError() const;

    QString MaximumDate() const { return mMaximumDate; }
    void setMaximumDate(const QString& value);
    QString MinimumDate() const { return mMinimumDate; }
    void setMinimumDate(const QString& value);
    bool DragonSpeechEnabled() const { return mDragonSpeechEnabled; }
    void setDragonSpeechEnabled(bool value) { mDragonSpeechEnabled = value; }
    // Kept for the host; nothing in the control reads it.
    bool CriticalValidation() const { return mCriticalValidation; }
    void setCriticalValidation(bool value) { mCriticalValidation = value; }

    QString month() const { return mMonth; }
    QString day() const { return mDay; }
    QString year() const { return mYear; }
    // Each writes its box, which runs the part's change handling.
    void setMonth(const QString& value);
    void setDay(const QString& value);
    void setYear(const QString& value);

    // Rebuilds the whole date from the three boxes.
    void figureDate();
    // False while the parts being typed fail or make no date (the whole date
    // then still holds the one from before): a host that is about to store
    // the date asks first.
    bool entryIsDate() const;
    // "1" … "12" for "january" … "december" in any case; else "not found".
    QString GetMonthNumberString(const QString& thsText) const;
    // The check of one part: 0 month, 1 day, 2 year.
    bool isValid(const QString& thsval, int index) const;

    // The whole date, stored as given, unchecked; raises OnChange. A control
    // left unchecked with its parts half typed (the host's Cancel) shows it
    // whole, the parts typed before gone.
    QString axDate() const { return mWholeDate; }
    void setAxDate(const QString& value);
    bool emPowered() const { return mEmPowered; }
    void setEmPowered(bool value);

    // 1 when the whole date is after MaximumDate, -1 when before MinimumDate,
    // else 0 (also when the whole date is no date).
    int ValidateMinMax() const;

    QString NextFieldCommand() const { return mNextFieldCommand; }
    QString PreviousFieldCommand() const { return mPreviousFieldCommand; }
    void setNextFieldCommand(const QString& value);
    void setPreviousFieldCommand(const QString& value);

    // Shows the parts with their stored texts and gives part index the focus.
    void SetElementFocus(int index);
    // Dictated text for the current part; moves on unless it is the year.
    void SetText(const QString& thsText);
    // Writes the parts again and shows the whole date they make.
    void showDate();
    // Shows the text in a box with an OK button.
    void logError(const QString& thsErr);
    // Makes the voice menu of the two navigation commands, when speech is on.
    void setupVoiceMenu();
    // A recognised navigation command: 1 next part, 2 previous, else the month.
    void voiceCommand(long id);

    // The voice menu of the navigation commands; none unless speech was on
    // when the properties were read.
    speech::VoiceMenu* voiceMenu() const { return mVoiceMenu.get(); }

    // The part that last got the focus: 0 month, 1 day, 2 year.
    short currentPart() const { return mCurrentPart; }

    // False for a widget whose CausesValidation property is false: a host's
    // way out of its window (Cancel, Close), which takes the focus with the
    // date as it stands; hosts skip their own date checks for it too.
    static bool causesValidation(const QWidget* w);

    // The size in twips, kept exactly while the pixels agree with it.
    void resizeTwips(double width, double height);

    QLineEdit* txtWholeDate = nullptr;
    QLineEdit* txtDate_0 = nullptr;  // month
    QLineEdit* txtDate_1 = nullptr;  // day
    QLineEdit* txtDate_2 = nullptr;  // year
    // Dictation target while the control has the focus and speech is on.
    speech::CustomDictation* deDate = nullptr;

signals:
    void OnIndexChange(int thsIndex);
    void Exception(const QString& thsException);
    void SystemMessage(const QString& thsMsg);
    void OnChange();
    void propertyChanged(const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* part(int index) const;
    int partIndex(QObject* box) const;
    void partChanged(int index);
    void partGotFocus(int index);
    void partLostFocus(int index, Qt::FocusReason reason);
    bool insideControl(const QWidget* w) const;
    // The focus goes to another window, or to a widget of the host's whose
    // CausesValidation property is false: no check, the control stays entered.
    bool focusLeavesUnchecked(Qt::FocusReason reason) const;
    // Entered by the focus coming in for reason.
    void enterControl(Qt::FocusReason reason);
    // Leaves unless the parts make no date; then the focus stays in them.
    bool leaveControl();
    // The whole date shown again over the parts.
    void endEntry();
    // The first part that fails or keeps the parts from making a date; -1 when
    // they make one or are all empty.
    int partMakingNoDate() const;
    void selectPartOnClick(int index);
    // The part whose digits lie at pos in the whole-date box.
    int partAt(const QPoint& pos) const;
    bool partKey(int index, QKeyEvent* key);
    // The focus moved on to a part as the user types.
    void typingMove(int index);
    // A separator that shows the run typed into the day or the year to be a
    // whole date: it starts at the month, or is refused (Exception) when its
    // numbers are no month and day. False otherwise.
    bool wholeDateFromMonth();
    // A paste (the clipboard, the selection, a drop) into the box of a part
    // (index -1: the whole date) is a whole date: the parts take it, typing
    // going on in the year, or it is refused (Exception) and the date held
    // stays. False when refused.
    bool pasteDate(int index, const QString& text);
    // Exception with the message, the focus back on the part, selected.
    void refuse(int index, const QString& message);
    void refocus(int index);
    void layoutTwips();
    static QString today();

    QString mMonth;
    QString mDay;
    QString mYear;
    QString mWholeDate;
    QString mStoredDate;
    bool mEmPowered = false;
    short mCurrentPart = 0;
    QString mNextFieldCommand;
    QString mPreviousFieldCommand;
    bool mCriticalValidation = false;
    bool mDragonSpeechEnabled = false;
    bool mSuppressChange = false;
    QString mMinimumDate;
    QString mMaximumDate;
    bool mInside = false;
    bool mRefocusing = false;
    // The part whose next click selects it whole: it got the focus and was
    // neither clicked nor typed in since.
    int mSelectOnClick = -1;
    // The part the control moved into by itself as the part before filled up.
    int mAdvancedInto = -1;
    // The typing run: the part where the user began typing digits (-1 none),
    // the separators typed since, the digits typed before the first and
    // between the first and the second, whether the run was taken as a whole
    // date from the month, and the parts' texts before the run.
    int mRunStart = -1;
    int mRunSeparators = 0;
    QString mRunDigits[2];
    bool mRunFromMonth = false;
    QString mRunBefore[3];
    // Ctrl+A selected the whole date and no other key or click came since.
    bool mWholeSelected = false;
    // A separator typed is being handled: a refusal now refuses the date
    // typed through; and such a refusal, until another key, a click or a
    // box ends that typing.
    bool mTypingThrough = false;
    bool mRunRefused = false;
    bool mTypingMove = false;
    bool mNoAdvance = false;
    std::unique_ptr<speech::VoiceMenu> mVoiceMenu;
    double mWidthTwips = 1620;
    double mHeightTwips = 330;
};
