/*
 * Turns the styles stored in style_names and style_attr into CSS, and builds the HTML pages that
 * show the letterhead and the list of styles. The shared style.css is put together in memory and
 * written once all its reads have succeeded. Letterhead text comes in through gLetterheadText,
 * whose line number i takes the class HdrLine plus i. Those styles must be in the database before
 * the sheet is written, so vWriteHeaderPage stores them first, then writes the sheet, then the
 * page. The preview path leaves both database and shared sheet alone and links the page to a sheet
 * in the program folder. Small helpers at the end turn a packed colour number into hex digits.
 */
#include "document/modStyle.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include "Globals.h"
#include "SQLData.h"
#include "mainModule.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "ui.h"

using platform::db::Connection;

// Lines are separated by CR LF. A line's position, counted from 1 with empty lines included,
// decides its style class, so inserting a line shifts the styles of those below it.
QString gLetterheadText;

namespace {
const QString CRLF = "\r\n";

// Null until gVars exists. GetHeaderStyles and vWriteHeaderPreview test for that themselves; the
// other callers hand the pointer on to SQLData::SQL.
Connection* mainCn() { return gVars ? gVars->Connection().get() : nullptr; }

// One write of the page: the text and a CR LF.
void put(QByteArray& out, const QString& text) { out += (text + CRLF).toUtf8(); }

// The pages live in the practice's folders and follow their rule (keepPrivate).
bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // keepPrivate is asked before the open because Truncate empties the file at once: when it
    // refuses, the previous content is still there.
    if (!platform::settings::keepPrivate(path) || !f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}
}  // namespace

// Double quotes are escaped as well as angle brackets and ampersands, which lets the result stand
// inside the double-quoted attributes written below.
QString htmlEscaped(const QString& text) { return text.toHtmlEscaped(); }

// Guards names that are put unescaped into CSS selectors, class attributes and tag names. An empty
// name fails because at least one character is needed; "HdrLine1" passes, "My Style" fails on its
// space.
bool isSafeStyleName(const QString& name)
{
    static const QRegularExpression re("^[A-Za-z0-9_-]+$");
    return re.match(name).hasMatch();
}

// Builds one CSS rule, one "name: value;" line per attribute in ID order. The result is a closed
// rule even after a failed read, so a caller that must not use a partial rule has to pass read and
// test it. A style without attributes gives an empty rule, a log entry and read set to true.
QString GetStyleString(const QString& selector, long styleID, bool* read)
{
    QString out = selector + " {" + CRLF;
    SQLData q;
    int n = 0;
    if (q.SQL(mainCn(), "select attr_name,attr_value from style_attr where styleid=? order by ID", 0, 0,
              {static_cast<qlonglong>(styleID)})) {
        while (!q.Eof()) {
            out += q.Data("attr_name").toString() + ": " + q.Data("attr_value").toString() + ";" + CRLF;
            ++n;
            q.NextRow();
        }
    }
    const bool whole = !q.ReadFailed();
    if (read)
        *read = whole;
    q.CloseRS();
    // Leaves before the count is tested, so a failed read is not logged as a style that has no
    // attributes.
    if (!whole)
        return out + "}" + CRLF;
    out += "}" + CRLF;
    if (n == 0)
        vErrorLog("Error in GetStyleString: No style attributes found for Style number " + QString::number(styleID) +
                  " (" + selector + ").");
    return out;
}

namespace {
// The style sheet of the document type's stored styles; false when they cannot be read whole.
bool styleSheetText(int docType, QString& text)
{
    SQLData q;
    // Counts the rows before the name and type filter, so the message at the end means that the
    // type has no styles at all, not that they were all skipped.
    int rows = 0;
    if (!q.SQL(mainCn(), "select ID,type,name from style_names Where DocType=? order by ID", 0, 0, {docType})) {
        vErrorLog("Error in WriteStyleSheet: 3146 the style names cannot be read");
        return false;
    }
    struct Row {
        long id;
        QString selector;
    };
    // The names are collected first and their query closed before GetStyleString runs a query for
    // each. A custom style "HdrLine1" becomes the selector ".HdrLine1", while a document style
    // "H1" stays "H1" and applies to the element.
    QList<Row> list;
    while (!q.Eof()) {
        ++rows;
        const QString type = q.Data("type").toString();
        const QString name = q.Data("name").toString();
        // A name that is not a plain identifier would change the sheet's meaning.
        if (isSafeStyleName(name) && (type == "document" || type == "custom"))
            list << Row{static_cast<long>(q.Data("ID").toLongLong()), type == "custom" ? "." + name : name};
        q.NextRow();
    }
    // Styles that could not be read whole (said by the query class) are no
    // sheet: a sheet of empty or missing rules is never written over the stored one.
    if (q.ReadFailed())
        return false;
    q.CloseRS();
    for (const Row& r : list) {
        bool read = false;
        // Rules are appended as they come, so text may hold part of a sheet when false is
        // returned. WriteStyleSheet discards it in that case.
        text += GetStyleString(r.selector, r.id, &read);
        if (!read)
            return false;
    }
    if (rows == 0)
        vErrorLog("Error in WriteStyleSheet: No Styles found in table style_names.");
    // Having no styles is logged but still counts as success, so WriteStyleSheet then replaces the
    // stored sheet with one that holds no rules.
    return true;
}

// The attributes a new letterhead line's style starts with.
const QList<QPair<QString, QString>>& headerLineDefaults()
{
    // Shared by GetHeaderStyles, which stores these pairs, and vWriteHeaderPreview, which writes
    // them straight into its sheet. Keeping one list makes a previewed new line look as it will
    // once stored.
    static const QList<QPair<QString, QString>> attrs = {{"font-family", "Arial"},
                                                         {"font-size", "12pt"},
                                                         {"font-weight", "thin"},
                                                         {"text-align", "center"},
                                                         {"color", "#000000"}};
    return attrs;
}
}  // namespace

bool WriteStyleSheet(int docType)
{
    // The text is complete before the file is touched; a failed read returns here with the
    // existing style.css unchanged.
    QString text;
    if (!styleSheetText(docType, text))
        return false;
    // The style page is the practice's: never written to this workstation's
    // own disk in place of a practice folder that is away.
    if (const QString away = platform::settings::practicePathRefusal(gSharedDir, gSharedDir + "/style.css");
        !away.isEmpty()) {
        ui::MsgBox("Unable to write style sheet - " + away);
        vErrorLog("Error in WriteStyleSheet: err=75 - " + away);
        return false;
    }
    if (!writeWhole(gSharedDir + "/style.css", (text + CRLF).toUtf8())) {
        ui::MsgBox("Unable to write style sheet - The file may be read only");
        vErrorLog("Error in WriteStyleSheet: err=75 - path/file access error");
        return false;
    }
    return true;
}

bool GetHeaderStyles(int lineCount, int docType)
{
    Connection* cn = mainCn();
    if (!cn || cn->State() != 1) {
        vErrorLog("Error in modStyle.GetHeaderStyles: 91 no database connection");
        return false;
    }
    // One transaction; the highest-plus-one numbers are taken inside it, and a
    // clash with another workstation's insert starts it again.
    QString failure;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!cn->beginTransaction()) {
            // No transaction was opened, so there is nothing to roll back; the attempt still
            // counts as one of the five.
            failure = cn->lastError();
            continue;
        }
        bool ok = true;
        for (int i = 1; ok && i <= lineCount; ++i) {
            bool read = false;
            const QVariant n = cn->scalar("select Count(*) as RecordCount from style_names where name=? and DocType=?",
                                          {"HdrLine" + QString::number(i), docType}, &read);
            // A failed count must not pass for a count of zero, which would add a second style of
            // the same name.
            if (!read) {
                ok = false;
                break;
            }
            if (n.toLongLong() != 0)
                continue;
            // Taken anew for each line, after the previous line's inserts in the same transaction.
            // With highest IDs of 40 and 200, the style gets 41 and its five attributes 201 to
            // 205; the next line then gets 42 and 206 onwards.
            const long s = gGetMaxID(cn, "style_names", "ID") + 1;
            const long a = gGetMaxID(cn, "style_attr", "ID") + 1;
            SQLData ins;
            ins.InsertListClear();
            ins.InsertListAdd("ID", static_cast<qlonglong>(s), 0L);
            ins.InsertListAdd("name", "HdrLine" + QString::number(i), 1L);
            ins.InsertListAdd("type", "custom", 1L);
            ins.InsertListAdd("description", "Doc Header (" + QString::number(i) + ")", 1L);
            ins.InsertListAdd("userid", "system", 1L);
            ins.InsertListAdd("DocType", docType, 0L);
            // The delete clears attribute rows left under this number by a style that no longer
            // exists; otherwise they would join the new style's rule.
            ok = cn->execute("insert into style_names " + ins.InsertListGet(), ins.InsertListValues()) &&
                 cn->execute("delete from style_attr where styleid=?", {static_cast<qlonglong>(s)});
            const QList<QPair<QString, QString>>& attrs = headerLineDefaults();
            for (int k = 0; ok && k < attrs.size(); ++k)
                ok = cn->execute("insert into style_attr (ID,styleid,attr_name,attr_value) values (?,?,?,?)",
                                 {static_cast<qlonglong>(a + k), static_cast<qlonglong>(s), attrs[k].first,
                                  attrs[k].second});
        }
        if (ok && cn->commitTransaction())
            return true;
        // Read before the rollback, which is itself a call on the connection and could replace the
        // error text.
        failure = cn->lastError();
        cn->rollbackTransaction();
    }
    vErrorLog("Error in modStyle.GetHeaderStyles: 3022 " + failure);
    return false;
}

namespace {
// "docheadr.html" from gLetterheadText, its styles from the sheet at sheetPath.
void writeHeaderPage(const QString& sheetPath)
{
    const QStringList lines = gLetterheadText.split(CRLF);
    QString rows;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QString n = QString::number(i + 1);
        rows += "<TR><TD width=15%><A HREF=\"JAVASCRIPT:SetStatus('" + n + "')\"><SPAN CLASS=\"EditStyle\">Line " + n +
                "</SPAN></A></TD><TD><SPAN STYLE=\"width:100%\" CLASS=\"HdrLine" + n + "\">" + htmlEscaped(lines[i]) +
                "</SPAN></TD><TD width=15%><A HREF=\"JAVASCRIPT:SetStatus('" + n +
                "')\"><SPAN CLASS=\"EditStyle\">(edit style)</SPAN></A></TD></TR>" + CRLF;
    }
    QByteArray out;
    put(out, "<HTML>" + CRLF + "<HEAD>" + CRLF + "<TITLE>Document Header</TITLE>" + CRLF);
    put(out, "<STYLE TYPE=\"text/css\">" + CRLF);
    put(out, "A:link {color:#000000; text-decoration:none}" + CRLF);
    put(out, "A:visited {color:#000000; text-decoration:none}" + CRLF);
    put(out, "A:active {color:red; text-decoration:none}" + CRLF);
    put(out, "A:hover {color:red; text-decoration:none}" + CRLF);
    put(out, ".EditStyle {" + CRLF + "font-family:Arial;" + CRLF);
    put(out, "font-size:12px;" + CRLF + "}" + CRLF + "</STYLE>" + CRLF);
    put(out, "<LINK REL=\"stylesheet\" HREF=\"" + htmlEscaped(sheetPath) + "\" TYPE=\"text/css\">" + CRLF);
    put(out, "<SCRIPT LANGUAGE=\"JavaScript\">" + CRLF + "<!--" + CRLF);
    // A click sets the status text to "Edit:" plus the line number and clears it straight away, so
    // a second click on the same line changes the text again.
    put(out, "function SetStatus(Val)" + CRLF + "{" + CRLF);
    put(out, "     window.status=\"Edit:\" + Val;" + CRLF);
    put(out, "     window.status=\"\";" + CRLF);
    put(out, "}" + CRLF);
    put(out, "//-->" + CRLF + "</SCRIPT>" + CRLF);
    put(out, "<BODY BGCOLOR=\"#FFFFFF\"><TABLE width=100% CELLSPACING=0 CELLPADDING=0>" + CRLF);
    put(out, rows + CRLF);
    put(out, "</TABLE>" + CRLF + "</BODY>" + CRLF + "</HTML>" + CRLF);
    if (!writeWhole(gProgramDir + "/docheadr.html", out))
        ui::MsgBox("75 Path/File access error");
}
}  // namespace

void vWriteHeaderPage(int docType)
{
    const QStringList lines = gLetterheadText.split(CRLF);
    // An empty letterhead still splits into one empty line, so a HdrLine1 style is made for it. If
    // the styles cannot be stored, the sheet is left as it is and the page is still written
    // against it.
    if (GetHeaderStyles(static_cast<int>(lines.size()), docType))
        WriteStyleSheet(docType);
    writeHeaderPage(gSharedDir + "/style.css");
}

// Shows the current gLetterheadText without storing anything in the database. It writes the same
// docheadr.html as vWriteHeaderPage, so whichever ran last decides what that page holds.
void vWriteHeaderPreview(int docType)
{
    // The stored styles, and the starting style of each line that has none yet.
    QString text;
    // The outcome is not tested: after a failed read the preview goes on with the rules gathered
    // so far.
    styleSheetText(docType, text);
    const int lineCount = static_cast<int>(gLetterheadText.split(CRLF).size());
    for (int i = 1; i <= lineCount; ++i) {
        const QString name = "HdrLine" + QString::number(i);
        bool read = false;
        const QVariant n = mainCn() ? mainCn()->scalar("select count(*) from style_names where name=? and DocType=?",
                                                       {name, docType}, &read)
                                    : QVariant();
        // Without a connection, or when the count fails, read stays false and the line gets the
        // starting style.
        if (read && n.toLongLong() != 0)
            continue;
        text += "." + name + " {" + CRLF;
        for (const auto& a : headerLineDefaults())
            text += a.first + ": " + a.second + ";" + CRLF;
        text += "}" + CRLF;
    }
    const QString sheet = gProgramDir + "/docheadr.css";
    if (!writeWhole(sheet, (text + CRLF).toUtf8()))
        vErrorLog("Error in vWriteHeaderPreview: err=75 - path/file access error");
    writeHeaderPage(sheet);
}

// Shows each style in its own look by wrapping the radio button and name in it. A custom
// "HdrLine1" gives a DIV of that class, and a document style "H1" gives an H1 element. Names that
// are not plain identifiers fall through to a SPAN and appear as escaped text.
QString vWriteStyleRow(const QString& name, const QString& type, long styleID, bool chosen)
{
    const QString shown = htmlEscaped(name);
    const QString radio = "<input type=radio name=\"styles\" value=\"" + shown + "\" onclick=\"ChangeTitle('" +
                          QString::number(styleID) + "');\"" + (chosen ? " checked" : "") + ">";
    // A name becomes an element or class name only when it is a plain identifier.
    if (type == "custom" && isSafeStyleName(name))
        return "<DIV CLASS=\"" + name + "\">" + radio + shown + "</DIV>" + CRLF;
    // BODY is kept out because the row already sits inside the page's body, and a nested body tag
    // does not make an element of its own. The comparison is in upper case since HTML tag names
    // ignore case.
    if (type != "custom" && isSafeStyleName(name) && name.toUpper() != "BODY")
        return "<" + name + ">" + radio + shown + "</" + name + ">" + CRLF;
    return "<SPAN>" + radio + shown + "</SPAN>" + CRLF;
}

namespace {
// The style list's page while the styles cannot be read: no list, and no
// claim that there is none; the next display reads them again.
void writeUnreadStyleDisplay()
{
    QByteArray out;
    put(out, "<HTML>");
    put(out, "<HEAD><TITLE>Scrivana Styles</TITLE></HEAD>");
    put(out, "<BODY BGCOLOR=\"#FFFFFF\">");
    put(out, "</BODY>");
    put(out, "</HTML>");
    writeWhole(gProgramDir + "/loadstyle.html", out);
}
}  // namespace

void WriteStyleDisplay(int docType, long chosenID)
{
    // Zero means that no style is chosen. Otherwise the page calls ChangeTitle on loading with the
    // same number that a click on that style's button would pass.
    const QString bodyAttr = chosenID != 0 ? "OnLoad=\"ChangeTitle('" + QString::number(chosenID) + "');\"" : QString();
    QStringList utils;
    QFile js(gProgramDir + "/utils.js");
    if (js.open(QIODevice::ReadOnly)) {
        const QString all = QString::fromUtf8(js.readAll());
        utils = all.split(QRegularExpression("\r\n|\n"));
        // A file that ends in a line break splits into one empty item too many; "a" and "b", each
        // with its line break, give three items, of which two are kept.
        if (!utils.isEmpty() && utils.last().isEmpty())
            utils.removeLast();
    }
    SQLData q;
    if (!q.SQL(mainCn(), "select id,name,description,type from style_names Where DocType=? order by ID", 0, 0,
               {docType}) ||
        q.Eof()) {
        // A failed query and an empty result both arrive here. A failure replaces the page with a
        // blank one, while an empty result is logged and leaves loadstyle.html as it was.
        if (q.ReadFailed()) {
            // Said by the query class: the page of another type or of an
            // earlier read is not shown as these styles.
            vErrorLog("Error in WriteStyleDisplay(): the style names cannot be read.");
            writeUnreadStyleDisplay();
            return;
        }
        vErrorLog("Error in WriteStyleDisplay(): No Style data found in table style_names.");
        return;
    }
    // Two columns of the page, filled in a single pass. Anything not of type "custom" goes to the
    // document column, including types that styleSheetText leaves out of the sheet.
    QString custom, document;
    while (!q.Eof()) {
        const long id = q.Data("id").toLongLong();
        const QString type = q.Data("type").toString();
        const QString row = "<TR><TD>" + vWriteStyleRow(q.Data("name").toString(), type, id, id == chosenID) +
                            "</TD><TD><font size=1>" + htmlEscaped(q.Data("description").toString()) +
                            "</font></TD></TR>" + CRLF;
        (type == "custom" ? custom : document) += row;
        q.NextRow();
    }
    // Tested after the loop, since a read that breaks off also ends it; the rows gathered by then
    // are dropped.
    if (q.ReadFailed()) {
        // Rows that broke off (said by the query class) are not the styles stored.
        writeUnreadStyleDisplay();
        return;
    }
    q.CloseRS();
    QByteArray out;
    put(out, "<HTML>");
    put(out, "<HEAD>");
    put(out, "<TITLE>Scrivana Styles</TITLE>");
    put(out, "<LINK REL=\"stylesheet\" HREF=\"" + htmlEscaped(gSharedDir) + "/style.css\" TYPE=\"text/css\">");
    put(out, "");
    // The script lines are copied into the page's head unescaped, so utils.js has to supply any
    // script tags it needs.
    for (const QString& l : utils)
        put(out, l);
    put(out, "");
    put(out, "</HEAD>");
    put(out, "<BODY BGCOLOR=\"#FFFFFF\" " + bodyAttr + ">");
    put(out, "<CENTER><TABLE WIDTH=100% CELLSPACING=5 CELLPADDING=2><TR><TD ALIGN=CENTER>");
    put(out, "<TABLE><FORM NAME=\"form1\" ID=\"form1\"><TR><TD valign=top>");
    put(out, "<TABLE BORDER=1 cellpadding=3 cellspacing=0>");
    put(out, "");
    put(out, custom);
    put(out, "");
    put(out, "</TD></TR></TABLE></TD><TD valign=top><TABLE BORDER=1 cellpadding=3 cellspacing=0>");
    put(out, "");
    put(out, document);
    put(out, "");
    put(out, "</TD></TR></TABLE></TD></TR>");
    put(out, "</TABLE>");
    put(out, "</TD></TR>");
    put(out, "</FORM></TABLE>");
    put(out, "</BODY>");
    put(out, "</HTML>");
    put(out, "");
    writeWhole(gProgramDir + "/loadstyle.html", out);
}

// Component 0 is the lowest byte, 1 the next and 2 the third. The mask keeps the result within 0
// to 255.
long iColorComponent(long colour, int component) { return (colour >> (8 * component)) & 0xFF; }

QString szRGBToHex(int red, int green, int blue)
{
    // Pads to two digits, so 5 becomes "05". Values are not clamped: anything outside 0 to 255
    // would break the six-digit form.
    auto two = [](int v) { return QString::number(v, 16).toUpper().rightJustified(2, '0'); };
    return two(red) + two(green) + two(blue);
}

// The lowest byte is taken as red, so the byte order is reversed in the text: 0x336699 gives
// "996633". No leading "#" is added.
QString szColorToHex(long colour)
{
    return szRGBToHex(static_cast<int>(iColorComponent(colour, 0)), static_cast<int>(iColorComponent(colour, 1)),
                      static_cast<int>(iColorComponent(colour, 2)));
}
