#pragma once
#include <QLabel>
#include <QResizeEvent>

// A panel of the main window's status bar. It holds the whole text it was
// given (text()); what does not fit the panel's width is shown ending in "...",
// and the whole text is then its tip, so that a long patient's name or
// document title is never cut through a letter at the panel's edge.
class StatusPanel : public QLabel {
public:
    explicit StatusPanel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    void setText(const QString& text)
    {
        mText = text;
        showFitted();
    }
    QString text() const { return mText; }
    void clear() { setText(QString()); }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        showFitted();
    }

private:
    void showFitted()
    {
        const int room = contentsRect().width() - 2 * margin();
        const QString shown = fontMetrics().elidedText(mText, Qt::ElideRight, qMax(0, room));
        QLabel::setText(shown);
        setToolTip(shown == mText ? QString() : mText);
    }
    QString mText;
};
