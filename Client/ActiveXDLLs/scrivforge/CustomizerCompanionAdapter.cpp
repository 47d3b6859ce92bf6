// The customizer as the main window's customizer companion and as
// composition's edit interface: one adapter over CKZVCustomizer.
#include <QPointer>

#include "CKZVCustomizer.h"
#include "Globals.h"
#include "Module1.h"
#include "editor/Companions.h"
#include "editor/EditorShellHooks.h"
#include "startup/CKZVVars.h"

namespace {
class CustomizerCompanionAdapter : public CustomizerCompanion {
public:
    explicit CustomizerCompanionAdapter(QObject* parent) : CustomizerCompanion(parent) { ensure(); }

    void setProgDir(const QString& dir) override
    {
        mProgDir = dir;
        ensure();
        mCstmzr->setProgDir(dir);
    }
    void setSharedDir(const QString& dir) override
    {
        mSharedDir = dir;
        ensure();
        mCstmzr->setSharedDir(dir);
    }
    void setUserName(const QString& name) override
    {
        mUserName = name;
        ensure();
        mCstmzr->setUserName(name);
    }
    void Show(const QString& specialty) override
    {
        ensure();
        mCstmzr->Show(specialty);
    }
    KZVCustEditResultType Edit(KZVObjectType object, long id, const QString& specialty) override
    {
        ensure();
        const CKZVCustomizer::KZVCustEditResultType r =
            mCstmzr->Edit(CKZVCustomizer::KZVObjectType(int(object)), id, specialty);
        KZVCustEditResultType out;
        out.Value = r.Value;
        out.Code = KZVCustEditResultCodeType(int(r.Code));
        return out;
    }
    void ShutDown() override
    {
        if (mCstmzr)
            mCstmzr->ShutDown();
    }
    void ServerOK() override
    {
        ensure();
        mCstmzr->ServerOK();
    }

private:
    // The library keeps one connection and window for the process: another
    // holder's ShutDown releases them, and the next use here takes them anew.
    void ensure()
    {
        if (mCstmzr && scrivforge::gCustVars && scrivforge::gCustVars->ConnectionISValid())
            return;
        delete mCstmzr;
        scrivforge::Module1::setHostConnection(gVars ? gVars->Connection() : nullptr);
        mCstmzr = new CKZVCustomizer(this);
        mCstmzr->setProgDir(mProgDir);
        mCstmzr->setSharedDir(mSharedDir);
        mCstmzr->setUserName(mUserName);
        connect(mCstmzr, &CKZVCustomizer::SystemException, this, [this](const QString& text) {
            // Composition holds its own adapter and does not listen for the
            // closing: the main window's menus are refreshed from here too.
            if (text == "unload" && editorShellHooks().clearMenuCaches)
                editorShellHooks().clearMenuCaches();
            QPointer<CKZVCustomizer> c = mCstmzr;
            emit SystemException(text);
            // A closed customizer is released whoever holds this adapter, so
            // that its window and connection do not outlive it; the next use
            // sets it up anew (ShutDown may already have run in the holder).
            if (text == "unload" && c)
                c->ShutDown();
        }, Qt::DirectConnection);
    }

    CKZVCustomizer* mCstmzr = nullptr;
    QString mProgDir, mSharedDir, mUserName;
};
}  // namespace

void registerCustomizerCompanion()
{
    companionFactories().customizer = [](QObject* parent) -> CustomizerCompanion* {
        return new CustomizerCompanionAdapter(parent);
    };
}
