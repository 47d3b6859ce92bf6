#pragma once
// The preview tab and printing: rendering the current document onto VS1 once
// per change, the page buttons and label, the zoom, printing with a page
// range, copies and a printer of the user's choice, the print record, the
// print settings and document styles, and signing.
#include <QObject>
#include <QString>

class frmEditor;
class PrintCfgCompanion;

class PreviewPrint : public QObject {
    Q_OBJECT
public:
    explicit PreviewPrint(frmEditor& w);

    void ID_PREVIEW_DOCUMENT();
    bool CreateAndShowVSViewFiles();
    void ID_PRINT_DOCUMENT(bool showDialog);
    void ID_FILE_PRINT();
    bool ID_SHOW_PRINTER();
    void vDocumentStyles();
    void ID_SIGN_DOCUMENT();
    void vPageXofY();
    void cmdPreviewPage_Click(int index);
    void connectControls();
    // Renders again and returns to the page shown, when it still exists.
    void rerenderKeepingPage();

    PrintCfgCompanion* myCfg() const { return mCfg; }

private:
    bool showPrinterBody();
    // Tells the user that a print did not happen, and why.
    void tellNotPrinted(const QString& why);
    frmEditor& w;
    PrintCfgCompanion* mCfg = nullptr;
    int mRenders = 0;

public:
    // Renderings done (tests count them).
    int renderCount() const { return mRenders; }
};
