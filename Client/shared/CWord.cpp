#include "CWord.h"

CWord::CWord() : mApp(std::make_shared<wordproc::Application>()) {}

CWord::~CWord() = default;

bool CWord::Visible() const { return mApp && mApp->Visible(); }

void CWord::setVisible(bool visible)
{
    if (mApp)
        mApp->setVisible(visible);
}

void CWord::CloseAllAndQuit()
{
    if (!mApp)
        return;
    // Closing moves the later documents down: close the first until none is left.
    while (mApp->documents().Count() > 0)
        mApp->documents().Close(0, false);
    mApp->Quit();
}
