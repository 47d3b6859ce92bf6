/*
 * Gives tests that run against a chosen database kind a practice, a NIP structure and a visible
 * panel to work on. SetUp opens the practice and adds the providers; a test then calls
 * makeStructure and makePanel as it needs them. The lookup helpers turn group and field names into
 * the NIP's indexes through panel->nip(), so they need a panel that has been made. storedNip and
 * loadForEditing drive the panel itself to save a NIP and to open one for changes.
 */
#pragma once
// The NIP panel's test fixture: a practice installation (either backend) with
// two providers, a sample NIP structure made through the NIP class, and an
// offscreen panel over it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "NipListModel.h"
#include "NipTestSupport.h"
#include "cNIP.h"
#include "ucNIPPanel.h"

using niptest::Kind;
using niptest::Practice;

namespace {

// One field to create; type is the display type handed to CreateField, and choices stays empty
// where the field has no fixed list.
struct FieldDef {
    QString group, name, caption, type;
    QStringList choices;
};

// Vitals: Pulse with its comments in one row, a combo box, a restricted combo
// box, a single-choice and a multi-choice list. Problem List: an edit-content
// list with an edit-content comments partner. Empty: no fields.
const QList<FieldDef>& sampleFields()
{
    // Built once, on the first call. makeStructure creates the fields in this order and skips
    // those of groups it was not asked for, so the Plans fields appear only when a test names that
    // group.
    static const QList<FieldDef> fields = {
        {"Vitals", "Pulse", "Pulse", "TEXT", {}},
        {"Vitals", "Pulse_Comments", "Pulse notes", "TEXT", {}},
        {"Vitals", "Position", "Position", "COMBOBOX", {"Sitting", "Standing"}},
        {"Vitals", "Level", "Level of care", "COMBOBOX-RESTRICTED", {"Low", "High"}},
        {"Vitals", "Rhythm", "Rhythm", "LIST", {"Regular", "Irregular", "Paced"}},
        {"Vitals", "Symptoms", "Symptoms", "LIST-MULTIPLE", {"Cough", "Fever", "Rash"}},
        {"Problem List", "Problems", "Problems", "LIST-EDITCONTENT", {}},
        {"Problem List", "Problems_Comments", "Comments", "LIST-EDITCONTENT", {}},
        {"Plans", "Plan", "Plan", "LIST-EDITCONTENT", {}},
        {"Plans", "Plan_Comments", "Plan notes", "LIST-EDITCONTENT", {}},
        {"Plans", "Notes", "Notes", "LIST-EDITCONTENT", {}},
    };
    return fields;
}

// Groups count from 1, so 0 means that no group has the name.
int groupIndex(const cNIP& n, const QString& name)
{
    for (int g = 1; g <= n.GroupCount(); ++g)
        if (n.GroupName(g) == name)
            return g;
    return 0;
}

// Counts from 1 like groupIndex, with 0 for a name not found in group g.
int fieldIndex(const cNIP& n, int g, const QString& name)
{
    for (int f = 1; f <= n.FieldCount(g); ++f)
        if (n.fieldName(g, f) == name)
            return f;
    return 0;
}

}  // namespace

class NipPanelTest : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        SCRIV_SKIP_WITHOUT_SERVER(GetParam());
        p = std::make_unique<Practice>(GetParam(), true);
        ASSERT_TRUE(p->ok()) << p->inst->error().toStdString();
        p->exec("INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[FirstName],[LastName],[Suffix],[Password]) "
                "VALUES(901,'DR',1,'Ann','Baker','MD','x')");
        p->exec("INSERT INTO Provider([ProviderID],[ProviderType],[Scope],[FirstName],[LastName],[Password]) "
                "VALUES(902,'RN',1,'Carl','Dunn','x')");
    }
    void TearDown() override
    {
        // The panel goes while the connection it was initialized with still exists; p lives on
        // until the fixture object is destroyed.
        panel.reset();
        ui::clearScript();
    }

    // With the default groups, eight of the eleven sample fields are made: six in Vitals and two
    // in Problem List, while Empty gets none. A failed assertion ends this function but not the
    // test that called it.
    void makeStructure(const QStringList& groups = {"Vitals", "Problem List", "Empty"})
    {
        for (const QString& name : groups) {
            // A new cNIP is loaded for each group, and below for each field, so that it starts
            // from what the earlier steps stored.
            cNIP n;
            n.LoadStructure(p->cn.get());
            ASSERT_TRUE(n.CreateGroup(name)) << p->errorLog().join("\n").toStdString();
        }
        for (const FieldDef& d : sampleFields()) {
            if (!groups.contains(d.group))
                continue;
            cNIP n;
            n.LoadStructure(p->cn.get());
            QVariantList choices;
            for (const QString& c : d.choices)
                choices << c;
            int f = 0;
            // SaveStructure runs only when CreateField has succeeded.
            ASSERT_TRUE(n.CreateField(groupIndex(n, d.group), f, d.name, d.caption, 50, d.type, 0, choices, "") &&
                        n.SaveStructure())
                << d.name.toStdString() << p->errorLog().join("\n").toStdString();
        }
    }
    // The fixture keeps ownership of the returned panel, and a second call destroys the earlier
    // one. With initialize false the panel is shown without having been given the connection.
    ucNIPPanel* makePanel(bool initialize = true)
    {
        panel = std::make_unique<ucNIPPanel>();
        panel->resize(600, 560);
        panel->show();
        if (initialize)
            panel->Initialize(p->cn.get());
        return panel.get();
    }
    int g(const QString& name) const { return groupIndex(*panel->nip(), name); }
    int f(int group, const QString& name) const { return fieldIndex(*panel->nip(), group, name); }
    // The indexes are looked up anew on each call, so they follow changes to the structure. An
    // unknown name is passed on as index 0.
    QWidget* control(const QString& group, const QString& name) const
    {
        const int gi = g(group);
        return panel->nip()->FieldControl(gi, f(gi, name));
    }
    // Null when the field's control is not a line edit, for example a combo box.
    QLineEdit* text(const QString& group, const QString& name) const
    {
        return qobject_cast<QLineEdit*>(control(group, name));
    }
    QComboBox* combo(const QString& name) const { return qobject_cast<QComboBox*>(control("Vitals", name)); }
    // Goes from names to indexes, from those to the control index, and from that to the list's
    // model.
    NipListModel* rows(const QString& group, const QString& name) const
    {
        const int gi = g(group);
        return panel->listRecordset(panel->nip()->ControlIndex(gi, f(gi, name)));
    }
    QStringList column(NipListModel* rs, const QString& key) const
    {
        QStringList out;
        for (int r = 0; r < rs->rowCount(); ++r)
            out << rs->value(r, key).toString();
        return out;
    }
    // Like column, but keeps just the checked rows, in row order.
    QStringList checkedTexts(NipListModel* rs, const QString& key) const
    {
        QStringList out;
        for (int r = 0; r < rs->rowCount(); ++r)
            if (rs->isChecked(r))
                out << rs->value(r, key).toString();
        return out;
    }
    void check(NipListModel* rs, int row, bool on)
    {
        // Set through the check state role, the way a view reports a click on a check box, so the
        // model handles it as a user's edit.
        rs->setData(rs->index(row, rs->column("Checked")), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    void chooseProvider(int id)
    {
        // The id is wrapped as qlonglong to be compared with the items' data. An id not in the
        // list gives -1, which clears the selection.
        panel->pvcEncounterInfo->setCurrentIndex(panel->pvcEncounterInfo->findData(qlonglong(id)));
    }
    // Patient P1's stored NIP loaded as a user edits it: a provider chosen,
    // the panel kept open after Save and given the keyboard, the transcript cleared.
    void loadForEditing(long id)
    {
        ASSERT_TRUE(panel->LoadNipInfo(id, "P1"));
        chooseProvider(901);
        panel->setAllowClosePanel(false);
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        // Last, so that boxes raised while loading are not counted among those of the test's own
        // steps.
        ui::clearTranscript();
    }
    // A stored NIP of patient P1 with a provider, through the panel's own Save.
    long storedNip(const QString& pulse)
    {
        // EXPECT rather than ASSERT, since a fatal assertion needs a function returning void and
        // this one returns the id.
        EXPECT_TRUE(panel->CreateNip("P1"));
        chooseProvider(901);
        text("Vitals", "Pulse")->setText(pulse);
        // The spy has to exist before Save is pressed to catch the signal; without a signal the
        // result is -1.
        QSignalSpy created(panel.get(), &ucNIPPanel::CreatedNip);
        panel->vClickNipButton(0);
        EXPECT_EQ(created.count(), 1);
        return created.isEmpty() ? -1 : created.first().first().toLongLong();
    }

    // Declared before panel, so it is destroyed after it.
    std::unique_ptr<Practice> p;
    std::unique_ptr<ucNIPPanel> panel;
};

