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

#include <QCheckBox>
#include <QLabel>

#include "CKZVCustomizer.h"
#include "CustomizerDriving.h"
#include "ForgeTestEnv.h"
#include "ButtonSpacing.h"
#include "GeometryAtSizes.h"
#include "frmCustomizer.h"
#include "frmEditTemplate.h"
#include "frmUsrFldEdit.h"
#include "ui.h"

using namespace scrivforge;

namespace {
using namespace forgetest;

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

// The element of the menu path opened in the Edit state, everything done
// as a user does: the element type's option, the menu, the Edit option. No
// box is answered by script on the way.
void editFromMenu(frmCustomizer* w, QRadioButton* kind, const QStringList& path)
{
    ui::clearScript();
    clickOption(w->optUseMode[0]);
    clickOption(kind);
    {
        PopupChooser chooser(path);
        QTest::mouseClick(w->cmdMenu, Qt::LeftButton);
        settleEvents();
        ASSERT_EQ(chooser.levelsChosen(), path.size());
    }
    ASSERT_EQ(w->txtMenu[2]->text(), path.last());
    clickOption(w->optUseMode[2]);
    ASSERT_EQ(w->UseMode(), 1);
}

// The texts of the boxes that come up over a window while act runs; each is
// closed.
QStringList boxesWhile(const std::function<void()>& act)
{
    QStringList boxes;
    InsideModal box([&](QWidget* b) {
        auto* label = b->findChild<QLabel*>("qt_msgbox_label");
        boxes << (label ? label->text() : b->objectName());
        b->close();
    });
    act();
    settleEvents();
    return boxes;
}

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
    // The sample library's template "Follow-up Visit" (or the element of
    // path) opened in the Edit state through the real menu.
    void editElement(QRadioButton* kind = nullptr,
                     const QStringList& path = {"Office Visits", "Problem Visits", "Follow-up Visit"})
    {
        ASSERT_NO_FATAL_FAILURE(editFromMenu(w, kind ? kind : w->optMnuType[0], path));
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
        // The item list's line whole inside its box, descenders included.
        auto* items = modal->findChild<QLabel*>("lblItmList");
        if (!items)
            return QStringList{"no item list"};
        const int room = items->contentsRect().height() - 2 * items->margin();
        if (room < items->fontMetrics().height())
            return QStringList{QString("the item list's box shows %1 of its line's %2 pixels")
                                   .arg(room)
                                   .arg(items->fontMetrics().height())};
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

// In the template editor opened from the customizer: a class opened for
// editing after a new one was begun is edited as the existing class it is,
// and after Remove Item the edit button names the class of the row then
// selected. Twice, on two rows.
TEST_F(EditorsReached, TheTemplateEditorEditsAnExistingClassAfterANewOneAndFollowsTheRowAfterARemoval)
{
    ASSERT_NO_FATAL_FAILURE(editElement());
    struct Round {
        int row;              // the grid row (from 0) whose class is edited
        QString editedClass;  // its class
        int removeRow;        // the row removed next
        QString nextClass;    // the class of the row selected after it
    };
    const Round rounds[] = {{0, "CC", 3, "VITALS"}, {1, "HPI", 0, "HPI"}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.editedClass.toStdString());
        const QString detail = "Edited detail of " + round.editedClass;
        QString checkedOnEdit, captionAfterRemove, captionBefore;
        QStringList updateBoxes;
        InsideModal editor([&](QWidget* m) {
            auto* e = qobject_cast<frmEditTemplate*>(m);
            if (!e) {
                m->close();
                return;
            }
            // A new class begun and left with the pane's Cancel.
            QTest::mouseClick(e->cmdNewClass, Qt::LeftButton);
            checkedOnEdit = e->chkNewClass->isChecked() ? "new" : "existing";
            QTest::mouseClick(e->cmdClassCancel, Qt::LeftButton);
            // The row's class opened for editing, its menu detail changed and saved.
            clickCell(e->DataGrid1, round.row, 2);
            QTest::mouseClick(e->cmdEditClass, Qt::LeftButton);
            checkedOnEdit += e->chkNewClass->isChecked() ? ", new" : ", existing";
            e->txtClsDetail->selectAll();
            QTest::keyClicks(e->txtClsDetail, detail);
            updateBoxes = boxesWhile([&] { QTest::mouseClick(e->cmdUpdateClass, Qt::LeftButton); });
            // Back on the items: a row removed.
            clickCell(e->DataGrid1, round.removeRow, 2);
            captionBefore = e->cmdEditClass->text();
            QTest::mouseClick(e->cmdRemoveItem, Qt::LeftButton);
            settleEvents();
            const int current = e->DataGrid1->currentRow();
            captionAfterRemove = e->cmdEditClass->text() + " / row " + QString::number(current) + ": " +
                                 (e->DataGrid1->item(current, 2) ? e->DataGrid1->item(current, 2)->text() : "");
            QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
        });
        QTest::mouseClick(w->cmdEditTemplate, Qt::LeftButton);
        settleEvents();
        ASSERT_EQ(editor.seen(), "frmEditTemplate");
        EXPECT_EQ(checkedOnEdit, "new, existing");
        EXPECT_TRUE(updateBoxes.isEmpty()) << updateBoxes.join('\n').toStdString();
        EXPECT_EQ(env->cell("select detailName from Classes where className=? and specialty='FamilyPractice'",
                            {round.editedClass}),
                  detail);
        EXPECT_EQ(env->cell("select count(*) from Classes where className=? and specialty='FamilyPractice'",
                            {round.editedClass}),
                  "1");
        EXPECT_NE(captionBefore, "Edit " + round.nextClass);
        EXPECT_EQ(captionAfterRemove,
                  "Edit " + round.nextClass + " / row " + QString::number(round.removeRow) + ": " + round.nextClass);
    }
}

// The template editor is kept between its openings. Opened for a new
// template after an item of an existing one was made current (its edit
// button then names the item's class, the class list lies over the cell), it
// shows itself as at its first opening: "Edit Current Item", off until a row
// is clicked, and no list over a cell. Twice.
TEST_F(EditorsReached, TheTemplateEditorForANewTemplateOffersNoItemOfTheLastOne)
{
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_NO_FATAL_FAILURE(editElement());
        QString existing, fresh;
        // The edit button, and the lists placed over a grid cell that are in view.
        const auto noted = [](frmEditTemplate* e) {
            QString out = e->cmdEditClass->text().remove('&') + (e->cmdEditClass->isEnabled() ? " on" : " off");
            for (QComboBox* list : {e->cboOrder, e->cboClass, e->cboItemNames})
                if (list->isVisible())
                    out += ", " + list->objectName() + " " + list->currentText();
            return out;
        };
        // The editor opened by the customizer's button, act run in it, and
        // left by its Cancel; the name of the window that came up.
        const auto inEditor = [&](const std::function<void(frmEditTemplate*)>& act) {
            InsideModal editor([&](QWidget* m) {
                auto* e = qobject_cast<frmEditTemplate*>(m);
                if (!e) {
                    m->close();
                    return;
                }
                act(e);
                QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
            });
            QTest::mouseClick(w->cmdEditTemplate, Qt::LeftButton);
            settleEvents();
            return editor.seen();
        };
        ASSERT_EQ(inEditor([&](frmEditTemplate* e) {
                      clickCell(e->DataGrid1, 4, 2);
                      existing = noted(e);
                  }),
                  "frmEditTemplate");
        EXPECT_EQ(existing, "Edit VITALS on, cboClass VITALS");
        clickOption(w->optUseMode[3]);
        ASSERT_TRUE(w->cmdEditTemplate->isEnabled());
        ASSERT_EQ(inEditor([&](frmEditTemplate* e) { fresh = noted(e); }), "frmEditTemplate");
        EXPECT_EQ(fresh, "Edit Current Item off");
    }
}

// In the user field editor opened from the customizer: with Auto-Complete On
// a new name typed offers Create, and switching Auto-Complete Off keeps the
// description typed for it. Each road twice in the session.
TEST_F(EditorsReached, TheUserFieldEditorCreatesANewNameTypedWithAutoCompleteOnOrOff)
{
    ASSERT_NO_FATAL_FAILURE(editElement(w->optMnuType[1], {"Reason for Visit", "Preventive", "Annual physical"}));
    struct Round {
        QString name, description;
        bool switchOff;  // Auto-Complete switched Off after the description is typed
    };
    const Round rounds[] = {{"SHOE SIZE", "Shoe size", false},
                            {"HAT SIZE", "Hat size", true},
                            {"GLOVE SIZE", "Glove size", false},
                            {"BELT SIZE", "Belt size", true}};
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name.toStdString());
        bool createOffered = false;
        QString descriptionKept;
        QStringList createBoxes;
        InsideModal editor([&](QWidget* m) {
            auto* f = qobject_cast<frmUsrFldEdit*>(m);
            if (!f) {
                m->close();
                return;
            }
            f->txtDisplayText->selectAll();
            QTest::keyClicks(f->txtDisplayText, round.name);
            createOffered = f->cmdCreateUF->isEnabled();
            QTest::mouseClick(f->txtUFDescription, Qt::LeftButton);
            QTest::keyClicks(f->txtUFDescription, round.description);
            if (round.switchOff)
                clickOption(f->optAuto[1]);
            descriptionKept = f->txtUFDescription->text();
            createBoxes = boxesWhile([&] { QTest::mouseClick(f->cmdCreateUF, Qt::LeftButton); });
            QTest::mouseClick(f->cmdMainButtons[1], Qt::LeftButton);
            if (m->isVisible())
                m->close();
        });
        QTest::mouseClick(w->cmdFlds[1], Qt::LeftButton);
        settleEvents();
        ASSERT_EQ(editor.seen(), "frmUsrFldEdit");
        EXPECT_TRUE(createOffered);
        EXPECT_EQ(descriptionKept, round.description);
        EXPECT_TRUE(createBoxes.isEmpty()) << createBoxes.join('\n').toStdString();
        EXPECT_EQ(env->cell("select UFName from UserFields where UFText=? and specialty='FamilyPractice'", {round.name}),
                  round.description);
    }
}

}  // namespace
