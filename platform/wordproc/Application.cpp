/*
 * Keeps the documents opened through an application object and hands them to the desktop once that
 * object is visible. Open and setVisible both go through show, which marks a document only after
 * the desktop took it, so no Document is handed over twice. Refusals and failures leave their text
 * in the application's error. Quit is final.
 */
#include "Application.h"

#include <QFileInfo>

#include "ui.h"

namespace wordproc {

QString Document::Name() const { return QFileInfo(mPath).fileName(); }

Document* Documents::Open(const QString& path)
{
    Application& app = *mApp;
    app.mError.clear();
    if (app.mQuit) {
        app.mError = "The word processor has been closed.";
        return nullptr;
    }
    const QFileInfo fi(path);
    if (!fi.isFile()) {
        app.mError = "The file " + path + " does not exist.";
        return nullptr;
    }
    if (ui::isRefusedForOpening(path)) {
        app.mError = "For safety, programs and scripts are not opened: " + fi.fileName();
        return nullptr;
    }
    auto doc = std::make_unique<Document>();
    doc->mPath = fi.absoluteFilePath();
    // A document the desktop fails to open never joins the list; show has already set the error.
    if (app.mVisible && !app.show(*doc))
        return nullptr;
    mDocs.push_back(std::move(doc));
    return mDocs.back().get();
}

Document* Documents::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return mDocs[static_cast<size_t>(index)].get();
}

void Documents::Close(int index, bool /*saveChanges*/)
{
    if (index < 0 || index >= Count())
        return;
    // Later documents move down one index, but pointers to them stay valid, since each is held by
    // its own unique_ptr.
    mDocs.erase(mDocs.begin() + index);
}

Application::Application() : mDocuments(this) {}

Application::~Application() = default;

bool Application::show(Document& doc)
{
    QString error;
    if (!ui::OpenDocument(doc.mPath, &error)) {
        mError = error;
        return false;
    }
    doc.mShown = true;
    return true;
}

void Application::setVisible(bool visible)
{
    mVisible = visible && !mQuit;
    if (!mVisible)
        return;
    // A document that fails here stays unmarked, so the next setVisible(true) tries it again.
    for (auto& d : mDocuments.mDocs)
        if (!d->mShown)
            show(*d);
}

void Application::Quit()
{
    mDocuments.mDocs.clear();
    mVisible = false;
    mQuit = true;
}

}  // namespace wordproc
