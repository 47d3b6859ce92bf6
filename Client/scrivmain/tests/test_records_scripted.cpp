// The patient editor in a run answered from an answers file: one line per
// button press, instead of waiting for a user who is not there.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "RecordEditorsTestEnv.h"
#include "axdate.h"
#include "cPatient.h"
#include "records/EntryLineEdit.h"
#include "records/frmPatients.h"
#include "ui.h"

using dbtest::Kind;

class ScriptedPatientEditor : public ::testing::TestWithParam<Kind> {
protected:
    std::unique_ptr<recordeditors::Env> env;
    void SetUp() override
    {
        env = std::make_unique<recordeditors::Env>(GetParam());
        env->standardPatientFields();
    }
    void TearDown() override
    {
        qunsetenv("SCRIVANA_UI_ANSWERS");
        env.reset();
    }
    // The answers come from a file, as in a whole-program run.
    QTemporaryDir dir;
    void answers(const QStringList& lines)
    {
        QFile f(dir.filePath("answers.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write((lines.join('\n') + "\n").toUtf8());
        f.close();
        ui::clearScript();
        ui::clearTranscript();
        qputenv("SCRIVANA_UI_ANSWERS", f.fileName().toUtf8());
    }
    std::unique_ptr<frmPatients> openNew()
    {
        gEditPatient = std::make_shared<cPatient>();
        auto f = std::make_unique<frmPatients>();
        QObject::connect(f.get(), &frmPatients::OnLoad, f.get(), [p = f.get()] {
            p->patBox[p->AccountNumberBox]->setText(gEditPatient->GetNextFreeID());
        });
        f->AllSet();
        return f;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const QString& l : ui::transcript())
            out << l.section('\t', 0, 0) + ":" + l.section('\t', 4, 4);
        return out;
    }
};

TEST_P(ScriptedPatientEditor, EachLineIsOneButtonPressUntilTheSaveSucceeds)
{
    ASSERT_TRUE(env->cn->execute("insert into Patients (PatientID,AccountNumber,lastName,firstName) values "
                                 "('1','1','Old','Row')"));
    auto f = openNew();
    // A save without the first name is refused with its box (answered OK); the
    // next line completes the entries and saves.
    answers({"Save;PATIENTID=2|LASTNAME=Lee|BIRTHDATE=2/3/1960", "OK", "Save;FIRSTNAME=Ann|SEX=F|NOSUCHFIELD=x"});
    EXPECT_TRUE(f->AddNewPatient());
    EXPECT_EQ(kinds(), (QStringList{"Form:Save;PATIENTID=2|LASTNAME=Lee|BIRTHDATE=2/3/1960", "MsgBox:OK",
                                    "Form:Save;FIRSTNAME=Ann|SEX=F|NOSUCHFIELD=x"}));
    const QStringList t = ui::transcript();
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].section('\t', 1, 1), "Patient Properties");
    EXPECT_TRUE(t[0].section('\t', 2, 2).startsWith("PATIENTID|LASTNAME|FIRSTNAME|")) << t[0].toStdString();
    EXPECT_EQ(t[0].section('\t', 3, 3), "Save|Cancel");
    EXPECT_EQ(t[1].section('\t', 2, 2), "Please enter the patient's FIRSTNAME");
    // The account number proposed when the editor opened; the row as entered.
    EXPECT_EQ(env->cell("select lastName from Patients where AccountNumber='2'"), "Lee");
    EXPECT_EQ(env->cell("select firstName from Patients where PatientID='2'"), "Ann");
    EXPECT_EQ(env->cell("select birthDate from Patients where PatientID='2'"), "2/3/1960");
    EXPECT_EQ(env->tree, QStringList{"current 2|Lee, Ann"});
}

TEST_P(ScriptedPatientEditor, CancelStoresNothing)
{
    auto f = openNew();
    answers({"Cancel", "Save;PATIENTID=2|LASTNAME=Lee|FIRSTNAME=Ann"});
    EXPECT_FALSE(f->AddNewPatient());
    ASSERT_EQ(ui::transcript().size(), 1);
    EXPECT_EQ(ui::transcript()[0].section('\t', 4, 4), "Cancel");
    EXPECT_EQ(env->cell("select count(*) from Patients"), "0");
    EXPECT_TRUE(env->tree.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ScriptedPatientEditor, RECORDSDB_PARAMS);
