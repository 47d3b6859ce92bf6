#pragma once
// The word processor as an automation object: an application holding the
// documents opened through it for the user. The desktop's default application
// for the file shows each document (platform/ui's OpenDocument), once the
// application is visible; a document opened while it is hidden is shown when it
// is made visible. Programs and scripts are never opened.
//
// The desktop's word processor is another program: it keeps a document open
// after this object is gone, and closing a document here only forgets it.
#include <QString>
#include <memory>
#include <vector>

namespace wordproc {

class Application;

class Document {
public:
    QString FullName() const { return mPath; }
    QString Name() const;
    // Handed to the desktop's word processor.
    bool shown() const { return mShown; }

private:
    friend class Documents;
    friend class Application;
    QString mPath;
    bool mShown = false;
};

class Documents {
public:
    // Opens a file for the user; null when it is missing or refused (lastError
    // of the application says why).
    Document* Open(const QString& path);
    int Count() const { return static_cast<int>(mDocs.size()); }
    // By position, 0 to Count() - 1; null outside.
    Document* Item(int index) const;
    // Forgets the document; its changes are the word processor's business.
    void Close(int index, bool saveChanges = false);

private:
    friend class Application;
    explicit Documents(Application* app) : mApp(app) {}
    Application* mApp;
    std::vector<std::unique_ptr<Document>> mDocs;
};

class Application {
public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    Documents& documents() { return mDocuments; }
    bool Visible() const { return mVisible; }
    // Making it visible shows every document opened so far.
    void setVisible(bool visible);
    // Closes (forgets) every document; the object opens nothing afterwards.
    void Quit();
    bool hasQuit() const { return mQuit; }
    QString lastError() const { return mError; }

private:
    friend class Documents;
    bool show(Document& doc);
    Documents mDocuments;
    bool mVisible = false;
    bool mQuit = false;
    QString mError;
};

}  // namespace wordproc
