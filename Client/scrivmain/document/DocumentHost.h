#pragma once
// What the document classes and the layout ask of the window that shows the
// current document (the main window, frmEditor). The main window registers
// itself; without one (batch work, tests) the documents do without: the class
// list comes from the text's own item headings and no tree node is added.
#include <QString>

class CLoadedDoc;
class CCfgSettingA;
namespace preview {
class PreviewControl;
}

class DocumentHost {
public:
    virtual ~DocumentHost() = default;

    // The main window's current document (mCurrentDocument), or nothing.
    virtual CLoadedDoc* currentDocument() = 0;
    // The main window's preview control, VS1.
    virtual preview::PreviewControl* VS1() = 0;
    // Renders the current document onto VS1 unless its output is up to date;
    // True when the output is ready.
    virtual bool CreateAndShowVSViewFiles() = 0;
    // The rendering's print configuration (mCfgSetting), so that the window
    // follows its change events; the window repaints before the pass.
    virtual void setRenderedCfgSetting(CCfgSettingA* cfg) { (void)cfg; }
    // The class keys of the item headings of the open document, joined by ",".
    virtual QString ParseClassListFromComposeWindow(const CLoadedDoc& doc);
    // Records a class list and returns the one to use.
    virtual QString mGetNewClsList(QString& clsList) { return clsList; }
    // A new document was saved for the first time: its node in the patients
    // tree (a contact's correspondence when mainReferralID is 1 or more).
    virtual void addDocumentNode(const CLoadedDoc& doc, long mainReferralID)
    {
        (void)doc;
        (void)mainReferralID;
    }
};

void setDocumentHost(DocumentHost* host);
DocumentHost* documentHost();

// The class keys of a document text's item headings ("§ Name:   ´key´."), in
// order, each once, joined by ",".
QString classKeysOfText(const QString& text);
