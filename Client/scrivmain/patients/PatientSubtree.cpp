#include "patients/PatientSubtree.h"

#include <QDateTime>
#include <algorithm>
#include <iterator>
#include <map>

#include "Globals.h"
#include "RecordSupport.h"
#include "SQLData.h"
#include "editor/frmEditor.h"
#include "mainModule_text.h"
#include "modLogs.h"
#include "patients/PatientSearch.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "startup/CKZVVars.h"
#include "startup/mainModule_lookups.h"

namespace {
// One test of a live document everywhere.
const QString kLiveDoc = "(Documents.deleted IS NULL OR Documents.deleted = '')";
}  // namespace

PatientSubtree::PatientSubtree(frmEditor& w, PatientsTab& tab, PatientsTree& tree, PatientSearch& search)
    : QObject(&tab), w(w), tab(tab), tree(tree), search(search)
{
    connect(tab.treeViewP, &QTreeView::expanded, this, [this](const QModelIndex& i) { treeViewP_Expand(i); });
}

namespace {
// A stored "M/d/yyyy" date (the form the program writes) read by hand: the
// general reader tries many forms and consults the local time zone for each,
// which took most of the time of expanding a patient with many documents.
bool readPlainDate(const QString& text, QDate& date)
{
    int part[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
    for (const QChar c : text) {
        if (c.unicode() >= '0' && c.unicode() <= '9') {
            part[k] = part[k] * 10 + (c.unicode() - '0');
            if (++digits[k] > 4)
                return false;
        } else if (c == '/' && k < 2) {
            ++k;
        } else {
            return false;
        }
    }
    if (k != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 || digits[2] != 4)
        return false;
    date = QDate(part[2], part[0], part[1]);
    return date.isValid();
}
}  // namespace

QString PatientSubtree::dateText(const QVariant& value)
{
    if (value.isNull())
        return {};
    QDate plain;
    if (value.typeId() == QMetaType::QString && readPlainDate(value.toString().trimmed(), plain))
        return QLocale::c().toString(plain, "M/d/yyyy");
    const QDateTime d = records::readDateTime(value);
    if (!d.isValid())
        return value.toString();
    if (d.time() == QTime(0, 0))
        return QLocale::c().toString(d.date(), "M/d/yyyy");
    return QLocale::c().toString(d, "M/d/yyyy h:mm:ss AP");
}

namespace {
// A patient's documents newest first by the day their keys carry, across
// years (the key holds it month first, so the key's own order is not the
// day's). Documents of one day keep the order they came in; those whose key
// carries no day follow.
void newestFirst(std::vector<CTreeviewStruc>& nodes, const QString& patientID)
{
    std::vector<std::pair<QDate, CTreeviewStruc>> dated;
    dated.reserve(nodes.size());
    for (CTreeviewStruc& n : nodes)
        dated.emplace_back(gDateOfDocumentKey(n.key, patientID), std::move(n));
    std::stable_sort(dated.begin(), dated.end(), [](const auto& a, const auto& b) {
        if (a.first.isValid() != b.first.isValid())
            return a.first.isValid();
        return a.first > b.first;
    });
    nodes.clear();
    for (auto& d : dated)
        nodes.push_back(std::move(d.second));
}
}  // namespace

void PatientSubtree::expandKey(const QString& key)
{
    PatientsTreeModel::Node* n = tab.nodeByKey(key);
    if (!n)
        return;
    const QModelIndex i = tab.model()->indexOf(n);
    if (tab.treeViewP->isExpanded(i))
        treeViewP_Expand(i);
    else
        tab.treeViewP->expand(i);
}

void PatientSubtree::treeViewP_Expand(const QModelIndex& index)
{
    PatientsTreeModel::Node* n = tab.model()->nodeAt(index);
    if (!n || n->key.size() < 11 || !n->key.startsWith("PatientID:") || n->childCount() < 1 ||
        !n->child(0)->key.startsWith("DummyChild"))
        return;
    const QString id = n->key.mid(10);
    QString failed;
    const auto list = vLoadPatientSubtree(id, n->text, n->tag, false, &failed);
    if (PatientsTreeModel::Node* dummy = tab.nodeByKey("DummyChild-" + id)) {
        // A read that failed leaves the placeholder, which says why nothing is
        // listed: the next expansion reads the patient again.
        tab.model()->setText(dummy, failed.isEmpty() ? QStringLiteral("...") : failed);
        return;
    }
    tree.beginBatch();
    for (const CTreeviewStruc& s : list)
        tree.AddNodeToTreeView(s);
    tree.endBatch();
}

std::vector<CTreeviewStruc> PatientSubtree::vLoadPatientSubtree(const QString& P, const QString& text,
                                                                const QString& tag, bool newPatient,
                                                                QString* failedText)
{
    std::vector<CTreeviewStruc> out;
    if (newPatient) {
        out.push_back(tree.CreatePatientTreeviewStruc(P, text, tag));
        out.push_back(tree.CreatePatientDummyStruc(P));
        return out;
    }
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    const QString F = search.mDocTextFilter;
    const QVariantList FP = search.mDocTextParams;
    int counter = 0;
    // The patient's contents come whole or not at all: a read that fails
    // (said by the query class, or here for rows that broke off) stops the
    // loading, lists nothing and leaves the placeholder.
    WindowRead read(cn);
    auto failed = [&](const char* what) {
        vErrorLog(QString("Error in frmEditor.vLoadPatientSubtree: the ") + what + " of patient " + P +
                  " could not be read.");
        read.whole();
        if (failedText)
            *failedText = read.failedText("expand the patient again in a moment.");
        return std::vector<CTreeviewStruc>{};
    };

    // Contacts, each followed by the letters addressed to it.
    std::vector<long> contacts;
    {
        SQLData rs;
        if (!read.ran(rs.SQL(cn,
                             "Select ReferralKey.number from ReferralKey Inner JOIN Referrals ON "
                             "ReferralKey.number=Referrals.number where ReferralKey.patientID=? ORDER BY "
                             "Referrals.lastName",
                             0, 0, {P})))
            return failed("contacts");
        for (; !rs.Eof(); rs.NextRow())
            contacts.push_back(long(rs.Data("number").toLongLong()));
        if (!read.whole())
            return failed("contacts");
    }
    // The letters to those contacts, in one pass over the patient's own
    // documents: each document's main contact is looked up by the document's
    // key, the one index of the recipient rows that serves here. A subquery per
    // row, not a join: with a join PostgreSQL may read the whole recipient
    // table to match contact and patient, once per contact.
    std::map<long, std::vector<CTreeviewStruc>> letters;
    if (!contacts.empty()) {
        SQLData rs;
        QVariantList params{P};
        for (long N : contacts)
            params << qlonglong(N);
        params << P;
        const QString sql =
            "select letters.Templatename, letters.referenceID, letters.ExamDate, letters.contact, "
            "PrintInfo.finalized from (select Documents.Templatename AS Templatename, Documents.referenceID "
            "AS referenceID, Documents.ExamDate AS ExamDate, (select min(dc.referralID) from DocumentContacts "
            "dc where dc.documentID=Documents.referenceID and dc.Main_Recip <> 0 and dc.patientID=? and "
            "dc.referralID IN (" +
            QStringList(int(contacts.size()), "?").join(',') + ")) AS contact from Documents where Documents.patientID=? and " +
            kLiveDoc + F +
            ") letters LEFT JOIN PrintInfo ON PrintInfo.ReferenceID=letters.referenceID where "
            "letters.contact IS NOT NULL ORDER BY letters.referenceID DESC";
        if (!read.ran(rs.SQL(cn, sql, 0, 0, params + FP)))
            return failed("contact letters");
        for (; !rs.Eof(); rs.NextRow()) {
            const QVariant contact = rs.Data("contact");
            if (contact.isNull())
                continue;
            const long N = long(contact.toLongLong());
            CTreeviewStruc s;
            s.relative = "referral-" + P + "-" + QString::number(N);
            s.relationship = 4;
            s.key = rs.Data("referenceID").toString();
            s.Text = rs.Data("Templatename").toString() + " (" + dateText(rs.Data("ExamDate")) + ")";
            // The letter's own printinfo row, read in the same query.
            s.image = records::readFlag(rs.Data("finalized")) ? 3 : 4;
            letters[N].push_back(s);
        }
        if (!read.whole())
            return failed("contact letters");
    }
    for (long N : contacts) {
        out.push_back(tree.CreateReferralTreeviewStruc(P, N));
        const auto l = letters.find(N);
        if (l == letters.end())
            continue;
        newestFirst(l->second, P);
        out.insert(out.end(), l->second.begin(), l->second.end());
        ++counter;
    }
    // (The contacts' names are read one by one, by the contacts' own lookup.)
    if (!read.whole())
        return failed("contact names");

    // Reports, other correspondence, prescriptions.
    struct Kind {
        int docType;
        short final, open;
        bool notToContacts;
    };
    for (const Kind k : {Kind{1, 5, 6, false}, Kind{2, 3, 4, true}, Kind{3, 7, 8, false}}) {
        QString sql = "select Documents.referenceID, Documents.TemplateName, Documents.ExamDate, PrintInfo.finalized "
                      "from Documents LEFT JOIN PrintInfo ON Documents.ReferenceID=PrintInfo.ReferenceID where "
                      "Documents.patientID=? and Documents.doctype=? and " +
                      kLiveDoc;
        if (k.notToContacts)
            // Only letters whose main recipient is a contact linked to this patient hang under the contact.
            sql += " and NOT EXISTS (select 1 from DocumentContacts dc INNER JOIN ReferralKey rk ON "
                   "rk.number=dc.referralID and rk.patientID=? where dc.documentID=Documents.referenceID and "
                   "dc.Main_Recip <> 0 and dc.referralID <> 0)";
        sql += F + " ORDER BY Documents.referenceID DESC";
        QVariantList params{P, k.docType};
        if (k.notToContacts)
            params << P;
        params += FP;
        SQLData rs;
        if (!read.ran(rs.SQL(cn, sql, 0, 0, params)))
            return failed("documents");
        std::vector<CTreeviewStruc> docs;
        for (; !rs.Eof(); rs.NextRow())
            docs.push_back(tree.CreateDocumentTreeviewStruc(
                P, rs.Data("referenceID").toString(),
                rs.Data("TemplateName").toString() + " (" + dateText(rs.Data("ExamDate")) + ")",
                records::readFlag(rs.Data("finalized")) ? k.final : k.open));
        if (!read.whole())
            return failed("documents");
        newestFirst(docs, P);
        out.insert(out.end(), std::make_move_iterator(docs.begin()), std::make_move_iterator(docs.end()));
        if (!docs.empty())
            ++counter;
    }

    if (gNIPEnabled) {
        SQLData rs;
        if (!read.ran(rs.SQL(cn,
                             "select EncounterID, Description, EncounterDate from Encounter where PatientID=? and "
                             "EncounterMethodID=1 ORDER BY EncounterDate",
                             0, 0, {P})))
            return failed("NIPs");
        bool any = false;
        for (; !rs.Eof(); rs.NextRow()) {
            any = true;
            out.push_back(tree.CreateDocumentTreeviewStruc(
                P, "NIP:" + rs.Data("EncounterID").toString(),
                rs.Data("Description").toString() + " (" + dateText(rs.Data("EncounterDate")) + ")", 9));
        }
        if (!read.whole())
            return failed("NIPs");
        if (any)
            ++counter;
    }

    {
        SQLData rs;
        if (!read.ran(rs.SQL(cn,
                             "SELECT Attachment.AttachmentID, Attachment.Description, Attachment.OriginDate from "
                             "Encounter INNER JOIN Attachment ON Encounter.EncounterID = Attachment.EncounterID "
                             "WHERE Encounter.PatientID=? AND Encounter.EncounterMethodID=5 AND "
                             "Attachment.Deleted='False'",
                             0, 0, {P})))
            return failed("attachments");
        {
            // OriginDate is text: sorted by its date value here.
            struct Row {
                QDateTime when;
                QString id, text;
            };
            std::vector<Row> rows;
            for (; !rs.Eof(); rs.NextRow()) {
                const QDateTime d = records::readDateTime(rs.Data("OriginDate"));
                rows.push_back({d, rs.Data("AttachmentID").toString(),
                                rs.Data("Description").toString() + " (" +
                                    (d.isValid() ? QLocale::c().toString(d.date(), "MM/dd/yyyy")
                                                 : rs.Data("OriginDate").toString()) +
                                    ")"});
            }
            if (!read.whole())
                return failed("attachments");
            std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
                if (a.when.isValid() != b.when.isValid())
                    return !a.when.isValid();
                return a.when < b.when;
            });
            for (const Row& r : rows)
                out.push_back(tree.CreateDocumentTreeviewStruc(P, "Attachment:" + r.id, r.text, 10));
            if (!rows.empty())
                ++counter;
        }
    }
    if (counter == 0)
        out.push_back(tree.CreateInfoTreeviewStruc(5, "No documents on file.", P));
    // Read whole: the placeholder goes, and the patient is not read again.
    if (PatientsTreeModel::Node* dummy = tab.nodeByKey("DummyChild-" + P))
        tab.model()->removeNode(dummy);
    return out;
}
