#pragma once
// One column of a table as the main program presents it, and the process-wide
// list of the contact table's fields that the referral editor lays out.
#include <QList>
#include <QString>

namespace scrivmain {

struct fieldStructure {
    short Code = 0;
    QString fieldCaption;
    QString fieldName;
    QString dataType;
    short maxLength = 0;
    short indexed = 0;
    QString displayType;
    QString Value;
    short required = 0;
    QString nameTranslation;
    short ControlIndex = 0;
    double Ordinal = 0;
};

}  // namespace scrivmain

// The 16 fields of the contact table Referrals, in their order.
extern QList<scrivmain::fieldStructure> REFERRAL_FIELDS_CLCTN;

// Builds REFERRAL_FIELDS_CLCTN; needs no database.
void gReadIngREFERRAL_FIELDS_CLCTN();
