#pragma once
// The rich-text box of the letterhead and footer editors: a QTextEdit that
// speaks in the positions of its text with CR LF between lines (a line is a
// paragraph), and reports the selection's character and paragraph attributes,
// each empty when the selection mixes values.
#include <QColor>
#include <QTextEdit>
#include <optional>

namespace pagewright {

class RichTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextEdit(QWidget* parent = nullptr);

    // The text, lines joined by "\r\n"; setting it drops every format.
    QString Text() const;
    void setText(const QString& text);

    long SelStart() const;
    void setSelStart(long start);
    long SelLength() const;
    void setSelLength(long length);
    void select(long start, long length);
    // Selects the first occurrence from the start of the text; its position, -1 when not found.
    long Find(const QString& text);
    // The line (from 0) of a position.
    long GetLineFromChar(long position) const;
    long lineCount() const;

    // The selection's attributes; empty when mixed.
    std::optional<QString> SelFontName() const;
    std::optional<double> SelFontSize() const;
    std::optional<bool> SelBold() const;
    std::optional<bool> SelItalic() const;
    std::optional<bool> SelUnderline() const;
    std::optional<bool> SelStrikeThru() const;
    std::optional<QColor> SelColor() const;
    // Qt::AlignLeft, Qt::AlignHCenter or Qt::AlignRight.
    std::optional<Qt::Alignment> SelAlignment() const;

    void setSelFontName(const QString& name);
    void setSelFontSize(double points);
    void setSelBold(bool on);
    void setSelItalic(bool on);
    void setSelUnderline(bool on);
    void setSelStrikeThru(bool on);
    void setSelColor(const QColor& color);
    void setSelAlignment(Qt::Alignment alignment);

signals:
    // The text itself changed (typing or setText), not only its formats.
    void Change();
    void MouseUp();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int toDocument(long position) const;
    long fromDocument(int position) const;
    // The character formats of the selection's characters (the first character's when empty).
    QList<QTextCharFormat> selectionFormats() const;
    QFont effectiveFont(const QTextCharFormat& format) const;
    void mergeSelection(const QTextCharFormat& format);
    void onContentsChanged();

    QString mLastText;
    // The last selection made by select(), in text positions: a selection that
    // ends on a line end cannot be told from one ending after it otherwise.
    struct Made {
        int anchor = -1, position = -1;
        long start = 0, length = 0;
    } mMade;
};

}  // namespace pagewright
