#pragma once
// The warnings Qt writes while one of these lives, those that name an item
// view's editor among them: the view's word when a commit went on with an
// editor it had closed and deleted meanwhile. Each is still written where Qt
// writes it.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>

class QtWarnings {
public:
    QtWarnings()
    {
        seen().clear();
        previous() = qInstallMessageHandler(&QtWarnings::take);
    }
    ~QtWarnings() { qInstallMessageHandler(previous()); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    // The warnings that speak of an editor.
    static QStringList aboutEditors() { return seen().filter("editor", Qt::CaseInsensitive); }

private:
    static QStringList& seen()
    {
        static QStringList s;
        return s;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler p = nullptr;
        return p;
    }
    static void take(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            seen() << message;
        if (previous())
            previous()(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    }
};
