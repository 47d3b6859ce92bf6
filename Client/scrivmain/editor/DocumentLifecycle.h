#pragma once
// The life of a document in the window: opening a stored document or a file,
// saving with the user's copy type, save as, the standard documents, closing
// and finalizing, and the info tab.
#include <QObject>
#include <QString>
#include <optional>

class CLoadedDoc;
class frmEditor;

class DocumentLifecycle : public QObject {
    Q_OBJECT
public:
    explicit DocumentLifecycle(frmEditor& w);

    void ID_OPEN_EXAM();
    void szNormalizeStoredText();
    void ID_OPEN_FILE();
    void ID_SAVE_DOCUMENT();
    bool Savefile();
    bool ID_SAVE_AS();
    void ID_SAVE_AS_STANDARD_DOC();
    void ID_SAVE_OPTIONS();
    void ID_SEND_TO_WORD();
    bool closeDocument(std::optional<bool> finalize);
    // Drops a new, never stored document without a question (nobody of the
    // practice may authorize it, so there is nothing to finalize or save).
    void vDiscardNewDocument();
    void ID_CLOSE_NOTFINAL();
    // False when the document could not be marked final.
    bool vFinalizeDocument(const QString& key);
    void vClearInfoTab();
    void GetInfoTabData();
    // Opens the document with that key from the patients tree.
    void openFromTree(const QString& key);
    // The patient documents folder of a patient ("" when the ID cannot name one).
    static QString patientDocsFolderOf(const QString& patientID);
    // Connects the open document's events.
    void watchDocument();
    // The compose window's text still holds a user field to fill.
    bool unresolvedUserField() const;
    // At an end of the program that cannot ask (`cause` says what ended it):
    // the open document's text not saved yet is kept in a file (as a refused
    // save keeps it), the place logged, and the next start told. Nothing
    // when nothing is unsaved. No window is touched.
    void vKeepUnsavedTextAtEnd(const QString& cause);
    // At the start: what earlier such ends kept, or could not keep, is said
    // once, each in a box.
    void vTellTextKeptAtEnd();
    // The open document holds text not saved (what vKeepUnsavedTextAtEnd keeps).
    bool hasTextToKeep();

private:
    // The patient's copy of a document the database has just taken, of the
    // user's copy type; a copy that fails is said in one box.
    void vWritePatientCopy(CLoadedDoc& d);
    bool closeDocumentBody(std::optional<bool> finalize);
    // Empties the window of its document: the closing's last step.
    void vCloseWindowDocument();
    int askWithHelp(const QString& text, int style, const QString& title);
    frmEditor& w;
};
