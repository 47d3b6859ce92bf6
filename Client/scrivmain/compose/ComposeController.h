#pragma once
// The composition behind the compose page: the compose text and its element
// table, the item tree and caret navigation, insertables and the Items menu,
// user fields and the value list, system fields, undo and redo, keystrokes and
// punctuation, new documents from templates and pictures. The main window
// exposes these procedures under their own names and delegates here.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "compose/ComposeHost.h"
#include "compose/ComposePage.h"
#include "compose/ComposeText.h"
#include "compose/CursorControl.h"
#include "compose/UndoList.h"

class ComposePage;
class clsMenu;
class CLoadedDoc;
class CustomizerCompanion;
class QTreeWidgetItem;
class QEvent;

class ComposeController : public QObject {
    Q_OBJECT
public:
    ComposeController(ComposePage* page, ComposeHost host, QObject* parent = nullptr);
    ~ComposeController() override;

    ComposePage* page() const { return mPage; }
    ComposeHost& host() { return mHost; }
    ComposeText& model() { return mText; }
    UndoList& undoList() { return mUndo; }

    // ---- compose text and element table ----
    QString composeText() const { return mText.text(); }
    // A change of the whole text, as the box's own change; runs txtEditor_Change.
    void setComposeText(const QString& text);
    // Replaces the selection (an ordinary, undoable change).
    void replaceSelection(const QString& with);
    void setSelection(qint32 start, qint32 length);
    qint32 SelStart() const { return mText.selStart(); }
    qint32 SelLength() const { return mText.selLength(); }
    void DoBookMarks();
    // The element table holds a user field: the document cannot be finalized.
    bool hasUnresolvedUserField() const;
    QString szCurrentClassKey(qint32& position) const;
    QString GetCurrentItemName() const;
    QString ParseClassListFromComposeWindow() const;
    void vCaretToItemEnd();

    // ---- new documents ----
    void getDocInfoParameters(long ID, short docType, const QString& templateName, const QString& clslist);
    void writeTemplate(long ID, const QString& clslist);
    long lGetDefaultPrintCfg() const;
    QString mGetNewClsList(QString& clsList);

    // ---- item tree and navigation ----
    void vBuildItemTree();
    void vSyncTreeToCaret();
    void GoToElement(QTreeWidgetItem* node);
    void vCaretMoved(qint32 position);
    void vExpandItemTree(bool expand);
    void ID_NEXT_ITEM();
    void ID_PREVIOUS_ITEM();
    void ID_GO_NEXT();
    void ID_GO_PREVIOUS();
    void ID_GO_NEXT_FIELD();
    void ID_TREEVIEW_EXPAND();
    QTreeWidgetItem* nodeByKey(const QString& key) const;
    void TreeView1_NodeClick(QTreeWidgetItem* node);

    // ---- insertables and items ----
    void vLoadItemInsertables();
    void ID_TOOLBAR_INSERTABLES();
    void PopupInsertableMenu(int pLeft, int pTop);
    void ID_LOADFILE_VCMD(const QString& key, const QString& table, const QString& third);
    void LoadItemMenu();
    void vInsertClassItem(const QString& classKey);
    void ID_EDIT_USR_FLD();
    clsMenu* mMenuInsPop = nullptr;
    clsMenu* mTemplatesMenu = nullptr;
    QStringList insertableWords() const { return mInsertableWords; }

    // ---- user fields and the value list ----
    void DisplayUserField(const QString& fieldText);
    void vClearValueList();
    // button 1 left; shift 2 Ctrl alone.
    void vInsertChosenValue(int button, int shift);
    void vShowValuePane();
    void OnUserFieldSelected();
    void OnUserFieldNotSelected();
    void ID_TAKE_DEFAULTS();
    void TakeAllDefaults();
    QString ResolveSystemFields(const QString& text);

    // ---- undo ----
    void vPushUndo();
    void vUndoSnapshotOnChange();
    void UndoLastAction();
    void redoLastAction();
    void vUndoRedoState();
    void vSelectRange(const QString& range);
    void ID_UNDO();
    void ID_REDO();
    void ID_SELECTALL();
    void ID_REFRESH();
    void txtEditor_Change();

    // ---- keystrokes and punctuation ----
    // Returns the character to insert (changed by the line-break rule).
    int txtEditor_KeyPress(int keyAscii);
    bool vInsertLineBreaks();
    void txtEditor_KeyUp(int keyCode);
    void txtEditor_Click();
    void cmdPunc_Click(int index);
    void vPunctuationPanel(bool show);
    void ID_DELETE_THAT();

    // ---- pictures ----
    void ID_InsertPicture();

    // The document was closed: empty compose state.
    void vDocumentClosed();

    // State of the Parts. A document is open: the host's flag when it hands one over.
    bool& mDocumentLoaded;
    bool mDontProcessNodeClick = false;
    bool mGoingBack = false;
    bool mNodeClicked = false;
    bool mTreeExpanded = true;
    bool mInsProcessing = false;
    bool mInsert_at_End_Of_Item = false;
    bool mItemHasInsertables = false;
    bool processingText = false;
    bool mSuppressTreeRebuild = false;
    bool mProcessing_Undo = false;
    qint32 mMultiChoicePos = 0;
    qint32 mElementsChecksum = 0;
    size_t mElementsOrder = 0;  // kinds and names in order, so swapped fields rebuild the tree
    qint32 mFirstInsertionPoint = 0;
    qint16 mStart_Of_Fields_Area = 1;
    qint32 mDocType = 0;
    QString mCurrent_Class_Id;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The bodies of the procedures that trap their own failures.
    void popupInsertableMenuBody(int pLeft, int pTop);
    void loadFileVcmdBody(const QString& key, const QString& table, const QString& third);
    QString resolveSystemFieldsBody(const QString& text);
    void deleteThatBody();
    void takeDefaultsBody();
    void undoLastActionBody();
    void redoLastActionBody();
    CLoadedDoc* doc() const;
    bool systemAction() const;
    void setSystemAction(bool on);
    void status(int panel, const QString& text);
    void tool(const QString& id, bool enabled);
    // Applies the model's text to the box as one edit of the changed stretch.
    void pushTextToWidget(const QString& before);
    void pushSelectionToWidget();
    void onContentsChange(int position, int removed, int added);
    void onCursorMoved();
    void selectNode(QTreeWidgetItem* node);
    CustomizerCompanion* customizer();
    void valueListPick(int row, int button, int shift);
    void lstDefaultValues_Insert(const QString& value);
    void setNodeImage(QTreeWidgetItem* node, int image);

    bool mOwnDocumentLoaded = false;
    QPointer<ComposePage> mPage;
    // The filtered controls, so that events during their destruction never reach a deleted one.
    QPointer<QWidget> mEdWatch, mEdViewWatch, mTreeWatch, mTreeViewWatch, mListWatch, mListViewWatch;
    ComposeHost mHost;
    ComposeText mText;
    UndoList mUndo;
    bool mApplying = false;
    // The selection as it stood before the change being handled (its start
    // in the text, -1 when not known, and its length): a change the document
    // refuses leaves it there.
    qint32 mSelBeforeStart = -1, mSelBeforeLength = 0;
    QStringList mInsertableWords;
    QStringList mChooseWords, mSelectWords;
    QPointer<CustomizerCompanion> mCstmzr;
};

// The composition of the one main window (null until it is built).
ComposeController* gCompose();
void setGCompose(ComposeController* c);
