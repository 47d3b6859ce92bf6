/*
 * Reads one row of printconfig into memory, lets callers change it there, and writes back only the
 * columns that changed. A connection has to be set before a number is chosen, because the load,
 * the insert and the updates all run on it. Loading takes two snapshots of the row, one in the
 * record's own form and one with the raw database values. The first decides which columns changed,
 * and the second is what the row must still hold for the update to go through. The update paths
 * meet in writeColumns, which moves both snapshots forward after a successful write.
 */
#include "document/CCfgSettingA.h"

#include <QDateTime>
#include <QMap>

#include "Globals.h"
#include "SQLData.h"
#include "PreviewControl.h"
#include "RecordChanges.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "ui.h"

using platform::db::Connection;

namespace {
// True is stored as -1, so flags are compared and written as numbers rather than as booleans.
qlonglong boolValue(bool b) { return b ? -1 : 0; }

// Accepts a flag in whatever form the column delivers it: a real boolean, the word "true" in any
// case, or a number. Both -1 and 1 read as true. A Null or other text turns into 0 and so reads as
// false.
bool readBool(SQLData& q, const char* column)
{
    const QVariant v = q.Data(column);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString t = v.toString().trimmed();
    if (t.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    return t.toDouble() != 0;
}

// Goes through text so that numeric and text columns are read alike. A Null, an empty text or
// anything that is no number gives 0, so a caller cannot tell these from a stored 0.
double readNumber(SQLData& q, const char* column)
{
    bool ok = false;
    const double d = q.Data(column).toString().trimmed().toDouble(&ok);
    return ok ? d : 0;
}
}  // namespace

CCfgSettingA::CCfgSettingA(QObject* parent) : QObject(parent) {}

// The order of the tests decides when a description holds several of the words: "Exam
// Correspondence" gives 2, and "Exam Prescription" gives 1.
long CCfgSettingA::docTypeOfDescription(const QString& description)
{
    if (description.contains("Correspondence", Qt::CaseInsensitive))
        return 2;
    if (description.contains("Exam", Qt::CaseInsensitive))
        return 1;
    if (description.contains("Prescription", Qt::CaseInsensitive))
        return 3;
    return 0;
}

void CCfgSettingA::setDBConnection(const platform::db::ConnectionPtr& thsConn)
{
    // The connection is kept even when it is not open. The state test only decides between marking
    // it open and emitting SystemException.
    mConnection = thsConn;
    if (mConnection && mConnection->State() == 1) {
        mConnectionIsOpen = true;
        return;
    }
    // The database is named, never the user or any password.
    QString name;
    // A server connection is named by its database and a file connection by its path. With a null
    // pointer the name stays empty.
    if (thsConn)
        name = thsConn->backend() == platform::db::Backend::PostgreSQL ? thsConn->serverLink().database
                                                                        : thsConn->databasePath();
    emit SystemException("Error in CCfgSetting.DBConnection: unable to set connection " + name + ".",
                         QDateTime::currentDateTime().toString("M/d/yyyy h:mm:ss AP"));
}

void CCfgSettingA::setConfigID(long value)
{
    // The number is taken before the row is looked up and stays even if no row has it. The other
    // fields, mCfgIsValid among them, then keep what they had. A fresh object therefore remains
    // invalid, which is how CLoadedDoc notices that a document's configuration is gone and loads a
    // standard one.
    mConfigID = value;
    SQLData q;
    if (!q.SQL(cn(), "select * from printconfig where printCfgID=?", 0, 0, {static_cast<qlonglong>(value)}) ||
        q.Eof())
        return;
    mDescription = q.Data("description").toString();
    mPrinter = q.Data("printer").toString();
    mFooterText = q.Data("footertext").toString();
    mLetterheadSize = static_cast<float>(readNumber(q, "letterhead"));
    mLetterhead1stPgOnly = readBool(q, "ltrhd_page1only");
    mPrintLetterhead = readBool(q, "print_ltrhd");
    mPrintPageFooter = readBool(q, "Print_pgftr");
    mPageFooterPg2On = readBool(q, "Pgftr_page2on");
    mFooterline = readBool(q, "footerline");
    mRightMargin = static_cast<float>(readNumber(q, "rtmargin"));
    mLeftMargin = static_cast<float>(readNumber(q, "lfmargin"));
    mTopMargin = static_cast<float>(readNumber(q, "tpmargin"));
    mBottomMargin = static_cast<float>(readNumber(q, "btmargin"));
    mDocumentPaperType = static_cast<long>(readNumber(q, "papertype"));
    mEnvelopeType = static_cast<long>(readNumber(q, "envtype"));
    mNumberOfCopies = static_cast<short>(readNumber(q, "numcopies"));
    bool ok = false;
    // Read as a whole number; a Null or any text that is not one becomes 0.
    const long hdr = q.Data("tmpltHdrCfg").toString().trimmed().toLong(&ok);
    mTemplateHdrCfg = ok ? hdr : 0;
    // Both snapshots are taken here, once every column has been read and while the row is still
    // open. mLoaded holds the values as this record understands them, and mStored holds what the
    // row delivered. A Null footer text is thus an empty text in mLoaded but still a Null in
    // mStored.
    mLoaded = columnValues();
    mStored.clear();
    for (auto i = mLoaded.cbegin(); i != mLoaded.cend(); ++i)
        mStored[i.key()] = q.Data(i.key());
    q.CloseRS();
    // The document type has no column of its own in this record; it follows from the description
    // at each load.
    mDocType = docTypeOfDescription(mDescription);
    // Slots connected directly run before the flag below is set, so during a first load they still
    // see CfgIsValid() as false.
    emit OnCfgSet();
    mCfgIsValid = true;
}

long CCfgSettingA::lGetNextCfgID() { return gGetMaxID(cn(), "printconfig", "printCfgID") + 1; }

// Stores the record's values under a new number but does not move the record to that row: ConfigID
// and the snapshots stay with the old one. The new number reaches listeners through OnAddNewCfg.
bool CCfgSettingA::AddNewCfg(const QString& description)
{
    Connection* c = cn();
    if (!c || c->State() != 1)
        return false;
    // The number is the highest plus one, taken inside the insert's
    // transaction; a clash with another workstation's insert takes the next.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // When the caller already has a transaction open, the insert joins it and leaves the
        // commit or rollback to the caller. Otherwise each attempt opens and ends its own.
        const bool own = !c->inTransaction();
        if (own && !c->beginTransaction())
            continue;
        // Read again on each attempt. If the highest number is 12 and another workstation inserts
        // 13 first, this insert fails, and the next attempt finds 13 and tries 14.
        long n = lGetNextCfgID();
        SQLData q;
        q.InsertListClear();
        q.InsertListAdd("printCfgID", static_cast<qlonglong>(n), 0L);
        q.InsertListAdd("printer", mPrinter, 1L);
        q.InsertListAdd("description", description, 1L);
        q.InsertListAdd("letterhead", static_cast<double>(mLetterheadSize), 0L);
        q.InsertListAdd("ltrhd_page1only", boolValue(mLetterhead1stPgOnly), 0L);
        q.InsertListAdd("print_ltrhd", boolValue(mPrintLetterhead), 0L);
        q.InsertListAdd("Print_pgftr", boolValue(mPrintPageFooter), 0L);
        q.InsertListAdd("Pgftr_page2on", boolValue(mPageFooterPg2On), 0L);
        q.InsertListAdd("rtmargin", static_cast<double>(mRightMargin), 0L);
        q.InsertListAdd("lfmargin", static_cast<double>(mLeftMargin), 0L);
        q.InsertListAdd("tpmargin", static_cast<double>(mTopMargin), 0L);
        q.InsertListAdd("btmargin", static_cast<double>(mBottomMargin), 0L);
        q.InsertListAdd("numcopies", static_cast<qlonglong>(mNumberOfCopies), 0L);
        q.InsertListAdd("papertype", static_cast<qlonglong>(mDocumentPaperType), 0L);
        q.InsertListAdd("envtype", static_cast<qlonglong>(mEnvelopeType), 0L);
        q.InsertListAdd("footertext", mFooterText, 1L);
        q.InsertListAdd("footerline", boolValue(mFooterline), 0L);
        long affected = 0;
        const bool done = c->execute("insert into printconfig " + q.InsertListGet(), q.InsertListValues(), &affected) &&
                          affected == 1;
        // A joined transaction gets one try only, since rolling back for another would also undo
        // the caller's earlier work. On success the signal goes out before the caller has
        // committed.
        if (!own) {
            if (!done)
                return false;
            emit OnAddNewCfg(n);
            return true;
        }
        // With an own transaction the signal waits for the commit, so listeners are told only of a
        // row that is really stored.
        if (done && c->commitTransaction()) {
            emit OnAddNewCfg(n);
            return true;
        }
        c->rollbackTransaction();
    }
    vErrorLog("Error in CCfgSettingA.AddNewCfg: " + (c ? c->lastError() : QString()));
    return false;
}

// The keys are lower case and are looked up with case sensitivity, so the names handed to
// writeColumns must be spelled exactly as here. Sizes and margins stay single-precision values,
// because writeColumns recognises them by that type. A new column needs an entry here to be
// compared and written at all.
QVariantMap CCfgSettingA::columnValues() const
{
    return {{"description", mDescription},
            {"letterhead", QVariant(mLetterheadSize)},
            {"ltrhd_page1only", boolValue(mLetterhead1stPgOnly)},
            {"print_ltrhd", boolValue(mPrintLetterhead)},
            {"print_pgftr", boolValue(mPrintPageFooter)},
            {"pgftr_page2on", boolValue(mPageFooterPg2On)},
            {"rtmargin", QVariant(mRightMargin)},
            {"lfmargin", QVariant(mLeftMargin)},
            {"tpmargin", QVariant(mTopMargin)},
            {"btmargin", QVariant(mBottomMargin)},
            {"printer", mPrinter},
            {"numcopies", static_cast<qlonglong>(mNumberOfCopies)},
            {"envtype", static_cast<qlonglong>(mEnvelopeType)},
            {"papertype", static_cast<qlonglong>(mDocumentPaperType)},
            {"footertext", mFooterText},
            {"footerline", boolValue(mFooterline)},
            {"tmplthdrcfg", static_cast<qlonglong>(mTemplateHdrCfg)}};
}

// Compares the named columns with the loaded snapshot and hands the differing ones, each with the
// raw value the row should still hold, to records::writeChangedColumns. The new values are taken
// from the members, so a caller must set its member before calling.
bool CCfgSettingA::writeColumns(const QStringList& columns, bool* found, QStringList* changedElsewhere,
                                QString* error)
{
    if (found)
        *found = true;
    if (changedElsewhere)
        changedElsewhere->clear();
    if (error)
        error->clear();
    const QVariantMap now = columnValues();
    QList<records::ColumnChange> changes;
    for (const QString& column : columns) {
        const QVariant value = now.value(column), loaded = mLoaded.value(column);
        if (records::sameStoredValue(loaded, value))
            continue;
        // Seven significant digits drop the noise of widening a float: 0.1 held as a float would
        // become 0.10000000149 as a double, but is written as 0.1. Without this the row would hold
        // a number that nobody entered.
        const bool text = value.typeId() == QMetaType::QString;
        // A single-precision value is written as the decimal it shows.
        const QVariant written = value.typeId() == QMetaType::Float
                                     ? QVariant(QString::number(value.toFloat(), 'g', 7).toDouble())
                                     : value;
        // The old value comes from mStored, not mLoaded, so that a column that held a Null is
        // expected to be Null still.
        changes << records::ColumnChange{column, mStored.value(column), written, text ? 1L : 0L};
    }
    QStringList elsewhere;
    QString why;
    // Only a successful write moves the snapshots. After the other outcomes they stay as they
    // were, so a later attempt is still checked against what was originally loaded.
    switch (records::writeChangedColumns(cn(), "printconfig", "printCfgID", static_cast<qlonglong>(mConfigID), changes,
                                         &elsewhere, nullptr, nullptr, &why)) {
    case records::ChangeOutcome::Written:
        for (const records::ColumnChange& c : changes) {
            // The two snapshots differ for sizes: mLoaded takes the float from memory, and mStored
            // the rounded decimal that went into the row.
            mLoaded[c.column] = now.value(c.column);
            mStored[c.column] = c.value;
        }
        return true;
    case records::ChangeOutcome::NoRow:
        if (found)
            *found = false;
        return false;
    case records::ChangeOutcome::ChangedElsewhere:
        if (changedElsewhere)
            *changedElsewhere = elsewhere;
        return false;
    case records::ChangeOutcome::Failed:
        break;
    }
    if (error)
        *error = why;
    return false;
}

void CCfgSettingA::markLoaded()
{
    const QVariantMap now = columnValues();
    // Columns that did not change keep their raw value. Overwriting them all would replace a Null
    // in mStored with an empty text or 0, which is not what the row holds.
    for (auto i = now.cbegin(); i != now.cend(); ++i)
        if (!records::sameStoredValue(mLoaded.value(i.key()), i.value())) {
            mLoaded[i.key()] = i.value();
            mStored[i.key()] = i.value();
        }
}

bool CCfgSettingA::UpdateCfg(bool* found, QStringList* changedElsewhere, QString* error)
{
    // Only what changed since the record was loaded: another workstation's
    // letterhead, footer or copies stay.
    return writeColumns({"description", "letterhead", "ltrhd_page1only", "print_ltrhd", "print_pgftr", "pgftr_page2on",
                         "rtmargin", "lfmargin", "tpmargin", "btmargin", "printer", "numcopies", "envtype",
                         "papertype"},
                        found, changedElsewhere, error);
}

QString CCfgSettingA::columnCaption(const QString& column)
{
    static const QMap<QString, QString> captions{
        {"description", "Name"},
        {"letterhead", "Letterhead Size"},
        {"ltrhd_page1only", "Letterhead on Page 1 Only"},
        {"print_ltrhd", "Print Letterhead"},
        {"print_pgftr", "Print Page Footer"},
        {"pgftr_page2on", "Page Footer from Page 2"},
        {"footerline", "Footer Line"},
        {"footertext", "Footer Text"},
        {"numcopies", "Copies"},
        {"tpmargin", "Top Margin"},
        {"lfmargin", "Left Margin"},
        {"rtmargin", "Right Margin"},
        {"btmargin", "Bottom Margin"},
        {"printer", "Printer"},
        {"papertype", "Paper Type"},
        {"envtype", "Envelope Type"},
        {"tmplthdrcfg", "Demographics List"}};
    // Lower-casing lets the mixed spellings of the table through: "Print_pgftr" gives "Print Page
    // Footer". A column without a caption is shown by its own name.
    return captions.value(column.toLower(), column);
}

// The verb follows the number of columns: tpmargin alone gives "Top Margin was changed", while
// tpmargin and numcopies give "Top Margin, Copies were changed".
QString CCfgSettingA::changedElsewhereText(const QString& description, const QStringList& columns,
                                           const QString& then)
{
    QStringList names;
    for (const QString& c : columns)
        names << columnCaption(c);
    return "The print configuration \"" + description + "\" was not changed: " + names.join(", ") +
           (names.size() == 1 ? " was" : " were") + " changed on another workstation since this window showed it.\r\n\r\n" +
           then;
}

bool CCfgSettingA::DeleteCfg()
{
    if (cn())
        cn()->execute("delete from printconfig where printCfgID=?", {static_cast<qlonglong>(mConfigID)});
    return true;
}

// A query that fails gives the same invalid result as a document without a printinfo row.
QVariant CCfgSettingA::GetPrintCfgFromDocumentID(const QString& documentID)
{
    SQLData q;
    QVariant result;
    if (q.SQL(cn(), "select printCfgID from printinfo where referenceID=?", 0, 0, {documentID}) && !q.Eof())
        result = q.Data("printCfgID");
    q.CloseRS();
    return result;
}

bool CCfgSettingA::SetPaperType(long paperType, QStringList* changedElsewhere)
{
    // The member is changed first because writeColumns reads it from there, and it is put back
    // when the write is refused. Without that, the rejected value would count as a pending change
    // and go out with the next UpdateCfg. The other single-column writers follow the same pattern.
    const long was = mDocumentPaperType;
    vStorePaperType(paperType);
    if (writeColumns({"papertype"}, nullptr, changedElsewhere, nullptr))
        return true;
    mDocumentPaperType = was;
    return false;
}

bool CCfgSettingA::SetEnvelopeType(long envelopeType, QStringList* changedElsewhere)
{
    const long was = mEnvelopeType;
    mEnvelopeType = envelopeType;
    if (writeColumns({"envtype"}, nullptr, changedElsewhere, nullptr))
        return true;
    mEnvelopeType = was;
    return false;
}

// UpdateCfg leaves the footer columns out, so a changed footer reaches an existing row through
// this method and SetFooterLine.
bool CCfgSettingA::SetFooterText(const QString& thsText, QStringList* changedElsewhere)
{
    const QString was = mFooterText;
    mFooterText = thsText;
    if (writeColumns({"footertext"}, nullptr, changedElsewhere, nullptr))
        return true;
    mFooterText = was;
    return false;
}

bool CCfgSettingA::SetFooterLine(bool value, QStringList* changedElsewhere)
{
    const bool was = mFooterline;
    mFooterline = value;
    if (writeColumns({"footerline"}, nullptr, changedElsewhere, nullptr))
        return true;
    mFooterline = was;
    return false;
}

// Unlike the other single-column writers this one also passes on found and error, so the caller
// can tell a deleted row from a database failure.
bool CCfgSettingA::SetTemplateHdrCfg(long listID, bool* found, QStringList* changedElsewhere, QString* error)
{
    const long was = mTemplateHdrCfg;
    mTemplateHdrCfg = listID;
    if (writeColumns({"tmplthdrcfg"}, found, changedElsewhere, error))
        return true;
    mTemplateHdrCfg = was;
    return false;
}

bool CCfgSettingA::SetMargin(const QString& columnName, float value)
{
    // The column is one of four names, never a text that reaches the statement as it came.
    static const QStringList kMargins = {"tpmargin", "lfmargin", "rtmargin", "btmargin"};
    // The comparison is case-sensitive, so "TpMargin" is refused as well.
    if (!kMargins.contains(columnName)) {
        const QString error = "5 Invalid procedure call or argument";
        ui::MsgBox("Error in frmPrintCfg.SetMargin(): " + error);
        vErrorLog("Error in frmPrintCfg.SetMargin(): " + error);
        return false;
    }
    // The last branch needs no test of its own, because the check above has left only "btmargin".
    float* const margin = columnName == "tpmargin"   ? &mTopMargin
                          : columnName == "lfmargin" ? &mLeftMargin
                          : columnName == "rtmargin" ? &mRightMargin
                                                     : &mBottomMargin;
    const float was = *margin;
    *margin = value;
    // Starts as true so that a missing connection, where writeColumns is never called, is not
    // mistaken for a deleted row.
    bool found = true;
    QStringList elsewhere;
    QString why;
    if (cn() && writeColumns({columnName}, &found, &elsewhere, &why))
        return true;
    *margin = was;
    // A change made elsewhere gets its own box and is not logged; the remaining causes are both
    // shown and logged.
    if (!elsewhere.isEmpty()) {
        ui::MsgBox(changedElsewhereText(mDescription, elsewhere, "Choose the configuration again to see what is stored there."),
                   ui::OKOnly | ui::Exclamation, "Print Configuration Changed");
        return false;
    }
    // Deleted meanwhile: said in the words of the form's other stores.
    const QString error = !cn()   ? QString("3146 no connection")
                          : !found ? "unable to locate PrintCfg#" + QString::number(mConfigID) + " in table printconfig."
                                   : "3146 " + why;
    ui::MsgBox("Error in frmPrintCfg.SetMargin(): " + error);
    vErrorLog("Error in frmPrintCfg.SetMargin(): " + error);
    return false;
}

// Leaves SetupChanged as the caller passed it when there is no printer or the dialog is not
// accepted.
void CCfgSettingA::ShowPrintSetupDialog(long dialogType, bool& SetupChanged)
{
    // The cast gives null when the view is some other kind of object, and that is treated like
    // having no printer.
    auto* vs = gVars ? qobject_cast<preview::PreviewControl*>(gVars->VSView()) : nullptr;
    if (!vs || vs->printerName().isEmpty()) {
        ui::MsgBox("No printer drivers loaded.  Cannot configure without a printer.");
        return;
    }
    if (!vs->showDialog(static_cast<int>(dialogType)))
        return;
    // Kept so that a refused write can put back both the record and the control.
    const long paper = mDocumentPaperType;
    const float top = mTopMargin, bottom = mBottomMargin, left = mLeftMargin, right = mRightMargin;
    if (vs->paperSize() != mDocumentPaperType) {
        mDocumentPaperType = vs->paperSize();
        SetupChanged = true;
    }
    if (vs->marginTop() != mTopMargin || vs->marginBottom() != mBottomMargin || vs->marginLeft() != mLeftMargin ||
        vs->marginRight() != mRightMargin) {
        // All four margins are taken over together, even if only one differs; writeColumns later
        // drops those that equal the loaded values.
        mTopMargin = static_cast<float>(vs->marginTop());
        mBottomMargin = static_cast<float>(vs->marginBottom());
        mLeftMargin = static_cast<float>(vs->marginLeft());
        mRightMargin = static_cast<float>(vs->marginRight());
        SetupChanged = true;
    }
    // Written only when they changed here, and only over what this record
    // loaded: another workstation's letterhead, footer or copies stay.
    bool found = true;
    QStringList elsewhere;
    QString why;
    // Runs even if the dialog changed nothing, and also stores other pending changes among
    // UpdateCfg's columns, such as a new description. SetupChanged speaks only of paper and
    // margins.
    if (UpdateCfg(&found, &elsewhere, &why))
        return;
    // Not stored: the record and the control keep what the window shows.
    SetupChanged = false;
    mDocumentPaperType = paper;
    mTopMargin = top;
    mBottomMargin = bottom;
    mLeftMargin = left;
    mRightMargin = right;
    // The control still holds what was chosen in the dialog, so it is reset too; otherwise the
    // next dialog would start from values that were never stored.
    vs->setPaperSize(static_cast<int>(paper));
    vs->setMarginTop(top);
    vs->setMarginBottom(bottom);
    vs->setMarginLeft(left);
    vs->setMarginRight(right);
    if (!elsewhere.isEmpty()) {
        ui::MsgBox(changedElsewhereText(mDescription, elsewhere, "Choose the configuration again to see what is stored there."),
                   ui::OKOnly | ui::Exclamation, "Print Configuration Changed");
        return;
    }
    const QString error = !found ? "unable to locate PrintCfg#" + QString::number(mConfigID) + " in table printconfig."
                                 : "3146 " + why;
    ui::MsgBox("Error in CCfgSettingA.ShowPrintSetupDialog(): " + error);
    vErrorLog("Error in CCfgSettingA.ShowPrintSetupDialog(): " + error);
}
