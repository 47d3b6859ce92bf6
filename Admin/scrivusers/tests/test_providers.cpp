// The Provider Info tab: states, new keys, concurrent changes, masks and lengths.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "AppInfo.h"
#include "CProvider.h"
#include "ModalSteps.h"
#include "UsersFixture.h"
#include "settings.h"

using userstest::UsersTest;

class UsersProviders : public UsersTest {
protected:
    frmAdmin* openProviders()
    {
        frmAdmin* w = openWindow();
        clickTab(w, w->iTabProviderInfo);
        return w;
    }
    QStringList buttons(frmAdmin* w)
    {
        QStringList out;
        for (int i = 0; i < 3; ++i)
            out << w->cmdProviderButton[i]->text() + (w->cmdProviderButton[i]->isEnabled() ? "+" : "-");
        return out;
    }
    QVariant column(const QString& sql, const QVariantList& params = {})
    {
        return gConnection->scalar(sql, params);
    }
    QString column_(const QString& sql) { return column(sql).toString(); }
};

TEST_P(UsersProviders, StatesAndTheirButtons)
{
    install();
    frmAdmin* w = openProviders();
    const int start = w->providerCount();
    // Empty table or not: what Showing offers depends on a current row.
    EXPECT_EQ(buttons(w), start == 0 ? (QStringList{"Edit-", "Delete-", "New+"}) : (QStringList{"Edit+", "Delete+", "New+"}));

    struct Step {
        int button;
        QStringList after;
        bool editing;
    };
    const Step steps[] = {
        {2, {"Save+", "Cancel+", "New-"}, true},   // New: Adding
        {1, {"Edit", "Delete", "New+"}, false},    // Cancel: back to Showing
        {2, {"Save+", "Cancel+", "New-"}, true},   // New again
    };
    for (const Step& s : steps) {
        w->cmdProviderButton_Click(s.button);
        QStringList b = buttons(w);
        if (!s.editing)
            for (QString& x : b)
                if (x.startsWith("Edit") || x.startsWith("Delete"))
                    x.chop(1);
        EXPECT_EQ(b, s.after) << s.button;
        EXPECT_EQ(w->providerEditing(), s.editing);
    }
    EXPECT_EQ(w->cboScope->currentText(), "Local");
    EXPECT_FALSE(w->scrollProvider->isEnabled());
    w->txtLastName->setText("Quill");
    w->txtAddress->setPlainText("1 Main St\nSuite 2\nBuilding C\nextra line");
    w->cmdProviderButton_Click(0);  // Save
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(w->providerCount(), start + 1);
    const QVariant id = column("SELECT Max(ProviderID) FROM Provider");
    EXPECT_EQ(column("SELECT LastName FROM Provider WHERE ProviderID = ?", {id}).toString(), "Quill");
    EXPECT_EQ(column("SELECT Address3 FROM Provider WHERE ProviderID = ?", {id}).toString(), "Building C");
    EXPECT_EQ(column("SELECT Scope FROM Provider WHERE ProviderID = ?", {id}).toInt(), 1);
    // The main program's record counts it as a local provider.
    appinfo::setMainConnectionProvider([] { return gConnection.get(); });
    CProvider p;
    EXPECT_GE(p.count(), 1);

    // Leaving with an unsaved change asks; Cancel stays on the tab.
    w->cmdProviderButton_Click(0);  // Edit
    w->txtFirstName->setText("Ink");
    ui::setScriptedAnswers({"Cancel"});
    clickTab(w, w->iTabUserList);
    EXPECT_EQ(w->currentFrame(), 4);
    EXPECT_EQ(transcriptTexts().last(), "This Provider information has not been saved.  Do you wish to save?");

    // Delete, answered Cancel or with the question's own answer (Enter), changes nothing.
    w->cmdProviderButton_Click(1);  // Cancel the edit
    ui::setScriptedAnswers({"Cancel"});
    w->cmdProviderButton_Click(1);
    EXPECT_EQ(w->providerCount(), start + 1);
    ui::setScriptedAnswers({});
    w->cmdProviderButton_Click(1);
    EXPECT_TRUE(ui::transcript().last().endsWith("\tCancel")) << ui::transcript().last().toStdString();
    EXPECT_EQ(w->providerCount(), start + 1);
}

// Providers that cannot be read (another session holds their table, as a
// VACUUM FULL does) are said as the busy server: the tab shows no provider as
// if none were on file and offers nothing; choosing the tab again once the
// table is free reads the providers as stored.
TEST_P(UsersProviders, AListThatCannotBeReadIsSaidBusyAndReadAgain)
{
    if (!isServer())
        GTEST_SKIP() << "another session's hold is a server's";
    install();
    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    auto other = inst().connectAsAdmin();
    ASSERT_TRUE(other->execute("INSERT INTO Provider (ProviderID, LastName, Scope) VALUES (?, 'Stored', 1)", {700}));
    frmAdmin* w = openWindow();
    ASSERT_TRUE(other->beginTransaction());
    ASSERT_TRUE(other->execute("LOCK TABLE provider IN ACCESS EXCLUSIVE MODE"));
    clickTab(w, w->iTabProviderInfo);
    const QString said = ui::transcript().join('\n');
    EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
    EXPECT_FALSE(said.contains("PrepareProviderTab Error")) << said.toStdString();
    EXPECT_EQ(w->providerCount(), 0);
    EXPECT_EQ(buttons(w), (QStringList{"Edit-", "Delete-", "New-"}));
    EXPECT_FALSE(w->scrollProvider->isEnabled());
    ASSERT_TRUE(other->rollbackTransaction());
    ui::clearTranscript();

    clickTab(w, w->iTabProviderInfo);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join('\n').toStdString();
    EXPECT_EQ(w->providerCount(), column("SELECT COUNT(*) FROM Provider").toInt());
    EXPECT_GE(w->providerCount(), 1);
    EXPECT_EQ(buttons(w), (QStringList{"Edit+", "Delete+", "New+"}));
}

TEST_P(UsersProviders, NewKeysConcurrentChangesMasksAndLengths)
{
    install();
    frmAdmin* w = openProviders();
    // Another workstation adds a provider after the tab was read: the new row takes the next key.
    auto other = inst().connectAsUser();
    ASSERT_TRUE(other->execute("INSERT INTO Provider (ProviderID, LastName, Scope) VALUES (?, 'Other', 2)", {500}));
    w->cmdProviderButton_Click(2);
    w->txtLastName->setText("Mine");
    w->mskPhoneNumber->setFocus();
    w->mskPhoneNumber->setCursorPosition(0);
    QTest::keyClicks(w->mskPhoneNumber, "5551234567");
    w->mskState->setFocus();
    w->mskState->setCursorPosition(0);
    QTest::keyClicks(w->mskState, "ny");
    w->cmdProviderButton_Click(0);
    ASSERT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(column("SELECT LastName FROM Provider WHERE ProviderID = 501").toString(), "Mine");
    EXPECT_EQ(column("SELECT Phone FROM Provider WHERE ProviderID = 501").toString(), "(555) 123-4567");
    EXPECT_EQ(column("SELECT State FROM Provider WHERE ProviderID = 501").toString(), "NY");
    // An untouched mask stores the empty text.
    EXPECT_EQ(column("SELECT FAX FROM Provider WHERE ProviderID = 501").toString(), "");

    // A stored value that does not fit its mask, and a scope outside the list, survive an edit of another field.
    ASSERT_TRUE(other->execute("UPDATE Provider SET Phone = 'ext. 12', Scope = 7 WHERE ProviderID = 501"));
    clickTab(w, w->iTabDatabase);
    clickTab(w, w->iTabProviderInfo);
    while (w->providerPosition() >= 0 &&
           column("SELECT ProviderID FROM Provider WHERE LastName = 'Mine'").toInt() != 501)
        break;
    for (int i = 1; i <= w->providerCount(); ++i) {
        w->scrollProvider->setValue(i);
        if (w->txtLastName->text() == "Mine")
            break;
    }
    ASSERT_EQ(w->txtLastName->text(), "Mine");
    EXPECT_EQ(w->mskPhoneNumber->text(), "ext. 12");
    EXPECT_EQ(w->cboScope->currentIndex(), -1);
    w->cmdProviderButton_Click(0);
    w->txtFirstName->setText("Ann");
    w->cmdProviderButton_Click(0);
    EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
    EXPECT_EQ(column("SELECT Phone FROM Provider WHERE ProviderID = 501").toString(), "ext. 12");
    EXPECT_EQ(column("SELECT Scope FROM Provider WHERE ProviderID = 501").toInt(), 7);
    EXPECT_EQ(column("SELECT FirstName FROM Provider WHERE ProviderID = 501").toString(), "Ann");

    // Changed elsewhere meanwhile: refused, and the typed values stay in Editing.
    ASSERT_TRUE(other->execute("UPDATE Provider SET City = 'Elsewhere' WHERE ProviderID = 501"));
    w->cmdProviderButton_Click(0);
    w->txtFirstName->setText("Anne");
    w->cmdProviderButton_Click(0);
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_TRUE(transcriptTexts().first().startsWith("Unable to save this provider: "));
    EXPECT_TRUE(w->providerEditing());
    EXPECT_EQ(w->txtFirstName->text(), "Anne");
    EXPECT_EQ(column("SELECT FirstName FROM Provider WHERE ProviderID = 501").toString(), "Ann");

    // Lengths are checked before anything is written, where the catalogue
    // knows a text column's size (a server's text columns have none).
    if (isServer())
        return;
    clickTab(w, w->iTabDatabase);
    clickTab(w, w->iTabProviderInfo);
    w->cmdProviderButton_Click(0);
    ui::clearTranscript();
    w->txtFirstName->setText(QString(51, 'x'));
    w->cmdProviderButton_Click(0);
    EXPECT_EQ(transcriptTexts(), QStringList{"First Name is too long (at most 50 characters)."});
    EXPECT_TRUE(w->providerEditing());
}

// A provider with neither type nor name is refused with a message and
// nothing is stored, by the real tab: a new one saved by its button, then an
// existing one emptied and saved through the question on leaving the tab.
// A name or a type alone is enough.
TEST_P(UsersProviders, AProviderWithNeitherTypeNorNameIsRefused)
{
    install();
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabProviderInfo);
    ui::clearScript();
    const QString refusal = "Please enter a type or a name (first or last) for this provider.";
    const auto rows = [this] { return column("SELECT count(*) FROM Provider").toInt(); };
    const auto typeInto = [](QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(box, text);
    };
    const auto press = [](QPushButton* b) {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->text().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    };
    const int before = rows();

    // A new provider with a city alone (and the scope New chose).
    press(w->cmdProviderButton[2]);
    typeInto(w->txtCity, "Springfield");
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        press(w->cmdProviderButton[0]);
        EXPECT_EQ(steps.pending(), 0);
        ASSERT_EQ(steps.boxes.size(), 1);
        EXPECT_TRUE(steps.boxes[0].endsWith("\t" + refusal)) << steps.boxes[0].toStdString();
        EXPECT_TRUE(steps.extra.isEmpty());
    }
    EXPECT_EQ(rows(), before);
    EXPECT_TRUE(w->providerEditing());
    EXPECT_EQ(w->txtCity->text(), "Springfield");
    // Blanks are no name.
    typeInto(w->txtLastName, "   ");
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        press(w->cmdProviderButton[0]);
        EXPECT_EQ(steps.boxes.size(), 1);
    }
    EXPECT_EQ(rows(), before);
    typeInto(w->txtLastName, "Quill");
    press(w->cmdProviderButton[0]);
    EXPECT_FALSE(w->providerEditing());
    ASSERT_EQ(rows(), before + 1);
    const QVariant id = column("SELECT Max(ProviderID) FROM Provider");
    EXPECT_EQ(column("SELECT City FROM Provider WHERE ProviderID = ?", {id}).toString(), "Springfield");

    // The same provider emptied of its name, saved on leaving the tab: refused, the tab stays.
    press(w->cmdProviderButton[0]);  // Edit
    typeInto(w->txtLastName, "");
    {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "Yes")); })
            .then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        clickTab(w, w->iTabUserList);
        EXPECT_EQ(steps.pending(), 0);
        ASSERT_EQ(steps.boxes.size(), 2);
        EXPECT_TRUE(steps.boxes[0].endsWith("\tThis Provider information has not been saved.  Do you wish to save?"));
        EXPECT_TRUE(steps.boxes[1].endsWith("\t" + refusal));
    }
    EXPECT_EQ(w->currentFrame(), 4);
    EXPECT_TRUE(w->providerEditing());
    EXPECT_EQ(column("SELECT LastName FROM Provider WHERE ProviderID = ?", {id}).toString(), "Quill");

    // A type alone names it.
    typeInto(w->cboProviderType->lineEdit(), "PA");
    press(w->cmdProviderButton[0]);
    EXPECT_FALSE(w->providerEditing());
    EXPECT_EQ(rows(), before + 1);
    EXPECT_EQ(column("SELECT ProviderType FROM Provider WHERE ProviderID = ?", {id}).toString(), "PA");
    EXPECT_EQ(column("SELECT LastName FROM Provider WHERE ProviderID = ?", {id}).toString(), "");
}

// Another workstation changes the provider this tab shows: a save here is
// refused and says so, the typed values staying; Cancel then shows what is
// stored, and the save after it goes through (before, every save was refused
// until the tab was left). Twice; then the provider deleted there: the save
// says so and Cancel takes it from the list. Through the real buttons and keys.
TEST_P(UsersProviders, ACancelAfterARefusedSaveShowsWhatIsStoredAndTheNextSaveGoesThrough)
{
    install();
    auto other = inst().connectAsUser();
    ASSERT_TRUE(other->execute(
        "INSERT INTO Provider (ProviderID, LastName, City, Scope) VALUES (?, 'Quill', 'Here', 1)", {700}));
    frmAdmin* w = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    clickTab(w, w->iTabProviderInfo);
    ui::clearScript();
    // A box no step answers (a save refused that should have gone through) is closed, and counted.
    const ModalsClosedAfter stuck(20000);
    for (int i = 1; i <= w->providerCount() && w->txtLastName->text() != "Quill"; ++i)
        w->scrollProvider->setValue(i);
    ASSERT_EQ(w->txtLastName->text(), "Quill");
    const int listed = w->providerCount();
    const auto typeInto = [](QWidget* box, const QString& text) {
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    };
    const auto press = [](QPushButton* b, const QString& caption) {
        ASSERT_EQ(b->text(), caption);
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    };
    const auto saveRefused = [&](const QString& why) {
        ModalSteps steps;
        steps.then([](QWidget* box) { EXPECT_TRUE(ModalSteps::click(box, "OK")); });
        press(w->cmdProviderButton[0], "Save");
        ASSERT_EQ(steps.boxes.size(), 1);
        EXPECT_TRUE(steps.boxes[0].contains("Unable to save this provider: the provider was " + why))
            << steps.boxes[0].toStdString();
        EXPECT_TRUE(w->providerEditing());
    };
    const auto stored = [this](const char* column) {
        return column_(QString("SELECT %1 FROM Provider WHERE ProviderID = 700").arg(column));
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString city = "Elsewhere " + QString::number(round);
        const QString first = "Ann " + QString::number(round);
        ASSERT_TRUE(other->execute("UPDATE Provider SET City = ? WHERE ProviderID = 700", {city}));
        press(w->cmdProviderButton[0], "Edit");
        typeInto(w->txtFirstName, first);
        ASSERT_NO_FATAL_FAILURE(saveRefused("changed on another workstation."));
        EXPECT_EQ(w->txtFirstName->text(), first);
        EXPECT_NE(stored("FirstName"), first);
        press(w->cmdProviderButton[1], "Cancel");
        EXPECT_FALSE(w->providerEditing());
        EXPECT_EQ(w->txtCity->text(), city);
        press(w->cmdProviderButton[0], "Edit");
        typeInto(w->txtFirstName, first);
        ui::clearTranscript();
        press(w->cmdProviderButton[0], "Save");
        EXPECT_TRUE(ui::transcript().isEmpty()) << ui::transcript().join("\n").toStdString();
        EXPECT_FALSE(w->providerEditing());
        EXPECT_EQ(stored("FirstName"), first);
        EXPECT_EQ(stored("City"), city);
    }

    ASSERT_TRUE(other->execute("DELETE FROM Provider WHERE ProviderID = 700"));
    press(w->cmdProviderButton[0], "Edit");
    typeInto(w->txtFirstName, "Gone");
    ASSERT_NO_FATAL_FAILURE(saveRefused("deleted on another workstation."));
    press(w->cmdProviderButton[1], "Cancel");
    EXPECT_EQ(w->providerCount(), listed - 1);
    EXPECT_NE(w->txtLastName->text(), "Quill");
    EXPECT_EQ(column_("SELECT count(*) FROM Provider WHERE ProviderID = 700").toInt(), 0);
    EXPECT_EQ(stuck.closed, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersProviders,
                         ::testing::Values(dbtest::Kind::SQLite, dbtest::Kind::PostgreSQL), userstest::kindName);
