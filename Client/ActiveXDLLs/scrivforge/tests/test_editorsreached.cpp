// Every button of the customizer window opens its real editor, and Ctrl+F1 in
// the specialty selector the library console.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextCursor>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "CKZVCustomizer.h"
#include "ForgeTestEnv.h"
#include "ButtonSpacing.h"
#include "GeometryAtSizes.h"
#include "frmCustomizer.h"
#include "ui.h"

using namespace scrivforge;

namespace {

// Names the modal window that comes up next, runs onShown on it, and closes it.
struct ModalCatcher {
    QString seen;
    std::function<void(QWidget*)> onShown;
    void arm()
    {
        seen.clear();
        // Polls until the editor is up (the button may let events run first), then closes it.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            seen = w->objectName();
            if (onShown)
                onShown(w);
            w->close();
            timer->stop();
            timer->deleteLater();
        });
        timer->start(20);
    }
};

// The customizer with its real editors, shown as the program shows it.
class EditorsReached : public ::testing::Test {
protected:
    std::unique_ptr<forgetest::Env> env;
    std::unique_ptr<CKZVCustomizer> c;
    frmCustomizer* w = nullptr;
    void SetUp() override
    {
        env = std::make_unique<forgetest::Env>(0);
        FORGE_REQUIRE(*env);
        registerCustomizerEditors();
        c = std::make_unique<CKZVCustomizer>();
        c->Show("FamilyPractice");
        w = CKZVCustomizer::window(false);
        ASSERT_TRUE(w);
    }
    void TearDown() override
    {
        customizerEditors() = CustomizerEditorFactories{};
        CKZVCustomizer closer;
        closer.ShutDown();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        c.reset();
        env.reset();
    }
};

TEST_F(EditorsReached, EachButtonOfTheCustomizerOpensItsEditor)
{
    ModalCatcher catcher;
    struct Press {
        const char* editor;
        std::function<void()> press;
    };
    const Press presses[] = {
        {"frmSysFldEdit", [&] { emit w->cmdFlds[0]->clicked(); }},
        {"frmUsrFldEdit", [&] { emit w->cmdFlds[1]->clicked(); }},
        {"frmMnuEditor", [&] { emit w->cmdMnuEdit->clicked(); }},
        {"frmEditTemplate", [&] { emit w->cmdEditTemplate->clicked(); }},
        {"frmAdminConsole",
         [&] {
             QKeyEvent k(QEvent::KeyPress, Qt::Key_F1, Qt::ControlModifier);
             QApplication::sendEvent(w->cboSpecialty, &k);
         }},
    };
    for (const Press& p : presses) {
        catcher.arm();
        p.press();
        QApplication::processEvents();
        EXPECT_EQ(catcher.seen, p.editor);
    }
    ui::clearTranscript();
    emit w->cmdValidator->clicked();
    QWidget* validator = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "frmValidator" && top->isVisible())
            validator = top;
    EXPECT_TRUE(validator);
    EXPECT_FALSE(ui::transcript().join("\n").contains("not available yet"));
}

// Clicks an option on its circle (a click on the blank beyond its caption is
// not the option's).
void clickOption(QRadioButton* option)
{
    QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(option->height() / 2, option->height() / 2));
}

// The geometry faults of a shown window on each of its tabs, at the size it
// came up in and, when it lets a user shrink it, at its smallest size.
QStringList faultsAtItsSizesOnEveryTab(QWidget* w)
{
    QStringList faults;
    for (const QString& f : geometryFaultsOnEveryTab(w))
        faults << "as shown: " + f;
    const QSize shown = w->size(), least = w->minimumSize();
    if (least.width() > 0 && least.height() > 0 && least != shown) {
        w->resize(least);
        QApplication::processEvents();
        for (const QString& f : geometryFaultsOnEveryTab(w))
            faults << "smallest: " + f;
        w->resize(shown);
    }
    return faults;
}

// Each editor, opened by a click on the customizer's own button (or Ctrl+F1 in
// the library list), passes the geometry check on every tab at its sizes.
TEST_F(EditorsReached, EachEditorOpenedFromTheCustomizerIsSound)
{
    // An element chosen from the element menu, in the Edit state.
    auto editElement = [&](QRadioButton* kind, const char* choice) {
        ui::setScriptedAnswers({"Yes"});
        clickOption(w->optUseMode[0]);
        clickOption(kind);
        ui::setScriptedAnswers({choice});
        QTest::mouseClick(w->cmdMenu, Qt::LeftButton);
        clickOption(w->optUseMode[2]);
        ui::setScriptedAnswers({});
        ASSERT_EQ(w->UseMode(), 1);
    };
    struct Case {
        const char* editor;
        QRadioButton* kind;
        const char* choice;
        std::function<void()> open;
    };
    const char* insertable = "Reason for Visit|Preventive|Annual physical";
    const char* templ = "Office Visits|Adult|Annual Physical Exam";
    const Case cases[] = {
        {"frmUsrFldEdit", w->optMnuType[1], insertable, [&] { QTest::mouseClick(w->cmdFlds[1], Qt::LeftButton); }},
        {"frmSysFldEdit", w->optMnuType[1], insertable, [&] { QTest::mouseClick(w->cmdFlds[0], Qt::LeftButton); }},
        {"frmMnuEditor", w->optMnuType[1], insertable, [&] { QTest::mouseClick(w->cmdMnuEdit, Qt::LeftButton); }},
        {"frmEditTemplate", w->optMnuType[0], templ, [&] { QTest::mouseClick(w->cmdEditTemplate, Qt::LeftButton); }},
        {"frmAdminConsole", w->optMnuType[0], templ,
         [&] {
             ui::setScriptedAnswers({"Yes"});
             clickOption(w->optUseMode[0]);
             ui::setScriptedAnswers({});
             QTest::keyClick(w->cboSpecialty, Qt::Key_F1, Qt::ControlModifier);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.editor);
        editElement(k.kind, k.choice);
        QStringList faults;
        ModalCatcher catcher;
        catcher.onShown = [&](QWidget* modal) { faults = faultsAtItsSizesOnEveryTab(modal); };
        catcher.arm();
        k.open();
        QApplication::processEvents();
        EXPECT_EQ(catcher.seen, k.editor);
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    }
    // The validator is modeless.
    QTest::mouseClick(w->cmdValidator, Qt::LeftButton);
    QWidget* validator = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "frmValidator" && top->isVisible())
            validator = top;
    ASSERT_TRUE(validator);
    const QStringList faults = faultsAtItsSizesOnEveryTab(validator);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

// The template editor as the customizer's button opens it on a template of
// the sample library: its class list read from the first class, and where a
// drag of its frame stops every control whole and its buttons apart.
TEST_F(EditorsReached, TheTemplateEditorShowsItsListsFromTheStartAndStopsShrinkingInTime)
{
    ui::setScriptedAnswers({"Yes"});
    clickOption(w->optUseMode[0]);
    clickOption(w->optMnuType[0]);
    ui::setScriptedAnswers({"Office Visits|Adult|Annual Physical Exam"});
    QTest::mouseClick(w->cmdMenu, Qt::LeftButton);
    clickOption(w->optUseMode[2]);
    ui::setScriptedAnswers({});
    ASSERT_EQ(w->UseMode(), 1);
    QStringList faults;
    QString classes;
    int caret = -1;
    // The class list read whole: its first and its last class in what its
    // box shows; and the grid's columns within what it shows, with nothing to
    // scroll to sideways.
    const auto listInView = [](QWidget* modal) {
        auto* list = modal->findChild<QPlainTextEdit*>("txtClsList");
        auto* grid = modal->findChild<QTableWidget*>("DataGrid1");
        if (!list || !grid)
            return QStringList{"no class list or grid"};
        if (list->verticalScrollBar()->isVisible())
            return QStringList{QString("the class list scrolls by %1 lines").arg(list->verticalScrollBar()->maximum())};
        if (grid->horizontalScrollBar()->isVisible())
            return QStringList{QString("the grid scrolls sideways by %1").arg(grid->horizontalScrollBar()->maximum())};
        QTextCursor at(list->document());
        const QRect first = list->cursorRect(at);
        at.movePosition(QTextCursor::End);
        const QRect last = list->cursorRect(at);
        const QRect shown = list->viewport()->rect();
        if (!shown.contains(first) || !shown.contains(last))
            return QStringList{QString("the class list runs from %1,%2 to %3,%4 in a view of %5x%6")
                                   .arg(first.x())
                                   .arg(first.y())
                                   .arg(last.right())
                                   .arg(last.bottom())
                                   .arg(shown.width())
                                   .arg(shown.height())};
        return QStringList{};
    };
    ModalCatcher catcher;
    catcher.onShown = [&](QWidget* modal) {
        auto* list = modal->findChild<QPlainTextEdit*>("txtClsList");
        ASSERT_TRUE(list);
        classes = list->toPlainText();
        // Where the box begins to draw its text: the caret's place at the text's start.
        caret = list->cursorRect(QTextCursor(list->document())).center().x();
        faults = geometryFaultsAtItsSizes(modal, {.smallest = SizesCheck::Smallest::DraggedIn,
                                                  .moreChecks = [&](QWidget* w) {
                                                      return touchingButtons(w) + listInView(w);
                                                  }});
    };
    catcher.arm();
    QTest::mouseClick(w->cmdEditTemplate, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(catcher.seen, "frmEditTemplate");
    EXPECT_TRUE(classes.startsWith("CC,HPI,")) << classes.toStdString();
    EXPECT_LT(caret, 8);
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
}

}  // namespace
