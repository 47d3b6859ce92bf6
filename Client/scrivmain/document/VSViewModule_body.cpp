// Body items and pictures: the headings and lines of one text piece, and the
// pictures its tags name.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "Globals.h"
#include "PreviewControl.h"
#include "SQLData.h"
#include "document/CLoadedDoc.h"
#include "document/VSViewModule.h"
#include "mainModule_files.h"
#include "modLogs.h"
#include "settings.h"
#include "startup/CKZVVars.h"
#include "ui.h"

using preview::PreviewControl;
using preview::PreviewError;

namespace {
const QChar kBodySection(0x00A7);
const QChar kBodyAccent(0x00B4);
const QChar kOpen(0x00AB);
const QChar kClose(0x00BB);

// The attachments folder of this machine's installation; empty when none is set.
QString attachmentsFolder()
{
    // Read quietly: a machine without the setting reads pictures from the shared folder only.
    QString folder;
    return platform::settings::machineGet("Scrivana", "AttachmentsDirectory", folder) ? folder : QString();
}

// A stored picture name as a file, read only from the shared data folder and
// the attachments folder: relative names lie in the shared data folder (and
// may not climb out of it); a full path (stored by earlier versions) must lie
// inside one of the two. Empty for anything else.
QString picturePath(const QString& stored)
{
    const QString name = QString(stored).replace('\\', '/');
    if (QDir::isRelativePath(name))
        return pathInsideFolder(gSharedDir, name);
    const QString path = QDir::cleanPath(name);
    const QString attachments = attachmentsFolder();
    if (fileInsideFolder(path, gSharedDir) || (!attachments.isEmpty() && fileInsideFolder(path, attachments)))
        return path;
    vErrorLog("VSViewModule: the picture " + stored + " lies outside the shared data and attachments folders; it is not read.");
    return QString();
}

// The end of the line that holds position p: its line break, or the end of the text.
int lineEnd(const QString& text, int p)
{
    int end = static_cast<int>(text.size());
    for (const QChar c : {QChar('\r'), QChar('\n')}) {
        const int at = text.indexOf(c, p);
        if (at >= 0 && at < end)
            end = at;
    }
    return end;
}

// Whether a heading in its whole form begins at p: the section sign, a blank,
// the display text, an acute accent, the class key (no blanks), an acute
// accent and an optional "." that ends the line. The layout's own blank
// heading before loose text (a key of blanks only) is one too, whatever follows.
bool headingAt(const QString& text, int p)
{
    static const QRegularExpression form(QString(kBodySection) + " [^" + kBodySection + kBodyAccent + "\r\n]*" +
                                         kBodyAccent + "([^" + kBodySection + kBodyAccent + "\r\n]*)" +
                                         kBodyAccent + "\\.?");
    const QRegularExpressionMatch m =
        form.match(text, p, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return false;
    const QString key = m.captured(1);
    if (!key.isEmpty() && key.trimmed().isEmpty())
        return true;
    if (key.isEmpty() || std::any_of(key.begin(), key.end(), [](QChar c) { return c.isSpace(); }))
        return false;
    const int end = static_cast<int>(m.capturedEnd());
    return end == text.size() || text[end] == '\r' || text[end] == '\n';
}

// The next item heading at or after `from`, -1 when none. A section sign
// without a heading's whole form (a heading partly deleted in the compose
// window, or a sign the user typed, as in "See § 5 of Mr. O´Neil´s chart.") is
// no heading: it is printed with the text around it, so that no word is lost.
int nextHeading(const QString& text, int from, const CLoadedDoc& doc)
{
    for (int p = text.indexOf(kBodySection, from); p >= 0; p = text.indexOf(kBodySection, p + 1)) {
        if (headingAt(text, p))
            return p;
        vErrorLog("VSViewParseText: the heading " + text.mid(p, lineEnd(text, p) - p) +
                  " lacks its marks and is printed as text [DocID='" + doc.FileName() + "']");
    }
    return -1;
}

void drawPictureTag(PreviewControl* vs, const QString& tag, CLoadedDoc& doc)
{
    const int c = tag.indexOf(':');
    long n = 0;
    if (c >= 0)
        n = std::lround(tag.mid(c + 1).trimmed().toDouble());
    if (c < 0 || n == 0 || n > 32767 || n < -32768) {
        ui::MsgBox("This document references a picture tag that has been modified and therefore can't be retrieved.",
                   ui::Exclamation);
        return;
    }
    SQLData q;
    QString fileName;
    if (q.SQL(gVars->Connection(), "Select Filename from Pictures where PicNum=? and referenceID=?", 0, 0,
              {static_cast<qlonglong>(n), doc.FileName()}) &&
        !q.Eof())
        fileName = q.Data(0).toString();
    q.CloseRS();
    if (fileName.isEmpty()) {
        ui::MsgBox(QString("This document references a picture\n") + kOpen + "PIC:" + QString::number(n) + kClose +
                       "\nbut an entry in the database for this picture\ndoes not exist.",
                   ui::Exclamation);
        return;
    }
    const QString path = picturePath(fileName);
    QImage picture;
    if (path.isEmpty() || !picture.load(path)) {
        ui::MsgBox("Was not able to find image file\n" + fileName, ui::Exclamation);
        return;
    }
    try {
        vs->measurePicture(picture);
        short w = static_cast<short>(std::clamp<double>(std::lround(vs->x2() - vs->x1()), 1, 32767));
        short h = static_cast<short>(std::clamp<double>(std::lround(vs->y2() - vs->y1()), 1, 32767));
        // Fitted to the printable width and height of the page.
        short maxW = static_cast<short>(std::clamp<double>(vs->pageWidth() - vs->marginLeft() - vs->marginRight(), 1, 32767));
        short maxH = static_cast<short>(std::clamp<double>(vs->pageHeight() - vs->marginTop() - vs->marginBottom(), 1, 32767));
        vFitPictureSize(w, h, maxW, maxH);
        double W = maxW, D = maxH;
        const double bottom = vs->pageHeight() - vs->marginBottom();
        double y1 = vs->currentY() + 100;
        if (y1 + D > bottom) {
            vs->newPage();
            y1 = vs->currentY() + 100;
            if (y1 + D > bottom) {
                // Too tall even for a fresh page (below its letterhead): scaled to what is left.
                const double room = std::max(1.0, bottom - y1);
                W = W * room / D;
                D = room;
            }
        }
        const double x1 = vs->pageWidth() > 0 ? std::nearbyint(vs->pageWidth() / 2 - W / 2) : vs->marginLeft();
        vs->setRect(x1, y1, x1 + W, y1 + D);
        vs->drawPicture(picture);
        vs->setCurrentY(y1 + D);
    } catch (const PreviewError& e) {
        vErrorLog("Error in VSViewParseText: " + QString::number(e.number()) + " " + e.description());
    }
}
}  // namespace

void vFitPictureSize(short& width, short& height, short& maxWidth, short& maxHeight)
{
    if (!(height < maxHeight && width < maxWidth)) {
        if (width > maxWidth) {
            const float r = static_cast<float>(maxWidth) / static_cast<float>(width);
            height = static_cast<short>(std::nearbyint(height * r));
            width = maxWidth;
        }
        if (height > maxHeight) {
            const float r = static_cast<float>(maxHeight) / static_cast<float>(height);
            width = static_cast<short>(std::nearbyint(width * r));
            height = maxHeight;
        }
    }
    maxWidth = width;
    maxHeight = height;
}

void VSViewParseText(const QString& text, CLoadedDoc& doc)
{
    PreviewControl* vs = currentVSView();
    if (!vs)
        return;
    try {
        const int len = static_cast<int>(text.size());
        QString name;
        int e = -1;  // the heading's opening accent; -1 for none
        const int p = nextHeading(text, 0, doc);
        if (p >= 0) {
            vWriteStyledText(vs, text.left(p), "ItemContent");
            const int s = std::min(p + 2, len);
            int a = text.indexOf(kBodyAccent, s);
            if (a < 0)
                a = len;
            const QString heading = text.mid(s, a - s);
            if (heading.startsWith("end")) {
                e = -1;
                name.clear();
            } else {
                e = a;
                name = heading.size() >= 4 ? heading.left(heading.size() - 3).trimmed() : QString("end");
            }
        }
        for (int guard = 0; guard <= len; ++guard) {
            if (doc.DocType == 1 && !name.isEmpty())
                vWriteStyledText(vs, name, "ItemHeader");
            // Without any heading the whole text is content: an accent in it is no heading's mark.
            const int closing = p < 0 ? -1 : text.indexOf(kBodyAccent, e + 1);
            int start = closing >= 0 ? closing + 1 : 0;
            if (closing >= 0 && start < len && text[start] == '.')
                ++start;
            const int next = p < 0 ? -1 : nextHeading(text, start, doc);
            // The content runs to the next heading (less the line break before it), or to the end of the text.
            int stop = next < 0 ? len : next;
            if (next > start && (text[next - 1] == '\n' || text[next - 1] == '\r'))
                --stop;
            QString content = text.mid(start, std::max(0, stop - start));
            if (doc.DocType == 1 && !name.isEmpty() && content.startsWith("\r\n"))
                content = content.mid(2);
            for (QString line : content.split("\r\n")) {
                while (line.endsWith('\r') || line.endsWith('\n'))
                    line.chop(1);
                QStringList tags;
                for (int o = line.indexOf(kOpen); o >= 0; o = line.indexOf(kOpen)) {
                    const int cl = line.indexOf(kClose, o);
                    const int end = cl < 0 ? static_cast<int>(line.size()) : cl + 1;
                    tags << line.mid(o + 1, (cl < 0 ? end : cl) - o - 1).trimmed();
                    line = line.left(o) + line.mid(end);
                }
                if (line.trimmed().isEmpty())
                    vs->writeParagraph("\t");
                else
                    vWriteStyledText(vs, line, "ItemContent");
                for (const QString& t : tags)
                    drawPictureTag(vs, t, doc);
            }
            if (next < 0)
                break;
            const int s = std::min(next + 2, len);
            int a = text.indexOf(kBodyAccent, s);
            if (a < 0)
                a = len;
            const QString heading = text.mid(s, a - s);
            name = heading.size() > 3 ? heading.trimmed() : QString("end");
            e = a;
            if (name == "end")
                break;
        }
    } catch (const PreviewError& err) {
        vErrorLog("Error in VSViewParseText: " + QString::number(err.number()) + " " + err.description());
    }
}
