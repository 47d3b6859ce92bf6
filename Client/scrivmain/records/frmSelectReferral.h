#pragma once
// The contact picker ("Contacts"): the contacts not yet linked to the current
// patient; a double click or Enter links one, "New" opens the contact editor
// for a new contact, and the "Contact" menu's "Delete" removes one from the
// database.
#include <QDialog>

class QPushButton;
class QStandardItemModel;
class QTableView;
class QWidget;
class KZVMenu;

class frmSelectReferral : public QDialog {
    Q_OBJECT
public:
    explicit frmSelectReferral(QWidget* parent = nullptr);
    ~frmSelectReferral() override;

    QTableView* ugContacts = nullptr;
    QStandardItemModel* mContacts = nullptr;
    QWidget* picButtons = nullptr;
    QPushButton* cmdNewReferral = nullptr;
    QPushButton* cmdCancel = nullptr;
    KZVMenu* SSActiveToolBars1 = nullptr;

    void ugContacts_DblClick();
    void cmdNewReferral_Click();
    void cmdCancel_Click();
    void vDeleteContact();
    // The "Contact" menu at the mouse (a right click in the grid).
    void showContactMenu();
    // True when the contacts could not be read (said by the query class): the
    // window is not shown, and the next opening reads again.
    bool readFailed() const { return mReadFailed; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void Form_Load();
    void Form_Resize();
    void Form_QueryUnload();
    void vSetupGrid();
    void vLoadContacts();
    long activeContact() const;
    bool mUnloaded = false;
    bool mReadFailed = false;
};
