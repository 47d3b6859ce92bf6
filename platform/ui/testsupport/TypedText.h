#pragma once
// Text typed as a keyboard types it, in any alphabet: one key a character
// (one beyond 16 bits as one key, a combining mark as a key of its own), each
// to the widget that has the focus then. A tab is the Tab key, "\b" the
// Backspace key.
#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

namespace typedtext {

inline void typeText(const QString& text)
{
    for (const char32_t code : text.toUcs4()) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return;
        if (code == U'\t') {
            QTest::keyClick(w, Qt::Key_Tab);
        } else if (code == U'\b') {
            QTest::keyClick(w, Qt::Key_Backspace);
        } else if (code < 128) {
            QTest::keyClick(w, char(code));
        } else {
            // The key a keyboard layout reports for a character: its capital.
            const char32_t capital = QChar::toUpper(code);
            const Qt::Key key = capital <= 0xFFFF ? Qt::Key(capital) : Qt::Key_unknown;
            const QString typed = QString::fromUcs4(&code, 1);
            QTest::sendKeyEvent(QTest::Press, w, key, typed, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, key, typed, Qt::NoModifier);
        }
    }
}

}  // namespace typedtext
