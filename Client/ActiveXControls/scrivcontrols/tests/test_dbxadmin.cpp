// The field-definition editor, driven through its own controls as a user would.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "dbxadmin.h"

namespace {

// Gives the item texts in row order, so comparing the result with a list checks number, order and
// text in one go. An empty item comes back as an empty string and is not dropped.
QStringList items(const dbxadmin& c)
{
    QStringList out;
    for (int i = 0; i < c.lstAddtoList->count(); ++i)
        out << c.lstAddtoList->item(i)->text();
    return out;
}

// The settings both hosts keep for their editor: editing off until enabled.
PropertyBag hostBag()
{
    // "False" has to be stored explicitly: a bag without UpdateEnabled leaves the editor open for
    // editing after ReadProperties.
    return PropertyBag{{"UpdateEnabled", "False"}, {"ListData", dbxadmin::kDefaultListData}, {"ListMode", "0"}};
}

// An editor as a host holds it, shown, with editing enabled.
std::unique_ptr<dbxadmin> editableEditor()
{
    // The order matters. ReadProperties applies the locked host settings, so editing is enabled
    // after it, and the changed mark is cleared last so that a test sees only its own edits. The
    // window has to be active because some tests set the keyboard focus. The wait uses EXPECT_TRUE
    // since gtest's ASSERT macros cannot be used in a function that returns a value.
    auto c = std::make_unique<dbxadmin>();
    c->ReadProperties(hostBag());
    c->show();
    c->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(c.get()));
    c->setUpdateEnabled(true);
    c->setDataChanged(false);
    return c;
}

// The click goes to the viewport because visualItemRect() gives viewport coordinates. The row must
// exist: item() returns null for one out of range.
void clickItem(QListWidget* list, int row)
{
    QListWidgetItem* it = list->item(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(it).center());
}

}  // namespace

TEST(dbxadmin, CreationListsTheChoicesAndLaysOutTheControls)
{
    // ReadProperties is not called, so the choices come from construction alone. Their order
    // counts, because a choice's position matches the number stored for it: "Email" is entry 8
    // counting from "unspecified" at 0, and DisplayType is stored as "8" for it.
    dbxadmin c;
    QStringList display;
    for (int i = 0; i < c.cboInputDisplay->count(); ++i)
        display << c.cboInputDisplay->itemText(i);
    EXPECT_EQ(display, (QStringList{"unspecified", "Text box", "Date control", "List box", "Special format",
                                    "phone number", "SS Number", "Zip Code", "Email"}));
    QStringList required;
    for (int i = 0; i < c.cboRequired->count(); ++i)
        required << c.cboRequired->itemText(i);
    EXPECT_EQ(required, (QStringList{"Not Required", "Required", "Just a Reminder"}));
    EXPECT_EQ(c.cmdMove[0]->text(), "<<");
    EXPECT_EQ(c.cmdMove[1]->text(), ">>");
    // The controls are looked up by object name, where the two move buttons carry their index as a
    // suffix. The name is streamed into the check so that a failure tells which control is
    // missing.
    for (const char* name : {"fraDBAdmin", "lblCount", "txtFldName", "txtFldCaption", "cboInputDisplay", "cboRequired",
                             "cmdUpdate", "cmdMove_0", "cmdMove_1", "fraAddToList", "txtAddtoList", "cmdAddtoList",
                             "lstAddtoList", "lblFixed1", "lblFixed4", "Line1"})
        EXPECT_TRUE(c.findChild<QWidget*>(name)) << name;
    EXPECT_EQ(c.lblFixed1->text(), "Field Name");
    EXPECT_EQ(c.lblFixed3->text(), "Input Display");
}

TEST(dbxadmin, NewlyPlacedControlTakesItsDefaultsAndStaysLocked)
{
    // Construction without ReadProperties leaves editing locked, whereas reading an empty bag
    // unlocks it. The two starting states must be kept apart.
    dbxadmin c;
    EXPECT_EQ(c.displayType(), dbxadmin::Text_box);
    EXPECT_EQ(c.cboInputDisplay->currentText(), "Text box");
    EXPECT_EQ(c.RecNumber(), 1);
    EXPECT_EQ(c.lblCount->text(), "1");
    EXPECT_EQ(c.ListData(), "Item 1/Item 2/Item 3/Etc.");
    EXPECT_EQ(c.fldCaption1(), "Field Name");
    EXPECT_EQ(c.fldCaption2(), "Field Caption");
    EXPECT_EQ(c.fldCaption3(), "Input Display");
    EXPECT_EQ(c.fldCaption4(), "Required");
    EXPECT_FALSE(c.UpdateEnabled());
    EXPECT_FALSE(c.cmdUpdate->isEnabled());
    EXPECT_FALSE(c.cmdAddtoList->isEnabled());
    EXPECT_FALSE(c.lstAddtoList->isEnabled());
    EXPECT_FALSE(c.txtAddtoList->isEnabled());
    // The list values are set after the display type, so they show, locked.
    EXPECT_EQ(items(c), (QStringList{"Item 1", "Item 2", "Item 3", "Etc."}));
}

TEST(dbxadmin, StoredSettingsWithoutUpdateEnabledAllowEditing)
{
    dbxadmin c;
    // An absent key takes its default, and for UpdateEnabled that default is true, although the
    // newly constructed editor starts with false.
    c.ReadProperties(PropertyBag{});
    EXPECT_TRUE(c.UpdateEnabled());
    EXPECT_FALSE(c.DataChanged());
    EXPECT_TRUE(c.txtFldName->isEnabled());
    EXPECT_TRUE(c.cboInputDisplay->isEnabled());
    EXPECT_FALSE(c.cmdUpdate->isEnabled());  // nothing edited yet
    EXPECT_EQ(c.displayType(), dbxadmin::Text_box);
    EXPECT_EQ(c.fldCaption1(), "Field Name");
}

TEST(dbxadmin, HostSettingsShowTheDefinitionReadOnly)
{
    dbxadmin c;
    c.ReadProperties(hostBag());
    c.setDisplayType(dbxadmin::List_box);
    c.setListData("Red/Green");
    // Clears any mark the setters above have left, so that the later check of DataChanged shows
    // the effect of setFldName alone.
    c.setDataChanged(false);
    EXPECT_FALSE(c.UpdateEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{c.txtFldName, c.txtFldCaption, c.cboInputDisplay, c.cboRequired,
                                                      c.txtAddtoList, c.lstAddtoList, c.cmdAddtoList, c.cmdUpdate})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // Still browsable.
    EXPECT_TRUE(c.cmdMove[0]->isEnabled());
    EXPECT_TRUE(c.cmdMove[1]->isEnabled());
    EXPECT_EQ(items(c), (QStringList{"Red", "Green"}));
    // Editing by code while locked still never offers the Update button.
    c.setFldName("other");
    // The Update button needs both a changed definition and enabled editing. Here the first holds
    // and the second does not.
    EXPECT_TRUE(c.DataChanged());
    EXPECT_FALSE(c.cmdUpdate->isEnabled());
}

TEST(dbxadmin, SettingsRoundTripInTheirStoredForm)
{
    // The values set here differ from the defaults, since a value equal to its default is left out
    // of the bag. fldCaption1 is left alone to show that omission.
    dbxadmin c;
    c.ReadProperties(PropertyBag{});
    c.setRecNumber(7);
    c.setDisplayType(dbxadmin::Email);
    c.setFieldRequired(dbxadmin::Just_a_Reminder);
    c.setFrameName("Edit Email");
    c.setFldName("Email");
    c.setFieldCaption("E-mail");
    c.setListData("a/b");
    c.setListMode(dbxadmin::Remove);
    c.setUpdateEnabled(false);
    c.setFldCaption3("Display");

    PropertyBag bag;
    c.WriteProperties(bag);
    EXPECT_EQ(bag.ReadProperty("RecNumber"), "7");
    // Enumerated settings are stored as their numbers in text form: Email as 8, Just_a_Reminder as
    // 2 and Remove as 3.
    EXPECT_EQ(bag.ReadProperty("DisplayType"), "8");
    EXPECT_EQ(bag.ReadProperty("FieldRequired"), "2");
    EXPECT_EQ(bag.ReadProperty("ListMode"), "3");
    EXPECT_EQ(bag.ReadProperty("UpdateEnabled"), "False");
    EXPECT_EQ(bag.ReadProperty("fldCaption3"), "Display");
    EXPECT_FALSE(bag.contains("fldCaption1"));  // equal to its default

    dbxadmin d;
    d.ReadProperties(bag);
    EXPECT_EQ(d.RecNumber(), 7);
    EXPECT_EQ(d.displayType(), dbxadmin::Email);
    EXPECT_EQ(d.FieldRequired(), dbxadmin::Just_a_Reminder);
    EXPECT_EQ(d.FrameName(), "Edit Email");
    EXPECT_EQ(d.fraDBAdmin->title(), "Edit Email");
    EXPECT_EQ(d.fldName(), "Email");
    EXPECT_EQ(d.fieldCaption(), "E-mail");
    EXPECT_EQ(d.ListData(), "a/b");
    EXPECT_EQ(d.ListMode(), dbxadmin::Remove);
    EXPECT_FALSE(d.UpdateEnabled());
    EXPECT_EQ(d.fldCaption3(), "Display");
    // Loading does not count as an edit, even though the bag replaces many of the values held
    // before.
    EXPECT_FALSE(d.DataChanged());

    // ListMode 0 is stored all the same; the defaults are not.
    PropertyBag fresh;
    dbxadmin e;
    // Reading the empty bag first is needed: a newly constructed editor has UpdateEnabled false,
    // which differs from the stored default and would add a second key.
    e.ReadProperties(PropertyBag{});
    e.WriteProperties(fresh);
    EXPECT_EQ(fresh.keys(), QStringList{"ListMode"});
    EXPECT_EQ(fresh.ReadProperty("ListMode"), "0");
}

TEST(dbxadmin, DisplayTypeDecidesTheListControls)
{
    auto c = editableEditor();
    c->setListData("Yes/No/Maybe");
    // Setting a type other than List_box empties the list but keeps ListData, so the change to
    // List_box below can fill it again with the same three values.
    c->setDisplayType(dbxadmin::Text_box);
    EXPECT_EQ(c->lstAddtoList->count(), 0);
    EXPECT_FALSE(c->lstAddtoList->isEnabled());
    EXPECT_FALSE(c->cmdAddtoList->isEnabled());

    c->setDisplayType(dbxadmin::List_box);
    EXPECT_EQ(items(*c), (QStringList{"Yes", "No", "Maybe"}));
    EXPECT_TRUE(c->lstAddtoList->isEnabled());
    EXPECT_TRUE(c->txtAddtoList->isEnabled());
    EXPECT_TRUE(c->cmdAddtoList->isEnabled());
    EXPECT_EQ(c->cmdAddtoList->text(), "Remove from List");  // first value selected
    EXPECT_EQ(c->lstAddtoList->currentRow(), 0);
    EXPECT_TRUE(c->DataChanged());
    EXPECT_TRUE(c->cmdUpdate->isEnabled());

    // Choosing another display type with the keyboard empties the list.
    c->setDataChanged(false);
    // The mark was cleared just before, so DataChanged can only come from the key. Down moves from
    // entry 3, "List box", to entry 4, "Special format".
    c->cboInputDisplay->setFocus();
    QTest::keyClick(c->cboInputDisplay, Qt::Key_Down);
    EXPECT_EQ(c->displayType(), dbxadmin::Special_format);
    EXPECT_EQ(c->lstAddtoList->count(), 0);
    EXPECT_TRUE(c->DataChanged());
}

TEST(dbxadmin, EmptyListDataKeepsTheItems)
{
    auto c = editableEditor();
    c->setDisplayType(dbxadmin::List_box);
    // Two slashes in a row enclose an empty value, so "A//C" gives three items and not two.
    c->setListData("A//C");
    EXPECT_EQ(items(*c), (QStringList{"A", "", "C"}));
    // After this call ListData and the list no longer agree: the property is empty while three
    // items remain. Removing the last value with the button, by contrast, does empty the list.
    c->setListData("");
    EXPECT_EQ(c->ListData(), "");
    EXPECT_EQ(items(*c), (QStringList{"A", "", "C"}));
}

TEST(dbxadmin, AddingAValueWithASlashMakesTwoValues)
{
    auto c = editableEditor();
    c->setDisplayType(dbxadmin::List_box);
    c->setListData("Plan C");
    c->setDataChanged(false);

    c->txtAddtoList->clear();
    // Entering the empty text box turns the button from removing the selected value to adding a
    // typed one, and with no text it has nothing to add.
    QTest::mouseClick(c->txtAddtoList, Qt::LeftButton);
    EXPECT_FALSE(c->cmdAddtoList->isEnabled());  // nothing typed yet
    QTest::keyClicks(c->txtAddtoList, "Plan A/Plan B");
    EXPECT_EQ(c->cmdAddtoList->text(), "Add to List");
    EXPECT_TRUE(c->cmdAddtoList->isEnabled());
    QTest::mouseClick(c->cmdAddtoList, Qt::LeftButton);

    // The typed text is appended after a slash and the whole is split again: "Plan C" and "Plan
    // A/Plan B" join to "Plan C/Plan A/Plan B", which makes three items. A slash therefore cannot
    // be part of a value.
    EXPECT_EQ(c->ListData(), "Plan C/Plan A/Plan B");
    EXPECT_EQ(items(*c), (QStringList{"Plan C", "Plan A", "Plan B"}));
    EXPECT_EQ(c->txtAddtoList->text(), "");
    EXPECT_EQ(c->cmdAddtoList->text(), "Remove from List");
    EXPECT_TRUE(c->DataChanged());
    EXPECT_TRUE(c->cmdUpdate->isEnabled());
}

TEST(dbxadmin, RemovingValuesDownToNone)
{
    auto c = editableEditor();
    c->setDisplayType(dbxadmin::List_box);
    c->setListData("One/Two");
    c->setDataChanged(false);

    clickItem(c->lstAddtoList, 1);
    EXPECT_EQ(c->cmdAddtoList->text(), "Remove from List");
    QTest::mouseClick(c->cmdAddtoList, Qt::LeftButton);
    // The separator goes along with the removed value. A slash left behind, as in "One/", would
    // stand for a further, empty value.
    EXPECT_EQ(c->ListData(), "One");
    EXPECT_EQ(items(*c), QStringList{"One"});
    EXPECT_TRUE(c->DataChanged());

    // The rebuilt list selects the first value again, so the button removes it.
    QTest::mouseClick(c->cmdAddtoList, Qt::LeftButton);
    // With no value left there is nothing to select, so the button is disabled.
    EXPECT_EQ(c->lstAddtoList->count(), 0);
    EXPECT_FALSE(c->cmdAddtoList->isEnabled());
    EXPECT_EQ(c->ListData(), "");
}

TEST(dbxadmin, ListModeSetsTheCaptionUntilTyping)
{
    auto c = editableEditor();
    c->setDisplayType(dbxadmin::List_box);
    c->setListMode(dbxadmin::Remove);
    EXPECT_EQ(c->cmdAddtoList->text(), "Remove from List");
    c->setListMode(dbxadmin::Cut);
    EXPECT_EQ(c->cmdAddtoList->text(), "Remove from List");
    c->setListMode(dbxadmin::Remove);
    QTest::keyClicks(c->txtAddtoList, "x");
    EXPECT_EQ(c->cmdAddtoList->text(), "Add to List");
    // Typing changes the button's caption but not the property, so ListMode does not tell what the
    // button currently offers.
    EXPECT_EQ(c->ListMode(), dbxadmin::Remove);
    c->setListMode(dbxadmin::Add);
    EXPECT_EQ(c->cmdAddtoList->text(), "Add to List");
}

TEST(dbxadmin, ListBoxTextKeepsTheValueGiven)
{
    auto c = editableEditor();
    c->setDisplayType(dbxadmin::List_box);
    c->setListBoxText("typed by host");
    EXPECT_EQ(c->txtAddtoList->text(), "typed by host");
    QTest::keyClicks(c->txtAddtoList, " more");
    // ListBoxText returns the value set by code, not the current content of the box, which the
    // user has since extended.
    EXPECT_EQ(c->ListBoxText(), "typed by host");
}

TEST(dbxadmin, TypingMarksTheDefinitionChangedAndEnablesUpdate)
{
    auto c = editableEditor();
    QSignalSpy marks(c.get(), &dbxadmin::propertyChanged);
    c->setFldName("lastName");
    EXPECT_TRUE(c->DataChanged());
    // The signal carries the property's name. The check uses contains() so that other
    // notifications from the same call do not matter.
    EXPECT_TRUE(marks.contains(QVariantList{"fldName"}));
    c->setDataChanged(false);
    c->setFldName("lastName");  // same text: no change handling
    EXPECT_FALSE(c->DataChanged());
    EXPECT_FALSE(c->cmdUpdate->isEnabled());

    QTest::keyClicks(c->txtFldCaption, "Surname");
    EXPECT_EQ(c->fieldCaption(), "Surname");
    EXPECT_TRUE(c->DataChanged());
    EXPECT_TRUE(c->cmdUpdate->isEnabled());

    // Required level chosen with the keyboard.
    c->setDataChanged(false);
    c->cboRequired->setFocus();
    // Down moves one entry on, from "Not Required" at 0 to "Required" at 1.
    QTest::keyClick(c->cboRequired, Qt::Key_Down);
    EXPECT_EQ(c->FieldRequired(), dbxadmin::required);
    EXPECT_TRUE(c->DataChanged());

    // Locking editing takes the Update button away; unlocking gives it back.
    c->setUpdateEnabled(false);
    EXPECT_FALSE(c->cmdUpdate->isEnabled());
    EXPECT_FALSE(c->txtFldCaption->isEnabled());
    c->setUpdateEnabled(true);
    // The changed mark survives the locking, so the button comes back without a new edit.
    EXPECT_TRUE(c->cmdUpdate->isEnabled());
}

TEST(dbxadmin, ButtonsRaiseTheirEvents)
{
    auto c = editableEditor();
    QList<int> moves;
    int updates = 0;
    QObject::connect(c.get(), &dbxadmin::RecordMove, [&](int index) { moves << index; });
    QObject::connect(c.get(), &dbxadmin::UpdateClick, [&] { ++updates; });
    QTest::mouseClick(c->cmdMove[1], Qt::LeftButton);
    QTest::mouseClick(c->cmdMove[0], Qt::LeftButton);
    // RecordMove passes the index of the button clicked, 0 for "<<" and 1 for ">>", and the list
    // keeps the order of the clicks.
    EXPECT_EQ(moves, (QList<int>{1, 0}));
    QTest::mouseClick(c->cmdUpdate, Qt::LeftButton);  // disabled: nothing edited
    EXPECT_EQ(updates, 0);
    // One typed character marks the definition changed and so enables the button. The count then
    // reaches 1, not 2, because the earlier click on the disabled button raised nothing.
    QTest::keyClicks(c->txtFldName, "x");
    QTest::mouseClick(c->cmdUpdate, Qt::LeftButton);
    EXPECT_EQ(updates, 1);
}

TEST(dbxadmin, HostPropertiesShowInTheControls)
{
    dbxadmin c;
    // The editor is still locked as constructed. Locking disables the controls for the user but
    // does not stop the host from setting properties by code.
    c.setRecNumber(12);
    EXPECT_EQ(c.lblCount->text(), "12");
    c.setFrameName("Edit lastName");
    EXPECT_EQ(c.fraDBAdmin->title(), "Edit lastName");
    c.setFieldCaption("Last Name");
    EXPECT_EQ(c.txtFldCaption->text(), "Last Name");
    c.setFieldRequired(dbxadmin::Just_a_Reminder);
    EXPECT_EQ(c.cboRequired->currentText(), "Just a Reminder");
    c.setFldCode(dbxadmin::Suggested_Field);
    EXPECT_EQ(c.fldCode(), dbxadmin::Suggested_Field);
    EXPECT_EQ(c.property("fldName").toString(), c.fldName());
    // setProperty() returns true only for a property declared to Qt's meta-object system, so this
    // checks the declaration and the conversion from a short as well as the combo box following
    // the value.
    EXPECT_TRUE(c.setProperty("displayType", QVariant::fromValue<short>(dbxadmin::Date_control)));
    EXPECT_EQ(c.cboInputDisplay->currentText(), "Date control");
}
