#pragma once
// "Edit Document Footer": the footer text and its line of a configuration, and
// the "PageFooter" style of its document type.
#include <QDialog>

class QCheckBox;
class QFrame;
class QPlainTextEdit;
class QPushButton;

class frmEditFooter : public QDialog {
    Q_OBJECT
public:
    explicit frmEditFooter(QWidget* parent = nullptr);
    // Edits modally; the first two come back as the user left them.
    void EditFooter(bool& lineFlag, QString& footerText, bool& changed, int docType);
    void cmdEditFooterStyle_Click();

    QCheckBox* chkLine = nullptr;
    QFrame* Line1 = nullptr;
    QPlainTextEdit* txtFooter = nullptr;
    QPushButton* cmdEditStyle = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdHelp = nullptr;

private:
    void markChange();
    int mDocType = 0;
    bool mLine = false;
    QString mText;
    bool mChanged = false;
};
