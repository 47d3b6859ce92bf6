/*
 * An editor panel for one field definition: name, caption, input display, required state and the
 * choices of a list field. Setters, stored settings and the user's typing all meet in the same
 * change handlers, which copy the box contents into the members, mark the data changed and emit
 * propertyChanged. The panel stores no record itself; it emits UpdateClick and RecordMove for the
 * host to act on. Because setters run those handlers too, filling the panel from code marks it
 * changed, so that mark has to be cleared after the filling, as ReadProperties does.
 */
#include "dbxadmin.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <cmath>

#include "Twips.h"

// The "/" separates the choices, so this text fills the list with four items.
const QString dbxadmin::kDefaultListData = "Item 1/Item 2/Item 3/Etc.";

namespace {
// EnableAddToList compares the chosen display type with this text, so it must stay equal to the
// entry in the constructor's list.
const char* const kListBoxEntry = "List box";
// The two captions are also the list button's state: cmdAddtoList_Click decides between adding and
// removing by comparing the caption shown.
const char* const kAddCaption = "Add to List";
const char* const kRemoveCaption = "Remove from List";

// The control was designed in twips.
int tw(int twips) { return twips::toPixels(twips); }

// Positions are relative to the parent widget, not to the whole control.
void place(QWidget* w, int left, int top, int width, int height)
{
    w->setGeometry(tw(left), tw(top), tw(width), tw(height));
}

short toShort(const QString& text)
{
    // Text that is no number, or parses as "nan" or "inf", gives 0. The rest is rounded and then
    // clamped before the cast, since converting a double outside the range of short is undefined:
    // "1e9" gives 32767, " 3 " gives 3.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return 0;
    return static_cast<short>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

bool toBool(const QString& text)
{
    // Accepts "True" in either case and nonzero numbers such as "-1". "False" does not parse as a
    // number and so gives false, as do empty and unreadable texts.
    const QString t = text.trimmed();
    if (t.compare("True", Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v != 0;
}

// Writes the spellings that toBool reads back.
QString boolText(bool v) { return v ? "True" : "False"; }
}  // namespace

dbxadmin::dbxadmin(QWidget* parent) : QWidget(parent)
{
    setObjectName("dbxadmin");
    setFixedSize(tw(6570), tw(1800));

    fraDBAdmin = new QGroupBox("Edit Field", this);
    fraDBAdmin->setObjectName("fraDBAdmin");
    place(fraDBAdmin, 30, 0, 6525, 1770);

    // A caption as high as its text needs in this machine's font, its bottom
    // kept where the design has it, above the row it names.
    const auto growUpward = [](QLabel* label) {
        // A label at y 15 with height 13 whose text needs 16 goes to y 12 with height 16, so its
        // bottom stays at 28. Near the parent's top the y stops at 0 and the bottom moves down
        // instead.
        const int need = label->fontMetrics().boundingRect(label->text()).height();
        if (need > label->height())
            label->setGeometry(label->x(), qMax(0, label->y() + label->height() - need), label->width(), need);
    };
    auto makeHeading = [this, growUpward](QLabel*& label, const char* name, const char* text, int left) {
        // The label comes in as a reference to the member pointer, so this assignment fills the
        // member. The bold font must be set before growUpward measures the text.
        label = new QLabel(text, fraDBAdmin);
        label->setObjectName(name);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        place(label, left, 225, 1470, 195);
        growUpward(label);
    };
    makeHeading(lblFixed1, "lblFixed1", "Field Name", 375);
    makeHeading(lblFixed2, "lblFixed2", "Field Caption", 1905);
    makeHeading(lblFixed3, "lblFixed3", "Input Display", 3450);
    makeHeading(lblFixed4, "lblFixed4", "Required", 4965);

    lblCount = new QLabel("##", fraDBAdmin);
    lblCount->setObjectName("lblCount");
    place(lblCount, 105, 480, 240, 195);
    growUpward(lblCount);

    txtFldName = new QLineEdit(fraDBAdmin);
    txtFldName->setObjectName("txtFldName");
    place(txtFldName, 375, 420, 1470, 330);
    txtFldCaption = new QLineEdit(fraDBAdmin);
    txtFldCaption->setObjectName("txtFldCaption");
    place(txtFldCaption, 1905, 420, 1470, 330);

    cboInputDisplay = new QComboBox(fraDBAdmin);
    cboInputDisplay->setObjectName("cboInputDisplay");
    place(cboInputDisplay, 3450, 420, 1470, 330);
    cboRequired = new QComboBox(fraDBAdmin);
    cboRequired->setObjectName("cboRequired");
    place(cboRequired, 4965, 420, 1470, 330);

    Line1 = new QFrame(fraDBAdmin);
    Line1->setObjectName("Line1");
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Sunken);
    place(Line1, 360, 770, 6060, 30);

    cmdUpdate = new QPushButton("Update", fraDBAdmin);
    cmdUpdate->setObjectName("cmdUpdate");
    cmdUpdate->setEnabled(false);
    place(cmdUpdate, 360, 900, 2910, 390);

    cmdMove[0] = new QPushButton("<<", fraDBAdmin);
    cmdMove[0]->setObjectName("cmdMove_0");
    place(cmdMove[0], 360, 1290, 1450, 345);
    cmdMove[1] = new QPushButton(">>", fraDBAdmin);
    cmdMove[1]->setObjectName("cmdMove_1");
    place(cmdMove[1], 1815, 1290, 1450, 345);

    fraAddToList = new QFrame(fraDBAdmin);
    fraAddToList->setObjectName("fraAddToList");
    fraAddToList->setFrameShape(QFrame::StyledPanel);
    place(fraAddToList, 3390, 810, 3045, 870);

    txtAddtoList = new QLineEdit("Add to List", fraAddToList);
    txtAddtoList->setObjectName("txtAddtoList");
    place(txtAddtoList, 30, 135, 1470, 315);
    // The line edit has no signal for gaining focus, so eventFilter watches for it.
    txtAddtoList->installEventFilter(this);

    cmdAddtoList = new QPushButton(kAddCaption, fraAddToList);
    cmdAddtoList->setObjectName("cmdAddtoList");
    place(cmdAddtoList, 45, 465, 1455, 360);

    lstAddtoList = new QListWidget(fraAddToList);
    lstAddtoList->setObjectName("lstAddtoList");
    place(lstAddtoList, 1530, 165, 1455, 645);

    for (QPushButton* b : {cmdUpdate, cmdMove[0], cmdMove[1], cmdAddtoList})
        b->setAutoDefault(false);

    // Creation: the two lists, first entries chosen.
    cboInputDisplay->addItems({"unspecified", "Text box", "Date control", "List box", "Special format",
                               "phone number", "SS Number", "Zip Code", "Email"});
    // The entry's index is the value held in FieldRequired and written to the settings, so
    // reordering would change what stored settings mean: 0 is Not Required, 2 is Just a Reminder.
    // The same holds for DisplayType and the list above, where 3 is the List box.
    cboRequired->addItems({"Not Required", "Required", "Just a Reminder"});

    // Connected only after the lists are filled: the first entry added to an empty combo box
    // becomes current and would run the handler during the filling.
    connect(cboInputDisplay, &QComboBox::currentIndexChanged, this, [this] { cboInputDisplay_Click(); });
    connect(cboRequired, &QComboBox::currentIndexChanged, this, [this] { cboRequired_Click(); });
    connect(txtFldName, &QLineEdit::textChanged, this, [this] { txtFldName_Change(); });
    connect(txtFldCaption, &QLineEdit::textChanged, this, [this] { txtFldCaption_Change(); });
    connect(txtAddtoList, &QLineEdit::textChanged, this, [this] { txtAddtoList_Change(); });
    // This signal comes from mouse clicks only; setListData therefore calls the handler itself
    // after selecting a row.
    connect(lstAddtoList, &QListWidget::itemClicked, this, [this] { lstAddtoList_Click(); });
    connect(cmdAddtoList, &QPushButton::clicked, this, [this] { cmdAddtoList_Click(); });
    connect(cmdUpdate, &QPushButton::clicked, this, [this] { emit UpdateClick(); });
    // The argument tells the direction, 0 for the "<<" button and 1 for ">>".
    connect(cmdMove[0], &QPushButton::clicked, this, [this] { emit RecordMove(0); });
    connect(cmdMove[1], &QPushButton::clicked, this, [this] { emit RecordMove(1); });

    // Index 0 is already current here, so both setters call their handlers directly, which brings
    // the list controls into the state for a type without a list.
    setDisplayType(0);
    setFieldRequired(0);

    // Must run once only, after the combo boxes have their entries: it measures their longest
    // choices, and it adds to the frame's and control's present size, so a second run would add
    // any growth again.
    fitToTexts();
    InitProperties();
}

// The design's places and sizes where the texts fit them in the font in use;
// where not, the columns widen to their captions and longest choices, the
// list button to the longer of its two captions, and the captions and all
// below them move down under the frame's title and line; the control grows
// by as much.
void dbxadmin::fitToTexts()
{
    // The captions start inside the frame as it is drawn with a title.
    QStyleOptionGroupBox box;
    box.initFrom(fraDBAdmin);
    box.text = "Edit Field";
    box.lineWidth = 1;
    box.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxContents;
    const QRect inside =
        fraDBAdmin->style()->subControlRect(QStyle::CC_GroupBox, &box, QStyle::SC_GroupBoxContents, fraDBAdmin);
    QLabel* const headings[] = {lblFixed1, lblFixed2, lblFixed3, lblFixed4};
    QWidget* const boxes[] = {txtFldName, txtFldCaption, cboInputDisplay, cboRequired};
    const int headingTop = std::max(lblFixed1->y(), inside.top());
    const int headingH = lblFixed1->fontMetrics().height();
    const int boxesTop = std::max(txtFldName->y(), headingTop + headingH);
    // How far the rows move down, never negative. With the name box at 28, a heading top of 18 and
    // a heading height of 16, the boxes go to 34 and everything below moves by 6.
    const int down = boxesTop - txtFldName->y();

    // The columns, each as wide as its caption and its box's longest choice.
    int x = txtFldName->x();
    const int gap = tw(60);
    for (int i = 0; i < 4; ++i) {
        // A column never gets narrower than its design width. Line edits widen only for their
        // heading, combo boxes also for their size hint.
        int w = std::max(boxes[i]->width(), headings[i]->fontMetrics().horizontalAdvance(headings[i]->text()) + 2);
        if (auto* combo = qobject_cast<QComboBox*>(boxes[i]))
            w = std::max(w, combo->sizeHint().width());
        headings[i]->setGeometry(x, headingTop, w, headingH);
        boxes[i]->setGeometry(x, boxesTop, w, boxes[i]->height());
        x += w + gap;
    }
    // Takes off the gap added after the last column. In design units and without widening this is
    // 375 + 4 * 1470 + 3 * 60 = 6435, the right edge of the last box.
    int right = x - gap;

    // The list's button as wide as the longer of its captions; its box above it alike.
    int buttonW = cmdAddtoList->width();
    // The size hint covers only the caption set at the moment, so both are set in turn and the one
    // shown is put back afterwards.
    const QString shown = cmdAddtoList->text();
    for (const char* caption : {kAddCaption, kRemoveCaption}) {
        cmdAddtoList->setText(caption);
        buttonW = std::max(buttonW, cmdAddtoList->sizeHint().width());
    }
    cmdAddtoList->setText(shown);
    // The space between button and list, and the one right of the list, are taken before the
    // button is resized, so that both survive the widening.
    const int listLeft = lstAddtoList->x() - (cmdAddtoList->x() + cmdAddtoList->width());
    const int frameRightMargin = fraAddToList->width() - (lstAddtoList->x() + lstAddtoList->width());
    cmdAddtoList->resize(buttonW, cmdAddtoList->height());
    txtAddtoList->resize(cmdAddtoList->x() + buttonW - txtAddtoList->x(), txtAddtoList->height());
    lstAddtoList->move(cmdAddtoList->x() + buttonW + listLeft, lstAddtoList->y());
    const int listFrameW = lstAddtoList->x() + lstAddtoList->width() + frameRightMargin;
    // Right-aligned with the columns, clear of the buttons on its left.
    const int buttonsRight = cmdUpdate->x() + cmdUpdate->width();
    // The sum comes to the frame's present left edge plus its new width, 3390 + 3045 = 6435 in the
    // design. A wider list frame thus pushes the right edge out instead of sliding left over the
    // buttons.
    right = std::max(right, buttonsRight + (fraAddToList->x() - buttonsRight) + listFrameW);
    fraAddToList->setGeometry(right - listFrameW, fraAddToList->y() + down, listFrameW, fraAddToList->height());

    for (QWidget* w : std::initializer_list<QWidget*>{lblCount, Line1, cmdUpdate, cmdMove[0], cmdMove[1]})
        w->move(w->x(), w->y() + down);
    // Replaces the position the loop just gave the number: it is centred on the height of the name
    // box beside it.
    lblCount->move(lblCount->x(), boxesTop + (txtFldName->height() - lblCount->height()) / 2);
    Line1->resize(right - Line1->x(), Line1->height());

    // The design's space right of the last column, 6525 - 6435 = 90, is kept beyond the new right
    // edge.
    const int frameMargin = fraDBAdmin->width() - (tw(4965 + 1470));
    fraDBAdmin->resize(right + frameMargin, fraDBAdmin->height() + down);
    // The control grows by what the frame gained over its design width of 6525, and by the same
    // shift down as the rows.
    setFixedSize(width() + fraDBAdmin->width() - tw(6525), height() + down);
}

// --- stored settings --------------------------------------------------------

void dbxadmin::InitProperties()
{
    // The setters run the change handlers, so this leaves the data marked as changed. ListMode
    // follows ListData because filling the list turns the button's caption to removing.
    setDisplayType(Text_box);
    setFrameName("");
    setRecNumber(1);
    setFieldCaption("");
    setFldName("");
    setFieldRequired(Not_Required);
    setListData(kDefaultListData);
    setListMode(Add);
    setListBoxText("");
    setFldCaption1("Field Name");
    setFldCaption2("Field Caption");
    setFldCaption3("Input Display");
    setFldCaption4("Required");
}

void dbxadmin::ReadProperties(const PropertyBag& bag)
{
    // UpdateEnabled is read after the display type and list data because its setter runs
    // EnableAddToList, which settles the list. With DisplayType 1 and ListData "A/B", setListData
    // first shows both items, then setUpdateEnabled clears them from view while mListData keeps
    // "A/B".
    setRecNumber(toShort(bag.ReadProperty("RecNumber", "1")));
    setDisplayType(toShort(bag.ReadProperty("DisplayType", "1")));
    setFieldRequired(toShort(bag.ReadProperty("FieldRequired", "0")));
    setFrameName(bag.ReadProperty("FrameName", ""));
    setFldName(bag.ReadProperty("fldName", ""));
    setFieldCaption(bag.ReadProperty("FieldCaption", ""));
    setListData(bag.ReadProperty("ListData", ""));
    setListMode(toShort(bag.ReadProperty("ListMode", "0")));
    setListBoxText(bag.ReadProperty("ListBoxText", ""));
    setUpdateEnabled(toBool(bag.ReadProperty("UpdateEnabled", "True")));
    setFldCaption1(bag.ReadProperty("fldCaption1", "Field Name"));
    setFldCaption2(bag.ReadProperty("fldCaption2", "Field Caption"));
    setFldCaption3(bag.ReadProperty("fldCaption3", "Input Display"));
    setFldCaption4(bag.ReadProperty("fldCaption4", "Required"));
    // Has to come last: the setters above mark the data changed, and the Update button would
    // otherwise be enabled for settings just read.
    setDataChanged(false);
}

void dbxadmin::WriteProperties(PropertyBag& bag) const
{
    // Writes the members, not the widgets' contents, under the same names ReadProperties uses.
    bag.WriteProperty("RecNumber", QString::number(mRecNumber), "1");
    bag.WriteProperty("DisplayType", QString::number(mDisplayType), "1");
    bag.WriteProperty("FieldRequired", QString::number(mFieldRequired), "0");
    bag.WriteProperty("FrameName", mFrameName, "");
    bag.WriteProperty("fldName", mFldName, "");
    bag.WriteProperty("FieldCaption", mFieldCaption, "");
    bag.WriteProperty("ListData", mListData, "");
    bag.WriteProperty("ListMode", QString::number(mListMode), "");
    bag.WriteProperty("ListBoxText", mListBoxText, "");
    bag.WriteProperty("UpdateEnabled", boolText(mUpdateEnabled), "True");
    bag.WriteProperty("fldCaption1", mFldCaption[0], "Field Name");
    bag.WriteProperty("fldCaption2", mFldCaption[1], "Field Caption");
    bag.WriteProperty("fldCaption3", mFldCaption[2], "Input Display");
    bag.WriteProperty("fldCaption4", mFldCaption[3], "Required");
}

// --- properties -------------------------------------------------------------

void dbxadmin::refreshUpdateButton() { cmdUpdate->setEnabled(mDataChanged && mUpdateEnabled); }

void dbxadmin::setDataChanged(bool value)
{
    // The Update button needs both this mark and mUpdateEnabled, so both setters refresh it.
    mDataChanged = value;
    refreshUpdateButton();
    emit propertyChanged("DataChanged");
}

void dbxadmin::setFldCaption(int i, const QString& value)
{
    // The index counts from 0 to 3 while the property names count from 1: index 2 signals
    // "fldCaption3".
    mFldCaption[i] = value;
    emit propertyChanged(QString("fldCaption%1").arg(i + 1));
}

void dbxadmin::setFldCode(short value)
{
    mFldCode = value;
    emit propertyChanged("fldCode");
}

void dbxadmin::setListBoxText(const QString& value)
{
    // Keeps what was set from code; typing in the entry box does not come back into this member. A
    // differing text runs txtAddtoList_Change, which adjusts the button but does not mark the data
    // changed.
    mListBoxText = value;
    txtAddtoList->setText(value);
    emit propertyChanged("ListBoxText");
}

void dbxadmin::setListData(const QString& value)
{
    // Stored before the early return, so an empty value does replace the old one, though without a
    // signal.
    mListData = value;
    // An empty value leaves the items in place: the host clears it before
    // showing a definition whose values it then sets.
    if (value.isEmpty())
        return;
    lstAddtoList->clear();
    lstAddtoList->addItems(value.split('/'));  // empty parts stay as empty items
    // Selecting the first row gives the remove button an item to work on at once; the handler call
    // then switches the caption to removing.
    lstAddtoList->setCurrentRow(0);
    lstAddtoList_Click();
    emit propertyChanged("ListData");
}

void dbxadmin::setFldName(const QString& value)
{
    // When the text is the same, the handler does not run and the data is not marked changed by
    // this call.
    mFldName = value;
    txtFldName->setText(value);  // runs the name box's change handling when the text differs
    emit propertyChanged("fldName");
}

void dbxadmin::setFieldCaption(const QString& value)
{
    mFieldCaption = value;
    txtFldCaption->setText(value);
    emit propertyChanged("FieldCaption");
}

void dbxadmin::setDisplayType(short value)
{
    // A value outside the combo's entries, such as -1 or 20, is kept and signalled but leaves the
    // combo box and the changed mark alone. A valid one runs the handler, which emits the same
    // signal first, so listeners hear it twice.
    mDisplayType = value;
    if (value >= 0 && value < cboInputDisplay->count()) {
        // Choosing an entry runs the combo's handling even when it is already chosen.
        if (cboInputDisplay->currentIndex() == value)
            cboInputDisplay_Click();
        else
            cboInputDisplay->setCurrentIndex(value);
    }
    emit propertyChanged("DisplayType");
}

void dbxadmin::setFieldRequired(short value)
{
    // Works as setDisplayType does, including for values outside the list.
    mFieldRequired = value;
    if (value >= 0 && value < cboRequired->count()) {
        if (cboRequired->currentIndex() == value)
            cboRequired_Click();
        else
            cboRequired->setCurrentIndex(value);
    }
    emit propertyChanged("FieldRequired");
}

void dbxadmin::setFrameName(const QString& value)
{
    mFrameName = value;
    fraDBAdmin->setTitle(value);
    emit propertyChanged("FrameName");
}

void dbxadmin::setListMode(short value)
{
    mListMode = value;
    // Sets only the caption. Clicks and typing change the caption later without changing
    // mListMode.
    cmdAddtoList->setText(value == Add ? kAddCaption : kRemoveCaption);
    emit propertyChanged("ListMode");
}

void dbxadmin::setRecNumber(short value)
{
    mRecNumber = value;
    lblCount->setText(QString::number(value));
    emit propertyChanged("RecNumber");
}

void dbxadmin::setUpdateEnabled(bool value)
{
    // False makes the editor read-only: the boxes, the Update button and, through EnableAddToList,
    // the list controls are all disabled.
    mUpdateEnabled = value;
    refreshUpdateButton();
    emit propertyChanged("UpdateEnabled");
    txtFldName->setEnabled(value);
    txtFldCaption->setEnabled(value);
    cboInputDisplay->setEnabled(value);
    cboRequired->setEnabled(value);
    EnableAddToList();
}

// --- list controls ----------------------------------------------------------

void dbxadmin::setListControlsEnabled(bool enabled)
{
    txtAddtoList->setEnabled(enabled);
    cmdAddtoList->setEnabled(enabled);
    lstAddtoList->setEnabled(enabled);
    // Disabled boxes take the window's background colour. It is read from this control's own
    // palette, because the boxes' Base colour was already overwritten by earlier calls.
    const QPalette::ColorRole bg = enabled ? QPalette::Base : QPalette::Window;
    for (QWidget* w : {static_cast<QWidget*>(txtAddtoList), static_cast<QWidget*>(lstAddtoList)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Base, palette().color(QPalette::Active, bg));
        w->setPalette(p);
    }
}

void dbxadmin::EnableAddToList()
{
    // Leaving the list type only empties the view; mListData keeps the choices, so returning to
    // "List box" shows them again. The enabling comes last because setListData also sets the
    // button's state, by whether the list was enabled until then.
    const bool isList = cboInputDisplay->currentText() == kListBoxEntry;
    if (!isList)
        lstAddtoList->clear();
    else
        setListData(mListData);
    setListControlsEnabled(isList && mUpdateEnabled);
}

void dbxadmin::cboInputDisplay_Click()
{
    // Reached from the user's choice and from setDisplayType alike, so a value set from code marks
    // the data changed as well.
    EnableAddToList();
    mDisplayType = static_cast<short>(cboInputDisplay->currentIndex());
    emit propertyChanged("DisplayType");
    setDataChanged(true);
}

void dbxadmin::cboRequired_Click()
{
    mFieldRequired = static_cast<short>(cboRequired->currentIndex());
    emit propertyChanged("FieldRequired");
    setDataChanged(true);
}

void dbxadmin::txtFldName_Change()
{
    // Also runs when setFldName puts a different text into the box.
    mFldName = txtFldName->text();
    setDataChanged(true);
    emit propertyChanged("fldName");
}

void dbxadmin::txtFldCaption_Change()
{
    mFieldCaption = txtFldCaption->text();
    setDataChanged(true);
    emit propertyChanged("FieldCaption");
}

bool dbxadmin::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class's result is returned, so the box still handles
    // its focus itself.
    if (watched == txtAddtoList && event->type() == QEvent::FocusIn)
        txtAddtoList_GotFocus();
    return QWidget::eventFilter(watched, event);
}

void dbxadmin::txtAddtoList_GotFocus()
{
    // Entering the box switches the button back to adding, usable only when there is text to add.
    cmdAddtoList->setText(kAddCaption);
    cmdAddtoList->setEnabled(!txtAddtoList->text().isEmpty());
}

void dbxadmin::txtAddtoList_Change()
{
    // The list button follows the entry box only while the list controls are
    // usable: a read-only editor offers no button to press.
    if (!txtAddtoList->text().isEmpty()) {
        cmdAddtoList->setText(kAddCaption);
        cmdAddtoList->setEnabled(txtAddtoList->isEnabled());
    } else {
        cmdAddtoList->setEnabled(false);
    }
}

void dbxadmin::lstAddtoList_Click()
{
    // Runs for a click and after each refill by setListData. Where the list is disabled, the
    // button stays disabled too.
    cmdAddtoList->setText(kRemoveCaption);
    cmdAddtoList->setEnabled(lstAddtoList->isEnabled());
}

void dbxadmin::cmdAddtoList_Click()
{
    if (cmdAddtoList->text() == kAddCaption) {
        const QString text = txtAddtoList->text();
        if (!text.isEmpty()) {
            lstAddtoList->addItem(text);
            // Clearing the box runs txtAddtoList_Change, which disables the button; the refill at
            // the end then selects the first row and offers removing until text is typed again.
            txtAddtoList->clear();
            txtAddtoList->setFocus();
            setDataChanged(true);
        }
    } else if (cmdAddtoList->text() == kRemoveCaption) {
        QListWidgetItem* item = lstAddtoList->currentItem();
        // An item can be current without being selected, and then nothing is removed; the same
        // goes for an empty item.
        if (item && item->isSelected() && !item->text().isEmpty()) {
            // takeItem hands ownership of the item to the caller, so it must be deleted here.
            delete lstAddtoList->takeItem(lstAddtoList->row(item));
            if (lstAddtoList->count() == 0)
                cmdAddtoList->setEnabled(false);
            setDataChanged(true);
        }
    }
    // The value list is rebuilt from the items, which splits any value that holds "/".
    if (lstAddtoList->count() > 0 && !lstAddtoList->item(0)->text().isEmpty()) {
        // Removing B from A, B, C gives "A/C"; setListData stores that, refills the list from it
        // and selects A.
        QStringList parts;
        for (int i = 0; i < lstAddtoList->count(); ++i)
            parts << lstAddtoList->item(i)->text();
        setListData(parts.join('/'));
    } else {
        // After the last item is removed this stores an empty value, so that EnableAddToList does
        // not bring the old choices back.
        setListData("");
    }
}
