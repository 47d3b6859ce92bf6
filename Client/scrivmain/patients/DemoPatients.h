#pragma once
// The demo practice's patients for the patients tab: about thirty patients
// (one deleted, an O'Brien, two of one name) with contacts, letters, reports,
// prescriptions, a NIP and an attachment row. Written once into the main
// connection of gVars; false with the reason when a row cannot be stored.
#include <QString>

bool addDemoPatientRecords(QString* error = nullptr);
