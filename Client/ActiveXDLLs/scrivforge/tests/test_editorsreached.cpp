// Every button of the customizer window opens its real editor, and Ctrl+F1 in
// the specialty selector the library console.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include "CKZVCustomizer.h"
#include "ForgeTestEnv.h"
#include "frmCustomizer.h"
#include "ui.h"

using namespace scrivforge;

namespace {

// Names the modal window that comes up next and closes it.
struct ModalCatcher {
    QString seen;
    void arm()
    {
        seen.clear();
        // Polls until the editor is up, then closes it.
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [this, timer] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w)
                return;
            seen = w->objectName();
            w->close();
            timer->stop();
            timer->deleteLater();
        });
        timer->start(20);
    }
};

TEST(EditorsReached, EachButtonOfTheCustomizerOpensItsEditor)
{
    forgetest::Env env(0);
    FORGE_REQUIRE(env);
    registerCustomizerEditors();
    CKZVCustomizer c;
    c.Show("FamilyPractice");
    frmCustomizer* w = CKZVCustomizer::window(false);
    ASSERT_TRUE(w);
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
    customizerEditors() = CustomizerEditorFactories{};
    CKZVCustomizer closer;
    closer.ShutDown();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
