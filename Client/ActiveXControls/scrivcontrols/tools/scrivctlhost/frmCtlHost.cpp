/*
 * Shows three controls on one window and carries their design properties from run to run in the
 * per-user settings. The constructor gives each control its stored properties, or its initial ones
 * if it was never stored, then saves all three and connects their signals. From then on a
 * control's propertyChanged signal leads to store(), which rewrites that control's keys. The
 * property sheet works on the same controls through Qt's property system and saves nothing itself,
 * so a change made there is kept when the control reports it.
 */
#include "frmCtlHost.h"

#include <QCloseEvent>

#include "ProgramEnd.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPushButton>
#include <QVBoxLayout>

#include "Form1.h"
#include "axdate.h"
#include "funcPanel.h"
#include "frmNipHost.h"
#include "movebtn.h"
#include "settings.h"

const QString frmCtlHost::kApplication = "Scrivana";
const QString frmCtlHost::kSection = "scrivctlhost";

namespace {
// These names also tie the settings keys to the controls. A control added here needs its branch in
// control() and store() as well.
const QStringList kControls = {"axdate1", "movebtn1", "funcPanel1"};

// Settings keys are "<control>.<property key>"; "<control>.placed" marks a control placed before.
QString keyOf(const QString& control, const QString& property) { return control + "." + property; }
}  // namespace

// Cuts the control's name off each key, so "axdate1.X" enters the bag as "X". The dot belongs to
// the prefix, or a control named "axdate10" would match "axdate1" too. The "placed" mark comes
// along in the bag.
PropertyBag frmCtlHost::storedBag(const QString& control)
{
    PropertyBag bag;
    const QString prefix = control + ".";
    for (const QString& key : GetAllSettingKeys(kApplication, kSection))
        if (key.startsWith(prefix))
            bag.WriteProperty(key.mid(prefix.size()), GetSetting(kApplication, kSection, key));
    return bag;
}

// Goes by the mark and not by the number of keys: a control with its properties at their defaults
// may have no other key stored.
bool frmCtlHost::hasStoredBag(const QString& control)
{
    return !GetSetting(kApplication, kSection, keyOf(control, "placed")).isEmpty();
}

frmCtlHost::frmCtlHost(QWidget* parent) : QWidget(parent)
{
    setObjectName("frmCtlHost");
    setWindowTitle("Scrivana control library");
    axdate1 = new axdate(this);
    axdate1->setObjectName("axdate1");
    movebtn1 = new movebtn(this);
    movebtn1->setObjectName("movebtn1");
    funcPanel1 = new funcPanel(this);
    funcPanel1->setObjectName("funcPanel1");
    lstEvents = new QListWidget(this);
    lstEvents->setObjectName("lstEvents");
    cboControl = new QComboBox(this);
    cboControl->setObjectName("cboControl");
    cboControl->addItems(kControls);
    cboProperty = new QComboBox(this);
    cboProperty->setObjectName("cboProperty");
    txtValue = new QLineEdit(this);
    txtValue->setObjectName("txtValue");
    cmdSet = new QPushButton("Set", this);
    cmdSet->setObjectName("cmdSet");
    cmdForm1 = new QPushButton("Spoken-date test form", this);
    cmdForm1->setObjectName("cmdForm1");

    auto* controls = new QVBoxLayout;
    controls->addWidget(new QLabel("Date control", this));
    controls->addWidget(axdate1);
    controls->addWidget(new QLabel("Mover buttons", this));
    controls->addWidget(movebtn1);
    controls->addWidget(new QLabel("Function buttons", this));
    controls->addWidget(funcPanel1);
    controls->addStretch();
    auto* sheet = new QGridLayout;
    sheet->addWidget(new QLabel("Control", this), 0, 0);
    sheet->addWidget(cboControl, 0, 1);
    sheet->addWidget(new QLabel("Property", this), 1, 0);
    sheet->addWidget(cboProperty, 1, 1);
    sheet->addWidget(new QLabel("Value", this), 2, 0);
    sheet->addWidget(txtValue, 2, 1);
    sheet->addWidget(cmdSet, 3, 1);
    auto* side = new QVBoxLayout;
    side->addLayout(sheet);
    side->addWidget(new QLabel("Events", this));
    side->addWidget(lstEvents, 1);
    side->addWidget(cmdForm1);
    cmdNipPage = new QPushButton("NIP", this);
    cmdNipPage->setObjectName("cmdNipPage");
    side->addWidget(cmdNipPage);
    auto* top = new QHBoxLayout(this);
    top->addLayout(controls);
    top->addLayout(side, 1);
    // The NIP page is a window of its own: the panel needs room the controls' page has not.
    nipPage = new frmNipHost(this);
    // The flag makes the page a separate window although it has a parent. The parent still owns it
    // and deletes it.
    nipPage->setWindowFlag(Qt::Window);
    nipPage->setWindowTitle("NIP");
    connect(cmdNipPage, &QPushButton::clicked, this, [this] {
        nipPage->show();
        nipPage->raise();
    });

    // The controls keep the size they were designed with.
    for (QWidget* w : {static_cast<QWidget*>(axdate1), static_cast<QWidget*>(movebtn1),
                       static_cast<QWidget*>(funcPanel1)})
        w->setFixedSize(w->size());

    // store() returns at once while this is set. It must be cleared before the loop below, or that
    // loop would write nothing.
    mLoading = true;
    if (hasStoredBag("axdate1"))
        axdate1->ReadProperties(storedBag("axdate1"));
    else
        axdate1->InitProperties();
    if (hasStoredBag("movebtn1"))
        movebtn1->ReadProperties(storedBag("movebtn1"));
    else
        movebtn1->InitProperties();
    if (hasStoredBag("funcPanel1"))
        funcPanel1->ReadProperties(storedBag("funcPanel1"));
    else
        funcPanel1->InitProperties();
    // Fixes the panel's size again now that its properties are read; the other two controls keep
    // the size fixed above.
    funcPanel1->setFixedSize(funcPanel1->size());
    mLoading = false;
    // Writes the "placed" marks too, so the next start takes the ReadProperties branch for each
    // control.
    for (const QString& c : kControls)
        store(c);

    connect(axdate1, &axdate::propertyChanged, this, [this] { store("axdate1"); });
    connect(movebtn1, &movebtn::propertyChanged, this, [this] { store("movebtn1"); });
    // The panel's size is fixed anew at each change of a property, before the change is saved.
    connect(funcPanel1, &funcPanel::propertyChanged, this, [this] {
        funcPanel1->setFixedSize(funcPanel1->size());
        store("funcPanel1");
    });
    connect(axdate1, &axdate::OnIndexChange, this, [this](int i) { logEvent(QString("axdate1 OnIndexChange %1").arg(i)); });
    connect(axdate1, &axdate::Exception, this, [this](const QString& t) { logEvent("axdate1 Exception " + t); });
    connect(axdate1, &axdate::SystemMessage, this, [this](const QString& t) { logEvent("axdate1 SystemMessage " + t); });
    connect(axdate1, &axdate::OnChange, this, [this] { logEvent("axdate1 OnChange " + axdate1->axDate()); });
    connect(movebtn1, &movebtn::btnClick, this, [this](int i) { logEvent(QString("movebtn1 btnClick %1").arg(i)); });
    connect(funcPanel1, &funcPanel::btnClick, this, [this](int i) { logEvent(QString("funcPanel1 btnClick %1").arg(i)); });
    connect(cboControl, &QComboBox::currentIndexChanged, this, [this] { fillProperties(); });
    connect(cmdSet, &QPushButton::clicked, this, [this] {
        if (!setControlProperty(cboControl->currentText(), cboProperty->currentText(), txtValue->text()))
            logEvent("The value was not taken: " + cboProperty->currentText() + " = " + txtValue->text());
    });
    // Closing the form deletes it, and the QPointer then turns null by itself, so the next click
    // makes a new form. While the form is open, a click brings it to the front instead.
    connect(cmdForm1, &QPushButton::clicked, this, [this] {
        if (!form1) {
            form1 = new Form1(this);
            form1->setAttribute(Qt::WA_DeleteOnClose);
            form1->setWindowFlag(Qt::Window);
        }
        form1->show();
        form1->raise();
        form1->activateWindow();
    });
    // The combo box chose its first entry when the names were added, before its signal was
    // connected, so the first fill has to be called by hand.
    fillProperties();
}

// The NIP page registers its panel's input with programend, so this window asks there and needs no
// knowledge of the panel. A false answer keeps the window open.
void frmCtlHost::closeEvent(QCloseEvent* event)
{
    if (!programend::askAboutHeldInput()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

frmCtlHost::~frmCtlHost() = default;

// Returns null for an unknown name; both callers test for that.
QWidget* frmCtlHost::control(const QString& name) const
{
    if (name == "axdate1")
        return axdate1;
    if (name == "movebtn1")
        return movebtn1;
    if (name == "funcPanel1")
        return funcPanel1;
    return nullptr;
}

void frmCtlHost::fillProperties()
{
    cboProperty->clear();
    QWidget* w = control(cboControl->currentText());
    if (!w)
        return;
    const QMetaObject* mo = w->metaObject();
    // Qt numbers inherited properties first, so starting at QWidget's count skips those of QObject
    // and QWidget and lists what the control adds.
    for (int i = QWidget::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i)
        cboProperty->addItem(mo->property(i).name());
}

// Returns false, with the control unchanged, for an unknown control or property and for text that
// does not convert. Nothing is saved here; that is left to the control's propertyChanged signal.
bool frmCtlHost::setControlProperty(const QString& controlName, const QString& property, const QString& value)
{
    QWidget* w = control(controlName);
    if (!w)
        return false;
    const QMetaObject* mo = w->metaObject();
    const int i = mo->indexOfProperty(property.toUtf8().constData());
    // One test refuses two cases: an unknown name gives -1, and a property inherited from QWidget,
    // such as "enabled", has an index below the count.
    if (i < QWidget::staticMetaObject.propertyCount())
        return false;
    const QMetaProperty p = mo->property(i);
    QVariant v;
    bool ok = true;
    // The text is converted strictly by the property's type. For a Bool, " True " passes and "1"
    // or "yes" does not; for a Short, 32767 passes and 40000 clears ok because it is out of range.
    // Other types get the text as it is, and write() below tries the conversion.
    switch (p.typeId()) {
    case QMetaType::Bool: {
        const QString t = value.trimmed().toLower();
        ok = t == "true" || t == "false";
        v = t == "true";
        break;
    }
    case QMetaType::Short:
        v = QVariant::fromValue(static_cast<short>(value.toShort(&ok)));
        break;
    case QMetaType::LongLong:
        v = value.toLongLong(&ok);
        break;
    default:
        v = value;
    }
    if (!ok)
        return false;
    return p.write(w, v);
}

void frmCtlHost::logEvent(const QString& text)
{
    lstEvents->addItem(text);
    lstEvents->scrollToBottom();
}

// Replaces the control's stored keys as a whole: collect the bag, delete the old keys, write the
// new ones. The "placed" mark is spared by the deletion, so a control stored once keeps counting
// as stored throughout.
void frmCtlHost::store(const QString& controlName)
{
    if (mLoading)
        return;
    PropertyBag bag;
    if (controlName == "axdate1")
        axdate1->WriteProperties(bag);
    else if (controlName == "movebtn1")
        movebtn1->WriteProperties(bag);
    else if (controlName == "funcPanel1")
        funcPanel1->WriteProperties(bag);
    // Keys back at their default are removed, so the default applies again.
    const QString prefix = controlName + ".";
    for (const QString& key : GetAllSettingKeys(kApplication, kSection))
        if (key.startsWith(prefix) && key != keyOf(controlName, "placed"))
            DeleteSetting(kApplication, kSection, key);
    for (const QString& key : bag.keys())
        SaveSetting(kApplication, kSection, keyOf(controlName, key), bag.ReadProperty(key));
    SaveSetting(kApplication, kSection, keyOf(controlName, "placed"), "True");
}
