#pragma once
// Acts on the modal windows that a road opens, one step per window in the
// order they show, inside each window's own event loop (as a user would):
// a timer polls for the next modal window that no step has acted on yet. A
// window beyond the steps is recorded and closed (rejected), so that a road that
// opens more than it should fails instead of waiting for ever.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class ModalSteps {
public:
    using Step = std::function<void(QWidget*)>;

    ModalSteps() : mTimer(std::make_unique<QTimer>())
    {
        mTimer->setInterval(10);
        QObject::connect(mTimer.get(), &QTimer::timeout, [this] { poll(); });
    }
    // The next window's step; the polling starts with the first.
    ModalSteps& then(const Step& step)
    {
        mSteps.push_back(step);
        mTimer->start();
        return *this;
    }
    // The next window's step: Esc where its focus is. When that leaves the
    // window up, *stayed is set and the window is rejected, so that the road
    // goes on to its end.
    ModalSteps& thenEscape(bool* stayed)
    {
        return then([stayed](QWidget* window) {
            *stayed = !escape(window);
            if (*stayed)
                if (auto* dialog = qobject_cast<QDialog*>(window))
                    dialog->reject();
        });
    }
    // Steps still waiting for their window.
    int pending() const { return int(mSteps.size()); }
    // The title and text of each message box met, in order (those closed as
    // extra too), and its detail after an empty line when it has one.
    QStringList boxes;
    // The titles of the windows that came beyond the steps.
    QStringList extra;

    // Presses Esc where the window's own focus is, as a keyboard delivers it;
    // true when that answered the window (it went).
    static bool escape(QWidget* window)
    {
        QWidget* focus = window->focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Escape);
        return !window->isVisible();
    }
    // Clicks the window's button whose caption (without "&") is `caption`;
    // false when it has none.
    static bool click(QWidget* window, const QString& caption)
    {
        for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->text().remove('&') == caption) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    }

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || mDone.contains(w))
            return;
        mDone << w;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            boxes << box->windowTitle() + "\t" + box->text() +
                         (box->detailedText().isEmpty() ? QString() : "\n\n" + box->detailedText());
        if (mSteps.empty()) {
            extra << w->windowTitle();
            // (A box without a Cancel or a No takes no Esc.)
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
            return;
        }
        const Step step = mSteps.front();
        mSteps.erase(mSteps.begin());
        step(w);
    }
    std::unique_ptr<QTimer> mTimer;
    std::vector<Step> mSteps;
    QList<QPointer<QWidget>> mDone;
};

// A modal window still up once the road's time is over (a key answered the
// wrong box, say, and the next one waits for an answer no step gives) is
// closed, and every one after it, so that the road ends and its checks say
// what went wrong instead of the test waiting for its time-out.
class ModalsClosedAfter {
public:
    explicit ModalsClosedAfter(int ms) : mTimer(std::make_unique<QTimer>())
    {
        QObject::connect(mTimer.get(), &QTimer::timeout, [this] {
            mTimer->setInterval(100);
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++closed;
                dialog->reject();
            }
        });
        mTimer->start(ms);
    }
    int closed = 0;

private:
    std::unique_ptr<QTimer> mTimer;
};
