#pragma once
// How the window arranges its content: the tabs shown for the document state,
// the tab switch, the placement of frames and panes when the window's size
// changes (twips at 1440 per logical inch), the pane sizes kept in the
// user's preferences and the caption.
#include <QObject>
#include <QSize>
#include <QString>

class QSplitter;
class frmEditor;

class WindowLayout : public QObject {
    Q_OBJECT
public:
    explicit WindowLayout(frmEditor& w);

    // Twips per pixel across and down.
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;
    int toPixelsX(double twips) const;
    int toPixelsY(double twips) const;

    void Form_Resize();
    // The least size of the window in its normal state: 800 by 600 pixels
    // frame and all (as a window's size counts in the design), or what its
    // screen leaves to windows when that is less; the window's own part of it.
    QSize leastNormalSize() const;
    // The window whole on its screen, frame and all: in the normal state at
    // its least size (and, with bringWithin, no larger than what the screen
    // leaves to windows); maximised, never held larger by its least size. Run
    // on every resize, and with bringWithin when the window is moved,
    // activated or restored (once it is framed its frame is known).
    void keepWithinScreen(bool bringWithin);
    // The window was maximised, restored or minimised.
    void windowStateChanged();
    void ShowTabs(bool documentOpen, bool viewOnly);
    void vTabMainSelected(int index);
    void SetFormTitle();
    // Connects the splitters: pane sizes are kept when a drag ends.
    void connectSplitters();
    // Minimum sizes of the compose panes.
    void setPaneLimits();
    // The tab area recorded at the last horizontal and vertical layout (twips).
    int lastLayoutWidth() const { return mLastWidth; }
    int lastLayoutHeight() const { return mLastHeight; }

    static QString tabKey(int index);
    static int tabIndex(const QString& key);

private:
    void vSaveComposePaneSizes(QSplitter* which);
    void vSaveMainPaneWidth();
    frmEditor& w;
    int mLastWidth = 0;
    int mLastHeight = 0;
    // State changes whose size changes are still coming in.
    int mStateChanges = 0;
};
