#pragma once
// The three-level popup menu of a specialty library's templates, insertables
// or classes: reads the rows once and groups them by level1, level2 and
// level3 into the level tree, keeps every tree under its key so that showing
// it again costs no query (until ClearCache), shows it (each submenu level is
// made when first opened), and hands back the chosen entry's row. While it is open,
// spoken captions drive it; a right click offers to edit the entry.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "KZVMenu.h"

namespace platform::db {
class Connection;
}
class QWidget;

class clsMenu : public QObject {
    Q_OBJECT
public:
    enum MenuType { Insertables = 0, Templates = 1, Classes = 2 };

    explicit clsMenu(QObject* parent = nullptr);
    ~clsMenu() override;

    QString GetMenuTypeName(long pKZVMenuType, bool Singular) const;
    void Loadmenu(QWidget* hwnd, platform::db::Connection* pConnection, const QString& pSpecialty, long KZVMenuType,
                  int pTEMPLATEDocType, const QString& pINSERTABLEClassName, bool Dragon_Enabled);
    // pLeft/pTop: pixels of the owner window; (-1, -1) the mouse position.
    bool Popup(int pLeft, int pTop);
    QVariant Fields(const QString& name) const;
    void EmulateMenuClick(QString& pCommand);
    void ClearCache();

    bool MenuLoaded = false;
    bool Editable = true;

    KZVMenu* menu() const { return cP.get(); }
    // The reads of the rows so far: one per tree built (tests count them).
    int queriesRun() const { return mQueries; }
    int voiceMenu() const { return mCurrentVoiceMenu; }
    int highlightRow() const { return mHighlightRow; }

    void cP_ItemHighlight(long ItemNumber, bool bMouseSelected, bool bSeparator);
    void cP_MenuExit();
    void cP_RightClick(long ItemNumber);

signals:
    void AddedMenuItem(long ID, const QString& caption);
    void ClearedMenu();
    void BeforePopup();
    void EditMenuItem(const QString& key);

private:
    QString cacheKey() const;
    void pLoadData();
    // Says a read of the menu's rows that failed.
    void sayReadFailed(const QString& error);
    bool sendKeys(const QList<int>& keys);

    std::unique_ptr<KZVMenu> cP;
    std::unique_ptr<KZVMenu> mContextMenu;
    QPointer<QWidget> mOwner;
    platform::db::Connection* mConnection = nullptr;
    QString mSpecialty;
    long mMenuType = 0;
    int mDocType = -1;
    QString mClass;
    bool mDragonEnabled = false;
    QStringList mKeys;
    QHash<QString, QVariant> mChosenRow;
    bool mHaveRow = false;
    int mCurrentVoiceMenu = 0;
    int mHighlightRow = 0;
    int mQueries = 0;
    // The last read of the rows failed (with this error): the menu is not
    // the library's, and is read again before it pops up.
    bool mLoadFailed = false;
    QString mLoadError;
};
