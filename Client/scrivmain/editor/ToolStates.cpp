#include "editor/ToolStates.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QTreeWidget>

#include "cTextBox.h"
#include "compose/ComposeController.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "editor/CommandRegistry.h"
#include "editor/EditorShellHooks.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "patients/PatientsTab.h"
#include "editor/PreviewPage.h"
#include "editor/frmEditor.h"

ToolStates::ToolStates(frmEditor& window) : QObject(&window), w(window) {}

QString ToolStates::szSaveCopyTypeName(int code)
{
    switch (code) {
    case 0: return "Database only";
    case 1: return "Text file";
    case 2: return "Word Document";
    case 3: return "KZV File";
    case 4: return "HTML";
    default: return QString();
    }
}

void ToolStates::afterLayoutLoaded()
{
    ToolRegistry& t = w.tools();
    t.setEnabled("ID_Insertables", false);
    if (QToolBar* doc = w.toolbar()->strip("DocumentToolbar"))
        doc->setVisible(false);
    for (const char* id : {"ID_Save", "ID_Print", "ID_Undo", "ID_Redo"})
        t.setEnabled(id, false);
    // The user-field tool follows the compose window once it is there.
    runShellStep(editorShellHooks().OnUserFieldNotSelected);
}

void ToolStates::ShowToolbarButtons(const QString& tabKey)
{
    ToolRegistry& t = w.tools();
    QToolBar* doc = w.toolbar()->strip("DocumentToolbar");
    if (tabKey == "tabPatients") {
        if (doc)
            doc->setVisible(false);
        t.setEnabled("ID_InsertPicture", false);
        bool print = false;
        if (!w.mSelectedNodeIndex.isEmpty()) {
            const int pic = PatientsTab::picture(w.patientsPage->nodeByKey(w.mSelectedNodeIndex));
            print = pic >= 3 && pic <= 6;
        }
        t.setEnabled("ID_Print", print);
    } else if (tabKey == "tabCompose") {
        if (doc)
            doc->setVisible(true);
        t.setEnabled("ID_Print", w.mDocumentLoaded);
        t.setEnabled("ID_InsertPicture", true);
    } else if (tabKey == "tabPreview") {
        if (doc)
            doc->setVisible(true);
        t.setEnabled("ID_Print", w.mPreviewReady || w.mDocumentLoaded);
        t.setEnabled("ID_InsertPicture", false);
    } else if (tabKey == "tabInfo") {
        if (doc)
            doc->setVisible(true);
        t.setEnabled("ID_InsertPicture", false);
    }
    const bool c = tabKey == "tabCompose";
    // The compose page's own knowledge of the item at the caret: coming back
    // to it offers that item's insertables again.
    t.setEnabled("ID_Insertables", c && w.compose() && w.compose()->mItemHasInsertables);
    for (const char* id : {"ID_Items", "ID_Edit", "ID_GoNext", "ID_GoPrevious", "ID_Defaults"})
        t.setEnabled(id, c);
    // A final document shown in the preview is open as well.
    t.setEnabled("ID_Pagewright", !(w.mDocumentLoaded || w.mDocToolsShown));

    QLineEdit* box = w.toolbar()->visitDate();
    if (tabKey != "tabPatients") {
        t.setCaption("ID_DateLabel", "Visit Date:");
        t.setCaption("ID_VisitDate", "Visit Date Value");
        // A final document keeps its visit date: the box shows it only.
        CLoadedDoc* d = w.currentDocument();
        box->setReadOnly(d && d->Final());
        t.setEnabled("ID_Refresh", false);
        if (d)
            box->setText(d->ExamDate());
    } else {
        t.setCaption("ID_DateLabel", "Current Date:");
        t.setCaption("ID_VisitDate", "Current Date Value");
        box->setReadOnly(true);
        box->setText(QDate::currentDate().toString("M/d/yyyy"));
        t.setEnabled("ID_Refresh", true);
    }
}

void ToolStates::vDocumentLoadedState()
{
    ToolRegistry& t = w.tools();
    t.setVisible("ID_SaveAs...", true);
    t.setEnabled("ID_SaveAs...", true);
    t.setVisible("ID_Items", true);
    // As the tab switch sets it: a final document opens to the preview,
    // where no item goes into the text.
    t.setEnabled("ID_Items", w.selectedTabKey() == "tabCompose");
    t.setEnabled("ID_Pagewright", false);
    w.infoPage->cmdDocProperties->setEnabled(true);
    QListWidget* list = w.composePage->lstDefaultValues;
    const bool any = list->count() > 0;
    list->setEnabled(any);
    list->setVisible(any);
    t.setEnabled("ID_CloseDocument", true);
    CLoadedDoc* d = w.currentDocument();
    const bool final = d && d->Final();
    if (final)
        t.setEnabled("ID_FinalizeDocument", false);
    t.setCaption("ID_DateLabel", d && d->DocType == 1 ? "Visit Date:" : "Doc. Date:");
    w.ShowTabs(true, final);
    w.mDocToolsShown = true;
    // A final document's text is only shown in the preview.
    if (!final)
        vSearchHit();
}

void ToolStates::vSearchHit()
{
    if (w.mSearchCondition.isEmpty())
        return;
    QString v;
    for (int i = 0; i < 2; ++i)
        if (w.patientsPage->cboFields[i]->currentText() == "Document Text")
            v = w.patientsPage->txtSearchVal[i]->text();
    QString s = v;
    s.remove('*').remove('%');
    if (s.isEmpty())
        return;
    // The value without its wildcards, ignoring case like the search; a hit
    // at the first character counts too. Looked for in the text the compose
    // page keeps, not in a copy read back from the box.
    ComposeController* compose = w.compose();
    if (!compose)
        return;
    const int at = int(compose->model().text().indexOf(s, 0, Qt::CaseInsensitive));
    if (at < 0)
        return;
    compose->setSelection(at, qint32(s.size()));
    w.composePage->txtEditor->setFocus();
}

void ToolStates::vNoDocumentState()
{
    ToolRegistry& t = w.tools();
    t.setEnabled("ID_SaveAs...", false);
    t.setEnabled("ID_Items", false);
    w.previewPage->cmdPreviewPage[0]->setEnabled(false);
    w.previewPage->cmdPreviewPage[1]->setEnabled(false);
    for (const char* id : {"ID_Save", "ID_Undo", "ID_Redo", "ID_Print"})
        t.setEnabled(id, false);
    w.composePage->lstDefaultValues->setEnabled(false);
    w.composePage->lstDefaultValues->setVisible(false);
    w.infoPage->cmdDocProperties->setEnabled(false);
    t.setEnabled("ID_CloseDocument", false);
    t.setEnabled("ID_FinalizeDocument", false);
    w.ShowTabs(false, false);
    w.previewPage->lblPageXofY->setText("Page 1 of ...");
    w.mDocToolsShown = false;
    // No document: the print-settings wizard is there again.
    t.setEnabled("ID_Pagewright", true);
}

void ToolStates::vSetUndoRedoTools()
{
    w.selectTab("tabPreview");
    w.tools().setEnabled("ID_Undo", false);
    w.tools().setEnabled("ID_Redo", false);
    for (QToolBar* bar : w.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
        bar->update();
}

void ToolStates::vEditMenuStates()
{
    ToolRegistry& t = w.tools();
    cTextBox* cb = w.mClipboard.get();
    t.setEnabled("ID_Cut", cb && cb->CanCut());
    t.setEnabled("ID_Copy", cb && cb->CanCopy());
    t.setEnabled("ID_Paste", cb && cb->CanPaste());
    t.setEnabled("ID_Delete", cb && cb->CanCut());
    // Undo and redo follow the compose window's own history where it has one.
    const bool undoKnown = CommandRegistry::instance().contains("ID_UNDO");
    if (!undoKnown) {
        t.setEnabled("ID_Undo", false);
        t.setEnabled("ID_Redo", false);
    }
    t.setEnabled("ID_SelectAll", w.composePage->txtEditor->isEnabled());
}
