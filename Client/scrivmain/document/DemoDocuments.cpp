/*
 * Fills the database with one sample patient, a referring contact, a letterhead and three
 * documents, and builds exam texts of a chosen length. The steps of addDemoDocuments run in a
 * fixed order, because later ones use what earlier ones leave in out: the patient's ID, then the
 * contact's number, then the exam's key for its picture row. The first step that fails ends the
 * run with a message that names it. The texts use the same marks that the document pass and
 * classKeysOfText look for.
 */
#include "document/DemoDocuments.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include "Globals.h"
#include "document/CLoadedDoc.h"
#include "mainModule.h"
#include "records/frmEntryModule.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "startup/cUser.h"

namespace {
const QString CRLF = "\r\n";
// The three marks that give a document text its structure: the section sign opens an item heading,
// a pair of accents encloses its class key, and a pair of pound signs encloses a table. They are
// given by code point, so they do not depend on the encoding of the source file.
const QString S = QString(QChar(0x00A7));
const QString A = QString(QChar(0x00B4));
const QString P = QString(QChar(0x00A3));

// heading("Plan", "PL") gives "§ Plan:   ´PL´.", from which classKeysOfText reads the key PL.
QString heading(const QString& display, const QString& key) { return S + " " + display + ":   " + A + key + A + "."; }

bool writePicture(const QString& path)
{
    QImage img(480, 320, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled.
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(Qt::darkGray, 6));
    p.setBrush(QColor(200, 210, 230));
    p.drawEllipse(QRect(140, 40, 200, 240));
    p.setPen(QPen(Qt::black, 4));
    p.drawLine(240, 10, 240, 310);
    // Painting ends before the image is saved below.
    p.end();
    // A patient's picture: private before its first byte, as the program's own copies.
    return platform::settings::makePrivateFolder(QFileInfo(path).absolutePath()) &&
           platform::settings::keepPrivate(path) && img.save(path, "PNG");
}

// Returns false in every case, so that a caller can report and leave in one statement; a null
// error drops the message.
bool fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}
}  // namespace

// The page number is part of each key (HX2, EX2 and PL2 on page 2), so keys stay distinct over the
// whole text; classKeysOfText would list a repeated key once. Zero or fewer pages give an empty
// text.
QString demoExamText(int pages)
{
    QString t;
    for (int pg = 1; pg <= pages; ++pg) {
        // Breaks stand between pages, not before the first: three pages have two breaks. The line
        // must match the page-break text by which the document pass splits.
        if (pg > 1)
            t += CRLF + "<---------------- page break --------------->" + CRLF;
        t += heading("History", "HX" + QString::number(pg)) + CRLF;
        // Six long lines a page, numbered by page and line, so the third line of page 2 ends in
        // "Entry 2.3."; a line in a rendering can be traced back to its place.
        for (int i = 0; i < 6; ++i)
            t += "The patient reports intermittent pain of the right knee for several weeks, worse after long walks "
                 "and on stairs, eased by rest and ice; no fever, no locking, no giving way. Entry " +
                 QString::number(pg) + "." + QString::number(i + 1) + CRLF;
        t += heading("Examination", "EX" + QString::number(pg)) + CRLF;
        t += "Mild effusion of the right knee, tenderness over the medial joint line, full extension, flexion to "
             "120 degrees, stable ligaments." + CRLF;
        // Two pound signs a page, with the table rows between them: the document pass splits the
        // page there and takes the middle piece as a table.
        t += P + CRLF + "|Test|Right|Left|" + CRLF + "|Flexion|120|135|" + CRLF + "|Extension|0|0|" + CRLF + P + CRLF;
        t += heading("Plan", "PL" + QString::number(pg)) + CRLF +
             "Rest, ice, anti-inflammatory medication; review in two weeks." + CRLF;
    }
    return t;
}

// Works on the open connection of gVars. The keys and numbers in out are filled as the steps go,
// so after a false return some of them may be set already.
bool addDemoDocuments(DemoDocuments& out, QString* error)
{
    if (!gVars || !gVars->Connection())
        return fail(error, "no database connection");
    auto cn = gVars->Connection();
    out.patientID = "DEMO-1";
    // The patient comes first: the contact and the three documents below all refer to this ID.
    if (!cn->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName,birthDate,Sex,address,City,State,"
                     "zipCode,HomePhone,Email,dateOfInjury) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
                     {out.patientID, "A-1001", "Sample", "Robert", "4/12/1961", kDemoMale, "12 Elm Street", "Springfield",
                      "IL", "62704", "(217) 555-0142", "rsample@example.com", "9/30/2026"}))
        return fail(error, "patient: " + cn->lastError());
    // The referring doctor, as the contact editor adds one for the patient.
    QString why;
    // The contact is tied to the patient just added. Its number in out.contactNumber is needed
    // further down, where the letter takes it as its main recipient.
    if (!bAddReferral({{"firstName", "Susan"},
                       {"lastName", "Carter"},
                       {"degree", "MD"},
                       {"address 1", "400 Hospital Drive"},
                       {"city", "Springfield"},
                       {"state", "IL"},
                       {"zip", "62702"},
                       {"fax", "(217) 555-0190"},
                       {"email", "scarter@example.com"},
                       {"ContactTypeID", 1},
                       {"salutation", "Dear Dr. Carter:"},
                       {"mediapref", 1}},
                      out.patientID, out.contactNumber, &why))
        return fail(error, "contact: " + why);

    // The practice's letterhead on every document type.
    if (gCurrentUser) {
        // Document types count from 1. The headers of all types are set first and then stored by a
        // single SaveUser; with no user logged on, the letterhead is left out and the run goes on.
        for (short t = 1; t <= cUser::gDocTypeCount; ++t)
            gCurrentUser->setHeader(t, "Springfield Orthopaedics\r\n100 Main Street\r\nSpringfield, IL 62701\r\n"
                                       "(217) 555-0100");
        gCurrentUser->SaveUser();
    }
    const QString examDate = "11/2/2026";
    // Builds and saves one document of the sample patient. The new ID is made from the template
    // number before FileName is read, and key receives it before the save, so the result of the
    // save, not a filled key, tells whether the document was stored.
    auto make = [&](long docType, const QString& templateNo, const QString& title, long cfg, const QString& text,
                    QString& key, bool contactMain) {
        CLoadedDoc d;
        d.NewDocument = true;
        d.PatientID = out.patientID;
        d.DocType = docType;
        d.PrintCfg = cfg;
        d.DateAdded = examDate;
        d.FirstName = "Robert";
        d.LastName = "Sample";
        d.patientName = "Robert Sample";
        d.setPronouns(kDemoMale);
        d.setPatientDOB("4/12/1961");
        d.Provider->setProviderID(1);
        d.CreateNewDocID(templateNo);
        key = d.FileName();
        d.setDocTitle(title);
        d.setExamDate(examDate);
        d.setSigningPhysician("Alex Morgan, MD");
        // True for the letter alone: its main recipient is the contact, followed by an entry with
        // number 0. The exam and the prescription get number 0 as their main entry.
        if (contactMain) {
            d.AddDocContact(true, out.contactNumber);
            d.AddDocContact(false, 0);
        } else {
            d.AddDocContact(true, 0);
        }
        d.setDocText(text);
        return d.SaveDocumentToDB();
    };

    // The exam: a table, a page break and a picture.
    const QString picture = "pictures/demo-knee.png";
    // The file is written under the shared folder, while the picture row further down gets only
    // the relative path.
    if (!writePicture(gSharedDir + "/" + picture))
        return fail(error, "cannot write the demo picture");
    // One sample of each thing the layout handles: item headings, a table between pound signs, a
    // page break, and a picture mark with the number 1 between angle quotes.
    QString exam = heading("Chief Complaint", "CC") + CRLF + "Right knee pain after a fall on 9/30/2026." + CRLF +
                   heading("Examination", "EX") + CRLF + "Swelling of the right knee; range of motion:" + CRLF + P +
                   CRLF + "|Motion|Right|Left|" + CRLF + "|Flexion|110|135|" + CRLF + "|Extension|-5|0|" + CRLF + P +
                   CRLF + "<---------------- page break --------------->" + CRLF + heading("Imaging", "IM") + CRLF +
                   "Radiograph of the right knee " + QChar(0x00AB) + "PIC:1" + QChar(0x00BB) + CRLF +
                   "No fracture is seen." + CRLF + heading("Plan", "PL") + CRLF +
                   "Physical therapy twice a week; review in three weeks." + CRLF;
    // The exam is saved before its picture is added, because the picture row needs the exam's key.
    if (!make(1, "1", "Office Visit", 1, exam, out.examKey, false))
        return fail(error, "exam: " + cn->lastError());
    long picNum = 0;
    if (!addDocumentPicture(cn.get(), out.examKey, picture, picNum, why))
        return fail(error, "picture: " + why);

    // Plain paragraphs without headings or tables; the address, signature and copy list are added
    // by the document pass for type 2.
    const QString letter = "Thank you for referring Mr. Sample, whom I saw today for pain of the right knee after a "
                           "fall." + CRLF + CRLF +
                           "There is an effusion without instability; radiographs show no fracture. I have started "
                           "physical therapy and will see him again in three weeks." + CRLF + CRLF + "Sincerely,";
    if (!make(2, "2", "Letter to Dr. Carter", 2, letter, out.letterKey, true))
        return fail(error, "letter: " + cn->lastError());

    const QString rx = "Naproxen 500 mg tablets" + CRLF + "Sig: one tablet by mouth twice daily with food" + CRLF +
                       "Dispense: 30 (thirty)" + CRLF + "Refills: none";
    // Type 3, for which the document pass writes its own patient block above the text and the
    // signature lines below it.
    if (!make(3, "3", "Prescription", 3, rx, out.prescriptionKey, false))
        return fail(error, "prescription: " + cn->lastError());
    return true;
}
