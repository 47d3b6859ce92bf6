#pragma once
// The splash form. Its timer runs one start-up step per request (StartMode):
// 1 replaces the splash by the log-on form, 2 loads the main window after a
// log-on, 3 is the about box, 4 ends the program. Requesters set StartMode,
// the status text and the timer interval, then show the form.
#include <QDialog>
#include <QPointer>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;
class QTimer;

class frmAvelline : public QDialog {
    Q_OBJECT
public:
    // The loaded form, loading it (and running its load) when it is not.
    static frmAvelline* instance();
    static bool isLoaded();
    // Unloads the form: it is hidden, any modal run of it ends, and it goes.
    static void unload();

    QString getName() const { return QStringLiteral("frmAvelline"); }

    // What the next firing of timAbout does.
    int StartMode = 0;
    // Starts timAbout with the interval (ms); 0 stops it.
    void setTimAboutInterval(int ms);

    QLabel* Picture3 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* lblLoader = nullptr;
    QPushButton* cmdOK = nullptr;
    QFrame* picDiagnostics = nullptr;
    QLabel* picLogo = nullptr;
    QTextEdit* txtStatus = nullptr;
    QPushButton* cmdClose = nullptr;
    QTimer* timAbout = nullptr;

    // The six lines of the diagnostics panel.
    static QString diagnosticsText();

public slots:
    void timAbout_Timer();
    void showDiagnostics();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

private:
    explicit frmAvelline(QWidget* parent = nullptr);
    void Form_Load();
    static QPointer<frmAvelline>& slot();
};
