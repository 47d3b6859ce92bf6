#pragma once
// The demo installation's patient with three documents written through our
// own document classes: an exam with a table, a page break and a picture, a
// letter to a contact, and a prescription. Tests and benchmarks reuse them.
#include <QString>
#include <QStringList>

// The demo patients' Sex values: those of the installation's list "Male/Female".
inline const QString kDemoMale = QStringLiteral("Male");
inline const QString kDemoFemale = QStringLiteral("Female");

struct DemoDocuments {
    QString patientID;
    QString examKey;
    QString letterKey;
    QString prescriptionKey;
    long contactNumber = 0;
};

// On the main connection (gVars) as the logged-on user, through the routines
// the program writes with (document saves, the contact editor's store, the
// picture rows); the picture goes to the shared data folder. False with *error when something could not be written.
bool addDemoDocuments(DemoDocuments& out, QString* error = nullptr);
// A long exam text of pages pages for the same patient (benchmarks, layout tests).
QString demoExamText(int pages);
