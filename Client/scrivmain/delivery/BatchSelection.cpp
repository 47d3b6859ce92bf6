// The selection query of the delivery window.
#include "BatchSelection.h"

#include "AppInfo.h"
#include "SQLData.h"
#include "mainModule_text.h"

#include <algorithm>

namespace {

// UNION pairs the two column lists by position, so both must keep the same eleven columns in the
// same order. The numbers in the query's ORDER BY count these positions too.
const char* kFirstColumns =
    "Documents.referenceID, Documents.Templatename, Documents.DocType, patients.PatientID, patients.firstname, "
    "patients.lastname, referrals.mediapref, referrals.number as ReferralID, "
    "Coalesce(referrals.firstName,'') || ' ' || Coalesce(referrals.lastname,'') as ReferralName, "
    "CASE WHEN DocumentContacts.main_recip<>0 THEN 1 ELSE 0 END as MainRecipient, printinfo.docdate as docdate";
// The document-alone row has no recipient, so constants fill the recipient columns. The cast gives
// the bare NULL the integer type of the mediapref column it is paired with.
const char* kSecondColumns =
    "Documents.referenceID, Documents.Templatename, Documents.DocType, patients.PatientID, patients.firstname, "
    "patients.lastname, CAST(NULL AS INTEGER) as mediapref, 0 as ReferralID, '' as ReferralName, "
    "0 as MainRecipient, printinfo.docdate as docdate";

// Drops the condition's trailing "AND " and puts WHERE in front.
QString finishCondition(QString w)
{
    w = w.trimmed();
    if (w.endsWith("AND", Qt::CaseInsensitive))
        w.chop(3);
    w = w.trimmed();
    return w.isEmpty() ? QString() : " WHERE " + w;
}

}  // namespace

// Both ends of the range count as inside. While a range is set, a row whose date cannot be parsed
// is left out.
bool SelectionQuery::rowInDateRange(const QString& docdate) const
{
    if (!dateRange)
        return true;
    const QDate d = parseUsDate(docdate);
    return d.isValid() && d >= startDate && d <= endDate;
}

// Joins two SELECTs: one row per document and recipient with a medium, and one row for each
// document alone. Both share the same conditions, so a document without recipients is still
// listed.
SelectionQuery szBuildSelectionSQL(const SelectionOptions& o, const QString& patientID, bool* noPatient)
{
    SelectionQuery q;
    if (noPatient)
        *noPatient = false;
    // printinfo is always joined: every row carries its document's date.
    const QString t = "((Documents INNER JOIN Patients ON Documents.patientID=patients.patientID) "
                      "INNER JOIN printinfo ON printinfo.referenceID=documents.referenceid)";
    const QString t1 = "((" + t + " INNER JOIN DocumentContacts ON documents.referenceid=DocumentContacts.documentID) "
                       "INNER JOIN Referrals ON DocumentContacts.referralID=Referrals.number)";
    // Each piece of the condition ends in "AND " so that pieces can be added in any combination;
    // finishCondition removes the last one.
    QString w = " (documents.deleted IS NULL or documents.deleted='') and (patients.deleted IS NULL or "
                "patients.deleted='') AND ";
    QVariantList values;
    if (o.dateRange) {
        q.dateRange = true;
        q.startDate = o.startDate;
        q.endDate = o.endDate;
    }
    if (o.currentPatient) {
        if (o.currentPatientID.isEmpty()) {
            if (noPatient)
                *noPatient = true;
            return SelectionQuery();
        }
        w += " patients.patientID=? AND ";
        values << o.currentPatientID;
    }
    if (o.notPrinted)
        w += " printinfo.docprinted=0 AND ";
    if (o.finalized)
        w += " printinfo.finalized<>0 AND ";
    // This adds to the current-patient condition rather than replacing it: two different IDs
    // together match no row.
    if (!patientID.isEmpty()) {
        w += " patients.patientid=? AND ";
        values << patientID;
    }
    // Only the recipient half asks for a medium. A recipient whose mediapref is 0 or NULL drops
    // out there, while the document's own row still comes from the second half.
    const QString w1 = finishCondition(w + " referrals.mediapref>0 AND ");
    const QString w2 = finishCondition(w);
    // The order is patient, document key, main recipient first, then referral number. The
    // document-alone row carries 0 for MainRecipient and so follows the main recipient. UNION also
    // merges rows that are equal in every column.
    q.sql = QString("SELECT ") + kFirstColumns + " FROM " + t1 + w1 + " UNION SELECT " + kSecondColumns +
            " FROM " + t + w2 + " ORDER BY 4, 1, 10 DESC, 8";
    // Each half holds the same placeholders, so the values are given twice: with both patient
    // conditions on, two values become four.
    q.params = values + values;
    return q;
}

QList<SelectionRow> runSelection(const SelectionQuery& q, bool* failed)
{
    if (failed)
        *failed = false;
    QList<SelectionRow> rows;
    if (q.isEmpty())
        return rows;
    SQLData d;
    if (!d.SQL(appinfo::mainConnection(), q.sql, 0, 0, q.params)) {
        if (failed)
            *failed = true;
        return rows;
    }
    while (!d.Eof()) {
        if (q.rowInDateRange(d.Data("docdate").toString())) {
            SelectionRow r;
            r.referenceID = d.Data("referenceID").toString();
            r.templateName = d.Data("Templatename").toString();
            r.patientID = d.Data("PatientID").toString();
            r.firstName = d.Data("firstname").toString();
            r.lastName = d.Data("lastname").toString();
            // NULL and 0 both become the empty text that marks a row without a medium; 12 becomes
            // "12".
            const QVariant m = d.Data("mediapref");
            r.mediapref = (m.isNull() || m.toLongLong() == 0) ? QString() : QString::number(m.toLongLong());
            r.referralID = d.Data("ReferralID").toLongLong();
            r.referralName = d.Data("ReferralName").toString();
            r.mainRecipient = d.Data("MainRecipient").toLongLong() != 0;
            rows << r;
        }
        d.NextRow();
    }
    // The loop also ends when a read breaks off, so only this question afterwards tells a complete
    // result from a partial one.
    if (d.ReadFailed()) {
        if (failed)
            *failed = true;
        return {};
    }
    // Each patient's documents newest first by the day their keys carry,
    // across years (the key holds it month first); a document's rows stay
    // together and in their order, and documents of one day keep theirs.
    for (qsizetype from = 0; from < rows.size();) {
        // Finds the run [from, to) of one patient's rows. This relies on the query ordering by
        // patient ID first, which keeps each patient's rows adjacent.
        qsizetype to = from + 1;
        while (to < rows.size() && rows[to].patientID == rows[from].patientID)
            ++to;
        const QString patient = rows[from].patientID;
        std::stable_sort(rows.begin() + from, rows.begin() + to,
                         [&patient](const SelectionRow& a, const SelectionRow& b) {
                             const QDate da = gDateOfDocumentKey(a.referenceID, patient);
                             const QDate db = gDateOfDocumentKey(b.referenceID, patient);
                             // Keys that give no valid day go after the dated ones. Two rows of
                             // equal day compare false both ways, which lets the stable sort keep
                             // the query's order, main recipient first.
                             if (da.isValid() != db.isValid())
                                 return da.isValid();
                             return da > db;
                         });
        from = to;
    }
    return rows;
}

QStringList dateRangeEntries()
{
    return {"Today", "Last 2 Days", "Last 3 Days", "Previous Week", "Previous Month", "Select Range"};
}

QDate vSetDateRange(int position, const QDate& endDate)
{
    // Positions count from 0 as in dateRangeEntries. As both ends of the range count, "Last 3
    // Days" goes back two: an end of 3/10/2024 starts at 3/8/2024. addMonths settles on the
    // month's last day where needed, so 3/31/2024 gives 2/29/2024.
    switch (position) {
    case 1: return endDate.addDays(-1);
    case 2: return endDate.addDays(-2);
    case 3: return endDate.addDays(-7);
    case 4: return endDate.addMonths(-1);
    default: return endDate;
    }
}

QDate parseUsDate(const QString& text)
{
    // Only the part before the first space is parsed, so "3/5/2024 10:15:00 AM" is read as
    // "3/5/2024".
    const QString t = text.trimmed().section(' ', 0, 0);
    // The first format that fits wins. Text that fits none gives an invalid date, which
    // rowInDateRange turns down.
    for (const char* f : {"M/d/yyyy", "MM/dd/yyyy", "M/d/yy"}) {
        const QDate d = QDate::fromString(t, QString::fromLatin1(f));
        if (d.isValid())
            return d;
    }
    return QDate();
}
