// The print settings and their editors as a user opens them (the main
// window's tools, then the editors' own buttons): each window, modal as the
// program shows it, passes the geometry check at its designed size and where
// dragging its frame all the way in stops, its buttons apart.
#include <QRadioButton>
#include <QPushButton>
#include <QStatusBar>

#include "Browser.h"
#include "ButtonSpacing.h"
#include "GeometryAtSizes.h"
#include "PrintCfgTestEnv.h"
#include "PreviewControl.h"
#include "printcfg/frmEditFooter.h"
#include "printcfg/frmEditHeader.h"
#include "printcfg/frmPrintCfg.h"
#include "printcfg/frmStyleEdit.h"

namespace {

class PrintCfgGeometry : public pctest::Fixture {};

TEST_P(PrintCfgGeometry, EveryWindowOfThePrintSettingsIsLaidOutWhole)
{
    SaveSetting("scrivmain.exe", "printCfg", "defaultPrintCfg", "1");
    gCurrentUser->setHeader(1, "Practice\r\nStreet");
    ASSERT_TRUE(gCurrentUser->SaveUser());
    gMainWindow = new frmEditor();
    gMainWindow->Form_Load();
    const auto tool = [](const char* id) { return [id] { gMainWindow->tools().tool(id)->trigger(); }; };
    const auto click = [](QWidget* w, const char* name) {
        return [w, name] {
            auto* b = w->findChild<QPushButton*>(name);
            ASSERT_TRUE(b) << name;
            ASSERT_TRUE(b->isEnabled()) << name;
            b->click();
        };
    };
    // Each window at its designed size and where a drag of its frame stops,
    // its buttons apart; the style editor's preview box and its Refresh button
    // lie on the elements' frame by design.
    const SizesCheck each{.smallest = SizesCheck::Smallest::DraggedIn, .moreChecks = touchingButtons};
    SizesCheck singleStyle = each;
    singleStyle.allowedOverlaps = {"fraStyle_0|PBox1", "fraStyle_0|cmdRefresh"};
    QStringList faults;
    faults << geometryFaultsOfWhatOpens(tool("ID_PrintSettings"), each, [&](QWidget* cfg) {
        faults << geometryFaultsOfWhatOpens(click(cfg, "cmdHeader"), each, [&](QWidget* header) {
            // A line's style opens from the letterhead's preview.
            auto* h = qobject_cast<frmEditHeader*>(header);
            faults << geometryFaultsOfWhatOpens([h] { emit h->WebBrowser1->statusTextChanged("Edit:2"); },
                                                singleStyle);
        });
        qobject_cast<frmPrintCfg*>(cfg)->optFooter[1]->click();  // a footer, so that it can be edited
        faults << geometryFaultsOfWhatOpens(click(cfg, "cmdEditFtr"), each, [&](QWidget* footer) {
            faults << geometryFaultsOfWhatOpens(click(footer, "cmdEditStyle"), singleStyle);
        });
        faults << geometryFaultsOfWhatOpens(click(cfg, "cmdEditTmpltHdrCfg"), each);
        faults << geometryFaultsOfWhatOpens(click(cfg, "cmdNewCfg"), each);
    });
    faults << geometryFaultsOfWhatOpens(tool("ID_DocumentStyles"), each, [&](QWidget* window) {
        // The buttons' row stands as far above the status bar as below the
        // list of styles, with no empty band under it.
        auto* styles = qobject_cast<frmStyleEdit*>(window);
        ASSERT_TRUE(styles);
        const QRect button = styles->cmdStyle[0]->geometry();
        const int above = button.top() - styles->WebBrowser1->geometry().bottom();
        const int below = styles->StatusBar1->geometry().top() - button.bottom();
        EXPECT_LE(below, above);
    });
    EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
    delete gMainWindow.data();
    gMainWindow = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Databases, PrintCfgGeometry, ::testing::Values(0, 1));

}  // namespace
