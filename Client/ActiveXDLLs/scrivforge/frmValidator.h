#pragma once
// The library validator's window: three check buttons, the findings with
// their places, and the name being checked. The checks are LibraryValidator's.
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPair>

#include "Connection.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class LibraryValidator;

class frmValidator : public QDialog {
    Q_OBJECT
public:
    // The connection the checks read; null takes the customizer's own.
    explicit frmValidator(QWidget* parent = nullptr, platform::db::ConnectionPtr connection = nullptr);
    ~frmValidator() override;

    QPushButton* CMDCheck;    // "Validate &Insertables"
    QPushButton* CMDClasss;   // "Validate &Classes"
    QPushButton* CMDValList;  // "Validate &User Field Values"
    QPushButton* CMDExit;     // "&Close"
    QTableView* LST;          // result lines and their places
    QLabel* LBL;              // the name being checked
    QLabel* Label1;

    void CMDCheck_Click();
    void CMDClasss_Click();
    void CMDValList_Click();
    void CMDExit_Click();
    void LST_Click(int row);

    // The result lines and places as shown.
    QStringList resultLines() const;
    QStringList resultPlaces() const;
    bool isRunning() const { return mRunning; }
    // Run from the check's pumping, after the events (tests press Close there).
    std::function<void()> onPump;
    // How often a running check lets window events run (tests shorten it).
    int pumpIntervalMs = 100;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    enum class Which { Insertables, Classes, Values };
    void runCheck(Which which, const QString& statusText);
    void vShowStatus(const QString& text);
    void vStopValidation();
    void flush();
    platform::db::Connection* connection() const;

    platform::db::ConnectionPtr mConnection;
    QStandardItemModel* mModel;
    QList<QPair<QString, QString>> mPending;
    QElapsedTimer mPumpClock;
    QString mPendingStatus;
    bool mStopRequest = false;
    bool mRunning = false;
};
