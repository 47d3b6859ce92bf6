/*
 * Shows help pages in a text browser and keeps the user inside the help folder. A page comes in
 * through showPage, or through a clicked link that followLink checks against the folder, and
 * either way the window title is taken from the page's own title. Closing emits closed() and then
 * lets Qt delete the window, so holders of a pointer must drop it on that signal.
 */
#include "HelpWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "help.h"

namespace help {

HelpWindow::HelpWindow(const QString& folder) : QWidget(nullptr, Qt::Window), mFolder(folder)
{
    setObjectName("frmHelp");
    setAttribute(Qt::WA_DeleteOnClose);

    txtHelp = new QTextBrowser(this);
    txtHelp->setObjectName("txtHelp");
    // Links are followed by us, so that only pages of the help folder open.
    txtHelp->setOpenLinks(false);
    txtHelp->setOpenExternalLinks(false);
    txtHelp->setSearchPaths({folder});

    cmdContents = new QPushButton(tr("&Contents"), this);
    cmdContents->setObjectName("cmdContents");
    cmdBack = new QPushButton(tr("&Back"), this);
    cmdBack->setObjectName("cmdBack");
    cmdBack->setEnabled(false);
    cmdClose = new QPushButton(tr("C&lose"), this);
    cmdClose->setObjectName("cmdClose");

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdContents);
    buttons->addWidget(cmdBack);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(txtHelp, 1);

    connect(txtHelp, &QTextBrowser::anchorClicked, this, &HelpWindow::followLink);
    connect(txtHelp, &QTextBrowser::backwardAvailable, cmdBack, &QPushButton::setEnabled);
    connect(cmdBack, &QPushButton::clicked, txtHelp, &QTextBrowser::backward);
    connect(txtHelp, &QTextBrowser::sourceChanged, this, [this] { updateTitle(); });
    connect(cmdClose, &QPushButton::clicked, this, &QWidget::close);
    connect(cmdContents, &QPushButton::clicked, this, [this] {
        const Topic t = topic(-2);
        showPage(t.known ? t.path : QString(), noHelpHtml(-2));
    });
    resize(680, 560);
}

void HelpWindow::showPage(const QString& path, const QString& html)
{
    if (!path.isEmpty())
        txtHelp->setSource(QUrl::fromLocalFile(path));
    else
        txtHelp->setHtml(html);
    // setHtml emits no sourceChanged, so a text without a file would otherwise keep the previous
    // page's title.
    updateTitle();
}

void HelpWindow::followLink(const QUrl& url)
{
    // A link such as "#top" has only a fragment: it scrolls within the current page and loads
    // nothing.
    if (url.isRelative() && url.path().isEmpty()) {
        txtHelp->scrollToAnchor(url.fragment());
        return;
    }
    if (!url.scheme().isEmpty() && !url.isLocalFile())
        return;  // the help never leaves its own pages
    const QUrl target = txtHelp->source().resolved(url);
    const QFileInfo file(target.toLocalFile());
    // Canonical paths have ".." and symbolic links resolved, and are empty for a file that does
    // not exist. The added slash keeps a sibling such as "help2" from passing as part of "help".
    const QString root = QFileInfo(mFolder).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return;
    txtHelp->setSource(target);
    updateTitle();
}

void HelpWindow::updateTitle()
{
    const QString title = txtHelp->documentTitle();
    setWindowTitle(title.isEmpty() ? tr("Scrivana Help") : title);
}

void HelpWindow::closeEvent(QCloseEvent* event)
{
    // Emitted before the base class handles the event, while the window still exists for its
    // listeners.
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace help
