/*
 * Edits the four page margins of a document type's standard print configuration, with a preview of
 * the page beside the fields. Margins are held in twips, 1440 to the inch, and typed in inches.
 * Form_Load first chooses paper and printer, then reads the margins and fills the fields; each
 * accepted keystroke updates the margin and redraws the page. onSave checks the typed text again
 * and passes the margins to bPutPageMargins together with mCfg, the configuration read at opening.
 * mShown keeps the margins as last loaded or saved, which tells a changed margin from an untouched
 * one.
 */
#include "frmMargins.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

#include "PagewrightGlobals.h"
#include "PaperSizes.h"
#include "PreviewControl.h"
#include "document/CCfgSettingA.h"
#include "modLogs.h"
#include "modPrintCfg.h"
#include "modStartup.h"
#include "modStyles.h"
#include "modSubsDB.h"
#include "ui.h"
#include "ProgramEnd.h"

namespace pagewright {

namespace {
// Reads the number at the start of the text and ignores what follows, so the inch mark that
// inches() appends does no harm: 1.25" gives 1.25 and .5 gives 0.5. Text without a leading number,
// an empty field included, gives 0.
double leadingNumber(const QString& text)
{
    static const QRegularExpression re(R"(^\s*([-+]?(\d+\.?\d*|\.\d+)))");
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

// Six significant digits are enough to return to the same twips: 1000 is shown as 0.694444", and
// lMarginTwips turns 999.999 back into 1000.
QString inches(short twips) { return QString::number(twips / 1440.0, 'g', 6) + "\""; }

short marginOf(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return 1440;
    const double d = v.toDouble();
    if (d < 0 || d > 32767)
        return 1440;
    return static_cast<short>(std::nearbyint(d));
}
}  // namespace

// Rounds to the nearest twip instead of cutting off, as inches seldom convert exactly: 1.25 gives
// 1800.
long lMarginTwips(const QString& text) { return std::lrint(leadingNumber(text) * 1440.0); }

bool bGetPageMargins(long docType, short& top, short& bottom, short& left, short& right)
{
    wizardLog().add("bGetPageMargins", "Loading Page Margin settting", 4);
    // Set before anything can fail, so the caller gets one-inch margins even when this returns
    // true.
    top = bottom = left = right = 1440;
    const QString description = szStandardDescription(docType, "bGetPageMargins");
    if (description.isEmpty())
        return true;
    // Shared by all the queries below and by failed(): it tells a query that failed from one that
    // ran and found no row.
    bool ok = false;
    const QVariant id = gConnection->scalar("select printCfgID from printconfig where description=?", {description}, &ok);
    // A lost or busy server is said in its own words (once for the action),
    // and no margins stand for the stored ones.
    const auto failed = [&] {
        // Set again because some margins may have been read before the failure, and a mix of
        // stored and default values must not go out.
        top = bottom = left = right = 1440;
        modSubsDB::bServerSaidUnavailable(ok ? QString() : gConnection->lastError());
        modSubsDB::vLogReadFailure("bGetPageMargins", "Can't retrieve page margins!", 2);
        return true;
    };
    if (!ok || !id.isValid() || id.isNull())
        return failed();
    const auto column = [&](const char* name) {
        return gConnection->scalar(QString("select %1 from printconfig where printCfgID=?").arg(name), {id}, &ok);
    };
    top = marginOf(column("tpmargin"));
    // Each read runs only if the one before succeeded. This keeps ok, and the connection's last
    // error, on the first failure instead of letting a later success cover it.
    if (ok)
        bottom = marginOf(column("btmargin"));
    if (ok)
        left = marginOf(column("lfmargin"));
    if (ok)
        right = marginOf(column("rtmargin"));
    if (!ok)
        return failed();
    return false;
}

bool bPutPageMargins(long docType, float top, float bottom, float left, float right, CCfgSettingA* loaded)
{
    wizardLog().add("bPutPageMargins", "Saving Page Margin changes", 4);
    const QString description = szStandardDescription(docType, "bPutPageMargins");
    if (description.isEmpty())
        return true;
    SaveTransaction t;
    CCfgSettingA fresh;
    if (!t.ok() || (!loaded && !bLoadStandardCfg(description, fresh))) {
        modSubsDB::vLogWriteFailure("bPutPageMargins", "Error: 0 " + gConnection->lastError(), 2);
        return true;
    }
    CCfgSettingA& cfg = loaded ? *loaded : fresh;
    // The margins are kept as well as the loaded values, because onSave takes untouched margins
    // from this record. Suppose a save of 2880 fails and the user types the old 1440 again: that
    // equals mShown, so the record's value is written, and without the undo it would still be
    // 2880.
    const float was[4] = {cfg.TopMargin(), cfg.BottomMargin(), cfg.LeftMargin(), cfg.RightMargin()};
    const CCfgSettingA::LoadedValues before = cfg.loadedValues();
    // Returns true, the failure result, so that the error paths can return it directly.
    const auto undo = [&] {
        cfg.setTopMargin(was[0]);
        cfg.setBottomMargin(was[1]);
        cfg.setLeftMargin(was[2]);
        cfg.setRightMargin(was[3]);
        cfg.setLoadedValues(before);
        return true;
    };
    cfg.setTopMargin(top);
    cfg.setBottomMargin(bottom);
    cfg.setLeftMargin(left);
    cfg.setRightMargin(right);
    // Only the margins: another workstation's letterhead and footer stay.
    if (bUpdateCfg(cfg, "bPutPageMargins"))
        return undo();
    if (!t.commit()) {
        modSubsDB::vLogWriteFailure("bPutPageMargins", "Error: 0 " + gConnection->lastError(), 2);
        return undo();
    }
    return false;
}

// The destructor stands here because the header's smart pointer to CCfgSettingA needs the complete
// type when it deletes the object.
frmMargins::~frmMargins() = default;

frmMargins::frmMargins(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmMargins");
    setWindowTitle("Scrivana Margins Editor");
    resize(6945 / 15, 4920 / 15);
    auto* lay = new QGridLayout(this);
    lblPageMargins = new QLabel(this);
    lblPageMargins->setObjectName("lblPageMargins");
    QFont tf("MS Sans Serif");
    tf.setPointSizeF(13.5);
    tf.setBold(true);
    lblPageMargins->setFont(tf);
    lblPageMargins->setAlignment(Qt::AlignCenter);
    lay->addWidget(lblPageMargins, 0, 0, 1, 2);
    VSPrinter1 = new preview::PreviewControl(this);
    VSPrinter1->setObjectName("VSPrinter1");
    VSPrinter1->setMinimumSize(3135 / 15, 3855 / 15);
    // The whole page with all four margins, at any size of the window.
    VSPrinter1->setZoomToFit(true);
    lay->addWidget(VSPrinter1, 1, 0, 3, 1);
    auto* frame = new QGroupBox("Page Margins in Inches", this);
    auto* fl = new QGridLayout(frame);
    // Builds one field with its caption in the row above. The event filter limits the keys it
    // takes, and textChanged fires for setText as well as for typing, which Form_Load has to allow
    // for.
    const auto box = [&](const char* name, const char* caption, int row, int col) {
        auto* e = new QLineEdit(frame);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignCenter);
        e->installEventFilter(this);
        fl->addWidget(new QLabel(caption, frame), row, col);
        fl->addWidget(e, row + 1, col);
        connect(e, &QLineEdit::textChanged, this, [this, e] { onMarginChanged(e); });
        return e;
    };
    txtMarginTop = box("txtMarginTop", "Top", 0, 0);
    txtMarginLeft = box("txtMarginLeft", "Left", 0, 1);
    txtMarginRight = box("txtMarginRight", "Right", 2, 0);
    txtMarginBottom = box("txtMarginBottom", "Bottom", 2, 1);
    lay->addWidget(frame, 1, 1);
    lblPaper = new QLabel(this);
    lblPaper->setObjectName("lblPaper");
    lblPaper->setWordWrap(true);
    lay->addWidget(lblPaper, 2, 1);
    auto* buttons = new QHBoxLayout;
    cmdSave = new QPushButton("Save", this);
    cmdSave->setObjectName("cmdSave");
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    // Without this a dialog lets Enter press one of its push buttons, which could save or close
    // while a margin is being typed.
    cmdSave->setAutoDefault(false);
    cmdCancel->setAutoDefault(false);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);
    lay->addLayout(buttons, 3, 1);
    connect(cmdSave, &QPushButton::clicked, this, &frmMargins::onSave);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Entries typed here and not saved: kept in a file at an end of the
    // program that cannot ask.
    programend::Holder entries;
    entries.unsaved = [this] { return changed(); };
    entries.fileStem = [] { return QString("margins"); };
    programend::holdInput(this, entries);
}

// Settles the paper before any margin is shown, since the page size sets the half-page limit and
// the scale of the preview. It also fills mCfg, mPrinter and mUnprintable.
void frmMargins::choosePaper()
{
    // The configuration's paper, else its printer's (or the default printer's) default paper, else Letter.
    // Kept: the save writes over these values only.
    mCfg = std::make_unique<CCfgSettingA>();
    CCfgSettingA& cfg = *mCfg;
    const QString description = szStandardDescription(mDocumentType, "frmMargins::Form_Load");
    const bool haveCfg = !description.isEmpty() && bLoadStandardCfg(description, cfg);
    // cfg refers to the object destroyed here, so every use of it further down must stay behind
    // haveCfg. A null mCfg also makes the save read the row afresh.
    if (!haveCfg)
        mCfg.reset();
    QPrinterInfo info;
    if (haveCfg && !cfg.PRINTER().isEmpty())
        info = QPrinterInfo::printerInfo(cfg.PRINTER());
    // A configured printer that is not installed gives a null info too, so it also falls back to
    // the default printer.
    if (info.isNull())
        info = QPrinterInfo::defaultPrinter();
    mPrinter = info.isNull() ? QString() : info.printerName();
    int code = haveCfg ? int(cfg.DocumentPaperType()) : 0;
    bool known = false;
    if (code > 0)
        preview::pageSizeFromCode(code, &known);
    // Reached when the configuration has no paper code or one that is not recognised. The check
    // after it still replaces a code the preview does not offer.
    if (!known && !info.isNull())
        code = preview::codeFromPageSize(info.defaultPageSize());
    if (code <= 0 || !VSPrinter1->paperSizeAvailable(code))
        code = 1;
    VSPrinter1->setPaperSize(code);
    const QPageSize size = preview::pageSizeFromCode(code);
    // Cleared first, so that without a printer no edge is shaded in the preview.
    mUnprintable = QMarginsF();
    if (!info.isNull()) {
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setPageSize(size);
        QPageLayout layout = printer.pageLayout();
        layout.setUnits(QPageLayout::Point);
        const QMarginsF m = layout.minimumMargins();
        // Points to twips: an edge of 18 points becomes 360, the unit in which the margins and the
        // preview page are measured.
        mUnprintable = QMarginsF(m.left() * 20, m.top() * 20, m.right() * 20, m.bottom() * 20);
        lblPaper->setText(size.name() + " paper on " + mPrinter);
    } else {
        lblPaper->setText("No printer is installed: these margins apply to PDF output.");
    }
}

void frmMargins::drawPage()
{
    preview::PreviewControl* vs = VSPrinter1;
    // The earlier page is dropped and the whole page drawn anew, since lines already drawn do not
    // move with a changed margin.
    vs->killDoc();
    vs->startDoc();
    const double w = vs->pageWidth(), h = vs->pageHeight();
    // The printer's non-printable edge.
    QImage shade(4, 4, QImage::Format_ARGB32);
    shade.fill(QColor(160, 160, 160, 120));
    const auto strip = [&](double x1, double y1, double x2, double y2) {
        // An edge of zero width or height draws nothing.
        if (x2 > x1 && y2 > y1) {
            vs->setRect(x1, y1, x2, y2);
            vs->drawPicture(shade);
        }
    };
    strip(0, 0, mUnprintable.left(), h);
    strip(w - mUnprintable.right(), 0, w, h);
    strip(0, 0, w, mUnprintable.top());
    strip(0, h - mUnprintable.bottom(), w, h);
    // Right and bottom margins are measured from the far edges. On a page of 12240 by 15840 twips
    // with one-inch margins, the frame runs from 1440, 1440 to 10800, 14400.
    const double l = mLeft, t = mTop, r = w - mRight, b = h - mBottom;
    vs->drawLine(l, t, r, t);
    vs->drawLine(r, t, r, b);
    vs->drawLine(r, b, l, b);
    vs->drawLine(l, b, l, t);
    vs->endDoc();
}

bool frmMargins::Form_Load()
{
    wizardLog().add("frmMargins::Form_Load", "Opening PageMargin editor", 4);
    choosePaper();
    short top = 1440, bottom = 1440, left = 1440, right = 1440;
    // Margins that could not be read (said) are not shown as stored ones: the
    // next opening reads again.
    if (bGetPageMargins(mDocumentType, top, bottom, left, right) && modSubsDB::bServerSaidUnavailable())
        return false;
    // Set directly and not left to the fields: a stored margin over half the page would be turned
    // away by onMarginChanged, and would then be missing from the preview.
    mTop = top;
    mBottom = bottom;
    mLeft = left;
    mRight = right;
    mShown[0] = top;
    mShown[1] = bottom;
    mShown[2] = left;
    mShown[3] = right;
    VSPrinter1->setMarginTop(mTop);
    VSPrinter1->setMarginBottom(mBottom);
    VSPrinter1->setMarginLeft(mLeft);
    VSPrinter1->setMarginRight(mRight);
    txtMarginTop->setText(inches(top));
    txtMarginBottom->setText(inches(bottom));
    txtMarginLeft->setText(inches(left));
    txtMarginRight->setText(inches(right));
    drawPage();
    // Set after the fields are filled, so that the four setText calls do not each redraw the page.
    // Those calls also mark the form as changed, which is why the mark is cleared only now.
    mLoaded = true;
    markChanged(false);
    lblPageMargins->setText(szGetDocTypeName(mDocumentType) + " Page Margins");
    return true;
}

void frmMargins::onMarginChanged(QLineEdit* box)
{
    const long twips = lMarginTwips(box->text());
    const bool vertical = box == txtMarginTop || box == txtMarginBottom;
    // For a page 15840 twips high the limit is 7920, or 5.5 inches, so that opposite margins
    // cannot cross.
    const double half = (vertical ? VSPrinter1->pageHeight() : VSPrinter1->pageWidth()) / 2.0;
    // Larger than half the page, or negative: not taken while typing.
    if (twips > half || twips < 0)
        return;
    const short v = static_cast<short>(twips);
    try {
        if (box == txtMarginTop) {
            mTop = v;
            VSPrinter1->setMarginTop(v);
        } else if (box == txtMarginBottom) {
            mBottom = v;
            VSPrinter1->setMarginBottom(v);
        } else if (box == txtMarginLeft) {
            mLeft = v;
            VSPrinter1->setMarginLeft(v);
        } else {
            mRight = v;
            VSPrinter1->setMarginRight(v);
        }
    } catch (const std::exception&) {
        return;
    }
    if (mLoaded)
        drawPage();
    markChanged(true);
}

void frmMargins::markChanged(bool on)
{
    mChanged = on;
    cmdSave->setEnabled(on);
    cmdCancel->setText(on ? "Cancel" : "Close");
}

// Lets a margin field receive editing keys, digits and the point, and swallows every other key
// press. Returning false passes the event on to the field; returning true ends it here.
bool frmMargins::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(watched)) {
        auto* k = static_cast<QKeyEvent*>(event);
        static const QList<int> editing = {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_Left, Qt::Key_Right,
                                           Qt::Key_Home,      Qt::Key_End,    Qt::Key_Tab,  Qt::Key_Backtab};
        if (editing.contains(k->key()))
            return false;
        const QString t = k->text();
        if (t.size() == 1 && (t[0].isDigit() || t[0] == '.'))
            return false;
        return true;  // any other key is discarded
    }
    return QDialog::eventFilter(watched, event);
}

void frmMargins::onSave()
{
    if (!mChanged)
        return;
    // 2880 is twice 1440, which gives half the page directly in inches: 15840 / 2880 = 5.5.
    const double halfH = VSPrinter1->pageHeight() / 2880.0, halfW = VSPrinter1->pageWidth() / 2880.0;
    // The text is checked and not mTop and its fellows, because onMarginChanged leaves those at
    // the last accepted value. Checking them would let a refused entry pass, and a number other
    // than the one on screen would be saved.
    const double top = leadingNumber(txtMarginTop->text()), bottom = leadingNumber(txtMarginBottom->text());
    const double left = leadingNumber(txtMarginLeft->text()), right = leadingNumber(txtMarginRight->text());
    if (top < 0 || bottom < 0 || left < 0 || right < 0) {
        ui::MsgBox("A margin cannot be negative.\n\nPlease correct before attempting to save.", ui::Critical,
                   "Invalid Page Margin Settings");
        return;
    }
    if (top > halfH || bottom > halfH || left > halfW || right > halfW) {
        ui::MsgBox("One of your margin settings is larger than half the page.\n\nPlease correct before attempting "
                   "to save.",
                   ui::Critical, "Invalid Page Margin Settings");
        return;
    }
    // A margin not changed here is written as the configuration holds it
    // (a stored Null or negative one stays as it is).
    const short now[4] = {mTop, mBottom, mLeft, mRight};
    float put[4];
    for (int k = 0; k < 4; ++k) {
        // With a stored Null the field shows 1 inch. If it is left alone, now equals mShown and
        // the record's own value is written, so the row does not gain a 1440 nobody typed. Without
        // a record the 1440 here is unused, as the shown margins are then taken.
        const float held = !mCfg ? 1440.0f
                           : k == 0 ? mCfg->TopMargin()
                           : k == 1 ? mCfg->BottomMargin()
                           : k == 2 ? mCfg->LeftMargin()
                                    : mCfg->RightMargin();
        put[k] = now[k] != mShown[k] || !mCfg ? float(now[k]) : held;
    }
    if (bPutPageMargins(mDocumentType, put[0], put[1], put[2], put[3], mCfg.get()))
        return;  // said or logged; nothing stored, Save stays enabled
    // The saved margins become the basis for the next save from the same window. It must follow
    // the successful write: after a failure the old basis is still what the row was loaded with.
    for (int k = 0; k < 4; ++k)
        mShown[k] = now[k];
    markChanged(false);
    vSendWizardEvent("Margins Changed");
}

}  // namespace pagewright
