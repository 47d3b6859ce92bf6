// The letterhead editors reached as a user reaches them in the main window:
// the print-settings wizard's (File > Pagewright, Next, Edit Letterhead) and
// the print settings' (File > Print Settings, a configuration, Edit
// Letterhead...). A user without a letterhead is shown the sample to start
// from; opening and closing the editor stores nothing, so the exam reports
// keep printing what they printed before, also after the next log-on; its
// Save stores it. What is typed over the highlighted first line replaces that
// line alone, in its style, as stored and as printed; saving one type's
// letterhead stores no other type's.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include "MenuKeys.h"
#include "PreviewControl.h"
#include "ProgramCompanions.h"
#include "LogOnAgainRoad.h"
#include "RealInput.h"
#include "RecipientsWindowRoad.h"
#include "RichTextEdit.h"
#include "StartupTestEnv.h"
#include "document/DemoDocuments.h"
#include "frmLetterhead.h"
#include "frmWizard.h"
#include "printcfg/frmEditHeader.h"
#include "printcfg/frmPrintCfg.h"
#include "startup/modExtra1.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

pagewright::frmWizard* letterheadWizardShown()
{
    (void)QTest::qWaitFor(
        [] { return pagewright::frmWizard::existing() && pagewright::frmWizard::existing()->isVisible(); }, 10000);
    return pagewright::frmWizard::existing();
}

// The modal window of type T that `open` brings up; `step` runs on it once it
// is up (from a timer of its own modal loop), and a window still open after
// it is closed. False when it did not come up.
template <class T>
bool withModal(const std::function<void()>& open, const std::function<void(T*)>& step)
{
    bool ran = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* e = qobject_cast<T*>(QApplication::activeModalWidget());
        if (ran || !e || !e->isVisible())
            return;
        ran = true;
        poll.stop();
        step(e);
        if (e->isVisible())
            e->close();
    });
    poll.start();
    open();
    (void)QTest::qWaitFor([&] { return ran; }, 10000);
    poll.stop();
    settleEvents();
    return ran;
}

// The letterhead editor of the wizard opened by its button.
bool withLetterheadEditor(pagewright::frmWizard* wizard, const std::function<void(pagewright::frmLetterhead*)>& step)
{
    return withModal<pagewright::frmLetterhead>(
        [wizard] { QTest::mouseClick(wizard->cmdEditLetterhead, Qt::LeftButton); }, step);
}

// File > Pagewright, then Next until the step with Edit Letterhead.
pagewright::frmWizard* openWizardAtTheLetterhead(frmEditor* w)
{
    QApplication::setActiveWindow(w);
    if (!menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Pagewright"}))
        return nullptr;
    settleEvents();
    pagewright::frmWizard* wizard = letterheadWizardShown();
    for (int n = 0; wizard && n < 8 && !wizard->cmdEditLetterhead->isVisible(); ++n) {
        QTest::mouseClick(wizard->cmdNav[3], Qt::LeftButton);
        settleEvents();
    }
    return wizard && wizard->cmdEditLetterhead->isVisible() ? wizard : nullptr;
}

void closeLetterheadWizard(frmEditor* w, pagewright::frmWizard* wizard)
{
    QTest::mouseClick(wizard->cmdNav[1], Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settleEvents();
    QApplication::setActiveWindow(w);
}

class WizardLetterhead : public ::testing::TestWithParam<int> {};

TEST_P(WizardLetterhead, TheSampleIsShownAndStoredOnlyBySave)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    registerProgramCompanions();
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    ASSERT_TRUE(gMainWindow);
    frmEditor* w = gMainWindow.data();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QString key = env.inst->userName() + "_ExamHeader";
    const auto rows = [&] {
        return gVars->Connection()->scalar("select count(*) from UserDB where [Key]=?", {key}).toInt();
    };
    ASSERT_EQ(rows(), 0);
    ASSERT_EQ(gCurrentUser->Header(1), cUser::defaultHeaderText());
    roadtest::RealBoxes boxes;

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        pagewright::frmWizard* wizard = openWizardAtTheLetterhead(w);
        ASSERT_TRUE(wizard) << boxes.seen.join('\n').toStdString();
        ASSERT_TRUE(withLetterheadEditor(wizard, [&](pagewright::frmLetterhead* e) {
            EXPECT_EQ(e->rtbLetterhead->Text(), pagewright::szSampleLetterhead());
            // Not stored yet: Save stores it as it stands, Cancel leaves it.
            EXPECT_TRUE(e->cmdSave->isEnabled());
            EXPECT_EQ(e->cmdCancel->text(), "Cancel");
            EXPECT_EQ(rows(), 0);
            QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
            EXPECT_FALSE(e->isVisible());
        }));
        EXPECT_EQ(rows(), 0);
        closeLetterheadWizard(w, wizard);
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();

    // Logged on again through Tools > Log in as another user and the real
    // log-on form: the exam reports still print the letterhead of before.
    const int formSeen = logOnAgainByTheForm(w, env.inst->userName(), env.inst->password());
    ASSERT_EQ(formSeen, 1) << boxes.seen.join('\n').toStdString() << stest::transcriptText().toStdString();
    for (int i = 0; i < 100 && frmAvelline::isLoaded(); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(gCurrentUser && gCurrentUser->Name() == env.inst->userName());
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(gCurrentUser->Header(1), cUser::defaultHeaderText());

    // Save stores the sample, and the exam reports take it.
    pagewright::frmWizard* wizard = openWizardAtTheLetterhead(w);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(withLetterheadEditor(wizard, [&](pagewright::frmLetterhead* e) {
        QTest::mouseClick(e->cmdSave, Qt::LeftButton);
        EXPECT_FALSE(e->cmdSave->isEnabled());
        EXPECT_EQ(e->cmdCancel->text(), "Close");
        QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
    }));
    closeLetterheadWizard(w, wizard);
    EXPECT_EQ(gVars->Connection()->scalar("select [Value] from UserDB where [Key]=?", {key}).toString(),
              pagewright::szSampleLetterhead());
    EXPECT_EQ(gCurrentUser->Header(1), pagewright::szSampleLetterhead());
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

// A practice whose user has no letterhead stored yet, with the demo patient's
// letter and exam to print; the main window shown, no document open.
frmEditor* newPracticeWithDocuments(stest::Env& env, DemoDocuments& demo)
{
    registerProgramCompanions();
    env.logOnDirectly();
    QString error;
    if (!addDemoDocuments(demo, &error)) {
        ADD_FAILURE() << error.toStdString();
        return nullptr;
    }
    // The demo's letterheads are not this practice's: none is stored, and the
    // user logs on anew.
    const QString user = env.inst->userName();
    if (!stest::adminConnection()->execute("delete from UserDB where [Key] in (?,?,?,?)",
                                           {user + "_Header", user + "_ExamHeader", user + "_CorrespondenceHeader",
                                            user + "_PrescriptionHeader"})) {
        ADD_FAILURE() << "the demo's letterheads stay";
        return nullptr;
    }
    env.logOnDirectly();
    gCurrentUser->setSpecialty("Cardiology");
    LoadMainWindow();
    frmEditor* w = gMainWindow.data();
    if (!w || !QTest::qWaitForWindowExposed(w))
        return nullptr;
    return w;
}

QString storedValue(const QString& key)
{
    return gVars->Connection()->scalar("select [Value] from UserDB where [Key]=?", {key}).toString();
}

// The letterhead rows of the user in UserDB, by key name.
QStringList storedLetterheads(const QString& user)
{
    QStringList out;
    for (const char* name : {"Header", "ExamHeader", "CorrespondenceHeader", "PrescriptionHeader"})
        if (gVars->Connection()->scalar("select count(*) from UserDB where [Key]=?", {user + "_" + name}).toInt() > 0)
            out << name;
    return out;
}

QString lineStyle(int line, int docType, const QString& attribute)
{
    return gVars->Connection()
        ->scalar("select attr_value from style_attr a inner join style_names n on a.StyleID=n.ID "
                 "where n.name=? and n.DocType=? and a.attr_name=?",
                 {"HdrLine" + QString::number(line), docType, attribute})
        .toString();
}

// The size and weight of every character of line n of the editor's box.
void expectLineLooks(pagewright::RichTextEdit* box, int n, double points, bool bold)
{
    const QTextBlock b = box->document()->findBlockByNumber(n);
    ASSERT_TRUE(b.isValid()) << n;
    for (auto it = b.begin(); !it.atEnd(); ++it) {
        const QFont f = it.fragment().charFormat().font().resolve(box->document()->defaultFont());
        EXPECT_EQ(f.pointSizeF(), points) << "line " << n << ": " << it.fragment().text().toStdString();
        EXPECT_EQ(f.weight() >= QFont::Bold, bold) << "line " << n << ": " << it.fragment().text().toStdString();
    }
}

// The document previewed as the Preview tab shows it: its first page begins
// with the letterhead, one run a line in the order of the lines, the first in
// its line's style (14 pt bold), the others in theirs (10 pt).
void expectLetterheadPrinted(frmEditor* w, const QString& documentKey, const QStringList& lines)
{
    ASSERT_TRUE(w->PreviewDocumentByKey(documentKey));
    auto* vs = w->findChild<preview::PreviewControl*>("VS1");
    ASSERT_TRUE(vs);
    QList<preview::DisplayItem> runs;
    for (const auto& it : vs->page(1).items)
        if (it.kind == preview::DisplayItem::Text && !it.text.trimmed().isEmpty())
            runs << it;
    const QString printed = vs->page(1).texts().join(" | ");
    int n = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        ASSERT_LT(n, runs.size()) << printed.toStdString();
        const preview::DisplayItem& run = runs[n];
        EXPECT_EQ(run.text, lines[i]) << printed.toStdString();
        EXPECT_EQ(run.style.pointSize, i == 0 ? 14.0 : 10.0) << run.text.toStdString();
        EXPECT_EQ(run.style.bold, i == 0) << run.text.toStdString();
        if (n > 0)
            EXPECT_GT(run.pos.y(), runs[n - 1].pos.y()) << run.text.toStdString();
        ++n;
    }
}

class LetterheadTyping : public ::testing::TestWithParam<int> {};

// The README's road for a new practice: the wizard's editor opens with the
// sample's first line highlighted, and the practice's name typed over it
// replaces that line alone, in its style: stored so, line by line, with the
// first line's style, and printed so on the exam report. Twice in a session,
// the second time over the stored letterhead.
TEST_P(LetterheadTyping, ANameTypedOverTheWizardsHighlightedFirstLineKeepsThatLineAndItsStyle)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    DemoDocuments demo;
    frmEditor* w = newPracticeWithDocuments(env, demo);
    ASSERT_TRUE(w);
    const QString key = env.inst->userName() + "_ExamHeader";
    roadtest::RealBoxes boxes;
    QStringList lines = pagewright::szSampleLetterhead().split("\r\n");
    const QStringList names = {"Lindenhof Family Practice", "Lindenhof Practice Group"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pagewright::frmWizard* wizard = openWizardAtTheLetterhead(w);
        ASSERT_TRUE(wizard) << boxes.seen.join('\n').toStdString();
        ASSERT_TRUE(withLetterheadEditor(wizard, [&](pagewright::frmLetterhead* e) {
            EXPECT_EQ(e->rtbLetterhead->textCursor().selectedText(), lines[0]);
            QTest::keyClicks(e->rtbLetterhead, names[round]);
            lines[0] = names[round];
            EXPECT_EQ(e->rtbLetterhead->Text(), lines.join("\r\n"));
            expectLineLooks(e->rtbLetterhead, 0, 14, true);
            expectLineLooks(e->rtbLetterhead, 1, 10, false);
            QTest::mouseClick(e->cmdSave, Qt::LeftButton);
            EXPECT_FALSE(e->cmdSave->isEnabled());
            QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
        }));
        closeLetterheadWizard(w, wizard);
        EXPECT_EQ(storedValue(key).split("\r\n"), lines);
        EXPECT_EQ(lineStyle(1, 1, "font-size"), "14pt");
        EXPECT_EQ(lineStyle(1, 1, "font-weight"), "bold");
        EXPECT_EQ(lineStyle(2, 1, "font-size"), "10pt");
        EXPECT_EQ(lineStyle(2, 1, "font-weight"), "thin");
        expectLetterheadPrinted(w, demo.examKey, lines);
        ASSERT_TRUE(w->closeDocument(false));
        settleEvents();
    }
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

// File > Print Settings, the letters' configuration, Edit Letterhead...: the
// first line chosen with the keys and typed over, Save. The letters'
// letterhead is stored and printed on the letter, and no other type's is
// stored; after the next log-on the wizard's editor still shows its sample.
// Twice in a session.
TEST_P(LetterheadTyping, SavingTheLettersLetterheadStoresNoOtherTypesLetterhead)
{
    STEST_SKIP_WITHOUT_SERVER(GetParam());
    testinst::Options o;
    o.kind = stest::instKind(GetParam());
    stest::Env env(o);
    STEST_REQUIRE(env);
    DemoDocuments demo;
    frmEditor* w = newPracticeWithDocuments(env, demo);
    ASSERT_TRUE(w);
    const QString user = env.inst->userName();
    ASSERT_TRUE(storedLetterheads(user).isEmpty());
    roadtest::RealBoxes boxes;
    QStringList lines = cUser::defaultHeaderText().split("\r\n");
    const QStringList names = {"Lindenhof Family Practice", "Lindenhof Practice Group"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QApplication::setActiveWindow(w);
        bool edited = false;
        ASSERT_TRUE(withModal<frmPrintCfg>(
            [&] { ASSERT_TRUE(menukeys::chooseFromMenuBar(w->menuBar(), "File", {"Print Settings"})); },
            [&](frmPrintCfg* cfg) {
                ASSERT_TRUE(chooseFromComboBox(cfg->cboPrintCfg, "Correspondence - Standard"));
                ASSERT_TRUE(cfg->cmdHeader->isEnabled());
                edited = withModal<frmEditHeader>(
                    [&] { QTest::mouseClick(cfg->cmdHeader, Qt::LeftButton); },
                    [&](frmEditHeader* h) {
                        EXPECT_EQ(h->txtLetterhead->toPlainText(), lines.join("\n"));
                        QTest::mouseClick(h->txtLetterhead->viewport(), Qt::LeftButton);
                        QTest::keyClick(h->txtLetterhead, Qt::Key_Home, Qt::ControlModifier);
                        QTest::keyClick(h->txtLetterhead, Qt::Key_End, Qt::ShiftModifier);
                        QTest::keyClicks(h->txtLetterhead, names[round]);
                        lines[0] = names[round];
                        EXPECT_EQ(h->txtLetterhead->toPlainText(), lines.join("\n"));
                        QTest::mouseClick(h->cmdSave, Qt::LeftButton);
                        EXPECT_FALSE(h->isVisible());
                    });
                QTest::mouseClick(cfg->cmdClose, Qt::LeftButton);
            }));
        ASSERT_TRUE(edited);
        EXPECT_EQ(storedLetterheads(user), QStringList{"CorrespondenceHeader"});
        EXPECT_EQ(storedValue(user + "_CorrespondenceHeader").split("\r\n"), lines);
        expectLetterheadPrinted(w, demo.letterKey, lines);
        ASSERT_TRUE(w->closeDocument(false));
        settleEvents();
    }

    // Logged on again through the real log-on form: a new user object, and
    // the wizard's editor shows the sample, not the letters' lines.
    const int formSeen = logOnAgainByTheForm(w, user, env.inst->password());
    ASSERT_EQ(formSeen, 1) << boxes.seen.join('\n').toStdString() << stest::transcriptText().toStdString();
    for (int i = 0; i < 100 && frmAvelline::isLoaded(); ++i)
        QTest::qWait(20);
    ASSERT_TRUE(gCurrentUser && gCurrentUser->Name() == user);
    EXPECT_EQ(gCurrentUser->Header(1), cUser::defaultHeaderText());
    EXPECT_EQ(gCurrentUser->Header(2), lines.join("\r\n"));
    pagewright::frmWizard* wizard = openWizardAtTheLetterhead(w);
    ASSERT_TRUE(wizard);
    ASSERT_TRUE(withLetterheadEditor(wizard, [&](pagewright::frmLetterhead* e) {
        EXPECT_EQ(e->rtbLetterhead->Text(), pagewright::szSampleLetterhead());
        QTest::mouseClick(e->cmdCancel, Qt::LeftButton);
    }));
    closeLetterheadWizard(w, wizard);
    EXPECT_EQ(storedLetterheads(user), QStringList{"CorrespondenceHeader"});
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Backends, LetterheadTyping, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

INSTANTIATE_TEST_SUITE_P(Backends, WizardLetterhead, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
