#pragma once
// The library's test bench of the date control: one date control between two
// text boxes, dictation that turns spoken words into date parts, and two
// spoken commands that move between the controls. CheckDateValidation shows
// how a host judges the date control's value.
#include <QDialog>
#include <QString>

#include <memory>

class QLineEdit;
class QPushButton;
class axdate;

namespace speech {
class CustomDictation;
class MicButton;
class VoiceMenu;
}  // namespace speech

class Form1 : public QDialog {
    Q_OBJECT
public:
    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // Judges the date control's parts and bounds; False (after a message and
    // with the focus on the failing part) when a part fails.
    bool CheckDateValidation();

    // 0 Text1, 1 the date control, 2 Text2.
    int dictationTarget() const { return mDictationTarget; }
    int datePart() const { return mDatePart; }

    // A recognised command: 1 moves to the next control, 2 to the previous one.
    void voiceCommand(long id);
    // The dictation's question for the context: text, selection start and length.
    void dictationContext(QString& text, int& selectionStart, int& selectionLength) const;
    // Recognised words replacing [start, start + length) of the target.
    void dictationText(const QString& words, int start, int length);

    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    axdate* axdate1 = nullptr;
    QPushButton* cmdExit = nullptr;
    speech::CustomDictation* deForm = nullptr;
    speech::MicButton* DgnMicBtn1 = nullptr;
    // The form's voice menu ("Go Next", "Go Previous"); none when it could not be made.
    speech::VoiceMenu* VCmd() const { return mVoiceMenu.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void dateWords(const QString& words);
    void focusChanged(QWidget* old, QWidget* now);
    bool insideDate(QWidget* w) const;

    std::unique_ptr<speech::VoiceMenu> mVoiceMenu;
    int mDictationTarget = 0;
    int mDatePart = 0;
    bool mClosing = false;
};
