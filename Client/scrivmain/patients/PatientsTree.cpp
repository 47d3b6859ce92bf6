/*
 * Builds node descriptions for patients, contacts, documents and messages and feeds them through
 * AddNodeToTreeView into the tab's PatientsTreeModel. Parents are found by key text, so the
 * strings the builders compose must match each other exactly, and a parent has to be added before
 * its children. Between beginBatch and endBatch a patient to be re-selected is only remembered,
 * and is selected once the outermost batch has reached the view. The current patient, document and
 * contact IDs are kept here too, cut out of node keys by the setters.
 */
#include "patients/PatientsTree.h"

#include <QLabel>
#include <cmath>

#include "Globals.h"
#include "SQLData.h"
#include "document/CLoadedDoc.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "patients/PatientsTab.h"
#include "startup/CKZVVars.h"
#include "records/frmEntryModule.h"

namespace {
const QString kTreePrompt = "Please use the search criteria at the bottom of this window to find patients";

// The leading number of a text as VB's Val reads it; 0 when there is none.
double leadingNumber(const QString& text)
{
    // Takes a sign, then digits and points, and converts just that stretch: "12abc" gives 12, "-7
    // x" gives -7, "abc" gives 0.
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    while (i < t.size() && (t[i].isDigit() || t[i] == '.'))
        ++i;
    bool ok = false;
    const double v = t.left(i).toDouble(&ok);
    return ok ? v : 0;
}
}  // namespace

PatientsTree::PatientsTree(frmEditor& w, PatientsTab& tab) : QObject(&tab), w(w), tab(tab) {}

CTreeviewStruc PatientsTree::CreatePatientTreeviewStruc(const QString& patientID, const QString& text,
                                                        const QString& tag) const
{
    CTreeviewStruc s;
    // The children's relative repeats this key character for character. The ten-character prefix
    // is also what setCurrentPatientID cuts off.
    s.key = "PatientID:" + patientID;
    s.Text = text;
    s.image = 1;
    s.tag = tag;
    return s;
}

CTreeviewStruc PatientsTree::CreatePatientDummyStruc(const QString& patientID) const
{
    CTreeviewStruc s;
    s.relative = "PatientID:" + patientID;
    // AddNodeToTreeView places a node by its relative and image and does not read relationship.
    s.relationship = 4;
    // Every placeholder shares one text.
    static const QString placeholder = QStringLiteral("...");
    s.key = "DummyChild-" + patientID;
    s.Text = placeholder;
    return s;
}

CTreeviewStruc PatientsTree::CreateReferralTreeviewStruc(const QString& patientID, long number) const
{
    CTreeviewStruc s;
    s.relative = "PatientID:" + patientID;
    s.relationship = 4;
    // The number goes last because setCurrentReferralID reads it back from there. With the patient
    // ID inside, one contact can stand under several patients without a key clash.
    s.key = "referral-" + patientID + "-" + QString::number(number);
    s.Text = szGetReferralName(number);
    s.image = 2;
    return s;
}

CTreeviewStruc PatientsTree::CreateDocumentTreeviewStruc(const QString& patientID, const QString& key,
                                                         const QString& text, short image) const
{
    CTreeviewStruc s;
    s.relative = "PatientID:" + patientID;
    s.relationship = 4;
    s.key = key;
    s.Text = text;
    s.image = image;
    return s;
}

CTreeviewStruc PatientsTree::CreateContactCorrespondenceTreeviewStruc(const QString& patientID, long number,
                                                                      const QString& text,
                                                                      const QString& referenceID) const
{
    CTreeviewStruc s;
    // Must equal the key built by CreateReferralTreeviewStruc, for instance "referral-55-7" for
    // patient 55 and contact 7. If that contact's node is not in the tree yet, AddNodeToTreeView
    // refuses this one.
    s.relative = "referral-" + patientID + "-" + QString::number(number);
    s.relationship = 4;
    s.key = referenceID;
    s.Text = text;
    // Runs one database query per structure built, which counts when a long list is filled.
    s.image = documentFinalized(referenceID) ? 3 : 4;
    return s;
}

CTreeviewStruc PatientsTree::CreateInfoTreeviewStruc(int kind, const QString& text, const QString& patientID) const
{
    CTreeviewStruc s;
    switch (kind) {
    case 3:
    case 4:
    case 5:
    case 6:
        s.relative = "PatientID:" + patientID;
        s.relationship = 4;
        // The text is part of the key, so a patient holds one node per text. AddDocumentToTreeView
        // rebuilds this same key to find the "No documents on file." message.
        s.key = text + ":PatientID:" + patientID;
        s.Text = text;
        s.image = short(kind);
        break;
    case 1:
        s.key = "Patient" + patientID;
        s.Text = text;
        break;
    // Same key form as the kinds above but without a relative, so it asks for no parent.
    case -1:
        s.key = text + ":PatientID:" + patientID;
        s.Text = text;
        break;
    default:
        break;
    }
    return s;
}

bool PatientsTree::documentFinalized(const QString& referenceID)
{
    // With no connection or a failed query the document counts as not final.
    if (!gVars || !gVars->Connection())
        return false;
    SQLData q;
    if (!q.SQL(gVars->Connection(), "select finalized from printinfo where referenceID = ?", 0, 0, {referenceID}))
        return false;
    if (q.Eof()) {
        vErrorLog("Error in frmEntryModule.IsFinalized: no printinfo row for document " + referenceID);
        return false;
    }
    const QVariant v = q.Data("finalized");
    // Any nonzero number means final, -1 as well as 1; a database null gives false.
    return v.toBool() || v.toInt() != 0;
}

bool PatientsTree::nodeKeyExists(const QString& key) const { return tab.model()->nodeByKey(key) != nullptr; }

void PatientsTree::beginBatch(int expectedKeys) { tab.model()->beginBatch(expectedKeys); }

void PatientsTree::endBatch()
{
    PatientsTreeModel* m = tab.model();
    m->endBatch();
    // An inner endBatch leaves the key waiting, since the new nodes are not in the view yet and
    // have no index to select. The key is emptied before the selection handling runs, so code
    // reached from there cannot trigger the same selection again.
    if (!m->inBatch() && !mReselectKey.isEmpty())
        selectPatientAgain(m->nodeByKey(std::exchange(mReselectKey, QString())));
}

void PatientsTree::selectPatientAgain(PatientsTreeModel::Node* node)
{
    if (node)
        tab.setCurrentNode(node);
}

bool PatientsTree::AddNodeToTreeView(const CTreeviewStruc& s)
{
    PatientsTreeModel* m = tab.model();
    // The search's prompt and messages give way to the first real node.
    if (m->rootCount() == 1 && m->nodeCount() == 1) {
        // Removed before the new node is tried, so the message is gone even if that node is then
        // refused.
        PatientsTreeModel::Node* only = m->rootNode(0);
        if (only->text == kTreePrompt || only->image == 0)
            m->removeNode(only);
    }
    const int image = s.image;
    if (image == 1) {
        // A patient whose text contains "deletion", in any case, is shown in normal weight.
        const bool bold = !s.Text.contains("deletion", Qt::CaseInsensitive);
        PatientsTreeModel::Node* n = m->addNode(nullptr, s.key, s.Text, 1, s.tag, bold);
        // Null means the key is already in the tree; the existing node stays as it was.
        if (!n)
            return false;
        if (s.Text == mPatientName) {
            // The patient becomes current again after a new search.
            if (m->inBatch())
                mReselectKey = s.key;
            else
                selectPatientAgain(n);
        }
        return true;
    }
    const QString relative = s.relative.toString();
    PatientsTreeModel::Node* parent = nullptr;
    // A node with image 0 and no relative goes to the top level. With any other image a missing or
    // unknown relative is refused, so a record never lands at the top by mistake.
    if (!(image == 0 && relative.isEmpty())) {
        if (relative.isEmpty())
            return false;
        parent = m->nodeByKey(relative);
        if (!parent)
            return false;
    }
    return m->addNode(parent, s.key, s.Text, image) != nullptr;
}

void PatientsTree::AddDocumentToTreeView(const CLoadedDoc& doc)
{
    short image = 0;
    const bool final = doc.Final();
    switch (doc.DocType) {
    case 2: image = final ? 3 : 4; break;
    case 1: image = final ? 5 : 6; break;
    case 3: image = final ? 7 : 8; break;
    case 4: image = 10; break;
    default: break;
    }
    // Other document types get no node, but the message below is still cleared. For a document
    // already in the tree the add is refused and its node stays.
    if (image)
        AddNodeToTreeView(CreateDocumentTreeviewStruc(doc.PatientID, doc.FileName(), doc.DocDisplayName(), image));
    PatientsTreeModel* m = tab.model();
    PatientsTreeModel::Node* patient = m->nodeByKey("PatientID:" + doc.PatientID);
    if (!patient)
        return;
    const QString gone = "No documents on file.:PatientID:" + doc.PatientID;
    if (PatientsTreeModel::Node* n = m->nodeByKey(gone)) {
        // A top-level message can carry the same key, so it is removed only when it lies below
        // this patient.
        for (PatientsTreeModel::Node* p = n->parent; p; p = p->parent)
            if (p == patient) {
                m->removeNode(n);
                break;
            }
    }
}

void PatientsTree::RenamePatientInTreeView(const QString& patientID, const QString& text)
{
    PatientsTreeModel* m = tab.model();
    // An unknown patient gives a null node, which setText ignores.
    m->setText(m->nodeByKey("PatientID:" + patientID), text);
}

void PatientsTree::RenameReferralInTreeView(long number, const QString& text)
{
    PatientsTreeModel* m = tab.model();
    // The whole tree is walked because the same contact number may appear under many patients,
    // each with its own key.
    std::function<void(const PatientsTreeModel::Node*)> walk = [&](const PatientsTreeModel::Node* p) {
        for (int i = 0; i < p->childCount(); ++i) {
            PatientsTreeModel::Node* n = p->child(i);
            const QString& k = n->key;
            if (k.size() >= 12 && k.startsWith("referral-")) {
                const QString rest = k.mid(9);
                const int dash = rest.indexOf('-');
                if (dash >= 0) {
                    bool ok = false;
                    const long nr = rest.mid(dash + 1).toLong(&ok);
                    if ((ok ? nr : -1) == number)
                        m->setText(n, text);
                }
            }
            walk(n);
        }
    };
    walk(m->root());
}

void PatientsTree::vRemoveNodeRecursive(PatientsTreeModel::Node* node)
{
    // The model drops the whole subtree and frees it, so pointers to the node or its descendants
    // must not be used afterwards.
    tab.model()->removeNode(node);
}

void PatientsTree::setCurrentPatientID(const QString& value)
{
    if (value.startsWith("PatientID:")) {
        mPatientID = value.mid(10);
    } else if (!value.isEmpty()) {
        // IDs are text: "00123" is not patient "123".
        mPatientID = value;
    } else {
        // The previous patient stays current; emptying is done through clearCurrentPatient.
        vErrorLog("Property Let frmEditor.CurrentPatientID received invalid PatientID: " + value);
    }
}

void PatientsTree::setCurrentDocumentID(const QString& value)
{
    QString v = value;
    int at;
    // Keeps what follows the last separator: "a~~~b~~~c" becomes "c". Each pass shortens the text
    // by at least three characters, so the loop ends.
    while ((at = v.indexOf("~~~")) >= 0)
        v = v.mid(at + 3);
    mDocumentID = v;
    if (w.StatusBar1[1])
        w.StatusBar1[1]->setText(v.isEmpty() ? QString("No document currently selected") : "Document ID " + v);
}

void PatientsTree::setCurrentReferralID(const QString& value)
{
    // The contact number is the last part: patient IDs may hold "-".
    const QStringList parts = value.split('-');
    // A contact key has at least three parts; anything shorter leaves the current contact
    // unchanged. "referral-A-1-7" splits into four and gives 7.
    if (parts.size() < 3)
        return;
    mReferralID = long(std::lround(leadingNumber(parts.last())));
}
