#pragma once
// Document Delivery at a workstation, as its user works it: the window opened
// from the Settings menu, its options clicked, the e-mail tab filled, Start
// Batch clicked. The steps of a second workstation's script
// (tests/teststation_main.cpp) and this process's own.
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "GeometryAtSizes.h"
#include "WorkstationRoad.h"
#include "delivery/DeliveryCompanion.h"
#include "delivery/frmBatchPrint.h"
#include "modPrinter.h"

namespace deskroad {

// The delivery window shown, or null.
inline frmBatchPrint* shownDeliveryWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<frmBatchPrint*>(w); b && b->isVisible())
            return b;
    return nullptr;
}

// Every node of the window's tree, "key = text", one a line, in tree order.
inline QString treeTexts(frmBatchPrint* f)
{
    QStringList out;
    for (QTreeWidgetItemIterator it(f->tvBatch); *it; ++it)
        out << f->nodeKey(*it) + " = " + (*it)->text(0);
    return out.join('\n');
}

// Start Batch clicked: the run goes on inside the click. True when it ran and has ended.
inline bool clickStartBatch(frmBatchPrint* f)
{
    bool started = false;
    const QMetaObject::Connection clicked =
        QObject::connect(f->cmdBatch, &QPushButton::clicked, [&started] { started = true; });
    QTest::mouseClick(f->cmdBatch, Qt::LeftButton);
    QObject::disconnect(clicked);
    settleEvents();
    return started && !f->running();
}

// One step of a workstation's script (verbs listed in teststation_main.cpp);
// false in *handled when the verb is none of these. Empty when it ran, else why not.
inline QString runStep(frmEditor* w, const QString& step, bool* handled)
{
    const QString verb = step.section(' ', 0, 0);
    const QString arg = step.section(' ', 1);
    *handled = verb.startsWith("delivery");
    if (!*handled)
        return {};
    if (verb == "delivery-printer") {
        gPrinter().DeviceName = arg;
        return {};
    }
    if (verb == "delivery") {
        // The window's maker, as the program's start-up registers it.
        registerDeliveryFormCompanion();
        if (!stationroad::chooseFromMenuBar(w, "ID_Settings", "Document Delivery"))
            return "the menu entry could not be chosen";
        if (shownDeliveryWindow())
            return {};
        QStringList shown;
        for (QWidget* t : QApplication::topLevelWidgets())
            if (t->isVisible())
                shown << t->metaObject()->className() + QString(" \"") + t->windowTitle() + "\"";
        return "the delivery window did not come up (shown: " + shown.join(", ") + ")";
    }
    frmBatchPrint* f = shownDeliveryWindow();
    if (!f)
        return "no delivery window is up";
    if (verb == "delivery-option") {
        auto* box = f->findChild<QCheckBox*>(arg.section('|', 0, 0));
        if (!box)
            return "no such option";
        if (box->isChecked() != (arg.section('|', 1) == "on"))
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        settleEvents();
        return box->isChecked() == (arg.section('|', 1) == "on") ? QString() : QString("the option did not change");
    }
    if (verb == "delivery-mail") {
        // The loopback server of the test, its log-on.
        f->txtFromName->setText("Front Desk");
        f->txtFromAddress->setText("desk@practice.test");
        f->txtMailServer->setText("127.0.0.1");
        f->txtMailServerPort->setText(arg);
        f->txtMailUserName->setText("doc");
        f->txtMailPassword->setText("secret");
        return {};
    }
    if (verb == "delivery-run") {
        // Its tree is written once the run has ended.
        if (!clickStartBatch(f))
            return "the run did not start or end";
        QFile out(arg);
        if (!out.open(QIODevice::WriteOnly))
            return out.errorString();
        out.write(treeTexts(f).toUtf8());
        return {};
    }
    return "no such step";
}

}  // namespace deskroad
