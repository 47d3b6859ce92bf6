/*
 * Builds the editing window in code and keeps three views of one style in step: the controls, a
 * hidden style text and a small HTML preview page. The caller sets DocType, then calls setStyleID
 * to load a row or prepare a new style, then EditStyle to show the window. Choosing a font, colour
 * or alignment runs rebuild, which writes the text anew from the controls, and
 * WriteRefreshedStyle, which writes the preview file and has the browser show it. While a style
 * loads, the system action flag in gVars keeps the handlers from rebuilding a half-filled text.
 * Save takes the attributes from the style text, so a control's value must reach that text before
 * it can be stored.
 */
#include "frmSingleStyleEdit.h"

#include <algorithm>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>

#include "Browser.h"
#include "Globals.h"
#include "PrintCfgSupport.h"
#include "SQLData.h"
#include "document/modStyle.h"
#include "mainModule_window.h"
#include "modHelp.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"
#include "ui.h"
#include "ProgramEnd.h"

using printcfg::place;

frmSingleStyleEdit::frmSingleStyleEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmSingleStyleEdit");
    setModal(true);
    resize(twipsToPixels(7050), twipsToPixels(6600));

    TabStrip1 = new QTabBar(this);
    TabStrip1->setObjectName("TabStrip1");
    TabStrip1->addTab("Elements");
    place(TabStrip1, 150, 60, 6675, 360);
    // As high as the style draws its tab, so that the tab is not cut at the bottom.
    TabStrip1->resize(TabStrip1->width(), std::max(TabStrip1->height(), TabStrip1->sizeHint().height()));
    fraStyle_0 = new QGroupBox("Style Elements", this);
    fraStyle_0->setObjectName("fraStyle_0");
    fraStyle_1 = new QGroupBox("Style Text", this);
    fraStyle_1->setObjectName("fraStyle_1");
    txtStyleText = new QPlainTextEdit(fraStyle_1);
    txtStyleText->setObjectName("txtStyleText");
    txtStyleText->setFont(QFont("Courier"));
    place(txtStyleText, 120, 240, 6300, 4500);

    // Captions and value labels share this helper; their parent is fraStyle_0, so their positions
    // count from the frame's corner and not from the window's.
    auto label = [&](const QString& text, const QString& name, double l, double t, double w) {
        auto* lab = new QLabel(text, fraStyle_0);
        lab->setObjectName(name);
        place(lab, l, t, w, 255);
        return lab;
    };
    label("Name:", "Label1", 120, 300, 1200);
    txtStyleName = new QLineEdit(fraStyle_0);
    txtStyleName->setObjectName("txtStyleName");
    place(txtStyleName, 1320, 270, 4800, 315);
    txtStyleName->installEventFilter(this);
    label("Description:", "Label6", 120, 720, 1200);
    txtDescr = new QLineEdit(fraStyle_0);
    txtDescr->setObjectName("txtDescr");
    place(txtDescr, 1320, 690, 4800, 315);
    label("Color", "Label3", 120, 1140, 1200);
    cboColors = new QComboBox(fraStyle_0);
    cboColors->setObjectName("cboColors");
    place(cboColors, 1320, 1110, 2400, 315);
    lblColor = label(QString(), "lblColor", 3840, 1140, 1000);
    // A QLabel has no clicked signal, so eventFilter turns the mouse release on the colour label
    // into lblColor_Click.
    lblColor->installEventFilter(this);
    cmdColor = new QPushButton("Color...", fraStyle_0);
    cmdColor->setObjectName("cmdColor");
    place(cmdColor, 4920, 1110, 1200, 330);
    lblFont = label(QString(), "lblFont", 1320, 1560, 3000);
    label("Font-size:", "Label4", 120, 1920, 1200);
    lblFontSize = label(QString(), "lblFontSize", 1320, 1920, 1200);
    label("Font-weight:", "Label5", 2640, 1920, 1200);
    lblFontWeight = label(QString(), "lblFontWeight", 3840, 1920, 1000);
    lblFontStyle = label(QString(), "lblFontStyle", 4920, 1920, 1000);
    cmdFont = new QPushButton("Font...", fraStyle_0);
    cmdFont->setObjectName("cmdFont");
    place(cmdFont, 4920, 1530, 1200, 330);
    label("Text-align:", "Label2", 120, 2400, 1200);
    cboTextAlign = new QComboBox(fraStyle_0);
    cboTextAlign->setObjectName("cboTextAlign");
    place(cboTextAlign, 1320, 2370, 1800, 315);
    chkBorder = new QCheckBox("Border:", fraStyle_0);
    chkBorder->setObjectName("chkBorder");
    place(chkBorder, 120, 2820, 1200, 315);
    cboBorderStyle = new QComboBox(fraStyle_0);
    cboBorderStyle->setObjectName("cboBorderStyle");
    place(cboBorderStyle, 1320, 2790, 1800, 315);
    cboBorderWidth = new QComboBox(fraStyle_0);
    cboBorderWidth->setObjectName("cboBorderWidth");
    place(cboBorderWidth, 3240, 2790, 1000, 315);

    PBox1 = new QFrame(this);
    PBox1->setObjectName("PBox1");
    place(PBox1, 1470, 4500, 4425, 1035);
    WebBrowser1 = new browser::Browser(PBox1);
    WebBrowser1->setObjectName("WebBrowser1");
    WebBrowser1->setGeometry(0, 0, PBox1->width(), PBox1->height());
    cmdRefresh = new QPushButton("Refresh", this);
    cmdRefresh->setObjectName("cmdRefresh");
    place(cmdRefresh, 5940, 5190, 900, 330);
    cmdSave = new QPushButton("Save", this);
    cmdSave->setObjectName("cmdSave");
    cmdSave->setDefault(true);
    cmdSave->setEnabled(false);
    place(cmdSave, 1200, 5880, 1215, 375);
    cmdHelp = new QPushButton("&Help...", this);
    cmdHelp->setObjectName("cmdHelp");
    place(cmdHelp, 2880, 5880, 1215, 375);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    place(cmdCancel, 4560, 5880, 1215, 375);

    alignFrames();
    connect(TabStrip1, &QTabBar::tabBarClicked, this, [this](int) { alignFrames(); });
    // QComboBox::activated fires on a choice by the user and not on setCurrentIndex. The combos
    // can therefore be filled and set from code without a rebuild, and code that wants the
    // handler's work must call the handler itself.
    connect(cboColors, &QComboBox::activated, this, [this](int) { cboColors_Click(); });
    for (QComboBox* c : {cboBorderStyle, cboBorderWidth, cboTextAlign})
        connect(c, &QComboBox::activated, this, [this](int) { comboClick(); });
    // Unlike activated, toggled also fires when code calls setChecked, so loadCombos reaches
    // chkBorder_Click too; the system action flag tells the two cases apart there.
    connect(chkBorder, &QCheckBox::toggled, this, [this](bool) { chkBorder_Click(); });
    connect(cmdRefresh, &QPushButton::clicked, this, &frmSingleStyleEdit::cmdRefresh_Click);
    connect(cmdFont, &QPushButton::clicked, this, &frmSingleStyleEdit::cmdFont_Click);
    connect(cmdColor, &QPushButton::clicked, this, &frmSingleStyleEdit::cmdColor_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmSingleStyleEdit::cmdSave_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSingleStyleEdit::cmdCancel_Click);
    connect(cmdHelp, &QPushButton::clicked, this, [] { vShowHelp(23); });
    // textChanged also fires on setText. This is how mStyle.name gets its value when setStyleID
    // fills the box, and the code after that setText relies on it.
    connect(txtStyleName, &QLineEdit::textChanged, this, [this](const QString& t) {
        mStyle.name = t;
        setWindowTitle(t);
        StyleChanged();
    });
    // The text and the preview follow the name when editing of the box ends, not at each
    // keystroke, since every refresh writes the preview file.
    connect(txtStyleName, &QLineEdit::editingFinished, this, [this] { rebuildAndRefresh(); });
    connect(txtDescr, &QLineEdit::textChanged, this, [this](const QString&) { StyleChanged(); });

    LoadColorCombo();
    loadCombos(QString(), QString(), QString());
    txtStyleName->setEnabled(!mHeaderEdit);
    // Entries typed here and not saved are kept in a file at an end of the
    // program that cannot ask.
    programend::holdInput(this);
}

frmSingleStyleEdit::~frmSingleStyleEdit() = default;

// The line ends are first brought down to plain line feeds and then widened; without the first
// step an existing CR LF would turn into CR CR LF. Both rebuild and readStyleText split at CR LF
// and depend on this form.
QString frmSingleStyleEdit::styleText() const
{
    QString t = txtStyleText->toPlainText();
    t.replace("\r\n", "\n");
    return t.replace("\n", "\r\n");
}

// The flag lives in gVars and is shared beyond this window. Without gVars it reads as off and
// setting it does nothing. It is a plain switch and no counter: the first call that turns it off
// ends it for outer callers as well.
bool frmSingleStyleEdit::systemAction() const { return gVars && gVars->SystemAction() != 0; }

void frmSingleStyleEdit::setSystemAction(bool on)
{
    if (gVars)
        gVars->setSystemAction(on ? -1 : 0);
}

void frmSingleStyleEdit::setHeaderEdit(bool value)
{
    mHeaderEdit = value;
    txtStyleName->setEnabled(!value);
}

void frmSingleStyleEdit::alignFrames()
{
    // The tab strip and the frame together take 5625 twips, so a higher tab makes the frame lower
    // by the same amount. With the strip at 60 the frame ends at about 5685, just above the
    // buttons at 5880.
    const QRect client(TabStrip1->x(), TabStrip1->y() + TabStrip1->height(), twipsToPixels(6675),
                       twipsToPixels(5625) - TabStrip1->height());
    fraStyle_0->setGeometry(client);
    fraStyle_1->setGeometry(client);
    // The style text is never shown (the tab strip has the one tab): hidden,
    // not lowered, as a group box behind another shows through it.
    fraStyle_1->hide();
    fraStyle_0->show();
    fraStyle_0->raise();
    // The preview (4500 to 5535 twips) and the Refresh button lie over the lower part of the frame
    // and are its siblings, not its children. They must be raised after the frame, or it would
    // cover them.
    PBox1->raise();
    cmdRefresh->raise();
}

bool frmSingleStyleEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtStyleName && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (k->key() == Qt::Key_Backspace)
            return false;
        // Navigation and editing keys are no characters; they pass.
        const QString t = k->text();
        if (t.isEmpty())
            return false;
        // Returning true swallows the key press. Of the keys that carry text, one ASCII letter or
        // digit passes: "a" and "7" do, "-" and "é" do not. Text that arrives without a key press
        // is not seen here, so SaveStyle tests the whole name again.
        const QChar c = t.at(0);
        const bool ok = t.size() == 1 && c.unicode() < 128 && c.isLetterOrNumber();
        return !ok;
    }
    if (watched == lblColor && event->type() == QEvent::MouseButtonRelease) {
        lblColor_Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSingleStyleEdit::LoadColorCombo()
{
    cboColors->clear();
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select name,ID from htmlcolors order by name", 0) || q.Eof()) {
        vErrorLog("Error in frmSingleStyleEdit.LoadColorCombo: No data found in table htmlcolors.");
        return;
    }
    // The row's ID travels as the item's data; cboColors_Click uses it to look up the colour
    // number, so the entry's text need not be parsed.
    for (; !q.Eof(); q.NextRow())
        cboColors->addItem(q.Data("name").toString(), q.Data("ID").toLongLong());
    cboColors->setCurrentIndex(-1);
}

void frmSingleStyleEdit::loadCombos(const QString& borderStyle, const QString& borderWidth, const QString& textAlign)
{
    const auto fill = [](QComboBox* c, const QStringList& items, const QString& value) {
        c->clear();
        c->addItems(items);
        // A value that is not in the list, or an empty one, gives index -1 and leaves the combo
        // without a selection. The comparison is exact: "2" selects the second width, "2px"
        // selects none.
        c->setCurrentIndex(int(items.indexOf(value)));
    };
    fill(cboBorderStyle, {"outset", "inset"}, borderStyle);
    fill(cboBorderWidth, {"1", "2", "3", "4", "5"}, borderWidth);
    fill(cboTextAlign, {"left", "center", "right"}, textAlign);
    // setChecked fires toggled and so chkBorder_Click. During a load the system action flag must
    // be on, or that handler would put both border combos back to their first entries and lose the
    // values just set.
    if (cboBorderStyle->currentIndex() >= 0)
        chkBorder->setChecked(true);
}

void frmSingleStyleEdit::StyleChanged()
{
    cmdSave->setEnabled(true);
    mChanged = true;
}

// DocType must be set before this call, as both the query for a stored style and the search for a
// free name use it. The id -1 does not mark the style as new for the save; setNewStyle does that
// separately.
void frmSingleStyleEdit::setStyleID(long id)
{
    setSystemAction(true);
    if (id == -1) {
        // The number is the highest stored one plus one and is not reserved; saveInTransaction
        // tests it again and takes another if it is in use by then.
        mStyle.ID = GetNewStyleID();
        mStyle.type = "custom";
        mStyle.userid = gCurrentUser ? gCurrentUser->Name() : QString();
        txtStyleName->setText(GetNewStyleName());
        MatchTextColor("000000");
        lblFont->setText("Times New Roman");
        lblFontSize->setText("12");
        lblFontWeight->clear();
        lblFontStyle->clear();
        txtDescr->setText("New Style");
        // mStyle.name is already filled here, because the setText on txtStyleName above ran the
        // textChanged handler.
        txtStyleText->setPlainText("." + mStyle.name + " {\r\nfont-family: Times New Roman;\r\ncolor: #000000;\r\n"
                                   "font-size: 10pt;\r\n}\r\n");
        WriteRefreshedStyle(mStyle.type, mStyle.name, storedDeclarations());
        setSystemAction(false);
        return;
    }
    mStyle.ID = id;
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select * from style_names where ID=? and doctype=?", 0, 0,
               {static_cast<qlonglong>(id), DocType}) ||
        q.Eof()) {
        // A read that failed is said by the query class alone.
        if (!q.ReadFailed())
            ui::MsgBox("Cannot edit style - not found in database");
        vErrorLog("Error in frmSingleStyleEdit.StyleID (Property Let): style not found in database.  ID=" +
                  QString::number(id) + ", DocType=" + QString::number(DocType));
        // With no row found, StyleID() gives -1 again, by which a caller can tell that nothing was
        // loaded.
        mStyle.ID = -1;
        setSystemAction(false);
        return;
    }
    // Name and description are kept as read, so that a save can tell what was changed here from
    // what another workstation changed.
    mLoadedName = q.Data("name");
    mLoadedDescr = q.Data("description");
    txtStyleName->setText(mLoadedName.toString());
    txtDescr->setText(mLoadedDescr.toString());
    mStyle.type = q.Data("type").toString();
    mStyle.userid = q.Data("userid").toString();
    q.CloseRS();
    WriteRefreshedStyle(mStyle.type, mStyle.name, storedDeclarations());
    GetStyleData(mStyle);
    // Set on this path alone, after the rows were shown. It makes the save compare with the loaded
    // values and write the differences instead of everything.
    mShownStored = true;
    setSystemAction(false);
}

// exec blocks until the window closes. cmdCancel_Click clears mChanged before it closes the
// window, so Cancel gives false.
bool frmSingleStyleEdit::EditStyle()
{
    // Loading filled the name and description boxes, which ran StyleChanged and enabled Save. It
    // is switched off again here so that the window opens with nothing to save.
    cmdSave->setEnabled(false);
    // A drag of the frame stops where a control would be cut.
    setMinimumSize(contentMinimumSize(this));
    exec();
    return mChanged;
}

// Joins the rows in ID order into one line fit for a style attribute, for example "color: #FF0000;
// font-size: 12pt; ". No rows or a failed read give an empty string, and the preview then shows
// the sample without a style.
QString frmSingleStyleEdit::storedDeclarations() const
{
    QString out;
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select * from style_attr where styleid=? order by ID", 0, 0,
               {static_cast<qlonglong>(mStyle.ID)}))
        return out;
    for (; !q.Eof(); q.NextRow())
        out += q.Data("attr_name").toString() + ": " + q.Data("attr_value").toString() + "; ";
    return out;
}

void frmSingleStyleEdit::WriteRefreshedStyle(const QString& type, const QString& name, const QString& declarations)
{
    // The sample is the display text, or the style's name when none was set. Sample and
    // declarations are both escaped because they go into the markup, the declarations inside a
    // quoted attribute.
    const QString sample = htmlEscaped(mDisplayText.isEmpty() ? name : mDisplayText);
    const QString decl = htmlEscaped(declarations);
    QString line2;
    // Only a name fit to stand as an element is written as one.
    if (type == "document" && name.toUpper() != "BODY" && isSafeStyleName(name))
        line2 = "<" + name + " style=\"" + decl + "\">" + sample + "</" + name + ">";
    else
        line2 = "<P type=\"text/css\" style=\"" + decl + "\">" + sample + "</P>";
    const QString page = "<HTML>\r\n<HEAD>\r\n<TITLE>Scrivana Styles</TITLE>\r\n</HEAD>\r\n<BODY BGCOLOR=\"#FFFFFF\">"
                         "<TABLE WIDTH=100% CELLSPACING=2 CELLPADDING=0><TR><TD ALIGN=CENTER>\r\n" +
                         line2 + "\r\n</TD></TR></TABLE></BODY>\r\n</HTML>\r\n";
    const QString path = gProgramDir + "/sngstyle.html";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        vErrorLog("Error in frmSingleStyleEdit.WriteRefreshedStyle: unable to write " + path + ".");
        return;
    }
    f.write(page.toUtf8());
    // Closing flushes the buffered bytes to disk, which must happen before the browser is told to
    // read the file.
    f.close();
    // The file name is the same for each preview, so once the page is shown its location does not
    // change and a refresh is needed to read the new contents. The second test also accepts a
    // location that writes the path in another form.
    if (WebBrowser1->location() == path || WebBrowser1->location().endsWith("/sngstyle.html"))
        WebBrowser1->refresh();
    else
        WebBrowser1->navigate(path);
}

// Builds the text anew from the controls; of the old text only the closing line is carried over,
// the last one with "}" and no "{". While the system action flag is on it changes nothing and
// returns an empty string.
QString frmSingleStyleEdit::rebuild()
{
    if (systemAction())
        return QString();
    QStringList lines = styleText().split("\r\n");
    QString closing = "}";
    for (const QString& l : lines)
        if (l.contains('}') && !l.contains('{'))
            closing = l;
    mStyle.name = txtStyleName->text();
    QList<QPair<QString, QString>> d;
    d << qMakePair(QString("font-family"), lblFont->text());
    d << qMakePair(QString("font-size"), lblFontSize->text());
    // Weight and slant are reduced to two values each: whatever is not "bold" becomes "thin", and
    // whatever is not "Italic" becomes "Normal". The cleared labels of a new style therefore give
    // "thin" and "Normal".
    d << qMakePair(QString("font-weight"), QString(lblFontWeight->text() == "bold" ? "bold" : "thin"));
    d << qMakePair(QString("color"), lblColor->text());
    // Without a selection this gives a declaration with an empty value, "text-align: ; ". The save
    // writes nothing for it, but the name counts as declared, so a stored row of that name stays.
    d << qMakePair(QString("text-align"), cboTextAlign->currentText());
    d << qMakePair(QString("font-style"), QString(lblFontStyle->text() == "Italic" ? "Italic" : "Normal"));
    // Border entries are left out when empty, unlike text-align: a name missing from the text is
    // what makes the save delete its rows.
    if (!cboBorderStyle->currentText().isEmpty())
        d << qMakePair(QString("border-style"), cboBorderStyle->currentText());
    // One width serves all four sides; GetStyleData reads it back from border-top-width.
    if (!cboBorderWidth->currentText().isEmpty())
        for (const char* side : {"border-top-width", "border-bottom-width", "border-left-width", "border-right-width"})
            d << qMakePair(QString(side), cboBorderWidth->currentText());
    QString text = "." + txtStyleName->text() + " {\r\n";
    QString inlineLine;
    for (const auto& p : d) {
        text += p.first + ": " + p.second + "; \r\n";
        inlineLine += p.first + ": " + p.second + "; ";
    }
    text += closing + "\r\n";
    txtStyleText->setPlainText(text);
    setSystemAction(false);
    return inlineLine;
}

void frmSingleStyleEdit::rebuildAndRefresh()
{
    if (systemAction())
        return;
    const QString line = rebuild();
    WriteRefreshedStyle(mStyle.type, mStyle.name, line);
}

void frmSingleStyleEdit::comboClick()
{
    if (systemAction())
        return;
    rebuildAndRefresh();
    StyleChanged();
}

void frmSingleStyleEdit::chkBorder_Click()
{
    // While a style loads, the combos already hold its border values and must not be reset to the
    // first entries.
    if (!systemAction()) {
        if (!chkBorder->isChecked()) {
            cboBorderStyle->setCurrentIndex(-1);
            cboBorderWidth->setCurrentIndex(-1);
            cboBorderStyle->setEnabled(false);
            cboBorderWidth->setEnabled(false);
        } else {
            cboBorderStyle->setEnabled(true);
            cboBorderWidth->setEnabled(true);
            // setCurrentIndex does not fire activated, so comboClick is called by hand to bring
            // the text and preview up to date. The border starts as "outset" with width "1".
            cboBorderStyle->setCurrentIndex(0);
            comboClick();
            cboBorderWidth->setCurrentIndex(0);
            comboClick();
        }
    }
    StyleChanged();
}

void frmSingleStyleEdit::cmdRefresh_Click() { rebuildAndRefresh(); }

void frmSingleStyleEdit::cboColors_Click()
{
    if (systemAction() || cboColors->currentIndex() < 0)
        return;
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select hexnum from htmlcolors where ID=?", 0, 0,
               {cboColors->currentData().toLongLong()}) ||
        q.Eof()) {
        vErrorLog("Error in frmSingleStyleEdit.cboColors_click(): No data found in table htmlcolors.");
        return;
    }
    setSystemAction(true);
    // The table holds the colour number without "#", the label shows it with one; callers that go
    // from label to table cut the first character off.
    lblColor->setText("#" + q.Data("hexnum").toString().toUpper());
    setSystemAction(false);
    rebuildAndRefresh();
    StyleChanged();
}

void frmSingleStyleEdit::lblColor_Click() { MatchTextColor(lblColor->text().mid(1)); }

// Takes the number without "#". With no such colour in the table the combo loses its selection and
// the label keeps its text; otherwise MatchColor selects the name. Under the system action flag
// the text and preview are left to the caller.
void frmSingleStyleEdit::MatchTextColor(const QString& hex)
{
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select hexnum from htmlcolors where hexnum=?", 0, 0, {hex}) || q.Eof()) {
        cboColors->setCurrentIndex(-1);
        vErrorLog("Error in frmSingleStyleEdit.MatchTextColor(): No data found in table htmlcolors for color " + hex +
                  ".");
        return;
    }
    const QString found = q.Data("hexnum").toString().toUpper();
    q.CloseRS();
    lblColor->setText("#" + found);
    MatchColor("#" + found);
    if (!systemAction())
        rebuildAndRefresh();
}

void frmSingleStyleEdit::MatchColor(const QString& hashHex)
{
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select * from htmlcolors where hexnum=?", 0, 0, {hashHex.mid(1)}) || q.Eof()) {
        vErrorLog("Error in frmSingleStyleEdit.MatchColor: No data found in table htmlcolors.");
        return;
    }
    const int at = cboColors->findText(q.Data("name").toString(), Qt::MatchExactly);
    q.CloseRS();
    if (at < 0)
        return;
    cboColors->setCurrentIndex(at);
    // Selecting by code does not fire activated, so the handler is called by hand. It returns at
    // once while the system action flag is on.
    cboColors_Click();
}

void frmSingleStyleEdit::cmdColor_Click()
{
    QColor c(lblColor->text());
    if (!c.isValid())
        c = Qt::black;
    if (!ui::ChooseColor(c, QString(), this))
        return;
    // Red goes into the lowest byte, green into the second and blue into the third: red 255, green
    // 128, blue 0 gives 255 + 128 * 256 = 33023.
    const long value = static_cast<long>(c.red()) + (static_cast<long>(c.green()) << 8) +
                       (static_cast<long>(c.blue()) << 16);
    const QString hex = szColorToHex(value).toUpper().remove('#');
    // The label is set before the lookup, and the text rebuilt after it, so that a chosen colour
    // without a row in htmlcolors is kept as well: MatchTextColor returns early for it.
    lblColor->setText("#" + hex);
    MatchTextColor(hex);
    rebuildAndRefresh();
    StyleChanged();
}

void frmSingleStyleEdit::cmdFont_Click()
{
    QFont f(lblFont->text());
    // The label may hold a bare number ("12" for a new style) or one with its unit ("12pt" after a
    // choice here). Without a size above zero the dialog starts from the font's default size.
    const double size = printcfg::leadingNumber(lblFontSize->text());
    if (size > 0)
        f.setPointSizeF(size);
    f.setBold(lblFontWeight->text() == "bold");
    f.setItalic(lblFontStyle->text() == "Italic");
    if (!ui::ChooseFont(f, QString(), this))
        return;
    lblFont->setText(f.family());
    lblFontWeight->setText(f.bold() ? "bold" : "thin");
    lblFontSize->setText(QString::number(f.pointSizeF(), 'g', 6) + "pt");
    lblFontStyle->setText(f.italic() ? "Italic" : "Normal");
    rebuildAndRefresh();
    StyleChanged();
    setNormalPointer();
}

void frmSingleStyleEdit::cmdSave_Click()
{
    setHourglass();
    if (!SaveStyle(mStyle, mNewStyle)) {
        // The form stays open with the user's input.
        setNormalPointer();
        return;
    }
    // The sheet and the display are written from the stored style, so they come after the save and
    // are skipped when it fails. mStyle.ID is read only now because saving a new style may have
    // given it another number.
    WriteStyleSheet(DocType);
    WriteStyleDisplay(DocType, mStyle.ID);
    emit SendMessage("refresh", printcfg::nowText());
    setNormalPointer();
    accept();
}

void frmSingleStyleEdit::cmdCancel_Click()
{
    mChanged = false;
    reject();
}
