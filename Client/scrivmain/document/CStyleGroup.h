#pragma once
// Every named text style of every document type, held in memory, and their
// application to the preview control while a document is laid out. One
// program-wide instance, gStyleGroup, made anew by gNewStyleGroup whenever the
// styles change.
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace preview {
class PreviewControl;
}

struct StyleRecord {
    long ID = 0;
    QString name;
    QString type;
    QString description;
    short DocType = 0;
    short attributeCount = 0;
    QStringList attributeNames;
    QStringList attributeValues;
};

// A style read for the preview control.
struct StyleFont {
    QString name;
    int size = 0;
    bool bold = false;
    bool italic = false;
    QString color;
    int align = 6;
};

class CStyleGroup {
public:
    // Reloads every style that has attributes, in the order of their IDs.
    void LoadStyles();
    // The last load could not read the styles whole (said by the query
    // class): the group holds none, and is read again before its next use.
    bool loadFailed() const { return mLoadFailed; }
    QString CurrentStyleName() const { return mCurrent; }
    // The next VSViewSetStyle applies its style even when it names the last one.
    void ClearCurrentStyle() { mCurrent = "NOSTYLELOADED!!"; }
    // Applies the style of that name and document type to the control's font
    // and alignment; a missing style is logged and leaves the control as it was.
    void VSViewSetStyle(preview::PreviewControl* control, const QString& styleName, int docType);

    const QList<StyleRecord>& styles() const { return mStyles; }
    int count() const { return static_cast<int>(mStyles.size()); }
    // The style's attributes as the control understands them; *error set
    // (number and description) when a value cannot be read.
    static StyleFont vApplyStyleAttribute(const StyleRecord& style, QString* error = nullptr);

private:
    QList<StyleRecord> mStyles;
    QString mCurrent;
    bool mLoadFailed = false;
};

extern std::shared_ptr<CStyleGroup> gStyleGroup;
// A new style group, loaded, replaces the program's one.
void gNewStyleGroup();
// The program's style group, made anew when there is none or its last load failed.
CStyleGroup& gStyleGroupRead();
