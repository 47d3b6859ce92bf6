#pragma once
// One provider (the practitioner on whose authority a document is written), a
// row of table Provider. The record only reads: provider rows are kept by the
// user manager. It holds no connection; each operation takes the deliverable's
// main connection (appinfo::mainConnection()) and its own query object.
//
// The provider's password column is never read into the record: a secret has
// no business in a document's system fields or anywhere in memory here.
#include <QString>
#include <QStringList>
#include <QVariant>

class CProvider {
public:
    CProvider() = default;

    // The key as text once a row has been loaded; empty before.
    QVariant ProviderID() const { return mProviderID; }
    // Loads the row with this key; every other member is overwritten from it
    // (emptied when no row has the key).
    void setProviderID(const QVariant& value);

    QString ProviderType() const { return mProviderType; }
    void setProviderType(const QString& v) { mProviderType = v; }
    // 1 is a local provider (one of this practice).
    long Scope() const { return mScope; }
    // A value outside the 16-bit range is refused (False) and the stored one kept.
    bool setScope(long value);

    QString LastName() const { return mText[LastNameIdx]; }
    void setLastName(const QString& v) { mText[LastNameIdx] = v; }
    QString MiddleName() const { return mText[MiddleNameIdx]; }
    void setMiddleName(const QString& v) { mText[MiddleNameIdx] = v; }
    QString FirstName() const { return mText[FirstNameIdx]; }
    void setFirstName(const QString& v) { mText[FirstNameIdx] = v; }
    QString Suffix() const { return mText[SuffixIdx]; }
    void setSuffix(const QString& v) { mText[SuffixIdx] = v; }
    QString Address1() const { return mText[Address1Idx]; }
    void setAddress1(const QString& v) { mText[Address1Idx] = v; }
    QString Address2() const { return mText[Address2Idx]; }
    void setAddress2(const QString& v) { mText[Address2Idx] = v; }
    QString Address3() const { return mText[Address3Idx]; }
    void setAddress3(const QString& v) { mText[Address3Idx] = v; }
    QString City() const { return mText[CityIdx]; }
    void setCity(const QString& v) { mText[CityIdx] = v; }
    QString State() const { return mText[StateIdx]; }
    void setState(const QString& v) { mText[StateIdx] = v; }
    QString ZipCode() const { return mText[ZipCodeIdx]; }
    void setZipCode(const QString& v) { mText[ZipCodeIdx] = v; }
    QString Phone() const { return mText[PhoneIdx]; }
    void setPhone(const QString& v) { mText[PhoneIdx] = v; }
    QString Cellular() const { return mText[CellularIdx]; }
    void setCellular(const QString& v) { mText[CellularIdx] = v; }
    QString FAX() const { return mText[FAXIdx]; }
    void setFAX(const QString& v) { mText[FAXIdx] = v; }
    QString Pager() const { return mText[PagerIdx]; }
    void setPager(const QString& v) { mText[PagerIdx] = v; }
    QString Modem() const { return mText[ModemIdx]; }
    void setModem(const QString& v) { mText[ModemIdx] = v; }
    QString Email() const { return mText[EmailIdx]; }
    void setEmail(const QString& v) { mText[EmailIdx] = v; }
    QString LicenseNo() const { return mText[LicenseNoIdx]; }
    void setLicenseNo(const QString& v) { mText[LicenseNoIdx] = v; }
    QString LicenseState() const { return mText[LicenseStateIdx]; }
    void setLicenseState(const QString& v) { mText[LicenseStateIdx] = v; }
    QString LicenseExpiration() const { return mText[LicenseExpirationIdx]; }
    void setLicenseExpiration(const QString& v) { mText[LicenseExpirationIdx] = v; }
    QString MCDIN() const { return mText[MCDINIdx]; }
    void setMCDIN(const QString& v) { mText[MCDINIdx] = v; }
    QString UPIN() const { return mText[UPINIdx]; }
    void setUPIN(const QString& v) { mText[UPINIdx] = v; }
    QString NHLID() const { return mText[NHLIDIdx]; }
    void setNHLID(const QString& v) { mText[NHLIDIdx] = v; }
    QString DEAID() const { return mText[DEAIDIdx]; }
    void setDEAID(const QString& v) { mText[DEAIDIdx] = v; }
    QString TAXID() const { return mText[TAXIDIdx]; }
    void setTAXID(const QString& v) { mText[TAXIDIdx] = v; }
    QString ForeignProviderID() const { return mText[ForeignProviderIDIdx]; }
    void setForeignProviderID(const QString& v) { mText[ForeignProviderIDIdx] = v; }

    // The value of the member whose column name is exactly sPropertyName (case
    // counts): "ProviderID" the key, "Scope" "Local Provider" or "Non-local
    // Provider", a text column its text, "Password" an empty text, any other
    // name "Unknown Provider Property".
    QString Field(const QString& sPropertyName) const;
    // Number of local providers (Scope 1).
    long count() const;
    // Loads the local provider with the lowest key; with none the record stays as it was.
    void Default();
    // The local providers for a pick list: display text and key as text for
    // each, in key order, then one empty element; "NONE" alone when there is none;
    // nothing at all when they could not be read (the failure said as the
    // query class says it). sUserID has no effect.
    QStringList list(const QString& sUserID = QString()) const;

    // The text columns in the order the record reads them (Password excluded).
    static const QStringList& textColumns();

private:
    enum TextIdx {
        LastNameIdx,
        MiddleNameIdx,
        FirstNameIdx,
        SuffixIdx,
        Address1Idx,
        Address2Idx,
        Address3Idx,
        CityIdx,
        StateIdx,
        ZipCodeIdx,
        PhoneIdx,
        CellularIdx,
        FAXIdx,
        PagerIdx,
        ModemIdx,
        EmailIdx,
        LicenseNoIdx,
        LicenseStateIdx,
        LicenseExpirationIdx,
        MCDINIdx,
        UPINIdx,
        NHLIDIdx,
        DEAIDIdx,
        TAXIDIdx,
        ForeignProviderIDIdx,
        TextCount
    };
    void load(const QString& key);

    QVariant mProviderID;
    QString mProviderType;
    short mScope = 0;
    QString mText[TextCount];
};
