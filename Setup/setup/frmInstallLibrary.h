#pragma once
// The installer's progress window: hands the install to the schema library and
// shows what it reports (state line, working animation, progress bar and the
// last two messages). It has no buttons; it closes itself when the install ends.
#include <QMovie>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class CKZVDBUpdate;
class QLabel;
class QProgressBar;

class frmInstallLibrary : public QWidget {
    Q_OBJECT
public:
    explicit frmInstallLibrary(QWidget* parent = nullptr);
    ~frmInstallLibrary() override;

    // Installs the library; true when the schema library reported success.
    bool DoUpdate(const QString& ProgramDir, const QString& Specialty, float Version, const QString& Stubname,
                  const QString& Industry, const QString& DestDB);
    // One step of the progress bar.
    void IncrementProgress();
    // Closes the window and releases the schema library's object.
    void unload();

    // How many failures the schema library reported during the last install.
    int errorsReported() const { return mErrorsReported; }
    // The last failure of the last install, as its log line says it (empty when none).
    QString lastFailure() const { return mLastFailure; }
    // The working clip, when one was found and could be read.
    QMovie* clip() const { return mClip; }
    CKZVDBUpdate* update() const { return mUpdate.get(); }

    QLabel* lblInstalling = nullptr;
    QLabel* Animation1 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* lblMessage = nullptr;
    QLabel* Picture1 = nullptr;
    QLabel* Picture2 = nullptr;

public slots:
    void mUpdate_OnValidLibraryDefinition();
    void mUpdate_ProgressBarMax(long Count);
    void mUpdate_OnProgress();
    void mUpdate_SendMessage(const QString& thsMsg);
    void mUpdate_SystemException(const QString& thsErr);
    void mUpdate_OnFinishLibraryUpdate();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void vResetProgress();
    void setHourglass(bool on);
    QString shownLine(const QString& message) const;
    QString clipPath() const;

    std::unique_ptr<CKZVDBUpdate> mUpdate;
    QString mPreviousMessage;
    QString mSpecialty;
    QPointer<QMovie> mClip;
    int mErrorsReported = 0;
    QString mLastFailure;
    bool mHourglass = false;
    bool mUnloaded = false;
};
