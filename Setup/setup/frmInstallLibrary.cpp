/*
 * Shows a small fixed window while one specialty library is installed, and turns the updater's
 * signals into label text, progress steps and log lines. DoUpdate creates the CKZVDBUpdate object,
 * connects its signals, hands over the library's values, checks the database path and only then
 * starts UpdateLibrary. The mUpdate_ handlers run inside the updater's calls, so they repaint the
 * window themselves. Every way out of the window ends in Form_Unload, which does its work once,
 * and DoUpdate itself unloads the window before it returns.
 */
#include "frmInstallLibrary.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMovie>
#include <QProgressBar>
#include <QScreen>
#include <QStyle>
#include <climits>
#include <exception>

#include "CKZVDBUpdate.h"
#include "SetupList.h"
#include "setupModule.h"
#include "ui.h"

namespace {
// 6720 by 1935 twips at 15 twips a pixel.
constexpr int kWidth = 448;
constexpr int kHeight = 129;

// Jet's and ADO's numbers for what can go wrong before the install starts.
constexpr long kErrFileNotFound = 3024;
constexpr long kErrPathAccess = 75;
constexpr long kErrProvider = -2147467259;
}  // namespace

frmInstallLibrary::frmInstallLibrary(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmInstallLibrary");
    setWindowTitle("Installing Scrivana Libraries.....");
    // Fixed single border, no minimize, maximize or close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kWidth, kHeight);

    // Each child gets this window as its parent, so Qt deletes it along with the window.
    lblInstalling = new QLabel("Installing the Library.", this);
    lblInstalling->setObjectName("lblInstalling");
    Animation1 = new QLabel(this);
    Animation1->setObjectName("Animation1");
    Animation1->setAlignment(Qt::AlignCenter);
    Animation1->setFixedHeight(32);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setFixedHeight(14);
    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");
    lblMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Room for two lines, since mUpdate_SendMessage shows the previous message above the new one.
    lblMessage->setMinimumHeight(2 * lblMessage->fontMetrics().lineSpacing());
    Picture1 = new QLabel(this);
    Picture1->setObjectName("Picture1");
    Picture1->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32));
    Picture2 = new QLabel(this);
    Picture2->setObjectName("Picture2");
    Picture2->setPixmap(style()->standardIcon(QStyle::SP_FileDialogContentsView).pixmap(32, 32));

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(2);
    grid->addWidget(lblInstalling, 0, 0, 1, 3);
    grid->addWidget(Picture2, 1, 0);
    grid->addWidget(Animation1, 1, 1);
    grid->addWidget(Picture1, 1, 2);
    grid->addWidget(ProgressBar1, 2, 0, 1, 3);
    grid->addWidget(lblMessage, 3, 0, 1, 3);
    // Only the middle column takes spare width, which keeps the two pictures at the edges.
    grid->setColumnStretch(1, 1);

    // Runs last because it needs Animation1. It also looks for the clip, so gDebugging and
    // gLibraryFolder must be set before the window is constructed.
    Form_Load();
}

frmInstallLibrary::~frmInstallLibrary()
{
    // Covers a window destroyed without being closed or unloaded. The labels still exist here, as
    // the QWidget base deletes its children later.
    Form_Unload();
}

QString frmInstallLibrary::clipPath() const
{
    // DoUpdate picks the folder of the library database by the same expression; the two must stay
    // in step.
    const QString folder = gDebugging && !gLibraryFolder.isEmpty() ? gLibraryFolder : QDir::currentPath();
    // The working clip; an animation of ours may come as a GIF instead.
    for (const char* name : {"working.avi", "working.gif"}) {
        const QString path = setuplist::findFileNoCase(folder, QString::fromLatin1(name));
        if (!path.isEmpty() && setuplist::pathStaysInside(folder, path))
            return path;
    }
    return {};
}

void frmInstallLibrary::Form_Load()
{
    // On an available area of 1920 by 1040 at the origin the centre is (959, 519), so the window
    // goes to (735, 455). Without a screen the position is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(kWidth / 2, kHeight / 2));
    repaint();
    // Without a clip, or with one that cannot be played here, the window simply
    // shows no animation: the install does not depend on it.
    const QString path = clipPath();
    if (!path.isEmpty()) {
        // mClip is set only for a clip that plays, which is why Form_Unload tests it before
        // stopping.
        auto* movie = new QMovie(path, QByteArray(), this);
        if (movie->isValid()) {
            Animation1->setMovie(movie);
            movie->start();
            mClip = movie;
        } else {
            delete movie;
        }
    }
    repaint();
}

void frmInstallLibrary::Form_Unload()
{
    // closeEvent, unload and the destructor can all come here for the same window; without the
    // flag the transcript would get its entry more than once.
    if (mUnloaded)
        return;
    mUnloaded = true;
    if (mClip)
        mClip->stop();
    // Gives the cursor back if the window goes while the hourglass is still on; otherwise this
    // call does nothing.
    setHourglass(false);
    mUpdate.reset();
    // The window's last state, for whoever reads the transcript of a scripted run.
    ui::recordTranscript("Form", windowTitle(), lblInstalling->text() + "\n" + lblMessage->text(), {}, QString());
}

void frmInstallLibrary::closeEvent(QCloseEvent* event)
{
    Form_Unload();
    event->accept();
}

void frmInstallLibrary::unload()
{
    // Hiding a window raises no close event, so Form_Unload has to be called directly.
    hide();
    Form_Unload();
}

void frmInstallLibrary::setHourglass(bool on)
{
    // Qt keeps override cursors on a stack, and each one set needs exactly one restore. Comparing
    // with mHourglass keeps the calls paired however often the same state is asked for. Without a
    // QApplication there is no cursor to change.
    if (on == mHourglass || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    mHourglass = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void frmInstallLibrary::vResetProgress()
{
    ProgressBar1->setValue(0);
    ProgressBar1->setMinimum(0);
}

void frmInstallLibrary::IncrementProgress()
{
    // Stops at the maximum, so surplus steps from the updater do no harm.
    if (ProgressBar1->maximum() > ProgressBar1->value())
        ProgressBar1->setValue(ProgressBar1->value() + 1);
    // Letting events through only at multiples of 50 keeps the window responsive without paying
    // for it at each step.
    if (ProgressBar1->value() % 50 == 0)
        QCoreApplication::processEvents();
}

bool frmInstallLibrary::DoUpdate(const QString& ProgramDir, const QString& Specialty, float Version,
                                 const QString& Stubname, const QString& Industry, const QString& DestDB)
{
    bool result = false;
    mSpecialty = Specialty;
    // Failure state belongs to one run. It is not cleared at the end, so it outlives the updater,
    // which unload destroys.
    mErrorsReported = 0;
    mLastFailure.clear();
    mPreviousMessage.clear();
    // Records and logs a failure found here. It neither throws nor raises mErrorsReported, which
    // counts only what the updater reports; `result` simply stays false.
    auto fail = [this](long number, const QString& description) {
        mLastFailure = "Error in frmQuillstack.DoUpdate: " + QString::number(number) + " " + description;
        vLogMessage(mLastFailure);
    };
    try {
        setHourglass(true);
        vResetProgress();
        mUpdate = std::make_unique<CKZVDBUpdate>();
        CKZVDBUpdate* u = mUpdate.get();
        // Direct connections run the handlers at the moment of the signal, not when control
        // returns to the event loop, which would be after the install. They are made before the
        // values are set, so signals sent by the setters arrive too.
        connect(u, &CKZVDBUpdate::OnValidLibraryDefinition, this,
                &frmInstallLibrary::mUpdate_OnValidLibraryDefinition, Qt::DirectConnection);
        connect(u, &CKZVDBUpdate::ProgressBarMax, this, &frmInstallLibrary::mUpdate_ProgressBarMax,
                Qt::DirectConnection);
        connect(u, &CKZVDBUpdate::OnProgress, this, &frmInstallLibrary::mUpdate_OnProgress, Qt::DirectConnection);
        connect(u, &CKZVDBUpdate::SendMessage, this, &frmInstallLibrary::mUpdate_SendMessage, Qt::DirectConnection);
        connect(u, &CKZVDBUpdate::SystemException, this, &frmInstallLibrary::mUpdate_SystemException,
                Qt::DirectConnection);
        connect(u, &CKZVDBUpdate::OnFinishLibraryUpdate, this, &frmInstallLibrary::mUpdate_OnFinishLibraryUpdate,
                Qt::DirectConnection);

        u->setLibSpecialty(Specialty);
        u->setLibIndustry(Industry);
        // Goes over as text in its shortest form: a list file's "1.000" arrives as "1".
        u->setVersionNumber(setuplist::versionText(Version));
        u->setStubName(Stubname);
        u->setResultDB(DestDB);

        // The library database lies in the library's folder, named after the stub.
        const QString folder = gDebugging && !gLibraryFolder.isEmpty() ? gLibraryFolder : QDir::currentPath();
        const QString fileName = Stubname + ".mdb";
        QString libraryDb = setuplist::findFileNoCase(folder, fileName);
        // With no match the expected path is still built, so that the message below can name the
        // missing file.
        if (libraryDb.isEmpty())
            libraryDb = QDir(folder).absoluteFilePath(fileName);
        libraryDb = QFileInfo(libraryDb).absoluteFilePath();
        QString why;
        // The order decides which reason is logged. setLibraryDB is reached only with a plain stub
        // name, a path inside the folder and a file that exists.
        if (!setuplist::isPlainStubName(Stubname, &why)) {
            fail(kErrPathAccess, "Refused: " + why);
        } else if (!setuplist::pathStaysInside(folder, libraryDb)) {
            fail(kErrPathAccess, "Refused: the library database " + libraryDb + " lies outside the library's folder " +
                                     QDir::cleanPath(folder));
        } else if (!QFileInfo(libraryDb).isFile()) {
            fail(kErrFileNotFound, "Could not find file '" + libraryDb + "'.");
        } else if (!u->setLibraryDB(libraryDb)) {
            fail(kErrProvider, u->lastPutError());
        } else {
            u->setLogFileName(ProgramDir + "/dblog.txt");
            // On false, mLastFailure is not set here: it holds what mUpdate_SystemException last
            // stored, or stays empty if that was never called.
            if (u->UpdateLibrary())
                result = true;
            else
                vLogMessage("Errors were reported updating Library " + Specialty + " (" + Stubname +
                            ") from frmQuillstack.DoUpdate.");
        }
    } catch (const std::exception& e) {
        // The exception ends here, so the cursor and the window below are cleaned up after it as
        // well.
        fail(0, QString::fromLocal8Bit(e.what()));
    }
    setHourglass(false);
    // Destroys the updater through Form_Unload; `u` must not be used after this.
    unload();
    return result;
}

void frmInstallLibrary::mUpdate_OnValidLibraryDefinition()
{
    // The texts below come from the updater, which is gone once Form_Unload has run.
    if (!mUpdate)
        return;
    vLogMessage("The following Library tables were found with Specialty Library " + mUpdate->LibSpecialty() +
                ": \r\n" + mUpdate->GetStringOfLibraryTables());
    lblInstalling->setText("Installing Library " + mUpdate->LibSpecialty() + ".... please wait...");
    repaint();
    lblInstalling->repaint();
    QCoreApplication::processEvents();
}

void frmInstallLibrary::mUpdate_ProgressBarMax(long Count)
{
    // The limit is tested before adding one, so the sum cannot overflow. The extra step keeps the
    // bar short of full until the install finishes: for a Count of 200 the maximum is 201.
    const long max = Count >= long(INT_MAX) ? long(INT_MAX) : Count + 1;
    ProgressBar1->setMinimum(0);
    // A negative Count ends as 0; with minimum and maximum both 0, Qt shows a busy bar instead of
    // a share done.
    ProgressBar1->setMaximum(int(max < 0 ? 0 : max));
    ProgressBar1->setValue(0);
}

void frmInstallLibrary::mUpdate_OnProgress()
{
    IncrementProgress();
}

// A message wider than the window (a long path) is shortened in its middle on
// screen; the log keeps it whole.
QString frmInstallLibrary::shownLine(const QString& message) const
{
    return lblMessage->fontMetrics().elidedText(message, Qt::ElideMiddle, lblMessage->contentsRect().width());
}

void frmInstallLibrary::mUpdate_SendMessage(const QString& thsMsg)
{
    // mPreviousMessage must be replaced only after this line, or both lines would show the same
    // text. The first message of a run has an empty line above it.
    lblMessage->setText(shownLine(mPreviousMessage) + "\n" + shownLine(thsMsg));
    lblMessage->repaint();
    vLogMessage(thsMsg);
    mPreviousMessage = thsMsg;
}

void frmInstallLibrary::mUpdate_SystemException(const QString& thsErr)
{
    ++mErrorsReported;
    mLastFailure = thsErr;
    // Takes the place of both lines, but mPreviousMessage is left alone, so the next ordinary
    // message appears below the last ordinary one and not below this error.
    lblMessage->setText(shownLine(thsErr));
    lblMessage->repaint();
    vLogMessage(thsErr);
}

void frmInstallLibrary::mUpdate_OnFinishLibraryUpdate()
{
    lblInstalling->setText("Finished installing Library " + mSpecialty);
    // Fills what is left of the bar: from 180 with a maximum of 201 it takes 21 steps. Going
    // through IncrementProgress lets events through on the way, here at 200.
    for (int i = ProgressBar1->value(); i <= ProgressBar1->maximum() - 1; ++i)
        IncrementProgress();
    // The cursor returns as soon as the updater reports the end; the later call in DoUpdate then
    // finds nothing to do.
    setHourglass(false);
}
