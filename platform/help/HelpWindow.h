#pragma once
// The help window: our help pages in a text browser, with contents and back.
#include <QWidget>

class QPushButton;
class QTextBrowser;

namespace help {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString& folder);

    // Shows a page of the help folder, or the given text when path is empty.
    void showPage(const QString& path, const QString& html);
    QString folder() const { return mFolder; }

    QTextBrowser* txtHelp = nullptr;
    QPushButton* cmdContents = nullptr;
    QPushButton* cmdBack = nullptr;
    QPushButton* cmdClose = nullptr;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void followLink(const QUrl& url);
    void updateTitle();

    QString mFolder;
};

}  // namespace help
