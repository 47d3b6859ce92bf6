/*
 * Turns a display type's text into a numeric code or its list choices, and a Referrals row into a
 * name; only the name lookup depends on shared state, the connection in gVars.
 */
#include "startup/frmEntryModule.h"

#include "Globals.h"
#include "Recordset.h"
#include "startup/CKZVVars.h"

short iGetDisplayTypeCode(const QString& displayType)
{
    if (displayType == QLatin1String("text"))
        return 1;
    if (displayType == QLatin1String("date"))
        return 2;
    // Only the first four characters count, so "list:Yes/No" gives 3 as "list" does.
    if (displayType.left(4) == QLatin1String("list"))
        return 3;
    if (displayType == QLatin1String("specialformat"))
        return 4;
    if (displayType == QLatin1String("phone"))
        return 5;
    if (displayType == QLatin1String("ssnumber"))
        return 6;
    if (displayType == QLatin1String("zipCode"))
        return 7;
    if (displayType == QLatin1String("email"))
        return 8;
    return 0;
}

QStringList listChoicesOf(const QString& displayType)
{
    QString rest = displayType;
    if (rest.left(5).toUpper() == QLatin1String("LIST:"))
        rest = rest.mid(5);
    // "LIST:Yes/No" gives "Yes" and "No"; empty parts are kept, so empty text gives one empty
    // choice.
    return rest.split('/');
}

QString szGetReferralName(long number)
{
    // gVars is tested before Connection() is called through it.
    if (number == -1 || !gVars || !gVars->Connection())
        return QString();
    platform::db::Recordset rs;
    QString error;
    if (!rs.open(*gVars->Connection(), "Select * from Referrals where number=?", {qlonglong(number)},
                 platform::db::Recordset::ForwardOnly, &error) ||
        rs.eof())
        return QString();
    // NULL becomes empty text, so the isEmpty() tests below skip both alike.
    auto col = [&](const char* name) {
        const QVariant v = rs.value(rs.indexOf(name));
        return v.isNull() ? QString() : v.toString();
    };
    QString name = col("firstName");
    if (!col("middleInitial").isEmpty())
        name += " " + col("middleInitial");
    name += " " + col("lastName");
    if (!col("degree").isEmpty())
        name += ", " + col("degree");
    return name;
}
