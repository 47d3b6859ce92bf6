#pragma once
// Which finished documents the delivery window lists: the selection query
// built from the window's options, and the start date of a date-range entry.
// Nothing here touches a widget, so the query is tested on its own.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariantList>

struct SelectionOptions {
    bool currentPatient = false;
    bool dateRange = false;
    bool notPrinted = false;
    bool finalized = false;
    QString currentPatientID;
    QDate startDate;
    QDate endDate;
};

// The query text with placeholders and its values, in order. printinfo.docdate
// holds the document's date as "M/d/yyyy" text, which no SQL comparison orders
// as a date on both database kinds; the date range is therefore applied to the
// rows by rowInDateRange (the query hands docdate back in every row).
struct SelectionQuery {
    QString sql;
    QVariantList params;
    bool dateRange = false;
    QDate startDate;
    QDate endDate;
    bool isEmpty() const { return sql.isEmpty(); }
    bool rowInDateRange(const QString& docdate) const;
};

// One row of the selection.
struct SelectionRow {
    QString referenceID;
    QString templateName;
    QString patientID;
    QString firstName;
    QString lastName;
    QString mediapref;  // digits, one per medium; empty for a document-alone row
    long referralID = 0;
    QString referralName;
    bool mainRecipient = false;
};

// Builds the query; `patientID` limits it to one patient. With the
// current-patient option on and no current patient the result is empty and
// `noPatient` is set (the window says "No patient has been selected.").
SelectionQuery szBuildSelectionSQL(const SelectionOptions& o, const QString& patientID = QString(),
                                   bool* noPatient = nullptr);
// Runs the query on the main connection; rows in the query's order, but for
// each patient's documents, which come newest first by the day their keys carry.
// The rows of the selection. A read that failed or broke off (said by the
// query class) sets *failed and gives no rows: what was read is no answer.
QList<SelectionRow> runSelection(const SelectionQuery& q, bool* failed = nullptr);

// The date-range list's entries, in order.
QStringList dateRangeEntries();
// Start date of list positions 1 to 4 from the end date: 1, 2, 7 days or one
// calendar month back; other positions give the end date.
QDate vSetDateRange(int position, const QDate& endDate);
// Parses the system's short date ("M/d/yyyy", also with two-digit parts).
QDate parseUsDate(const QString& text);
