/*
 * Searches patients by last name and shows them in a tree, each with its documents as child nodes.
 * A search clears the tree, reads the matching patients, then runs one document query per patient.
 * Nodes carry a key and a picture number as item data; the lookups by index or key walk the tree
 * in its current order, so an index holds only until the next refill. Selection, double click and
 * three of the record buttons leave the page as signals.
 */
#include "editor/PatientsPage.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "Globals.h"
#include "SQLData.h"
#include "startup/CKZVVars.h"

namespace {
QPushButton* button(QWidget* parent, const char* name, const QString& caption, int y)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setGeometry(6, y, 150, 26);
    return b;
}

// Picks the picture number from type and final state: a final type 1 gives 5, an open one 6. An
// unlisted type, such as 0 from a missing value, gives 10 whether final or not.
int documentPicture(int docType, bool final)
{
    switch (docType) {
    case 1: return final ? 5 : 6;
    case 2: return final ? 3 : 4;
    case 3: return final ? 7 : 8;
    default: return 10;
    }
}
}  // namespace

PatientsPage::PatientsPage(QWidget* parent) : QWidget(parent)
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
    // The numbers sent are the document types that documentPicture switches on, so a changed
    // number has to change in both places.
    connect(cmdNewExam, &QPushButton::clicked, this, [this] { emit newDocumentRequested(1); });
    connect(cmdLetter, &QPushButton::clicked, this, [this] { emit newDocumentRequested(2); });
    connect(cmdPrescription, &QPushButton::clicked, this, [this] { emit newDocumentRequested(3); });

    fraTreeview = new QFrame(this);
    fraTreeview->setObjectName("fraTreeview");
    treeViewP = new QTreeWidget(fraTreeview);
    treeViewP->setObjectName("treeViewP");
    treeViewP->setHeaderHidden(true);

    for (int i = 0; i < 2; ++i) {
        fraSrchCtrl[i] = new QFrame(this);
        fraSrchCtrl[i]->setObjectName(QString("fraSrchCtrl_%1").arg(i));
        fraSrchCtrl[i]->resize(460, 30);
        lblSearchby[i] = new QLabel("Search by:", fraSrchCtrl[i]);
        lblSearchby[i]->setObjectName(QString("lblSearchby_%1").arg(i));
        lblSearchby[i]->setGeometry(0, 4, 70, 22);
        cboFields[i] = new QComboBox(fraSrchCtrl[i]);
        cboFields[i]->setObjectName(QString("cboFields_%1").arg(i));
        cboFields[i]->setGeometry(72, 2, 140, 26);
        txtSearchVal[i] = new QLineEdit(fraSrchCtrl[i]);
        txtSearchVal[i]->setObjectName(QString("txtSearchVal_%1").arg(i));
        txtSearchVal[i]->setGeometry(216, 2, 160, 26);
        cmdSearch[i] = new QPushButton("Search", fraSrchCtrl[i]);
        cmdSearch[i]->setObjectName(QString("cmdSearch_%1").arg(i));
        cmdSearch[i]->setGeometry(380, 2, 76, 26);
        connect(cmdSearch[i], &QPushButton::clicked, this, [this] { WriteTreeview(false); });
        connect(txtSearchVal[i], &QLineEdit::returnPressed, this, [this] { WriteTreeview(false); });
    }
    cboCriteriaMethod = new QComboBox(this);
    cboCriteriaMethod->setObjectName("cboCriteriaMethod_1");
    cboCriteriaMethod->addItems({"And", "Or"});
    cboCriteriaMethod->hide();

    // Reports nothing when no item is current, as after a clear. Otherwise it climbs to the top
    // node, whose key "PatientID:12" is cut to "12", so a document node reports its own key with
    // its patient's ID.
    connect(treeViewP, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node, QTreeWidgetItem*) {
        if (!node)
            return;
        QTreeWidgetItem* patient = node;
        while (patient->parent())
            patient = patient->parent();
        emit nodeSelected(indexOf(node), key(node), key(patient).mid(QString("PatientID:").size()));
    });
    connect(treeViewP, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node, int) {
        // Top nodes are patients and have no parent; only a document is activated.
        if (node && node->parent())
            emit nodeActivated(key(node));
    });
}

void PatientsPage::LoadCboFields()
{
    for (QComboBox* c : cboFields) {
        c->clear();
        c->addItems({"Last Name", "Document Text"});
    }
}

bool PatientsPage::vResetSearchControls() const
{
    // A disabled box does not count, so text left in it does not make the controls look used.
    for (int i = 0; i < 2; ++i)
        if (txtSearchVal[i]->isEnabled() && !txtSearchVal[i]->text().isEmpty())
            return false;
    return true;
}

void PatientsPage::vSearchFrameLayout()
{
    // One criterion: its frame sits under the tree at the bottom of the page.
    const int bottom = height() - 4;
    // At a page height of 500 and a frame height of 30 the frame goes to y 466 and the tree gets
    // 462; qMax keeps a very low page from giving negative values.
    fraSrchCtrl[0]->move(fraSrchCtrl[0]->x(), qMax(0, bottom - fraSrchCtrl[0]->height()));
    const int treeHeight = qMax(0, fraSrchCtrl[0]->y() - 4);
    fraRecCtrl->resize(fraRecCtrl->width(), treeHeight);
    fraTreeview->resize(fraTreeview->width(), treeHeight);
    treeViewP->resize(fraTreeview->width(), treeHeight);
    if (fraMacros)
        fraMacros->resize(fraMacros->width(), treeHeight);
}

// Returns an empty string when there is no connection, box 0 is blank or the patient query fails;
// the old nodes are gone in each case. A search that matches nobody still returns its condition.
QString PatientsPage::WriteTreeview(bool all)
{
    treeViewP->clear();
    if (!gVars || !gVars->Connection())
        return QString();
    QString value = all ? QString("*") : txtSearchVal[0]->text().trimmed();
    if (value.isEmpty())
        return QString();
    // A prefix of the last name, bound; "*" lists everyone.
    QString prefix = value;
    // "Sm*" becomes "Sm" and is bound as "Sm%"; "*" becomes an empty prefix and is bound as "%".
    prefix.remove('*').remove('%');
    SQLData q;
    const QString sql = "select PatientID, firstName, lastName from Patients where lastName like ? "
                        "order by lastName, firstName, PatientID";
    if (!q.SQL(gVars->Connection(), sql, 0, 0, {prefix + "%"}))
        return QString();
    // The patients are gathered first so that their result set is closed before the document
    // queries start.
    QList<QTreeWidgetItem*> patients;
    for (; !q.Eof(); q.NextRow()) {
        const QString id = q.Data("PatientID").toString();
        auto* p = new QTreeWidgetItem(treeViewP, {q.Data("lastName").toString() + ", " + q.Data("firstName").toString()});
        // The prefix tells a patient's key from a document's, which is the bare ReferenceID.
        p->setData(0, KeyRole, "PatientID:" + id);
        p->setData(0, PictureRole, 1);
        patients << p;
    }
    q.CloseRS();
    for (QTreeWidgetItem* p : patients) {
        const QString id = key(p).mid(QString("PatientID:").size());
        SQLData d;
        // The left join keeps documents that have no printinfo row. A failed query leaves this
        // patient in the list without children and goes on with the next.
        if (!d.SQL(gVars->Connection(),
                   "select d.ReferenceID, d.TemplateName, d.examdate, d.doctype, p.finalized from Documents d "
                   "left join printinfo p on p.referenceID = d.ReferenceID where d.PatientID = ? "
                   "order by d.ReferenceID",
                   0, 0, {id}))
            continue;
        for (; !d.Eof(); d.NextRow()) {
            auto* n = new QTreeWidgetItem(p, {d.Data("TemplateName").toString() + " (" +
                                              d.Data("examdate").toString() + ")"});
            n->setData(0, KeyRole, d.Data("ReferenceID").toString());
            n->setData(0, PictureRole, documentPicture(d.Data("doctype").toInt(), d.Data("finalized").toInt() != 0));
        }
        d.CloseRS();
        p->setExpanded(true);
    }
    return "lastName like '" + prefix + "%'";
}

QTreeWidgetItem* PatientsPage::nodeAt(int index) const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(treeViewP); *it; ++it)
        if (++n == index)
            return *it;
    return nullptr;
}

// Counts as nodeAt does: a first patient with two documents takes 1 to 3, the next patient 4. A
// null node or one not in the tree gives -1.
int PatientsPage::indexOf(QTreeWidgetItem* node) const
{
    int n = 0;
    for (QTreeWidgetItemIterator it(treeViewP); *it; ++it) {
        ++n;
        if (*it == node)
            return n;
    }
    return -1;
}

QTreeWidgetItem* PatientsPage::nodeByKey(const QString& k) const
{
    for (QTreeWidgetItemIterator it(treeViewP); *it; ++it)
        if (key(*it) == k)
            return *it;
    return nullptr;
}

int PatientsPage::picture(QTreeWidgetItem* node) { return node ? node->data(0, PictureRole).toInt() : 0; }

QString PatientsPage::key(QTreeWidgetItem* node) { return node ? node->data(0, KeyRole).toString() : QString(); }
