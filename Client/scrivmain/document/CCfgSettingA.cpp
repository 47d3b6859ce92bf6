#include "document/CCfgSettingA.h"

#include <QDateTime>

#include "Globals.h"
#include "SQLData.h"
#include "PreviewControl.h"
#include "mainModule.h"
#include "modLogs.h"
#include "startup/CKZVVars.h"
#include "ui.h"

using platform::db::Connection;

namespace {
qlonglong boolValue(bool b) { return b ? -1 : 0; }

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

double readNumber(SQLData& q, const char* column)
{
    bool ok = false;
    const double d = q.Data(column).toString().trimmed().toDouble(&ok);
    return ok ? d : 0;
}
}  // namespace

CCfgSettingA::CCfgSettingA(QObject* parent) : QObject(parent) {}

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
    mConnection = thsConn;
    if (mConnection && mConnection->State() == 1) {
        mConnectionIsOpen = true;
        return;
    }
    // The database is named, never the user or any password.
    QString name;
    if (thsConn)
        name = thsConn->backend() == platform::db::Backend::PostgreSQL ? thsConn->serverLink().database
                                                                        : thsConn->databasePath();
    emit SystemException("Error in CCfgSetting.DBConnection: unable to set connection " + name + ".",
                         QDateTime::currentDateTime().toString("M/d/yyyy h:mm:ss AP"));
}

void CCfgSettingA::setConfigID(long value)
{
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
    const long hdr = q.Data("tmpltHdrCfg").toString().trimmed().toLong(&ok);
    mTemplateHdrCfg = ok ? hdr : 0;
    q.CloseRS();
    mDocType = docTypeOfDescription(mDescription);
    emit OnCfgSet();
    mCfgIsValid = true;
}

long CCfgSettingA::lGetNextCfgID() { return gGetMaxID(cn(), "printconfig", "printCfgID") + 1; }

bool CCfgSettingA::AddNewCfg(const QString& description)
{
    Connection* c = cn();
    if (!c || c->State() != 1)
        return false;
    // The number is the highest plus one, taken inside the insert's
    // transaction; a clash with another workstation's insert takes the next.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const bool own = !c->inTransaction();
        if (own && !c->beginTransaction())
            continue;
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
        if (!own) {
            if (!done)
                return false;
            emit OnAddNewCfg(n);
            return true;
        }
        if (done && c->commitTransaction()) {
            emit OnAddNewCfg(n);
            return true;
        }
        c->rollbackTransaction();
    }
    vErrorLog("Error in CCfgSettingA.AddNewCfg: " + (c ? c->lastError() : QString()));
    return false;
}

bool CCfgSettingA::UpdateCfg(bool* found)
{
    if (found)
        *found = true;
    Connection* c = cn();
    if (!c)
        return false;
    const QVariantList values = {mDescription,
                                 static_cast<double>(mLetterheadSize),
                                 boolValue(mLetterhead1stPgOnly),
                                 boolValue(mPrintLetterhead),
                                 boolValue(mPrintPageFooter),
                                 boolValue(mPageFooterPg2On),
                                 static_cast<double>(mRightMargin),
                                 static_cast<double>(mLeftMargin),
                                 static_cast<double>(mTopMargin),
                                 static_cast<double>(mBottomMargin),
                                 mPrinter,
                                 static_cast<qlonglong>(mNumberOfCopies),
                                 static_cast<qlonglong>(mEnvelopeType),
                                 static_cast<qlonglong>(mDocumentPaperType),
                                 static_cast<qlonglong>(mConfigID)};
    // A configuration deleted meanwhile is no configuration written.
    long affected = 0;
    if (!c->execute("update printconfig set description=?,letterhead=?,ltrhd_page1only=?,print_ltrhd=?,"
                    "Print_pgftr=?,Pgftr_page2on=?,rtmargin=?,lfmargin=?,tpmargin=?,btmargin=?,printer=?,"
                    "numcopies=?,envtype=?,papertype=? where printCfgID=?",
                    values, &affected))
        return false;
    if (found)
        *found = affected > 0;
    return affected > 0;
}

bool CCfgSettingA::DeleteCfg()
{
    if (cn())
        cn()->execute("delete from printconfig where printCfgID=?", {static_cast<qlonglong>(mConfigID)});
    return true;
}

QVariant CCfgSettingA::GetPrintCfgFromDocumentID(const QString& documentID)
{
    SQLData q;
    QVariant result;
    if (q.SQL(cn(), "select printCfgID from printinfo where referenceID=?", 0, 0, {documentID}) && !q.Eof())
        result = q.Data("printCfgID");
    q.CloseRS();
    return result;
}

bool CCfgSettingA::SetPaperType(long paperType)
{
    if (cn())
        cn()->execute("update printconfig set papertype=? where printCfgID=?",
                      {static_cast<qlonglong>(paperType), static_cast<qlonglong>(mConfigID)});
    vStorePaperType(paperType);
    return true;
}

bool CCfgSettingA::SetEnvelopeType(long envelopeType)
{
    if (cn())
        cn()->execute("update printconfig set envtype=? where printCfgID=?",
                      {static_cast<qlonglong>(envelopeType), static_cast<qlonglong>(mConfigID)});
    mEnvelopeType = envelopeType;
    return true;
}

bool CCfgSettingA::SetFooterText(const QString& thsText)
{
    if (cn())
        cn()->execute("update printconfig set footertext=? where printCfgID=?",
                      {thsText, static_cast<qlonglong>(mConfigID)});
    return true;
}

bool CCfgSettingA::SetFooterLine(bool value)
{
    if (cn())
        cn()->execute("update printconfig set footerline=? where printCfgID=?",
                      {boolValue(value), static_cast<qlonglong>(mConfigID)});
    return true;
}

bool CCfgSettingA::SetMargin(const QString& columnName, float value)
{
    // The column is one of four names, never a text that reaches the statement as it came.
    static const QStringList kMargins = {"tpmargin", "lfmargin", "rtmargin", "btmargin"};
    QString error;
    long affected = 0;
    if (!kMargins.contains(columnName)) {
        error = "5 Invalid procedure call or argument";
    } else if (!cn() || !cn()->execute("update printconfig set " + columnName + "=? where printCfgID=?",
                                       {static_cast<double>(value), static_cast<qlonglong>(mConfigID)}, &affected)) {
        error = "3146 " + (cn() ? cn()->lastError() : QString("no connection"));
    } else if (affected < 1) {
        // Deleted meanwhile: said in the words of the form's other stores.
        error = "unable to locate PrintCfg#" + QString::number(mConfigID) + " in table printconfig.";
    }
    if (error.isEmpty())
        return true;
    ui::MsgBox("Error in frmPrintCfg.SetMargin(): " + error);
    vErrorLog("Error in frmPrintCfg.SetMargin(): " + error);
    return false;
}

void CCfgSettingA::ShowPrintSetupDialog(long dialogType, bool& SetupChanged)
{
    auto* vs = gVars ? qobject_cast<preview::PreviewControl*>(gVars->VSView()) : nullptr;
    if (!vs || vs->printerName().isEmpty()) {
        ui::MsgBox("No printer drivers loaded.  Cannot configure without a printer.");
        return;
    }
    if (!vs->showDialog(static_cast<int>(dialogType)))
        return;
    if (vs->paperSize() != mDocumentPaperType) {
        mDocumentPaperType = vs->paperSize();
        SetupChanged = true;
    }
    if (vs->marginTop() != mTopMargin || vs->marginBottom() != mBottomMargin || vs->marginLeft() != mLeftMargin ||
        vs->marginRight() != mRightMargin) {
        mTopMargin = static_cast<float>(vs->marginTop());
        mBottomMargin = static_cast<float>(vs->marginBottom());
        mLeftMargin = static_cast<float>(vs->marginLeft());
        mRightMargin = static_cast<float>(vs->marginRight());
        SetupChanged = true;
    }
    bool found = true;
    if (!UpdateCfg(&found)) {
        const QString error = !found ? "unable to locate PrintCfg#" + QString::number(mConfigID) +
                                           " in table printconfig."
                                     : "3146 " + (cn() ? cn()->lastError() : QString("no connection"));
        ui::MsgBox("Error in CCfgSettingA.ShowPrintSetupDialog(): " + error);
        vErrorLog("Error in CCfgSettingA.ShowPrintSetupDialog(): " + error);
    }
}
