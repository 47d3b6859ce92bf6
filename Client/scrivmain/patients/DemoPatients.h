#pragma once
// The demo practice's patients for the patients tab: thirty patients (one
// deleted, an O'Brien, two of one name) with contacts, letters, reports,
// prescriptions, a NIP encounter and an attachment. Written once into the
// main connection of gVars through the routines the program writes with
// (document saves and finalizing, the contact editor's store and links, the
// encounter and attachment records, Delete Patient), so that every key the
// program takes from a counter or with an insert follows on from the demo's.
// False with the reason when something cannot be stored.
#include <QString>

bool addDemoPatientRecords(QString* error = nullptr);
