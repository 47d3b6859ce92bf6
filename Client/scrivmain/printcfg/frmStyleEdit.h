#pragma once
// "Edit Styles": the styles of one document type on the style list page; the
// style picked there is edited in the single-style editor.
#include <QDialog>

class QComboBox;
class QLabel;
class QMenuBar;
class QAction;
class QPushButton;
class QStatusBar;
namespace browser {
class Browser;
}

class frmStyleEdit : public QDialog {
    Q_OBJECT
public:
    explicit frmStyleEdit(QWidget* parent = nullptr);
    // Shows the styles of the type modally; true when a style was saved.
    bool EditStyles(int docType);
    // The factory's form: a new window for the type, true in changed when a style was saved.
    static void EditStyles(int docType, bool& changed, QWidget* parent);

    void EnableButtons(const QString& number);
    void cboDocType_Click();
    void cmdStyle_Click(int index);
    void mnuFileItems_Click(int index);

    int docType() const { return mDocType; }
    QString selectedStyle() const { return mSelected; }

    QLabel* lblStdMargin = nullptr;
    QComboBox* cboDocType = nullptr;
    browser::Browser* WebBrowser1 = nullptr;
    QPushButton* cmdStyle[5] = {};
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QMenuBar* menu = nullptr;
    QAction* mnuFileItems_0 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int r) override;

private:
    void onTitleChanged(const QString& title);
    // The least size that shows the list, a part of the browser and the buttons whole.
    void setContentMinimum();
    void unloadSteps();

    int mDocType = 1;
    QString mSelected;
    bool mChanged = false;
    bool mLoading = false;
    bool mUnloaded = false;
};
