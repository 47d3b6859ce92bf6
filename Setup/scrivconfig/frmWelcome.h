#pragma once
// The welcome page: greets the practice and leads into the wizard window.
#include <QDialog>

class QLabel;
class QPushButton;

class frmWelcome : public QDialog {
    Q_OBJECT
public:
    static frmWelcome* load();
    static frmWelcome* instance();
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* cmdNext = nullptr;
    QPushButton* cmdCancel = nullptr;
    void cmdNext_Click();
    void cmdCancel_Click();

protected:
    void showEvent(QShowEvent* e) override;
    // Closing the window asks as Cancel does, unless the page is being left.
    void reject() override;

private:
    explicit frmWelcome(QWidget* parent = nullptr);
    bool mScriptScheduled = false;
    bool mLeaving = false;
};
