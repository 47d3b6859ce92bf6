#pragma once
// The process-wide holder of the main database connection and of the flags the
// main window and its editors share. One instance, gVars, is made anew by each
// successful log-on.
#include <QPointer>
#include <QString>

#include "Connection.h"

class QWidget;

class CKZVVars {
public:
    CKZVVars() = default;

    // The main database connection; nothing until the log-on sets it.
    platform::db::ConnectionPtr Connection() const { return mConnection; }
    // Keeps the connection; an open one makes the holder valid for good.
    void setConnection(const platform::db::ConnectionPtr& cn);

    // False until an open connection was set; never goes back to False.
    bool IsValidConnection() const { return mIsValidConnection; }

    // -1 around changes the program itself makes to controls, so that their
    // change handlers can tell them from the user's.
    short SystemAction() const { return mSystemAction; }
    void setSystemAction(short value) { mSystemAction = value; }

    // The main window's print-preview surface, and the name of its current use.
    QWidget* VSView() const;
    void setVSView(QWidget* view);
    QString VSViewArea() const { return mVSViewArea; }
    void setVSViewArea(const QString& area) { mVSViewArea = area; }

private:
    platform::db::ConnectionPtr mConnection;
    bool mIsValidConnection = false;
    short mSystemAction = 0;
    QPointer<QWidget> mVSView;
    QString mVSViewArea;
};
