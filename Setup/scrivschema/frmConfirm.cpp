/*
 * Asks which version of a record to keep when a library's row meets the practice's own, and turns
 * the reply into 0, 1 or 2, or -1 with an error text. The free function at the end picks the path:
 * with a QApplication it builds a dialog, otherwise it settles the question from the script or
 * keeps the practice's row. Both paths share the column lists, the row check and the script
 * parser, so they refuse the same rows. The dialog must be filled before it is shown or described,
 * as both rely on the slots laid out then.
 */
#include "frmConfirm.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "ui.h"

namespace {
// The shown columns of a table, their captions and which of them take a text box.
bool fieldsFor(const QString& tableName, QStringList& columns, QStringList& captions, QVector<short>& textBox)
{
    // Trimming and upper-casing make " classes " find the same columns as "Classes". A name that
    // matches no branch leaves all three lists empty, which checkRow reports as an error.
    const QString t = tableName.trimmed().toUpper();
    columns.clear();
    captions.clear();
    textBox.clear();
    if (t == "CLASSES") {
        columns = {"ClassName", "DisplayName", "detailname", "menu", "ordinal"};
        captions = {"Class Name", "Display Name", "Detail Name", "Menu", "Ordinal"};
    } else if (t == "INSERTABLES") {
        columns = {"class", "class2", "level1", "level2", "level3", "uid", "ordinal", "instext"};
        captions = {"Class", "Class 2", "Level 1", "Level 2", "Level 3", "UID", "Ordinal", "Insertable Text"};
    } else if (t == "TEMPLATES") {
        columns = {"level1", "level2", "level3", "templateName", "clsList", "ordinal"};
        captions = {"Level 1", "Level 2", "Level 3", "Template Name", "Class List", "Ordinal"};
    } else if (t == "USERFIELDS") {
        columns = {"uftext", "ufname"};
        captions = {"UFText", "Name"};
    } else if (t == "USERFIELDVALUES") {
        columns = {"uftext", "defaultvalue", "UFValue"};
        captions = {"UFText", "Default Value", "UFValue"};
    }
    // Flags run parallel to the columns: INSERTABLES gets seven zeros and a 1 for instext. The
    // comparison is case-sensitive, so renaming or recasing such a column above means changing it
    // here too.
    for (const QString& c : columns)
        textBox << short(c == "instext" || c == "UFValue" ? 1 : 0);
    return !columns.isEmpty();
}

// ShowObject compares these texts, not the variants, to decide what differs. Null and an empty
// string both become empty text and count as equal, as do the number 1 and the text "1", while a
// Bool true becomes "True" and differs from a stored 1.
QString valueAsText(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}

// Reads a flag stored as Bool, number or text: -1, "1" and "true" count as set, while null, "0",
// "False" and text that is no number count as unset.
bool truthy(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed();
    if (s.compare("True", Qt::CaseInsensitive) == 0)
        return true;
    if (s.isEmpty() || s.compare("False", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok && d != 0.0;
}

QString plainCaption(const QString& caption)
{
    QString s = caption;
    return s.remove('&');
}

const char kMissingItem[] =
    "3265:Item cannot be found in the collection corresponding to the requested name or ordinal.";

// The error text of a row that lacks what the dialog shows, or empty.
QString checkRow(const QString& tableName, const JoinedRow& row, const QStringList& columns)
{
    // Runs before anything is laid out, so later field reads can ignore their result. Only the
    // presence of a column matters here; a null value passes.
    const QString prefix = "Error in frmConfirm.AskUserToOverwrite: ";
    if (columns.isEmpty())
        return prefix + "9:Subscript out of range";
    QVariant v;
    if (!row.field(tableName + ".modified", &v))
        return prefix + kMissingItem;
    for (const QString& c : columns)
        if (!row.field("TEMP." + c, &v) || !row.field(tableName + "." + c, &v))
            return prefix + kMissingItem;
    return {};
}

// Answer code of a scripted line, the tick, and the caption it names; -1 when it names no button.
int scriptedAnswer(const QString& line, bool& all, QString& caption)
{
    // "Use New Record;all" splits into the caption and "all", giving code 1 with the tick set.
    // Caption and tick are filled in even when no button matches, so callers must look at the code
    // first.
    const QStringList parts = line.split(';');
    caption = plainCaption(parts.value(0)).trimmed();
    all = parts.size() > 1 && parts.at(1).trimmed().compare("all", Qt::CaseInsensitive) == 0;
    if (caption.compare("Use New Record", Qt::CaseInsensitive) == 0)
        return 1;
    if (caption.compare("Keep My Changes", Qt::CaseInsensitive) == 0 ||
        caption.compare("Keep Original Data", Qt::CaseInsensitive) == 0)
        return 0;
    if (caption.compare("Keep Both", Qt::CaseInsensitive) == 0)
        return 2;
    return -1;
}
}  // namespace

bool JoinedRow::field(const QString& qualifiedName, QVariant* value) const
{
    // Splits at the first dot, so "TEMP.ordinal" looks for ordinal among the library's columns.
    // TEMP is tested before the table name, and a prefix that is neither gives false.
    const int dot = qualifiedName.indexOf('.');
    if (dot < 0)
        return false;
    const QString prefix = qualifiedName.left(dot);
    const QString column = qualifiedName.mid(dot + 1);
    const bool library = prefix.compare("TEMP", Qt::CaseInsensitive) == 0;
    if (!library && prefix.compare(table, Qt::CaseInsensitive) != 0)
        return false;
    const QStringList& names = library ? libraryColumns : practiceColumns;
    const QVector<QVariant>& values = library ? libraryValues : practiceValues;
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(column, Qt::CaseInsensitive) == 0) {
            // A caller that only tests for the column may pass null. If there are fewer values
            // than names, value(i) gives an invalid QVariant: the column counts as present but
            // reads as empty.
            if (value)
                *value = values.value(i);
            return true;
        }
    }
    return false;
}

frmConfirm::frmConfirm(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmConfirm");
    setModal(true);
    setWindowTitle("Verifying new data");
    // The window never gets smaller than this; smaller sizes snap back.
    setMinimumSize(tw(2000), tw(4000));

    Label1 = new QLabel("Do you want to overwrite this record?", this);
    Label1->setObjectName("Label1");
    QFont big("Times New Roman", 12);
    big.setBold(true);
    Label1->setFont(big);
    Label1->setGeometry(tw(360), tw(120), tw(5775), tw(375));

    const char* captions[3] = {"Use New Record", "&Keep My Changes", "Keep &Both"};
    const int lefts[3] = {240, 2160, 4200};
    const int widths[3] = {1575, 1695, 1575};
    for (int i = 0; i < 3; ++i) {
        cmdAnswer[i] = new QPushButton(captions[i], this);
        cmdAnswer[i]->setObjectName(QString("cmdAnswer_%1").arg(i));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one; switched off, Enter does not pick an answer.
        cmdAnswer[i]->setAutoDefault(false);
        cmdAnswer[i]->setGeometry(tw(lefts[i]), tw(600), tw(widths[i]), tw(375));
        connect(cmdAnswer[i], &QPushButton::clicked, this, [this, i] { cmdAnswer_Click(i); });
    }
    chkAlways = new QCheckBox("Perform the same action for all records", this);
    chkAlways->setObjectName("chkAlways");
    chkAlways->setGeometry(tw(2760), tw(1200), tw(3015), tw(255));
    // As wide as its caption draws, its right edge under the buttons' as designed.
    const int right = chkAlways->geometry().right();
    // right() is x + width - 1, hence the + 1 below: designed at x 184 and 201 wide, the right
    // edge is 384, and a caption needing 250 pixels moves the box to x 135.
    chkAlways->resize(qMax(chkAlways->width(), chkAlways->sizeHint().width()), chkAlways->height());
    chkAlways->move(right + 1 - chkAlways->width(), chkAlways->y());

    fraCurrentDB = new QGroupBox("Current Database", this);
    fraCurrentDB->setObjectName("fraCurrentDB");
    fraCurrentDB->setGeometry(tw(120), tw(1560), tw(6000), tw(1000));
    fraNewLibrary = new QGroupBox("New Library", this);
    fraNewLibrary->setObjectName("fraNewLibrary");
    fraNewLibrary->setGeometry(tw(120), tw(2680), tw(6000), tw(1000));

    // Element 0 of each control array is made here, hidden, as the pattern for the rest:
    // vLayoutFieldLabels copies its size, and for captions its font, and uses element 0 itself
    // when slot 0 needs that kind.
    auto* caption = new QLabel(fraCurrentDB);
    caption->setObjectName("lblItemLabel_0");
    QFont bold("MS Sans Serif", 8);
    bold.setBold(true);
    caption->setFont(bold);
    caption->setGeometry(tw(60), tw(200), tw(1400), tw(255));
    caption->hide();
    lblItemLabel << caption;
    auto* item = new QLabel(fraCurrentDB);
    item->setObjectName("lblItem_0");
    item->setGeometry(tw(1500), tw(200), tw(4000), tw(255));
    item->hide();
    lblItem << item;
    auto* text = new QPlainTextEdit(fraCurrentDB);
    text->setObjectName("txtItem_0");
    text->setReadOnly(true);
    text->setGeometry(tw(1500), tw(200), tw(4000), tw(855));
    text->hide();
    txtItem << text;

    Form_Load();
}

void frmConfirm::Form_Load()
{
    fraCurrentDB->move(tw(100), fraCurrentDB->y());
    fraNewLibrary->move(tw(100), fraNewLibrary->y());
    mValueControls = {lblItem.value(0)};
}

void frmConfirm::GetFields() { fieldsFor(mTableName, mColumns, mCaptions, mTextBoxFlags); }

bool frmConfirm::fillFor(const QString& tableName, const JoinedRow& row, QString& errorText)
{
    mTableName = tableName;
    setWindowTitle("Verifying new data from the table '" + tableName + "'");
    QStringList columns, captions;
    QVector<short> flags;
    // The row is checked against local lists, so a refused row leaves the dialog's columns, flags
    // and slots as they were; only the table name and title have changed. GetFields fills the
    // members later, just before ShowObject needs them.
    fieldsFor(tableName, columns, captions, flags);
    errorText = checkRow(tableName, row, columns);
    if (!errorText.isEmpty())
        return false;
    QVariant modified;
    row.field(tableName + ".modified", &modified);
    if (truthy(modified)) {
        fraCurrentDB->setTitle("Current Database - You customized this record");
        cmdAnswer[1]->setText("&Keep My Changes");
    } else {
        fraCurrentDB->setTitle("Current Database - This is the original record");
        cmdAnswer[1]->setText("&Keep Original Data");
    }
    // The middle button as wide as its caption draws, about its designed centre.
    QPushButton* middle = cmdAnswer[1];
    // The button grows evenly about its middle: 144 + 113 / 2 gives a centre of 200, so a width of
    // 140 starts at 130. The size hint depends on the caption and is therefore read after setText.
    const int centre = tw(2160) + tw(1695) / 2;
    const int wide = qMax(tw(1695), middle->sizeHint().width());
    middle->setGeometry(centre - wide / 2, middle->y(), wide, middle->height());
    GetFields();
    ShowObject(row);
    return true;
}

void frmConfirm::ShowObject(const JoinedRow& row)
{
    // Slots come in two runs of n + 1. With five columns n is 4: the practice's values take slots
    // 0 to 4 and the library's 5 to 9, so column i sits at i and n + 1 + i.
    const int n = int(mColumns.size()) - 1;
    if (n < 0)
        return;
    mValueControls = QVector<QWidget*>(2 * (n + 1), nullptr);
    mHighlighted = QVector<bool>(2 * (n + 1), false);
    const QPalette base = QApplication::palette();
    // The values start right of the widest caption (bold), and the frames are
    // as wide as the longest value shown in a label needs, within the screen.
    const QFontMetrics captionFont(lblItemLabel[0]->font());
    const QFontMetrics valueFont(lblItem[0]->font());
    int widestCaption = 0;
    for (const QString& c : mCaptions)
        widestCaption = qMax(widestCaption, captionFont.horizontalAdvance(c + ":"));
    // Values start at least 100 pixels in. A 120 pixel caption moves that to 6 + 120 + 1 = 127;
    // its label, starting at 4 and 127 - 6 = 121 wide, ends short of the value.
    mValueLeft = qMax(tw(1500), tw(100) + widestCaption + 1);
    int widestValue = 0;
    for (int i = 0; i <= n; ++i) {
        // Text box columns do not count toward the width, since a QPlainTextEdit wraps long text;
        // otherwise one long entry would stretch the window.
        if (mTextBoxFlags.value(i) != 0)
            continue;
        for (const QString& name : {"TEMP." + mColumns.at(i), mTableName + "." + mColumns.at(i)}) {
            QVariant v;
            row.field(name, &v);
            widestValue = qMax(widestValue, valueFont.horizontalAdvance(valueAsText(v)) + 4);
        }
    }
    // Form_Resize leaves the frames 300 twips narrower than the window, 100
    // less than the window sized here gives them.
    int frameWidth = qMax(tw(6000), mValueLeft + widestValue + tw(50) + tw(100));
    if (const QScreen* screen = QApplication::primaryScreen())
        frameWidth = qMin(frameWidth, qMax(tw(6000), screen->availableGeometry().width() - 2 * tw(100) - tw(300)));
    fraCurrentDB->resize(frameWidth, fraCurrentDB->height());
    fraNewLibrary->resize(frameWidth, fraNewLibrary->height());
    for (int i = 0; i <= n; ++i) {
        QVariant lib, cur;
        row.field("TEMP." + mColumns.at(i), &lib);
        row.field(mTableName + "." + mColumns.at(i), &cur);
        const QString libText = valueAsText(lib);
        const QString curText = valueAsText(cur);
        vLayoutFieldLabels(i, i, fraCurrentDB, curText);
        vLayoutFieldLabels(n + 1 + i, i, fraNewLibrary, libText);
        const bool differ = libText != curText;
        for (int slot : {i, n + 1 + i}) {
            QWidget* w = mValueControls.at(slot);
            QPalette p = w->palette();
            const QColor back = base.color(differ ? QPalette::Highlight : QPalette::Button);
            const QColor fore = base.color(differ ? QPalette::HighlightedText : QPalette::ButtonText);
            // QLabel paints with Window and WindowText, QPlainTextEdit with Base and Text, so
            // setting all four serves either kind. A label also needs the automatic fill, as it
            // paints no background by itself.
            p.setColor(QPalette::Window, back);
            p.setColor(QPalette::Base, back);
            p.setColor(QPalette::WindowText, fore);
            p.setColor(QPalette::Text, fore);
            w->setAutoFillBackground(true);
            w->setPalette(p);
            mHighlighted[slot] = differ;
        }
        fraNewLibrary->resize(fraNewLibrary->width(), fraCurrentDB->height());
        const int wide = qMax(fraCurrentDB->width(), fraNewLibrary->width());
        fraCurrentDB->resize(wide, fraCurrentDB->height());
        fraNewLibrary->resize(wide, fraNewLibrary->height());
        fraNewLibrary->move(fraNewLibrary->x(), fraCurrentDB->y() + fraCurrentDB->height());
    }
    // The smallest window still shows the design's top rows and every row of
    // both frames (values shown in labels shorten with an ellipsis).
    const int rowsHeight = fraCurrentDB->height();
    const int designRight = std::max({Label1->geometry().right(), cmdAnswer[2]->geometry().right(),
                                  chkAlways->geometry().right()}) + 1 + tw(240);
    // The doubled height and the + 1 mirror Form_Resize, which halves what is left: rows needing
    // 180 pixels leave a remainder of 361, and 361 / 2 gives back 180.
    setMinimumSize(std::max({tw(2000), designRight, mValueLeft + tw(1500) + tw(300)}),
                   qMax(tw(4000), fraCurrentDB->y() + tw(400) + 2 * rowsHeight + 1));
    resize(2 * fraNewLibrary->x() + fraNewLibrary->width(),
           fraNewLibrary->y() + fraNewLibrary->height() + tw(500));
    // Called directly because a hidden window gets its resize event only when it is shown, and a
    // scripted run does not show it.
    Form_Resize();
}

void frmConfirm::vLayoutFieldLabels(int slot, int column, QGroupBox* frame, const QString& value)
{
    QWidget* control = nullptr;
    if (mTextBoxFlags.value(column) == 0) {
        // The arrays are indexed by slot and padded with null where the slot's value lives in the
        // other kind of control, so a null entry is normal.
        while (lblItem.size() <= slot)
            lblItem << nullptr;
        if (!lblItem[slot]) {
            lblItem[slot] = new QLabel(frame);
            lblItem[slot]->setObjectName(QString("lblItem_%1").arg(slot));
            lblItem[slot]->resize(lblItem[0]->size());
        }
        lblItem[slot]->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // level with its caption when stretched
        // The whole value is kept as a property because Form_Resize replaces the text with a
        // shortened one; valueText and the tip read the property.
        lblItem[slot]->setProperty("fullText", value);
        lblItem[slot]->setText(value);
        control = lblItem[slot];
    } else {
        while (txtItem.size() <= slot)
            txtItem << nullptr;
        if (!txtItem[slot]) {
            txtItem[slot] = new QPlainTextEdit(frame);
            txtItem[slot]->setObjectName(QString("txtItem_%1").arg(slot));
            txtItem[slot]->setReadOnly(true);
            txtItem[slot]->resize(txtItem[0]->size());
        }
        txtItem[slot]->setPlainText(value);
        control = txtItem[slot];
    }
    control->setParent(frame);
    // setParent hides a widget that changes parent, and the pattern controls start hidden, so
    // showing has to follow that call.
    control->setVisible(true);
    // The frame's tag holds, in twips, the top of its next row.
    int tag = frame->property("tag").toInt();
    if (tag == 0)
        tag = qMax(200, (frame->fontMetrics().height() + 4) * 15);  // below the frame's title
    control->setGeometry(mValueLeft, tw(tag), qMax(1, frame->width() - mValueLeft - tw(50)), control->height());
    const int h = control->height() * 15 + 10;

    while (lblItemLabel.size() <= slot)
        lblItemLabel << nullptr;
    if (!lblItemLabel[slot]) {
        lblItemLabel[slot] = new QLabel(frame);
        lblItemLabel[slot]->setObjectName(QString("lblItemLabel_%1").arg(slot));
        lblItemLabel[slot]->setFont(lblItemLabel[0]->font());
        lblItemLabel[slot]->resize(lblItemLabel[0]->size());
    }
    QLabel* caption = lblItemLabel[slot];
    caption->setParent(frame);
    caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    caption->setText(mCaptions.value(column) + ":");
    caption->setVisible(true);
    caption->setGeometry(tw(60), tw(tag), mValueLeft - tw(100), caption->height());

    // With a title font 16 pixels high the first tag is (16 + 4) * 15 = 300, so the row starts at
    // pixel 20. A label 17 pixels high adds 255 + 10 + 10 = 275, so the next row starts at 575 /
    // 15 = 38, leaving one pixel free, and the frame becomes 875 / 15 = 58 high.
    tag += h + 10;
    frame->setProperty("tag", tag);
    frame->resize(frame->width(), tw(tag + 300));
    mValueControls[slot] = control;
}

void frmConfirm::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    Form_Resize();
}

void frmConfirm::Form_Resize()
{
    if (mInResize)
        return;
    // Nothing between here and the end may return early, or the flag would stay set and later
    // resizes would be ignored.
    mInResize = true;
    const int frameWidth = width() - tw(300);
    for (QGroupBox* f : {fraCurrentDB, fraNewLibrary})
        f->resize(frameWidth, f->height());
    for (QWidget* w : mValueControls)
        if (w) {
            w->resize(qMax(1, frameWidth - w->x() - tw(50)), w->height());
            // A value longer than its label shows its start and an ellipsis;
            // the whole value is its tip.
            if (auto* l = qobject_cast<QLabel*>(w)) {
                const QString full = l->property("fullText").toString();
                const QString shown = l->fontMetrics().elidedText(full, Qt::ElideRight, l->contentsRect().width());
                l->setText(shown);
                l->setToolTip(shown == full ? QString() : full);
            }
        }
    const short h = short(height() - fraCurrentDB->y() - tw(400));
    fraCurrentDB->resize(fraCurrentDB->width(), qMax(1, h / 2));
    fraNewLibrary->setGeometry(fraNewLibrary->x(), fraCurrentDB->y() + fraCurrentDB->height(),
                               fraNewLibrary->width(), qMax(1, h / 2));
    // The last row of each frame takes the rest of it (a long text box, usually).
    const int last = int(mValueControls.size()) - 1;
    if (last >= 1) {
        // With ten slots last is 9 and last / 2 is 4, the final rows of the library's and the
        // practice's frames. This comes after the frames have their heights, because it is
        // computed from them.
        for (int slot : {last, last / 2}) {
            QWidget* w = mValueControls.at(slot);
            if (!w)
                continue;
            const QWidget* frame = w->parentWidget();
            w->resize(w->width(), qMax(tw(50), frame->height() - w->y() - tw(50)));
        }
    }
    mInResize = false;
}

void frmConfirm::cmdAnswer_Click(int index)
{
    // Button order and answer codes differ: index 0 gives 1, index 1 gives 0 and index 2 gives 2.
    // answerFromScript holds the reverse mapping, so the two must change together.
    mAnswer = index == 0 ? 1 : index == 1 ? 0 : 2;
    mSameForAll = chkAlways->isChecked();
    mPressed = plainCaption(cmdAnswer[qBound(0, index, 2)]->text());
    accept();
}

QWidget* frmConfirm::valueControl(int slot) const { return mValueControls.value(slot); }

QString frmConfirm::valueText(int slot) const
{
    QWidget* w = valueControl(slot);
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->property("fullText").toString();
    if (auto* t = qobject_cast<QPlainTextEdit*>(w))
        return t->toPlainText();
    return {};
}

bool frmConfirm::isHighlighted(int slot) const { return mHighlighted.value(slot); }

QString frmConfirm::describeForTranscript() const
{
    QStringList lines;
    const int n = int(mColumns.size());
    lines << fraCurrentDB->title();
    // The practice's slots come first and the library's n further on; a leading "* " marks a value
    // that differs, as in "* Menu: File".
    for (int i = 0; i < n; ++i)
        lines << QString(isHighlighted(i) ? "* " : "") + mCaptions.value(i) + ": " + valueText(i);
    lines << fraNewLibrary->title();
    for (int i = 0; i < n; ++i)
        lines << QString(isHighlighted(n + i) ? "* " : "") + mCaptions.value(i) + ": " + valueText(n + i);
    return lines.join('\n');
}

void frmConfirm::answerFromScript()
{
    QStringList buttons;
    for (QPushButton* b : cmdAnswer)
        buttons << plainCaption(b->text());
    QString line;
    bool all = false;
    QString caption;
    QPushButton* target = nullptr;
    if (ui::nextScriptedAnswer(line)) {
        // Either caption of the middle button names it, whichever it shows.
        const int code = scriptedAnswer(line, all, caption);
        // Reverse of cmdAnswer_Click: code 1 is button 0 and code 0 is button 1. A line that names
        // no button leaves target null, as does a script that has run out.
        if (code >= 0)
            target = cmdAnswer[code == 1 ? 0 : code == 0 ? 1 : 2];
    }
    if (!target) {
        ui::recordTranscript("Form", windowTitle(), describeForTranscript(), buttons, "<Close>");
        // In a fresh dialog reject leaves mAnswer at 0 and mSameForAll at false, so closing keeps
        // this row and settles nothing for later ones. The ";all" of an unrecognised line is
        // dropped.
        reject();
        return;
    }
    // The tick must be set before the click, because cmdAnswer_Click reads the box. The click runs
    // that slot directly, so the answer is in place when this method returns.
    chkAlways->setChecked(all);
    ui::recordTranscript("Form", windowTitle(), describeForTranscript(), buttons,
                         plainCaption(target->text()) + (all ? ";all" : ""));
    target->click();
}

short frmConfirm::AskUserToOverwrite(const QString& tableName, const JoinedRow& row, QString& errorText,
                                     bool& sameForAll)
{
    errorText.clear();
    if (!fillFor(tableName, row, errorText))
        return -1;
    // Override cursors stack, so popping one could leave a busy cursor over the dialog; the loop
    // empties the stack and nothing here puts them back.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (ui::isScripted()) {
        answerFromScript();
    } else {
        // Only cmdAnswer_Click fills this, so if it is still empty after exec the window was
        // closed without a button.
        mPressed.clear();
        exec();
        QStringList buttons;
        for (QPushButton* b : cmdAnswer)
            buttons << plainCaption(b->text());
        ui::recordTranscript("Form", windowTitle(), describeForTranscript(), buttons,
                             mPressed.isEmpty() ? QString("<Close>") : mPressed + (mSameForAll ? ";all" : ""));
    }
    sameForAll = mSameForAll;
    return mAnswer;
}

short askUserToOverwrite(const QString& tableName, const JoinedRow& row, QString& errorText, bool& sameForAll)
{
    // Widgets need a QApplication; with a QCoreApplication, or no application object, the cast
    // gives null and the code below answers without a dialog. A new dialog for each row starts
    // with untagged frames and no earlier answer.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        frmConfirm dlg;
        return dlg.AskUserToOverwrite(tableName, row, errorText, sameForAll);
    }
    // No window system: the script answers, or the practice's row stays.
    QStringList columns, captions;
    QVector<short> flags;
    // The same check as in fillFor, made before a script line is consumed, so a refused row does
    // not use up an answer meant for another.
    fieldsFor(tableName, columns, captions, flags);
    errorText = checkRow(tableName, row, columns);
    if (!errorText.isEmpty())
        return -1;
    if (!ui::isScripted()) {
        sameForAll = false;
        return 0;
    }
    QVariant modified;
    row.field(tableName + ".modified", &modified);
    const QStringList buttons{"Use New Record", truthy(modified) ? "Keep My Changes" : "Keep Original Data",
                              "Keep Both"};
    QString line, caption;
    bool all = false;
    // "Keep Both;all" gives 2 with all set; an exhausted script or an unknown caption gives -1,
    // which is treated below as closing the window.
    int answer = ui::nextScriptedAnswer(line) ? scriptedAnswer(line, all, caption) : -1;
    const QString title = "Verifying new data from the table '" + tableName + "'";
    if (answer < 0) {
        ui::recordTranscript("Form", title, QString(), buttons, "<Close>");
        sameForAll = false;
        return 0;
    }
    ui::recordTranscript("Form", title, QString(), buttons, caption + (all ? ";all" : ""));
    sameForAll = all;
    return short(answer);
}
