/*
 * Reads the named text styles from the database into memory and applies one of them at a time to
 * the preview control. One shared group serves the program: it is built at the first read, and
 * built again at a later read while its load has failed. Applying a style turns its attribute
 * texts into a font record, then passes that to the control. The group remembers the style last
 * applied, so asking for the same name again does nothing.
 */
#include "document/CStyleGroup.h"

#include <cmath>

#include "Globals.h"
#include "PreviewControl.h"
#include "SQLData.h"
#include "document/VSViewModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"

std::shared_ptr<CStyleGroup> gStyleGroup;

void gNewStyleGroup()
{
    auto group = std::make_shared<CStyleGroup>();
    group->LoadStyles();
    gStyleGroup = group;
}

// The reference belongs to the shared group, so it must not be kept across a call of
// gNewStyleGroup, which replaces that group.
CStyleGroup& gStyleGroupRead()
{
    if (!gStyleGroup || gStyleGroup->loadFailed())
        gNewStyleGroup();
    return *gStyleGroup;
}

void CStyleGroup::LoadStyles()
{
    mStyles.clear();
    mLoadFailed = false;
    SQLData q;
    // The inner join leaves out a style that has no attributes. The order by StyleID is needed by
    // the loop below, which compares a row only with the last record: rows with the IDs 4, 4, 7
    // give two records, with two and one attributes.
    if (!q.SQL(gVars ? gVars->Connection() : nullptr,
               "Select Style_Names.ID,name,type,description,userid, attr_name, attr_value,DocType FROM Style_Names "
               "INNER JOIN Style_Attr ON Style_Names.ID=Style_Attr.StyleID ORDER BY Style_Attr.StyleID, Style_Attr.ID",
               0)) {
        vErrorLog("CStyleGroup.LoadStyles: 3146:the style tables cannot be read");
        mLoadFailed = true;
        return;
    }
    while (!q.Eof()) {
        const long id = q.Data("ID").toLongLong();
        if (mStyles.isEmpty() || mStyles.last().ID != id) {
            StyleRecord r;
            r.ID = id;
            r.name = q.Data("name").toString();
            r.type = q.Data("type").toString();
            r.description = q.Data("description").toString();
            r.DocType = static_cast<short>(q.Data("DocType").toLongLong());
            mStyles << r;
        }
        StyleRecord& last = mStyles.last();
        last.attributeNames << q.Data("attr_name").toString();
        last.attributeValues << q.Data("attr_value").toString();
        ++last.attributeCount;
        q.NextRow();
    }
    if (q.ReadFailed()) {
        // Rows that broke off: part of the styles is not the practice's.
        mStyles.clear();
        mLoadFailed = true;
    }
    q.CloseRS();
}

StyleFont CStyleGroup::vApplyStyleAttribute(const StyleRecord& style, QString* error)
{
    StyleFont f;
    bool haveSize = false;
    for (int i = 0; i < style.attributeNames.size(); ++i) {
        const QString name = style.attributeNames[i];
        const QString value = style.attributeValues.value(i);
        if (name == "font-family") {
            f.name = value;
        } else if (name == "font-size") {
            // A number of points, whole or not ("10.5pt" from the style editors),
            // made whole as every number conversion of the layout: half to even.
            bool ok = false;
            // The last two characters are cut off as the unit, whatever they are. "10.5pt" gives
            // 10.5 and becomes 10, while "11.5pt" becomes 12.
            const double size = value.left(value.size() - 2).trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(size) || std::fabs(size) > 32767) {
                if (error)
                    *error = "13:Type mismatch";
                return f;
            }
            f.size = static_cast<int>(std::nearbyint(size));
            haveSize = true;
        } else if (name == "font-weight") {
            f.bold = value.toUpper() == "BOLD";
        } else if (name == "font-style") {
            f.italic = value.toUpper() == "ITALIC";
        } else if (name == "color") {
            f.color = value;
        } else if (name == "text-align") {
            if (value == "left")
                f.align = 6;
            else if (value == "center")
                f.align = 7;
            else if (value == "right")
                f.align = 8;
        }
    }
    // Also catches a size that rounds to zero, such as "0.4pt". A size that is no number has
    // returned above, with the error set.
    if (!haveSize || f.size <= 0)
        f.size = 8;
    return f;
}

void CStyleGroup::VSViewSetStyle(preview::PreviewControl* control, const QString& styleName, int docType)
{
    // "ERROR" is the mark of a failed attempt, so it is never looked up as a style. As no request
    // gets past here with that name, the next one after a failure is tried afresh.
    if (styleName == "ERROR" || styleName == mCurrent)
        return;
    for (const StyleRecord& s : mStyles) {
        if (s.name != styleName || s.DocType != docType)
            continue;
        QString error;
        const StyleFont f = vApplyStyleAttribute(s, &error);
        bool colourOk = false;
        const QString colourText = szHexToColor(f.color);
        const qint64 colour = colourText.mid(2).toLongLong(&colourOk, 16);
        if (error.isEmpty() && control) {
            try {
                // A style without a font family keeps the control's font.
                if (!f.name.isEmpty())
                    control->setFontName(f.name);
                control->setFontSize(f.size);
                control->setFontItalic(f.italic);
                control->setFontBold(f.bold);
                // The number conversion ignores blanks at either end, so a colour text containing
                // one is refused separately.
                if (colourOk && !colourText.mid(2).contains(' '))
                    control->setTextColorValue(colour);
                else
                    error = "13:Type mismatch";
            } catch (const preview::PreviewError& e) {
                error = QString::number(e.number()) + ":" + e.description();
            }
        }
        if (!error.isEmpty()) {
            vErrorLog("CStyleGroup.VSViewSetStyle Error:" + error);
            mCurrent = "ERROR";
            return;
        }
        if (control)
            control->setTextAlign(f.align);
        // Recorded only after the control took the settings, since a recorded name makes later
        // calls return early.
        mCurrent = styleName;
        return;
    }
    vErrorLog("CStyleGroup.VSViewSetStyle : Unable to load style: " + styleName);
    mCurrent = "ERROR";
}
