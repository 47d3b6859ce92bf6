#pragma once
// The save options: which copy a save writes besides the database row, and
// whether every save asks again.
#include <QDialog>
#include <array>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

class frmSaveOptions : public QDialog {
    Q_OBJECT
public:
    explicit frmSaveOptions(QWidget* parent = nullptr);

    // A scripted answer picks the option by its index ("0" to "4"), "Cancel"
    // cancels; "+" after the index ticks the question box, "-" unticks it.
    int exec() override;

    QGroupBox* fraSaveDialog = nullptr;
    std::array<QRadioButton*, 5> optionSaveDoc{};
    QCheckBox* chkAskEveryTime = nullptr;
    QPushButton* cmdSaveDoc = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdHelp = nullptr;

    void cmdSaveDoc_Click();
};
