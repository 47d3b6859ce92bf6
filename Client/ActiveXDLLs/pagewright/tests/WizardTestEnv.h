#pragma once
// A logged-on test installation with the wizard's process-wide values reset;
// the wizard is started on the user's connection, its boxes scripted.
#include <QApplication>
#include <QDate>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

#include "DocumentTestEnv.h"
#include "PagewrightGlobals.h"
#include "RichTextEdit.h"
#include "Wizard.h"
#include "frmWizard.h"
#include "modLogs.h"
#include "modStartup.h"

namespace wtest {

inline void resetWizardValues()
{
    if (auto* w = pagewright::frmWizard::existing())
        w->UnloadWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pagewright::releaseWizardValues();
}

struct WizEnv : dtest::DocEnv {
    explicit WizEnv(int kind) : dtest::DocEnv(kind)
    {
        resetWizardValues();
        ui::setScriptedAnswers({});
    }
    ~WizEnv() { resetWizardValues(); }

    // A started wizard of the installation's user.
    std::unique_ptr<pagewright::Wizard> start()
    {
        auto w = std::make_unique<pagewright::Wizard>(gVars->Connection());
        w->setUserName(inst->userName());
        return w;
    }
    QString wizardLogText() const
    {
        QFile f(inst->logDir() + "/QF" + QDate::currentDate().toString("yyMMdd") + ".LOG");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Runs a statement as the administrator (fixture rows, triggers).
    bool admin(const QString& sql, const QVariantList& params = {}) const
    {
        auto a = inst->connectAsAdmin();
        return a && a->execute(sql, params);
    }
};

// A test installation (SQLite or PostgreSQL by the parameter) for a wizard.
class WizardTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<WizEnv>(GetParam());
        DTEST_REQUIRE(*env);
    }
    std::unique_ptr<WizEnv> env;
};

// A started wizard on a test installation (SQLite or PostgreSQL by the
// parameter), the editor under test, and the wizard's error events.
template <class Editor>
class EditorTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<WizEnv>(GetParam());
        DTEST_REQUIRE(*env);
        wizard = env->start();
        ASSERT_FALSE(wizard->hasUnloaded());
        events = std::make_unique<QSignalSpy>(wizard.get(), &pagewright::Wizard::SystemException);
    }
    void TearDown() override
    {
        editor.reset();
        events.reset();
        wizard.reset();
        env.reset();
    }
    // A new editor on the wizard's connection, not yet loaded.
    Editor* make()
    {
        editor = std::make_unique<Editor>();
        editor->setConnection(pagewright::gConnection);
        return editor.get();
    }
    // A new editor loaded and shown, as its window opens.
    Editor* load()
    {
        make();
        editor->Form_Load();
        editor->show();
        return editor.get();
    }
    std::unique_ptr<WizEnv> env;
    std::unique_ptr<pagewright::Wizard> wizard;
    std::unique_ptr<QSignalSpy> events;
    std::unique_ptr<Editor> editor;
};

// Releases the mouse over a position of the box's text, as a click there does.
inline void clickAt(pagewright::RichTextEdit* box, int documentPosition)
{
    QTextCursor c(box->document());
    c.setPosition(documentPosition);
    const QRect r = box->cursorRect(c);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, r.center() + QPoint(1, 0));
}

// Clicks line n (from 0) of the box.
inline void clickLine(pagewright::RichTextEdit* box, int n)
{
    clickAt(box, box->document()->findBlockByNumber(n).position());
}

}  // namespace wtest
