#pragma once
// Dictation into a target that is not a plain text box (a date field, a
// document surface): the engine asks for the context, the host answers with
// its text and selection, and the engine hands back the recognised text and
// the range it replaces; the host makes the change and reports the new text.
//
// The object is the dictation target while its widget (or a child of it) has
// the focus.
#include <QObject>
#include <QPointer>

#include "speech.h"

class QWidget;

namespace speech {

class CustomDictation : public QObject {
    Q_OBJECT
public:
    explicit CustomDictation(QObject* parent = nullptr);
    ~CustomDictation() override;

    // The widget whose focus makes this object the dictation target.
    Status registerTarget(QWidget* widget);
    Status unregisterTarget();
    QWidget* target() const;

    // The host's answer to contextRequested(), and its report after it changed
    // the text on its own (a text update).
    void setContext(const QString& text, int selectionStart, int selectionLength);
    QString contextText() const;
    int selectionStart() const;
    int selectionLength() const;

    // Hands recognised text to the host: asks for the context, then emits
    // textRecognized for the current selection. False when no widget is registered.
    bool deliver(const QString& recognised);

signals:
    // The context question: answer by calling setContext() inside the handler.
    void contextRequested();
    // Recognised text that replaces [selectionStart, selectionStart + selectionLength).
    void textRecognized(const QString& text, int selectionStart, int selectionLength);

private:
    QPointer<QWidget> mTarget;
    QString mText;
    int mSelStart = 0;
    int mSelLength = 0;
};

}  // namespace speech
