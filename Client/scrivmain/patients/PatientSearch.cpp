/*
 * Turns the two criterion rows under the tree into a query on the patient table and fills the tree
 * with the result. LoadCboFields offers the fields and cboFields_Click records the chosen one;
 * Enter, a new connector or the search button then runs WriteTreeview. That reads the column
 * translations, has szBuildPatientWhere make the condition with its parameters, collects the rows
 * and adds them in one batch. The translations live for one search only, while the document filter
 * is kept for later expansions. WriteTreeview does nothing while the shared system-action flag is
 * set.
 */
#include "patients/PatientSearch.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>

#include "Globals.h"
#include "SQLData.h"
#include "editor/frmEditor.h"
#include "modLogs.h"
#include "patients/PatientsTab.h"
#include "patients/PatientsTree.h"
#include "startup/CKZVVars.h"
#include "startup/mainModuleProcs.h"
#include "startup/mainModule_lookups.h"

namespace {
const QString kPrompt = "Please use the search criteria at the bottom of this window to find patients";

// Sets the shared system-action flag for the fill and clears it on every way out.
struct SystemActionGuard {
    // While the flag is not zero WriteTreeview returns at once, so a search set off during the
    // fill does not start. The destructor writes 0 instead of an earlier value, so an inner guard
    // would end the outer one's protection.
    SystemActionGuard()
    {
        if (gVars)
            gVars->setSystemAction(-1);
    }
    ~SystemActionGuard()
    {
        if (gVars)
            gVars->setSystemAction(0);
    }
};

// A search empties the tree, shows "Searching..." and fills it again. While
// it runs the vertical scroll bar stays as it was: otherwise the one-row
// message hides it and the new rows show it again, each time with the rows
// laid out and painted anew (one full paint of the tree more per search, and
// a flicker). On the way out the bar follows the new rows.
struct ScrollBarGuard {
    explicit ScrollBarGuard(PatientsTreeView* view) : view(view)
    {
        // Only a bar that is visible and shown as needed is held; in other cases the policy is
        // left alone and the destructor does nothing.
        if (view->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && view->verticalScrollBar()->isVisible()) {
            held = true;
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
    }
    ~ScrollBarGuard()
    {
        if (!held)
            return;
        // The new rows are laid out before the policy goes back, so that "as needed" is decided by
        // them and not by the old layout.
        view->layoutNow();
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    PatientsTreeView* view;
    bool held = false;
};

struct PointerGuard {
    PointerGuard() { setHourglass(); }
    ~PointerGuard() { setNormalPointer(); }
};

platform::db::Connection* patientCn()
{
    // The separate patient connection is used while it is open, otherwise the program's main one.
    // The result is null when there is neither, so callers must test it.
    if (gPatientConnection && gPatientConnection->isOpen())
        return gPatientConnection.get();
    return gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
}

// An empty column gives "[]", not an empty text, so test the column name itself before quoting it.
QString q(const QString& column) { return "[" + column + "]"; }

// The patient table's own column for a patient field (its translation when
// the field has one), checked against the catalog; empty when there is none.
// `known` holds translations already read for this search.
QString columnFor(platform::db::Connection* cn, const QString& table, const QString& field,
                  const QHash<QString, QString>& known = {})
{
    if (!cn || table.isEmpty() || field.isEmpty())
        return {};
    // An entry in `known` counts even when its translation is empty, which saves asking again. If
    // the translated name is not in the catalog, the field's own name is tried.
    const auto it = known.constFind(field);
    const QString translated = it != known.constEnd() ? it.value() : gGetNameTranslation(field);
    QString c = translated.isEmpty() ? QString() : cn->catalogColumnName(table, translated);
    if (c.isEmpty())
        c = cn->catalogColumnName(table, field);
    return c;
}

// What the tree shows in place of the patients when a read of the search
// failed: a lost connection or a busy server as that, any other failure as
// the patient table that could not be opened.
const QString kOpenError = "Error opening patient database.";
QString searchFailedText(WindowRead& read)
{
    const QString t = read.failedText("search again in a moment.");
    return t.isEmpty() ? kOpenError : t;
}

// Keeps, of the documents a text search found (and their patients), only
// those not deleted: a patient whose matches are all deleted is not listed.
// Empty when done, else what the tree shows in place of the patients.
QString liveDocumentsOnly(QVariantList& patients, QVariantList& documents)
{
    // With no documents there is nothing to check, and the patient list is left as it came.
    if (documents.isEmpty())
        return {};
    platform::db::Connection* cn = gVars && gVars->Connection() ? gVars->Connection().get() : nullptr;
    WindowRead read(cn);
    SQLData rs;
    if (!cn || !read.ran(rs.SQL(cn,
                                "SELECT PatientID, ReferenceID FROM Documents WHERE ReferenceID IN (" +
                                    QStringList(documents.size(), "?").join(',') +
                                    ") AND (deleted IS NULL OR deleted = '')",
                                0, 0, documents)))
        return searchFailedText(read);
    // The patients are rebuilt from the live document rows, so one with three live matches appears
    // three times; szBuildPatientWhere removes the repeats.
    QVariantList livePatients, liveDocuments;
    for (; !rs.Eof(); rs.NextRow()) {
        livePatients << rs.Data("PatientID").toString();
        liveDocuments << rs.Data("ReferenceID").toString();
    }
    // A read that broke off also ends the loop, and would pass for a shorter list of live
    // documents. Both lists are replaced only after this test, so a failure leaves them unchanged.
    if (!read.whole())
        return searchFailedText(read);
    patients = livePatients;
    documents = liveDocuments;
    return {};
}

// The first text that sorts after every text beginning with the prefix.
QString successor(const QString& prefix)
{
    QString s = prefix;
    while (!s.isEmpty()) {
        // "smi" gives "smj". A last character of 0xFFFF cannot be raised, so it is dropped and the
        // one before it is raised; if none is left the result is empty and there is no upper
        // bound.
        const ushort last = s.back().unicode();
        if (last < 0xFFFF) {
            s.back() = QChar(ushort(last + 1));
            return s;
        }
        s.chop(1);
    }
    return {};
}
}  // namespace

PatientSearch::PatientSearch(frmEditor& w, PatientsTab& tab, PatientsTree& tree)
    : QObject(&tab), w(w), tab(tab), tree(tree)
{
    // activated comes only from a choice by the user, not from setCurrentIndex, which is why
    // LoadCboFields calls cboFields_Click itself. Choosing a field only records it; the search
    // waits for Enter, the button or a connector.
    for (int i = 0; i < 2; ++i) {
        connect(tab.cboFields[i], &QComboBox::activated, this, [this, i] { cboFields_Click(i); });
        connect(tab.cboCriteriaMethod[i], &QComboBox::activated, this, [this] { WriteTreeview(); });
        connect(tab.cmdAddRemoveCriteria[i], &QPushButton::clicked, this, [this, i] { cmdAddRemoveCriteria_Click(i); });
        connect(tab.cmdSearch[i], &QPushButton::clicked, this, [this, i] { cmdSearch_Click(i); });
        connect(tab.txtSearchVal[i], &QLineEdit::returnPressed, this, [this] { WriteTreeview(); });
    }
}

// isHidden() tells whether this frame itself was hidden. isVisible() would also be false while the
// whole tab is out of sight, and the criterion would be lost.
bool PatientSearch::shown(int i) const { return !tab.fraSrchCtrl[i]->isHidden(); }

QString PatientSearch::likePattern(const QString& value)
{
    // "smi" becomes "smi%", "s*h" becomes "s%h%" and "*" becomes "%", which szBuildPatientWhere
    // takes as no restriction. An empty text stays empty, so it is not the same as "*".
    QString v = value;
    v.replace('*', '%');
    QString out;
    // One left-to-right pass turning "%%" into "%".
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == '%' && i + 1 < v.size() && v[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += v[i];
        }
    }
    if (!out.isEmpty() && !out.endsWith('%'))
        out += '%';
    return out;
}

void PatientSearch::LoadCboFields()
{
    for (QComboBox* c : tab.cboFields)
        c->clear();
    SQLData rs;
    if (!gVars || !rs.SQL(gVars->Connection().get(),
                          "select fieldName, nameTranslation, fieldCaption, displayType from DBFields INNER JOIN "
                          "DBFieldGroups ON "
                          "DBFields.DBFieldGroupID=DBFieldGroups.DBFieldGroupID Where DBFieldGroups.GroupName="
                          "'Patients' order by fieldName ASC",
                          0)) {
        vErrorLog("Error in frmEditor.LoadCboFields: Unable to open table DBFields.");
        return;
    }
    if (rs.Eof()) {
        vErrorLog("Error in frmEditor.LoadCboFields: No data found in table DBFields.");
        return;
    }
    int lastName = -1;
    int row = 0;
    mDateFields.clear();
    for (; !rs.Eof(); rs.NextRow(), ++row) {
        const QString field = rs.Data("fieldName").toString();
        // Stored in lower case because szBuildPatientWhere looks the field up in lower case, to
        // decide whether a typed day is matched as a date.
        if (rs.Data("displayType").toString().compare("date", Qt::CaseInsensitive) == 0)
            mDateFields.insert(field.toLower());
        QString caption = rs.Data("fieldCaption").toString();
        if (caption.isEmpty())
            caption = rs.Data("nameTranslation").toString();
        if (caption.isEmpty())
            caption = field;
        if (field == "lastName" && lastName < 0)
            lastName = row;
        // The caption is only for display; the real field name travels as the entry's data, so two
        // fields may share a caption.
        for (QComboBox* c : tab.cboFields)
            c->addItem(caption, field);
    }
    for (int i = 0; i < 2; ++i) {
        // Both rows start on the first lastName entry, or on the first entry when there is none
        // (-1 becomes 0).
        tab.cboFields[i]->setCurrentIndex(qMax(0, lastName));
        cboFields_Click(i);
    }
    for (QComboBox* c : tab.cboFields)
        c->addItem("Document Text", "Document Text");
}

void PatientSearch::cboFields_Click(int i)
{
    QComboBox* c = tab.cboFields[i];
    if (c->currentText() == "Document Text") {
        w.mSearchFields[i] = "Document Text";
        return;
    }
    // The entry carries its field name: no lookup by caption.
    w.mSearchFields[i] = c->currentData().toString();
    // A new field starts with "*", which restricts nothing. The flag is set around the change so
    // that WriteTreeview cannot run because of it. Document Text returned above and keeps the
    // typed text.
    if (gVars)
        gVars->setSystemAction(-1);
    tab.txtSearchVal[i]->setText("*");
    if (gVars)
        gVars->setSystemAction(0);
}

void PatientSearch::cmdSearch_Click(int)
{
    WriteTreeview();
    if (mFocusAfterSearch && mFocusAfterSearch->isVisible())
        mFocusAfterSearch->setFocus();
    else
        tab.txtSearchVal[0]->setFocus();
}

void PatientSearch::cmdAddRemoveCriteria_Click(int i)
{
    // The button toggles the second row. A row shown with an empty box gets "*", since an empty
    // box would be searched as an empty value. The frames are laid out before the new search fills
    // the tree.
    if (shown(1)) {
        tab.fraSrchCtrl[1]->hide();
        tab.fraSrchCtrl[1]->setEnabled(false);
        tab.cmdAddRemoveCriteria[i]->setText(">>");
    } else {
        tab.fraSrchCtrl[1]->show();
        tab.fraSrchCtrl[1]->setEnabled(true);
        tab.cmdAddRemoveCriteria[i]->setText("<<");
        if (tab.txtSearchVal[1]->text().isEmpty())
            tab.txtSearchVal[1]->setText("*");
    }
    vSearchFrameLayout();
    WriteTreeview();
}

void PatientSearch::vSearchFrameLayout()
{
    const int pageH = tab.height();
    int treeH = pageH;
    // The frames are stacked from the bottom up, row 1 lowest, and are taken to be equally high.
    // On a page of 600 with frames of 60, both rows stand at 540 and 480 and the tree gets 480;
    // with row 0 alone it stands at 540 and the tree gets 540.
    int top = pageH - tab.fraSrchCtrl[0]->height();
    for (int i = 1; i >= 0; --i) {
        if (!shown(i))
            continue;
        treeH -= tab.fraSrchCtrl[i]->height();
        tab.fraSrchCtrl[i]->move(tab.fraSrchCtrl[i]->x(), top);
        top -= tab.fraSrchCtrl[i]->height();
        // The connector belongs to the second row only; the label and the button that adds or
        // removes a row belong to the first.
        tab.cboCriteriaMethod[i]->setVisible(i > 0);
        tab.lblSearchby[i]->setVisible(i == 0);
        tab.cmdAddRemoveCriteria[i]->setVisible(i == 0);
    }
    // On a page lower than its frames the height would be negative, so it stops at 0.
    treeH = qMax(0, treeH);
    tab.treeViewP->resize(tab.treeViewP->width(), treeH);
    tab.fraTreeview->resize(tab.fraTreeview->width(), tab.treeViewP->y() + treeH + 100 / 15);
    tab.fraRecCtrl->resize(tab.fraRecCtrl->width(), treeH);
    if (tab.fraMacros)
        tab.fraMacros->resize(tab.fraMacros->width(), treeH);
}

// Changes nothing, it only tells whether every row shown has an empty box. "*" counts as filled,
// so it lists patients, where empty boxes bring up the prompt.
bool PatientSearch::vResetSearchControls() const
{
    for (int i = 0; i < 2; ++i)
        if (shown(i) && !tab.txtSearchVal[i]->text().isEmpty())
            return false;
    return true;
}

// True when a criterion differs from the last search, and the new ones are then remembered.
// WriteTreeview drops the selected node's key only in that case, so repeating a search keeps it.
bool PatientSearch::szGetSearchValue()
{
    for (int i = 0; i < 2; ++i) {
        const bool differs = mLastSearchText[i] != tab.txtSearchVal[i]->text() ||
                             mLastSearchField[i] != tab.cboFields[i]->currentText() ||
                             mLastSearchConnector[i] != tab.cboCriteriaMethod[i]->currentText() ||
                             mLastSearchShown[i] != shown(i);
        if (!differs)
            continue;
        // Rows before the first difference already match what is stored, so copying from there on
        // is enough.
        for (int j = i; j < 2; ++j) {
            mLastSearchText[j] = tab.txtSearchVal[j]->text();
            mLastSearchField[j] = tab.cboFields[j]->currentText();
            mLastSearchConnector[j] = tab.cboCriteriaMethod[j]->currentText();
            mLastSearchShown[j] = shown(j);
        }
        return true;
    }
    return false;
}

QString PatientSearch::szGetCriterionText() const
{
    // Gives the wording for the message that nothing was found: "smi" in lastName reads "lastName
    // like smi*". It is never used as SQL.
    QString s;
    for (int i = 0; i < 2; ++i) {
        if (!shown(i))
            continue;
        if (i > 0)
            s += " " + tab.cboCriteriaMethod[i]->currentText() + " ";
        s += w.mSearchFields[i];
        const QString v = tab.txtSearchVal[i]->text();
        if (v.isEmpty())
            s += " is empty";
        else if (v == "*")
            s += " = * ";
        else
            s += " like " + v + "*";
    }
    return s;
}

PatientSearch::Filter PatientSearch::szBuildPatientWhere()
{
    Filter f;
    // The document filter outlives the search, so the last one has to go before this one is built.
    // Callers must look at the result first: the other parts count only when it is "Success".
    mDocTextFilter.clear();
    mDocTextParams.clear();
    platform::db::Connection* cn = patientCn();
    const QString table = cn ? cn->catalogTableName(gPatientTable.isEmpty() ? "Patients" : gPatientTable) : QString();
    // The connector is taken from the second row, since it joins that row to the first. A hidden
    // row must not bring its own, hence the plain AND.
    QString connector = tab.cboCriteriaMethod[1]->currentText().trimmed().toUpper();
    if (!shown(1))
        connector = "AND";
    bool drop = false;
    for (int i = 0; i < 2; ++i) {
        if (!shown(i))
            continue;
        const QString value = likePattern(tab.txtSearchVal[i]->text());
        QString cond;
        QVariantList params;
        // "*" matches everybody. Joined by AND it adds nothing and is skipped; with another
        // connector such as OR it makes the whole condition true, so all of it is dropped after
        // the loop.
        if (value == "%") {
            if (connector != "AND")
                drop = true;
            continue;
        }
        if (w.mSearchFields[i] == "Document Text") {
            QString pf, df;
            QVariantList pp, dp;
            const QString r = gSearchDocumentText(value, pf, df, pp, dp);
            if (r != "Success") {
                f.result = r;
                return f;
            }
            if (const QString failed = liveDocumentsOnly(pp, dp); !failed.isEmpty()) {
                // No half-built document filter is left for the expansions.
                mDocTextFilter.clear();
                mDocTextParams.clear();
                f.result = failed;
                return f;
            }
            const QString idCol =
                columnFor(cn, table, gFldPatientID.isEmpty() ? "PatientID" : gFldPatientID, mTranslations);
            // A patient comes once for each matching document; each ID is bound only once, in the
            // order found.
            QSet<QString> seen;
            QVariantList ids;
            for (const QVariant& v : pp)
                if (!seen.contains(v.toString())) {
                    seen.insert(v.toString());
                    ids << v;
                }
            // Without matches the list would have no "?" in it, so the column is compared with a
            // text that stands for no patient.
            if (ids.isEmpty()) {
                cond = q(idCol) + " = ?";
                params << QString("nopatientsmatchthis");
            } else {
                cond = q(idCol) + " IN (" + QStringList(ids.size(), "?").join(',') + ")";
                params = ids;
            }
            QString dcond;
            QVariantList dparams;
            if (dp.isEmpty()) {
                dcond = "Documents.ReferenceID = ?";
                dparams << QString("notdocumentsmatchthis");
            } else {
                dcond = "Documents.ReferenceID IN (" + QStringList(dp.size(), "?").join(',') + ")";
                dparams = dp;
            }
            const QString join = tab.cboCriteriaMethod[i]->currentText().trimmed().toUpper();
            // This second condition is on the documents themselves. With text searches in both
            // rows it reads " AND (Documents.ReferenceID IN (?,?) OR Documents.ReferenceID IN
            // (?)", and the closing parenthesis follows after the loop.
            if (mDocTextFilter.isEmpty())
                mDocTextFilter = " AND (" + dcond;
            else
                mDocTextFilter += " " + (join.isEmpty() ? QString("AND") : join) + " " + dcond;
            mDocTextParams += dparams;
        } else {
            const QString col = columnFor(cn, table, w.mSearchFields[i], mTranslations);
            if (col.isEmpty()) {
                // No such column: the search fails in the database as it would with an unknown name.
                f.result = "Success";
                f.where = "[" + w.mSearchFields[i] + "] LIKE ?";
                f.params << value;
                f.docFilter.clear();
                return f;
            }
            // A date field holds each day in whatever form its row was
            // written ("03/15/1962", "3/15/1962", "1962-03-15"): a whole date
            // typed finds the day in all of them. A part of a date, or a
            // wildcard, is matched as text.
            const auto day = mDateFields.contains(w.mSearchFields[i].toLower())
                                 ? gSearchDate(tab.txtSearchVal[i]->text())
                                 : std::nullopt;
            if (day) {
                WindowRead read(cn);
                bool formsRead = false;
                QVariantList forms = gStoredFormsOfDay(cn, table, col, *day, &formsRead);
                if (!read.ran(formsRead) || !read.whole()) {
                    if (const QString failed = read.failedText("search again in a moment."); !failed.isEmpty()) {
                        mDocTextFilter.clear();
                        mDocTextParams.clear();
                        f.result = failed;
                        return f;
                    }
                }
                // No row holds the day in any form, but the IN list needs a value, so the day is
                // written out once, as in 3/15/1962. The C locale keeps the user's settings from
                // changing that.
                if (forms.isEmpty())
                    forms << QLocale::c().toString(*day, "M/d/yyyy");
                cond = gExactText(cn, q(col)) + " IN (" + QStringList(forms.size(), "?").join(',') + ")";
                params = forms;
            } else {
                // The search ignores case in every alphabet: where SQLite would
                // fold a-z only, each letter is matched in its cases, and the
                // index range below keeps to the part before the first such letter.
                const CaseFreeMatch match = gCaseFreeLike(cn, q(col), value);
                if (match.tooLong) {
                    f.result = kSearchValueTooLong;
                    return f;
                }
                cond = match.condition;
                params << match.value;
                // Takes off the closing "%", so "smi%" gives "smi". A wildcard inside, as in
                // "s%h%", rules the range out, because the matches then do not all begin with that
                // text.
                QString prefix = value.left(value.size() - 1);
                const bool plainPrefix = value.endsWith('%') && !prefix.isEmpty() && !prefix.contains('%') &&
                                         !prefix.contains('_');
                if (match.byCases) {
                    // "mü%" keeps only "m". If the very first letter is beyond ASCII nothing is
                    // left, and the condition goes without a range.
                    for (int n = 0; n < prefix.size(); ++n)
                        if (prefix.at(n).unicode() > 127) {
                            prefix.truncate(n);
                            break;
                        }
                }
                if (plainPrefix && !prefix.isEmpty() && cn && cn->backend() != platform::db::Backend::ODBC) {
                    // The range lets the column's index serve on both backends.
                    const QString next = successor(prefix);
                    if (!next.isEmpty()) {
                        cond = "(" + cond + " AND " + q(col) + " >= ? AND " + q(col) + " < ?)";
                        // The parameters follow the order of the marks: the pattern, then "smi"
                        // and "smj". The range only narrows the rows read; the pattern still
                        // decides.
                        params << prefix << next;
                    }
                }
            }
        }
        if (f.where.isEmpty())
            f.where = cond;
        else
            f.where += " " + connector + " " + cond;
        f.params += params;
    }
    if (!mDocTextFilter.isEmpty())
        mDocTextFilter += ")";
    // Done after the loop, because the other row may already have added its condition. The
    // document filter is kept even then.
    if (drop) {
        f.where.clear();
        f.params.clear();
    }
    f.docFilter = mDocTextFilter;
    f.docParams = mDocTextParams;
    return f;
}

void PatientSearch::showOnly(const QString& text, int kind, const QString& id)
{
    PatientsTreeModel* m = tab.model();
    m->clear();
    tree.AddNodeToTreeView(tree.CreateInfoTreeviewStruc(kind, text, id));
}

// The result is false on every path and tells nothing about the outcome. The guards undo the
// pointer, the scroll bar and the flag on each return.
bool PatientSearch::WriteTreeview()
{
    if (gVars && gVars->SystemAction())
        return false;
    PointerGuard pointer;
    PatientsTreeModel* m = tab.model();
    PatientsTreeView* view = tab.treeViewP;
    if (szGetSearchValue())
        w.mSelectedNodeIndex.clear();
    ScrollBarGuard scrollBar(view);
    // The early returns below leave the tree disabled under their message; a search that gets to
    // the end decides by `enable`.
    view->setEnabled(false);
    m->clear();
    m->addNode(nullptr, QString(), "Searching...", 0);
    // Painted at once, because the search keeps the event loop from running and the message would
    // otherwise not be seen.
    view->repaint();
    m->clear();
    for (QPushButton* b : tab.recordButtons())
        b->setEnabled(false);
    if (vResetSearchControls()) {
        m->addNode(nullptr, QString(), kPrompt, 0);
        return false;
    }
    QString order = w.mSearchFields[0];
    // The first row's field also sorts the list, except for these two, which sort by last name. A
    // search by firstName sorts by firstName, then lastName, then the ID.
    if (order == "sex" || order == "Document Text")
        order = "lastName";
    const QString second = order == "lastName" ? "firstName" : "lastName";

    const QString idField = gFldPatientID.isEmpty() ? "PatientID" : gFldPatientID;
    const QString firstField = gFldFirstName.isEmpty() ? "firstName" : gFldFirstName;
    const QString lastField = gFldLastName.isEmpty() ? "lastName" : gFldLastName;
    // Every column this search names, as read with the patient column names; forgotten on the way out.
    struct Forget {
        QHash<QString, QString>& h;
        ~Forget() { h.clear(); }
    } forget{mTranslations};
    // Every read of the search, watched: one that fails shows no result as if it were the answer.
    WindowRead read(patientCn());
    // Read together before the condition is built, so that columnFor finds the names here and need
    // not ask for each one.
    mTranslations = gPatientFieldTranslations({idField, firstField, lastField, order, second, w.mSearchFields[0],
                                          shown(1) ? w.mSearchFields[1] : QString()});
    const Filter f = szBuildPatientWhere();
    w.mSearchCondition = f.where;
    if (f.result != "Success") {
        showOnly(f.result, -1, "zz");
        return false;
    }
    if (!read.whole()) {
        showOnly(searchFailedText(read), -1, "zz");
        return false;
    }
    SystemActionGuard action;
    platform::db::Connection* cn = patientCn();
    const QString table = cn ? cn->catalogTableName(gPatientTable.isEmpty() ? "Patients" : gPatientTable) : QString();
    const QString idCol = columnFor(cn, table, idField, mTranslations);
    const QString firstCol = columnFor(cn, table, firstField, mTranslations);
    const QString lastCol = columnFor(cn, table, lastField, mTranslations);
    // These two are looked up by their fixed names, without a translation. A table without them is
    // still searched, just without account numbers or the test for deleted patients.
    const QString acctCol = cn && !table.isEmpty() ? cn->catalogColumnName(table, "AccountNumber") : QString();
    const QString delCol = cn && !table.isEmpty() ? cn->catalogColumnName(table, "deleted") : QString();
    const QString orderCol = columnFor(cn, table, order, mTranslations);
    const QString secondCol = columnFor(cn, table, second, mTranslations);

    std::vector<CTreeviewStruc> collected;
    bool enable = true;
    if (table.isEmpty() || idCol.isEmpty()) {
        read.whole();
        collected.push_back(tree.CreateInfoTreeviewStruc(1, searchFailedText(read), QString()));
    } else {
        QStringList cols{q(idCol)};
        if (!firstCol.isEmpty())
            cols << q(firstCol);
        if (!lastCol.isEmpty())
            cols << q(lastCol);
        if (!acctCol.isEmpty())
            cols << q(acctCol);
        // The parentheses keep an OR between the two rows from reaching past the test for deleted
        // patients added next.
        QString where = f.where.isEmpty() ? QString() : "(" + f.where + ")";
        // Live rows have an empty mark; "False" is also live (older demo installations wrote it).
        if (!delCol.isEmpty())
            where += QString(where.isEmpty() ? "" : " AND ") + "(" + q(delCol) + " IS NULL OR " + q(delCol) +
                     " = '' OR " + q(delCol) + " = 'False')";
        const QString from = " FROM [" + table + "]" + (where.isEmpty() ? QString() : " WHERE " + where);
        QStringList orderBy;
        // A column is named only once, and the ID comes last so that patients with equal names
        // keep the same order in each search.
        for (const QString& c : {orderCol, secondCol, idCol})
            if (!c.isEmpty() && !orderBy.contains(q(c)))
                orderBy << q(c);
        QString sql = "SELECT " + cols.join(", ") + from + " ORDER BY " + orderBy.join(", ");
        const bool limit = cn->backend() != platform::db::Backend::ODBC;
        // One row more than can be shown is asked for, which is how the loop learns that there are
        // more. Over ODBC no limit is added, and the loop stops at the same count by itself.
        if (limit)
            sql += " LIMIT " + QString::number(kShownPatients + 1);
        SQLData rs;
        if (!read.ran(rs.SQL(cn, sql, 0, 0, f.params))) {
            collected.push_back(tree.CreateInfoTreeviewStruc(1, searchFailedText(read), QString()));
        } else {
            const QString kept = w.StatusBar1[0] ? w.StatusBar1[0]->text() : QString();
            QElapsedTimer paint;
            paint.start();
            int count = 0;
            QString lastID;
            for (; !rs.Eof(); rs.NextRow()) {
                // The count is shown at most every 100 ms, so painting does not slow the read. The
                // panel's earlier text is put back afterwards.
                if (w.StatusBar1[0] && paint.elapsed() >= 100) {
                    w.StatusBar1[0]->setText("Patient count: " + QString::number(count));
                    w.StatusBar1[0]->repaint();
                    paint.restart();
                }
                const QString id = rs.Data(idCol).toString();
                lastID = id;
                if (count == kShownPatients) {
                    SQLData c;
                    // The count uses the same condition and parameters as the list. With 200 shown
                    // and 350 matching the message says 150; if the count cannot be read it says
                    // 1, for the row just met.
                    long live = count + 1;
                    if (read.ran(c.SQL(cn, "SELECT COUNT(*) AS n" + from, 0, 0, f.params)) && !c.Eof())
                        live = c.Data("n").toLongLong();
                    collected.push_back(tree.CreateInfoTreeviewStruc(
                        -1, QString::number(live - kShownPatients) +
                                " more patients exist but cannot be displayed at one time. ",
                        id));
                    break;
                }
                ++count;
                // Built in one piece: the name is the tree's text for every row.
                const QString lastName = lastCol.isEmpty() ? QString() : rs.Data(lastCol).toString();
                const QString firstName = firstCol.isEmpty() ? QString() : rs.Data(firstCol).toString();
                QString name;
                name.reserve(lastName.size() + 2 + firstName.size());
                name.append(lastName).append(u", ").append(firstName);
                const QString acct = acctCol.isEmpty() ? QString() : rs.Data(acctCol).toString();
                collected.push_back(tree.CreatePatientTreeviewStruc(id, name, acct));
                collected.push_back(tree.CreatePatientDummyStruc(id));
            }
            if (w.StatusBar1[0])
                w.StatusBar1[0]->setText(kept);
            if (!read.whole()) {
                // Rows that broke off are no answer: none of them is listed.
                collected.clear();
                collected.push_back(tree.CreateInfoTreeviewStruc(1, searchFailedText(read), QString()));
            } else if (count == 0) {
                collected.push_back(
                    tree.CreateInfoTreeviewStruc(-1, "No patients on file where " + szGetCriterionText(), lastID));
                // The message that nothing was found is no node to work with, so the tree stays
                // disabled until another search.
                enable = false;
            }
        }
    }
    m->clear();
    // Nothing goes into the tree until all rows are read, so a failed read never leaves part of a
    // list. The batch is told the number of nodes, two for each patient.
    tree.beginBatch(int(collected.size()));
    for (const CTreeviewStruc& s : collected)
        tree.AddNodeToTreeView(s);
    tree.endBatch();
    view->setEnabled(enable);
    return false;
}
