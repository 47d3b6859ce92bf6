#pragma once
// "Mandatory Fields": pairs the mandatory patient fields with columns of an
// outside table that lacks them under their own names, then the outside
// table's remaining columns with patient fields the program already knows.
// The result is the generator's final field list.
#include <QDialog>
#include <QList>
#include <QMetaObject>
#include <QStringList>

#include "fieldStructure.h"

class CKZVDBUpdate;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

class frmMatchMandatory : public QDialog {
    Q_OBJECT
public:
    explicit frmMatchMandatory(QWidget* parent = nullptr);
    ~frmMatchMandatory() override;
    // The window while it is shown (tests and unattended runs find it here).
    static frmMatchMandatory* instance();

    QListWidget* lstMissedMandatory = nullptr;
    QListWidget* lstNewExternalFlds = nullptr;
    QTableWidget* grid1 = nullptr;
    QLabel* lblInstruction = nullptr;
    QPushButton* cmdMatchOK = nullptr;
    QPushButton* cmdGODB = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdExplanation = nullptr;
    QPushButton* cmdHelp = nullptr;

    // The wizard's generator; its messages show in boxes while the window is open.
    void setMyUpdate(CKZVDBUpdate* update);
    // The outside table's column names, in the table's order.
    void setOutsideFields(const QStringList& names) { mOutsideFields = names; }
    bool checkMandatoryMatches();
    bool checkOtherMatches();
    void showMessage(short message);
    void loadGridLists();
    void loadNonMandatory();
    // Fills the window and shows it modally; returns when it closes. True when
    // both phases were accepted (the field editor has then been brought up).
    bool display();

    short mandatoryDone() const { return mMandatoryDone; }
    bool changeMade() const { return mChangeMade; }

    void lstMissedMandatory_Click();
    void lstNewExternalFlds_Click();
    void cmdMatchOK_Click();
    void cmdGODB_Click();
    void cmdCancel_Click();

signals:
    // "Clo&se" after both phases: the wizard brings up its field editor.
    void matchingDone();

protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void selectRow(int row);
    void disconnectUpdate();
    void scheduleScriptedEntry();
    void runScriptedEntry();
    QString cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);

    CKZVDBUpdate* mUpdate = nullptr;
    QList<QMetaObject::Connection> mUpdateConnections;
    QStringList mOutsideFields;
    short mMandatoryDone = 0;
    bool mChangeMade = false;
    bool mScriptScheduled = false;
    bool mAccepted = false;
    // For each mandatory row, the position of the outside field chosen for it (-1: none yet).
    QList<int> mChoices;
};
