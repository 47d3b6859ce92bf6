#pragma once
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

// A frameless scroll area over a part of a page that is taller than a small
// screen leaves room for. It asks for room for its whole content at the
// content's least size (its size hint), so a window shows all of it where its
// screen allows; it needs no more than its content's width beside its scroll
// bar and a few lines' height (its least size), and scrolls the rest down.
// The page shows through it.
class ContentScrollArea : public QScrollArea {
public:
    ContentScrollArea(QWidget* content, const char* name)
    {
        setObjectName(name);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidget(content);
        viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
    }
    QSize sizeHint() const override
    {
        return widget()->minimumSizeHint() + QSize(2 * frameWidth(), 2 * frameWidth());
    }
    QSize minimumSizeHint() const override
    {
        const QSize content = widget()->minimumSizeHint();
        return {content.width() + verticalScrollBar()->sizeHint().width() + 2 * frameWidth(),
                qMin(content.height(), 6 * fontMetrics().height()) + 2 * frameWidth()};
    }

protected:
    // The content's needs change with its texts (a patient's name in a
    // caption): the window's layout hears of it, as of any other control's.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool handled = QScrollArea::eventFilter(watched, event);
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return handled;
    }
};
