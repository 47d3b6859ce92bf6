#pragma once
// The info tab's page: the frame "Signature" (the signing physician's name
// and the sign button) and the frame "Document Related Information".
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class InfoPage : public QWidget {
    Q_OBJECT
public:
    explicit InfoPage(QWidget* parent = nullptr);

    QGroupBox* fraSignature = nullptr;
    QLineEdit* txtPhysician = nullptr;
    QPushButton* cmdSign = nullptr;
    QLabel* lblPhysSignature = nullptr;
    QGroupBox* fraDocInfo = nullptr;
    QPushButton* cmdDocProperties = nullptr;
    QLineEdit* txtDocUser = nullptr;
    QLineEdit* txtDocPatient = nullptr;
    QLineEdit* txtDocPatientID = nullptr;
    QLineEdit* txtDocTitle = nullptr;
    QLineEdit* txtDocSavedAs = nullptr;
    QLineEdit* txtDocFileName = nullptr;
    QLineEdit* txtDocDateAdded = nullptr;
    QLineEdit* txtDocDateOfExam = nullptr;
    QCheckBox* chkDocPrinted = nullptr;
};
