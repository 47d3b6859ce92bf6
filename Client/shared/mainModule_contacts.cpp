/*
 * Checks e-mail addresses by their text alone and looks up states and provinces in the database.
 * bIsValidEmail splits an address at its "@", tests the local part with isAtext and each piece of
 * the domain with isDomainLabel. The overloads without a connection use the main one.
 */
#include "mainModule_contacts.h"

#include <QComboBox>
#include <QStringList>

#include "AppInfo.h"
#include "SQLData.h"

namespace {
bool isAtext(QChar c)
{
    const ushort u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    static const QString specials = "!#$%&'*+-/=?^_`{|}~";
    return u < 0x80 && specials.contains(c);
}

bool isDomainLabel(const QString& label)
{
    if (label.isEmpty() || label.size() > 63 || label.startsWith('-') || label.endsWith('-'))
        return false;
    for (const QChar c : label) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
}  // namespace

bool bIsValidEmail(const QString& address)
{
    // What mail servers take: long top-level domains, "+" tags and subdomains
    // pass; an address must name a domain that mail can be routed to.
    if (address.size() > 254 || address.count('@') != 1)
        return false;
    const int at = address.indexOf('@');
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);

    if (local.isEmpty() || local.size() > 64 || local.startsWith('.') || local.endsWith('.') ||
        local.contains(".."))
        return false;
    for (const QChar c : local)
        if (c != '.' && !isAtext(c))
            return false;

    // split keeps empty parts, so "a..b" or a trailing dot yields an empty label, which
    // isDomainLabel rejects.
    const QStringList labels = domain.split('.');
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels)
        if (!isDomainLabel(label))
            return false;
    const QString tld = labels.last();
    bool allDigits = true;
    for (const QChar c : tld)
        allDigits = allDigits && c.isDigit();
    return tld.size() >= 2 && !allDigits;
}

QString szGetStateAbbreviation(platform::db::Connection* cn, const QString& name)
{
    SQLData q;
    q.SQL(cn, "select abbreviation from stateprovince where stateprovince=?", 0, 0, {name});
    // Stands when the query fails or finds no row.
    QString result = "undefined";
    if (q.State() == 1 && !q.Eof())
        result = q.Data("abbreviation").toString();
    q.CloseRS();
    return result;
}

QString szGetStateAbbreviation(const QString& name)
{
    return szGetStateAbbreviation(appinfo::mainConnection(), name);
}

void gLoadStateProvinceCombo(platform::db::Connection* cn, QComboBox* combo)
{
    if (!combo)
        return;
    SQLData q;
    q.SQL(cn, "select Abbreviation, Country from StateProvince Order By country DESC, abbreviation", 0, 0);
    if (q.State() != 1)
        return;
    // Starting from the first row's country keeps "--" from appearing before the first group:
    // USA/AL, USA/WY, Canada/AB fill in as blank, AL, WY, --, AB.
    QString country;
    if (!q.Eof())
        country = q.Data("Country").toString();
    // An existing first entry is blanked and reused, so no second entry is put in front of the
    // list.
    if (combo->count() == 0)
        combo->addItem(QString());
    else
        combo->setItemText(0, QString());
    while (!q.Eof()) {
        const QString rowCountry = q.Data("country").toString();
        if (rowCountry != country) {
            combo->addItem("--");
            country = rowCountry;
        }
        combo->addItem(q.Data("Abbreviation").toString());
        q.NextRow();
    }
    combo->setCurrentIndex(0);
    q.CloseRS();
}

void gLoadStateProvinceCombo(QComboBox* combo)
{
    gLoadStateProvinceCombo(appinfo::mainConnection(), combo);
}
