/*
 * Fills a global list with fixed descriptions of a contact record's fields, taken from a table
 * compiled into the function. Each row becomes one fieldStructure, appended in table order, so a
 * field's list index equals its row number when no row fails. Readers see an empty list until the
 * function has run.
 */
#include "startup/fieldStructure.h"

#include <exception>

#include "modLogs.h"

QList<scrivmain::fieldStructure> REFERRAL_FIELDS_CLCTN;

void gReadIngREFERRAL_FIELDS_CLCTN()
{
    struct Row {
        const char* name;
        const char* caption;
        const char* type;
        short maxLength;
        short indexed;
        short required;
    };
    static const Row rows[] = {
        {"number", "Reference", "dbLong", 10, 2, 1},
        {"firstName", "First Name", "dbText", 15, 0, 0},
        {"middleInitial", "Middle Initial", "dbText", 5, 0, 0},
        {"lastName", "Last Name", "dbText", 20, 0, 1},
        {"degree", "Degree", "dbText", 25, 0, 0},
        {"address 1", "Address 1", "dbText", 45, 3, 0},
        {"address 2", "Address 2", "dbText", 45, 3, 0},
        {"city", "City", "dbText", 20, 0, 0},
        {"state", "State", "dbText", 15, 0, 0},
        {"zip", "Zip", "dbText", 9, 0, 0},
        {"phone", "Phone", "dbText", 25, 3, 0},
        {"fax", "Fax", "dbText", 25, 3, 0},
        {"email", "Email", "dbText", 75, 3, 0},
        {"ContactTypeID", "Type ID", "dbLong", 0, 0, 1},
        {"salutation", "Salutation", "dbText", 75, 3, 0},
        {"mediapref", "Preferred Media", "dbInteger", 15, 3, 1},
    };
    // Emptying first lets a second call rebuild the list instead of doubling it.
    REFERRAL_FIELDS_CLCTN.clear();
    for (const Row& r : rows) {
        // The try sits inside the loop: a row that throws is logged and left out, and the rows
        // after it are still added, which shifts their indexes down by one.
        try {
            scrivmain::fieldStructure f;
            f.Code = 1;
            f.fieldName = QString::fromLatin1(r.name);
            f.fieldCaption = QString::fromLatin1(r.caption);
            f.maxLength = r.maxLength;  // 0 for ContactTypeID, which has no length of its own
            f.dataType = QString::fromLatin1(r.type);
            f.indexed = r.indexed;
            f.required = r.required;
            REFERRAL_FIELDS_CLCTN.append(f);
        } catch (const std::exception& e) {
            vErrorLog("Error in mainModule.gReadIngREFERRAL_FIELDS_CLCTN: 0 " + QString::fromLocal8Bit(e.what()));
        }
    }
}
