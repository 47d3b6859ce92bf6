#pragma once
// Text typed as a keyboard types it, in any alphabet: one key a character
// (one beyond 16 bits as one key, a combining mark as a key of its own), each
// to the widget that has the focus then. A tab is the Tab key, "\b" the
// Backspace key.
#include <QApplication>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace typedtext {

// One character's key to the widget.
inline void typeKey(QWidget* w, char32_t code)
{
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

inline void typeText(const QString& text)
{
    for (const char32_t code : text.toUcs4()) {
        QWidget* w = QApplication::focusWidget();
        if (!w)
            return;
        typeKey(w, code);
    }
}

// Where the keyboard's keys go: to the focus, but never past a modal window
// (the window system hands the others' keys to none), which takes them where
// its own focus is even before it has been made active.
inline QWidget* keyboardTarget()
{
    QWidget* focus = QApplication::focusWidget();
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || (focus && (focus == modal || modal->isAncestorOf(focus))))
        return focus;
    return modal->focusWidget() ? modal->focusWidget() : modal;
}

struct PacedTypist {
    QList<char32_t> keys;
    int next = 0;
    int ms = 0;
    std::function<void()> done;
};

inline void typeNextKey(const std::shared_ptr<PacedTypist>& t)
{
    if (t->next >= t->keys.size()) {
        if (t->done)
            t->done();
        return;
    }
    const char32_t code = t->keys[t->next++];
    // The next key is on its way before this one is handled: a window this
    // one brings up holds this call in its loop.
    QTimer::singleShot(t->ms, [t] { typeNextKey(t); });
    if (QWidget* w = keyboardTarget())
        typeKey(w, code);
}

// The text typed at a typist's pace, one key every `ms` milliseconds, each to
// the widget that has the focus then. The keys come from timers, so they go
// on reaching whatever window one of them brought up, inside that window's
// own event loop, as a keyboard's keys do. Returns at once; `done` runs after
// the last key (which may be before the window a key brought up is gone).
inline void typeAtPace(const QString& text, int ms, std::function<void()> done = {})
{
    auto t = std::make_shared<PacedTypist>();
    for (const char32_t code : text.toUcs4())
        t->keys << code;
    t->ms = ms;
    t->done = std::move(done);
    QTimer::singleShot(0, [t] { typeNextKey(t); });
}

}  // namespace typedtext
