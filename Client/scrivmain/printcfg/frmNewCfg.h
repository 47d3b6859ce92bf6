#pragma once
// "New Printing Configuration": the type and name of a new configuration.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class frmNewCfg : public QDialog {
    Q_OBJECT
public:
    explicit frmNewCfg(QWidget* parent = nullptr);
    void optCfgType_Click(int index);
    void cmdCfgName_Click(int index);
    // OK closes the form only when the opener's "save" succeeded.
    void setSaveFailed() { mSaveFailed = true; }

    QRadioButton* optCfgType[3] = {};
    QLabel* lblType = nullptr;
    QLineEdit* txtName = nullptr;
    QPushButton* cmdCfgName[2] = {};

signals:
    void SendMessage(const QString& message, const QString& parameter);

private:
    int mType = 0;
    bool mSaveFailed = false;
};
