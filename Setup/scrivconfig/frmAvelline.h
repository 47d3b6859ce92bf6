#pragma once
// The splash shown while the wizard starts; after 1.5 s it opens the welcome page.
#include <QDialog>

class QLabel;
class QTimer;

class frmAvelline : public QDialog {
    Q_OBJECT
public:
    static frmAvelline* load();
    static frmAvelline* instance();
    QLabel* lblLoader = nullptr;
    QTimer* timAbout = nullptr;
    void timAbout_Timer();

private:
    explicit frmAvelline(QWidget* parent = nullptr);
};
