#pragma once
// Small geometry assertions for a window shown as the program shows it: a
// control lies inside its parent, has a size, is not covered by a visible
// sibling stacked above it, and shows its caption whole in the font in use.
#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <QWidget>

namespace layouttest {

inline QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
}

// A caption as drawn: mnemonic markers dropped ("&&" shows one "&").
inline QString drawnCaption(QString text)
{
    text.replace("&&", "\x01");
    text.remove('&');
    text.replace("\x01", "&");
    return text;
}

// What is wrong with one visible control of a shown window; empty when nothing is.
inline QStringList faultsOf(const QWidget* w)
{
    QStringList faults;
    const QString name = nameOf(w);
    if (!w->isVisible())
        return {name + " is not shown"};
    if (w->width() <= 0 || w->height() <= 0)
        faults << name + " has no size";
    if (const QWidget* parent = w->parentWidget(); parent && !w->isWindow() &&
                                                   !parent->rect().contains(w->geometry()))
        faults << QString("%1 (%2,%3 %4x%5) lies outside %6 (%7x%8)")
                      .arg(name)
                      .arg(w->x())
                      .arg(w->y())
                      .arg(w->width())
                      .arg(w->height())
                      .arg(nameOf(parent))
                      .arg(parent->width())
                      .arg(parent->height());
    // A visible sibling stacked above that overlaps the control hides part of it.
    if (const QWidget* parent = w->parentWidget()) {
        bool above = false;
        for (const QObject* o : parent->children()) {
            if (o == w) {
                above = true;
                continue;
            }
            const auto* s = qobject_cast<const QWidget*>(o);
            if (above && s && !s->isWindow() && s->isVisible() && s->geometry().intersects(w->geometry()))
                faults << name + " lies under " + nameOf(s);
        }
    }
    const QFontMetrics fm(w->font());
    QString caption;
    int room = w->width();
    if (const auto* l = qobject_cast<const QLabel*>(w); l && !l->wordWrap()) {
        caption = l->text();
        room = l->contentsRect().width();
    } else if (qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w)) {
        // The indicator and its spacing come first: the whole hint must fit.
        const auto* b = static_cast<const QAbstractButton*>(w);
        if (b->sizeHint().width() > w->width() || b->sizeHint().height() > w->height())
            faults << QString("%1 needs %2x%3, has %4x%5")
                          .arg(name)
                          .arg(b->sizeHint().width())
                          .arg(b->sizeHint().height())
                          .arg(w->width())
                          .arg(w->height());
    } else if (const auto* b = qobject_cast<const QPushButton*>(w)) {
        caption = b->text();
        room = w->width() - 4;
    } else if (const auto* g = qobject_cast<const QGroupBox*>(w)) {
        caption = g->title();
        room = w->width() - 8;
    }
    caption = drawnCaption(caption);
    if (!caption.isEmpty() && !caption.contains('<')) {
        if (fm.horizontalAdvance(caption) > room)
            faults << QString("%1 clips \"%2\": %3 wide, room %4")
                          .arg(name, caption)
                          .arg(fm.horizontalAdvance(caption))
                          .arg(room);
        if (fm.height() > w->height())
            faults << QString("%1 clips \"%2\": %3 high, room %4").arg(name, caption).arg(fm.height()).arg(w->height());
    }
    return faults;
}

// The faults of several controls, one line each.
inline QString faultsOf(std::initializer_list<const QWidget*> widgets)
{
    QStringList all;
    for (const QWidget* w : widgets)
        all << faultsOf(w);
    return all.join("\n");
}

}  // namespace layouttest
