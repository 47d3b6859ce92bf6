#pragma once
// Helpers shared by the preview layer's tests: the application object, words
// of a PDF with their boxes (through pdftotext -bbox), and a recorder of the
// control's events.
#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include "PreviewControl.h"

namespace previewtest {

inline QApplication& app()
{
    static int argc = 1;
    static char name[] = "test_preview";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

struct PdfWord {
    int page = 0;  // 1-based
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;  // twips
};

// Words of a PDF with their boxes, in reading order.
inline QList<PdfWord> pdfWords(const QString& pdf)
{
    QList<PdfWord> out;
    QProcess p;
    p.start("pdftotext", {"-bbox", pdf, "-"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return out;
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression pageRe("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" "
                                           "yMax=\"([0-9.]+)\">([^<]*)</word>");
    int page = 0;
    for (auto it = pageRe.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith("<page")) {
            ++page;
            continue;
        }
        PdfWord w;
        w.page = page;
        w.xMin = m.captured(1).toDouble() * 20;
        w.yMin = m.captured(2).toDouble() * 20;
        w.xMax = m.captured(3).toDouble() * 20;
        w.yMax = m.captured(4).toDouble() * 20;
        w.text = m.captured(5);
        w.text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"");
        out << w;
    }
    return out;
}

// The control's events in the order they came, with the page being written.
struct EventLog {
    QStringList events;
    void attach(preview::PreviewControl& vs)
    {
        QObject::connect(&vs, &preview::PreviewControl::StartDoc, [this] { events << "StartDoc"; });
        QObject::connect(&vs, &preview::PreviewControl::NewPage,
                         [this, &vs] { events << QString("NewPage %1").arg(vs.currentPage()); });
        QObject::connect(&vs, &preview::PreviewControl::EndPage,
                         [this, &vs] { events << QString("EndPage %1").arg(vs.currentPage()); });
        QObject::connect(&vs, &preview::PreviewControl::EndDoc, [this] { events << "EndDoc"; });
        QObject::connect(&vs, &preview::PreviewControl::Error,
                         [this, &vs] { events << QString("Error %1").arg(vs.errorNumber()); });
    }
};

}  // namespace previewtest
