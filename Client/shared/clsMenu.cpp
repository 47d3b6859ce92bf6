/*
 * Loads one specialty's menu into cP, shows it and keeps the row behind the chosen entry. Loadmenu
 * must run before Popup: it records the selection, and pLoadData then restores a stored tree or
 * reads the rows and builds one. A failed read is remembered in mLoadFailed and tried again by
 * Popup. mCurrentVoiceMenu (the open level, 0 for the top) and mHighlightRow (counted from 1, 0
 * for no highlight) are shared by the mouse handlers and EmulateMenuClick, which turns a spoken
 * caption into key presses.
 */
#include "clsMenu.h"

#include "Connection.h"
#include "Recordset.h"
#include "SQLData.h"
#include "modLogs.h"
#include "ui.h"

namespace {
struct Rows {
    QList<QList<QVariant>> rows;
    QStringList names;
    QList<bool> numeric;
};

// Appends to out without clearing it, so the caller passes an empty Rows. On a null connection it
// returns false and leaves error untouched; after a broken read out may already hold some rows,
// which the caller must not use.
bool readRows(platform::db::Connection* cn, const QString& sql, const QVariantList& params, Rows& out,
              QString* error)
{
    platform::db::Recordset rs;
    if (!cn || !rs.open(*cn, sql, params, platform::db::Recordset::Static, error))
        return false;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        out.names << rs.fieldName(i);
        out.numeric << rs.isNumericField(i);
    }
    while (!rs.eof()) {
        QList<QVariant> row;
        for (int i = 0; i < rs.fieldCount(); ++i)
            row << rs.value(i);
        out.rows << row;
        rs.moveNext();
    }
    // Rows that broke off before their end are not the menu.
    if (rs.broken()) {
        if (error)
            *error = rs.brokenError();
        return false;
    }
    return true;
}
}  // namespace

clsMenu::clsMenu(QObject* parent) : QObject(parent), cP(std::make_unique<KZVMenu>())
{
    connect(cP.get(), &KZVMenu::ItemHighlight, this, &clsMenu::cP_ItemHighlight);
    connect(cP.get(), &KZVMenu::MenuExit, this, &clsMenu::cP_MenuExit);
    connect(cP.get(), &KZVMenu::RightClick, this, &clsMenu::cP_RightClick);
}

clsMenu::~clsMenu() = default;

// The plural names double as table names in pLoadData's query, so changing one changes the table
// that is read. An unknown type gives an empty name, which pLoadData takes as nothing to load.
QString clsMenu::GetMenuTypeName(long pKZVMenuType, bool Singular) const
{
    QString name;
    switch (pKZVMenuType) {
    case Insertables: name = "Insertables"; break;
    case Templates: name = "Templates"; break;
    case Classes: name = "Classes"; break;
    default: return QString();
    }
    return Singular ? name.left(name.size() - 1) : name;
}

// Specialty "Cardiology" with document type 3 gives "Cardiology::3". A filter added to pLoadData's
// query but not here would bring back a tree that was built for another selection.
QString clsMenu::cacheKey() const
{
    switch (mMenuType) {
    case Insertables: return mSpecialty + "::" + mClass;
    case Templates: return mSpecialty + "::" + QString::number(mDocType);
    // The class menus of two libraries are not the same menu.
    case Classes: return mSpecialty + "::";
    default: return QString();
    }
}

void clsMenu::Loadmenu(QWidget* hwnd, platform::db::Connection* pConnection, const QString& pSpecialty,
                       long KZVMenuType, int pTEMPLATEDocType, const QString& pINSERTABLEClassName,
                       bool Dragon_Enabled)
{
    if (hwnd != mOwner) {
        mOwner = hwnd;
        cP->setOwnerWindow(hwnd);
    }
    cP->clear();
    MenuLoaded = false;
    mLoadFailed = false;
    mLoadError.clear();
    mSpecialty = pSpecialty;
    mMenuType = KZVMenuType;
    mDocType = pTEMPLATEDocType;
    mClass = pINSERTABLEClassName;
    mDragonEnabled = Dragon_Enabled;
    // Kept as a bare pointer and used again by Popup, so the connection must stay alive as long as
    // the menu may be shown.
    mConnection = pConnection;
    cP->setTitle(GetMenuTypeName(KZVMenuType, false));
    pLoadData();
    MenuLoaded = true;
}

// A failed read notes no key, so a later load queries again. ClearedMenu and AddedMenuItem
// accompany a fresh read only; a restored tree sends neither.
void clsMenu::pLoadData()
{
    const QString key = cacheKey();
    if (mKeys.contains(key)) {
        cP->restore(key);
        return;
    }
    const QString table = GetMenuTypeName(mMenuType, false);
    if (table.isEmpty())
        return;
    // The ? marks are filled by position, so each condition must append its values in the order
    // its marks appear. An empty class leaves out the class filter, and a document type of -1
    // leaves out the doctype filter.
    QString cond = "specialty=? ";
    QVariantList condParams{mSpecialty};
    if (mMenuType == Insertables && !mClass.isEmpty()) {
        cond += "AND (Class=? OR Class2=? OR Class3=? OR Class4=?)";
        condParams << mClass << mClass << mClass << mClass;
    }
    if (mMenuType == Templates && mDocType != -1) {
        cond += " AND doctype=?";
        condParams << mDocType;
    }
    emit ClearedMenu();
    // One read of the rows, in menu order; the levels are grouped here. A
    // heading's place is that of its first row (the lowest ordinal), and the
    // heading is picked by the lowest ID under it.
    QString error;
    Rows rows;
    ++mQueries;
    if (!readRows(mConnection,
                  "Select ID,level1,level2,level3 from " + table + " Where " + cond + " ORDER BY ordinal, ID",
                  condParams, rows, &error)) {
        vErrorLog("clsMenu.pLoadData Error: 3146:" + error);
        // Without a connection there is nothing to read again.
        mLoadFailed = mConnection != nullptr;
        mLoadError = error;
        return;
    }
    struct Level2 {
        QString caption;
        qlonglong minID = 0;
        QVector<int> rows;
    };
    struct Level1 {
        QString caption;
        qlonglong minID = 0;
        QVector<Level2> subs;
        QHash<QString, int> subAt;
    };
    // The vectors keep the order in which captions are first seen; topAt and subAt only map a
    // caption to its index there. Rows (7, A, x), (9, B, z), (3, A, y) give A with minID 3 and
    // subs x and y, then B with minID 9.
    QVector<Level1> tops;
    QHash<QString, int> topAt;
    for (int r = 0; r < rows.rows.size(); ++r) {
        const QList<QVariant>& row = rows.rows[r];
        const qlonglong id = row[0].toLongLong();
        const QString cap1 = row[1].toString();
        auto t = topAt.constFind(cap1);
        if (t == topAt.constEnd()) {
            t = topAt.insert(cap1, int(tops.size()));
            tops.append(Level1{cap1, id, {}, {}});
        }
        // The reference is taken only after the append above, as growing the vector may move its
        // elements; l2 below follows the same rule.
        Level1& l1 = tops[*t];
        l1.minID = qMin(l1.minID, id);
        const QString cap2 = row[2].toString();
        auto s = l1.subAt.constFind(cap2);
        if (s == l1.subAt.constEnd()) {
            s = l1.subAt.insert(cap2, int(l1.subs.size()));
            l1.subs.append(Level2{cap2, id, {}});
        }
        Level2& l2 = l1.subs[*s];
        l2.minID = qMin(l2.minID, id);
        l2.rows.append(r);
    }
    auto idKey = [](qlonglong id) { return QString::number(id); };
    for (const Level1& l1 : tops) {
        // Item numbers link the levels: the number addItem returns for a heading is the parent
        // passed for the entries beneath it. The key is the row ID as text, which Popup turns back
        // into a number.
        const long item1 = cP->addItem(l1.caption, QString(), long(l1.minID), 0, true, false, true, idKey(l1.minID));
        emit AddedMenuItem(long(l1.minID), l1.caption);
        // A "-" heading is a separator line: nothing under it is offered.
        if (l1.caption == "-")
            continue;
        for (const Level2& l2 : l1.subs) {
            // Unlike a top-level "-", which is added as an item, a "-" at this level is dropped
            // together with its rows.
            if (l2.caption == "-")
                continue;
            const long item2 =
                cP->addItem(l2.caption, QString(), long(l2.minID), item1, true, false, true, idKey(l2.minID));
            emit AddedMenuItem(long(l2.minID), l2.caption);
            for (int r : l2.rows) {
                const QString cap3 = rows.rows[r][3].toString();
                if (cap3 == "-")
                    continue;
                const qlonglong id3 = rows.rows[r][0].toLongLong();
                cP->addItem(cap3, QString(), long(id3), item2, true, false, true, idKey(id3));
                emit AddedMenuItem(long(id3), cap3);
            }
        }
    }
    cP->store(key);
    mKeys << key;
}

void clsMenu::sayReadFailed(const QString& error)
{
    // A lost or busy server in the words the program has for it, once for
    // the user's action; any other failure with the server's own.
    if (bServerUnavailableTold(mConnection, error))
        return;
    ui::MsgBox("The " + GetMenuTypeName(mMenuType, false) + " menu could not be read from the database (" + error +
                   ").",
               ui::Exclamation);
}

// True means an entry was chosen and its row read, so Fields is meant to be called only after
// true. A failed read, an empty or dismissed menu and a row that is gone give false, as does the
// class menu, whose choice is not looked up here.
bool clsMenu::Popup(int pLeft, int pTop)
{
    mHighlightRow = 0;
    if (mLoadFailed) {
        // The rows could not be read when the menu was loaded: read them
        // again now; a menu that still cannot be read is no empty library.
        cP->clear();
        mLoadFailed = false;
        mLoadError.clear();
        pLoadData();
        if (mLoadFailed) {
            sayReadFailed(mLoadError);
            return false;
        }
    }
    if (cP->itemCount() == 0) {
        if (mMenuType == Templates)
            ui::MsgBox("The " + mSpecialty +
                           " specialty library you have currently loaded does not have any Templates for the requested "
                           "Document Type",
                       ui::OKOnly);
        else if (mMenuType == Insertables)
            ui::MsgBox("The " + mSpecialty +
                           " specialty library you have currently loaded does not have any Insertables for the "
                           "requested Class",
                       ui::OKOnly);
        return false;
    }
    mCurrentVoiceMenu = 0;
    emit BeforePopup();
    const long chosen = cP->show(pLeft, pTop, 0, 0, 0, 0, true);
    if (chosen == 0)
        return false;
    bool ok = false;
    const long id = cP->keyOf(chosen).toLong(&ok);
    if (!ok)
        return false;
    QString table;
    if (mMenuType == Insertables)
        table = "Insertables";
    else if (mMenuType == Templates)
        table = "Templates";
    else
        return false;
    Rows row;
    QString error;
    mChosenRow.clear();
    // Cleared before the read, so that a failure here cannot leave an earlier choice's row for
    // Fields.
    mHaveRow = false;
    if (!readRows(mConnection, "Select * from " + table + " Where specialty=? and ID=?", {mSpecialty, qlonglong(id)},
                  row, &error)) {
        vErrorLog("clsMenu.Popup Error: 3146:" + error);
        sayReadFailed(error);
        return false;
    }
    if (row.rows.isEmpty())
        return false;
    for (int i = 0; i < row.names.size(); ++i) {
        QVariant v = row.rows[0][i];
        if (v.isNull())
            v = row.numeric[i] ? QVariant(0) : QVariant(QString());
        mChosenRow.insert(row.names[i].toLower(), v);
    }
    mHaveRow = true;
    return true;
}

QVariant clsMenu::Fields(const QString& name) const
{
    if (!mHaveRow)
        return QString();
    return mChosenRow.value(name.toLower(), QString());
}

bool clsMenu::sendKeys(const QList<int>& keys)
{
    for (int k : keys)
        if (!cP->sendKey(k))
            return false;
    return true;
}

void clsMenu::EmulateMenuClick(QString& pCommand)
{
    if (pCommand.trimmed().toUpper() == "UNDO THAT") {
        sendKeys({Qt::Key_Left});
        // Leaving a submenu puts the highlight on its heading, so the row is worked out before
        // mCurrentVoiceMenu moves to the parent.
        mHighlightRow = mCurrentVoiceMenu ? int(cP->positionOf(mCurrentVoiceMenu)) + 1 : 0;
        mCurrentVoiceMenu = int(cP->parentOf(mCurrentVoiceMenu));
        return;
    }
    // Drops the first six characters, in the caller's string too. The rest must equal a caption
    // directly under mCurrentVoiceMenu; without a match no key is sent and the highlight state
    // stays as it is.
    pCommand = pCommand.mid(6);
    long found = 0;
    for (long i = 1; i <= cP->itemCount(); ++i) {
        if (cP->parentOf(i) == mCurrentVoiceMenu && cP->captionOf(i) == pCommand) {
            found = i;
            break;
        }
    }
    if (!found)
        return;
    const int target = int(cP->positionOf(found)) + 1;
    QList<int> keys;
    // With nothing highlighted the first Down lands on row 1. Target 3 therefore takes three Downs
    // from 0, no key from 3 and two Ups from 5.
    if (mHighlightRow == 0) {
        keys << Qt::Key_Down;
        mHighlightRow = 1;
    }
    while (mHighlightRow < target) {
        keys << Qt::Key_Down;
        ++mHighlightRow;
    }
    while (mHighlightRow > target) {
        keys << Qt::Key_Up;
        --mHighlightRow;
    }
    // Right opens the submenu with its first row highlighted, hence row 1; Return picks the entry
    // and ends the menu, hence both values go back to 0.
    if (cP->hasSubmenu(found)) {
        keys << Qt::Key_Right;
        mCurrentVoiceMenu = int(found);
        mHighlightRow = 1;
    } else {
        mCurrentVoiceMenu = 0;
        mHighlightRow = 0;
        keys << Qt::Key_Return;
    }
    if (!sendKeys(keys))
        vErrorLog("Error in EmulateMenuClick: 5:no menu is open");
}

// Only the list of keys is emptied; as pLoadData consults nothing else before it queries, the next
// load of a tree reads the database again.
void clsMenu::ClearCache() { mKeys.clear(); }

// Brings the voice state in line with the mouse. Other highlights are ignored, because
// EmulateMenuClick has already counted its own key steps. A heading counts as entered with no row
// highlighted, so the next spoken caption is looked for beneath it.
void clsMenu::cP_ItemHighlight(long ItemNumber, bool bMouseSelected, bool bSeparator)
{
    Q_UNUSED(bSeparator);
    if (!bMouseSelected || ItemNumber < 1)
        return;
    if (cP->hasSubmenu(ItemNumber)) {
        mCurrentVoiceMenu = int(ItemNumber);
        mHighlightRow = 0;
    } else {
        mCurrentVoiceMenu = int(cP->parentOf(ItemNumber));
        mHighlightRow = int(cP->positionOf(ItemNumber)) + 1;
    }
}

void clsMenu::cP_MenuExit()
{
    mCurrentVoiceMenu = 0;
    mHighlightRow = 0;
}

void clsMenu::cP_RightClick(long ItemNumber)
{
    if (ItemNumber < 1 || !Editable || cP->hasSubmenu(ItemNumber))
        return;
    mContextMenu = std::make_unique<KZVMenu>();
    mContextMenu->setOwnerWindow(mOwner);
    mContextMenu->setTitle("Edit");
    mContextMenu->addItem("Edit " + GetMenuTypeName(mMenuType, true) + "-" + cP->captionOf(ItemNumber), QString(), 0,
                          0, true, false, true, "CONTEXT_MENU_EDIT");
    mContextMenu->setContextFlag(true);
    const long chosen = mContextMenu->show(-1, -1);
    if (chosen && mContextMenu->keyOf(chosen) == "CONTEXT_MENU_EDIT")
        emit EditMenuItem(cP->keyOf(ItemNumber));
}
