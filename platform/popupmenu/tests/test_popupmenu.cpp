// The popup-menu component: numbering, positions, store and restore, scripted
// answers, voice-style key navigation of the open menu, and the real menu
// chosen by its keys over owner windows that close and go.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "KZVMenu.h"
#include "MenuKeys.h"
#include "ui.h"

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace {
// Exam > (Knee | - | Hip > Left), Plan
void fill(KZVMenu& m)
{
    const long exam = m.addItem("Exam", "", 1, 0, true, false, true, "1");
    m.addItem("Knee", "", 2, exam, true, false, true, "2");
    m.addItem("-", "", 3, exam, true, false, true, "3");
    const long hip = m.addItem("Hip", "", 4, exam, true, false, true, "4");
    m.addItem("Left", "", 5, hip, true, false, true, "5");
    m.addItem("Plan", "", 6, 0, true, false, true, "6");
}
}  // namespace

TEST(KZVMenu, NumbersPositionsAndStore)
{
    KZVMenu m;
    fill(m);
    EXPECT_EQ(m.itemCount(), 6);
    EXPECT_EQ(m.parentOf(2), 1);
    EXPECT_EQ(m.keyOf(5), "5");
    EXPECT_TRUE(m.hasSubmenu(1));
    EXPECT_FALSE(m.hasSubmenu(2));
    EXPECT_EQ(m.positionOf(4), 1);  // the separator takes no stroke
    EXPECT_EQ(m.positionOf(6), 1);
    m.store("A");
    m.clear();
    EXPECT_EQ(m.itemCount(), 0);
    EXPECT_FALSE(m.restore("B"));
    EXPECT_TRUE(m.restore("A"));
    EXPECT_EQ(m.captionOf(6), "Plan");
}

TEST(KZVMenu, ScriptedAnswersChooseByCaptions)
{
    KZVMenu m;
    m.setTitle("Insertables");
    fill(m);
    ui::setScriptedAnswers({"Exam|Hip|Left", "<Cancel>", "Exam", "Exam|Nothing"});
    EXPECT_EQ(m.show(0, 0), 5);
    EXPECT_EQ(m.show(0, 0), 0);
    EXPECT_EQ(m.show(0, 0), 0);  // an entry with a submenu is no choice
    EXPECT_EQ(m.show(0, 0), 0);
    const QStringList t = ui::transcript();
    ASSERT_GE(t.size(), 4);
    EXPECT_TRUE(t[0].startsWith("menu\tInsertables\tExam|Plan")) << t[0].toStdString();
    EXPECT_TRUE(t[0].endsWith("Exam|Hip|Left"));
    ui::clearScript();
}

TEST(KZVMenu, KeysDriveTheOpenMenu)
{
    if (ui::isScripted())
        GTEST_SKIP();
    QWidget owner;
    owner.show();
    KZVMenu m;
    m.setOwnerWindow(&owner);
    fill(m);
    QList<long> highlighted;
    QObject::connect(&m, &KZVMenu::ItemHighlight, [&](long i, bool mouse, bool) {
        if (!mouse)
            highlighted << i;
    });
    // Down to Exam, Right into it (Knee highlighted), Down over the separator
    // to Hip, Right (Left highlighted), Enter.
    QTimer::singleShot(50, [&] {
        m.sendKey(Qt::Key_Down);
        m.sendKey(Qt::Key_Right);
        QTimer::singleShot(50, [&] {
            m.sendKey(Qt::Key_Down);
            m.sendKey(Qt::Key_Right);
            QTimer::singleShot(50, [&] { m.sendKey(Qt::Key_Return); });
        });
    });
    QTimer::singleShot(3000, [&] {
        if (QMenu* open = m.activeMenu())
            open->close();
    });
    EXPECT_EQ(m.show(0, 0), 5);
    EXPECT_TRUE(highlighted.contains(4));
    EXPECT_FALSE(m.isShown());
}

TEST(KZVMenu, EachLevelIsMadeWhenFirstOpened)
{
    if (ui::isScripted())
        GTEST_SKIP();
    QWidget owner;
    owner.show();
    KZVMenu m;
    m.setOwnerWindow(&owner);
    fill(m);
    auto captions = [](QMenu* menu) {
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? QString("-") : a->text());
        return out;
    };
    auto subOf = [](QMenu* menu, const QString& caption) -> QMenu* {
        for (QAction* a : menu->actions())
            if (a->text() == caption)
                return a->menu();
        return nullptr;
    };
    QStringList top, examBefore, examAfter, hipBefore, hipAfter;
    QTimer::singleShot(50, [&] {
        QMenu* root = m.activeMenu();
        if (!root)
            return;
        top = captions(root);
        QMenu* exam = subOf(root, "Exam");
        if (!exam)
            return;
        examBefore = captions(exam);
        m.sendKey(Qt::Key_Down);
        m.sendKey(Qt::Key_Right);
        QTimer::singleShot(50, [&, exam] {
            examAfter = captions(exam);
            if (QMenu* hip = subOf(exam, "Hip")) {
                hipBefore = captions(hip);
                m.sendKey(Qt::Key_Down);
                m.sendKey(Qt::Key_Right);
                QTimer::singleShot(50, [&, hip] {
                    hipAfter = captions(hip);
                    m.sendKey(Qt::Key_Return);
                });
            }
        });
    });
    QTimer::singleShot(3000, [&] {
        if (QMenu* open = m.activeMenu())
            open->close();
    });
    EXPECT_EQ(m.show(0, 0), 5);
    EXPECT_EQ(top, (QStringList{"Exam", "Plan"}));
    EXPECT_TRUE(examBefore.isEmpty());
    EXPECT_EQ(examAfter, (QStringList{"Knee", "-", "Hip"}));
    EXPECT_TRUE(hipBefore.isEmpty());
    EXPECT_EQ(hipAfter, QStringList{"Left"});
}

TEST(KZVMenu, LevelsFollowParentsNotNumbers)
{
    // Entries of one level need not be numbered together: positions, the
    // transcript and scripted choices go by parent and order of adding.
    KZVMenu m;
    m.setTitle("Insertables");
    const long a = m.addItem("A", "", 1, 0, true, false, true, "1");
    const long b = m.addItem("B", "", 2, 0, true, false, true, "2");
    m.addItem("a1", "", 3, a, true, false, true, "3");
    m.addItem("b1", "", 4, b, true, false, true, "4");
    const long a2 = m.addItem("a2", "", 5, a, true, false, true, "5");
    EXPECT_EQ(m.positionOf(a2), 1);
    EXPECT_EQ(m.positionOf(b), 1);
    EXPECT_TRUE(m.hasSubmenu(b));
    m.store("AB");
    m.clear();
    EXPECT_FALSE(m.hasSubmenu(1));  // nothing left of the old levels
    m.addItem("Only", "", 9, 0, true, false, true, "9");
    EXPECT_FALSE(m.hasSubmenu(1));
    ui::setScriptedAnswers({"Only"});
    EXPECT_EQ(m.show(0, 0), 1);
    EXPECT_TRUE(ui::transcript().last().startsWith("menu\tInsertables\tOnly\t"));
    ui::clearScript();
    ASSERT_TRUE(m.restore("AB"));
    EXPECT_TRUE(m.hasSubmenu(b));
    EXPECT_EQ(m.positionOf(a2), 1);
}

// The menu is shown over a dialog that deletes itself when closed, as the
// recipients window does: an entry chosen with the keys, the dialog closed and
// gone, the menu shown over the next dialog, and so on; at its end the
// component frees what is left once.
TEST(KZVMenu, TheMenuOutlivesTheOwnerWindowsItWasShownOver)
{
    if (ui::isScripted())
        GTEST_SKIP();
    auto m = std::make_unique<KZVMenu>();
    fill(*m);
    struct Case {
        QStringList captions;
        long chosen;
    };
    const Case cases[] = {{{"Exam", "Hip", "Left"}, 5}, {{"Plan"}, 6}, {{"Exam", "Knee"}, 2}, {{"Nothing"}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captions.join('|').toStdString());
        auto* owner = new QDialog;
        owner->setAttribute(Qt::WA_DeleteOnClose);
        owner->show();
        const QPointer<QDialog> ownerAlive(owner);
        m->setOwnerWindow(owner);
        QStringList top;
        bool keysFound = false;
        QTimer::singleShot(0, [&] {
            top = menukeys::captionsOf(menukeys::waitForOpenMenu());
            keysFound = menukeys::chooseByKeys(c.captions);
        });
        EXPECT_EQ(m->show(10, 10), c.chosen);
        EXPECT_EQ(keysFound, c.chosen != 0);
        EXPECT_EQ(top, (QStringList{"Exam", "Plan"}));
        EXPECT_FALSE(m->isShown());
        EXPECT_EQ(menukeys::openMenu(), nullptr);
        owner->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(ownerAlive);
    }
    m.reset();
}

// The window system's word that the menu took the keyboard, come only after
// the menu closed (a choice made at once, before the program had read that
// word, as on a busy computer): the closed menu does not keep the keyboard
// from the window it was opened over, whose control that had the keyboard (a
// label's editor a choice opened, say) takes the keys again. Twice.
TEST(KZVMenu, AClosedMenuActivatedLateGivesTheKeyboardBack)
{
    if (ui::isScripted())
        GTEST_SKIP();
    QWidget owner;
    auto* edit = new QLineEdit(&owner);
    owner.show();
    QApplication::setActiveWindow(&owner);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&owner));
    edit->setFocus();
    KZVMenu m;
    m.setOwnerWindow(&owner);
    fill(m);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Chosen at the menu's first turn of its event loop.
        QTimer::singleShot(0, [&] {
            m.sendKey(Qt::Key_Up);
            m.sendKey(Qt::Key_Return);
        });
        EXPECT_EQ(m.show(0, 0), 6);
        EXPECT_TRUE(QTest::qWaitFor([&] { return owner.isActiveWindow() && QApplication::focusWidget() == edit; }))
            << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    }
}
