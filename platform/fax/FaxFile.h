#pragma once
// The fax file: a text file laid out on a preview surface (Letter, a
// fixed-pitch font, long lines wrapped), each page imaged and written with
// libtiff as TIFF Class F: 1 bit, 1728 pixels wide, 204 x 196 dpi, CCITT
// Group 3, one directory per page. Each page carries the header line built
// from the header format ("|" splits left, centre and right; %u subject,
// %r recipient, %y number, %s sender company, %m sender fax number, %c page,
// %p pages, %d date, %t time).
#include <QDateTime>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>

namespace fax {

struct HeaderFields {
    QString subject;
    QString recipient;
    QString number;
    QString senderCompany;
    QString senderFax;
};

QString expandHeader(const QString& format, const HeaderFields& f, int page, int pages, const QDateTime& when);

// One cell of a page's header: where it goes on the page image and its text,
// shortened with "..." to fit.
struct HeaderCell {
    QRect rect;
    QString text;
    int alignment = 0;
};
// The cells of an expanded header on a page image of the given width: the
// left and right cells share the first line (the right one keeps its length,
// up to half the line), the centre cell has the second line to itself.
QList<HeaderCell> layoutHeader(const QString& expanded, const QFont& font, int pageWidth);
// The font the header is drawn with.
QFont headerFont();
// Writes the fax file; the page count in `pages`. False with `error` on failure.
bool writeFaxFile(const QString& textFile, const QString& faxFile, const QString& headerFormat,
                  const HeaderFields& fields, const QDateTime& when, int* pages, QString* error);

}  // namespace fax
