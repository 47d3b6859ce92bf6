#pragma once
// One print configuration: a row of printconfig, saying how a document is
// printed (printer, letterhead space, page footer, margins, copies, paper and
// envelope, the demographics list of the first page). The object works on the
// connection it is handed; it never opens a second one, so no credentials are
// copied and a SQLite file sees no second writer.
#include <QObject>
#include <QString>
#include <QVariant>

#include "Connection.h"

class CCfgSettingA : public QObject {
    Q_OBJECT
public:
    explicit CCfgSettingA(QObject* parent = nullptr);

    // Takes the connection the configuration reads and writes through.
    void setDBConnection(const platform::db::ConnectionPtr& thsConn);
    bool ConnectionIsOpen() const { return mConnectionIsOpen; }

    long ConfigID() const { return mConfigID; }
    // Loads that configuration; a number without a row changes nothing.
    void setConfigID(long value);
    bool CfgIsValid() const { return mCfgIsValid; }

    // Inserts the values in memory as a new configuration with the description.
    bool AddNewCfg(const QString& description);
    // Writes the values in memory to the row of ConfigID (not footer nor demographics).
    // Writes the whole configuration; false also when its row is gone
    // (*found then false).
    bool UpdateCfg(bool* found = nullptr);
    bool DeleteCfg();
    // The printCfgID of a document's printinfo row; invalid when there is none.
    QVariant GetPrintCfgFromDocumentID(const QString& documentID);
    bool SetPaperType(long paperType);
    bool SetEnvelopeType(long envelopeType);
    bool SetFooterText(const QString& thsText);
    bool SetFooterLine(bool value);
    // columnName: "tpmargin", "lfmargin", "rtmargin" or "btmargin"; any other is refused.
    bool SetMargin(const QString& columnName, float value);
    // The preview control's page setup (1) or printer setup (0) dialog; the
    // chosen paper and margins are taken and written back.
    void ShowPrintSetupDialog(long dialogType, bool& SetupChanged);

    QString Description() const { return mDescription; }
    void setDescription(const QString& v) { mDescription = v; }
    long DocType() const { return mDocType; }
    void setDocType(long v) { mDocType = v; }
    QString PRINTER() const { return mPrinter; }
    float LetterheadSize() const { return mLetterheadSize; }
    void setLetterheadSize(float v) { mLetterheadSize = v; }
    bool Letterhead1stPgOnly() const { return mLetterhead1stPgOnly; }
    void setLetterhead1stPgOnly(bool v) { mLetterhead1stPgOnly = v; }
    bool PrintLetterhead() const { return mPrintLetterhead; }
    void setPrintLetterhead(bool v) { mPrintLetterhead = v; }
    bool PrintPageFooter() const { return mPrintPageFooter; }
    void setPrintPageFooter(bool v) { mPrintPageFooter = v; }
    bool PageFooterPg2On() const { return mPageFooterPg2On; }
    void setPageFooterPg2On(bool v) { mPageFooterPg2On = v; }
    bool Footerline() const { return mFooterline; }
    void setFooterline(bool v) { mFooterline = v; }
    QString FooterText() const { return mFooterText; }
    void setFooterText(const QString& v) { mFooterText = v; }
    float RightMargin() const { return mRightMargin; }
    void setRightMargin(float v) { mRightMargin = v; }
    float LeftMargin() const { return mLeftMargin; }
    void setLeftMargin(float v) { mLeftMargin = v; }
    float TopMargin() const { return mTopMargin; }
    void setTopMargin(float v) { mTopMargin = v; }
    float BottomMargin() const { return mBottomMargin; }
    void setBottomMargin(float v) { mBottomMargin = v; }
    short NumberOfCopies() const { return mNumberOfCopies; }
    void setNumberOfCopies(short v) { mNumberOfCopies = v; }
    long DocumentPaperType() const { return mDocumentPaperType; }
    void setDocumentPaperType(long v) { mDocumentPaperType = v; }
    long EnvelopeType() const { return mEnvelopeType; }
    void setEnvelopeType(long v) { mEnvelopeType = v; }
    long TemplateHdrCfg() const { return mTemplateHdrCfg; }
    void setTemplateHdrCfg(long v) { mTemplateHdrCfg = v; }
    // Nothing fills these.
    QString DocumentPaperDescription() const { return {}; }
    double DocumentPaperWidth() const { return 0; }
    double DocumentPaperHeight() const { return 0; }
    QString DocumentUnitOfMeasure() const { return {}; }
    QString EnvelopeDescription() const { return {}; }
    double EnvelopeWidth() const { return 0; }
    double EnvelopeHeight() const { return 0; }
    QString EnvelopeUnitOfMeasure() const { return {}; }

    // The document type a description names: "Correspondence" 2, else "Exam" 1,
    // else "Prescription" 3, else 0 (any case).
    static long docTypeOfDescription(const QString& description);

signals:
    void SystemException(const QString& errorText, const QString& when);
    void OnCfgSet();
    void OnPaperTypeChange();
    void OnAddNewCfg(long& newID);

private:
    platform::db::Connection* cn() const { return mConnection.get(); }
    long lGetNextCfgID();
    void vStorePaperType(long paperType) { mDocumentPaperType = paperType; }

    platform::db::ConnectionPtr mConnection;
    bool mConnectionIsOpen = false;
    long mConfigID = 0;
    bool mCfgIsValid = false;
    QString mDescription;
    long mDocType = 0;
    QString mPrinter;
    float mLetterheadSize = 0;
    bool mLetterhead1stPgOnly = false;
    bool mPrintLetterhead = false;
    bool mPrintPageFooter = false;
    bool mPageFooterPg2On = false;
    bool mFooterline = false;
    QString mFooterText;
    float mRightMargin = 0, mLeftMargin = 0, mTopMargin = 0, mBottomMargin = 0;
    short mNumberOfCopies = 0;
    long mDocumentPaperType = 0;
    long mEnvelopeType = 0;
    long mTemplateHdrCfg = 0;
};
