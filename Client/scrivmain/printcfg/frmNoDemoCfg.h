#pragma once
// "Patient Demographics": offers to compose the first demographics list.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

class frmNoDemoCfg : public QDialog {
    Q_OBJECT
public:
    explicit frmNoDemoCfg(QWidget* parent = nullptr);
    long Selection() const { return mSelection; }
    void setSelection(long value) { mSelection = value; }
    void cmdOK_Click();
    void cmdCancel_Click();

    QCheckBox* chkDont = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    QTimer* timUnload = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int r) override;

private:
    void storeOptOut();
    long mSelection = 0;
};

// Fills the prompt procedure of mainModule with this form.
void registerNoDemoCfgPrompt();
