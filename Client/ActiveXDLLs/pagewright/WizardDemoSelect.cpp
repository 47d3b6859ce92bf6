#include "WizardDemoSelect.h"

#include "PagewrightGlobals.h"
#include "SQLData.h"
#include "modLogs.h"
#include "modStyles.h"
#include "modSubsDB.h"

namespace pagewright {

namespace {
QString dbError() { return gConnection ? gConnection->lastError() : QString("no connection"); }

DemoSelectOptions wizardOptions()
{
    DemoSelectOptions o;
    o.usage = "The column on the left contains fields which are not currently included in this Demographics header, "
              "while the column on the right contains fields which are included.  To include or exclude a field, "
              "double-click the field.  You may change the order of a field by selecting the field and then clicking "
              "the Up or Down buttons.";
    o.widthTwips = 8175;
    o.heightTwips = 5370;
    o.fixedSize = true;
    o.saveAfterChange = true;
    o.caption = szGetCaptionFromID;
    o.offered = szGetCaptionFromID;
    // The message handed over by the editor is dropped; the log gets the same fixed text whatever
    // went wrong.
    o.saveFailed = [](const QString&) {
        modSubsDB::vLogWriteFailure("frmDemoSelect::cmdSave_Click()", "Unable to open table: [tmpltHdrCfg].", 1);
    };
    return o;
}
}  // namespace

long lGetExamDemoID(long printCfgID)
{
    SQLData q;
    if (!q.SQL(gConnection, "select tmpltHdrCfg from printconfig where printCfgID=?", 0, 0,
               {static_cast<qlonglong>(printCfgID)})) {
        modSubsDB::vLogReadFailure("lGetExamDemoID", "Unable to open printconfig table.", 2);
        return 0;
    }
    if (q.Eof()) {
        wizardLog().add("lGetExamDemoID", "No printconfig records for PrintCfgID: " + QString::number(printCfgID) + ".",
                        2);
        return 0;
    }
    // A NULL column also converts to 0, so 0 can mean no list, no row or a failed read; only the
    // log tells them apart.
    return static_cast<long>(q.Data("tmpltHdrCfg").toLongLong());
}

bool lSetExamDemoID(long listID, long printCfgID)
{
    SQLData q;
    if (!q.SQL(gConnection, "update printconfig set tmpltHdrCfg=? where printCfgID=?", 1, 0,
               {static_cast<qlonglong>(listID), static_cast<qlonglong>(printCfgID)})) {
        modSubsDB::vLogWriteFailure("lSetExamDemoID", "Error: 0 " + dbError(), 2);
        return false;
    }
    // An update that matches no row still succeeds as a statement, so the row count is what shows
    // that printCfgID exists.
    if (q.RecordsAffected() < 1) {
        modSubsDB::vLogWriteFailure("lSetExamDemoID", "No printconfig records for PrintCfgID: " +
                                                          QString::number(printCfgID) + ".", 2);
        return false;
    }
    return true;
}

QString szGetCaptionFromID(long fieldID)
{
    switch (fieldID) {
    case 0: return "-- blank line --";
    case 1000: return "Full Name (Last, First)";
    case 1001: return "Full Name (First Last)";
    case 1002: return "Date of Exam";
    case 1004: return "Date of Report";
    default: break;
    }
    // Identifiers from 1000 up are built in and are not looked up in DBFields: 1003, for example,
    // has no case above and ends here.
    if (fieldID >= 1000)
        return "Field Caption Unknown Special";
    SQLData q;
    if (!q.SQL(gConnection, "select ID, fieldName, fieldCaption from DBFields where ID=?", 0, 0,
               {static_cast<qlonglong>(fieldID)})) {
        wizardLog().add("szGetCaptionFromID", "Unable to open DBFields table.", 2);
        return "Field Caption Error";
    }
    if (q.Eof()) {
        wizardLog().add("szGetCaptionFromID",
                        "No data found in DBFields for FieldID: " + QString::number(fieldID) + ".", 2);
        return "Field Caption Error";
    }
    return q.Data("fieldCaption").toString();
}

frmDemoSelect::frmDemoSelect(QWidget* parent) : ::frmDemoSelect(parent, wizardOptions())
{
    connect(this, &::frmDemoSelect::saved, this, [] { vSendWizardEvent("Demographics Changed"); });
}

}  // namespace pagewright
