/*
 * Builds the about box and, on a click, swaps its logo for the versions of the components in use.
 * The version line lives in static storage, so it can be set before any box exists; the
 * constructor copies it into a label, and a later change shows only in boxes made afterwards.
 */
#include "frmAbout.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Globals.h"
#include "Scanner.h"
#include "imaging.h"

namespace vault {

namespace {
QString& storedVersionLine()
{
    // Shown as it stands until setVersionLine has been called.
    static QString line = "Version 0.0.0";
    return line;
}

// The product mark: a page with a folded corner.
QPixmap logo()
{
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(240, 244, 250));
    p.setPen(QPen(QColor(40, 70, 120), 2));
    // The outline cuts the corner between (42,4) and (54,16); the two lines after it draw the fold
    // there.
    p.drawPolygon(QPolygon({QPoint(12, 4), QPoint(42, 4), QPoint(54, 16), QPoint(54, 60), QPoint(12, 60)}));
    p.drawLine(42, 4, 42, 16);
    p.drawLine(42, 16, 54, 16);
    // Gives four lines of text on the page, at y = 26, 34, 42 and 50.
    for (int y = 26; y <= 50; y += 8)
        p.drawLine(20, y, 46, y);
    return pm;
}
}  // namespace

void frmAbout::setVersionLine(const QString& text) { storedVersionLine() = text; }
QString frmAbout::versionLine() { return storedVersionLine(); }

frmAbout::frmAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmAbout");
    setWindowTitle("Scrivana Attachment Manager");
    imgKZVLogo = new QLabel(this);
    imgKZVLogo->setObjectName("imgKZVLogo");
    imgKZVLogo->setPixmap(logo());
    // QLabel has no clicked signal, so the click is picked up in eventFilter.
    imgKZVLogo->installEventFilter(this);
    lblLogoName = new QLabel("Scrivana Attachment Manager", this);
    lblLogoName->setObjectName("lblLogoName");
    lblLogoVersion = new QLabel(storedVersionLine(), this);
    lblLogoVersion->setObjectName("lblLogoVersion");
    txtDetails = new QPlainTextEdit(this);
    txtDetails->setObjectName("txtDetails");
    txtDetails->setReadOnly(true);
    // It shares the row with the logo, so it takes the logo's place once the one is hidden and the
    // other shown.
    txtDetails->hide();
    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* top = new QHBoxLayout;
    top->addWidget(imgKZVLogo);
    top->addWidget(txtDetails);
    auto* names = new QVBoxLayout;
    names->addWidget(lblLogoName);
    names->addWidget(lblLogoVersion);
    top->addLayout(names);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addWidget(cmdClose, 0, Qt::AlignRight);
}

void frmAbout::imgKZVLogo_Click()
{
    if (imgKZVLogo->isHidden())  // a second click: the logo is gone
        return;
    imgKZVLogo->hide();
    txtDetails->setPlainText("Image files: libtiff, version " + imaging::tiffVersion() + "\n" +
                             "Scanning: SANE, version " + imaging::saneVersion() + "\n" +
                             "Printing: Qt, version " + imaging::qtVersion() + "\n");
    txtDetails->show();
}

bool frmAbout::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == imgKZVLogo && event->type() == QEvent::MouseButtonRelease)
        imgKZVLogo_Click();
    // The click is only watched, not consumed: the label still gets it.
    return QDialog::eventFilter(watched, event);
}

}  // namespace vault
