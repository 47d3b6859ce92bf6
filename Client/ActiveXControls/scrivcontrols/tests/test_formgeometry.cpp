// Every page of the control host as a user opens it: no control outside its
// parent, none over another, no caption cut, at the page's size and at its
// smallest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "Form1.h"
#include "GeometryAtSizes.h"
#include "frmCtlHost.h"
#include "frmNipHost.h"
#include "ui.h"

// The date control lays its whole-date box over its three part boxes and
// shows one or the other.
const QStringList kStacked = {"txtWholeDate"};

TEST(ControlHostGeometry, EveryPageIsLaidOutSound)
{
    QTemporaryDir dir;
    qputenv("SCRIVANA_USER_SETTINGS", dir.path().toUtf8());
    ui::setScriptedAnswers({});
    frmCtlHost h;
    h.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
    {
        SCOPED_TRACE("the host window");
        expectGeometrySoundAtItsSizes(&h, kStacked);
    }
    const struct {
        const char* page;
        QPushButton* button;
        std::function<QWidget*()> window;
    } pages[] = {
        {"the spoken-date test form", h.cmdForm1, [&] { return static_cast<QWidget*>(h.form1.data()); }},
        {"the NIP page before log-on", h.cmdNipPage, [&] { return static_cast<QWidget*>(h.nipPage); }},
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        QTest::mouseClick(p.button, Qt::LeftButton);
        QWidget* w = p.window();
        ASSERT_TRUE(w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        expectGeometrySoundAtItsSizes(w, kStacked);
        w->close();
    }
    qunsetenv("SCRIVANA_USER_SETTINGS");
}
