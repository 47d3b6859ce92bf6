#pragma once
// One print configuration: a row of printconfig, saying how a document is
// printed (printer, letterhead space, page footer, margins, copies, paper and
// envelope, the demographics list of the first page). The object works on the
// connection it is handed; it never opens a second one, so no credentials are
// copied and a SQLite file sees no second writer.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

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
    // Writes to the row of ConfigID the values in memory (not footer nor
    // demographics) that changed since the record was loaded, each only while
    // the row still holds the loaded value (or already the new one), in one
    // transaction. False when nothing was written: *found false when the row
    // is gone, changedElsewhere naming the columns another workstation
    // changed, error the database's failure otherwise. Nothing is said here.
    bool UpdateCfg(bool* found = nullptr, QStringList* changedElsewhere = nullptr, QString* error = nullptr);
    // The values the record holds now are stored (the caller wrote them):
    // later writes change only what differs from them.
    void markLoaded();
    // What the record counts as loaded, to be put back when a transaction
    // that its write joined is rolled back.
    struct LoadedValues {
        QVariantMap shown, stored;
    };
    LoadedValues loadedValues() const { return {mLoaded, mStored}; }
    void setLoadedValues(const LoadedValues& v)
    {
        mLoaded = v.shown;
        mStored = v.stored;
    }
    // The caption of a column of printconfig, as the windows name it.
    static QString columnCaption(const QString& column);
    // The refusal of a change to the configuration that another workstation
    // changed since the window showed it; then says where to see it.
    static QString changedElsewhereText(const QString& description, const QStringList& columns, const QString& then);
    bool DeleteCfg();
    // The printCfgID of a document's printinfo row; invalid when there is none.
    QVariant GetPrintCfgFromDocumentID(const QString& documentID);
    // The single-column writers take the value into the record and write it
    // under UpdateCfg's rule; false (the record keeping its value) when not,
    // with changedElsewhere naming the column when another workstation
    // changed it. These four say nothing.
    bool SetPaperType(long paperType, QStringList* changedElsewhere = nullptr);
    bool SetEnvelopeType(long envelopeType, QStringList* changedElsewhere = nullptr);
    bool SetFooterText(const QString& thsText, QStringList* changedElsewhere = nullptr);
    bool SetFooterLine(bool value, QStringList* changedElsewhere = nullptr);
    // The demographics list, by the same rule; *found false when the row is
    // gone, error the database's failure.
    bool SetTemplateHdrCfg(long listID, bool* found, QStringList* changedElsewhere, QString* error);
    // The margin writer, by the same rule; columnName: "tpmargin",
    // "lfmargin", "rtmargin" or "btmargin", any other refused. A refusal or
    // failure is said in one box.
    bool SetMargin(const QString& columnName, float value);
    // The preview control's page setup (1) or printer setup (0) dialog; the
    // chosen paper and margins are taken and written back (UpdateCfg's rule).
    // SetupChanged only when they were written; a refusal or failure is said
    // in one box and leaves the record and the control as they were.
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
    // The record's values by column, as written (numbers, -1/0 flags, texts).
    QVariantMap columnValues() const;
    // Writes those of the columns whose values differ from the loaded ones
    // (see UpdateCfg); the written ones become the loaded ones.
    bool writeColumns(const QStringList& columns, bool* found, QStringList* changedElsewhere, QString* error);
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
    // The values as loaded or last written: as the record reads them
    // (columnValues' form), which decides what changed, and as the row held
    // them (a Null as Null), which the row must still hold for a write.
    QVariantMap mLoaded, mStored;
};
