// The storage of the single-style editor: numbers and names of new styles, the
// style text of a stored style, and saving a style from its text.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QThread>

#include "Connection.h"
#include "PrintCfgSupport.h"
#include "RecordChanges.h"
#include "SQLData.h"
#include "frmSingleStyleEdit.h"
#include "modLogs.h"
#include "ui.h"

using platform::db::Connection;

namespace {

// Gives the highest ID plus one: 41 becomes 42. An empty table, whose MAX is null, a failed query
// or no connection gives 1. Nothing is reserved, so two workstations can get the same number;
// SaveStyle meets that by trying again.
long maxPlusOne(Connection* c, const QString& table)
{
    bool ok = false;
    const QVariant v = c ? c->scalar("select MAX(ID) as MaxVal from " + table, {}, &ok) : QVariant();
    bool num = false;
    const long n = v.toString().toLong(&num);
    return (ok && num ? n : 0) + 1;
}

}  // namespace

long frmSingleStyleEdit::GetNewStyleID() { return maxPlusOne(printcfg::mainCn(), "style_names"); }

long frmSingleStyleEdit::GetNewStyleAttrID() { return maxPlusOne(printcfg::mainCn(), "style_attr"); }

// Finds the highest number among the names of this document type that begin with "NewStyle": with
// "NewStyle7" and "NewStyle12" stored the result is "NewStyle13". If the table cannot be read, or
// holds no such name, it is "NewStyle1".
QString frmSingleStyleEdit::GetNewStyleName()
{
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select name from style_names where DocType=? and name like 'NewStyle%'", 0, 0,
               {DocType})) {
        vErrorLog("Error in frmSingleStyleEdit.GetNewStyleName(): 3146 unable to read table style_names");
        return "NewStyle1";
    }
    long highest = 0;
    static const QRegularExpression nonDigits("[^0-9]");
    for (; !q.Eof(); q.NextRow()) {
        const QString name = q.Data("name").toString();
        if (!name.startsWith("NewStyle", Qt::CaseInsensitive))
            continue;
        // Digits are gathered from the whole name, so "NewStyle3b2" counts as 32. That can skip
        // numbers but does no harm, as only a number above those in use is wanted.
        const QString digits = QString(name).remove(nonDigits);
        if (digits.isEmpty())
            continue;
        bool ok = false;
        // Nine digits, at most 999999999, fit a 32-bit long, and so does that value plus one.
        const long n = digits.left(9).toLong(&ok);
        if (ok && n > highest)
            highest = n;
    }
    return "NewStyle" + QString::number(highest + 1);
}

// Fills the style text, the labels and mLoadedAttrs in one pass over the rows. setStyleID calls it
// with the system action flag on, which keeps loadCombos from starting a rebuild over the text
// written here.
void frmSingleStyleEdit::GetStyleData(StyleRecord& style)
{
    QString text = (style.type == "custom" ? "." : "") + style.name + " {\r\n";
    SQLData q;
    if (!q.SQL(printcfg::mainCn(), "select * from style_attr where styleid=? order by ID", 0, 0,
               {static_cast<qlonglong>(style.ID)})) {
        vErrorLog("Error in GetStyleData: 3146 unable to read table style_attr");
        return;
    }
    QString borderStyle, borderWidth, textAlign;
    mLoadedAttrs.clear();
    if (q.Eof())
        vErrorLog("No style attributes found for Style number " + QString::number(style.ID) + " (" + style.name +
                  ").");
    for (; !q.Eof(); q.NextRow()) {
        const QString name = q.Data("attr_name").toString();
        const QString value = q.Data("attr_value").toString();
        text += name + ": " + value + ";\r\n";
        const QString key = name.toLower();
        // Names are compared in lower case and the first row of a name counts; saveInTransaction
        // looks attributes up by the same key.
        if (!mLoadedAttrs.contains(key))
            mLoadedAttrs.insert(key, value);
        if (key == "color")
            lblColor->setText(value);
        else if (key == "font-family")
            lblFont->setText(value);
        else if (key == "font-size")
            lblFontSize->setText(value);
        else if (key == "font-weight")
            lblFontWeight->setText(value);
        else if (key == "font-style")
            lblFontStyle->setText(value);
        else if (key == "border-style")
            borderStyle = value;
        else if (key == "border-top-width")
            borderWidth = value;
        else if (key == "text-align")
            textAlign = value;
    }
    text += "}\r\n";
    txtStyleText->setPlainText(text);
    // The border and alignment values are collected in the loop and set together, because
    // loadCombos fills all three combos afresh on each call.
    loadCombos(borderStyle, borderWidth, textAlign);
    // The stored colour is seen in lblColor; the combo stays without a selection until the user
    // picks a colour or clicks that label.
    cboColors->setCurrentIndex(-1);
}

// Reads line by line: one with "{" gives the selector name, one with "}" is passed over, and the
// rest must be declarations. A blank line between them fails, as it has no ": ". After a failure
// out still holds what was read before the bad line and must not be used.
bool frmSingleStyleEdit::readStyleText(const QString& text, StyleText& out, QString* why)
{
    out = StyleText();
    QStringList lines = text.split("\r\n");
    lines.removeLast();  // the piece after the last line end is not read
    for (const QString& line : lines) {
        if (line.contains('{')) {
            // The last two characters are the space and the brace, and a leading dot goes too:
            // ".NewStyle3 {" has 12 characters, and the 9 from the second one on are "NewStyle3".
            // "H1 {" gives "H1".
            out.selectorName = line.startsWith('.') ? line.mid(1, line.size() - 3) : line.left(line.size() - 2);
        } else if (line.contains('}')) {
            continue;
        } else {
            // Trimming first removes the space that rebuild puts after the semicolon, so that the
            // chop takes the semicolon itself: "font-size: 12pt; " becomes "font-size: 12pt". The
            // last character goes whatever it is, so each declaration must end with one.
            QString d = line.trimmed();
            d.chop(1);
            const QStringList parts = d.split(": ");
            if (parts.size() < 2) {
                if (why)
                    *why = "13 Type mismatch: the declaration \"" + line + "\" has no \": \"";
                return false;
            }
            // "text-align: ;" still splits into two parts, the second one empty. It is kept as a
            // declared name without a value, which the save treats differently from a missing
            // name.
            out.declarations << qMakePair(parts.at(0), parts.at(1));
        }
    }
    return true;
}

bool frmSingleStyleEdit::DeleteStyleAttributes(long styleID)
{
    Connection* c = printcfg::mainCn();
    if (c)
        c->execute("delete from style_attr where styleid=?", {static_cast<qlonglong>(styleID)});
    return true;
}

// Reads and checks everything first, then makes up to eight attempts, each in its own transaction.
// On success style may carry a new ID; on failure it is as it was passed in.
bool frmSingleStyleEdit::SaveStyle(StyleRecord& style, bool newStyle)
{
    const auto fail = [](const QString& why) {
        const QString text = "Error in frmSingleStyleEdit.SaveStyle: " + why;
        ui::MsgBox(text);
        vErrorLog(text);
        return false;
    };
    // The whole text is read before anything is written.
    StyleText text;
    QString why;
    if (!readStyleText(styleText(), text, &why))
        return fail(why);
    static const QRegularExpression lettersDigits("^[A-Za-z0-9]+$");
    // An existing style is stored under style.name, a new one under the name in the selector line,
    // so for a new style both must pass. "H1" passes, "my style" does not.
    if (!lettersDigits.match(style.name).hasMatch() ||
        (newStyle && !lettersDigits.match(text.selectorName).hasMatch())) {
        ui::MsgBox("Style names may hold only letters and digits.");
        return false;
    }
    Connection* c = printcfg::mainCn();
    if (!c || c->State() != 1)
        return fail("3704 the connection is closed");
    // A clash with another workstation's new numbers is met by trying again.
    StyleRecord original = style;
    // Failed attempts wait 20, 40 and so on up to 160 ms, 720 ms in all, and a transaction that
    // cannot begin waits 50 ms. The waits hold up the calling thread.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!c->beginTransaction()) {
            why = c->lastError();
            QThread::msleep(50);
            continue;
        }
        bool vanished = false;
        QStringList refused;
        // The commit is reached only when every write went through; whatever fails here leads to
        // the rollback below.
        if (saveInTransaction(style, newStyle, text, why, vanished, refused) && c->commitTransaction()) {
            // A later save writes over what this one stored.
            if (mShownStored && !newStyle) {
                mLoadedName = style.name;
                mLoadedDescr = txtDescr->text();
                mLoadedAttrs.clear();
                // Built by the same rule as in GetStyleData, first value by lower-case name. Empty
                // values are left out because none were written for them.
                for (const auto& d : text.declarations)
                    if (!d.second.isEmpty() && !mLoadedAttrs.contains(d.first.toLower()))
                        mLoadedAttrs.insert(d.first.toLower(), d.second);
            }
            return true;
        }
        c->rollbackTransaction();
        // The attempt may have given the style a new number that the rollback undid, so the next
        // one starts from the original.
        style = original;
        // A refusal or a missing row ends the loop, since trying again would meet the same stored
        // state. Other failures go on to the next attempt.
        if (!refused.isEmpty()) {
            ui::MsgBox("The style \"" + mLoadedName.toString() + "\" was not saved: " + refused.join(", ") +
                           (refused.size() == 1 ? " was" : " were") +
                           " changed on another workstation since this window showed it.\r\n\r\nClose this window "
                           "and open the style again to see what is stored there.",
                       ui::OKOnly | ui::Exclamation, "Style Changed");
            return false;
        }
        if (vanished) {
            ui::MsgBox("frmSingleStyleEdit.SaveStyle: Updating style, but cannot locate existing style");
            return false;
        }
        QThread::msleep(20 * (attempt + 1));
    }
    return fail(why);
}

// Works inside the caller's transaction and neither commits nor rolls back, so a false at any
// point counts on the caller's rollback. The name row comes first, then the attributes: all
// comparisons are made before the first attribute is written.
bool frmSingleStyleEdit::saveInTransaction(StyleRecord& style, bool newStyle, const StyleText& text, QString& why,
                                           bool& vanished, QStringList& refused)
{
    Connection* c = printcfg::mainCn();
    const auto run = [&](const QString& sql, const QVariantList& params, long* affected = nullptr) {
        if (c->execute(sql, params, affected))
            return true;
        why = "3146 " + c->lastError();
        return false;
    };
    const QString description = txtDescr->text();
    bool ok = false;
    const long count = c->scalar("select Count(*) as RecordCount from style_names where ID=? and DocType=?",
                                 {static_cast<qlonglong>(style.ID), DocType}, &ok)
                           .toLongLong();
    if (!ok) {
        why = "3146 " + c->lastError();
        return false;
    }
    if (count > 0 && !newStyle && mShownStored) {
        // Only the name or description changed here, each while the row still
        // holds what was shown.
        QList<records::ColumnChange> changes;
        if (!records::sameStoredValue(mLoadedName, style.name))
            changes << records::ColumnChange{"name", mLoadedName, style.name, 1};
        if (!records::sameStoredValue(mLoadedDescr, description))
            changes << records::ColumnChange{"description", mLoadedDescr, description, 1};
        QStringList elsewhere;
        QString error;
        switch (records::writeChangedColumns(c, "style_names", "ID", static_cast<qlonglong>(style.ID), changes,
                                             &elsewhere, nullptr, nullptr, &error)) {
        case records::ChangeOutcome::Written:
            break;
        case records::ChangeOutcome::NoRow:
            vanished = true;
            return false;
        case records::ChangeOutcome::ChangedElsewhere:
            // Just two columns can be in the list, so what is not the name is the description.
            for (const QString& column : elsewhere)
                refused << (column == "name" ? "its name" : "its description");
            return false;
        case records::ChangeOutcome::Failed:
            why = "3146 " + error;
            return false;
        }
    } else if (count > 0 && !newStyle) {
        // A style that was not shown from its rows has no loaded values to compare with; its name
        // and description are written as they stand.
        long affected = 0;
        if (!run("Update style_names Set name=?, description=? Where ID=? And DocType=?",
                 {style.name, description, static_cast<qlonglong>(style.ID), DocType}, &affected))
            return false;
        // Deleted in the moment since it was counted: no attribute rows without their style.
        if (affected < 1) {
            vanished = true;
            return false;
        }
    } else if (count > 0 && newStyle) {
        // The number is already used in this document type, so the new style takes the next free
        // one instead of overwriting that row.
        style.ID = maxPlusOne(c, "style_names");
        if (!run("insert into style_names(ID,Name,description,type,doctype) values(?,?,?,?,?)",
                 {static_cast<qlonglong>(style.ID), text.selectorName, description, style.type, DocType}))
            return false;
    } else if (newStyle) {
        // The number prepared when the style was begun may have been taken since.
        const bool taken = c->scalar("select count(*) from style_names where ID=?",
                                     {static_cast<qlonglong>(style.ID)}).toLongLong() > 0;
        if (taken)
            style.ID = maxPlusOne(c, "style_names");
        if (!run("insert into style_names(ID,Name,description,type,userid,Doctype) values(?,?,?,?,?,?)",
                 {static_cast<qlonglong>(style.ID), text.selectorName, description, style.type, style.userid,
                  DocType}))
            return false;
    } else {
        // The row was deleted elsewhere: writing attribute rows would leave them without a style.
        vanished = true;
        return false;
    }
    // Taken only here, because the branches above may have changed style.ID; the attribute rows
    // must carry the final number.
    const qlonglong sid = style.ID;
    // A style shown from its rows writes only the attributes changed here,
    // each while its rows still hold the value shown (or already the new
    // one), and takes away only those taken away here: another
    // workstation's attribute, changed or added since, stays.
    const bool onlyChanged = mShownStored && !newStyle;
    // Names with an empty value are listed as well, which keeps their stored rows from being
    // deleted at the end.
    QStringList declared;
    for (const auto& d : text.declarations)
        declared << d.first.toLower();
    // Each attribute's rows: ID and value, by its name in lower case.
    QMap<QString, QList<QPair<qlonglong, QString>>> stored;
    {
        SQLData q;
        if (!q.SQL(c, "select ID, attr_name, attr_value from style_attr where styleid=? order by ID", 0, 0, {sid})) {
            why = "3146 " + c->lastError();
            return false;
        }
        for (; !q.Eof(); q.NextRow())
            stored[q.Data("attr_name").toString().toLower()] << qMakePair(q.Data("ID").toLongLong(),
                                                                          q.Data("attr_value").toString());
        q.CloseRS();
    }
    if (onlyChanged) {
        for (const auto& d : text.declarations) {
            const QString key = d.first.toLower();
            const bool wasShown = mLoadedAttrs.contains(key);
            if (d.second.isEmpty() || (wasShown && mLoadedAttrs.value(key) == d.second))
                continue;
            // Example: shown "12pt", now "14pt" here. A row with "12pt" or "14pt" lets the save go
            // on, a row with "10pt" refuses it. For a name that was not shown, a row with any
            // value but the new one refuses.
            for (const auto& row : stored.value(key))
                if (row.second != d.second && (!wasShown || row.second != mLoadedAttrs.value(key))) {
                    refused << d.first;
                    break;
                }
        }
        for (auto i = mLoadedAttrs.cbegin(); i != mLoadedAttrs.cend(); ++i) {
            if (declared.contains(i.key()))
                continue;
            // An attribute taken away here may be deleted only while its rows hold the value
            // shown. If its rows are already gone there is nothing to refuse.
            for (const auto& row : stored.value(i.key()))
                if (row.second != i.value()) {
                    refused << i.key();
                    break;
                }
        }
        // Left until both loops are done, so that the message can name every clash at once.
        if (!refused.isEmpty())
            return false;
    }
    for (const auto& d : text.declarations) {
        if (d.second.isEmpty())
            continue;
        const QString key = d.first.toLower();
        if (onlyChanged && mLoadedAttrs.contains(key) && mLoadedAttrs.value(key) == d.second)
            continue;
        auto& rows = stored[key];
        if (rows.isEmpty()) {
            // Asked anew for each insert: the rows just added in this transaction count too, so
            // several new attributes get consecutive numbers.
            const long id = maxPlusOne(c, "style_attr");
            if (!run("Insert into style_attr(ID,styleid,attr_name,attr_value) Values(?,?,?,?)",
                     {static_cast<qlonglong>(id), sid, d.first, d.second}))
                return false;
            // The new row joins the list so that a second declaration of the same name updates it
            // instead of inserting another.
            rows << qMakePair(static_cast<qlonglong>(id), d.second);
        }
        // If a name has several rows, all of them get the new value; rows that already hold it are
        // not written.
        for (auto& row : rows) {
            if (row.second != d.second && !run("update style_attr set attr_value=? where ID=?", {d.second, row.first}))
                return false;
            row.second = d.second;
        }
    }
    // Rows of names the text no longer declares go (names compare without
    // regard to case); of a style shown from its rows, only those it showed.
    for (auto i = stored.cbegin(); i != stored.cend(); ++i) {
        // For a new style this also clears rows that were left under its number.
        if (declared.contains(i.key()) || (onlyChanged && !mLoadedAttrs.contains(i.key())))
            continue;
        for (const auto& row : i.value())
            if (!run("delete from style_attr where ID=?", {row.first}))
                return false;
    }
    return true;
}
