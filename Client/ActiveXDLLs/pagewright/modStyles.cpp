/*
 * Moves a named style between its database rows and the selection of a rich-text box, and runs the
 * font dialog over such a selection. Loading a style also remembers the values read, in a map
 * shared by the whole process. A save reads the rows again and weighs three values for each
 * attribute: the selection's, the row's and the remembered one. It gathers the updates first and
 * writes only when no attribute is refused. A style should therefore be loaded before it is saved,
 * since without a remembered value a differing row is simply overwritten.
 */
#include "modStyles.h"

#include <QMap>
#include <QRegularExpression>
#include <QTextDocument>
#include <cmath>

#include "PagewrightGlobals.h"
#include "RichTextEdit.h"
#include "SQLData.h"
#include "modLogs.h"
#include "modPrintCfg.h"
#include "modSubsDB.h"

namespace pagewright {

namespace {
// The inner join gives one row for each attribute, so a style that has a name but no attributes
// reads as no rows at all.
const char* const kStyleQuery =
    "Select Style_Names.ID,name,type,description,userid, attr_name, attr_value, DocType FROM Style_Names INNER "
    "JOIN Style_Attr ON Style_Names.ID=Style_Attr.StyleID WHERE name=? AND DocType=? ORDER BY Style_Attr.StyleID";

double styleLeadingNumber(const QString& text)
{
    // Only the number at the start counts and the unit is ignored: "10.5pt" gives 10.5, ".5" gives
    // 0.5 and "large" gives 0.
    static const QRegularExpression re(R"(^\s*([-+]?(\d+\.?\d*|\.\d+)))");
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

struct StyleRow {
    QVariant styleID;
    QString name;
    QString value;
};

// The style's rows; False when the query could not run.
bool readRows(const QString& styleName, long docType, QList<StyleRow>& rows)
{
    SQLData q;
    if (!q.SQL(gConnection, kStyleQuery, 0, 0, {styleName, static_cast<qlonglong>(docType)}))
        return false;
    while (!q.Eof()) {
        rows.append({q.Data("ID"), q.Data("attr_name").toString(), q.Data("attr_value").toString()});
        q.NextRow();
    }
    // Rows that broke off are not the style.
    return !q.ReadFailed();
}

// Each style's values as the editor showing it read them (by attribute name
// in lower case), by style name and type: its save writes only what changed
// since, while the rows still hold these.
QMap<QString, QMap<QString, QString>>& shownStyles()
{
    // Lives until the process ends and is shared by all boxes, so loading a style again anywhere
    // replaces what an earlier load remembered.
    static QMap<QString, QMap<QString, QString>> shown;
    return shown;
}

// The name's case doesn't matter: "Footer" and "footer" of type 2 both give "footer|2". The type
// keeps styles of the same name apart.
QString styleKey(const QString& styleName, long docType) { return styleName.toLower() + "|" + QString::number(docType); }
}  // namespace

QString szColorToText(const QColor& color)
{
    // Each channel is padded to two digits, so 255, 128, 0 gives "#FF8000"; unpadded, the zero
    // would shorten the text and colorFromText would read it as black.
    return QString("#%1%2%3")
        .arg(color.red(), 2, 16, QChar('0'))
        .arg(color.green(), 2, 16, QChar('0'))
        .arg(color.blue(), 2, 16, QChar('0'))
        .toUpper();
}

QColor colorFromText(const QString& text)
{
    // Anchored at the start only, so text after the six digits is ignored. "#ff8000" gives 255,
    // 128, 0.
    static const QRegularExpression re("^#([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})([0-9A-Fa-f]{2})");
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return QColor(Qt::black);
    return QColor(m.captured(1).toInt(nullptr, 16), m.captured(2).toInt(nullptr, 16), m.captured(3).toInt(nullptr, 16));
}

QString szPointSize(double points)
{
    // Rounded to hundredths, and the 'g' format drops trailing zeros: 12.0 gives "12pt" and 10.504
    // gives "10.5pt". The save compares this text with the stored one, so its form must stay
    // stable.
    return QString::number(std::round(points * 100.0) / 100.0, 'g', 10) + "pt";
}

// An empty optional means that the selection has no single value. Mixed size, bold or italic alone
// doesn't count here.
bool bSelectionMixed(const RichTextEdit& box) { return !box.SelFontName() || !box.SelColor(); }

void vMakeUniform(RichTextEdit& box)
{
    // Kept because the next line replaces the selection with its first character, whose attributes
    // are then read.
    const long start = box.SelStart(), length = box.SelLength();
    box.select(start, 1);
    const auto name = box.SelFontName();
    const auto size = box.SelFontSize();
    const auto bold = box.SelBold();
    const auto italic = box.SelItalic();
    const auto strike = box.SelStrikeThru();
    const auto underline = box.SelUnderline();
    const auto colour = box.SelColor();
    // The full selection has to be back before the setters run, or they would change the first
    // character only.
    box.select(start, length);
    if (name)
        box.setSelFontName(*name);
    if (size)
        box.setSelFontSize(*size);
    if (bold)
        box.setSelBold(*bold);
    if (italic)
        box.setSelItalic(*italic);
    if (strike)
        box.setSelStrikeThru(*strike);
    if (underline)
        box.setSelUnderline(*underline);
    if (colour)
        box.setSelColor(*colour);
}

void GetSingleStyle(const QString& styleName, long docType, RichTextEdit& box)
{
    // Switched off first because a style may lack these attributes, and the selection would then
    // keep the look of the style before.
    box.setSelBold(false);
    box.setSelItalic(false);
    // Underline is no part of a style: a line shows without it.
    box.setSelUnderline(false);
    QList<StyleRow> rows;
    if (!readRows(styleName, docType, rows)) {
        modSubsDB::vLogReadFailure("GetSingleStyle",
                                   "Style error: 0:" + (gConnection ? gConnection->lastError() : QString()), 2);
        // Leaves before the remembered values are touched, so those of the last good read stay.
        return;
    }
    // The entry is emptied first so that attributes deleted from the style since the last load are
    // not remembered. Of rows with the same attribute name, the first one's value is kept.
    QMap<QString, QString>& shown = shownStyles()[styleKey(styleName, docType)];
    shown.clear();
    for (const StyleRow& r : rows)
        if (!shown.contains(r.name.toLower()))
            shown.insert(r.name.toLower(), r.value);
    for (const StyleRow& r : rows) {
        const QString v = r.value.toLower().trimmed();
        if (r.name == "color")
            box.setSelColor(colorFromText(v));
        else if (r.name == "font-family")
            box.setSelFontName(r.value.trimmed());
        else if (r.name == "font-size") {
            // A size that is zero, negative or not a number leaves the selection's size as it is.
            const double pt = styleLeadingNumber(v);
            if (pt > 0)
                box.setSelFontSize(pt);
        } else if (r.name == "font-style")
            box.setSelItalic(v == "italic");
        else if (r.name == "font-weight")
            box.setSelBold(v == "bold");
        else if (r.name == "text-align") {
            if (v == "left")
                box.setSelAlignment(Qt::AlignLeft);
            else if (v == "right")
                box.setSelAlignment(Qt::AlignRight);
            else if (v == "center")
                box.setSelAlignment(Qt::AlignHCenter);
        }
    }
}

bool SaveSingleStyle(const QString& styleName, long docType, RichTextEdit& box)
{
    // Read afresh instead of relying on the remembered values, since this is how a change made on
    // another workstation is noticed.
    QList<StyleRow> rows;
    if (!readRows(styleName, docType, rows)) {
        wizardLog().add("SaveSingleStyle", "Style error: 0:" + (gConnection ? gConnection->lastError() : QString()), 2);
        return false;
    }
    if (rows.isEmpty())
        return true;
    // This changes the text in the box too, not just what is stored: the selection takes on its
    // first character's look.
    if (bSelectionMixed(box))
        vMakeUniform(box);
    const QColor colour = box.SelColor().value_or(QColor(Qt::black));
    const QString family = box.SelFontName().value_or(QString());
    const double size = box.SelFontSize().value_or(0);
    const bool italic = box.SelItalic().value_or(false);
    const bool bold = box.SelBold().value_or(false);
    const Qt::Alignment align = box.SelAlignment().value_or(Qt::AlignHCenter);
    // Tells a style that was never loaded from one that was; for the former the check against
    // other workstations is skipped.
    const bool haveShown = shownStyles().contains(styleKey(styleName, docType));
    const QMap<QString, QString> shown = shownStyles().value(styleKey(styleName, docType));
    // Refusals and updates are collected over all rows before anything is written, so one refused
    // attribute holds back the others too.
    QStringList refused;
    QList<QPair<StyleRow, QString>> updates;
    for (const StyleRow& r : rows) {
        QString value;
        if (r.name == "color")
            value = szColorToText(colour);
        else if (r.name == "font-family")
            value = family;
        else if (r.name == "font-size")
            value = szPointSize(size);
        else if (r.name == "font-style")
            value = italic ? "italic" : "normal";
        else if (r.name == "font-weight")
            value = bold ? "bold" : "thin";
        else if (r.name == "text-align")
            value = align == Qt::AlignLeft ? "left" : align == Qt::AlignRight ? "right" : "center";
        else
            continue;
        // The row already holds the wanted value, even if another workstation put it there, so
        // there is nothing to write or refuse.
        if (value == r.value)
            continue;
        // Say "12pt" was shown and the row now holds "14pt". A selection still at 12 leaves the 14
        // alone, while one set to 10 is refused. Had the row still held "12pt", the 10 would be
        // written.
        if (haveShown && shown.contains(r.name.toLower())) {
            const QString before = shown.value(r.name.toLower());
            // Not changed here: another workstation's value stays.
            if (value == before)
                continue;
            if (r.value != before) {
                if (!refused.contains(r.name))
                    refused << r.name;
                continue;
            }
        }
        updates << qMakePair(r, value);
    }
    if (!refused.isEmpty()) {
        vSayRefused("The style \"" + styleName + "\" was not saved: " + refused.join(", ") +
                        (refused.size() == 1 ? " was" : " were") +
                        " changed on another workstation since this editor showed it.\r\n\r\nClose this editor "
                        "and open it again to see what is stored there.",
                    "Style Changed", "SaveSingleStyle");
        return false;
    }
    // No transaction is begun here. When a later update fails, undoing the earlier ones is up to a
    // transaction held by the caller.
    for (const auto& [r, value] : updates) {
        SQLData q;
        if (!q.SQL(gConnection, "UPDATE Style_Attr SET attr_value=? WHERE StyleID=? AND attr_name=?", 1, 0,
                   {value, r.styleID, r.name})) {
            modSubsDB::vLogWriteFailure("SaveSingleStyle",
                                        "Style error: 0:" + (gConnection ? gConnection->lastError() : QString()), 2);
            return false;
        }
        // An attribute deleted since it was read is not stored.
        if (q.RecordsAffected() < 1) {
            modSubsDB::vLogWriteFailure("SaveSingleStyle", "Style error: 0:no " + r.name + " attribute of style " +
                                                               QString::number(r.styleID.toLongLong()) + " to update",
                                        2);
            return false;
        }
    }
    return true;
}

}  // namespace pagewright

#include "frmWizard.h"
#include "ui.h"

namespace pagewright {

bool bEditSelectionFont(RichTextEdit& box, QWidget* parent)
{
    // A mixed attribute has no single value to preset, so the dialog starts from the document's
    // default family, or from the QFont's own setting for the others.
    QFont f(box.SelFontName().value_or(box.document()->defaultFont().family()));
    if (const auto v = box.SelFontSize())
        f.setPointSizeF(*v);
    if (const auto v = box.SelBold())
        f.setBold(*v);
    if (const auto v = box.SelItalic())
        f.setItalic(*v);
    if (const auto v = box.SelUnderline())
        f.setUnderline(*v);
    if (const auto v = box.SelStrikeThru())
        f.setStrikeOut(*v);
    QColor colour = box.SelColor().value_or(QColor(Qt::black));
    if (!ui::ChooseFontWithColor(f, colour, "Font", parent))
        return false;
    bool changed = false;
    // An empty optional is unequal to every value, here and in the comparisons below. A mixed
    // attribute is therefore made uniform once the dialog is accepted: a half-bold selection
    // accepted without bold loses its bold and counts as changed.
    if (box.SelFontName() != f.family()) {
        box.setSelFontName(f.family());
        changed = true;
    }
    // QFont gives -1 as the point size of a font sized in pixels, which must not reach the
    // selection.
    if (f.pointSizeF() > 0 && box.SelFontSize() != f.pointSizeF()) {
        box.setSelFontSize(f.pointSizeF());
        changed = true;
    }
    if (box.SelBold() != f.bold()) {
        box.setSelBold(f.bold());
        changed = true;
    }
    if (box.SelItalic() != f.italic()) {
        box.setSelItalic(f.italic());
        changed = true;
    }
    if (box.SelUnderline() != f.underline()) {
        box.setSelUnderline(f.underline());
        changed = true;
    }
    if (box.SelStrikeThru() != f.strikeOut()) {
        box.setSelStrikeThru(f.strikeOut());
        changed = true;
    }
    if (box.SelColor() != colour) {
        box.setSelColor(colour);
        changed = true;
    }
    return changed;
}

void vSendWizardEvent(const QString& text)
{
    // Without a wizard window the notice is dropped, and the caller isn't told.
    if (frmWizard* w = frmWizard::existing())
        w->SendEvent(text);
}

}  // namespace pagewright
