#pragma once
// The layout of a document on the preview control: the document pass, the
// address, salutation, table, margin and demographics pieces, the page
// decorations and control events, the body items and pictures, and the
// save-as exports that copy what a pass wrote.
//
// A pass writes its temporary outputs under the program folder: "html/tmp.html"
// always, "html/tmp.doc" besides when the word-processor flag is on, and
// "html/tmp.txt" while the text-export flag is on; each pass first deletes the
// earlier ones, so no output of another document is taken for this one. Those
// names belong to the main window's control; every other control (delivery's,
// the exports' own) writes the same names in a folder of its own under "html/",
// so a pass on one control never replaces what another control rendered.
//
// A pass also keeps what it wrote, on its control, in memory: the exports are
// written from there, so they never pass through the program folder's disk
// (which may be full when the target's is not).
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace preview {
class PreviewControl;
}
class CLoadedDoc;
class CCfgSettingA;

// ---- state shared by the pass and the control's events ----
extern std::shared_ptr<CCfgSettingA> gCurrentCfg;
extern short gPageCounter;
extern short gTableRowCounter;
bool textExportFlag();
void setTextExportFlag(bool on);  // switched on by the text export and batch delivery
bool wordDocFlag();
void setWordDocFlag(bool on);     // the next pass also writes "html/tmp.doc"
// The control of the current pass (gVars.VSView).
preview::PreviewControl* currentVSView();
// The temporary outputs of a pass on the control (by default the current one).
// Under the program folder unless setExportBase named another place.
QString tempHtmlPath(const preview::PreviewControl* control = currentVSView());
QString tempDocPath(const preview::PreviewControl* control = currentVSView());
QString tempTextPath(const preview::PreviewControl* control = currentVSView());
// The control's outputs go to `base` + ".html", ".doc", ".txt" (a folder of
// this session's own), or under the program folder again when it is empty.
void setExportBase(preview::PreviewControl* control, const QString& base);
// The text and the word-processor file of the last pass on the control, as
// written to its temporary files; null when that pass wrote none (its flag off).
QByteArray renderedText(const preview::PreviewControl* control);
QByteArray renderedWordDoc(const preview::PreviewControl* control);

// ---- the document pass ----
// Lays the whole document out on the control; False when nothing was laid out
// (an empty text, which leaves the control empty). The program's control
// (gVars.VSView) is the given one during the pass and the one it was before
// after it, so no form's control stays the program's once the form is gone.
bool RenderDocument(preview::PreviewControl* control, CLoadedDoc& doc);
bool VSViewWriteDocument(CLoadedDoc& doc);
void VSViewParseText(const QString& text, CLoadedDoc& doc);
void VSViewDemographicsHeader(CLoadedDoc& doc);
void vDefaultDemographics(CLoadedDoc& doc);
// cells[column][row]
void VSViewDrawTableFromArray(const QList<QStringList>& cells);
void vPrescriptionFooter();
void vWriteStyledText(preview::PreviewControl* control, const QString& text, const QString& styleName);
bool OpenTextExport();
void vFitPictureSize(short& width, short& height, short& maxWidth, short& maxHeight);

// ---- addresses, tables, margins, demographics ----
QString szAddressBlock(const CLoadedDoc& doc, bool nameOnly, bool withDate);
QString szSalutation(const CLoadedDoc& doc);
QString szMainRecipientAddress(const CLoadedDoc& doc, long id, bool withDate);
QString szCCList(const CLoadedDoc& doc);
QString szPatientFax(const QString& patientID);
QString szPatientEmail(const QString& patientID);
void ParseTable(const QString& tableText);
void VSViewSetMarginsAndPaperSize(CCfgSettingA* cfg);
// The notice that the machine has no printers, which a pass gives when it
// sets the paper. While a hold lives the passes do not give it but note it
// (a batch lays out many documents and says it once, when it prints at all).
class NoPrinterNoticeHold {
public:
    NoPrinterNoticeHold();
    ~NoPrinterNoticeHold();
    NoPrinterNoticeHold(const NoPrinterNoticeHold&) = delete;
    NoPrinterNoticeHold& operator=(const NoPrinterNoticeHold&) = delete;
    // Whether a pass met no printer while this hold lived.
    bool met() const;
    // The notice, once for this hold, when a pass met no printer.
    void tell();

private:
    bool mTold = false;
};
QString szHexDigits(const QString& colour);
QString szHexToColor(const QString& colour);
QString GetDemoFldList(const CLoadedDoc& doc);
QString szSpecialFieldCaption(long entry);
QString szSpecialFieldValue(long entry, const CLoadedDoc& doc);
void GetDemographicsLineFromID(long id, QString& caption, QString& column);
QString GetDBFieldCaptionFromID(long id);
long lNextStyleAttrID();
long lNextStyleNameID();

// ---- page decorations and control events ----
void VSViewStartDoc(preview::PreviewControl* control);
void VSViewNewPage(preview::PreviewControl* control);
void VSViewEndPage(preview::PreviewControl* control);
void VSViewTableCell(preview::PreviewControl* control, int row, int column, const QString& text);
// Logs the control's error and returns its text (empty for an unknown number).
QString VSViewError(preview::PreviewControl* control, const QString& formName);
// The end-of-document event needs nothing.
void VSViewNoOp();
// Routes a hosting form's control events to the procedures above.
void connectVSViewEvents(preview::PreviewControl* control, const QString& formName);
void VS1_CreateHeaders(preview::PreviewControl* control);
QString szLetterheadText();
void VSViewPageNumbersAndFooters(CLoadedDoc& doc);
void vPageHeader(int page, CLoadedDoc& doc);
void vPageFooter(int page, preview::PreviewControl* control);

// ---- save-as exports ----
// Without a document the main window's current one is exported. A given name
// gets its extension; text and ".kzv" hand the completed name back.
// With `failure` given, what went wrong goes there instead of a box (the
// caller says it in its own).
bool SaveAsTextFile(QString& fileName, CLoadedDoc* doc = nullptr, QString* failure = nullptr);
bool SaveAsHTMLFile(const QString& fileName, CLoadedDoc* doc = nullptr, QString* failure = nullptr);
bool SaveAsBMP(QString& fileName, CLoadedDoc* doc = nullptr, QString* failure = nullptr);
// With htmlSource the given HTML file is converted instead of a rendering.
bool SaveAsWordDoc(const QString& fileName, CLoadedDoc* doc = nullptr, const QString& htmlSource = QString(),
                   QString* failure = nullptr);
bool WriteTextExportLine(const QString& line);
bool bWritePatientInfoFile(const QString& patientFolder, const QString& patientID, const CLoadedDoc& doc);
// The patient's folder under the shared data folder; empty when the patient
// ID cannot name a folder there, said in a box, or with `failure` given,
// handed to the caller there.
QString patientDocsFolder(const QString& patientID, QString* failure = nullptr);
