/*
 * Reads rows of table Provider into one in-memory record, and answers the count and the pick list
 * without changing that record. Setting a key and choosing the default both go through load(),
 * which blanks the record before it queries. The text members share one array, whose order ties
 * the column names here to the enum in the header.
 */
#include "CProvider.h"

#include <limits>

#include "AppInfo.h"
#include "RecordSupport.h"
#include "SQLData.h"

const QStringList& CProvider::textColumns()
{
    // Each position equals the TextIdx value of the same column: "LastName" is 0,
    // "ForeignProviderID" is 24. A name moved or added without the same change in the enum would
    // put texts under the wrong accessors.
    static const QStringList cols = {
        "LastName",  "MiddleName", "FirstName",    "Suffix",  "Address1",     "Address2",
        "Address3",  "City",       "State",        "ZipCode", "Phone",        "Cellular",
        "FAX",       "Pager",      "Modem",        "Email",   "LicenseNo",    "LicenseState",
        "LicenseExpiration", "MCDIN", "UPIN",      "NHLID",   "DEAID",        "TAXID",
        "ForeignProviderID"};
    return cols;
}

bool CProvider::setScope(long value)
{
    // Tested before the cast, because 40000 would turn into -25536 in a 16-bit short.
    if (value < std::numeric_limits<short>::min() || value > std::numeric_limits<short>::max())
        return false;
    mScope = static_cast<short>(value);
    return true;
}

void CProvider::setProviderID(const QVariant& value)
{
    load(value.toString());
}

void CProvider::load(const QString& key)
{
    // The key is stored before the lookup, so it stays set even when no row matches and the rest
    // is blank.
    mProviderID = key;
    mProviderType.clear();
    mScope = 0;
    for (QString& t : mText)
        t.clear();
    qlonglong id = 0;
    // A key that is no whole number names no row; the record is left blank.
    if (!records::wholeNumber(key, id))
        return;
    // The columns are named one by one so that the password column never leaves the database.
    QStringList cols = {"[ProviderType]", "[Scope]"};
    for (const QString& c : textColumns())
        cols << "[" + c + "]";
    SQLData q;
    q.SQL(appinfo::mainConnection(), "select " + cols.join(",") + " from [Provider] Where [ProviderID]=?", 0, 0,
          {id});
    if (q.State() != 1 || q.Eof())
        return;
    mProviderType = q.Data("ProviderType").toString();
    const qlonglong scope = q.Data("Scope").toLongLong();
    // An out-of-range stored value becomes 0, which Field() reports as non-local; setScope()
    // instead keeps the old value.
    mScope = scope < std::numeric_limits<short>::min() || scope > std::numeric_limits<short>::max()
                 ? 0
                 : static_cast<short>(scope);
    for (int i = 0; i < TextCount; ++i)
        mText[i] = q.Data(textColumns().at(i)).toString();
    q.CloseRS();
}

QString CProvider::Field(const QString& sPropertyName) const
{
    if (sPropertyName == "ProviderID")
        return mProviderID.toString();
    if (sPropertyName == "ProviderType")
        return mProviderType;
    if (sPropertyName == "Scope")
        return mScope == 1 ? QString("Local Provider") : QString("Non-local Provider");
    // Answered before the column lookup, which does not list this name and would call it unknown.
    if (sPropertyName == "Password")
        return QString();
    const int i = textColumns().indexOf(sPropertyName);  // exact, case counts
    if (i >= 0)
        return mText[i];
    return QString("Unknown Provider Property");
}

long CProvider::count() const
{
    SQLData q;
    q.SQL(appinfo::mainConnection(), "SELECT Count([ProviderID]) AS Providers FROM [Provider] WHERE [Scope]=1", 0,
          0);
    // A failed read also counts as 0.
    if (q.State() != 1 || q.Eof())
        return 0;
    return static_cast<long>(q.Data("Providers").toLongLong());
}

void CProvider::Default()
{
    SQLData q;
    // The lowest key, so the choice does not depend on how a backend returns rows.
    q.SQL(appinfo::mainConnection(),
          "SELECT [ProviderID] FROM [Provider] WHERE [Scope]=1 ORDER BY [ProviderID]", 0, 0);
    if (q.State() != 1 || q.Eof())
        return;
    // The key is copied out before the rows are closed and load() runs its own query.
    const QString key = q.Data("ProviderID").toString();
    q.CloseRS();
    load(key);
}

QStringList CProvider::list(const QString& sUserID) const
{
    Q_UNUSED(sUserID);
    SQLData q;
    q.SQL(appinfo::mainConnection(),
          "select [ProviderID], [LastName], [MiddleName], [FirstName], [Suffix] from [Provider] WHERE [Scope]=1 "
          "ORDER BY [ProviderID]",
          0, 1);
    QStringList out;
    if (q.State() == 1) {
        while (!q.Eof()) {
            // Empty parts keep their separators: "Ann", "", "Lee", "" gives two spaces in the
            // middle and one at the end.
            out << q.Data("FirstName").toString() + " " + q.Data("MiddleName").toString() + " " +
                       q.Data("LastName").toString() + " " + q.Data("Suffix").toString();
            out << q.Data("ProviderID").toString();
            q.NextRow();
        }
    }
    // A read that failed (said by the query class) finds no providers: it is
    // no answer that there are none.
    if (q.ReadFailed())
        return {};
    q.CloseRS();
    // Tested before the closing empty element is added, which would make the list non-empty. Two
    // providers give five elements.
    if (out.isEmpty())
        return {QString("NONE")};
    out << QString();
    return out;
}
