/*
 * Checks a shown window's widget tree and gives back one line of text per fault found, an empty
 * list meaning none. The recursive walk tests each shown widget for size, place in its parent and
 * overlap with its siblings, then hands it by class to a check that works out, from style and font
 * metrics, the room its text has and the room it needs. The checks share nothing but the list they
 * append to, and they measure the layout as it stands, so pending layout events must have run
 * first. The every-tab variant clicks through the tabs of the visible tab bars and repeats the
 * walk on each.
 */
#include "GeometryCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QWidget>
#include <cmath>
#include <functional>

#include "PaintedContent.h"

namespace {

// Qt gives its internal children names such as "qt_scrollarea_viewport". visit spares them the
// size, parent and overlap tests, which are about placement by the form, but still checks their
// text and goes down into their children.
bool isQtPart(const QWidget* w) { return w->objectName().startsWith(QLatin1String("qt_")); }

// Climbs from the widget to top and puts each name in front, so the path reads from the outside
// in, such as "form/QGroupBox/name". Without top among the parents the climb ends at the widget
// that has none.
QString pathOf(const QWidget* w, const QWidget* top)
{
    QStringList names;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QString n = p->objectName();
        // A widget without an object name still has to be found from the fault line, so its class
        // name stands in.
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
        // The character after a marker is copied without being looked at, which makes "A && B"
        // come out as "A & B". A marker at the very end has nothing to mark and stays.
        if (text[i] == '&' && i + 1 < text.size()) {
            ++i;
        }
        t += text[i];
    }
    return t;
}

// Width in pixels of the widest line, without the mnemonic markers; 0 for an empty text. Counting
// the markers would report captions that in fact fit.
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

// Compares the size the text takes, laid out as the label would do it, with the contents rectangle
// less the label's margin. A label without text, one showing a picture for instance, is passed
// over.
void checkLabel(QLabel* l, const QString& name, QStringList& out)
{
    const QString text = l->text();
    if (text.isEmpty())
        return;
    QRect cr = l->contentsRect();
    const int m = l->margin();
    cr.adjust(m, m, -m, -m);
    QSize need;
    // Under AutoText a QLabel decides from the text itself whether it is rich, so the same test is
    // made here. Measured as plain text, the tags would count towards the width.
    const bool rich = l->textFormat() == Qt::RichText ||
                      (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    if (rich) {
        QTextDocument doc;
        doc.setDefaultFont(l->font());
        // The label's own margin is already off cr, and the document's default margin would be
        // added to the need on top of it.
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        if (l->wordWrap())
            doc.setTextWidth(cr.width());
        // Without word wrap no text width is set, and the ideal width is that of the longest line.
        // Fractions are rounded up: 100.2 pixels need 101.
        need = QSize(int(std::ceil(doc.idealWidth())), int(std::ceil(doc.size().height())));
    } else {
        // The text is measured with the flags that affect its drawing. With word wrap, lines too
        // long for cr show up as extra height, and a single word too long for it as extra width.
        int flags = int(l->alignment());
        if (l->wordWrap())
            flags |= Qt::TextWordWrap;
        // A QLabel treats "&" as a mnemonic marker only when it has a buddy; otherwise it draws
        // the character, which then takes room.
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

// Compares the caption's width with the contents rectangle the style gives this kind of button,
// and the font's height with the whole button's. Buttons without a caption, and kinds not named
// below, are not judged.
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
    // An icon counts with its width and a gap of 4: a caption of 40 pixels beside an icon of 16
    // needs 60.
    int need = textWidth(fm, text) + (b->icon().isNull() ? 0 : b->iconSize().width() + 4);
    // The option has to carry the same features as the button before the style is asked, since a
    // style may give a default, flat or menu button a different contents rectangle.
    if (auto* pb = qobject_cast<QPushButton*>(b)) {
        if (pb->autoDefault() || pb->isDefault())
            opt.features |= QStyleOptionButton::AutoDefaultButton;
        if (pb->isFlat())
            opt.features |= QStyleOptionButton::Flat;
        if (pb->menu()) {
            opt.features |= QStyleOptionButton::HasMenu;
            // The menu arrow shares the contents rectangle with the caption, so its width is added
            // to the need.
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
    // The option is filled from the box's public state. Frame, editable flag and size are what a
    // style can go by when it places the edit field, so they must match the box as drawn.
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
    // A text of 50 pixels needs 52, and with an icon of 16 beside it 72. Only the width is
    // compared.
    if (need > field.width())
        out << QString("clipped: %1 \"%2\" needs %3, has %4").arg(name, text).arg(need).arg(field.width());
}

// Reports a tab that lies outside the bar where no scrolling helps, and a caption longer than its
// tab. Hidden tabs are skipped.
void checkTabBar(QTabBar* bar, const QString& name, QStringList& out)
{
    const QFontMetrics fm(bar->font());
    // The padding the style keeps within a tab along its length. It is taken off before the
    // caption is compared: a tab of 100 with a padding of 24 has 76 for its text and icon.
    const int hspace = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    const QRect all = bar->rect();
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i))
            continue;
        const QString text = bar->tabText(i);
        const QRect r = bar->tabRect(i);
        // A bar on the left or right side runs downwards, which swaps the meaning of along and
        // across, and a tab's length is then its height.
        const bool horizontal = bar->shape() == QTabBar::RoundedNorth || bar->shape() == QTabBar::RoundedSouth ||
                                bar->shape() == QTabBar::TriangularNorth || bar->shape() == QTabBar::TriangularSouth;
        // Tabs beyond the bar's length are reached by its scroll buttons; a tab
        // cut across is not reachable at all.
        const bool across = horizontal ? (r.top() < 0 || r.bottom() > all.bottom())
                                       : (r.left() < 0 || r.right() > all.right());
        const bool along = horizontal ? (r.left() < 0 || r.right() > all.right())
                                      : (r.top() < 0 || r.bottom() > all.bottom());
        // Running past the bar's end is accepted only while the bar uses scroll buttons; being cut
        // across, or having no area, never is. The caption of such a tab is not measured as well,
        // so it gives one line.
        if (across || (along && !bar->usesScrollButtons()) || r.isEmpty()) {
            out << QString("clipped: %1 tab \"%2\" %3 outside the bar %4")
                       .arg(name, text, rectText(r), rectText(all));
            continue;
        }
        const int length = horizontal ? r.width() : r.height();
        const int need = textWidth(fm, text) + (bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4);
        // Both branches find the same shortage. They differ in what a user sees: a caption cut off
        // where eliding is turned off, or one shortened with dots.
        if (bar->elideMode() == Qt::ElideNone && !text.isEmpty() && need > length - hspace)
            out << QString("clipped: %1 tab \"%2\" needs %3, has %4").arg(name, text).arg(need).arg(length - hspace);
        else if (!text.isEmpty() && need > length - hspace)
            out << QString("clipped: %1 tab \"%2\" elided (needs %3, has %4)")
                       .arg(name, text)
                       .arg(need)
                       .arg(length - hspace);
    }
}

// Asks the style where it puts the title and reports a label that leaves the box or is narrower
// than the title. A box without a title has nothing to check.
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
    // The check box sits beside the title and moves it, so a checkable box must ask with it
    // included to get the label's true place.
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

// The protected style-option fillers of Qt's widgets, reached as a subclass may.
struct LineEditAccess : QLineEdit {
    // Naming the protected member through the subclass is what the access rules allow. The
    // resulting pointer is one to a member of QLineEdit, so it works on any line edit, and no
    // object of this type is ever made.
    static void init(const QLineEdit* e, QStyleOptionFrame* opt) { (e->*(&LineEditAccess::initStyleOption))(opt); }
};
// Used only for its static function, so the pure virtual functions it inherits can stay undefined.
struct ViewAccess : QAbstractItemView {
    static void init(const QAbstractItemView* v, QStyleOptionViewItem* opt)
    {
        (v->*(&ViewAccess::initViewItemOption))(opt);
    }
};
// The call through the member pointer is still a virtual one. A delegate that overrides
// initStyleOption is therefore measured with the text and font it really draws.
struct DelegateAccess : QStyledItemDelegate {
    static void init(const QStyledItemDelegate* d, QStyleOptionViewItem* opt, const QModelIndex& i)
    {
        (d->*(&DelegateAccess::initStyleOption))(opt, i);
    }
};

// Whether every character of the text is drawn by some font of the
// workstation (a missing one comes out as an empty box).
bool drawsEveryCharacter(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return true;
    // A text layout looks for substitute fonts as painting does. Glyph index 0 is a font's
    // missing-character glyph, so one that remains in the runs means no substitute had the
    // character.
    QTextLayout layout(shownText(text), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                return false;
    return true;
}

// visit calls this for labels and buttons, whether or not their text fits, so one widget can give
// both a clipped and an undrawable line.
void checkDrawable(const QString& text, const QFont& font, const QString& name, QStringList& out)
{
    if (!drawsEveryCharacter(text, font))
        out << QString("undrawable: %1 \"%2\"").arg(name, text);
}

// The value a line edit shows (its text, or the placeholder while that shows)
// against where it draws it: the style's contents rectangle less the text
// margins, the room of its action buttons and the two pixels it keeps each
// side; the text needs its width and a caret, and the font's height.
void checkLineEdit(QLineEdit* e, const QString& name, QStringList& out)
{
    QStyleOptionFrame opt;
    LineEditAccess::init(e, &opt);
    QRect r = e->style()->subElementRect(QStyle::SE_LineEditContents, &opt, e).marginsRemoved(e->textMargins());
    // Action buttons (a clear button, say) each take an icon with a margin.
    const int icon = e->height() < 34 ? 16 : 32;
    // Each shown tool button takes a quarter icon of margin, the icon and 6 more from its side: in
    // an edit 24 high the icon is 16, so 4 + 16 + 6 = 26 pixels go. The button's centre decides
    // which side loses them.
    for (QWidget* side : e->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!side->isVisibleTo(e) || !qobject_cast<QToolButton*>(side))
            continue;
        if (side->geometry().center().x() < e->width() / 2)
            r.setLeft(r.left() + icon / 4 + icon + 6);
        else
            r.setRight(r.right() - icon / 4 - icon - 6);
    }
    // The display text is what the edit draws; with a password echo that is the row of masking
    // characters, whose width differs from the text's.
    QString text = e->displayText();
    QString what = "value";
    // An empty edit draws its placeholder, except that a centred one hides it while it has the
    // focus. In that case nothing is drawn and only the height is checked.
    if (text.isEmpty() && !(e->alignment() & Qt::AlignHCenter && e->hasFocus())) {
        text = e->placeholderText();
        what = "placeholder";
    }
    const QFontMetrics fm(e->font());
    const int width = r.width() - 2 * 2;
    // Tested before the return for an empty text, so an edit too low to type in is reported even
    // when it shows nothing.
    if (r.height() < fm.height())
        out << QString("squeezed: %1 is %2 high inside, its text needs %3").arg(name).arg(r.height()).arg(fm.height());
    if (text.isEmpty())
        return;
    // One pixel is for the caret and one is spare. With an inner rectangle of 120 the text has
    // 116, so one 114 wide just fits and one of 115 is reported as needing 117.
    const int need = fm.horizontalAdvance(text) + 1 + 1;
    if (need > width)
        out << QString("cut: %1 %2 \"%3\" needs %4, has %5").arg(name, what, text).arg(need).arg(width);
}

// A box of several lines shows at least its first line whole.
void checkTextBox(QAbstractScrollArea* box, QTextDocument* doc, const QString& name, QStringList& out)
{
    // The default font's height is the least a line can count for. Once the document is laid out,
    // a taller first line, one with a larger font for instance, raises it.
    int line = QFontMetrics(doc->defaultFont()).height();
    const QTextLayout* first = doc->firstBlock().layout();
    if (first && first->lineCount() > 0)
        line = qMax(line, int(std::ceil(first->lineAt(0).height())));
    // The document's top margin comes before the first line: a margin of 4 and a line height of
    // 15.2, rounded up to 16, need a viewport 20 high.
    const int need = int(std::ceil(doc->documentMargin())) + line;
    const int has = box->viewport()->height();
    if (has < need)
        out << QString("squeezed: %1 shows %2 of its first line's %3").arg(name).arg(has).arg(need);
}

// Each entry of a tree in its tree column, every expanded node's too, with
// its picture and check box, against the room the view gives its text.
void checkEntries(QTreeView* tree, const QString& name, QStringList& out)
{
    QAbstractItemModel* model = tree->model();
    // A tree position of -1 means the tree is drawn in the column at visual position 0, which need
    // not be logical column 0 once a user has moved the sections.
    const int column = tree->treePosition() >= 0 ? tree->treePosition() : tree->header()->logicalIndex(0);
    if (!model || column < 0 || tree->isColumnHidden(column))
        return;
    // A std::function because the lambda calls itself for each expanded node. It starts at the
    // view's root index, so with a root set only that part of the model is gone through.
    std::function<void(const QModelIndex&)> entries = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            if (tree->isRowHidden(row, parent))
                continue;
            const QModelIndex i = model->index(row, column, parent);
            // Only a QStyledItemDelegate can be asked for its option; entries drawn by another
            // kind are left out, as are empty texts and those with line breaks.
            auto* delegate = qobject_cast<QStyledItemDelegate*>(tree->itemDelegateForIndex(i));
            const QString text = i.data(Qt::DisplayRole).toString();
            if (delegate && !text.isEmpty() && !text.contains('\n')) {
                QStyleOptionViewItem opt;
                // The order matters: the view fills in its defaults, the rectangle is set, and the
                // delegate then adds what belongs to this entry, such as its text, font, picture
                // and check box. The room below depends on all of it.
                ViewAccess::init(tree, &opt);
                opt.rect = tree->visualRect(i);
                DelegateAccess::init(delegate, &opt, i);
                const QStyle* style = tree->style();
                // Qt's common style keeps this margin on both sides of an item's text. With a
                // frame margin of 2 it is 3, so a text rectangle of 100 leaves 94.
                const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, tree) + 1;
                const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, tree);
                const int has = room.width() - 2 * margin;
                const QFontMetrics fm(opt.font);
                const int need = fm.horizontalAdvance(opt.text);
                // An entry the view wraps is whole when its lines fit the row's height.
                const bool wraps = opt.features & QStyleOptionViewItem::WrapText;
                // The height of 100000 stands for no limit, so the width alone decides where the
                // lines break and their total height can be compared with the row's.
                const bool cut = wraps ? fm.boundingRect(QRect(0, 0, has, 100000), Qt::TextWordWrap, opt.text).height() >
                                             room.height()
                                       : need > has;
                if (cut)
                    out << QString("cut: %1 entry \"%2\" needs %3, has %4").arg(name, text).arg(need).arg(has);
            }
            // QTreeView keeps the expanded state, and the children hang, on the index in column 0,
            // whichever column the tree is drawn in.
            const QModelIndex node = model->index(row, 0, parent);
            if (tree->isExpanded(node))
                entries(node);
        }
    };
    entries(tree->rootIndex());
}

// Whether the view's delegate draws the cell's text whole in the room the
// style gives it (a wrapped text by the row's height); the fault line if not.
QString cutCell(QAbstractItemView* view, const QModelIndex& i, const QRect& rect)
{
    auto* delegate = qobject_cast<QStyledItemDelegate*>(view->itemDelegateForIndex(i));
    const QString text = i.data(Qt::DisplayRole).toString();
    // A cell with a widget set on it shows that widget, which the walk reaches as a child of the
    // viewport. Cells with line breaks or a delegate of another kind are not judged either.
    if (!delegate || text.isEmpty() || text.contains('\n') || view->indexWidget(i))
        return {};
    QStyleOptionViewItem opt;
    ViewAccess::init(view, &opt);
    opt.rect = rect;
    DelegateAccess::init(delegate, &opt, i);
    const QStyle* style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, view) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    const int has = room.width() - 2 * margin;
    const QFontMetrics fm(opt.font);
    const int need = fm.horizontalAdvance(opt.text);
    // A wrapped text is whole when its lines fit the row's height and no word
    // is wider than the room (the delegate elides such a line).
    const bool wraps = opt.features & QStyleOptionViewItem::WrapText;
    const QRect lines = fm.boundingRect(QRect(0, 0, has, 100000), Qt::TextWordWrap, opt.text);
    // Unlike the tree check, this also compares the font's height with the room when nothing
    // wraps, so a row too low for its text is a fault even if the width suffices.
    const bool cut = wraps ? lines.height() > room.height() || lines.width() > has
                           : need > has || fm.height() > room.height();
    return cut ? QString("\"%1\" needs %2x%3, has %4x%5").arg(text).arg(need).arg(fm.height()).arg(has).arg(room.height())
               : QString();
}

// The cells of a table or list that its view shows now, against the room its
// delegate gives their text.
void checkCells(QAbstractItemView* view, const QString& name, QStringList& out)
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QRect shown = view->viewport()->rect();
    auto* table = qobject_cast<QTableView*>(view);
    auto* list = qobject_cast<QListView*>(view);
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < model->rowCount(root); ++row) {
        if ((table && table->isRowHidden(row)) || (list && list->isRowHidden(row)))
            continue;
        // A list view shows one column of its model, its model column, while a table shows all
        // that are not hidden.
        const int columns = list ? 1 : model->columnCount(root);
        for (int column = 0; column < columns; ++column) {
            const int c = list ? list->modelColumn() : column;
            if (table && table->isColumnHidden(c))
                continue;
            const QModelIndex i = model->index(row, c, root);
            QRect rect = view->visualRect(i);
            // Cells scrolled out of sight are skipped. A cell partly in sight is measured by its
            // whole rectangle, except for a list's right edge below.
            if (!rect.isValid() || !rect.intersects(shown))
                continue;
            // A list lays an entry out at its own width: what lies beyond the
            // viewport is cut unless the view scrolls sideways to it.
            if (list && !view->horizontalScrollBar()->isVisible())
                rect.setRight(qMin(rect.right(), shown.right()));
            const QString fault = cutCell(view, i, rect);
            if (!fault.isEmpty())
                out << QString("cut: %1 cell %2,%3 %4").arg(name).arg(row).arg(c).arg(fault);
        }
    }
}

// The captions of a header's shown sections against their room: the text and
// the header's margin each side, the sort arrow where it shows.
void checkHeader(QHeaderView* header, const QString& name, QStringList& out)
{
    QAbstractItemModel* model = header->model();
    if (!model || !header->isVisible())
        return;
    const QFontMetrics fm(header->font());
    // The header margin counts on both sides: with a margin of 4 a caption of 50 needs 58. A sort
    // arrow of 12 on that section adds itself and one more margin, giving 74.
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text = model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        const int has = header->sectionSize(section);
        int need = textWidth(fm, text) + 2 * margin;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
        // A section's size is its width in a horizontal header but its height in a vertical one,
        // where the font's height is what must fit.
        if (header->orientation() == Qt::Horizontal ? need > has : fm.height() > has)
            out << QString("clipped: %1 section \"%2\" needs %3, has %4").arg(name, text).arg(need).arg(has);
    }
}

// The widget less the scroll bars of its own that are shown.
QSize viewOf(QWidget* w)
{
    // A scroll area's viewport is already clear of its frame and scroll bars. For other widgets
    // the shown bars are taken off: 200x100 with a vertical bar 15 wide leaves 185x100.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        return area->viewport()->size();
    QSize view = w->size();
    for (QScrollBar* bar : w->findChildren<QScrollBar*>()) {
        if (!bar->isVisibleTo(w))
            continue;
        if (bar->orientation() == Qt::Vertical)
            view.rwidth() -= bar->width();
        else
            view.rheight() -= bar->height();
    }
    return view;
}

// A scroll area's bar is returned even while hidden, so that the caller can report it as such; of
// another widget's bars only a shown one is. Null when there is none.
QScrollBar* barOf(QWidget* w, Qt::Orientation o)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w))
        return o == Qt::Horizontal ? area->horizontalScrollBar() : area->verticalScrollBar();
    for (QScrollBar* bar : w->findChildren<QScrollBar*>())
        if (bar->orientation() == o && bar->isVisibleTo(w))
            return bar;
    return nullptr;
}

// What a view shows is whole or in reach: a scroll area's content larger than
// its viewport is reached by its scroll bars, shown and enabled; a widget
// that paints content of its own and declares its size (ui::kPaintedContentSize)
// shows it whole or has scroll bars of its own whose range covers the rest.
void checkReach(QWidget* w, const QString& name, QStringList& out)
{
    const QSize content = ui::paintedContentSize(w);
    const QSize view = viewOf(w);
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const char* way = o == Qt::Horizontal ? "across" : "down";
        // An invalid content size counts as nothing declared and leaves nothing beyond the view,
        // so only the scroll area test further down can then report a fault.
        const int beyond = !content.isValid() ? 0
                           : o == Qt::Horizontal ? content.width() - view.width()
                                                 : content.height() - view.height();
        QScrollBar* bar = barOf(w, o);
        const int range = bar ? bar->maximum() - bar->minimum() : 0;
        const bool usable = bar && bar->isVisible() && bar->isEnabled();
        // The bar's range must cover what does not fit: content 500 wide in a view of 300 has 200
        // beyond, which a range of 200 reaches and one of 150 does not. Without declared content,
        // a scroll area's range above 0 itself says there is more to see.
        if (beyond > 0 && (!usable || range < beyond))
            out << QString("unreachable: %1 paints %2x%3 in a view of %4x%5; %6 scrolls %7 of %8 %9")
                       .arg(name)
                       .arg(content.width())
                       .arg(content.height())
                       .arg(view.width())
                       .arg(view.height())
                       .arg(!bar ? QString("nothing") : usable ? QString("its scroll bar") : QString("no shown bar"))
                       .arg(usable ? range : 0)
                       .arg(beyond)
                       .arg(way);
        else if (!content.isValid() && qobject_cast<QAbstractScrollArea*>(w) && range > 0 && !usable)
            out << QString("unreachable: %1 has %2 px more %3 than it shows, its scroll bar is %4")
                       .arg(name)
                       .arg(range)
                       .arg(way, bar->isVisible() ? "disabled" : "hidden");
    }
}

void visit(QWidget* w, QWidget* top, const QStringList& allowed, QStringList& out)
{
    const QString name = pathOf(w, top);
    // These tests judge where the form put the widget. The window itself is spared the parent
    // test, since its position is on the screen and not within a parent.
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
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        checkLineEdit(e, name, out);
    // A chain of its own, because the one above has already used up its single match for labels
    // and buttons, which need this check as well.
    if (auto* l = qobject_cast<QLabel*>(w))
        checkDrawable(l->text(), l->font(), name, out);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        checkDrawable(b->text(), b->font(), name, out);
    if (auto* t = qobject_cast<QTextEdit*>(w))
        checkTextBox(t, t->document(), name, out);
    else if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        checkTextBox(t, t->document(), name, out);
    if (auto* tree = qobject_cast<QTreeView*>(w))
        checkEntries(tree, name, out);
    else if (qobject_cast<QTableView*>(w) || qobject_cast<QListView*>(w))
        checkCells(static_cast<QAbstractItemView*>(w), name, out);
    if (auto* header = qobject_cast<QHeaderView*>(w))
        checkHeader(header, name, out);
    checkReach(w, name, out);

    QList<QWidget*> shown;
    // Hidden children are left out with all that is in them, the pages of unselected tabs among
    // them, and so are windows of their own, which are placed on the screen.
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!c->isWindow() && c->isVisible())
            shown << c;
    if (w->objectName() != QLatin1String("qt_scrollarea_viewport")) {
        for (int i = 0; i < shown.size(); ++i) {
            QWidget* a = shown[i];
            // A plain name in the allowed list frees a widget from the overlap test against all
            // its siblings; an "a|b" entry frees just that pair, in either order.
            if (isQtPart(a) || allowed.contains(a->objectName()))
                continue;
            for (int j = i + 1; j < shown.size(); ++j) {
                QWidget* b = shown[j];
                if (isQtPart(b) || allowed.contains(b->objectName()) ||
                    allowed.contains(a->objectName() + '|' + b->objectName()) ||
                    allowed.contains(b->objectName() + '|' + a->objectName()))
                    continue;
                // Widgets that merely touch share no pixel and pass: one covering x 0 to 99 beside
                // one starting at 100 is no overlap.
                const QRect both = a->geometry().intersected(b->geometry());
                if (both.width() > 0 && both.height() > 0)
                    out << QString("overlaps: %1 %2 and %3 %4")
                               .arg(pathOf(a, top), rectText(a->geometry()), pathOf(b, top), rectText(b->geometry()));
            }
        }
    }
    // Widgets allowed to overlap are still visited; the list spares them the overlap test alone.
    for (QWidget* c : shown)
        visit(c, top, allowed, out);
}

}  // namespace

// A missing or hidden window is itself a fault. With a hidden window no child counts as visible,
// so the walk would skip the contents and could come back empty without having checked them.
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

// Faults of the tabs as found come first and without a heading, then those of each other tab
// headed "[caption] ". One bar is gone through at a time, with the others left on the tab they
// have, so combinations of tabs are not tried.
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
            // A real click rather than a call that sets the index: a tab that a user cannot hit
            // then shows up as not reached. The events are run so that the new page is laid out
            // before it is measured.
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
        // Goes back the way it came, by a click, so that the window reacts as it does to a user
        // and the next bar is checked from the starting tab. An empty bar has index -1 and nothing
        // to return to.
        if (before >= 0 && bar->currentIndex() != before)
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(before).center());
    }
    // Takes out lines that are equal in full, heading included. A fault outside the tab pages
    // therefore still appears once plain and once for each tab caption.
    out.removeDuplicates();
    return out;
}
