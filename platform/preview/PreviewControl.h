#pragma once
// The page-layout surface that documents are written on: text, paragraphs,
// tables, lines and pictures in twips (1/1440 inch), broken into pages at the
// margins, kept as display lists; shown as a widget with paging and zoom,
// printed through CUPS, written as PDF with the text kept as text, exported as
// HTML (format 1) or a word-processor file (format 5) and saved to or loaded
// from our own ".kzv" file. It also works without ever being shown.
//
// Events are Qt signals raised inside the call that causes them (direct
// connections): startDoc() raises StartDoc then NewPage for page 1; a page that
// is started (newPage() or an overflowing paragraph, text or table) raises
// EndPage for the finished page and then NewPage; endDoc() raises EndPage for
// the last page then EndDoc. Handlers may write on the control from inside
// NewPage (letterheads); what they write lands on the new page.
//
// Shown, the page sits on a grey ground; a page larger than the view scrolls
// (scroll bars, the arrow keys, the wheel and Shift+wheel) at the zoom set.
//
// An invalid value throws PreviewError with number 380 and leaves the setting
// as it was. Printing failures do not throw: the control sets errorNumber(),
// raises Error and the print call returns false.
#include "DisplayList.h"
#include "PaperSizes.h"
#include "PreviewError.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QAbstractScrollArea>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <memory>

namespace preview {

class PreviewControl : public QAbstractScrollArea {
    Q_OBJECT
    // The zoomed page with the ground round it, in pixels: the area the view
    // needs to show it whole (beyond the viewport, the scroll bars reach it).
    // The property is the one the GUI checks read of a painted view.
    Q_PROPERTY(QSize paintedContentSize READ paintedContentSize)
public:
    // Export formats.
    enum { ExportNone = 0, ExportHtml = 1, ExportWordDoc = 5 };
    // Printing error numbers (errorNumber() after a failed print).
    enum {
        ErrorNone = 0,
        ErrorPrinterNotAvailable = 3,
        ErrorPrinterNotResponding = 4,
        ErrorCancelled = 5,
        ErrorAlreadyPrinting = 6,
        ErrorSettingNotSupported = 7,
    };
    // Dialogs of showDialog().
    enum { DialogPrint = 0, DialogPageSetup = 1 };

    explicit PreviewControl(QWidget* parent = nullptr);
    ~PreviewControl() override;

    // ---- document ----
    // Opens a new document (dropping the pages of an earlier one).
    void startDoc();
    // Finishes the last page, writes the export file when one is set.
    void endDoc();
    // Finishes the current page and starts the next.
    void newPage();
    // Drops the document and its pages (no events).
    void killDoc();
    bool isDocOpen() const;
    // Pages written so far (the finished document's pages after endDoc).
    int pageCount() const;
    // The page being written, 1-based; 0 when no document is open.
    int currentPage() const;
    QString documentName() const;
    void setDocumentName(const QString& name);

    // ---- writing ----
    // One paragraph between the margins in the current font and alignment, with
    // the spacing before and after; "\r", "\n" or CR LF start a new line. The
    // write position ends at the left margin below the paragraph.
    void writeParagraph(const QString& text);
    // Text at the write position without ending the paragraph; wraps at the right
    // margin; "\r" (or CR LF) moves to the start of the next line. The write
    // position ends after the text.
    void writeText(const QString& text);

    double currentX() const;
    void setCurrentX(double twips);
    double currentY() const;
    void setCurrentY(double twips);

    // Alignment codes 0 to 8; code % 3 gives 0 left, 1 centred, 2 right
    // (6 left, 7 centred, 8 right as the layout uses them).
    int textAlign() const;
    void setTextAlign(int code);

    QString fontName() const;
    void setFontName(const QString& name);
    double fontSize() const;  // points
    void setFontSize(double points);
    bool fontBold() const;
    void setFontBold(bool on);
    bool fontItalic() const;
    void setFontItalic(bool on);
    bool fontUnderline() const;
    void setFontUnderline(bool on);
    QColor textColor() const;
    void setTextColor(const QColor& color);
    // The colour as a number with red in the lowest byte, green next, blue third.
    qint64 textColorValue() const;
    void setTextColorValue(qint64 value);
    // The whole text format at once (handy for saving and restoring).
    TextStyle textStyle() const;
    void setTextStyle(const TextStyle& style);

    // Paragraph spacing in twips, or set from a measure text: "12pt", "0.5in",
    // "1cm", "3mm", "240tw" or a bare number of twips.
    double spaceBefore() const;
    void setSpaceBefore(double twips);
    void setSpaceBefore(const QString& measure);
    double spaceAfter() const;
    void setSpaceAfter(double twips);
    void setSpaceAfter(const QString& measure);
    static double parseMeasure(const QString& measure, bool* ok = nullptr);

    // ---- page ----
    double pageWidth() const;   // twips, of the paper in use
    double pageHeight() const;
    int paperSize() const;      // code: 1 Letter, 5 Legal, 9 A4, ...
    void setPaperSize(int code);
    // Whether the selected printer offers the paper (false without a printer).
    bool paperSizeAvailable(int code) const;
    // 1 portrait, 2 landscape (page width and height swap).
    int orientation() const;
    void setOrientation(int orientation);

    double marginLeft() const;
    void setMarginLeft(double twips);
    double marginTop() const;
    void setMarginTop(double twips);
    double marginRight() const;
    void setMarginRight(double twips);
    double marginBottom() const;
    void setMarginBottom(double twips);

    // ---- measuring (raises no events, draws nothing) ----
    void measureText(const QString& text);       // one run as writeText would set it, unwrapped
    void measureParagraph(const QString& text);  // as writeParagraph would lay it out
    void measureTable(const QString& format, const QString& body);
    void measurePicture(const QImage& picture);  // rectangle = natural extent at X1, Y1
    double measuredWidth() const;
    double measuredHeight() const;

    // ---- rectangle, pictures, lines ----
    double x1() const;
    void setX1(double twips);
    double y1() const;
    void setY1(double twips);
    double x2() const;
    void setX2(double twips);
    double y2() const;
    void setY2(double twips);
    void setRect(double x1, double y1, double x2, double y2);
    // Draws the picture stretched into the rectangle X1, Y1, X2, Y2.
    void drawPicture(const QImage& picture);
    void drawLine(double x1, double y1, double x2, double y2);

    // ---- tables ----
    // format: per column its flags then its width in twips, columns separated
    // by "|", ended by ";" ("<" left, "^" centred, ">" right, "+" wrap).
    // header and body: cells separated by "|", rows ended by ";". Rows that do
    // not fit go whole onto a new page. TableCell is raised before each cell is
    // drawn (body rows numbered from 1, columns from 1; the header row is 0).
    void drawTable(const QString& format, const QString& header, const QString& body);
    // 0 no lines, 7 a box round every cell.
    int tableBorder() const;
    void setTableBorder(int setting);

    // ---- decorations and finished pages ----
    // A footer the control prints by itself, centred at the bottom margin of
    // each page when it is finished; empty for none.
    QString footerText() const;
    void setFooterText(const QString& text);
    // Draw over finished page n (1-based); closePage() goes back to where the
    // document was being written.
    void reopenPage(int page);
    void closePage();
    // A page's display list (1-based).
    const Page& page(int page) const;

    // ---- exports written while the document is open ----
    int exportFormat() const;
    void setExportFormat(int format);  // ExportNone, ExportHtml or ExportWordDoc
    QString exportFile() const;
    void setExportFile(const QString& path);
    // The last export failure (empty when the last export was written).
    QString exportError() const;
    // The HTML export of the document last written, as its file gets it,
    // from memory.
    QByteArray htmlExport() const;

    // ---- printing ----
    // Empty: no printer installed. Setting it empty selects the default printer;
    // an unknown name throws 380.
    QString printerName() const;
    void setPrinterName(const QString& name);
    int copies() const;
    void setCopies(int copies);
    // Prints the whole document, or pages from to to (1-based), without a dialog.
    bool printDoc();
    bool printDoc(int fromPage, int toPage);
    // DialogPrint: the print dialog through ui, then prints what was chosen
    // (false and Error 5 when cancelled). DialogPageSetup: paper and margins
    // through ui; true when confirmed.
    bool showDialog(int type);
    int errorNumber() const;
    QString errorDescription() const;
    // Why the last print failed in the print system's own words (no printer
    // set up, no printer of that name, the scheduler's refusal); empty when
    // it gave no reason.
    QString errorDetail() const;

    // ---- files ----
    // PDF of the pages, text kept as text.
    bool savePdf(const QString& path, QString* error = nullptr) const;
    // Our own file: magic, format number, document name, page size, display lists.
    bool saveDoc(const QString& path, QString* error = nullptr) const;
    // A damaged or newer file is refused with a message in *error; the control
    // then keeps what it showed.
    bool loadDoc(const QString& path, QString* error = nullptr);
    // Page n (1-based) drawn at the resolution, white paper.
    QImage pageImage(int page, int dotsPerInch = 200) const;

    // ---- the widget ----
    // The page shown (1-based; 0 when there are none).
    int previewPage() const;
    void setPreviewPage(int page);
    int zoom() const;  // percent
    // Setting a zoom ends zooming to fit.
    void setZoom(int percent);
    // While on, the zoom follows the view's size so that the whole page shows.
    bool zoomToFit() const;
    void setZoomToFit(bool on);
    QSize paintedContentSize() const;
    // Where the shown page lies in the viewport, in pixels, at the zoom and
    // scroll position; and a viewport point in twips of that page, and back.
    QRectF pageArea() const;
    QPointF viewToPage(const QPointF& viewportPoint) const;
    QPointF pageToView(const QPointF& twips) const;
    // The control's own height in twips (for fitting pictures).
    double heightTwips() const;

    QSize sizeHint() const override;

signals:
    void StartDoc();
    void NewPage();
    void EndPage();
    void EndDoc();
    void TableCell(int row, int column, QString& text, bool& wordWrap);
    void Error();
    void previewPageChanged(int page);
    void zoomChanged(int percent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace preview
