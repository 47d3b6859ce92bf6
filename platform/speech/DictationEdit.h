#pragma once
// Dictation into a text box: while the bound box has the focus, an utterance
// that no voice menu takes is decoded again as free text and replaces the
// box's selection as one ordinary edit (one undo step).
#include <QObject>
#include <QPointer>

#include "speech.h"

class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QWidget;

namespace speech {

class DictationEdit : public QObject {
    Q_OBJECT
public:
    explicit DictationEdit(QObject* parent = nullptr);
    ~DictationEdit() override;

    Status registerEdit(QPlainTextEdit* edit);
    Status registerEdit(QLineEdit* edit);
    Status registerEdit(QTextEdit* edit);
    // Any of the three kinds; ErrBadArgument for another widget.
    Status registerWidget(QWidget* edit);
    // ErrNeverRegistered when nothing is bound.
    Status unregisterEdit();
    QWidget* edit() const;

    // Puts the text in place of the bound box's selection; false when no box is bound.
    bool insertDictation(const QString& text);

signals:
    // Dictated text was put into the box.
    void textDictated(const QString& text);

private:
    QPointer<QWidget> mEdit;
};

}  // namespace speech
