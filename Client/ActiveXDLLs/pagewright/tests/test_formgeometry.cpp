// Every step of the print-settings wizard and every editor its buttons open,
// as a user meets them: no control outside its parent, none over another, no
// caption cut, at the form's size and at its smallest.
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "GeometryAtSizes.h"
#include "WizardTestEnv.h"
#include "settings.h"

namespace {
void checkEditorOf(QPushButton* button, const std::string& what)
{
    SCOPED_TRACE(what);
    expectModalGeometrySound([button] { button->click(); });
}
}  // namespace

using WizardGeometry = wtest::WizardTest;

TEST_P(WizardGeometry, EveryStepAndEveryEditorIsLaidOutSound)
{
    // The introduction shows first when the user asked for it.
    SaveSetting("Wizards", "WizardTemplate", "IntroductionScreen", "ShowIntro");
    auto w = env->start();
    ASSERT_FALSE(w->hasUnloaded());
    pagewright::frmWizard* f = w->window();
    f->cmdNav[2]->click();
    ASSERT_EQ(f->currentStep(), 0);
    for (int step = 0; step <= 7; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        ASSERT_EQ(f->currentStep(), step);
        expectGeometrySoundAtItsSizes(f);
        for (auto [button, what] : {std::pair{f->cmdEditLetterhead, "letterhead"},
                                    std::pair{f->cmdEditDemographics, "demographics"},
                                    std::pair{f->cmdEditFooter, "footer"}})
            if (button->isVisible())
                checkEditorOf(button, what);
        // The margins of each kind of report.
        if (f->cmdEditMargins->isVisible())
            for (int i = 0; i < f->cboReportType->count(); ++i) {
                f->cboReportType->setCurrentIndex(i);
                checkEditorOf(f->cmdEditMargins, "margins of " + f->cboReportType->itemText(i).toStdString());
            }
        if (step < 7)
            f->cmdNav[3]->click();
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, WizardGeometry, ::testing::Values(0, 1));
