// Fills the customizer window's editor factories with the editors of this library.
#include <QComboBox>
#include <QPointer>

#include "CScrivforgeVars.h"
#include "CustomizerEditors.h"
#include "Module1.h"
#include "frmAdminConsole.h"
#include "frmEditTemplate.h"
#include "frmMnuEditor.h"
#include "frmSysFldEdit.h"
#include "frmUsrFldEdit.h"
#include "frmValidator.h"

using namespace scrivforge;

namespace {
// The validator window is modeless and outlives each press of the button.
class ValidatorAdapter : public ValidatorWindow {
public:
    explicit ValidatorAdapter(QWidget* parent) : mParent(parent) {}
    ~ValidatorAdapter() override { unload(); }
    void display() override
    {
        // The QPointer turns null when the window is destroyed elsewhere, for instance with its
        // parent, and the next display then makes a new one.
        if (!mWindow) {
            mWindow = new frmValidator(mParent, gCustVars ? gCustVars->Connection() : nullptr);
            // Closing only hides the window, so its findings are still there when it is displayed
            // again. The object therefore lives until unload() or its parent deletes it.
            mWindow->setAttribute(Qt::WA_DeleteOnClose, false);
        }
        mWindow->setModal(false);
        mWindow->show();
        mWindow->raise();
        mWindow->activateWindow();
    }
    void unload() override
    {
        if (mWindow) {
            // close() comes first so that closeEvent raises the stop request; it does not free the
            // window, hence the delete. The QPointer is null afterwards, so the unload() from the
            // destructor does nothing after an earlier one.
            mWindow->close();
            delete mWindow.data();
        }
    }

private:
    QWidget* mParent;
    QPointer<frmValidator> mWindow;
};

class ConsoleAdapter : public LibraryConsole {
public:
    explicit ConsoleAdapter(QWidget* parent) : mParent(parent) {}
    void display() override
    {
        AdminConsoleHost host;
        host.sharedDir = gSharedDir;
        host.programDir = gProgDir;
        // The console, like every change of the library, is for the Admins group.
        host.isAdmin = gCustVars && gCustVars->CanChange();
        // Handed to the console as the way to switch the customizer to another library. A missing
        // or closed connection is refused before anything changes, so the present one stays in
        // use.
        host.setConnection = [](platform::db::ConnectionPtr cn) {
            if (!gCustVars || !cn || !cn->isOpen())
                return false;
            // A library file has no workgroup of its own: the rights stay those
            // the console was opened with.
            const bool canChange = gCustVars->CanChange();
            // The module and gCustVars each hold a connection and both must move to the new one.
            // The rights were read before the switch and are put back after it.
            Module1::setOwnConnection(cn);
            gCustVars->setConnection(cn);
            gCustVars->setCanChange(canChange);
            // Success needs both: a connection that counts as valid, and that it is the very one
            // handed in.
            return gCustVars->ConnectionISValid() && gCustVars->Connection() == cn;
        };
        host.setOnlySpecialty = [](const QString& specialty) {
            CustomizerWindow* w = customizerWindow();
            QComboBox* box = w && w->widget() ? w->widget()->findChild<QComboBox*>("cboSpecialty") : nullptr;
            // Without a customizer window, or without this box in it, there is nothing to narrow
            // down and the call does nothing.
            if (!box)
                return;
            box->clear();
            box->addItem(specialty);
            box->setCurrentIndex(0);
            // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is
            // emitted here to make the window act on the new specialty.
            emit box->activated(0);
        };
        // Built anew for each display and gone when display() returns; the callbacks in its host
        // capture nothing from this adapter.
        frmAdminConsole console(host, mParent);
        console.display();
    }

private:
    QWidget* mParent;
};
}  // namespace

void registerCustomizerEditors()
{
    CustomizerEditorFactories& f = customizerEditors();
    // The factories only store how to build an editor; none exists until one is called. The caller
    // owns the result through the unique_ptr although it also has a Qt parent: deleting a child
    // takes it off the parent's list, so it is not deleted twice.
    f.userFieldEditor = [](QWidget* parent) { return std::make_unique<frmUsrFldEdit>(parent); };
    f.systemFieldEditor = [](QWidget* parent) { return std::make_unique<frmSysFldEdit>(parent); };
    f.menuStructureEditor = [](QWidget* parent) { return std::make_unique<frmMnuEditor>(parent); };
    f.templateItemEditor = [](QWidget* parent) { return std::make_unique<frmEditTemplate>(parent); };
    f.libraryValidator = [](QWidget* parent) { return std::make_unique<ValidatorAdapter>(parent); };
    f.libraryConsole = [](QWidget* parent) { return std::make_unique<ConsoleAdapter>(parent); };
}
