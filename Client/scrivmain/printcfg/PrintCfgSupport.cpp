/*
 * Shared helpers that find the main connection, stamp times, place controls given in twips and
 * turn numbers into box texts and back.
 */
#include "PrintCfgSupport.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QWidget>
#include <cmath>

#include "Globals.h"
#include "startup/CKZVVars.h"
#include "startup/mainModuleProcs.h"

namespace printcfg {

platform::db::Connection* mainCn() { return gVars ? gVars->Connection().get() : nullptr; }

QString nowText() { return QLocale::c().toString(QDateTime::currentDateTime(), "M/d/yyyy h:mm:ss AP"); }

void place(QWidget* w, double left, double top, double width, double height)
{
    w->setGeometry(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

double leadingNumber(const QString& text)
{
    // Anchored at the start with an optional sign: " -.5in" gives -0.5, while text without a
    // leading number gives 0.
    static const QRegularExpression re(R"(^\s*([-+]?(\d+(\.\d*)?|\.\d+)))");
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

QString oneDecimal(double value)
{
    // 2.96 rounds to 3.0 and shows as "3"; -0.04 rounds to negative zero, which the next line
    // replaces so that no "-0" appears.
    const double r = std::round(value * 10.0) / 10.0;
    return QString::number(r == 0.0 ? 0.0 : r, 'f', 1).replace(QRegularExpression(R"(\.0$)"), "");
}

QString inchText(double inches) { return oneDecimal(inches) + "\""; }

}  // namespace printcfg
