#include "patients/PatientsTab.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include "patients/BandedScrollBarStyle.h"

namespace {
// Design positions are in twips (15 to the pixel).
QRect tw(int l, int t, int w, int h) { return QRect(l / 15, t / 15, w / 15, h / 15); }

QPushButton* button(QWidget* parent, const char* name, const QString& caption, int y)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(6, y, 150, 26);
    return b;
}
}  // namespace

PatientsTreeView::PatientsTreeView(QWidget* parent) : QTreeView(parent)
{
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setExpandsOnDoubleClick(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // The tall bar is painted twice by every search: in bands it is far cheaper.
    verticalScrollBar()->setStyle(new BandedScrollBarStyle(this));
}

void PatientsTreeView::mousePressEvent(QMouseEvent* e)
{
    emit pressedAt(e->button(), e->position().toPoint());
    QTreeView::mousePressEvent(e);
}

void PatientsTreeView::mouseReleaseEvent(QMouseEvent* e)
{
    QTreeView::mouseReleaseEvent(e);
    emit releasedAt(e->button(), e->position().toPoint());
}

void PatientsTreeView::focusInEvent(QFocusEvent* e)
{
    QTreeView::focusInEvent(e);
    emit gotFocus();
}

void PatientsTreeView::commitData(QWidget* editor)
{
    // The rename handler decides what is stored; the model is changed by it.
    mCommitted = true;
    const QPersistentModelIndex i = currentIndex();
    QString text;
    if (auto* le = qobject_cast<QLineEdit*>(editor))
        text = le->text();
    // Once the editor has closed: the rename may ask a question (the lock's),
    // and a box that came up while the editor was still open would take its
    // focus, and the editor's close on that would come again later for an
    // editor gone by then.
    QTimer::singleShot(0, this, [this, i, text] { emit labelEdited(i, text, false); });
}

void PatientsTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    const bool committed = std::exchange(mCommitted, false);
    QTreeView::closeEditor(editor, hint);
    if (!committed)
        emit labelEdited(currentIndex(), QString(), true);
}

PatientsTab::PatientsTab(QWidget* parent) : QWidget(parent)
{
    setObjectName("fraTab_0");
    fraRecCtrl = new QFrame(this);
    fraRecCtrl->setObjectName("fraRecCtrl");
    fraRecCtrl->setGeometry(0, 0, 162, 260);
    cmdAddPatient = button(fraRecCtrl, "cmdAddPatient", "Patient", 4);
    cmdRefMgr = button(fraRecCtrl, "cmdRefMgr", "Contact", 34);
    cmdNewExam = button(fraRecCtrl, "cmdNewExam", "Report", 64);
    cmdLetter = button(fraRecCtrl, "cmdLetter", "Correspondence", 94);
    cmdPrescription = button(fraRecCtrl, "cmdPrescription", "Prescription", 124);
    cmdNewNip = button(fraRecCtrl, "cmdNewNip", "Exam Information", 154);
    cmdNewAttachment = button(fraRecCtrl, "cmdNewAttachment", "Attachment", 184);
    cmdAddPatient->installEventFilter(this);

    fraTreeview = new QFrame(this);
    fraTreeview->setObjectName("fraTreeview");
    treeViewP = new PatientsTreeView(fraTreeview);
    treeViewP->setObjectName("treeViewP");
    mModel = new PatientsTreeModel(treeViewP);
    treeViewP->setModel(mModel);

    for (int i = 0; i < 2; ++i) {
        fraSrchCtrl[i] = new QFrame(this);
        fraSrchCtrl[i]->setObjectName(QString("fraSrchCtrl_%1").arg(i));
        fraSrchCtrl[i]->resize(6615 / 15, (i == 0 ? 330 : 375) / 15);
        lblSearchby[i] = new QLabel("Search By:", fraSrchCtrl[i]);
        lblSearchby[i]->setObjectName(QString("lblSearchby_%1").arg(i));
        lblSearchby[i]->setGeometry(tw(165, 60, 795, 255));
        cboCriteriaMethod[i] = new QComboBox(fraSrchCtrl[i]);
        cboCriteriaMethod[i]->setObjectName(QString("cboCriteriaMethod_%1").arg(i));
        cboCriteriaMethod[i]->setGeometry(tw(240, 0, 635, 315));
        cboCriteriaMethod[i]->addItems({"And", "Or"});
        cboFields[i] = new QComboBox(fraSrchCtrl[i]);
        cboFields[i]->setObjectName(QString("cboFields_%1").arg(i));
        cboFields[i]->setGeometry(tw(960, 0, 1995, 315));
        txtSearchVal[i] = new QLineEdit(fraSrchCtrl[i]);
        txtSearchVal[i]->setObjectName(QString("txtSearchVal_%1").arg(i));
        txtSearchVal[i]->setGeometry(tw(3000, 0, 2205, 315));
        cmdSearch[i] = new QPushButton("Search", fraSrchCtrl[i]);
        cmdSearch[i]->setObjectName(QString("cmdSearch_%1").arg(i));
        cmdSearch[i]->setGeometry(tw(5280, 40, 735, 255));
        cmdAddRemoveCriteria[i] = new QPushButton(">>", fraSrchCtrl[i]);
        cmdAddRemoveCriteria[i]->setObjectName(QString("cmdAddRemoveCriteria_%1").arg(i));
        cmdAddRemoveCriteria[i]->setGeometry(tw(6120, 40, 375, 255));
        cboFields[i]->installEventFilter(this);
        // The caption takes the width its font needs; what stands right of it
        // moves over and the bar widens by as much.
        const int need = lblSearchby[i]->fontMetrics().horizontalAdvance(lblSearchby[i]->text()) + 2;
        const int shift = qMax(0, lblSearchby[i]->x() + need + 4 - cboFields[i]->x());
        lblSearchby[i]->resize(qMax(lblSearchby[i]->width(), need), lblSearchby[i]->height());
        for (QWidget* c : {static_cast<QWidget*>(cboFields[i]), static_cast<QWidget*>(txtSearchVal[i]),
                           static_cast<QWidget*>(cmdSearch[i]), static_cast<QWidget*>(cmdAddRemoveCriteria[i])})
            c->move(c->x() + shift, c->y());
        fraSrchCtrl[i]->resize(fraSrchCtrl[i]->width() + shift, fraSrchCtrl[i]->height());
    }
    fraSrchCtrl[1]->hide();
    fraSrchCtrl[1]->setEnabled(false);
}

void PatientsTreeView::setEntriesScrollSideways(bool on)
{
    // The column as wide as its widest entry in view (measured over the rows
    // in view only), else as wide as the view. Measured at every change of
    // the tree, this makes a search or an expansion take half as long again,
    // so only a tree narrowed beside another pane does it.
    header()->setStretchLastSection(!on);
    header()->setResizeContentsPrecision(on ? 0 : 1000);
    header()->setSectionResizeMode(on ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
}

int PatientsTreeView::topLevelWidth(int limit) const
{
    if (!model())
        return 0;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int widest = 0;
    const int rows = qMin(model()->rowCount(rootIndex()), limit);
    for (int row = 0; row < rows; ++row) {
        if (isRowHidden(row, rootIndex()))
            continue;
        const QModelIndex i = model()->index(row, 0, rootIndex());
        if (QAbstractItemDelegate* d = itemDelegateForIndex(i))
            widest = qMax(widest, d->sizeHint(option, i).width());
    }
    return widest + (rootIsDecorated() ? indentation() : 0);
}

int PatientsTab::namesWidth() const
{
    const QScrollBar* bar = treeViewP->verticalScrollBar();
    return treeViewP->topLevelWidth() + 2 * treeViewP->frameWidth() +
           (bar->isVisibleTo(treeViewP) ? bar->sizeHint().width() : 0);
}

bool PatientsTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == cmdAddPatient && event->type() == QEvent::FocusIn)
        emit addPatientGotFocus();
    return QWidget::eventFilter(watched, event);
}

PatientsTreeModel::Node* PatientsTab::currentNode() const
{
    const QModelIndex i = treeViewP->currentIndex();
    if (!i.isValid() || !treeViewP->selectionModel()->isSelected(i))
        return nullptr;
    return mModel->nodeAt(i);
}

void PatientsTab::setCurrentNode(PatientsTreeModel::Node* node)
{
    const QModelIndex i = mModel->indexOf(node);
    if (!i.isValid())
        return;
    treeViewP->setCurrentIndex(i);
}
