#include "clsMenu.h"

#include "Connection.h"
#include "Recordset.h"
#include "modLogs.h"
#include "ui.h"

namespace {
struct Rows {
    QList<QList<QVariant>> rows;
    QStringList names;
    QList<bool> numeric;
};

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
    mSpecialty = pSpecialty;
    mMenuType = KZVMenuType;
    mDocType = pTEMPLATEDocType;
    mClass = pINSERTABLEClassName;
    mDragonEnabled = Dragon_Enabled;
    mConnection = pConnection;
    cP->setTitle(GetMenuTypeName(KZVMenuType, false));
    pLoadData();
    MenuLoaded = true;
}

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
    auto fail = [](const QString& why) { vErrorLog("clsMenu.pLoadData Error: 3146:" + why); };
    QString error;
    Rows l1;
    ++mQueries;
    if (!readRows(mConnection,
                  "Select min(ID) as minID,level1 from " + table + " Where " + cond +
                      " GROUP BY level1 ORDER BY min(ordinal)",
                  condParams, l1, &error)) {
        fail(error);
        return;
    }
    for (const auto& r1 : l1.rows) {
        const long id1 = r1[0].toLongLong();
        const QString cap1 = r1[1].toString();
        const long item1 = cP->addItem(cap1, QString(), id1, 0, true, false, true, QString::number(id1).trimmed());
        emit AddedMenuItem(id1, cap1);
        if (cap1 == "-")
            continue;
        Rows l2;
        ++mQueries;
        if (!readRows(mConnection,
                      "Select min(ID) as minID,level2 FROM " + table + " Where " + cond +
                          " and level1=? GROUP BY level2 ORDER BY min(ordinal)",
                      condParams + QVariantList{cap1}, l2, &error)) {
            fail(error);
            return;
        }
        for (const auto& r2 : l2.rows) {
            const QString cap2 = r2[1].toString();
            if (cap2 == "-")
                continue;
            const long id2 = r2[0].toLongLong();
            const long item2 =
                cP->addItem(cap2, QString(), id2, item1, true, false, true, QString::number(id2).trimmed());
            emit AddedMenuItem(id2, cap2);
            Rows l3;
            ++mQueries;
            if (!readRows(mConnection,
                          "Select ID,level3 from " + table + " Where level1=? and level2=? AND " + cond +
                              " ORDER BY ordinal",
                          QVariantList{cap1, cap2} + condParams, l3, &error)) {
                fail(error);
                return;
            }
            for (const auto& r3 : l3.rows) {
                const QString cap3 = r3[1].toString();
                if (cap3 == "-")
                    continue;
                const long id3 = r3[0].toLongLong();
                cP->addItem(cap3, QString(), id3, item2, true, false, true, QString::number(id3).trimmed());
                emit AddedMenuItem(id3, cap3);
            }
        }
    }
    cP->store(key);
    mKeys << key;
}

bool clsMenu::Popup(int pLeft, int pTop)
{
    mHighlightRow = 0;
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
    mHaveRow = false;
    if (!readRows(mConnection, "Select * from " + table + " Where specialty=? and ID=?", {mSpecialty, qlonglong(id)},
                  row, &error)) {
        vErrorLog("clsMenu.Popup Error: 3146:" + error);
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
        mHighlightRow = mCurrentVoiceMenu ? int(cP->positionOf(mCurrentVoiceMenu)) + 1 : 0;
        mCurrentVoiceMenu = int(cP->parentOf(mCurrentVoiceMenu));
        return;
    }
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

void clsMenu::ClearCache() { mKeys.clear(); }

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
