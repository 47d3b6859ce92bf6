#pragma once
// One recipient of one document: the patient or one of the patient's contacts
// (a row of Referrals), with what is needed to address and send a copy, and for
// a contact the transmission media the contact prefers. The record never writes
// to the database; it reads a contact's media preferences and the media names
// over the deliverable's main connection (appinfo::mainConnection()).
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

#include "CReceiptPref.h"

class CRecipient {
public:
    CRecipient() = default;

    QString Address() const { return mAddress; }
    void setAddress(const QString& v) { mAddress = v; }
    // Key of the document this recipient belongs to.
    QString DocumentID() const { return mDocumentID; }
    void setDocumentID(const QString& v) { mDocumentID = v; }
    QString Email() const { return mEmail; }
    void setEmail(const QString& v) { mEmail = v; }
    QString FaxNumber() const { return mFaxNumber; }
    void setFaxNumber(const QString& v) { mFaxNumber = v; }
    QString Degree() const { return mDegree; }
    void setDegree(const QString& v) { mDegree = v; }
    QString Salutation() const { return mSalutation; }
    void setSalutation(const QString& v) { mSalutation = v; }
    QString Greeting() const { return mGreeting; }
    void setGreeting(const QString& v) { mGreeting = v; }
    // A contact's number, or the patient's ID.
    QVariant ID() const { return mID; }
    void setID(const QVariant& v) { mID = v; }
    // True for the document's addressee, False for a copy.
    bool MainRecipient() const { return mMainRecipient; }
    void setMainRecipient(bool v) { mMainRecipient = v; }
    QString Name() const { return mName; }
    void setName(const QString& v) { mName = v; }
    // The contact's preferred media, in the order the contact stored them;
    // nothing until RecType was set to 1 with an ID. The recipient's own list,
    // so that a loop over *ReceiptPrefs() walks a list that lives as long as
    // the recipient.
    const std::optional<QList<CReceiptPref>>& ReceiptPrefs() const { return mReceiptPrefs; }
    // 1 a contact, 2 the patient.
    long RecType() const { return mRecType; }
    // Stores the type (a value outside the 16-bit range is refused with False
    // and nothing changes). Type 1 with an ID set loads the contact's media
    // preferences anew, so set ID first.
    bool setRecType(long value);

private:
    QString GetReceiptTypeNameFromID(short mediaID) const;
    bool loadReceiptPrefs();

    QVariant mID;
    QString mName;
    bool mMainRecipient = false;
    QString mEmail;
    QString mAddress;
    short mRecType = 0;
    QString mDocumentID;
    QString mGreeting;
    std::optional<QList<CReceiptPref>> mReceiptPrefs;
    QString mFaxNumber;
    QString mDegree;
    QString mSalutation;
};
