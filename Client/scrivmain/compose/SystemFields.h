#pragma once
// System fields: names in parentheses in library text, replaced by patient,
// referral, provider, literal, NIP or computed values before the text enters
// the compose window. Which names exist and where each value comes from is the
// library's table sysFldID. Text in parentheses that names no system field is
// left as it is.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

class CLoadedDoc;
namespace platform::db {
class Connection;
}

// The NIP values of one encounter, as the control library's cNIP gives them
// (indexes from 1).
class NIPFieldSource {
public:
    virtual ~NIPFieldSource() = default;
    virtual void LoadStructure(platform::db::Connection* cn) = 0;
    virtual void Load(long encounterID, const QString& patientID, bool createNew) = 0;
    virtual int GroupCount() const = 0;
    virtual QString TableName(int g) const = 0;
    virtual int FieldCount(int g) const = 0;
    virtual QString fieldName(int g, int f) const = 0;
    virtual QVariant value(int g, int f) const = 0;
    // Whether the structure and the values were read whole: a read that
    // failed leaves them empty, which is not the NIP's.
    virtual bool readWhole() const { return true; }
};
// Makes the NIP source; by default one over the control library's cNIP.
std::function<std::unique_ptr<NIPFieldSource>()>& nipFieldSourceFactory();

class SystemFieldResolver {
public:
    platform::db::Connection* connection = nullptr;  // the main connection
    QString patientID;                              // CurrentPatientID
    const CLoadedDoc* document = nullptr;            // the open document

    // ResolveSystemFields.
    QString resolve(const QString& text);
    // The position pair "open¥©close" (1-based).
    static QString pairText(qint32 open, qint32 close);
    // Fields of a text in order; *unclosed when a "(" has no ")" after it.
    static void findFields(const QString& text, QStringList& names, QList<QPair<qint32, qint32>>& pairs,
                           bool* unclosed);
    // The token values ("alg") of the open document.
    static QString szPatientPronounField(const QString& name, const CLoadedDoc* doc);
    // The patient's latest encounter, -1 when none; *failed when it could not be read.
    long szLatestEncounter(const QString& patientID, bool* failed = nullptr) const;
    QString szRecentEncounterField(const QString& fieldName, const QString& tableName,
                                   const QString& encounterCode) const;

private:
    QString ResolveSystemFieldArrays(const QStringList& names, const QList<QPair<qint32, qint32>>& pairs,
                                     const QString& text);
    QString patientValue(const QString& fieldName, QString* error) const;
    QString referralValue(const QString& fieldName, QString* error) const;
};
