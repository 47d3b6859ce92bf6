#pragma once
// The browser the style and letterhead editors show their pages in: a
// QTextBrowser on a local HTML file and the style sheet it links. No script
// runs. The pages' few script calls are recognised and answered here instead:
//  - a link "JAVASCRIPT:SetStatus('3')" sets the status text to "Edit:3" and
//    then back to "" (two statusTextChanged signals);
//  - a call ChangeTitle('7') (from a radio button's onclick or the body's
//    OnLoad) sets the title to "7" (titleChanged);
//  - radio buttons and check boxes show as clickable marks; a click marks the
//    one clicked (unmarking the others of its group) and runs its onclick.
// Loading a page sets its <TITLE> as the title, then runs the body's OnLoad.
#include <QList>
#include <QString>
#include <QTextBrowser>

namespace browser {

class Browser : public QTextBrowser {
    Q_OBJECT
public:
    explicit Browser(QWidget* parent = nullptr);

    // Shows a local file (a path or a file URL). False, and the page kept, for
    // anything that is not a readable local file.
    bool navigate(const QString& pathOrUrl);
    // Reads the shown file again (after it was rewritten).
    void refresh();

    QString location() const { return mPath; }
    QString title() const { return mTitle; }
    QString statusText() const { return mStatus; }

    // Runs one script call of the kinds above ("ChangeTitle('7');"); unknown
    // calls do nothing. Returns whether the call was recognised.
    bool runScript(const QString& script);
    // Clicks the n-th radio button or check box of the page (0-based), as a
    // user's click on its mark does.
    void clickInput(int index);
    int inputCount() const { return int(mInputs.size()); }
    bool inputChecked(int index) const;
    QString inputValue(int index) const;

    // Local files only, relative names beside the page: never the network.
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    void titleChanged(const QString& title);
    void statusTextChanged(const QString& text);
    void documentComplete(const QString& path);

private:
    struct Input {
        QString type;  // "radio" or "checkbox"
        QString name;
        QString value;
        QString onclick;
        bool checked = false;
    };
    void onAnchor(const QUrl& url);
    void render();
    void setTitle(const QString& title);
    void setStatus(const QString& text);

    QString mPath;
    QString mSource;    // the page with scripts removed and inputs replaced by markers
    QString mOnLoad;
    QString mTitle;
    QString mStatus;
    QList<Input> mInputs;
};

}  // namespace browser
