#pragma once
// The Nursing Information Panel: the practice's own fields of one encounter on
// a sheet of tabs (one tab per field group), with the encounter's description,
// date and provider above it. The host calls Initialize once with its
// connection, then CreateNip or LoadNipInfo, and hides the panel on
// CloseNipPanel. The panel saves the NIP itself (its Save button).
//
// Geometry is worked out in twips, as the sheet was designed; every control
// keeps its twip rectangle (twipRect) and is placed at the pixels it maps to.
#include <QColor>
#include <QDateTime>
#include <QPoint>
#include <QUuid>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "PropertyBag.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QMimeData;
class QToolBar;
class QToolButton;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTabWidget;
class QTableView;
class Encounter;
class axdate;
class NipListModel;
class cNIP;
namespace platform::db {
class Connection;
}

class ucNIPPanel : public QWidget {
    Q_OBJECT
public:
    enum NipPanelBehaviorEnum { Normal = 0, Customize = 1 };

    explicit ucNIPPanel(QWidget* parent = nullptr);
    ~ucNIPPanel() override;

    // Host contract --------------------------------------------------------
    void setPatientID(const QString& value) { mPatientID = value; }
    bool CustomizeOnly() const { return mCustomizeOnly; }
    void setCustomizeOnly(bool value);
    bool AllowClosePanel() const { return mAllowClosePanel; }
    void setAllowClosePanel(bool value);
    // Collects the sheet's values and saves them; a new NIP's encounter row is
    // saved first. False when nothing could be saved (the box told the user).
    bool SaveNipInfo();
    void Initialize(platform::db::Connection* pConnection);
    // Customize mode is kept to members of the workgroup's "Admins" group.
    void CustomizeNip();
    bool CreateNip(const QString& pPatientID);
    bool LoadNipInfo(long pEncounterID, const QString& pPatientID);
    // True when the last CreateNip or LoadNipInfo returned False because the
    // user declined to discard the panel's unsaved work, or because the
    // patient of a new NIP was deleted on another workstation (its box said
    // so): no failure.
    bool LastRequestDeclined() const { return mLastRequestDeclined; }
    // True when the last CreateNip or LoadNipInfo returned False because the
    // server was busy or the connection to it lost, which was said then in
    // its own box: the host says nothing more.
    bool LastFailureTold() const { return mLastFailureTold; }

    // Design settings, under the keys "CustomizeOnly" and "AllowClosePanel".
    void InitProperties();
    void ReadProperties(const PropertyBag& bag);
    void WriteProperties(PropertyBag& bag) const;
    bool propertiesChanged() const { return mPropertiesChanged; }
    // Design mode: the panel's buttons do nothing while the user mode is off.
    void setUserMode(bool on) { mUserMode = on; }
    bool userMode() const { return mUserMode; }

    // The panel's own state, for the host program and tests.
    cNIP* nip() const { return mNip.get(); }
    Encounter* encounter() const { return mEncounter.get(); }
    long encounterID() const { return mEncounterID; }
    QString patientID() const { return mPatientID; }
    bool isNewNip() const { return mNewNip; }
    bool dataChanged() const { return mDataChanged; }
    bool nipShown() const { return mNipShown; }
    NipPanelBehaviorEnum panelMode() const { return mPanelMode; }
    QString activePane() const { return mActivePane; }
    // The twip rectangle a control was last given; an empty one for others.
    static QRect twipRect(const QWidget* w);
    static void setTwipRect(QWidget* w, const QRect& twips);
    // Right-aligned captions drawn in this machine's font, which may be wider
    // than the design's: each keeps its right edge and grows to the left; the
    // result is how far (twips) the column right of them must move over for
    // the widest one.
    static int fitCaptionsLeftward(const std::vector<QLabel*>& labels);
    // The width (twips) that customize mode needs for its pane.
    int customizeWidth() const { return mCustomizeWidth; }
    // The tag parser: "g::f" or "g::f::button". With a column above 0 the
    // field of the same row in that column replaces the parsed field.
    void vParseTag(const QString& tag, int& g, int& f, int& button, int column) const;
    // The list grid's in-memory rows.
    NipListModel* listRecordset(int index) const;
    // The panel's buttons, the close button and the Add/Remove buttons of the sheet.
    void vClickNipButton(int index);
    void vClickNip(int index);
    // The close routine; with `ask` false its question was asked already
    // (a close of the whole program that asks about every window).
    void vCancelNip(bool ask = true);
    // The close routine's question alone, nothing closed: true when the
    // panel holds nothing unsaved or the user lets it go.
    bool bMayDiscard();
    // Entries typed and not saved: a changed mark, a cell's editor still
    // open on a changed value, or in customize mode a field definition not
    // saved.
    bool hasUnsavedEntries() const;
    // The entries as they stand, readably: the encounter pane, then each
    // group's fields with their captions (a cell's editor still open in
    // place of its cell).
    QString entriesText() const;
    // The NIP shown, as a user names it ("the new NIP of the patient P1").
    QString nipDescription() const;
    // Lays the panel out (also after a mode change or a rebuild).
    void UserControl_Resize();
    void vSizeGridColumns(int gridIndex);

    // Rows dragged between edit-content grids travel under this private type as
    // "grid index||Index||value||comment". Choice grids take no part. The
    // drag also carries the panel it came from: a grid index names a grid of
    // that panel only, so rows of another panel or window are refused.
    static const char kRowMimeType[];
    static const char kPanelMimeType[];
    QMimeData* vDragStart(int gridIndex) const;
    Qt::DropAction vDragOver(int gridIndex, const QMimeData* data, const QPoint& posInGrid, bool shift) const;
    Qt::DropAction vDrop(int gridIndex, const QMimeData* data, const QPoint& posInGrid, bool shift);
    // The source's side: a move removes the dragged (current) row.
    void vDragCompleted(int gridIndex, Qt::DropAction action);
    // The drag events (enter, move, drop) and the press and move that start a drag,
    // as a grid's viewport receives them.
    bool gridDragEvent(int gridIndex, QEvent* event);

    // Customize mode: the field pane ------------------------------------------
    // Leaves customize mode; false when it stays (customize-only panel, or a
    // pending field definition the user keeps).
    bool CancelCustomizeNip();
    void vClickNipCustomizeButton(int index);
    bool vShowFieldCustomization(int group, int field);
    void vSetControlBackColor(QWidget* control, int column);
    void vResetControlColors();
    bool bConfirmDiscardField();
    void vDropFieldEdit();
    void vSetCustomizeCloseCaption();
    void vSetCustomizeCancelCaption();
    void vEnableCustomizeFields(bool enable);
    void vClearCustomizePane();
    void vClearFieldValues();
    // Field definitions.
    static QString szCleanFieldName(const QString& text);
    static bool bIsFieldNameCharValid(const QString& text);
    bool bFieldNameExists(const QString& name) const;
    void vStartNewField();
    void SaveFieldCustomization();
    void vDeleteField();
    void vReloadPanel();
    // Groups and the choice list.
    void vNewNipGroup();
    void vDeleteNipGroup();
    void vEnableChoiceList(const QString& displayType, bool clear);
    void vClickNipChoices(int index);
    // Choices are reordered by dragging them inside the list under this private type.
    static const char kChoiceMimeType[];
    QMimeData* vChoiceDragStart();
    Qt::DropAction vChoiceDragOver(const QMimeData* data, const QPoint& posInList, Qt::DropActions allowed);
    Qt::DropAction vChoiceDrop(const QMimeData* data, const QPoint& posInList, Qt::KeyboardModifiers modifiers);
    void vChoiceDragCompleted();
    bool choiceDragEvent(QEvent* event);
    int insertMark() const { return mInsertMark; }
    // The toolbar's tools by ID.
    void vToolClick(const QString& toolID);
    // Focus tracking: titles, the pane's focus control and, in customize mode, the field shown.
    void vTrackFocus(bool gotFocus, QWidget* control, const QString& pane, int column);
    // Panes: the control each pane last had the focus in.
    QWidget* ctlGetPaneFocus(const QString& name) const;
    bool bSetPaneFocus(const QString& name, QWidget* control);
    bool vSetFocusIfEnabled(QWidget* control, const QString& name);
    bool vSwitchPane(const QString& name);
    // After a pane of the splitter was resized.
    void vSplitterResized();
    int curGroup() const { return mCurGroup; }
    int curField() const { return mCurField; }
    bool fieldEditPending() const { return mFieldEditPending; }
    bool creatingField() const { return mCreatingField; }
    // The colour a control of the sheet or the pane was last given.
    static QColor backColor(const QWidget* w);

    // Controls -------------------------------------------------------------
    QLabel* lblMainTitle = nullptr;
    QPushButton* cmdCloseNip = nullptr;
    std::vector<QLabel*> lblEncounterInfo;
    QLineEdit* txtEncounterInfo = nullptr;
    axdate* pvdateEncounter = nullptr;
    QComboBox* pvcEncounterInfo = nullptr;
    std::vector<QPushButton*> cmdNipButton;
    QSplitter* splitMain = nullptr;
    QWidget* paneContent = nullptr;
    // The customize pane keeps its designed width inside this area, which
    // scrolls sideways where the panel is narrower.
    QScrollArea* scrollCustomize = nullptr;
    QWidget* paneCustomize = nullptr;
    QLabel* lblCustomizeTitle = nullptr;
    QTabWidget* atNips = nullptr;
    std::vector<QWidget*> atpNips;      // [g], element 0 unused
    std::vector<QScrollArea*> scrollAreas;  // [g], element 0 unused
    std::vector<QWidget*> scrollNip;    // [g], element 0 unused
    std::vector<QLabel*> lblNip;
    std::vector<QLineEdit*> txtNip;
    std::vector<QComboBox*> cboNip;
    std::vector<QTableView*> gridNip;
    std::vector<QPushButton*> cmdNip;
    // Customize pane
    QToolBar* ToolBars1 = nullptr;
    QToolButton* toolCustomizeNipGroup = nullptr;  // "ID_CustomizeNipGroup"
    QMenu* mnuCustomizeNipGroup = nullptr;
    QAction* actNewNipGroup = nullptr;     // "ID_NewNipGroup"
    QAction* actDeleteNipGroup = nullptr;  // "ID_DeleteNipGroup"
    QPushButton* cmdCloseNipCustomize = nullptr;
    QTabWidget* atCustomize = nullptr;
    QWidget* SSActiveTabPanel1 = nullptr;
    QScrollArea* scrollCustArea = nullptr;
    QWidget* scrollCust = nullptr;
    std::vector<QLabel*> lblCustNip;
    std::vector<QLineEdit*> txtCustNip;
    std::vector<QComboBox*> cboCustNip;
    QListWidget* lstNipChoices = nullptr;
    std::vector<QPushButton*> cmdNipChoices;
    std::vector<QPushButton*> cmdNipCustomizeButton;
    QFrame* lineInsertMark = nullptr;

signals:
    void CloseNipPanel();
    void CreatedNip(long pEncounterID);
    void RenamedNip(long pEncounterID, const QString& NewDescription, const QDateTime& NewDate);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sheet
    void CreateNipControls();
    bool mLastRequestDeclined = false;
    bool mLastFailureTold = false;
    // After a load that failed: the busy server or the lost connection it
    // met (since `losses` and `busy`) said once, true then.
    bool bServerFailureTold(quint64 losses, quint64 busy);
    void vRemoveUnusedControls(int labels, int texts, int combos, int grids, int buttons);
    QLabel* loadLabel(int i);
    QLineEdit* loadText(int i);
    QComboBox* loadCombo(int i);
    QTableView* loadGrid(int i);
    QPushButton* loadButton(int i);
    void addTab();
    int reportedHeight(QWidget* w) const;
    // Rows: the height a field takes in its row (twips), the rows of a group
    // stacked by their tallest field, and the groups ("Problem List",
    // "Billing") whose grids share the height of their pane.
    int fieldHeight(int g, int f) const;
    // The build also takes the page's width from the designed widths.
    void vStackRows(int g, bool measureWidth);
    bool fillsItsPane(int g) const;
    void vFitRowsToPane(int g);
    int scrollWidth(int g) const;
    // Values
    bool LoadControls(bool pNew);
    void vEmptyControls();
    void vShowNipValues(int g, int f, QWidget* control);
    void vCollectValues();
    void vGridChanged(int gridIndex, int row, int column);
    bool bAddRow(int g, int f);
    bool isEditContentGrid(int gridIndex) const;
    // Encounter pane
    void vFillEncounterPane();
    // The encounter's date shown in the pane, and the one typed there: none
    // while it is no date, which the user is told.
    void vShowEncounterDate(const QDateTime& date);
    std::optional<QDate> encounterDateTyped();
    // What the encounter pane holds, once checked (a box says what is
    // missing or is no date).
    struct EncounterEntries {
        QString description;
        QDateTime date;
        long provider = -1;
    };
    std::optional<EncounterEntries> encounterEntries();
    void vGiveEncounter(const EncounterEntries& entries);
    // Collects the sheet's values and saves them, with withEncounter the
    // encounter pane's entries as well; false (after one box, the entries
    // kept) when nothing was saved, or when the values of a group another
    // workstation deleted were all that was not.
    bool bSaveNip(bool withEncounter);
    // The one box of a refused save: another workstation's change or delete,
    // the account's permissions, or the failure itself.
    // The connection's losses and busy waits before a save, to tell what refused it.
    struct ServerWatch {
        quint64 losses = 0;
        quint64 busy = 0;
    };
    void vTellSaveRefused(bool atEncounter, bool valuesTried, quint64 refusals, const ServerWatch& watch);
    // True, once the box has said so, when the database is the archive an
    // upgrade left under this session: nothing is written, the entries stay.
    bool bRefusedInArchive();
    // The box of a save that wrote all but the values of these groups, which
    // another workstation deleted.
    void vTellGroupsDeletedElsewhere(const QList<int>& groups);
    void mEncounter_SavedNewEncounter();
    bool LoadNipInfo_Internal(long pEncounterID, const QString& pPatientID);
    bool bStartNewNip(const QString& pPatientID);
    // Panes
    void vSetDataChanged();
    void vMainTitleActive();
    void vMainTitleInactive();
    void vCustomizeTitleActive();
    void vCustomizeTitleInactive();
    bool isAdmin() const;
    void vUpdateButtons();
    // Customize pane
    void vBuildCustomizePane();
    // Widens the panel towards the width given (pixels) by what the other
    // panes of a splitter holding it can spare above their minimum.
    void vAskHostForWidth(int wanted);
    void vTabSelected(int index);
    bool tabBarEvent(QEvent* event);
    static bool isTabKey(QEvent* event);
    int gridColumnAt(QTableView* grid, int x) const;
    void txtCustNip_Change(int index);
    void txtCustNip_Validate(int index);
    void cboCustNip_Click(int index);
    void lstNipChoices_ItemCheck(int row);
    bool sheetSide(const QWidget* control) const;
    void vFailFieldSave(const QString& message);
    // After a refused SaveStructure: the one box saying what another
    // workstation changed or deleted; false when the save simply failed.
    bool bTellStructureRefused();
    // A field edit refused that way and then dropped: the structure as stored now.
    void vReloadAfterRefusal();
    void vMarkInsert(int row);
    bool mayCustomize();

    std::unique_ptr<cNIP> mNip;
    platform::db::Connection* mConnection = nullptr;
    QString mPatientID;
    long mEncounterID = -1;
    std::unique_ptr<Encounter> mEncounter;
    bool mNewNip = false;
    bool mDataChanged = false;
    bool mLoading = false;
    bool mInitializing = false;
    bool mNipShown = false;
    bool mInGridChange = false;
    QPoint mDragStart;
    const QByteArray mDragPanelId = QUuid::createUuid().toByteArray();
    NipPanelBehaviorEnum mPanelMode = Normal;
    bool mCustomizeOnly = false;
    bool mAllowClosePanel = true;
    bool mPropertiesChanged = false;
    bool mUserMode = true;
    QString mActivePane;
    // Customize mode
    int mCurGroup = 1;
    int mCurField = -1;
    bool mFieldEditPending = false;
    bool mCreatingField = false;
    // How far the customize pane's fields moved right for their captions (twips).
    int mCustomizeShift = 0;
    int mCustomizeWidth = 6000;
    // The host's limits of the panel's width while customize mode widens it.
    int mWidthLimitsBefore[2] = {-1, -1};
    bool mShowingField = false;
    bool mNameTyped = false;
    bool mInTick = false;
    bool mReloadOnLeave = false;
    bool mIsAdmin = false;
    bool mStructureRefused = false;
    QString mLastDisplayType;
    QPointer<QWidget> mPaneFocus[3];
    int mInsertMark = -1;
    int mChoiceDragRow = -1;
    QPoint mChoiceDragStart;
    std::vector<NipListModel*> mListRecordsets;
    std::vector<int> mScrollWidth;   // [g] horizontal extent, twips
    std::vector<int> mScrollHeight;  // [g] vertical extent, twips
};
