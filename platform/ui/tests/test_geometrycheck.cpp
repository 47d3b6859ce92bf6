// The geometry check on small forms: each kind of fault found and named, a
// sound form passes, frames stacked on purpose pass when named; values cut by
// their boxes and painted pages out of reach found the same way.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QListWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "GeometryCheck.h"
#include "PaintedContent.h"

namespace {

// QApplication keeps a reference to argc and uses argv as long as it lives, so these stand at
// namespace scope and not inside app().
int argc = 1;
char arg0[] = "test_geometrycheck";
char* argv[] = {arg0, nullptr};
QApplication& app()
{
    // A process can hold only one application object, so one that exists already is taken over.
    // The pointer is static: later tests get the same object, and it is not deleted here. Each
    // test calls app() before it makes its first widget, since Qt aborts on a widget made without
    // an application.
    static QApplication* a = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *a;
}

// Places a child at fixed pixels, with no layout to correct a bad size or position, which is what
// lets a case build a fault on purpose. The parent owns the widget. The name matters: the expected
// fault lines spell out the path of object names from the form down.
template <class T>
T* make(QWidget* parent, const char* name, QRect r)
{
    auto* w = new T(parent);
    w->setObjectName(name);
    w->setGeometry(r);
    return w;
}

// A view that paints a page of its own, declared as the painting widgets do;
// scrolled by a bar of its own when given one.
QWidget* paintedPage(QWidget* parent, QRect r, QSize page, int barRange = -1)
{
    auto* w = make<QWidget>(parent, "vwPage", r);
    ui::setPaintedContentSize(w, page);
    // A negative range means no bar at all; 0 would still make one, with nowhere to scroll.
    if (barRange >= 0) {
        auto* bar = new QScrollBar(Qt::Horizontal, w);
        bar->setObjectName("hscPage");
        // The bar lies over the lowest 16 pixels and so takes them from the view: a page widget of
        // 200x200 keeps 200x184. That is why a page 190 high is out of reach there although it is
        // lower than the widget, while one 100 high fits.
        bar->setGeometry(0, r.height() - 16, r.width(), 16);
        // The range has to cover the page's width less the view's. For a page 600 wide in a view
        // of 200 that is 400, so the case with 400 is sound and the one with 300 leaves the last
        // 100 pixels out of reach.
        bar->setRange(0, barRange);
    }
    return w;
}

QString lines(int n)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QString("line %1").arg(i);
    return l.join('\n');
}

struct Case {
    const char* name;
    std::function<void(QWidget*)> build;
    // Passed on to geometryFaults: a single name excuses the overlap of that widget, as "fraB"
    // does, and two names joined by "|" excuse that pair.
    QStringList allowed;
    QString fault;  // a part of the one expected fault line; empty: sound
};

}  // namespace

// Each case builds its widgets on an empty form and expects either no fault or exactly one. A
// faulty case must therefore be sound in every other respect: a second fault, even a true one,
// fails it. Many cases have a sound twin that differs in one size or setting, which shows that the
// check does not simply report everything.
TEST(GeometryCheck, FindsEachKindOfFaultAndPassesASoundForm)
{
    app();
    const Case cases[] = {
        {"sound form",
         [](QWidget* f) {
             make<QLabel>(f, "lblName", {10, 10, 120, 24})->setText("Name:");
             make<QPushButton>(f, "cmdOK", {10, 40, 100, 30})->setText("OK");
             make<QCheckBox>(f, "chkOn", {10, 80, 120, 24})->setText("On");
             make<QRadioButton>(f, "optOff", {10, 110, 120, 24})->setText("Off");
             auto* g = make<QGroupBox>(f, "fraGroup", {150, 10, 200, 100});
             g->setTitle("Settings");
             make<QLabel>(g, "lblInner", {10, 30, 100, 24})->setText("Inner");
             make<QComboBox>(f, "cboKind", {10, 140, 200, 28})->addItems({"QSQLITE", "PostgreSQL Unicode"});
         },
         {},
         ""},
        {"outside its parent",
         [](QWidget* f) {
             auto* g = make<QGroupBox>(f, "fraGroup", {10, 10, 200, 100});
             // The label runs from 150 to 250 in a group 200 wide, so 50 pixels stick out. It has
             // no text, which keeps a clipped caption from adding a second fault.
             make<QLabel>(g, "lblWide", {150, 30, 100, 24});
         },
         {},
         "outside: form/fraGroup/lblWide"},
        {"no size", [](QWidget* f) { make<QLabel>(f, "lblNone", {10, 10, 0, 20}); }, {}, "empty: form/lblNone"},
        {"overlapping siblings",
         [](QWidget* f) {
             make<QFrame>(f, "fraA", {10, 10, 100, 100});
             // The frames share the square from 60 to 110 both ways. The pair must give one line,
             // under the first frame's name, and not one for each frame.
             make<QFrame>(f, "fraB", {60, 60, 100, 100});
         },
         {},
         "overlaps: form/fraA"},
        {"frames stacked on purpose",
         [](QWidget* f) {
             make<QFrame>(f, "fraA", {10, 10, 100, 100});
             make<QFrame>(f, "fraB", {10, 10, 100, 100});
         },
         {"fraB"},
         ""},
        {"a pair stacked on purpose, another overlap not",
         [](QWidget* f) {
             // The allowed pair is written fraB|fraA although fraA is made first, so the order of
             // the names must not matter. Only the overlap of fraC and fraD, from 250 to 300, is
             // left to report.
             make<QFrame>(f, "fraA", {10, 10, 100, 100});
             make<QFrame>(f, "fraB", {10, 10, 100, 100});
             make<QFrame>(f, "fraC", {200, 10, 100, 100});
             make<QFrame>(f, "fraD", {250, 10, 100, 100});
         },
         {"fraB|fraA"},
         "overlaps: form/fraC"},
        {"a hidden sibling does not count",
         [](QWidget* f) {
             make<QFrame>(f, "fraA", {10, 10, 100, 100});
             // A child hidden explicitly stays hidden when its form is shown later, so fraB is
             // still out of sight when the check runs.
             make<QFrame>(f, "fraB", {10, 10, 100, 100})->hide();
         },
         {},
         ""},
        {"label text cut",
         [](QWidget* f) { make<QLabel>(f, "lblCut", {10, 10, 20, 24})->setText("Search By"); },
         {},
         "clipped: form/lblCut \"Search By\""},
        {"wrapped label too low",
         [](QWidget* f) {
             // The six words need more than one line at a width of 60, and a height of 20 has no
             // room for the second. The fault is in the height, not the width.
             auto* l = make<QLabel>(f, "lblWrap", {10, 10, 60, 20});
             l->setWordWrap(true);
             l->setText("one two three four five six");
         },
         {},
         "clipped: form/lblWrap"},
        {"button caption cut",
         [](QWidget* f) { make<QPushButton>(f, "cmdDelete", {10, 10, 30, 30})->setText("Delete Field"); },
         {},
         "clipped: form/cmdDelete \"Delete Field\""},
        {"option squeezed",
         [](QWidget* f) { make<QRadioButton>(f, "optOff", {10, 10, 3, 24})->setText("Off"); },
         {},
         "clipped: form/optOff \"Off\""},
        {"check box caption cut",
         [](QWidget* f) { make<QCheckBox>(f, "chkAuto", {10, 10, 40, 24})->setText("Auto-Complete"); },
         {},
         "clipped: form/chkAuto"},
        {"group title cut",
         [](QWidget* f) { make<QGroupBox>(f, "fraStyle", {10, 10, 30, 60})->setTitle("Style Elements"); },
         {},
         "clipped: form/fraStyle title \"Style Elements\""},
        {"choice of a box cut",
         [](QWidget* f) {
             auto* c = make<QComboBox>(f, "cboDriver", {10, 10, 60, 28});
             c->addItems({"QSQLITE", "PostgreSQL Unicode"});
             // Makes the long entry the one on show. The expected line names this entry, not the
             // short one at index 0.
             c->setCurrentIndex(1);
         },
         {},
         "clipped: form/cboDriver \"PostgreSQL Unicode\""},
        {"a blank after a group title is not measured",
         [](QWidget* f) {
             // The style gives the title the room of its glyphs, less than the advance of its last blank.
             make<QGroupBox>(f, "fraPages", {10, 10, 300, 60})->setTitle("Letterhead Appears on: ");
         },
         {},
         ""},
        {"tab bar too low for its tabs",
         [](QWidget* f) {
             auto* t = make<QTabBar>(f, "TabStrip1", {10, 10, 300, 4});
             t->addTab("Users");
         },
         {},
         "clipped: form/TabStrip1 tab \"Users\""},
        {"sound values and views",
         [](QWidget* f) {
             // The boxes here are roomy counterparts of the cut ones in the cases that follow: the
             // same "Springfield" fits in 200 pixels here and is cut in 50 there.
             make<QLineEdit>(f, "txtCity", {10, 10, 200, 24})->setText("Springfield");
             make<QLineEdit>(f, "txtZip", {10, 40, 200, 24})->setPlaceholderText("Zip code");
             auto* c = make<QComboBox>(f, "cboType", {220, 10, 170, 28});
             c->setEditable(true);
             c->setEditText("Physician");
             make<QSpinBox>(f, "spnCopies", {220, 40, 80, 28})->setValue(12);
             make<QPlainTextEdit>(f, "txtAddress", {10, 70, 200, 50})->setPlainText("12 Main Street");
             auto* t = make<QTreeWidget>(f, "tvwDocs", {10, 130, 200, 80});
             t->setHeaderHidden(true);
             new QTreeWidgetItem(t, QStringList{"Visit"});
             // Larger than its view, reached by its bars.
             auto* area = make<QScrollArea>(f, "scrSheet", {220, 80, 170, 100});
             auto* sheet = new QWidget;
             // The sheet is larger than the area both ways, yet sound, because the area's bars
             // appear as needed by default. setWidget makes the area the sheet's owner.
             sheet->resize(400, 400);
             area->setWidget(sheet);
             // The page of 160x90 fits within the widget's 170x100, so it needs no bar.
             paintedPage(f, {220, 190, 170, 100}, {160, 90});
         },
         {},
         ""},
        {"value of a line edit cut",
         [](QWidget* f) { make<QLineEdit>(f, "txtCity", {10, 10, 50, 24})->setText("Springfield"); },
         {},
         "cut: form/txtCity value \"Springfield\""},
        {"placeholder of an empty line edit cut",
         [](QWidget* f) { make<QLineEdit>(f, "txtCity", {10, 10, 50, 24})->setPlaceholderText("City or town"); },
         {},
         "cut: form/txtCity placeholder \"City or town\""},
        {"line edit lower than its text",
         [](QWidget* f) { make<QLineEdit>(f, "txtCity", {10, 10, 200, 10})->setText("Springfield"); },
         {},
         "squeezed: form/txtCity"},
        {"value of an editable combo box cut",
         [](QWidget* f) {
             auto* c = make<QComboBox>(f, "cboType", {10, 10, 70, 28});
             // The inner line edit exists only once the box is editable; before that lineEdit()
             // returns null. It is named here so that the expected path can end in txtType.
             c->setEditable(true);
             c->lineEdit()->setObjectName("txtType");
             c->setEditText("Physician Assistant");
         },
         {},
         "cut: form/cboType/txtType value \"Physician Assistant\""},
        {"value of a spin box cut",
         [](QWidget* f) {
             auto* s = make<QSpinBox>(f, "spnCopies", {10, 10, 40, 28});
             // The range must be widened before the value is set: a spin box stops at 99 by
             // default and would cut 123456789 down to that, which fits. The last part of the
             // expected path is the name Qt gives the box's inner line edit.
             s->setRange(0, 999999999);
             s->setValue(123456789);
         },
         {},
         "cut: form/spnCopies/qt_spinbox_lineedit value \"123456789\""},
        {"box of several lines lower than a line",
         [](QWidget* f) { make<QPlainTextEdit>(f, "txtAddress", {10, 10, 200, 14}); },
         {},
         "squeezed: form/txtAddress"},
        {"rich text box lower than its first line",
         [](QWidget* f) { make<QTextEdit>(f, "txtNote", {10, 10, 200, 30})->setHtml("<p style='font-size:24pt'>Big</p>"); },
         {},
         "squeezed: form/txtNote"},
        {"tree entry cut",
         [](QWidget* f) {
             auto* t = make<QTreeWidget>(f, "tvwDocs", {10, 10, 90, 80});
             t->setHeaderHidden(true);
             auto* top = new QTreeWidgetItem(t, QStringList{"Visit"});
             new QTreeWidgetItem(top, QStringList{"Springfield Orthopaedics"});
             // Brings the child entry into sight. The later case with the same tree left collapsed
             // expects no fault, so only entries on show count.
             t->expandAll();
         },
         {},
         "cut: form/tvwDocs entry \"Springfield Orthopaedics\""},
        {"entry wrapped over the lines its row holds",
         [](QWidget* f) {
             auto* t = make<QTreeWidget>(f, "tvwDocs", {10, 10, 140, 120});
             t->setHeaderHidden(true);
             t->setRootIsDecorated(false);
             t->setWordWrap(true);
             auto* notice = new QTreeWidgetItem(t, QStringList{"There are no documents to be delivered"});
             // The hint makes the row four text lines high, enough for the notice wrapped at this
             // width. The next case gives the same row a single line and expects the cut.
             notice->setSizeHint(0, QSize(120, 4 * t->fontMetrics().height()));
         },
         {},
         ""},
        {"entry wrapped beyond its row",
         [](QWidget* f) {
             auto* t = make<QTreeWidget>(f, "tvwDocs", {10, 10, 140, 120});
             t->setHeaderHidden(true);
             t->setRootIsDecorated(false);
             t->setWordWrap(true);
             auto* notice = new QTreeWidgetItem(t, QStringList{"There are no documents to be delivered"});
             notice->setSizeHint(0, QSize(120, t->fontMetrics().height()));
         },
         {},
         "cut: form/tvwDocs entry \"There are no documents to be delivered\""},
        {"entry of a collapsed node not in sight",
         [](QWidget* f) {
             // The same tree as in the cut entry's case, but without expandAll(): the long entry
             // is never drawn, so it cannot be cut.
             auto* t = make<QTreeWidget>(f, "tvwDocs", {10, 10, 90, 80});
             t->setHeaderHidden(true);
             auto* top = new QTreeWidgetItem(t, QStringList{"Visit"});
             new QTreeWidgetItem(top, QStringList{"Springfield Orthopaedics"});
         },
         {},
         ""},
        {"table cell elided",
         [](QWidget* f) {
             auto* t = make<QTableWidget>(f, "gridNip_0", {10, 10, 200, 120});
             t->setColumnCount(1);
             t->setRowCount(1);
             // The caption is short enough for a column of 60, so that only the cell's text is at
             // fault.
             t->setHorizontalHeaderLabels({"Rhy"});
             t->setItem(0, 0, new QTableWidgetItem("Irregularly irregular"));
             t->setColumnWidth(0, 60);
         },
         {},
         "cut: form/gridNip_0 cell 0,0 \"Irregularly irregular\""},
        {"table column caption clipped",
         [](QWidget* f) {
             auto* t = make<QTableWidget>(f, "gridNip_0", {10, 10, 200, 120});
             t->setColumnCount(1);
             t->setRowCount(1);
             t->setHorizontalHeaderLabels({"Rhythm of the heart"});
             // The table has no items, so the narrow column can cut only its caption. The header
             // has no object name set here, and the expected path shows its class instead.
             t->setColumnWidth(0, 40);
         },
         {},
         "clipped: form/gridNip_0/QHeaderView section \"Rhythm of the heart\""},
        {"list entry cut",
         [](QWidget* f) {
             auto* l = make<QListWidget>(f, "lstTypes", {10, 10, 60, 120});
             l->addItem("Irregularly irregular");
             // With the bar off and eliding on, the entry ends in an ellipsis. It must be reported
             // once, as cut, and not as unreachable too.
             l->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             l->setTextElideMode(Qt::ElideRight);
         },
         {},
         "cut: form/lstTypes cell 0,0"},
        {"sound table and list",
         [](QWidget* f) {
             auto* t = make<QTableWidget>(f, "gridNip_0", {10, 10, 300, 120});
             t->setColumnCount(2);
             t->setRowCount(2);
             // The first column is only 20 wide, but its caption is empty and its cells have no
             // items, so there is nothing in it to cut.
             t->setHorizontalHeaderLabels({"", "Rhythm"});
             t->setItem(0, 1, new QTableWidgetItem("Regular"));
             t->setItem(1, 1, new QTableWidgetItem("Irregular"));
             t->setColumnWidth(0, 20);
             t->setColumnWidth(1, 150);
             make<QListWidget>(f, "lstTypes", {10, 140, 200, 100})->addItem("Irregular");
         },
         {},
         ""},
        {"scroll area with its bar off",
         [](QWidget* f) {
             auto* area = make<QScrollArea>(f, "scrSheet", {10, 10, 170, 100});
             auto* sheet = new QWidget;
             // Only the width is too large: 400 against 170. The height of 80 fits, so the
             // horizontal bar switched off below is the one cause.
             sheet->resize(400, 80);
             area->setWidget(sheet);
             area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
         },
         {},
         "unreachable: form/scrSheet"},
        {"text box whose lines run below it without a bar",
         [](QWidget* f) {
             auto* t = make<QTextEdit>(f, "txtNote", {10, 10, 200, 60});
             // Twenty lines cannot fit in a height of 60. They are short enough for the width, so
             // the missing vertical bar is the only fault.
             t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
             t->setPlainText(lines(20));
         },
         {},
         "unreachable: form/txtNote"},
        {"painted page wider than its view",
         [](QWidget* f) { paintedPage(f, {10, 10, 200, 200}, {600, 100}); },
         {},
         "unreachable: form/vwPage paints 600x100"},
        {"painted page reached by a bar of its own",
         [](QWidget* f) { paintedPage(f, {10, 10, 200, 200}, {600, 100}, 400); },
         {},
         ""},
        {"painted page whose bar stops short",
         [](QWidget* f) { paintedPage(f, {10, 10, 200, 200}, {600, 100}, 300); },
         {},
         "unreachable: form/vwPage"},
        {"painted page whose bar is off",
         [](QWidget* f) { paintedPage(f, {10, 10, 200, 200}, {600, 100}, 400)->findChild<QScrollBar*>()->setEnabled(false); },
         {},
         "unreachable: form/vwPage"},
        {"painted page taller than the room its bar leaves",
         [](QWidget* f) { paintedPage(f, {10, 10, 200, 200}, {600, 190}, 400); },
         {},
         "unreachable: form/vwPage"},
        {"caption no font draws",
         [](QWidget* f) { make<QLabel>(f, "lblMark", {10, 10, 200, 24})->setText(QString("Mark ") + QChar(0xE000)); },
         {},
         "undrawable: form/lblMark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new form for each case, destroyed with its children at the end of the round, so no
        // widget carries over into the next.
        auto form = std::make_unique<QWidget>();
        form->setObjectName("form");
        form->resize(400, 300);
        // The children have to be there before show(): a child added to a window already shown
        // stays hidden until shown itself, and the check passes over hidden widgets.
        c.build(form.get());
        form->show();
        // Positions, header sections and scroll bar ranges settle only as the window comes up, so
        // the check waits for that. A failure here ends the whole test, not just this case.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        const QStringList faults = geometryFaults(form.get(), c.allowed);
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        } else {
            // Also guards the next line, which would read past the end of an empty list.
            ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
            // Only the start is compared, so a case can leave out the tail of the line, such as
            // the caption of the wrapped label.
            EXPECT_TRUE(faults[0].startsWith(c.fault)) << faults[0].toStdString();
        }
    }
}

TEST(GeometryCheck, AWindowNotShownIsAFault)
{
    app();
    QWidget form;
    form.setObjectName("form");
    // The whole list is compared: a window not shown gives this one line and nothing else.
    EXPECT_EQ(geometryFaults(&form), QStringList{"not shown: form"});
}

TEST(GeometryCheck, EveryTabIsReachedByAClickAndChecked)
{
    app();
    QWidget form;
    form.setObjectName("form");
    form.resize(400, 300);
    auto* tabs = make<QTabWidget>(&form, "tabMain", {10, 10, 380, 280});
    // The pages are made without a parent; addTab hands them to the tab widget, which the form
    // owns.
    auto* first = new QWidget;
    first->setObjectName("pageFirst");
    make<QLabel>(first, "lblFine", {10, 10, 200, 24})->setText("Fine");
    auto* second = new QWidget;
    second->setObjectName("pageSecond");
    make<QLabel>(second, "lblCut", {10, 10, 20, 24})->setText("Search By");
    tabs->addTab(first, "First");
    tabs->addTab(second, "Second");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The first tab is current, so the cut label on the second page is out of sight and the plain
    // check finds nothing.
    EXPECT_TRUE(geometryFaults(&form).isEmpty());
    const QStringList faults = geometryFaultsOnEveryTab(&form);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    // The line is headed by the caption of the tab it was found on. The comparison stops after
    // tabMain/, because Qt puts a container of its own between the tab widget and its pages.
    EXPECT_TRUE(faults[0].startsWith("[Second] clipped: form/tabMain/")) << faults[0].toStdString();
    // Going through the tabs must leave the one that was current before in front again.
    EXPECT_EQ(tabs->currentIndex(), 0);
}
