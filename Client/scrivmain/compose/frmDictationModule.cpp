/*
 * Closes the open document, builds a new one from the template and puts the caret at its first
 * insertion point; a refused close stops it before anything is changed.
 */
#include "compose/frmDictationModule.h"

#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "modLogs.h"
#include "ui.h"

bool LoadTemplateExam(long ID, short docType, const QString& templateName, const QString& clslist)
{
    const ui::BoxesHoldKeys held;
    ComposeController* c = gCompose();
    if (!c)
        return false;
    ComposeHost& h = c->host();
    if (h.closeDocument && !h.closeDocument())
        return false;
    c->getDocInfoParameters(ID, docType, templateName, clslist);
    c->writeTemplate(ID, clslist);
    CLoadedDoc* d = h.currentDocument ? h.currentDocument() : nullptr;
    // Success is judged by the resulting state, as writeTemplate's outcome is not looked at. On
    // failure the document is dropped before the controller is told it closed.
    if (!d || !c->mDocumentLoaded) {
        const QString msg = "Error in frmDictationModule.LoadTemplateExam(): 91 the new document could not be made";
        ui::MsgBox(msg, ui::OKOnly);
        vErrorLog(msg);
        if (h.setCurrentDocument)
            h.setCurrentDocument(nullptr);
        c->vDocumentClosed();
        return false;
    }
    c->setSelection(c->mFirstInsertionPoint, 0);
    return true;
}
