#pragma once
// The about box: the manager's name and version, and on a click on the logo
// the versions of the components it uses for images, scanning and printing.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vault {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
    // The version line the main window's load sets ("Version 5.0.3").
    static void setVersionLine(const QString& text);
    static QString versionLine();
    void imgKZVLogo_Click();

    QLabel* imgKZVLogo = nullptr;
    QLabel* lblLogoName = nullptr;
    QLabel* lblLogoVersion = nullptr;
    QPlainTextEdit* txtDetails = nullptr;
    QPushButton* cmdClose = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace vault
