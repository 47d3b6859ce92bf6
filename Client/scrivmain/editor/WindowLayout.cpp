#include "editor/WindowLayout.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <cmath>

#include "Globals.h"
#include "PreviewControl.h"
#include "compose/ComposePage.h"
#include "document/CLoadedDoc.h"
#include "editor/DocumentLifecycle.h"
#include "editor/InfoPage.h"
#include "patients/PatientsTab.h"
#include "editor/PreviewPage.h"
#include "editor/frmEditor.h"
#include "mainModule_window.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"
#include "startup/mainModuleProcs.h"

namespace {
const char* const kTabKeys[] = {"tabPatients", "tabCompose", "tabPreview", "tabInfo"};
}

WindowLayout::WindowLayout(frmEditor& window) : QObject(&window), w(window) {}

QString WindowLayout::tabKey(int index) { return index >= 0 && index < 4 ? QString(kTabKeys[index]) : QString(); }

int WindowLayout::tabIndex(const QString& key)
{
    for (int i = 0; i < 4; ++i)
        if (key == QLatin1String(kTabKeys[i]))
            return i;
    return -1;
}

double WindowLayout::twipsPerPixelX() const { return 1440.0 / qMax(1, w.logicalDpiX()); }
double WindowLayout::twipsPerPixelY() const { return 1440.0 / qMax(1, w.logicalDpiY()); }
int WindowLayout::toPixelsX(double twips) const { return int(std::lround(twips / twipsPerPixelX())); }
int WindowLayout::toPixelsY(double twips) const { return int(std::lround(twips / twipsPerPixelY())); }

void WindowLayout::Form_Resize()
{
    if (!w.isVisible() || !w.mLayoutEnabled)
        return;
    // One paint for the whole layout.
    w.setUpdatesEnabled(false);
    const Qt::WindowStates st = w.windowState();
    keepWithinScreen(mStateChanges > 0);
    if (!(st & Qt::WindowMinimized)) {
        const double tx = twipsPerPixelX();
        const double ty = twipsPerPixelY();
        QWidget* area = w.tabMain->findChild<QStackedWidget*>();
        const int W = int(std::lround((area ? area->width() : w.tabMain->width()) * tx));
        const int H = int(std::lround((area ? area->height() : w.tabMain->height()) * ty));
        PreviewPage* pv = w.previewPage;
        PatientsTab* pp = w.patientsPage;
        InfoPage* ip = w.infoPage;
        // The pages of tabMain take its area (the stack sizes only the one shown).
        if (area)
            for (int i = 0; i < w.tabMain->count(); ++i)
                if (w.tabMain->widget(i)->size() != area->size())
                    w.tabMain->widget(i)->setGeometry(QRect(QPoint(0, 0), area->size()));
        if (std::abs(W - mLastWidth) >= 31) {
            mLastWidth = W;
            const double sliderW = pv->Slider1->width() * tx;
            const double vsW = W - sliderW;
            pv->VS1->setGeometry(pv->VS1->x(), pv->VS1->y(), qMax(0, toPixelsX(vsW)), pv->VS1->height());
            // 10 twips right of the preview, but never past the page's edge.
            pv->Slider1->move(qMin(pv->VS1->x() + pv->VS1->width() + toPixelsX(10),
                                   pv->Slider1->parentWidget()->width() - pv->Slider1->width()),
                              pv->Slider1->y());
            pv->fraPreviewPage->move(qMax(0, toPixelsX((W - pv->fraPreviewPage->width() * tx) / 2)),
                                     pv->fraPreviewPage->y());
            // The status panels share the bar 60, 20 and 20 per cent by their
            // stretch (set where they are made): fixed widths of the window's
            // width overran the microphone button and the size grip beside them.
            const int pageW = pp->width();
            int treeW = pageW - pp->fraRecCtrl->width();
            // The frame's own flag: while another tab is shown the whole page is hidden.
            if (pp->fraMacros && !pp->fraMacros->isHidden())
                treeW -= pp->fraMacros->width();
            pp->fraRecCtrl->move(0, pp->fraRecCtrl->y());
            pp->fraTreeview->setGeometry(pp->fraRecCtrl->x() + pp->fraRecCtrl->width(), pp->fraTreeview->y(),
                                         qMax(0, treeW), pp->fraTreeview->height());
            pp->treeViewP->resize(pp->fraTreeview->width(), pp->treeViewP->height());
            for (QFrame* f : pp->fraSrchCtrl)
                f->move(qMax(0, (pageW - f->width()) / 2), f->y());
            if (pp->fraMacros)
                pp->fraMacros->move(pp->fraTreeview->x() + pp->fraTreeview->width(), pp->fraMacros->y());
            ip->fraDocInfo->move(qMax(0, toPixelsX((W - ip->fraDocInfo->width() * tx) / 2)), ip->fraDocInfo->y());
            ip->fraSignature->move(ip->fraDocInfo->x(), ip->fraSignature->y());
        }
        if (H > 0 && std::abs(H - mLastHeight) >= 31) {
            mLastHeight = H;
            const double vsH = H - 500;
            const double vsTop = (H - vsH) / 2 - 250;
            pv->VS1->setGeometry(pv->VS1->x(), qMax(0, toPixelsY(vsTop)), pv->VS1->width(), qMax(0, toPixelsY(vsH)));
            pv->Slider1->setGeometry(pv->Slider1->x(), pv->VS1->y(), pv->Slider1->width(), pv->VS1->height());
            pv->fraPreviewPage->move(pv->fraPreviewPage->x(), pv->VS1->y() + pv->VS1->height() + toPixelsY(50));
            w.vSearchFrameLayout();
        }
        for (QToolBar* bar : w.findChildren<QToolBar*>(Qt::FindDirectChildrenOnly))
            bar->update();
    }
    w.setUpdatesEnabled(true);
}

void WindowLayout::keepWithinScreen(bool bringWithin)
{
    const Qt::WindowStates st = w.windowState();
    if (st & Qt::WindowMinimized)
        return;
    const QScreen* screen = w.screen();
    const QSize frame = w.frameGeometry().size() - w.geometry().size();
    const QSize room = screen ? screen->availableGeometry().size() - frame : w.size();
    if (st & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        // The window manager sizes a maximised window to the screen's room
        // less its frame: a least size above that (one counted before the
        // frame was known) would hold it taller than the screen.
        const QSize least = w.minimumSize().boundedTo(room);
        if (w.minimumSize() != least)
            w.setMinimumSize(least);
        return;
    }
    // The window manager is told the same least size (the frame is known once
    // the window is shown and framed).
    const QSize least = leastNormalSize();
    if (w.minimumSize() != least)
        w.setMinimumSize(least);
    if (w.width() < least.width() || w.height() < least.height())
        w.resize(w.size().expandedTo(least));
    // A window larger than the room (restored from maximised, or sized before
    // its frame was known) comes back whole into the screen; one taller than
    // the room at any resize, as its status bar would be below the screen.
    if (w.height() > room.height() || (bringWithin && w.width() > room.width()))
        gKeepWindowOnScreen(&w);
}

void WindowLayout::windowStateChanged()
{
    // Restored, the window takes its normal size after this change, and its
    // frame in the window manager's own time (Qt learns of a new frame
    // without an event): it is brought whole at once, at the size changes of
    // the next moment, and once more at its end.
    ++mStateChanges;
    QTimer::singleShot(0, this, [this] { keepWithinScreen(true); });
    QTimer::singleShot(300, this, [this] {
        --mStateChanges;
        keepWithinScreen(true);
    });
}

QSize WindowLayout::leastNormalSize() const
{
    QSize outer(800, 600);
    if (const QScreen* s = w.screen())
        outer = outer.boundedTo(s->availableGeometry().size());
    return outer - (w.frameGeometry().size() - w.geometry().size());
}

void WindowLayout::ShowTabs(bool documentOpen, bool viewOnly)
{
    if (w.tabMain->isHidden())
        return;
    ToolRegistry& t = w.tools();
    QTabWidget* tabs = w.tabMain;
    if (documentOpen) {
        if (!viewOnly) {
            tabs->setTabVisible(1, true);
            t.setVisible("ID_Compose", true);
        } else if (tabs->isTabVisible(1)) {
            // The tool is left as it was.
            tabs->setTabVisible(1, false);
        }
        tabs->setTabVisible(2, true);
        tabs->setTabVisible(3, true);
        t.setVisible("ID_Preview", true);
        t.setVisible("ID_Info", true);
    } else {
        const char* tools[] = {"ID_Compose", "ID_Preview", "ID_Info"};
        for (int i = 1; i < 4; ++i) {
            if (tabs->isTabVisible(i)) {
                tabs->setTabVisible(i, false);
                t.setVisible(tools[i - 1], false);
            }
        }
    }
}

void WindowLayout::vTabMainSelected(int index)
{
    if (gVars && gVars->SystemAction())
        return;
    const QString key = tabKey(index);
    if (key.isEmpty())
        return;
    setHourglass();
    w.mLayoutEnabled = false;
    w.ShowToolbarButtons(key);
    if (key == "tabPatients") {
        if (!w.mSelectedNodeIndex.isEmpty()) {
            if (PatientsTreeModel::Node* n = w.patientsPage->nodeByKey(w.mSelectedNodeIndex))
                w.patientsPage->setCurrentNode(n);
        } else if (w.patientsPage->txtSearchVal[0]->isVisible()) {
            w.patientsPage->txtSearchVal[0]->setFocus();
        }
    } else if (key == "tabPreview") {
        w.ID_PREVIEW_DOCUMENT();
    }
    const QString caption = w.tabMain->tabText(index).remove('&');
    if (QAction* a = w.tools().tool("ID_" + caption))
        a->setChecked(true);
    ToolRegistry& t = w.tools();
    t.setEnabled("ID_CloseDocument", key != "tabPatients");
    if (!w.mDocumentLoaded) {
        t.setEnabled("ID_FinalizeDocument", false);
    } else {
        CLoadedDoc* d = w.currentDocument();
        if (key == "tabPatients" || (d && d->Final())) {
            t.setEnabled("ID_FinalizeDocument", false);
        } else {
            // Back from the patients tab, which took it away: the text says
            // whether the document can be finalized, as it does while typed.
            t.setEnabled("ID_FinalizeDocument", !w.lifecycle()->unresolvedUserField());
        }
    }
    w.mLayoutEnabled = true;
    Form_Resize();
    setNormalPointer();
}

void WindowLayout::SetFormTitle()
{
    CLoadedDoc* d = w.currentDocument();
    const QString caption =
        d && (w.mDocumentLoaded || w.mPreviewReady) ? "Scrivana  -  [" + d->FileName() + ": " + d->DocTitle() + "]"
                                                     : QString("Scrivana");
    if (w.windowTitle() != caption)
        w.setWindowTitle(caption);
}

void WindowLayout::setPaneLimits()
{
    ComposePage* c = w.composePage;
    c->paneDocument->setMinimumHeight(toPixelsY(1200));
    c->paneUFValues->setMinimumWidth(toPixelsX(2000));
    c->paneTree->setMinimumWidth(toPixelsX(2000));
    c->splitCompose->setChildrenCollapsible(false);
}

void WindowLayout::connectSplitters()
{
    ComposePage* c = w.composePage;
    connect(c->splitCompose, &QSplitter::splitterMoved, this, [this, c] { vSaveComposePaneSizes(c->splitCompose); });
    if (auto* lower = c->findChild<QSplitter*>("splitComposeLower"))
        connect(lower, &QSplitter::splitterMoved, this, [this, lower] { vSaveComposePaneSizes(lower); });
    connect(w.splitMain, &QSplitter::splitterMoved, this, [this] { vSaveMainPaneWidth(); });
}

void WindowLayout::vSaveComposePaneSizes(QSplitter* which)
{
    if (!gCurrentUser)
        return;
    ComposePage* c = w.composePage;
    if (which == c->splitCompose)
        gCurrentUser->setTextboxHeight(std::lround(c->txtEditor->height() * twipsPerPixelY()));
    else
        gCurrentUser->setTreeviewWidth(std::lround(c->TreeView1->width() * twipsPerPixelX()));
}

void WindowLayout::vSaveMainPaneWidth()
{
    if (gCurrentUser)
        gCurrentUser->setMainPanelWidth(std::lround(w.paneMain->width() * twipsPerPixelX()));
}
