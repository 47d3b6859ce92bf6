/*
 * Builds the info tab's fixed layout of two frames and keeps the widgets as public members, so
 * that other code can fill them and connect their signals. No signal is connected here, and both
 * buttons and the print mark start disabled.
 */
#include "editor/InfoPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// Adds one caption with a read-only box to a frame and returns the box for the caller to keep.
// Rows are 30 pixels apart: row 0 sits at y 52 and row 7 at 52 + 7 * 30 = 262. The frame is the
// parent and deletes both widgets.
QLineEdit* field(QGroupBox* frame, const char* name, const QString& label, int row)
{
    auto* l = new QLabel(label, frame);
    l->setGeometry(10, 52 + row * 30, 150, 24);
    auto* e = new QLineEdit(frame);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setGeometry(165, 52 + row * 30, 280, 24);
    return e;
}
}  // namespace

InfoPage::InfoPage(QWidget* parent) : QWidget(parent)
{
    setObjectName("fraTab_3");
    fraSignature = new QGroupBox("Signature", this);
    fraSignature->setObjectName("fraSignature");
    fraSignature->setGeometry(0, 10, 460, 90);
    auto* sig = new QLabel("Signing Physician / Signature", fraSignature);
    sig->setGeometry(10, 22, 200, 22);
    lblPhysSignature = new QLabel(fraSignature);
    lblPhysSignature->setObjectName("lblPhysSignature");
    lblPhysSignature->setGeometry(210, 22, 240, 22);
    txtPhysician = new QLineEdit(fraSignature);
    txtPhysician->setObjectName("txtPhysician");
    txtPhysician->setGeometry(10, 52, 320, 26);
    cmdSign = new QPushButton("Sign Document", fraSignature);
    cmdSign->setObjectName("cmdSign");
    cmdSign->setGeometry(340, 52, 110, 26);
    // Starts off; the preview and print code enables it when the physician's text changes while a
    // document is at hand.
    cmdSign->setEnabled(false);

    fraDocInfo = new QGroupBox("Document Related Information", this);
    fraDocInfo->setObjectName("fraDocInfo");
    fraDocInfo->setGeometry(0, 110, 460, 360);
    cmdDocProperties = new QPushButton("Edit Recipients", fraDocInfo);
    cmdDocProperties->setObjectName("cmdDocProperties");
    cmdDocProperties->setGeometry(10, 20, 130, 26);
    cmdDocProperties->setEnabled(false);
    txtDocUser = field(fraDocInfo, "txtDocUser", "User:", 0);
    txtDocPatient = field(fraDocInfo, "txtDocPatient", "Patient Name:", 1);
    txtDocPatientID = field(fraDocInfo, "txtDocPatientID", "Patient ID:", 2);
    txtDocTitle = field(fraDocInfo, "txtDocTitle", "Document Title:", 3);
    txtDocSavedAs = field(fraDocInfo, "txtDocSavedAs", "Saved as:", 4);
    txtDocFileName = field(fraDocInfo, "txtDocFileName", "Document File Name:", 5);
    txtDocDateAdded = field(fraDocInfo, "txtDocDateAdded", "Date Document Added:", 6);
    txtDocDateOfExam = field(fraDocInfo, "txtDocDateOfExam", "Date of Exam:", 7);
    chkDocPrinted = new QCheckBox("Printed", fraDocInfo);
    chkDocPrinted->setObjectName("chkDocPrinted");
    // Continues the grid as row 8, at y 292, within the frame's height of 360.
    chkDocPrinted->setGeometry(165, 52 + 8 * 30, 200, 24);
    chkDocPrinted->setEnabled(false);
}
