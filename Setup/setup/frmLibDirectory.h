#pragma once
// Carries the open-file dialog with which debugging mode chooses a list file.
// The window itself is never shown.
#include <QString>
#include <QWidget>

class frmLibDirectory : public QWidget {
    Q_OBJECT
public:
    explicit frmLibDirectory(QWidget* parent = nullptr);

    // The chosen list file's path; empty when cancelled.
    QString GetLibPath();
};
