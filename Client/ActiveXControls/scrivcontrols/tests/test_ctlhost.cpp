// The host program's window: stored design settings, the event list and the test form.
#include <gtest/gtest.h>

#include "QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "Form1.h"
#include "GeometryCheck.h"
#include "axdate.h"
#include "frmCtlHost.h"
#include "funcPanel.h"
#include "movebtn.h"
#include "ui.h"

namespace {
QStringList events(const frmCtlHost& h)
{
    QStringList out;
    for (int i = 0; i < h.lstEvents->count(); ++i)
        out << h.lstEvents->item(i)->text();
    return out;
}
}  // namespace

TEST(scrivctlhost, DesignSettingsAreKeptPerUser)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_USER_SETTINGS", dir.path().toUtf8());
    ui::setScriptedAnswers({});
    {
        frmCtlHost h;
        // A first start places the controls anew.
        EXPECT_EQ(h.movebtn1->Caption(), "Move Buttons");
        EXPECT_EQ(h.funcPanel1->FrameCaption(), "Func Btn");
        EXPECT_TRUE(h.axdate1->emPowered());
        EXPECT_TRUE(h.setControlProperty("funcPanel1", "buttonCount", "3"));
        EXPECT_TRUE(h.setControlProperty("movebtn1", "Enabled", "false"));
        EXPECT_TRUE(h.setControlProperty("axdate1", "axDate", "2/3/2004"));
        EXPECT_FALSE(h.setControlProperty("funcPanel1", "buttonStyle", "flat"));
        EXPECT_FALSE(h.setControlProperty("movebtn1", "objectName", "x"));
        EXPECT_EQ(frmCtlHost::storedBag("funcPanel1").ReadProperty("buttonCount"), "3");
    }
    {
        frmCtlHost h;
        EXPECT_EQ(h.funcPanel1->buttonCount(), 3);
        EXPECT_TRUE(h.funcPanel1->cmdButton[3]->isHidden());
        EXPECT_FALSE(h.movebtn1->Enabled());
        EXPECT_EQ(h.movebtn1->Caption(), "Move Buttons");
        EXPECT_EQ(h.axdate1->axDate(), "2/3/2004");
        // Back to the default: the key goes, the default applies.
        EXPECT_TRUE(h.setControlProperty("funcPanel1", "buttonCount", "5"));
        EXPECT_FALSE(frmCtlHost::storedBag("funcPanel1").contains("buttonCount"));
    }
    qunsetenv("SCRIVANA_USER_SETTINGS");
}

TEST(scrivctlhost, EventsAreListedAndTheTestFormOpens)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_USER_SETTINGS", dir.path().toUtf8());
    frmCtlHost h;
    h.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
    expectGeometrySound(&h);
    QTest::mouseClick(h.movebtn1->cmdMove[0], Qt::LeftButton);
    QTest::mouseClick(h.funcPanel1->cmdButton[2], Qt::LeftButton);
    h.axdate1->setAxDate("5/6/2007");
    EXPECT_EQ(events(h).mid(events(h).size() - 3),
              (QStringList{"movebtn1 btnClick 0", "funcPanel1 btnClick 2", "axdate1 OnChange 5/6/2007"}));
    QTest::mouseClick(h.cmdForm1, Qt::LeftButton);
    ASSERT_TRUE(h.form1);
    EXPECT_TRUE(h.form1->isVisible());
    EXPECT_EQ(h.form1->windowTitle(), "Form1");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h.form1));
    // The date control lays its three part boxes over the whole-date box.
    expectGeometrySound(h.form1, {"txtWholeDate"});
    qunsetenv("SCRIVANA_USER_SETTINGS");
}

// The test form opened, left by Exit and opened again; then the host window
// is closed with the form still up and the focus in its date control, as the
// program ends: the form goes with the host while its focus moves out.
TEST(scrivctlhost, TheTestFormOpenedTwiceGoesWithTheClosedHost)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_USER_SETTINGS", dir.path().toUtf8());
    ui::setScriptedAnswers({});
    auto* h = new frmCtlHost;
    h->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(h));
    QTest::mouseClick(h->cmdForm1, Qt::LeftButton);
    ASSERT_TRUE(h->form1);
    QTest::mouseClick(h->form1->cmdExit, Qt::LeftButton);
    // Closed, it deletes itself.
    QTRY_VERIFY(!h->form1);
    QTest::mouseClick(h->cmdForm1, Qt::LeftButton);
    ASSERT_TRUE(h->form1);
    Form1* f = h->form1;
    f->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    f->Text1->setFocus();
    QTest::keyClick(f->Text1, Qt::Key_Tab);
    QWidget* part = QApplication::focusWidget();
    ASSERT_TRUE(part && f->axdate1->isAncestorOf(part));
    QTest::keyClicks(part, "5");
    h->close();
    delete h;
    qunsetenv("SCRIVANA_USER_SETTINGS");
}
