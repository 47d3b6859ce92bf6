/*
 * Shows local HTML pages in a QTextBrowser without a script engine. navigate() reads a file,
 * strips its scripts, swaps radio buttons and check boxes for numbered marks in mSource and
 * records their state in mInputs; render() then turns the marks into links. A click on such a link
 * comes back through onAnchor() to clickInput(), which changes mInputs and renders again. Page
 * handlers such as onload go to runScript(), which answers two known functions by setting title or
 * status. The number in a mark is an index into mInputs, so mSource and mInputs must be rebuilt
 * together.
 */
#include "Browser.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextDocument>
#include <QUrl>

namespace browser {

namespace {
const char* InputScheme = "scrivana-input";

// Tries strict UTF-8 and, on a single bad sequence, reads the whole text as Latin-1. A lone byte
// E9 before a plain letter is invalid UTF-8, so such a file comes out with é. Stateless makes a
// sequence cut off at the end count as an error too.
QString decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

// Attributes of a tag's inside: name=value, name="value", name='value' or a bare name.
QMap<QString, QString> attributes(const QString& inside)
{
    QMap<QString, QString> out;
    static const QRegularExpression re(
        R"re(([A-Za-z_:][-A-Za-z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?)re");
    for (auto it = re.globalMatch(inside); it.hasNext();) {
        const auto m = it.next();
        QString value = m.captured(2);
        if (value.isEmpty())
            value = m.captured(3);
        if (value.isEmpty())
            value = m.captured(4);
        // A bare name gets itself as value, so "type=radio checked" gives type = radio and checked
        // = checked. With an equals sign, as in value="", the value stays empty.
        if (m.capturedLength(2) == 0 && m.capturedLength(3) == 0 && m.capturedLength(4) == 0 &&
            !m.captured(0).contains('='))
            value = m.captured(1);  // a bare attribute such as "checked"
        // Names are stored in lower case, so lookups work for ONCLICK as well; of a repeated
        // attribute the last one wins.
        out.insert(m.captured(1).toLower(), value);
    }
    return out;
}
}  // namespace

Browser::Browser(QWidget* parent) : QTextBrowser(parent)
{
    // With link opening off, QTextBrowser still emits anchorClicked but loads nothing itself, so
    // onAnchor() decides about every click.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &Browser::onAnchor);
}

bool Browser::navigate(const QString& pathOrUrl)
{
    QString path = pathOrUrl;
    const QUrl url(pathOrUrl);
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (!url.scheme().isEmpty() && url.scheme().size() > 1)
        return false;  // only local files
    path.replace('\\', '/');
    QFile f(path);
    // Fails before any member is changed, so the page shown stays as it was.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    QString html = decode(f.readAll());

    // refresh() passes mPath itself as pathOrUrl, so pathOrUrl must not be read after this
    // assignment.
    mPath = QFileInfo(path).absoluteFilePath();
    mInputs.clear();
    mOnLoad.clear();

    // No script runs: script blocks go, their effects are answered here.
    static const QRegularExpression script(R"(<script\b[^>]*>.*?</script\s*>)",
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::DotMatchesEverythingOption);
    // Done before the searches below, so that tags written inside script text are not taken for
    // the page's own.
    html.remove(script);
    // A style sheet linked by a Windows-style path.
    static const QRegularExpression link(R"(<link\b[^>]*>)", QRegularExpression::CaseInsensitiveOption);
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString tag = m.captured(0);
        if (tag.contains('\\')) {
            QString fixed = tag;
            fixed.replace('\\', '/');
            // The iterator works on its own copy of the text, so html may change during the loop.
            html.replace(tag, fixed);
        }
    }
    static const QRegularExpression body(R"(<body\b([^>]*)>)", QRegularExpression::CaseInsensitiveOption);
    auto bm = body.match(html);
    // A head left open (browsers close it at the body) would swallow the page here.
    static const QRegularExpression headEnd(R"(</head\s*>)", QRegularExpression::CaseInsensitiveOption);
    if (bm.hasMatch() && !headEnd.match(html).hasMatch()) {
        html.insert(bm.capturedStart(), "</HEAD>");
        bm = body.match(html);
    }
    if (bm.hasMatch())
        mOnLoad = attributes(bm.captured(1)).value("onload");
    // Radio buttons and check boxes become marks we answer clicks on.
    static const QRegularExpression input(R"(<input\b([^>]*)>)", QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    for (auto it = input.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out += html.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QMap<QString, QString> a = attributes(m.captured(1));
        const QString type = a.value("type").toLower();
        // The text before the tag is already copied and last stands behind it, so other kinds of
        // input simply drop out of the page.
        if (type != "radio" && type != "checkbox")
            continue;
        Input in;
        in.type = type;
        in.name = a.value("name");
        in.value = a.value("value");
        in.onclick = a.value("onclick");
        in.checked = a.contains("checked");
        // The size before the append is the new input's index. The closing \x02 keeps mark 1 from
        // matching the start of mark 10.
        out += QString("\x01%1\x02").arg(mInputs.size());
        mInputs << in;
    }
    out += html.mid(last);
    mSource = out;
    render();
    // The title is known only once render() has parsed the page, and it is set before onload so
    // that a ChangeTitle there has the last word.
    setTitle(document()->metaInformation(QTextDocument::DocumentTitle));
    if (!mOnLoad.isEmpty())
        runScript(mOnLoad);
    emit documentComplete(mPath);
    return true;
}

void Browser::refresh()
{
    // Reads the file again, so the inputs return to the state the file gives them.
    if (!mPath.isEmpty())
        navigate(mPath);
}

void Browser::render()
{
    QString html = mSource;
    for (int i = 0; i < mInputs.size(); ++i) {
        const Input& in = mInputs.at(i);
        const QString mark = in.type == "radio" ? (in.checked ? QString(QChar(0x25C9)) : QString(QChar(0x25CB)))
                                                : (in.checked ? QString(QChar(0x2611)) : QString(QChar(0x2610)));
        html.replace(QString("\x01%1\x02").arg(i),
                     QString("<a href=\"%1:%2\" style=\"text-decoration:none\">%3</a>&nbsp;")
                         .arg(InputScheme)
                         .arg(i)
                         .arg(mark));
    }
    // setHtml() goes back to the top; without restoring the position, each click on a mark would
    // make the page jump.
    const int scroll = verticalScrollBar()->value();
    document()->setBaseUrl(QUrl::fromLocalFile(mPath));
    setHtml(html);
    verticalScrollBar()->setValue(scroll);
}

QVariant Browser::loadResource(int type, const QUrl& name)
{
    // Only local files: a page shown here never reaches the network.
    QUrl url = name;
    // The closing slash makes the folder itself the base: "c.css" against /a/b/ gives /a/b/c.css,
    // against /a/b it would give /a/c.css.
    if (url.isRelative())
        url = QUrl::fromLocalFile(QFileInfo(mPath).absolutePath() + "/").resolved(name);
    if (!url.isLocalFile() && !url.scheme().isEmpty() && url.scheme() != "data")
        return QVariant();
    if (url.scheme() == "data")
        return QTextBrowser::loadResource(type, name);
    QFile f(url.toLocalFile());
    if (!f.open(QIODevice::ReadOnly))
        return QVariant();
    const QByteArray bytes = f.readAll();
    // Text is decoded here so that Latin-1 files work too; other resources, such as images, are
    // handed on as raw bytes.
    if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource)
        return decode(bytes);
    return bytes;
}

// Takes a script apart at the semicolons and answers calls with at most one argument.
// "ChangeTitle('Visit'); other(1)" sets the title, skips the second call and returns true, since
// one known call is enough.
bool Browser::runScript(const QString& script)
{
    static const QRegularExpression call(R"re(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(\s*(?:'([^']*)'|"([^"]*)"|([0-9.]+))?\s*\)\s*$)re");
    bool known = false;
    for (const QString& statement : script.split(';', Qt::SkipEmptyParts)) {
        if (statement.trimmed().isEmpty())
            continue;
        const auto m = call.match(statement);
        if (!m.hasMatch())
            continue;
        const QString fn = m.captured(1);
        QString arg = m.captured(2);
        if (arg.isEmpty())
            arg = m.captured(3);
        if (arg.isEmpty())
            arg = m.captured(4);
        if (fn.compare("ChangeTitle", Qt::CaseInsensitive) == 0) {
            setTitle(arg);
            known = true;
        } else if (fn.compare("SetStatus", Qt::CaseInsensitive) == 0) {
            // As the page's own function does: the status shows for a moment, then clears.
            setStatus("Edit:" + arg);
            setStatus(QString());
            known = true;
        }
    }
    return known;
}

void Browser::clickInput(int index)
{
    if (index < 0 || index >= mInputs.size())
        return;
    Input& in = mInputs[index];
    if (in.type == "radio") {
        // The loop clears the clicked button as well, so it must be set afterwards. Buttons form a
        // group by name across the whole page.
        for (Input& other : mInputs)
            if (other.type == "radio" && other.name == in.name)
                other.checked = false;
        in.checked = true;
    } else {
        in.checked = !in.checked;
    }
    // A copy, because slots reached from runScript() may load another page and empty mInputs.
    // Rendering comes first, so they already find the new state on display.
    const QString onclick = in.onclick;
    render();
    if (!onclick.isEmpty())
        runScript(onclick);
}

// The index counts radio buttons and check boxes together, from 0 in page order; one out of range
// reads as unchecked.
bool Browser::inputChecked(int index) const
{
    return index >= 0 && index < mInputs.size() && mInputs.at(index).checked;
}

QString Browser::inputValue(int index) const
{
    return index >= 0 && index < mInputs.size() ? mInputs.at(index).value : QString();
}

void Browser::onAnchor(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == InputScheme) {
        clickInput(url.path().toInt());
    } else if (scheme == "javascript") {
        runScript(url.toString(QUrl::FullyDecoded).mid(int(qstrlen("javascript:"))));
    } else if (url.isLocalFile() || url.isRelative()) {
        // A relative link is resolved against the page's own file: "b.htm" on /a/page.htm leads to
        // /a/b.htm.
        const QUrl target = url.isRelative() ? QUrl::fromLocalFile(mPath).resolved(url) : url;
        navigate(target.toLocalFile());
    }
    // Any other address is not followed: these pages are the program's own.
}

void Browser::setTitle(const QString& title)
{
    if (title == mTitle)
        return;
    mTitle = title;
    emit titleChanged(title);
}

// Unlike setTitle(), this emits even when the text is unchanged.
void Browser::setStatus(const QString& text)
{
    mStatus = text;
    emit statusTextChanged(text);
}

}  // namespace browser
