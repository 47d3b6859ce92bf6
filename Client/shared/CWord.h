#pragma once
// The word processor as the main program uses it: the application object
// (created with the CWord) and its visibility. Releasing a CWord leaves the
// documents opened through it open for the user.
#include <memory>

#include "Application.h"

class CWord {
public:
    CWord();
    ~CWord();

    wordproc::Application* App() const { return mApp.get(); }
    void setApp(std::shared_ptr<wordproc::Application> app) { mApp = std::move(app); }
    bool Visible() const;
    void setVisible(bool visible);
    // Closes every document without saving, then quits the application.
    void CloseAllAndQuit();

private:
    std::shared_ptr<wordproc::Application> mApp;
};
