#include "GeometryCheck.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QCoreApplication>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <cmath>

namespace {

bool isQtPart(const QWidget* w) { return w->objectName().startsWith(QLatin1String("qt_")); }

QString pathOf(const QWidget* w, const QWidget* top)
{
    QStringList names;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QString n = p->objectName();
        if (n.isEmpty())
            n = QString::fromLatin1(p->metaObject()->className());
        names.prepend(n);
        if (p == top)
            break;
    }
    return names.join('/');
}

QString rectText(const QRect& r)
{
    return QString("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The text as a mnemonic shows it ("&Save" draws "Save").
QString shownText(const QString& text)
{
    QString t;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        t += text[i];
    }
    return t;
}

int textWidth(const QFontMetrics& fm, const QString& text)
{
    // Blanks at the end of a line are drawn as nothing.
    int w = 0;
    for (QString line : shownText(text).split('\n')) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        w = qMax(w, fm.horizontalAdvance(line));
    }
    return w;
}

void checkLabel(QLabel* l, const QString& name, QStringList& out)
{
    const QString text = l->text();
    if (text.isEmpty())
        return;
    QRect cr = l->contentsRect();
    const int m = l->margin();
    cr.adjust(m, m, -m, -m);
    QSize need;
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (l->wordWrap())
            doc.setTextWidth(cr.width());
        need = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
    } else {
        int flags = int(l->alignment());
        if (l->wordWrap())
            flags |= Qt::TextWordWrap;
        if (l->buddy())
            flags |= Qt::TextShowMnemonic;
        need = QFontMetrics(l->font()).boundingRect(cr, flags, text).size();
    }
    if (need.width() > cr.width() || need.height() > cr.height())
        out << QString("clipped: %1 \"%2\" needs %3x%4, has %5x%6")
                   .arg(name, text)
                   .arg(need.width())
                   .arg(need.height())
                   .arg(cr.width())
                   .arg(cr.height());
}

void checkButton(QAbstractButton* b, const QString& name, QStringList& out)
{
    const QString text = b->text();
    if (text.isEmpty())
        return;
    const QFontMetrics fm(b->font());
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = text;
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QRect area;
    int need = textWidth(fm, text) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
    if (auto* pb = qobject_cast<QPushButton*>(b)) {
        if (pb->autoDefault() || pb->isDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (pb->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (pb->menu()) {
            opt.features |= QStyleOptionButton::HasMenu;
            need += b->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, &opt, b);
        }
        area = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else if (qobject_cast<QCheckBox*>(b)) {
        area = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    } else if (qobject_cast<QRadioButton*>(b)) {
        area = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    } else if (auto* tb = qobject_cast<QToolButton*>(b)) {
        // Tool-bar buttons are the tool bar's to place; a free tool button
        // shows its text only when it has no icon or asks for both.
        if (qobject_cast<QToolBar*>(tb->parentWidget()) || tb->toolButtonStyle() == Qt::ToolButtonIconOnly ||
            (tb->toolButtonStyle() == Qt::ToolButtonFollowStyle && !tb->icon().isNull()))
            return;
        area = tb->rect();
    } else {
        return;
    }
    if (need > area.width() || fm.height() > b->height())
        out << QString("clipped: %1 \"%2\" needs %3x%4, has %5x%6")
                   .arg(name, text)
                   .arg(need)
                   .arg(fm.height())
                   .arg(area.width())
                   .arg(b->height());
}

// The choice a closed box shows is its caption; an editable box scrolls its
// text as a line edit does.
void checkComboBox(QComboBox* c, const QString& name, QStringList& out)
{
    const QString text = c->currentText();
    if (c->isEditable() || text.isEmpty())
        return;
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.editable = false;
    opt.frame = c->hasFrame();
    opt.currentText = text;
    opt.currentIcon = c->itemIcon(c->currentIndex());
    opt.iconSize = c->iconSize();
    opt.subControls = QStyle::SC_All;
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c);
    // The label is drawn one pixel in from each side of the field.
    const int need = QFontMetrics(c->font()).horizontalAdvance(text) + 2 +
                     (opt.currentIcon.isNull() ? 0 : opt.iconSize.width() + 4);
    if (need > field.width())
        out << QString("clipped: %1 \"%2\" needs %3, has %4").arg(name, text).arg(need).arg(field.width());
}

void checkTabBar(QTabBar* bar, const QString& name, QStringList& out)
{
    const QFontMetrics fm(bar->font());
    const int hspace = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    const QRect all = bar->rect();
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const QString text = bar->tabText(i);
        const QRect r = bar->tabRect(i);
        const bool horizontal = bar->shape() == QTabBar::RoundedNorth || bar->shape() == QTabBar::RoundedSouth ||
                                bar->shape() == QTabBar::TriangularNorth || bar->shape() == QTabBar::TriangularSouth;
        // Tabs beyond the bar's length are reached by its scroll buttons; a tab
        // cut across is not reachable at all.
        const bool across = horizontal ? (r.top() < 0 || r.bottom() > all.bottom())
                                       : (r.left() < 0 || r.right() > all.right());
        const bool along = horizontal ? (r.left() < 0 || r.right() > all.right())
                                      : (r.top() < 0 || r.bottom() > all.bottom());
        if (across || (along && !bar->usesScrollButtons()) || r.isEmpty()) {
            out << QString("clipped: %1 tab \"%2\" %3 outside the bar %4")
                       .arg(name, text, rectText(r), rectText(all));
            continue;
        }
        const int length = horizontal ? r.width() : r.height();
        const int need = textWidth(fm, text) + (bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4);
        if (bar->elideMode() == Qt::ElideNone && !text.isEmpty() && need > length - hspace)
            out << QString("clipped: %1 tab \"%2\" needs %3, has %4").arg(name, text).arg(need).arg(length - hspace);
        else if (!text.isEmpty() && need > length - hspace)
            out << QString("clipped: %1 tab \"%2\" elided (needs %3, has %4)")
                       .arg(name, text)
                       .arg(need)
                       .arg(length - hspace);
    }
}

void checkGroupBox(QGroupBox* g, const QString& name, QStringList& out)
{
    if (g->title().isEmpty())
        return;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.midLineWidth = 0;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable())
        opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    opt.features = g->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    QFont f = g->font();
    const int need = textWidth(QFontMetrics(f), g->title());
    if (!g->rect().contains(label) || label.width() < need)
        out << QString("clipped: %1 title \"%2\" needs %3, label %4 in %5")
                   .arg(name, g->title())
                   .arg(need)
                   .arg(rectText(label), rectText(g->rect()));
}

void visit(QWidget* w, QWidget* top, const QStringList& allowed, QStringList& out)
{
    const QString name = pathOf(w, top);
    if (!isQtPart(w)) {
        if (w->width() <= 0 || w->height() <= 0)
            out << QString("empty: %1 %2").arg(name, rectText(w->geometry()));
        QWidget* p = w->parentWidget();
        // A view's scrolled content is larger than its viewport by design.
        if (p && w != top && p->objectName() != QLatin1String("qt_scrollarea_viewport") &&
            !QRect(QPoint(0, 0), p->size()).contains(w->geometry()))
            out << QString("outside: %1 %2 in a parent of %3x%4")
                       .arg(name, rectText(w->geometry()))
                       .arg(p->width())
                       .arg(p->height());
    }
    if (auto* l = qobject_cast<QLabel*>(w))
        checkLabel(l, name, out);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        checkButton(b, name, out);
    else if (auto* t = qobject_cast<QTabBar*>(w))
        checkTabBar(t, name, out);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        checkGroupBox(g, name, out);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        checkComboBox(c, name, out);

    QList<QWidget*> shown;
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!c->isWindow() && c->isVisible())
            shown << c;
    if (w->objectName() != QLatin1String("qt_scrollarea_viewport")) {
        for (int i = 0; i < shown.size(); ++i) {
            QWidget* a = shown[i];
            if (isQtPart(a) || allowed.contains(a->objectName()))
                continue;
            for (int j = i + 1; j < shown.size(); ++j) {
                QWidget* b = shown[j];
                if (isQtPart(b) || allowed.contains(b->objectName()) ||
                    allowed.contains(a->objectName() + '|' + b->objectName()) ||
                    allowed.contains(b->objectName() + '|' + a->objectName()))
                    continue;
                const QRect both = a->geometry().intersected(b->geometry());
                if (both.width() > 0 && both.height() > 0)
                    out << QString("overlaps: %1 %2 and %3 %4")
                               .arg(pathOf(a, top), rectText(a->geometry()), pathOf(b, top), rectText(b->geometry()));
            }
        }
    }
    for (QWidget* c : shown)
        visit(c, top, allowed, out);
}

}  // namespace

QStringList geometryFaults(QWidget* window, const QStringList& allowedOverlaps)
{
    QStringList out;
    if (!window)
        return {"no window"};
    if (!window->isVisible())
        return {"not shown: " + pathOf(window, window)};
    visit(window, window, allowedOverlaps, out);
    return out;
}

QStringList geometryFaultsOnEveryTab(QWidget* window, const QStringList& allowedOverlaps)
{
    QStringList out = geometryFaults(window, allowedOverlaps);
    if (!window || !window->isVisible())
        return out;
    for (QTabBar* bar : window->findChildren<QTabBar*>()) {
        if (!bar->isVisible() || bar->window() != window)
            continue;
        const int before = bar->currentIndex();
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i) || !bar->isTabEnabled(i) || i == before)
                continue;
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            QCoreApplication::processEvents();
            const QString tab = "[" + bar->tabText(i) + "] ";
            if (bar->currentIndex() != i) {
                out << tab + "not reached by a click on its tab";
                continue;
            }
            for (const QString& f : geometryFaults(window, allowedOverlaps))
                out << tab + f;
        }
        if (before >= 0 && bar->currentIndex() != before)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(before).center());
    }
    out.removeDuplicates();
    return out;
}
