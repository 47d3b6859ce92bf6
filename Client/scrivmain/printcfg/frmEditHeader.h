#pragma once
// "Printed Letterhead": the user's letterhead text of one document type, with
// a preview page on which each line opens its line style.
#include <QDialog>

class QGroupBox;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTimer;
namespace browser {
class Browser;
}

class frmEditHeader : public QDialog {
    Q_OBJECT
public:
    explicit frmEditHeader(QWidget* parent = nullptr);
    void alignFramesToTabStrip();
    void EditSelectedStyle(int line);
    // Edits the letterhead modally; true in changed when the text was edited or a line style changed.
    void EditHeader(bool& changed, int docType);
    // Stores the text; false (shown and logged, the form open) when it cannot.
    bool Save();
    // Writes the preview from the box now rather than when idle.
    void updatePreviewNow();

    QTabBar* TabStrip1 = nullptr;
    QGroupBox* fraTab_0 = nullptr;
    QGroupBox* fraTab_1 = nullptr;
    QPlainTextEdit* txtLetterhead = nullptr;
    QPushButton* cmdSave = nullptr;
    browser::Browser* WebBrowser1 = nullptr;
    QPushButton* cmdHelp = nullptr;
    QPushButton* cmdClose = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void loadForm();
    void onStatusText(const QString& text);
    QString boxText() const;

    int mDocType = 1;
    bool mChanged = false;
    bool mUnsaved = false;
    bool mClosing = false;
    QTimer* mPreviewTimer = nullptr;
};
