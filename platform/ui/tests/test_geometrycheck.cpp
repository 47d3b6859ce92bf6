// The geometry check on small forms: each kind of fault found and named, a
// sound form passes, frames stacked on purpose pass when named.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "GeometryCheck.h"

namespace {

int argc = 1;
char arg0[] = "test_geometrycheck";
char* argv[] = {arg0, nullptr};
QApplication& app()
{
    static QApplication* a = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *a;
}

template <class T>
T* make(QWidget* parent, const char* name, QRect r)
{
    auto* w = new T(parent);
    w->setObjectName(name);
    w->setGeometry(r);
    return w;
}

struct Case {
    const char* name;
    std::function<void(QWidget*)> build;
    QStringList allowed;
    QString fault;  // a part of the one expected fault line; empty: sound
};

}  // namespace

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
             make<QLabel>(g, "lblWide", {150, 30, 100, 24});
         },
         {},
         "outside: form/fraGroup/lblWide"},
        {"no size", [](QWidget* f) { make<QLabel>(f, "lblNone", {10, 10, 0, 20}); }, {}, "empty: form/lblNone"},
        {"overlapping siblings",
         [](QWidget* f) {
             make<QFrame>(f, "fraA", {10, 10, 100, 100});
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = std::make_unique<QWidget>();
        form->setObjectName("form");
        form->resize(400, 300);
        c.build(form.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        const QStringList faults = geometryFaults(form.get(), c.allowed);
        if (c.fault.isEmpty()) {
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        } else {
            ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
            EXPECT_TRUE(faults[0].startsWith(c.fault)) << faults[0].toStdString();
        }
    }
}

TEST(GeometryCheck, AWindowNotShownIsAFault)
{
    app();
    QWidget form;
    form.setObjectName("form");
    EXPECT_EQ(geometryFaults(&form), QStringList{"not shown: form"});
}

TEST(GeometryCheck, EveryTabIsReachedByAClickAndChecked)
{
    app();
    QWidget form;
    form.setObjectName("form");
    form.resize(400, 300);
    auto* tabs = make<QTabWidget>(&form, "tabMain", {10, 10, 380, 280});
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
    EXPECT_TRUE(geometryFaults(&form).isEmpty());
    const QStringList faults = geometryFaultsOnEveryTab(&form);
    ASSERT_EQ(faults.size(), 1) << faults.join('\n').toStdString();
    EXPECT_TRUE(faults[0].startsWith("[Second] clipped: form/tabMain/")) << faults[0].toStdString();
    EXPECT_EQ(tabs->currentIndex(), 0);
}
