// Two workstations on one practice, on SQLite and PostgreSQL: this process's
// main window, logged on as the installation's user, and a second user's main
// window in a process of its own (the station), each typed into with real
// keys, saved from the real File menu or toolbar, their documents deleted from
// the patients tree's real menu, their real boxes answered in their own modal
// loops. A save over the other's work, or into a document the other deleted or
// finalized, is refused with one box and the refused text exported, whichever
// of the two comes second; and the closing questions of a permanent step
// answered with the Enter key.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <QUuid>
#include <cstdio>

#include "AccountStore.h"
#include "BuildPaths.h"
#include "CKZVDBUpdate.h"
#include "ChangeRights.h"
#include "ComposeTestEnv.h"
#include "DbTestEnv.h"
#include "EditorTestEnv.h"
#include "FileDialogUser.h"
#include "InstallationBuilder.h"
#include "LinkFile.h"
#include "ModalSteps.h"
#include "mainModule.h"
#include "RecipientsWindowRoad.h"
#include "RecordWindowRoad.h"
#include "TreeMenuRoad.h"
#include "patients/NipsAndAttachments.h"
#include "patients/PatientSubtree.h"
#include "patients/PatientsSide.h"
#include "records/RecordEditorForms.h"
#include "records/frmSelectReferral.h"
#include "ServerRoles.h"
#include "ShareMount.h"
#include "SmallDisk.h"
#include "Sessions.h"
#include "MainStation.h"
#include "StationProcess.h"
#include "WorkstationRoad.h"
#include "XRoad.h"
#include "XdoTool.h"
#include "NipDemo.h"
#include "cPatient.h"
#include "cNIP.h"
#include "settings.h"
#include "ucNIPPanel.h"
#include "patients/PatientsTab.h"
#include "document/DocumentDates.h"
#include "editor/EditorToolbar.h"
#include "editor/InfoPage.h"
#include "document/frmDocTypes.h"
#include "records/frmEntryModule.h"

namespace {

// Each workstation has a printer, as a practice's have (a machine without one
// says so in a box of its own whenever a document is laid out).
const QString kPrinter = "Office Laser";

// The second workstation's process, worked by its script.
struct Station : MainStation {
    void start(const testinst::TestInstallation& inst, const QString& user, const QString& password,
               const QStringList& steps, const QString& database = QString())
    {
        MainStation::start(inst, user, password, steps, kPrinter, database);
    }
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<no file " + path + ">");
}

QStringList shownTexts()
{
    QStringList out;
    for (const QString& line : ui::transcript())
        out << line.section('\t', 2, 2);
    return out;
}

// The computer a lock's session ("program on computer #process") names.
QString sessionComputer(const QString& session)
{
    const qsizetype on = session.lastIndexOf(" on "), at = session.lastIndexOf(" #");
    return on >= 0 && at > on ? session.mid(on + 4, at - on - 4) : QString("<no computer in " + session + ">");
}

// How a refused delete says a lock left by a crash is taken over (as the transcript writes it).
const QString kTakeOver = "\\n\\nIf the program there ended without closing the document (a crash, a power cut), its "
                          "lock stays: open the document, make a change, answer Yes when asked whether to override "
                          "the lock, and close it without saving; ";

int countContaining(const QStringList& texts, const QString& part)
{
    return int(std::count_if(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(part); }));
}

class TwoWorkstations : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        STEST_SKIP_WITHOUT_SERVER(GetParam());
        env = std::make_unique<etest::EditorEnv>(GetParam());
        DTEST_REQUIRE(*env);
        ASSERT_TRUE(env->demoOk);
        // The nurse.
        QString why;
        nurse = addStationAccount(*env->inst, GetParam() == 1, nursePassword, &why);
        ASSERT_FALSE(nurse.isEmpty()) << why.toStdString();
        me = env->inst->userName();
        ui::setScriptedPrinters({kPrinter});
        w = env->load();
        // Every box of this window is the real one.
        ui::clearScript();
        ui::clearTranscript();
    }
    void TearDown() override
    {
        ui::setScriptedPrinters({});
        env.reset();
        if (GetParam() == 1 && !nurse.isEmpty())
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::quoteExact(nurse));
    }
    QString stored(const QString& key) const
    {
        return env->cell("select docText from Documents where ReferenceID=?", {key});
    }
    // The n-th copy refused saves of the document put in the patient's
    // folder (their names carry the date and time, in that order).
    QString refusedCopy(const QString& key, int n) const
    {
        const QString folder = env->inst->root() + "/patientDocs/" + env->demo.patientID;
        const QStringList copies = QDir(folder).entryList({key + "-unsaved-*.txt"}, QDir::Files, QDir::Name);
        return n <= copies.size() ? folder + "/" + copies[n - 1]
                                  : "<no copy " + QString::number(n) + " of " + key + " in " + folder + ">";
    }
    void open(const QString& key)
    {
        env->open(key);
        ASSERT_TRUE(w->currentDocument());
        ASSERT_EQ(w->currentDocument()->FileName(), key);
    }
    // This window's document closed from the File menu, its unsaved changes not kept.
    void closeUnsaved(roadtest::RealBoxes& boxes)
    {
        boxes.answers = {"No"};
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Close Document"));
        EXPECT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
    }
    // The administrator clears the user's Write permission (the change shows
    // at the user's next change, on a session already logged on too).
    void takeWriteAway(const QString& user)
    {
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin && admin->isOpen());
        auto store = platform::db::AccountStore::forConnection(*admin);
        ASSERT_TRUE(store);
        const int readOnly = platform::db::RightToRead | platform::db::RightToDelete;
        ASSERT_TRUE(gSetValue(admin.get(), "UserDB", platform::db::changeRightsKey(user), QString::number(readOnly)))
            << admin->lastError().toStdString();
        ASSERT_TRUE(store->setChangeRights(user, readOnly)) << store->lastError().toStdString();
    }
    void finishStation(Station& s)
    {
        QString output;
        EXPECT_EQ(s.finish(&output), 0) << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
    }
    // The nurse opens the document and types into it: she holds its lock
    // until the test signals "done", then closes it unsaved. This window
    // opens it meanwhile.
    void openWhileTheNurseHoldsIt(Station& s, const QString& key)
    {
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        {"open " + key, "type  Held by the nurse.", "signal typed", "wait done",
                                         "answer No|No", "menu ID_File|Close Document"}));
        ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
        ASSERT_NO_FATAL_FAILURE(open(key));
    }
    // The nurse overrides the lock this window holds on the document and
    // saves her text; past the pause after this window's keys, while the
    // lock is still this window's, so that the override is learnt at Save,
    // not by a notice.
    void overriddenAndSavedByTheNurse(const QString& key)
    {
        QTest::qWait(ui::kTypingPauseMs + 300);
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        {"open " + key, "answer Yes", "type  The nurse overrode.",
                                         "menu ID_File|Save", "menu ID_File|Close Document"}));
        finishStation(s);
    }

    // One step of a scene, on workstation 0 or 1 (a line of the station's script).
    struct Step {
        int who;
        QString line;
    };
    // The scene played step by step in its order: workstation `here` is this
    // process's window, the other the station, logged on as `user`. What the
    // boxes of each said comes back in shown[0] and shown[1].
    void play(const QList<Step>& steps, int here, const QString& user, const QString& password, QStringList shown[2])
    {
        // The station's script waits for this window's turns and says when its own end.
        struct Turn {
            QString waitFor, line, thenSignal;
        };
        QStringList script;
        QList<Turn> turns;
        int last = -1;
        for (int i = 0; i < steps.size(); ++i) {
            const QString flag = "turn" + QString::number(i);
            if (steps[i].who == here) {
                turns << Turn{last == 1 - here ? flag : QString(), steps[i].line, QString()};
                if (last == 1 - here)
                    script << "signal " + flag;
            } else {
                if (last == here) {
                    turns.last().thenSignal = flag;
                    script << "wait " + flag;
                }
                script << steps[i].line;
            }
            last = steps[i].who;
        }
        roadtest::RealBoxes boxes;
        ui::clearTranscript();
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, user, password, script));
        for (const Turn& t : turns) {
            if (!t.waitFor.isEmpty())
                EXPECT_EQ(s.waitFor(t.waitFor), "") << s.boxes().join('\n').toStdString();
            const QString why = stationroad::runStep(w, boxes, t.line);
            EXPECT_TRUE(why.isEmpty()) << t.line.toStdString() << ": " << why.toStdString() << "\n"
                                       << boxes.seen.join('\n').toStdString();
            if (!t.thenSignal.isEmpty())
                s.signal(t.thenSignal);
        }
        finishStation(s);
        shown[here] = shownTexts();
        shown[1 - here] = s.boxes();
    }
    // The names of the two workstations' users when this window is `here`.
    QStringList users(int here, const QString& station) const
    {
        return here == 0 ? QStringList{me, station} : QStringList{station, me};
    }
    // File > Save chosen from the menu twice, the save refused: each time one
    // box, checked by `said` (given the round), the document still open with
    // its text.
    void saveRefusedTwice(const std::function<void(const QString&, int)>& said)
    {
        const QString text = w->composePage->txtEditor->toPlainText();
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ui::clearTranscript();
            ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
            const QStringList shown = shownTexts();
            ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
            said(shown[0], round);
            ASSERT_TRUE(w->currentDocument());
            EXPECT_EQ(w->composePage->txtEditor->toPlainText(), text);
        }
    }
    // This session's connection read-only (as a read-only file or a server in
    // recovery meets it), or writable again.
    bool takesWrites(bool on) const
    {
        const bool server = GetParam() == 1;
        return gVars->Connection()->execute(
            server ? QString("SET SESSION CHARACTERISTICS AS TRANSACTION READ ") + (on ? "WRITE" : "ONLY")
                   : QString("PRAGMA query_only=") + (on ? "OFF" : "ON"));
    }
    // The demo patient and its documents live again, as before a delete.
    void patientLiveAgain()
    {
        const QString id = env->demo.patientID;
        ASSERT_TRUE(env->cn()->execute("update Patients set [Deleted]=NULL where PatientID=?", {id}));
        ASSERT_TRUE(env->cn()->execute("update Documents set deleted=NULL where PatientID=?", {id}));
    }
    QString flag(const QString& key, const char* column) const
    {
        return env->cell(QString("select %1 from Documents where ReferenceID=?").arg(column), {key});
    }

    std::unique_ptr<etest::EditorEnv> env;
    frmEditor* w = nullptr;
    QString me, nurse;
    const QString nursePassword = "Nurse-pass-2";
};

// A overrides B's lock and saves; B's save is then refused with one box, the
// message naming A, and B's text exported; A's text stays stored. Both
// ways round: the station overrides this window, then this window the station.
TEST_P(TwoWorkstations, AnOverriddenWorkstationsSaveIsRefusedWithItsTextExported)
{
    roadtest::RealBoxes boxes;
    const QString exam = env->demo.examKey;
    // Both keep a text copy of every save in the patient's folder.
    gCurrentUser->setSaveCopyType(1);
    {
        // The nurse's settings are the nurse's (or an administrator's) to write.
        const auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(gSetValue(admin.get(), "UserDB", nurse + "_SAVE_OPTIONS", "1")) << admin->lastError().toStdString();
    }
    const QString patientsCopy = env->inst->root() + "/patientDocs/" + env->demo.patientID + "/" + exam + ".txt";

    // This window holds the lock by its typing; the station overrides it and saves.
    ASSERT_NO_FATAL_FAILURE(open(exam));
    stationroad::typeAtEnd(w, " Typed here first.");
    ASSERT_TRUE(w->currentDocument()->Locked());
    {
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        {"open " + exam, "answer Yes", "type  The nurse overrode.",
                                         "menu ID_File|Save", "menu ID_File|Close Document"}));
        finishStation(s);
        const QStringList shown = s.boxes();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].contains(nurse + ", this document is currently locked by " + me));
    }
    ASSERT_TRUE(stored(exam).contains("The nurse overrode.")) << stored(exam).toStdString();
    // Saved here twice, from the menu and from the toolbar: refused each time with one box.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        boxes.seen.clear();
        if (round == 1)
            ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        else
            ASSERT_TRUE(stationroad::clickToolButton(w, "ID_Save"));
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(me + ", you cannot save this document because " + nurse +
                                        " has overriden your lock.  \\n A copy of this document has been exported to " +
                                        refusedCopy(exam, round) + "\\n Please close the document without saving"))
            << shown[0].toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains("Typed here first.")) << round;
        // The patient's copy stays that of the stored text.
        EXPECT_TRUE(fileText(patientsCopy).contains("The nurse overrode."));
        EXPECT_FALSE(fileText(patientsCopy).contains("Typed here first."));
        EXPECT_TRUE(stored(exam).contains("The nurse overrode."));
        EXPECT_FALSE(stored(exam).contains("Typed here first."));
        EXPECT_TRUE(w->tools().isEnabled("ID_Save"));
    }
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
    EXPECT_TRUE(stored(exam).contains("The nurse overrode."));

    // The other way round: the station holds the lock, this window overrides and saves.
    const QString letter = env->demo.letterKey;
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + letter, "type  The nurse typed first.", "signal typed", "wait saved",
                                     "menu ID_File|Save", "answer No", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(open(letter));
    ui::clearTranscript();
    boxes.answers = {"Yes"};
    stationroad::typeAtEnd(w, " Overridden here.");
    EXPECT_EQ(countContaining(shownTexts(), me + ", this document is currently locked by " + nurse), 1);
    ASSERT_TRUE(stationroad::clickToolButton(w, "ID_Save"));
    EXPECT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
    EXPECT_TRUE(stored(letter).contains("Overridden here."));
    s.signal("saved");
    finishStation(s);
    const QStringList shown = s.boxes();
    EXPECT_EQ(countContaining(shown, "you cannot save"), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "Error while saving"), 0) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, nurse + ", you cannot save this document because " + me +
                                         " has overriden your lock.  \\n A copy of this document has been exported to " +
                                         refusedCopy(letter, 1)),
              1)
        << shown.join('\n').toStdString();
    EXPECT_TRUE(fileText(refusedCopy(letter, 1)).contains("The nurse typed first."));
    EXPECT_TRUE(stored(letter).contains("Overridden here."));
    EXPECT_FALSE(stored(letter).contains("The nurse typed first."));
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
}

// A workstation whose lock another overrode is told "Document has changed"
// once its typing pauses, naming the other, instead of learning it only at
// Save: the keys it typed stay in the window, Save is refused as before with
// the text exported. Twice: the nurse overriding and typing on, then
// overriding, saving and closing.
TEST_P(TwoWorkstations, AnOverriddenWorkstationIsToldOnceItsTypingPauses)
{
    const struct {
        QString key;
        QStringList afterOverride;
    } rounds[] = {
        {env->demo.examKey, {}},
        {env->demo.letterKey, {"menu ID_File|Save", "menu ID_File|Close Document"}},
    };
    const QString told = me + ", " + nurse + " has overriden your lock on this document.  Your changes cannot be saved.";
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.key.toStdString());
        roadtest::RealBoxes boxes;
        ASSERT_NO_FATAL_FAILURE(open(r.key));
        stationroad::typeAtEnd(w, " Typed here first.");
        ASSERT_TRUE(w->currentDocument()->Locked());
        // Past the pause after those keys: the lock is still this window's.
        QTest::qWait(ui::kTypingPauseMs + 300);
        ASSERT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        QStringList{"open " + r.key, "answer Yes", "type  The nurse overrode."} +
                                            r.afterOverride + QStringList{"signal overridden", "wait told"}));
        ASSERT_EQ(s.waitFor("overridden"), "") << s.boxes().join('\n').toStdString();
        ui::clearTranscript();
        bool typed = false;
        stationroad::typeAtPaceAtEnd(w, " Typed on here.", 60, [&] { typed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return typed && !boxes.seen.isEmpty(); }, 10000))
            << "no notice while typing paused";
        settleEvents();
        s.signal("told");
        finishStation(s);
        ASSERT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
        EXPECT_TRUE(ui::transcript()[0].section('\t', 1, 1) == "Document has changed") << ui::transcript()[0].toStdString();
        EXPECT_TRUE(shownTexts()[0].startsWith(told)) << shownTexts()[0].toStdString();
        EXPECT_TRUE(w->composePage->txtEditor->toPlainText().endsWith(" Typed here first. Typed on here."));
        // Told once: the keys after it say nothing more.
        stationroad::typeAtEnd(w, " And more.");
        QTest::qWait(ui::kTypingPauseMs + 300);
        EXPECT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        ASSERT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
        EXPECT_TRUE(shownTexts()[0].startsWith(me + ", you cannot save this document because " + nurse +
                                               " has overriden your lock."))
            << shownTexts()[0].toStdString();
        EXPECT_FALSE(stored(r.key).contains("Typed on here."));
        ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
    }
}

// The other workstation holds the lock and types on. Here a Delete key, and a
// Backspace, in the middle of the text bring the lock question: answered No,
// the text is as it was and the caret where it stood. Finalize Document asks
// the same question, naming the holder: No leaves everything as it was (not
// final, the nurse's lock and the audit untouched), twice; Yes finalizes it,
// the override recorded as a key's is, and the nurse's workstation is told
// "Document has changed" once its typing pauses, its save refused.
TEST_P(TwoWorkstations, DeleteAndFinalizeAskTheLockQuestionAsAKeyDoes)
{
    const QString exam = env->demo.examKey;
    // The nurse's typing has paused, her lock still hers, before this window
    // takes it: she is told at her next pause, once the document is final.
    const QString pause = "pause " + QString::number(ui::kTypingPauseMs + 300);
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + exam, "type  Held by the nurse.", pause, "signal typed",
                                     "wait finalized", "type  Typed on by the nurse.", "pause 2000",
                                     "menu ID_File|Save"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(open(exam));
    QPlainTextEdit* editor = w->composePage->txtEditor;
    const QString shownBefore = editor->toPlainText();
    const QString audits = env->cell("select count(*) from DocLockAudit");
    const QString asked = me + ", this document is currently locked by " + nurse;
    roadtest::RealBoxes boxes;
    QApplication::setActiveWindow(w);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_Right);
    QTest::keyClick(editor, Qt::Key_Right);
    const int caret = editor->textCursor().position();
    ASSERT_GT(caret, 0);
    ASSERT_LT(caret, shownBefore.size() - 1);
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Delete, Qt::Key_Backspace}) {
        SCOPED_TRACE(key);
        boxes.seen.clear();
        boxes.answers = {"No"};
        QTest::keyClick(editor, key);
        settleEvents();
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(asked)) << boxes.seen[0].toStdString();
        EXPECT_EQ(editor->toPlainText().toStdString(), shownBefore.toStdString());
        EXPECT_EQ(editor->textCursor().position(), caret);
    }
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        boxes.seen.clear();
        boxes.answers = {"Yes", "No"};
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Finalize Document"));
        settleEvents();
        ASSERT_EQ(boxes.seen.size(), 2) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith("Are you sure you want to finalize this document?"));
        EXPECT_TRUE(boxes.seen[1].startsWith(asked)) << boxes.seen[1].toStdString();
        EXPECT_TRUE(boxes.seen[1].endsWith("-> No")) << boxes.seen[1].toStdString();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), 0);
        EXPECT_EQ(flag(exam, "LockedBy").toStdString(), nurse.toStdString());
        EXPECT_EQ(env->cell("select count(*) from DocLockAudit"), audits);
        EXPECT_EQ(editor->toPlainText().toStdString(), shownBefore.toStdString());
    }
    boxes.seen.clear();
    boxes.answers = {"Yes", "Yes"};
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Finalize Document"));
    settleEvents();
    ASSERT_EQ(boxes.seen.size(), 2) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.seen[1].startsWith(asked)) << boxes.seen[1].toStdString();
    EXPECT_FALSE(w->currentDocument());
    EXPECT_NE(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), 0);
    EXPECT_EQ(env->cell("select count(*) from DocLockAudit").toInt(), audits.toInt() + 1);
    EXPECT_EQ(env->cell("select PreviousHolder from DocLockAudit order by ID desc"), nurse);
    s.signal("finalized");
    finishStation(s);
    const QStringList shown = s.boxes();
    EXPECT_EQ(countContaining(shown, nurse + ", this document has been finalized by " + me + " since you opened it."), 1)
        << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, nurse + ", you cannot save this document because " + me + " has finalized it"), 1)
        << shown.join('\n').toStdString();
    EXPECT_FALSE(stored(exam).contains("by the nurse")) << stored(exam).toStdString();
}

// The document this workstation types in (its lock held here) renamed on
// the other, the nurse's, as she does it on an X server with a window
// manager: the Patients tab, a right click on the document, the real menu's
// "Rename Document", the new name typed, Return (or a click on the patient,
// its button held a moment). The lock question comes up once the label's
// editor has closed. Answered No by a click, by Esc, then Yes by a click, her
// program goes on: No and Esc keep the stored title and her tree shows it
// again; Yes stores the new one, shown with its date. Then her account loses
// the Write permission, and the refusal of Rename Attachment's write is said
// once its editor has closed, the description kept. All of it in one session
// of hers, which ends with its own status.
TEST_P(TwoWorkstations, RenamingADocumentHeldHereAsksTheOtherOnceItsLabelEditorHasClosed)
{
    if (!xroad::onX())
        GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
    const QString exam = env->demo.examKey, patient = env->demo.patientID;
    ASSERT_TRUE(env->cn()->execute("INSERT INTO [Encounter]([EncounterID],[EncounterMethodID],[PatientID],"
                                   "[Description]) VALUES(9801,5,?,'Attachments')",
                                   {patient}));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO [Attachment]([AttachmentID],[EncounterID],[Description],[Deleted],"
                                   "[OriginDate]) VALUES(9801,9801,'Scan of knee','False','3/4/2026')"));
    const QString attachment = "Attachment:9801";
    const auto description = [&] { return env->cell("select Description from Attachment where AttachmentID=9801"); };
    roadtest::RealBoxes boxes;
    // The patient's tree as it shows here, as it does on hers.
    ASSERT_EQ(stationroad::runStep(w, boxes, "search Sample"), "");
    ASSERT_TRUE(w->patientsPage->nodeByKey(exam) && w->patientsPage->nodeByKey(attachment));
    const QString examLabel = w->patientsPage->nodeByKey(exam)->text;
    const QString attachmentLabel = w->patientsPage->nodeByKey(attachment)->text;
    const QString title = flag(exam, "TemplateName");
    ASSERT_TRUE(examLabel.startsWith(title + " (")) << examLabel.toStdString();
    const QString renamed = "Knee exam at the desk";
    // This workstation types in the exam: its lock is held here.
    ASSERT_NO_FATAL_FAILURE(open(exam));
    ASSERT_EQ(stationroad::runStep(w, boxes, "type  Typed here."), "");
    ASSERT_EQ(flag(exam, "LockedBy"), me);

    const QString rename = "x-node " + exam + "|Rename Document";
    Station s;
    s.onXServer = true;
    ASSERT_NO_FATAL_FAILURE(s.start(
        *env->inst, nurse, nursePassword,
        {"search Sample",
         "answer x:No", rename, "x-type " + renamed, "x-key Return", "label " + exam + "|" + examLabel,
         "signal no", "wait checked-no",
         "answer x:<Esc>", rename, "x-type " + renamed, "x-click PatientID:" + patient,
         "label " + exam + "|" + examLabel, "signal esc", "wait checked-esc",
         "answer x:Yes", rename, "x-type " + renamed, "x-key Return",
         "label " + exam + "|" + renamed + examLabel.mid(title.size()), "signal yes", "wait refused",
         "answer x:OK", "x-node " + attachment + "|Rename Attachment", "x-type Knee scan at the desk", "x-key Return",
         "label " + attachment + "|" + attachmentLabel}));
    // Her program has come to the flag, or it ended before, with the status said.
    const auto reached = [&](const QString& flag) -> ::testing::AssertionResult {
        if (s.waitFor(flag).isEmpty())
            return ::testing::AssertionSuccess();
        QString output;
        const int status = s.finish(&output);
        return ::testing::AssertionFailure()
               << "her program ended before \"" << flag.toStdString() << "\": "
               << (status == -2 ? "it crashed, signal " + std::to_string(s.proc.exitCode())
                                : "status " + std::to_string(status))
               << "\n" << output.toStdString() << "\n" << s.boxes().join('\n').toStdString();
    };
    for (const QString answer : {"no", "esc"}) {
        SCOPED_TRACE(answer.toStdString());
        ASSERT_TRUE(reached(answer));
        EXPECT_EQ(flag(exam, "TemplateName"), title);
        EXPECT_EQ(flag(exam, "LockedBy"), me);
        s.signal("checked-" + answer);
    }
    ASSERT_TRUE(reached("yes"));
    EXPECT_EQ(flag(exam, "TemplateName"), renamed);
    // Her save of the title gave back the lock she took over.
    EXPECT_EQ(flag(exam, "LockedBy"), "");
    ASSERT_NO_FATAL_FAILURE(takeWriteAway(nurse));
    s.signal("refused");
    finishStation(s);
    EXPECT_EQ(description(), "Scan of knee");
    // Each box she met, and the answer it took.
    QStringList met;
    for (const QString& line : fileText(s.transcriptPath()).split('\n', Qt::SkipEmptyParts))
        met << line.section('\t', 2, 2).section("  ", 0, 0) + " -> " + line.section('\t', -1);
    const QString asked = nurse + ", this document is currently locked by " + me + ".";
    EXPECT_EQ(met, QStringList({asked + " -> No", asked + " -> No", asked + " -> Yes",
                                platform::db::changeRefusalText(platform::db::RightToWrite).section("  ", 0, 0) +
                                    " -> OK"}));
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
}

namespace {
// Runs of keys typed at a person's pace, `ms` apart, each run after its
// pause; each key goes where the keyboard's focus is then (a box a key
// brought up meets the keys after it in its own event loop). Returns at
// once; `done` runs after the last key.
struct KeyRun {
    int pauseMs;
    QString keys;
};
void typeRuns(QList<KeyRun> runs, int ms, std::function<void()> done)
{
    if (runs.isEmpty()) {
        done();
        return;
    }
    const KeyRun run = runs.takeFirst();
    QTimer::singleShot(run.pauseMs, [run, runs, ms, done] {
        typedtext::typeAtPace(run.keys, ms, [runs, ms, done] { typeRuns(runs, ms, done); });
    });
}

// After `pauseMs`, once `condition` holds (or 20 s have passed without it),
// `then` runs with whether it held. It polls from timers, so that it goes on
// inside the event loop of a box that comes up meanwhile.
void whenTrue(int pauseMs, std::function<bool()> condition, std::function<void(bool)> then)
{
    QTimer::singleShot(pauseMs, [condition, then] {
        auto* poll = new QTimer;
        auto deadline = std::make_shared<QDeadlineTimer>(20000);
        QObject::connect(poll, &QTimer::timeout, [poll, condition, then, deadline] {
            const bool held = condition();
            if (!held && !deadline->hasExpired())
                return;
            poll->stop();
            poll->deleteLater();
            then(held);
        });
        poll->start(50);
    });
}

// Alt and the letter of a button's access key, where the box's focus is.
void altKey(QWidget* box, Qt::Key letter)
{
    QWidget* focus = box->focusWidget();
    QTest::keyClick(focus ? focus : box, letter, Qt::AltModifier);
}
}  // namespace

// The other workstation holds the lock; this user types into the document
// at a person's pace, the caret in the middle of the text. A space brings
// the lock question; a key typed 60 ms after it, on its way to the text
// before the question has the focus, and the keys typed on after pauses of
// 1, 2 and 5 s (a space and a Return among them) never answer it: it stays
// up until it is answered. No, by Esc or by Alt+N: the lock, its audit, the
// text and the caret are as they were, no key typed reached the text, and
// the words after the answer say that what was typed was not entered. Yes,
// by a click or by Alt+Y: every key lands where the caret stood, in the
// order typed, and Save stores it. Yes twice, the nurse taking the lock
// again in between.
TEST_P(TwoWorkstations, NoKeyTypedAnswersTheLockQuestion)
{
    const QString exam = env->demo.examKey;
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + exam, "type  Held by the nurse.", "signal typed", "wait again",
                                     "answer No|No", "menu ID_File|Close Document", "open " + exam,
                                     "type  Held again by the nurse.", "signal typed again", "wait done",
                                     "answer No|No", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(open(exam));
    QPlainTextEdit* editor = w->composePage->txtEditor;
    // The caret at the end of the first item's text, with the keys.
    QApplication::setActiveWindow(w);
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(editor, Qt::Key_Down);
    QTest::keyClick(editor, Qt::Key_End);
    ASSERT_GT(editor->textCursor().position(), 0);
    ASSERT_LT(editor->textCursor().position(), editor->toPlainText().size() - 1);
    const QString asked = me + ", this document is currently locked by " + nurse;
    const QString notEntered = "what you typed while the question was up was not entered.";
    enum Answer { Esc, AltN, ClickYes, AltY };
    const struct {
        Answer answer;
        QList<KeyRun> runs;  // after the space that brings the question and the key 60 ms after it
    } rounds[] = {
        {Esc, {{100, "bc"}, {1000, "d \re"}}},
        {AltN, {{100, "bc"}, {1000, "d \re"}}},
        {ClickYes, {{100, "bc"}, {1000, "d e"}, {2000, "\rf"}, {5000, "gh"}}},
        {AltY, {{100, "bc"}, {1000, "\rd e"}}},
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(int(r.answer));
        const bool yes = r.answer == ClickYes || r.answer == AltY;
        const ModalsClosedAfter stuck(40000);
        if (r.answer == AltY) {
            // The nurse closed the copy this window's override left her and took the lock anew.
            s.signal("again");
            ASSERT_EQ(s.waitFor("typed again"), "") << s.boxes().join('\n').toStdString();
            ASSERT_EQ(flag(exam, "LockedBy").toStdString(), nurse.toStdString());
        }
        const QString before = editor->toPlainText();
        const int caret = editor->textCursor().position();
        const QString audits = env->cell("select count(*) from DocLockAudit");
        QString typed = " a";
        for (const KeyRun& run : r.runs)
            typed += run.keys;
        typed.replace('\r', '\n');
        ui::clearTranscript();
        QPointer<QWidget> question;
        QString whileUp = "<not typed>", saidAfter;
        bool answered = false;
        ModalSteps steps;
        steps.then([&](QWidget* box) { question = box; });
        if (!yes)
            steps.then([&](QWidget* box) {
                saidAfter = qobject_cast<QMessageBox*>(box)->text();
                ModalSteps::click(box, "OK");
            });
        QApplication::setActiveWindow(w);
        editor->setFocus();
        QTimer::singleShot(0, [&] {
            // On its way to the text, whatever has the focus by then.
            QTimer::singleShot(60, editor, [editor] { typedtext::typeKey(editor, U'a'); });
            typeRuns(r.runs, 100, [&] {
                QTimer::singleShot(300, [&] {
                    whileUp = editor->toPlainText();
                    answered = true;
                    if (!question || !question->isVisible())
                        return;
                    switch (r.answer) {
                    case Esc: ModalSteps::escape(question); break;
                    case AltN: altKey(question, Qt::Key_N); break;
                    case ClickYes: ModalSteps::click(question, "Yes"); break;
                    case AltY: altKey(question, Qt::Key_Y); break;
                    }
                });
            });
            typedtext::typeKey(editor, U' ');
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 60000));
        settleEvents();
        EXPECT_EQ(stuck.closed, 0);
        EXPECT_EQ(steps.pending(), 0);
        EXPECT_TRUE(steps.extra.isEmpty()) << steps.extra.join('\n').toStdString();
        // The key that brought the question, and none typed on.
        EXPECT_EQ(whileUp.toStdString(), QString(before).insert(caret, " ").toStdString());
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), yes ? 1 : 2) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(asked)) << shown[0].toStdString();
        EXPECT_TRUE(ui::transcript()[0].endsWith(yes ? "\tYes" : "\tNo")) << ui::transcript()[0].toStdString();
        if (!yes) {
            EXPECT_TRUE(saidAfter.endsWith(notEntered)) << saidAfter.toStdString();
            EXPECT_EQ(flag(exam, "LockedBy").toStdString(), nurse.toStdString());
            EXPECT_EQ(env->cell("select count(*) from DocLockAudit").toInt(), audits.toInt());
            EXPECT_FALSE(w->currentDocument()->Locked());
            EXPECT_EQ(editor->toPlainText().toStdString(), before.toStdString());
            EXPECT_EQ(editor->textCursor().position(), caret);
            continue;
        }
        // The key that brought the question and every key typed on, where the caret stood.
        EXPECT_EQ(flag(exam, "LockedBy").toStdString(), me.toStdString());
        EXPECT_EQ(env->cell("select count(*) from DocLockAudit").toInt(), audits.toInt() + 1);
        const QString expected = QString(before).insert(caret, typed);
        EXPECT_EQ(editor->toPlainText().toStdString(), expected.toStdString());
        EXPECT_EQ(editor->textCursor().position(), caret + typed.size());
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
        EXPECT_TRUE(stored(exam).replace("\r\n", "\n").contains(typed)) << stored(exam).toStdString();
    }
    s.signal("done");
    finishStation(s);
    EXPECT_FALSE(stored(exam).contains("by the nurse"));
    roadtest::RealBoxes boxes({"No", "No"});
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Close Document"));
    EXPECT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
}

// Keys typed at a person's pace, with pauses between runs of them, while a
// box comes up: each key typed reaches the text or the box holds it; none
// answers the box. The "Document has changed" notice (shown in the pause
// once the other workstation saved the document) takes no letter, space or
// line break: " para one.", a 2 s pause (the notice up from 0.7 s), Return,
// a 1.5 s pause and "Para two." reach the text in their order, the line
// break in its place, once it is answered by a click, by Esc or by Alt+O.
// The first key's boxes of a document that cannot be changed (a database
// that takes no write, the account's Write permission gone) let the keys
// typed on change nothing, as the first changed nothing.
TEST_P(TwoWorkstations, NoKeyTypedIsLostToABoxShownWhileTyping)
{
    enum Scene { SavedThere, ReadOnlyDatabase, NoWritePermission };
    enum Answer { Click, Esc, AltO };
    const QString savedThere = me + ", this document has been saved by " + nurse + " since you opened it.";
    const struct {
        Scene scene;
        Answer answer;
        QString key, said;
    } cases[] = {
        {SavedThere, Click, env->demo.examKey, savedThere},
        {SavedThere, AltO, env->demo.letterKey, savedThere},
        {ReadOnlyDatabase, Esc, env->demo.prescriptionKey,
         me + ", this document cannot be edited: the database cannot be written ("},
        {NoWritePermission, Click, env->demo.examKey, platform::db::changeRefusalText(platform::db::RightToWrite)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " " + std::to_string(int(c.scene)) + " " + std::to_string(int(c.answer)));
        if (w->currentDocument()) {
            roadtest::RealBoxes boxes;
            ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
        }
        ASSERT_NO_FATAL_FAILURE(open(c.key));
        if (c.scene == SavedThere) {
            Station s;
            ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                            {"open " + c.key, "type  Saved there.", "menu ID_File|Save",
                                             "menu ID_File|Close Document"}));
            finishStation(s);
        } else if (c.scene == ReadOnlyDatabase) {
            ASSERT_TRUE(takesWrites(false));
        } else {
            ASSERT_NO_FATAL_FAILURE(takeWriteAway(me));
        }
        QPlainTextEdit* editor = w->composePage->txtEditor;
        const QString before = editor->toPlainText();
        ui::clearTranscript();
        const ModalsClosedAfter stuck(25000);
        // The first run; the notice comes up in the pause after it (the
        // first key's boxes at once), and the line break is typed on its
        // own once it is up; then the second run, and once the keys have
        // stopped, the answer.
        bool upInThePause = false, upAtTheEnd = false, answered = false;
        QApplication::setActiveWindow(w);
        editor->setFocus();
        editor->moveCursor(QTextCursor::End);
        const auto boxUp = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; };
        typeRuns({{0, " para one."}}, 100, [&] {
            // (On a slow machine the notice may come later than 0.7 s into the pause.)
            whenTrue(2000, boxUp, [&](bool up) {
                upInThePause = up;
                typeRuns({{0, "\r"}, {1500, "Para two."}}, 100, [&] {
                    upAtTheEnd = boxUp();
                    QTimer::singleShot(1000, [&] {
                        answered = true;
                        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                        if (!box)
                            return;
                        switch (c.answer) {
                        case Click: ModalSteps::click(box, "OK"); break;
                        case Esc: ModalSteps::escape(box); break;
                        case AltO: altKey(box, Qt::Key_O); break;
                        }
                    });
                });
            });
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return answered && !QApplication::activeModalWidget(); }, 30000));
        settleEvents();
        EXPECT_EQ(stuck.closed, 0);
        EXPECT_TRUE(upInThePause);
        EXPECT_TRUE(upAtTheEnd);
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(c.said)) << shown[0].toStdString();
        EXPECT_TRUE(ui::transcript()[0].endsWith("\tOK")) << ui::transcript()[0].toStdString();
        if (c.scene == SavedThere)
            EXPECT_EQ(editor->toPlainText().toStdString(), (before + " para one.\nPara two.").toStdString());
        else
            EXPECT_EQ(editor->toPlainText().toStdString(), before.toStdString());
        if (c.scene == ReadOnlyDatabase)
            ASSERT_TRUE(takesWrites(true));
    }
}

// A refused save whose copy the patient's folder cannot take (a file stands
// where the folder should be) keeps it in the user's own folder and says so.
// Where that cannot take it either, the box says so and why, never "exported
// to" nothing, and does not advise closing the document: it stays open, and
// Save As on the File menu keeps the text. Saved twice, from the menu and the
// toolbar.
TEST_P(TwoWorkstations, ARefusedSaveWhoseCopyCannotBeExportedKeepsTheDocumentOpenForSaveAs)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    stationroad::typeAtEnd(w, " Typed here first.");
    ASSERT_TRUE(w->currentDocument()->Locked());
    ASSERT_NO_FATAL_FAILURE(overriddenAndSavedByTheNurse(exam));
    const QString folder = env->inst->root() + "/patientDocs/" + env->demo.patientID;
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(env->inst->root() + "/patientDocs"));
    {
        QFile inTheWay(folder);
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    roadtest::RealBoxes boxes;
    // The user's own folder takes the copy: a data folder of this test's own,
    // as the run's is shared by the tests that run beside it.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QByteArray runData = qgetenv("XDG_DATA_HOME");
    const auto dataBack = qScopeGuard([&] { qputenv("XDG_DATA_HOME", runData); });
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString own = platform::settings::userCopiesFolder();
    ASSERT_TRUE(own.startsWith(data.path()));
    {
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].contains("A copy of this document has been kept on this workstation, in " + own + "/"))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("because the patient's folder " + folder + " could not take it"))
            << shown[0].toStdString();
        const QStringList copies = QDir(own).entryList({"*-unsaved-*.txt"}, QDir::Files);
        ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
        EXPECT_TRUE(fileText(own + "/" + copies[0]).contains("Typed here first."));
        EXPECT_FALSE(stored(exam).contains("Typed here first."));
    }
    // Nor can the user's own folder take it (a file stands where it should be).
    ASSERT_TRUE(QDir(own).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(own).absolutePath()));
    {
        QFile ownInTheWay(own);
        ASSERT_TRUE(ownInTheWay.open(QIODevice::WriteOnly));
    }
    const auto ownBack = qScopeGuard([&] { QFile::remove(own); });
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        if (round == 1)
            ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        else
            ASSERT_TRUE(stationroad::clickToolButton(w, "ID_Save"));
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(me + ", you cannot save this document because " + nurse +
                                        " has overriden your lock.  \\n A copy of this document could not be "
                                        "exported: 75 Path/File access error: " + folder + "/"))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("Not a directory")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].endsWith("\\n The document stays open: please keep your text with Save As on the File "
                                      "menu before you close it."))
            << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains("exported to")) << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains("close the document without saving")) << shown[0].toStdString();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName(), exam);
        EXPECT_FALSE(stored(exam).contains("Typed here first."));
    }
    // The user does as told: Save As, a text file in the user's documents.
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    const QString kept = user.documents + "/visit.txt";
    QString offeredIn;
    atNextSaveDialog(&offeredIn, QString(), "visit.txt");
    ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save As..."));
    settleEvents();
    EXPECT_EQ(offeredIn, user.documents);
    EXPECT_TRUE(fileText(kept).contains("Typed here first.")) << fileText(kept).toStdString();
    boxes.answers = {"No"};
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Close Document"));
    EXPECT_FALSE(w->currentDocument()) << boxes.seen.join('\n').toStdString();
}

// The database out of reach (its connection gone) during a session: Save from
// the File menu says so and exports the text like any refused save, each time
// under a name of its own; the document stays open with the user's text.
TEST_P(TwoWorkstations, ASaveWithoutTheDatabaseExportsTheText)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    stationroad::typeAtEnd(w, " Typed while the server was down.");
    gVars->Connection()->close();
    roadtest::RealBoxes boxes;
    saveRefusedTwice([&](const QString& shown, int round) {
        EXPECT_TRUE(shown.startsWith("The document could not be saved: there is no database connection.  \\n A "
                                     "copy of this document has been exported to " + refusedCopy(exam, round)))
            << shown.toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains("Typed while the server was down."));
    });
    EXPECT_TRUE(w->composePage->txtEditor->toPlainText().contains("Typed while the server was down."));
}

// The database stops taking writes after the user typed (the lock taken):
// Save from the File menu says the database's reason and exports the text
// like any refused save, each time under a name of its own, the window
// keeping the text; once the database takes writes again, Save stores it.
TEST_P(TwoWorkstations, ASaveTheDatabaseRefusesExportsTheText)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    const QString typed = " Typed before the database stopped taking writes.";
    stationroad::typeAtEnd(w, typed);
    ASSERT_TRUE(w->currentDocument()->Locked());
    const bool server = GetParam() == 1;
    ASSERT_TRUE(takesWrites(false));
    roadtest::RealBoxes boxes;
    saveRefusedTwice([&](const QString& shown, int round) {
        EXPECT_TRUE(shown.startsWith("The document could not be saved; nothing was written.")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(server ? "read-only transaction" : "readonly database")) << shown.toStdString();
        EXPECT_TRUE(shown.contains("A copy of this document has been exported to " + refusedCopy(exam, round)))
            << shown.toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains(typed.trimmed()));
    });
    EXPECT_TRUE(w->composePage->txtEditor->toPlainText().contains(typed.trimmed()));
    EXPECT_FALSE(stored(exam).contains(typed.trimmed()));
    ASSERT_TRUE(takesWrites(true));
    ui::clearTranscript();
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
    EXPECT_TRUE(stored(exam).contains(typed.trimmed())) << stored(exam).toStdString();
}

// The program folder's disk full (every byte of its temporary files' folder
// taken): File > Save As into the patient's folder, on a disk with room,
// writes the whole text in each of the dialog's types. Then the practice's
// disk full too while the database refuses the save: the copy is kept in the
// user's own folder, and the box says the patient's folder could not take it,
// with the system's reason; no file of it is left there, never "exported to"
// an empty file; saved twice. Save As onto the full disk
// says why nothing was written and leaves no file there.
TEST_P(TwoWorkstations, AFullDiskNeverYieldsACopySaidAsExported)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    const QString typed = "Typed before the disk filled.";
    stationroad::typeAtEnd(w, " " + typed);
    ASSERT_TRUE(w->currentDocument()->Locked());
    SmallDisk program("64k", env->inst->programDir() + "/html");
    if (!program.why.isEmpty())
        GTEST_SKIP() << "the test cannot mount a file system of its own: " << program.why.toStdString();
    ASSERT_EQ(program.fill(), "");
    roadtest::RealBoxes boxes;
    // The patient's folder, where the dialog opens (any export makes it).
    const QString folder = env->inst->root() + "/patientDocs/" + env->demo.patientID;
    ASSERT_TRUE(QDir().mkpath(folder));
    // Names that no file there begins with: the dialog offers no completion to race the Enter key.
    const auto saveAs = [&](const QString& name) {
        ui::clearTranscript();
        QString offeredIn;
        atNextSaveDialog(&offeredIn, QString(), name);
        EXPECT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save As..."));
        settleEvents();
        EXPECT_EQ(offeredIn, folder);
        QStringList shown;
        for (const QString& line : ui::transcript())
            if (line.startsWith("MsgBox"))
                shown << line.section('\t', 2, 2);
        return shown;
    };
    for (const QString name : {"a.txt", "b.html", "c.doc", "e.txt"}) {
        SCOPED_TRACE(name.toStdString());
        const QStringList shown = saveAs(name);
        EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        EXPECT_TRUE(fileText(folder + "/" + name).contains(typed)) << fileText(folder + "/" + name).toStdString();
    }

    SmallDisk practice("64k", env->inst->root() + "/patientDocs");
    ASSERT_EQ(practice.why, "");
    ASSERT_EQ(practice.fill(), "");
    ASSERT_TRUE(takesWrites(false));
    saveRefusedTwice([&](const QString& shown, int) {
        EXPECT_TRUE(shown.startsWith("The document could not be saved; nothing was written.")) << shown.toStdString();
        // The patient's folder could not take the copy: the user's own folder keeps it, and says why.
        EXPECT_TRUE(shown.contains("A copy of this document has been kept on this workstation, in " +
                                   platform::settings::userCopiesFolder() + "/" + exam + "-unsaved-"))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains("because the patient's folder " + folder +
                                   " could not take it (75 Path/File access error: " + folder + "/" + exam +
                                   "-unsaved-"))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains("-1.txt: No space left on device)")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("exported to")) << shown.toStdString();
        EXPECT_FALSE(shown.contains("could not be exported")) << shown.toStdString();
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{})
            << QDir(folder).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    });
    EXPECT_FALSE(stored(exam).contains(typed));
    // Save As onto the full disk: said, with nothing left there.
    const QStringList shown = saveAs("f.txt");
    EXPECT_EQ(countContaining(shown, "Error saving text file: 75 Path/File access error: " + folder +
                                         "/f.txt: No space left on device"),
              1)
        << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "Nothing was written to " + folder + "/f.txt"), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{});
    ASSERT_TRUE(takesWrites(true));
}

// The document's row gone from the database under the window (removed, not
// marked deleted): Save cannot find it to check its lock, and says so with the
// text exported, each time under a name of its own; the window keeps it.
TEST_P(TwoWorkstations, ASaveThatCannotFindItsDocumentExportsTheText)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    const QString typed = "Typed before the row went.";
    stationroad::typeAtEnd(w, " " + typed);
    ASSERT_TRUE(gVars->Connection()->execute("delete from Documents where ReferenceID=?", {exam}));
    roadtest::RealBoxes boxes;
    saveRefusedTwice([&](const QString& shown, int round) {
        EXPECT_TRUE(shown.startsWith("Unable to locate this document to verify the lock  \\n A copy of this "
                                     "document has been exported to " + refusedCopy(exam, round)))
            << shown.toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains(typed));
    });
    EXPECT_TRUE(w->composePage->txtEditor->toPlainText().contains(typed));
}

// The Write permission taken from an account after it typed into a document
// (its lock taken): each Save says the refusal with the text exported, under
// a name of its own, in one box; the window keeps the text.
TEST_P(TwoWorkstations, ASaveRefusedForTheWritePermissionExportsTheText)
{
    const QString exam = env->demo.examKey;
    const QString typed = "Typed while the nurse could write.";
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + exam, "type  " + typed, "signal typed", "wait refused",
                                     "menu ID_File|Save", "menu ID_File|Save", "answer No|No",
                                     "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(takeWriteAway(nurse));
    s.signal("refused");
    finishStation(s);
    const QStringList shown = s.boxes();
    const QString refusal = platform::db::changeRefusalText(platform::db::RightToWrite);
    const QStringList refused = shown.filter(refusal);
    ASSERT_EQ(refused.size(), 2) << shown.join('\n').toStdString();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString& box = refused[round - 1];
        EXPECT_TRUE(box.startsWith(refusal + "  \\n A copy of this document has been exported to " +
                                   refusedCopy(exam, round)))
            << box.toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains(typed));
    }
    EXPECT_FALSE(stored(exam).contains(typed));
}

// The server gone under the session (the session's backend ended, no new
// connection taken): Save from the File menu exports the text and says where,
// in one box, never "nothing was written" without the copy; once the server
// is back, the next Save stores the text on the same session, with no log-on.
// The server goes and comes back twice.
TEST_P(TwoWorkstations, ASaveWhileTheServerIsDownExportsTheTextAndTheNextSaveStoresIt)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "a file database has no server to lose";
    platform::db::ServerLink link;
    ASSERT_TRUE(platform::db::readLinkFile(env->inst->databasePath(), link));
    const auto allowConnections = [&](bool allow) {
        return dbtest::serverAdmin("ALTER DATABASE " + link.database + " ALLOW_CONNECTIONS " +
                                   (allow ? "true" : "false"));
    };
    const auto back = qScopeGuard([&] { allowConnections(true); });
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    const platform::db::Connection* session = gVars->Connection().get();
    roadtest::RealBoxes boxes;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QString typed = " Typed before the server went, round " + QString::number(round) + ".";
        stationroad::typeAtEnd(w, typed);
        ASSERT_TRUE(allowConnections(false));
        ASSERT_TRUE(dbtest::serverAdmin("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE "
                                        "datname = '" + link.database + "' AND usename = '" + me.toLower() + "'"));
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].contains("A copy of this document has been exported to " + refusedCopy(exam, round)))
            << shown[0].toStdString();
        EXPECT_FALSE(shown[0].contains("nothing was written")) << shown[0].toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains(typed));
        ASSERT_TRUE(w->currentDocument());
        EXPECT_TRUE(w->composePage->txtEditor->toPlainText().contains(typed));

        ASSERT_TRUE(allowConnections(true));
        settleEvents();
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        shown = shownTexts();
        EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        EXPECT_TRUE(stored(exam).replace("\r\n", "\n").contains(typed)) << stored(exam).toStdString();
        EXPECT_FALSE(frmLogin::isLoaded());
        EXPECT_EQ(gVars->Connection().get(), session);
    }
}

// Another session holds what a save needs (the document's row inside its
// transaction, the Documents table as VACUUM FULL takes it, the patient's
// row): File > Save says the busy server in one box, the text kept in a copy
// that the box names (written as it stands: no printer notice on a machine
// without one), and no other box; the keys typed while the box is up go on
// into the text. Once the hold has ended, Save stores all of it.
TEST_P(TwoWorkstations, ASaveHeldBehindAnotherSessionsLockSaysBusyInOneBoxAndKeepsTheText)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "a file database has no other session's lock to wait for";
    ui::setScriptedPrinters({});
    ASSERT_TRUE(platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1"));
    gVars->Connection()->applyServerLimits();
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    const struct {
        const char* what;
        QString hold;
        QVariantList values;
    } holds[] = {
        {"the document's row", "select 1 from Documents where ReferenceID=? for update", {exam}},
        {"the Documents table", "lock table Documents in access exclusive mode", {}},
        {"the patient's row", "select 1 from Patients where PatientID=? for update", {env->demo.patientID}},
    };
    int round = 0;
    for (const auto& h : holds) {
        SCOPED_TRACE(h.what);
        ++round;
        const QString typed = " Typed before the hold, round " + QString::number(round) + ".";
        const QString atTheBox = " At the box " + QString::number(round) + ".";
        stationroad::typeAtEnd(w, typed);
        ASSERT_TRUE(w->currentDocument()->Locked());
        auto holder = env->inst->connectAsAdmin();
        ASSERT_TRUE(holder && holder->isOpen());
        ASSERT_TRUE(holder->beginTransaction());
        ASSERT_TRUE(holder->execute(h.hold, h.values)) << holder->lastError().toStdString();

        // Each box that comes up: keys typed at the first, then its OK.
        QList<QPointer<QMessageBox>> answered;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || answered.contains(box))
                return;
            answered << box;
            if (answered.size() == 1)
                QTest::keyClicks(w->composePage->txtEditor, atTheBox);
            if (QAbstractButton* ok = box->defaultButton() ? box->defaultButton() : box->buttons().value(0))
                ok->click();
        });
        poll.start();
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        settleEvents();
        poll.stop();
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("The database server is busy (55P03")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("the document could not be saved; nothing was written.")) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("A copy of this document has been exported to " + refusedCopy(exam, round)))
            << shown[0].toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, round)).contains(typed.trimmed()));
        ASSERT_TRUE(w->currentDocument());
        const QString window = w->composePage->txtEditor->toPlainText();
        EXPECT_TRUE(window.contains(typed.trimmed() + atTheBox)) << window.toStdString();

        ASSERT_TRUE(holder->rollbackTransaction());
        holder.reset();
        ui::clearTranscript();
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
        EXPECT_TRUE(stored(exam).contains(typed.trimmed() + atTheBox)) << stored(exam).toStdString();
    }
}

// Both open one document; one saves; the other, whose window still shows the
// old text, takes no lock by its change (the first saves again without being
// asked to override), is told once its keys pause that the stored document
// changed and by whom (every key typed in a row reaching the text), and its
// save is refused with its text exported. Both ways round.
TEST_P(TwoWorkstations, AStaleCopyIsNeverSavedOverTheOthersSaveAndTakesNoLock)
{
    const QString exam = env->demo.examKey;
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "this window is the stale copy" : "the station is the stale copy");
        const QStringList name = users(here, nurse);
        const QString round = QString::number(here);
        QStringList shown[2];
        ASSERT_NO_FATAL_FAILURE(play({{0, "open " + exam},
                                      {1, "open " + exam},
                                      {1, "type  Saved first " + round + "."},
                                      {1, "menu ID_File|Save"},
                                      {0, "keys  Typed on the old text " + round + "."},
                                      {0, "pause 1500"},
                                      {1, "type  Saved again " + round + "."},
                                      {1, "tool ID_Save"},
                                      {0, "menu ID_File|Save"},
                                      {0, "answer No"},
                                      {0, "menu ID_File|Close Document"},
                                      {1, "menu ID_File|Close Document"}},
                                     here, nurse, nursePassword, shown));
        // The one that saved was asked nothing, also at its second save.
        EXPECT_TRUE(shown[1].isEmpty()) << shown[1].join('\n').toStdString();
        ASSERT_EQ(shown[0].size(), 3) << shown[0].join('\n').toStdString();
        EXPECT_TRUE(shown[0][0].startsWith(name[0] + ", this document has been saved by " + name[1] +
                                           " since you opened it."))
            << shown[0][0].toStdString();
        EXPECT_TRUE(shown[0][1].startsWith(name[0] + ", you cannot save this document because " + name[1] +
                                           " has saved it since you opened it.  \\n A copy of this document has been "
                                           "exported to " + refusedCopy(exam, here + 1)))
            << shown[0][1].toStdString();
        EXPECT_TRUE(shown[0][2].startsWith("Would you like to save your changes")) << shown[0][2].toStdString();
        // Every key typed in a row reached the text.
        EXPECT_TRUE(fileText(refusedCopy(exam, here + 1)).contains("Typed on the old text " + round + "."))
            << fileText(refusedCopy(exam, here + 1)).toStdString();
        EXPECT_TRUE(stored(exam).contains("Saved again " + round + "."));
        EXPECT_FALSE(stored(exam).contains("Typed on the old text"));
        EXPECT_EQ(flag(exam, "LockedBy"), "");
    }
}

// A document that one workstation is editing is not deleted from the other's
// tree: refused with the editor's name; the editor's save then goes through.
// A document the other only shows is deleted; the shower, typing into it, is
// told once its keys pause, and its save is refused with its text exported;
// its tree, not brought up to date, does not open it again. Both ways round.
TEST_P(TwoWorkstations, ADocumentDeletedOnOneIsNeverChangedByTheOther)
{
    const QString rx = env->demo.prescriptionKey;
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "this window edits" : "the station edits");
        const QStringList name = users(here, nurse);
        const QString round = QString::number(here);
        QStringList shown[2];
        // The prescription: workstation 0 types into it, 1 deletes it from its tree.
        ASSERT_NO_FATAL_FAILURE(play({{0, "open " + rx},
                                      {0, "type  Typed before the delete " + round + "."},
                                      {1, "search Sample"},
                                      {1, "answer OK"},
                                      {1, "node " + rx + "|Delete Document"},
                                      {0, "tool ID_Save"},
                                      {0, "menu ID_File|Close Document"}},
                                     here, nurse, nursePassword, shown));
        EXPECT_TRUE(shown[0].isEmpty()) << shown[0].join('\n').toStdString();
        ASSERT_EQ(shown[1].size(), 2) << shown[1].join('\n').toStdString();
        EXPECT_TRUE(shown[1][0].startsWith("Are you sure you wish to delete the selected document"));
        // Named with where and when the lock was taken: here, both are this computer.
        const QString where = " on this workstation (" + sessionComputer(flag(rx, "LockSession")) + ") since " +
                              flag(rx, "LockedAt");
        EXPECT_EQ(shown[1][1], name[1] + ", this document cannot be deleted because " + name[0] + " is editing it" +
                                   where + ".  Please delete it once " + name[0] + " has closed it." + kTakeOver +
                                   "then delete the document.");
        EXPECT_EQ(flag(rx, "deleted"), "");
        EXPECT_TRUE(stored(rx).contains("Typed before the delete " + round + "."));
    }
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "this window shows it" : "the station shows it");
        const QStringList name = users(here, nurse);
        // A note of the patient's: workstation 0 has it open and its tree shown, 1 deletes it.
        const QString key = env->saveNewDocument(env->demo.patientID, "A note to delete.");
        ASSERT_FALSE(key.isEmpty());
        QStringList shown[2];
        ASSERT_NO_FATAL_FAILURE(play({{0, "search Sample"},
                                      {0, "open " + key},
                                      {1, "search Sample"},
                                      {1, "answer OK"},
                                      {1, "node " + key + "|Delete Document"},
                                      {0, "type  Typed after the delete."},
                                      {0, "pause 1500"},
                                      {0, "menu ID_File|Save"},
                                      {0, "answer No"},
                                      {0, "menu ID_File|Close Document"},
                                      {0, "double-click " + key},
                                      {0, "no-document"}},
                                     here, nurse, nursePassword, shown));
        ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
        EXPECT_TRUE(shown[1][0].startsWith("Are you sure you wish to delete the selected document"));
        ASSERT_EQ(shown[0].size(), 4) << shown[0].join('\n').toStdString();
        EXPECT_TRUE(shown[0][0].startsWith(name[0] + ", this document has been deleted since you opened it."))
            << shown[0][0].toStdString();
        EXPECT_EQ(shown[0][1], name[0] + ", you cannot save this document because it has been deleted since you "
                                         "opened it.  \\n A copy of this document has been exported to " +
                                   refusedCopy(key, 1) + "\\n Please close the document without saving.");
        EXPECT_TRUE(shown[0][2].startsWith("Would you like to save your changes"));
        EXPECT_EQ(shown[0][3], "This document has been deleted.  It cannot be opened.");
        EXPECT_TRUE(fileText(refusedCopy(key, 1)).contains("Typed after the delete."));
        EXPECT_FALSE(stored(key).contains("Typed after the delete."));
        EXPECT_EQ(flag(key, "deleted"), "1");
        EXPECT_EQ(flag(key, "LockedBy"), "");
    }
}

// The nurse writes the exam note (she holds its lock). Here its recipients
// are opened from the patients tree's own menu ("Edit Recipients"), the
// referring physician ticked and Save clicked: the lock question, which
// recommends letting her finish, is answered No by a click, then by Esc.
// Each time the window stays with the tick and says that the recipients were
// not saved because she is editing the document; nothing is stored. Cancel
// closes it; the road is taken twice.
TEST_P(TwoWorkstations, RecipientsKeptFromTheLockQuestionStayInTheWindowAndAreNotStored)
{
    const QString key = env->demo.examKey;
    const long contact = env->demo.contactNumber;
    const QString carter = szGetReferralName(contact);
    const auto storedContacts = [&] {
        return env->cell("select count(*) from DocumentContacts where documentID=? and referralID=?",
                         {key, qlonglong(contact)});
    };
    ASSERT_EQ(storedContacts(), "0");
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + key, "type  Held by the nurse.", "signal typed", "wait done",
                                     "answer No|No", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
    roadtest::RealBoxes boxes;
    ASSERT_TRUE(stationroad::runStep(w, boxes, "search Sample").isEmpty());
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        QPoint at;
        ASSERT_TRUE(stationroad::nodeInView(w, key, &at));
        bool stayed[2] = {false, false};
        ASSERT_TRUE(roadtest::withRecipientsWindow(
            [&] { ASSERT_TRUE(treemenuroad::chooseFromNodeMenu(w->patientsPage, at, "Edit Recipients")); },
            [&](frmDocTypes* d) {
                roadtest::toggle(d, carter);
                int i = 0;
                for (const char* answer : {"No", "<Esc>"}) {
                    SCOPED_TRACE(answer);
                    boxes.seen.clear();
                    boxes.answers = {answer, "OK"};
                    QTest::mouseClick(d->cmdSave, Qt::LeftButton);
                    ASSERT_EQ(boxes.seen.size(), 2) << boxes.seen.join('\n').toStdString();
                    EXPECT_TRUE(boxes.seen[0].contains("this document is currently locked by " + nurse))
                        << boxes.seen[0].toStdString();
                    EXPECT_EQ(boxes.seen[1], "The recipients were not saved because " + nurse +
                                                 " is editing the document.\r\n\r\nYour choice stays in this "
                                                 "window: save it once the document is closed there, or cancel it. -> OK");
                    stayed[i++] = d->isVisible() && QApplication::activeModalWidget() == d;
                    bool ticked = false;
                    for (int r = 0; r < d->lstReferrals->count(); ++r)
                        ticked = ticked || (d->lstReferrals->item(r)->text() == carter &&
                                            d->lstReferrals->item(r)->checkState() == Qt::Checked);
                    EXPECT_TRUE(ticked);
                    EXPECT_EQ(storedContacts(), "0");
                }
                roadtest::leave(d, roadtest::Way::Cancel);
            }));
        EXPECT_TRUE(stayed[0] && stayed[1]);
        EXPECT_FALSE(gFrmDocTypes);
        EXPECT_EQ(storedContacts(), "0");
        EXPECT_EQ(env->cell("select LockedBy from Documents where ReferenceID=?", {key}), nurse);
    }
    s.signal("done");
    finishStation(s);
}

// The nurse writes a note and keeps it open; here the referring physician
// is ticked in Edit Recipients and Save answered No at the lock question:
// the window stays. The nurse then saves and closes the note (and, in the
// second case, deletes it from her tree). Save here again: the recipient
// goes on the note as she stored it, her text intact, no copy exported, and
// the window closes; or, the note deleted, one box says why, the window
// stays with its tick and nothing is stored.
TEST_P(TwoWorkstations, RecipientsSavedAfterTheOtherSavedAndClosedGoOnTheStoredDocument)
{
    const long contact = env->demo.contactNumber;
    const QString carter = szGetReferralName(contact);
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "deleted there" : "saved and closed there");
        const QString key = env->saveNewDocument(env->demo.patientID, "The note as begun.");
        ASSERT_FALSE(key.isEmpty());
        const auto storedContacts = [&] {
            return env->cell("select count(*) from DocumentContacts where documentID=? and referralID=?",
                             {key, qlonglong(contact)});
        };
        const auto copies = [&] {
            return QDir(env->inst->root() + "/patientDocs/" + env->demo.patientID)
                .entryList({key + "-unsaved-*.txt"}, QDir::Files);
        };
        ASSERT_EQ(storedContacts(), "0");
        QStringList script{"open " + key,         "type  Written by the nurse.", "signal typed", "wait done",
                           "menu ID_File|Save",   "answer No",                   "menu ID_File|Close Document"};
        if (deleted)
            script << "search Sample" << "answer OK" << "node " + key + "|Delete Document";
        script << "signal closed";
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword, script));
        ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();
        roadtest::RealBoxes boxes;
        ASSERT_TRUE(stationroad::runStep(w, boxes, "search Sample").isEmpty());
        QPoint at;
        ASSERT_TRUE(stationroad::nodeInView(w, key, &at));
        bool closedAfterSave = false, keptAfterRefusal = false;
        ASSERT_TRUE(roadtest::withRecipientsWindow(
            [&] { ASSERT_TRUE(treemenuroad::chooseFromNodeMenu(w->patientsPage, at, "Edit Recipients")); },
            [&](frmDocTypes* d) {
                const QPointer<frmDocTypes> alive(d);
                roadtest::toggle(d, carter);
                boxes.answers = {"No", "OK"};
                QTest::mouseClick(d->cmdSave, Qt::LeftButton);
                ASSERT_EQ(boxes.seen.size(), 2) << boxes.seen.join('\n').toStdString();
                EXPECT_TRUE(boxes.seen[1].startsWith("The recipients were not saved because " + nurse))
                    << boxes.seen[1].toStdString();
                ASSERT_TRUE(alive && d->isVisible());
                s.signal("done");
                EXPECT_EQ(s.waitFor("closed"), "") << s.boxes().join('\n').toStdString();
                boxes.seen.clear();
                boxes.answers = {"OK"};
                QTest::mouseClick(d->cmdSave, Qt::LeftButton);
                settleEvents();
                if (!deleted) {
                    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
                    closedAfterSave = !alive || !d->isVisible();
                    return;
                }
                ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
                EXPECT_EQ(boxes.seen[0], "The recipients were not saved: This document has been deleted.  It cannot "
                                         "be opened.\r\n\r\nYour choice stays in this window: save it again, or "
                                         "cancel it. -> OK");
                ASSERT_TRUE(alive);
                keptAfterRefusal = d->isVisible() && QApplication::activeModalWidget() == d;
                bool ticked = false;
                for (int r = 0; r < d->lstReferrals->count(); ++r)
                    ticked = ticked || (d->lstReferrals->item(r)->text() == carter &&
                                        d->lstReferrals->item(r)->checkState() == Qt::Checked);
                EXPECT_TRUE(ticked);
                roadtest::leave(d, roadtest::Way::Cancel);
            }));
        finishStation(s);
        EXPECT_TRUE(copies().isEmpty()) << copies().join(' ').toStdString();
        EXPECT_TRUE(stored(key).contains("Written by the nurse.")) << stored(key).toStdString();
        EXPECT_EQ(flag(key, "LockedBy"), "");
        if (deleted) {
            EXPECT_TRUE(keptAfterRefusal);
            EXPECT_EQ(storedContacts(), "0");
        } else {
            EXPECT_TRUE(closedAfterSave);
            EXPECT_EQ(storedContacts(), "1");
        }
    }
}

// A note changed here whose lock the nurse overrode, with her save: the
// spoken "Close Document Do Not Finalize" is refused in one box, never asked
// again whether to save, and the note stays open with what was typed. Twice.
TEST_P(TwoWorkstations, CloseNotFinalWhoseSaveIsRefusedSaysItOnceAndKeepsTheDocumentOpen)
{
    const QString key = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(key));
    stationroad::typeAtEnd(w, " Typed here first.");
    ASSERT_TRUE(w->currentDocument()->Locked());
    ASSERT_NO_FATAL_FAILURE(overriddenAndSavedByTheNurse(key));
    const QString text = w->composePage->txtEditor->toPlainText();
    roadtest::RealBoxes boxes;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        boxes.seen.clear();
        ASSERT_TRUE(stationroad::runStep(w, boxes, "command ID_CLOSE_NOTFINAL").isEmpty());
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(me + ", you cannot save this document because " + nurse +
                                        " has overriden your lock."))
            << shown[0].toStdString();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName(), key);
        EXPECT_EQ(w->composePage->txtEditor->toPlainText(), text);
        EXPECT_TRUE(stored(key).contains("The nurse overrode."));
    }
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
}

// A note begun here for a patient that the other workstation then deletes
// from its tree (the patient's menu, Delete Patient, OK): Save stores nothing
// under the deleted patient and says so in one box, with where the text was
// kept, and its tree no longer shows the patient; the window keeps the text,
// unsaved, with Save on, and each further Save says the same. A stored document of the patient, open here and
// changed after the delete, is told once its keys pause and its save is
// refused the same way.
TEST_P(TwoWorkstations, NothingIsStoredUnderAPatientTheOtherDeleted)
{
    QString why;
    ASSERT_TRUE(ctest::installSampleLibrary(env->inst->connectAsAdmin().get(), &why)) << why.toStdString();
    gCurrentUser->setSpecialty("FamilyPractice");
    // One provider (the administrators' to write): a new report takes it without asking.
    {
        const auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin->execute("DELETE FROM [Provider]"));
        ASSERT_TRUE(admin->execute("INSERT INTO [Provider]([ProviderID],[Scope],[FirstName],[MiddleName],[LastName],"
                                   "[Suffix]) VALUES(31,1,'Anna','Q','Abel','MD')"));
    }
    const QString id = env->demo.patientID;
    const QString deletePatient = "node PatientID:" + id + "|Delete Patient";
    const QString refused = me + ", you cannot save this document because its patient has been deleted on another "
                                 "workstation.  \\n A copy of this document has been exported to ";
    const QString advice = "\\n Please close the document without saving.";
    const auto live = [&] {
        return env->cell("select count(*) from Documents where PatientID=? and (deleted is null or deleted='')", {id});
    };
    QStringList shown[2];
    ASSERT_NO_FATAL_FAILURE(play({{0, "search Sample"},
                                  {0, "new Office Visits|Problem Visits|Acute Visit"},
                                  {0, "type  Typed for a patient deleted meanwhile."},
                                  {1, "search Sample"},
                                  {1, "answer OK"},
                                  {1, deletePatient},
                                  {0, "menu ID_File|Save"}},
                                 0, nurse, nursePassword, shown));
    ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
    EXPECT_TRUE(shown[1][0].startsWith("Are you sure you wish to delete the selected patient"));
    EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID=?", {id}), "1");
    CLoadedDoc* note = w->currentDocument();
    ASSERT_TRUE(note);
    const QString key = note->FileName();
    ASSERT_EQ(shown[0].size(), 1) << shown[0].join('\n').toStdString();
    EXPECT_EQ(shown[0][0], refused + refusedCopy(key, 1) + advice);
    // The tree no longer shows the patient.
    EXPECT_FALSE(w->patientsPage->nodeByKey("PatientID:" + id));
    EXPECT_TRUE(fileText(refusedCopy(key, 1)).contains("Typed for a patient deleted meanwhile."));
    EXPECT_EQ(env->cell("select count(*) from Documents where ReferenceID=?", {key}), "0");
    EXPECT_EQ(live(), "0");
    EXPECT_TRUE(note->NewDocument);
    EXPECT_FALSE(note->ChangesSaved);
    EXPECT_TRUE(env->on("ID_Save"));
    {
        roadtest::RealBoxes boxes;
        ASSERT_NO_FATAL_FAILURE(saveRefusedTwice(
            [&](const QString& said, int round) { EXPECT_EQ(said, refused + refusedCopy(key, round + 1) + advice); }));
        EXPECT_TRUE(env->on("ID_Save"));
        EXPECT_EQ(live(), "0");
        ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
    }

    // A stored document of the patient.
    ASSERT_NO_FATAL_FAILURE(patientLiveAgain());
    const QString rx = env->demo.prescriptionKey;
    const QString before = stored(rx);
    ASSERT_NO_FATAL_FAILURE(play({{0, "search Sample"},
                                  {0, "open " + rx},
                                  {1, "search Sample"},
                                  {1, "answer OK"},
                                  {1, deletePatient},
                                  {0, "type  Typed after the patient was deleted."},
                                  {0, "pause 1500"},
                                  {0, "menu ID_File|Save"},
                                  {0, "answer No"},
                                  {0, "menu ID_File|Close Document"}},
                                 0, nurse, nursePassword, shown));
    ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
    ASSERT_EQ(shown[0].size(), 3) << shown[0].join('\n').toStdString();
    EXPECT_TRUE(shown[0][0].startsWith(me + ", the patient of this document has been deleted on another "
                                            "workstation.  Your changes cannot be saved."))
        << shown[0][0].toStdString();
    EXPECT_EQ(shown[0][1], refused + refusedCopy(rx, 1) + advice);
    EXPECT_TRUE(shown[0][2].startsWith("Would you like to save your changes"));
    EXPECT_TRUE(fileText(refusedCopy(rx, 1)).contains("Typed after the patient was deleted."));
    EXPECT_EQ(stored(rx), before);
    EXPECT_EQ(flag(rx, "LockedBy"), "");
    EXPECT_EQ(live(), "0");
}

// A document of the patient open here, not final; the other workstation
// deletes the patient from its tree. Finalize Document from the File menu,
// Yes to its question, twice: refused each time with one box that says the
// patient was deleted on another workstation, nothing finalized and no
// running note appended; the tree no longer shows the patient.
TEST_P(TwoWorkstations, FinalizingForAPatientTheOtherDeletedIsRefusedAndThePatientLeavesTheTree)
{
    const QString id = env->demo.patientID;
    const QString exam = env->demo.examKey;
    ASSERT_TRUE(env->cn()->execute("update printinfo set finalized=0 where referenceID=?", {exam}));
    ASSERT_TRUE(env->cn()->execute("delete from WSData where patientID=?", {id}));
    QStringList shown[2];
    ASSERT_NO_FATAL_FAILURE(play({{0, "search Sample"},
                                  {0, "open " + exam},
                                  {1, "search Sample"},
                                  {1, "answer OK"},
                                  {1, "node PatientID:" + id + "|Delete Patient"}},
                                 0, nurse, nursePassword, shown));
    ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
    ASSERT_EQ(env->cell("select [Deleted] from Patients where PatientID=?", {id}), "1");
    ASSERT_TRUE(w->patientsPage->nodeByKey("PatientID:" + id));
    roadtest::RealBoxes boxes;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        boxes.answers = {"Yes", "OK"};
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Finalize Document"));
        settleEvents();
        const QStringList said = shownTexts();
        ASSERT_EQ(said.size(), 2) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].startsWith("Are you sure you want to finalize this document?")) << said[0].toStdString();
        EXPECT_EQ(said[1], me + ", the patient of this document has been deleted on another workstation.  It cannot "
                                "be finalized.");
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), 0);
        EXPECT_EQ(env->cell("select count(*) from WSData where patientID=?", {id}), "0");
        EXPECT_FALSE(w->patientsPage->nodeByKey("PatientID:" + id));
    }
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
}

// The marks a document writes under its patient besides its own row: its
// print record, the patient's class index, a picture's row. Each is written
// for a live patient; once the other workstation has deleted the patient
// (its Delete Patient on its own connection), none is, and the picture is
// said to be under a deleted patient.
TEST_P(TwoWorkstations, NoPrintMarkClassIndexOrPictureIsWrittenUnderAPatientTheOtherDeleted)
{
    const QString id = env->demo.patientID;
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    platform::db::Connection* cn = gVars->Connection().get();
    const auto reset = [&] {
        ASSERT_TRUE(env->cn()->execute("update printinfo set docprinted=0 where referenceID=?", {exam}));
        ASSERT_TRUE(env->cn()->execute("delete from WSIndex where WSID=?", {id}));
        ASSERT_TRUE(env->cn()->execute("delete from Pictures where referenceID=?", {exam}));
    };
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "the patient deleted there" : "the patient live");
        ASSERT_NO_FATAL_FAILURE(reset());
        if (deleted) {
            auto other = env->secondConnection();
            cPatient there(other.get());
            ASSERT_TRUE(there.GetPatient(id));
            ASSERT_TRUE(there.DeletePatient());
        }
        EXPECT_EQ(w->LogPrint(exam), !deleted);
        EXPECT_EQ(env->cell("select docprinted from printinfo where referenceID=?", {exam}).toInt(), deleted ? 0 : -1);
        QString classes = "PL";
        w->mGetNewClsList(classes);
        EXPECT_EQ(env->cell("select count(*) from WSIndex where WSID=?", {id}), deleted ? "0" : "1");
        long picture = 0;
        QString failure;
        bool gone = false;
        EXPECT_EQ(addDocumentPicture(cn, exam, "pictures/scan.png", picture, failure, QString(), id, &gone), !deleted);
        EXPECT_EQ(gone, deleted) << failure.toStdString();
        EXPECT_EQ(env->cell("select count(*) from Pictures where referenceID=?", {exam}), deleted ? "0" : "1");
        EXPECT_FALSE(cn->inTransaction());
    }
}

// Delete Patient on one workstation while the other edits one of the
// patient's documents: refused with one box naming the document and its
// editor, nothing marked, so that the editor's save goes through; once the
// editor has closed the document, Delete Patient deletes the patient and its
// documents. Both ways round.
TEST_P(TwoWorkstations, APatientIsNotDeletedWhileTheOtherEditsOneOfItsDocuments)
{
    const QString id = env->demo.patientID;
    const QString rx = env->demo.prescriptionKey;
    const QString deletePatient = "node PatientID:" + id + "|Delete Patient";
    const QString named = env->cell("select TemplateName from Documents where ReferenceID=?", {rx}) + " (" +
                          PatientSubtree::dateText(env->cn()->scalar("select ExamDate from Documents where "
                                                                     "ReferenceID=?", {rx})) + ")";
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "this window edits" : "the station edits");
        ASSERT_NO_FATAL_FAILURE(patientLiveAgain());
        const QStringList name = users(here, nurse);
        const QString round = QString::number(here);
        QStringList shown[2];
        // Workstation 0 types into the prescription; 1 deletes the patient, and again once 0 closed it.
        ASSERT_NO_FATAL_FAILURE(play({{0, "open " + rx},
                                      {0, "type  Typed while the patient was being deleted " + round + "."},
                                      {1, "search Sample"},
                                      {1, "answer OK"},
                                      {1, deletePatient},
                                      {0, "tool ID_Save"},
                                      {0, "menu ID_File|Close Document"},
                                      {1, "answer OK"},
                                      {1, deletePatient}},
                                     here, nurse, nursePassword, shown));
        EXPECT_TRUE(shown[0].isEmpty()) << shown[0].join('\n').toStdString();
        ASSERT_EQ(shown[1].size(), 3) << shown[1].join('\n').toStdString();
        EXPECT_TRUE(shown[1][0].startsWith("Are you sure you wish to delete the selected patient"));
        EXPECT_EQ(shown[1][1], name[1] + ", this patient cannot be deleted because " + name[0] +
                                   " is editing the patient's document " + named + " on this workstation (" +
                                   sessionComputer(flag(rx, "LockSession")) + ") since " + flag(rx, "LockedAt") +
                                   ".  Please delete the patient once " + name[0] + " has closed it." + kTakeOver +
                                   "then delete the patient.");
        EXPECT_TRUE(shown[1][2].startsWith("Are you sure you wish to delete the selected patient"));
        EXPECT_TRUE(stored(rx).contains("Typed while the patient was being deleted " + round + "."));
        EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID=?", {id}), "1");
        EXPECT_EQ(flag(rx, "deleted"), "1");
        EXPECT_EQ(env->cell("select count(*) from Documents where PatientID=? and (deleted is null or deleted='')",
                            {id}),
                  "0");
    }
}

// One finalizes the visit both have open; the other, typing into its copy, is
// told once its keys pause, and its save is refused with its text exported:
// the stored text stays that of the final document. Then, the visit not
// final again: one finalizes it, the other finalizes its copy by the closing
// question as it opens another document from its tree, which writes nothing
// and adds no running notes again. Both ways round.
TEST_P(TwoWorkstations, AFinalDocumentStaysFinalOnTheOthersCopy)
{
    const QString exam = env->demo.examKey;
    const auto notes = [&] {
        return env->cell("select WSData from WSData where patientID=? and className='PL'", {env->demo.patientID});
    };
    const auto notFinal = [&] {
        ASSERT_TRUE(env->cn()->execute("update printinfo set finalized=0 where referenceID=?", {exam}));
        ASSERT_TRUE(env->cn()->execute("delete from WSData where patientID=?", {env->demo.patientID}));
    };
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "the station finalizes" : "this window finalizes");
        const QStringList name = users(here, nurse);
        ASSERT_NO_FATAL_FAILURE(notFinal());
        const QString before = stored(exam);
        QStringList shown[2];
        ASSERT_NO_FATAL_FAILURE(play({{0, "open " + exam},
                                      {1, "open " + exam},
                                      {1, "answer Yes"},
                                      {1, "menu ID_File|Finalize Document"},
                                      {0, "type  Typed after the finalize."},
                                      {0, "pause 1500"},
                                      {0, "menu ID_File|Save"},
                                      {0, "answer No"},
                                      {0, "menu ID_File|Close Document"}},
                                     here, nurse, nursePassword, shown));
        ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
        EXPECT_TRUE(shown[1][0].startsWith("Are you sure you want to finalize this document?"));
        ASSERT_EQ(shown[0].size(), 3) << shown[0].join('\n').toStdString();
        EXPECT_TRUE(shown[0][0].startsWith(name[0] + ", this document has been finalized by " + name[1] +
                                           " since you opened it."))
            << shown[0][0].toStdString();
        EXPECT_TRUE(shown[0][1].startsWith(name[0] + ", you cannot save this document because " + name[1] +
                                           " has finalized it since you opened it.  \\n A copy of this document has "
                                           "been exported to " + refusedCopy(exam, here + 1)))
            << shown[0][1].toStdString();
        EXPECT_TRUE(shown[0][2].startsWith("Would you like to save your changes"));
        EXPECT_TRUE(fileText(refusedCopy(exam, here + 1)).contains("Typed after the finalize."));
        EXPECT_EQ(stored(exam), before);
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), -1);
        EXPECT_EQ(notes().count("Physical therapy twice a week"), 1) << notes().toStdString();

        ASSERT_NO_FATAL_FAILURE(notFinal());
        ASSERT_NO_FATAL_FAILURE(play({{0, "search Sample"},
                                      {0, "open " + exam},
                                      {1, "open " + exam},
                                      {1, "answer Yes"},
                                      {1, "menu ID_File|Finalize Document"},
                                      {0, "answer Yes|Yes"},
                                      {0, "double-click " + env->demo.prescriptionKey},
                                      {0, "menu ID_File|Close Document"}},
                                     here, nurse, nursePassword, shown));
        EXPECT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
        ASSERT_EQ(shown[0].size(), 2) << shown[0].join('\n').toStdString();
        EXPECT_TRUE(shown[0][0].startsWith("Current document has not been finalized in the system."));
        EXPECT_TRUE(shown[0][1].startsWith("Are you sure you want to finalize this document?"));
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), -1);
        EXPECT_EQ(notes().count("Physical therapy twice a week"), 1) << notes().toStdString();
    }
}

// One user at two workstations: the lock one of them overrode and saved
// over is named as overridden on another workstation, not by the user's
// own name. Both ways round.
TEST_P(TwoWorkstations, AnOverrideByTheSameUserElsewhereSaysAnotherWorkstation)
{
    const QString exam = env->demo.examKey;
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "the station overrides" : "this window overrides");
        const QString round = QString::number(here);
        QStringList shown[2];
        ASSERT_NO_FATAL_FAILURE(play({{0, "open " + exam},
                                      {0, "type  Typed here first " + round + "."},
                                      {1, "open " + exam},
                                      {1, "answer Yes"},
                                      {1, "type  Overridden there " + round + "."},
                                      {1, "menu ID_File|Save"},
                                      {1, "menu ID_File|Close Document"},
                                      {0, "menu ID_File|Save"},
                                      {0, "answer No"},
                                      {0, "menu ID_File|Close Document"}},
                                     here, me, env->inst->password(), shown));
        ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
        EXPECT_TRUE(shown[1][0].startsWith(me + ", you currently have this document locked."));
        ASSERT_EQ(shown[0].size(), 2) << shown[0].join('\n').toStdString();
        EXPECT_EQ(shown[0][0], me + ", you cannot save this document because your lock has been overriden on another "
                                    "workstation.  \\n A copy of this document has been exported to " +
                                   refusedCopy(exam, here + 1) +
                                   "\\n Please close the document without saving and make your changes after you "
                                   "have finished on the other workstation.");
        EXPECT_TRUE(fileText(refusedCopy(exam, here + 1)).contains("Typed here first " + round + "."));
        EXPECT_TRUE(stored(exam).contains("Overridden there " + round + "."));
    }
}

// One user at two workstations: B overrides A's lock, saves, and types on
// (taking the lock again). A's save is refused as overridden on another
// workstation, and leaves B's lock alone: B's next save goes through. The
// lock is held by B's session, not by the user's name. Both ways round.
TEST_P(TwoWorkstations, OneUserAtTwoWorkstationsKeepsTheOverridingSessionsLock)
{
    const QString exam = env->demo.examKey;
    for (int here = 0; here < 2; ++here) {
        SCOPED_TRACE(here == 0 ? "the station overrides" : "this window overrides");
        const QString round = QString::number(here);
        QStringList shown[2];
        ASSERT_NO_FATAL_FAILURE(play({{0, "open " + exam},
                                      {0, "type  Typed at A " + round + "."},
                                      // A's typing paused while the lock is A's: the override
                                      // is learnt at A's Save, not by a notice.
                                      {0, "pause " + QString::number(ui::kTypingPauseMs + 300)},
                                      {1, "open " + exam},
                                      {1, "answer Yes"},
                                      {1, "type  Overridden at B " + round + "."},
                                      {1, "menu ID_File|Save"},
                                      {1, "type  Typed on at B " + round + "."},
                                      {0, "menu ID_File|Save"},
                                      {0, "answer No"},
                                      {0, "menu ID_File|Close Document"},
                                      {1, "tool ID_Save"},
                                      {1, "menu ID_File|Close Document"}},
                                     here, me, env->inst->password(), shown));
        ASSERT_EQ(shown[1].size(), 1) << shown[1].join('\n').toStdString();
        EXPECT_TRUE(shown[1][0].startsWith(me + ", you currently have this document locked."));
        ASSERT_GE(shown[0].size(), 1) << shown[0].join('\n').toStdString();
        EXPECT_EQ(shown[0][0], me + ", you cannot save this document because your lock has been overriden on another "
                                    "workstation.  \\n A copy of this document has been exported to " +
                                   refusedCopy(exam, here + 1) +
                                   "\\n Please close the document without saving and make your changes after you "
                                   "have finished on the other workstation.");
        EXPECT_EQ(countContaining(shown[0], "you cannot save"), 1) << shown[0].join('\n').toStdString();
        EXPECT_TRUE(fileText(refusedCopy(exam, here + 1)).contains("Typed at A " + round + "."));
        EXPECT_TRUE(stored(exam).contains("Typed on at B " + round + ".")) << stored(exam).toStdString();
        EXPECT_FALSE(stored(exam).contains("Typed at A"));
        EXPECT_EQ(flag(exam, "LockedBy"), "");
    }
}

// A record's Properties open on both workstations: each save writes what was
// changed in its window. Where the two changed different fields, both are
// kept; where the one saving second changed a field the other saved meanwhile,
// nothing of its save is written and its box names that field, its entries
// still in the window. Both ways round, for a patient and for a contact.
struct RecordRound {
    QString mine;    // this window's fields typed: "FIELD=text;FIELD=text"
    QString theirs;  // the station's
    bool stationFirst;
    QString clash;  // the caption the second one's box names; empty: both kept
};

// The station's script for the rounds: each opens the record when the test
// says, types and saves in the order the round asks.
QStringList stationRounds(const QString& open, const QList<RecordRound>& rounds)
{
    QStringList steps;
    for (int r = 0; r < rounds.size(); ++r) {
        const QString n = QString::number(r);
        steps << "wait open" + n << open << "signal up" + n;
        if (!rounds[r].stationFirst)
            steps << "wait saved" + n;
        for (const QString& f : rounds[r].theirs.split(';'))
            steps << "field " + f.section('=', 0, 0) + "|" + f.section('=', 1);
        steps << "save";
        if (!rounds[r].stationFirst && !rounds[r].clash.isEmpty())
            steps << "cancel";
        steps << "signal done" + n;
    }
    return steps;
}

void typeFields(QDialog* d, const QString& fields)
{
    for (const QString& f : fields.split(';'))
        ASSERT_TRUE(recordroad::enterField(d, f.section('=', 0, 0), f.section('=', 1))) << f.toStdString();
}

// The field typed into the record window up, then Save clicked twice: each
// time one box (its text checked by `said`), the window still up and the
// entry as typed; then the window closed with Cancel.
void typeAndSaveTwiceRefused(QDialog* d, const QString& field, const std::function<void(const QString&)>& said)
{
    ASSERT_NO_FATAL_FAILURE(typeFields(d, field));
    auto* box = qobject_cast<QLineEdit*>(recordroad::fieldControl(d, field.section('=', 0, 0)));
    ASSERT_TRUE(box);
    const QString typed = box->text();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ui::clearTranscript();
        recordroad::clickButton(d, "save");
        EXPECT_TRUE(d->isVisible());
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        said(shown[0]);
        EXPECT_EQ(box->text(), typed);
    }
    recordroad::clickButton(d, "cancel");
}

TEST_P(TwoWorkstations, PatientAndContactSavesKeepWhatTheOtherSavedOrSayWhy)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    roadtest::RealBoxes boxes;
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "VALUES ('B1','B1','Baker','Bo')"));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "VALUES (700,'Cy','Carver',1,1)"));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (700,700,'B1')"));
    const auto patient = [&](const QString& column) {
        return env->cell("select [" + column + "] from Patients where PatientID='B1'");
    };
    const auto contact = [&](const QString& column) {
        return env->cell("select [" + column + "] from Referrals where number=700");
    };
    struct Kind {
        QString open;  // the station's step and this window's road
        std::function<QString(const QString&)> stored;
        QList<RecordRound> rounds;
        // What is stored after each round: column=value.
        QList<QStringList> after;
    };
    const QList<Kind> kinds = {
        {"patient Baker",
         patient,
         {{"BIRTHDATE=3/4/1950;ADDRESS=12 Oak St;CITY=Springfield;STATE=IL;ZIPCODE=62704", "HOMEPHONE=2175550100",
           false, {}},
          {"CITY=Peoria", "CITY=Decatur;ADDRESS=9 Elm Rd", false, "City"},
          {"ADDRESS=7 Pine Ct", "HOMEPHONE=2175550199", true, {}},
          {"ZIPCODE=62706;STATE=MO", "ZIPCODE=62705", true, "Zip Code"}},
         {{"birthDate=3/4/1950", "address=12 Oak St", "City=Springfield", "State=IL", "zipCode=62704",
           "HomePhone=(217) 555-0100"},
          {"City=Peoria", "address=12 Oak St"},
          {"address=7 Pine Ct", "HomePhone=(217) 555-0199", "City=Peoria"},
          {"zipCode=62705", "State=IL", "address=7 Pine Ct"}}},
        {"contact Baker|Carver",
         contact,
         {{"fax=2175550300;city=Joliet", "phone=2175550200", false, {}},
          {"phone=2175550211", "phone=2175550222;email=cy@example.org", false, "Phone"},
          {"email=carver@example.org", "zip=60601", true, {}},
          {"fax=2175550333;degree=MD", "fax=2175550344", true, "Fax"}},
         {{"fax=(217) 555-0300", "city=Joliet", "phone=(217) 555-0200"},
          {"phone=(217) 555-0211", "email="},
          {"email=carver@example.org", "zip=60601", "fax=(217) 555-0300"},
          {"fax=(217) 555-0344", "degree=", "email=carver@example.org"}}},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.open.toStdString());
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword, stationRounds(kind.open, kind.rounds)));
        for (int r = 0; r < kind.rounds.size(); ++r) {
            const RecordRound& round = kind.rounds[r];
            const QString n = QString::number(r);
            SCOPED_TRACE(r);
            ui::clearTranscript();
            const int stationBoxes = int(s.boxes().size());
            const bool up = recordroad::whileUp(
                [&] {
                    if (kind.open.startsWith("patient"))
                        recordroad::openPatientProperties(w, "Baker");
                    else
                        recordroad::openContactProperties(w, "Baker", "Carver");
                },
                [&](QDialog* d) {
                    s.signal("open" + n);
                    ASSERT_EQ(s.waitFor("up" + n), "");
                    if (round.stationFirst)
                        ASSERT_EQ(s.waitFor("done" + n), "");
                    ASSERT_NO_FATAL_FAILURE(typeFields(d, round.mine));
                    recordroad::clickButton(d, "save");
                    if (round.stationFirst && !round.clash.isEmpty()) {
                        // Told, nothing written, the entries kept in the window.
                        EXPECT_TRUE(d->isVisible());
                        const QStringList shown = shownTexts();
                        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
                        EXPECT_TRUE(shown[0].contains("Another workstation has changed these fields of this"))
                            << shown[0].toStdString();
                        EXPECT_TRUE(shown[0].contains("    " + round.clash + "\\r\\n") ||
                                    shown[0].contains("    " + round.clash + "\\n"))
                            << shown[0].toStdString();
                        const QString first = round.mine.section(';', 0, 0);
                        auto* box = qobject_cast<QLineEdit*>(recordroad::fieldControl(d, first.section('=', 0, 0)));
                        ASSERT_TRUE(box);
                        EXPECT_FALSE(box->text().isEmpty());
                        recordroad::clickButton(d, "cancel");
                    } else {
                        EXPECT_FALSE(d->isVisible()) << shownTexts().join('\n').toStdString();
                        EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
                    }
                    s.signal("saved" + n);
                });
            ASSERT_TRUE(up);
            ASSERT_EQ(s.waitFor("done" + n), "") << s.boxes().join('\n').toStdString();
            // The station's boxes of this round: one naming the field when it was second and clashed.
            const QStringList theirs = s.boxes().mid(stationBoxes);
            if (!round.stationFirst && !round.clash.isEmpty()) {
                ASSERT_EQ(theirs.size(), 1) << theirs.join('\n').toStdString();
                EXPECT_TRUE(theirs[0].contains("Another workstation has changed these fields of this"))
                    << theirs[0].toStdString();
                EXPECT_TRUE(theirs[0].contains("    " + round.clash)) << theirs[0].toStdString();
            } else {
                EXPECT_TRUE(theirs.isEmpty()) << theirs.join('\n').toStdString();
            }
            for (const QString& c : kind.after[r])
                EXPECT_EQ(kind.stored(c.section('=', 0, 0)), c.section('=', 1)) << c.toStdString();
        }
        finishStation(s);
    }
}

// A patient or a contact deleted on one workstation while the other has its
// Properties open: the other's Save, clicked twice, is said in one box each
// time, its entries stay in the window and nothing is written, the patient
// still deleted, the contact not made again. Each of the two deletes while
// the other edits: the patient through its node's menu, the contact by its
// command's name.
TEST_P(TwoWorkstations, ARecordDeletedByTheOtherWhileOpenIsNeverWrittenAndSaysSo)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    roadtest::RealBoxes boxes;
    struct Case {
        QString patient, lastName, contact;  // the patient's ID and name, its contact's name
        long number;                         // the contact's number
        bool contactWindow;                  // the contact's window, else the patient's
        bool stationDeletes;                 // the station deletes, this window edits; else the other way
        QString field;                       // FIELD=text typed into the window
        QString column;                      // what the field is stored in
    };
    const QList<Case> cases = {
        {"D1", "Ames", "Ellis", 711, false, true, "CITY=Peoria", "City"},
        {"D2", "Boyd", "Frost", 712, false, false, "ADDRESS=9 Elm Rd", "address"},
        {"D3", "Cruz", "Grant", 713, true, true, "phone=2175550211", "phone"},
        {"D4", "Diaz", "Hayes", 714, true, false, "city=Joliet", "city"},
    };
    QStringList script;
    for (int n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                       "VALUES (?,?,?,'Al')",
                                       {c.patient, c.patient, c.lastName}));
        ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                       "VALUES (?,'Cy',?,1,1)",
                                       {qlonglong(c.number), c.contact}));
        ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (?,?,?)",
                                       {qlonglong(c.number), qlonglong(c.number), c.patient}));
        const QString i = QString::number(n);
        script << "wait open" + i;
        if (c.stationDeletes) {
            script << "search " + c.lastName;
            if (c.contactWindow)
                script << "click referral-" + c.patient + "-" + QString::number(c.number) << "answer Yes"
                       << "command ID_DELETE_REFERRAL_COMPLETELY";
            else
                script << "answer OK" << "node PatientID:" + c.patient + "|Delete Patient";
            script << "signal done" + i;
        } else {
            script << (c.contactWindow ? "contact " + c.lastName + "|" + c.contact : "patient " + c.lastName)
                   << "signal up" + i << "wait deleted" + i
                   << "field " + c.field.section('=', 0, 0) + "|" + c.field.section('=', 1) << "save" << "save"
                   << "cancel" << "signal done" + i;
        }
    }
    // The patient's box is the one of every write under a deleted patient.
    const auto toldDeleted = [](const QString& record) {
        return record == "patient" ? QString("Another workstation has deleted this patient.")
                                   : "Another workstation has deleted this " + record + " since you opened this window.";
    };
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword, script));
    for (int n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const QString i = QString::number(n);
        const QString record = c.contactWindow ? "contact" : "patient";
        SCOPED_TRACE((c.patient + " " + record).toStdString());
        const int stationBoxes = int(s.boxes().size());
        ui::clearTranscript();
        if (c.stationDeletes) {
            const bool up = recordroad::whileUp(
                [&] {
                    if (c.contactWindow)
                        recordroad::openContactProperties(w, c.lastName, c.contact);
                    else
                        recordroad::openPatientProperties(w, c.lastName);
                },
                [&](QDialog* d) {
                    s.signal("open" + i);
                    ASSERT_EQ(s.waitFor("done" + i), "");
                    typeAndSaveTwiceRefused(d, c.field, [&](const QString& shown) {
                        EXPECT_TRUE(shown.startsWith(toldDeleted(record))) << shown.toStdString();
                    });
                });
            ASSERT_TRUE(up);
        } else {
            s.signal("open" + i);
            ASSERT_EQ(s.waitFor("up" + i), "") << s.boxes().join('\n').toStdString();
            stationroad::clickTab(w, "tabPatients");
            ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, c.lastName));
            boxes.answers = {c.contactWindow ? "Yes" : "OK"};
            if (c.contactWindow) {
                w->patientsPage->treeViewP->expand(
                    w->patientsPage->model()->indexOf(w->patientsPage->model()->rootNode(0)));
                EXPECT_EQ(stationroad::runStep(w, boxes, "click referral-" + c.patient + "-" + QString::number(c.number)),
                          "");
                EXPECT_EQ(stationroad::runStep(w, boxes, "command ID_DELETE_REFERRAL_COMPLETELY"), "");
            } else {
                EXPECT_EQ(stationroad::runStep(w, boxes, "node PatientID:" + c.patient + "|Delete Patient"), "");
            }
            s.signal("deleted" + i);
            ASSERT_EQ(s.waitFor("done" + i), "") << s.boxes().join('\n').toStdString();
            // The station's two saves: one box each.
            const QStringList theirs = s.boxes().mid(stationBoxes);
            ASSERT_EQ(theirs.size(), 2) << theirs.join('\n').toStdString();
            for (const QString& t : theirs)
                EXPECT_TRUE(t.startsWith(toldDeleted(record))) << t.toStdString();
        }
        // Deleted as the other left it, nothing of the edit written.
        if (c.contactWindow) {
            EXPECT_EQ(env->cell("select count(*) from Referrals where number=?", {qlonglong(c.number)}), "0");
        } else {
            EXPECT_EQ(env->cell("select Deleted from Patients where PatientID=?", {c.patient}), "1");
            EXPECT_EQ(env->cell("select [" + c.column + "] from Patients where PatientID=?", {c.patient}), "");
        }
    }
    finishStation(s);
}

// Three patients listed in this window's tree, and a contact none is linked
// to; the station deletes the three from its own tree. This window, its tree
// not brought up to date, chooses from each patient's own menu (the real
// one, by its caption) Properties, Add Contact or New Attachment: each says
// in one box that another workstation deleted the patient, opens no window,
// writes nothing, and the patient leaves the tree.
TEST_P(TwoWorkstations, AStaleTreeOffersNoWriteUnderAPatientTheOtherDeleted)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    const QStringList captions = {"Properties", "Add Contact", "New Attachment"};
    QStringList script = {"search Stale"};
    for (int i = 1; i <= captions.size(); ++i) {
        const QString id = "S" + QString::number(i);
        ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                       "VALUES (?,?,'Stale',?)",
                                       {id, id, "Pat" + QString::number(i)}));
        script << "answer OK" << "node PatientID:" + id + "|Delete Patient";
    }
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "VALUES (801,'Cy','Unlinked',1,1)"));
    stationroad::clickTab(w, "tabPatients");
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Stale"));
    ASSERT_EQ(w->patientsPage->model()->rootCount(), 3);
    {
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword, script));
        finishStation(s);
    }
    ASSERT_EQ(env->cell("select count(*) from Patients where lastName='Stale' and [Deleted]='1'"), "3");
    const QString rowsBefore = env->cell("select count(*) from ReferralKey") + "/" +
                               env->cell("select count(*) from Encounter") + "/" +
                               env->cell("select count(*) from Attachment");
    for (int i = 1; i <= captions.size(); ++i) {
        const QString id = "S" + QString::number(i);
        SCOPED_TRACE(captions[i - 1].toStdString());
        ASSERT_TRUE(w->patientsPage->nodeByKey("PatientID:" + id));
        ui::clearTranscript();
        roadtest::RealBoxes boxes({"OK"});
        EXPECT_EQ(stationroad::runStep(w, boxes, "node PatientID:" + id + "|" + captions[i - 1]), "");
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Another workstation has deleted this patient.\\n\\nNothing can be saved "
                                        "under the patient any more."))
            << shown[0].toStdString();
        EXPECT_FALSE(QApplication::activeModalWidget());
        EXPECT_FALSE(w->patientsPage->nodeByKey("PatientID:" + id));
        EXPECT_NE(w->CurrentPatientID(), id);
    }
    EXPECT_FALSE(w->patientsSide()->nips->mAttMgr);
    EXPECT_EQ(env->cell("select count(*) from ReferralKey") + "/" + env->cell("select count(*) from Encounter") +
                  "/" + env->cell("select count(*) from Attachment"),
              rowsBefore);
    EXPECT_EQ(env->cell("select count(*) from Patients where lastName='Stale' and [Deleted]='1'"), "3");
}

// Add Contact for a patient of this window lists the contacts not yet linked
// to it; while that window is up the station deletes the patient; a double
// click on a contact then says in one box that another workstation deleted
// the patient, the window goes, no link is stored, and the patient leaves
// the tree.
TEST_P(TwoWorkstations, NoContactIsLinkedToAPatientTheOtherDeleted)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "VALUES ('L1','L1','Linkless','Lee')"));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "VALUES (802,'Cy','Picked',1,1)"));
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"search Linkless", "wait picking", "answer OK",
                                     "node PatientID:L1|Delete Patient", "signal deleted"}));
    stationroad::clickTab(w, "tabPatients");
    ASSERT_TRUE(treemenuroad::searchAndChooseFirst(w->patientsPage, "Linkless"));
    ui::clearTranscript();
    roadtest::RealBoxes boxes({"OK"});
    bool picked = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* picker = qobject_cast<frmSelectReferral*>(QApplication::activeModalWidget());
        if (!picker || !picker->isVisible() || picked)
            return;
        poll.stop();
        picked = true;
        s.signal("picking");
        EXPECT_EQ(s.waitFor("deleted"), "") << s.boxes().join('\n').toStdString();
        QTableView* list = picker->ugContacts;
        QModelIndex row;
        for (int r = 0; r < list->model()->rowCount() && !row.isValid(); ++r)
            if (list->model()->index(r, 1).data().toString() == "Picked")
                row = list->model()->index(r, 1);
        ASSERT_TRUE(row.isValid());
        list->scrollTo(row);
        const QPoint at = list->visualRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    });
    poll.start();
    EXPECT_EQ(stationroad::runStep(w, boxes, "node PatientID:L1|Add Contact"), "");
    poll.stop();
    finishStation(s);
    EXPECT_TRUE(picked);
    const QStringList shown = shownTexts();
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith("Another workstation has deleted this patient.\\n\\nThe contact was not "
                                    "linked to the patient."))
        << shown[0].toStdString();
    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(env->cell("select count(*) from ReferralKey where patientID='L1'"), "0");
    EXPECT_EQ(env->cell("select count(*) from ReferralKey where number=802"), "0");
    EXPECT_FALSE(w->patientsPage->nodeByKey("PatientID:L1"));
}

// NIPs on, with the demo's structure; four patients in this window's tree.
// A stored NIP opened from its node, and a new one begun with the New NIP
// button, a value typed into each with the keys; then the station deletes
// that patient from its own tree. Save, clicked twice, is refused each time
// with the one box, the value still in the panel, nothing stored (no
// encounter for the new NIP), and the patient leaves the tree; Cancel then
// asks and closes the panel. On the tree not brought up to date (the station
// deletes the other two): Delete Attachment on one's attachment marks
// nothing, New NIP for the other says so at once and opens no panel.
TEST_P(TwoWorkstations, NoNipOrAttachmentIsWrittenUnderAPatientTheOtherDeleted)
{
    QString nipTable, nipColumn;
    {
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin && admin->isOpen());
        ASSERT_TRUE(platform::settings::machinePut("Scrivana", "NIPEnabled", "True"));
        ASSERT_FALSE(bGetDefaults());
        QString why;
        ASSERT_TRUE(nipdemo::makeDemoStructure(admin.get(), why)) << why.toStdString();
        cNIP structure;
        structure.LoadStructure(admin.get());
        nipTable = structure.TableName(1);
        nipColumn = structure.fieldName(1, 1);
    }
    const auto nipsOff = qScopeGuard([] {
        platform::settings::machinePut("Scrivana", "NIPEnabled", "False");
        bGetDefaults();
    });
    const QStringList firsts = {"Ann", "Bea", "Cal", "Dee"};
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                       "VALUES (?,?,'Nipley',?)",
                                       {"N" + QString::number(i), "N" + QString::number(i), firsts[i - 1]}));
    // N1's NIP with a stored value; N3's attachment under its holder encounter.
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Encounter (EncounterID,EncounterMethodID,PatientID,ProviderID,"
                                   "LocationID,EncounterDate,Description) VALUES (901,1,'N1',1,1,?,'Intake')",
                                   {QDateTime(QDate(2026, 3, 4), QTime(9, 0))}));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO [" + nipTable + "] ([EncounterID],[" + nipColumn +
                                   "]) VALUES (901,'110/70')"));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Encounter (EncounterID,EncounterMethodID,PatientID,ProviderID,"
                                   "LocationID,EncounterDate,Description) VALUES (903,5,'N3',1,1,?,'Attachments')",
                                   {QDateTime(QDate(2026, 3, 4), QTime(10, 0))}));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Attachment (AttachmentID,EncounterID,Filename,Description,Deleted,"
                                   "Locked,OriginDate) VALUES (904,903,'lab.pdf','Lab results','False',0,'3/4/2026')"));
    // The main window as a log-on with NIPs on shows it.
    delete gMainWindow.data();
    w = env->load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    PatientsTab* tab = w->patientsPage;
    ucNIPPanel* panel = w->ucNIPPanel1;
    const auto encounters = [&](const QString& id) {
        return env->cell("select count(*) from Encounter where PatientID=?", {id});
    };
    const auto storedValue = [&] {
        return env->cell("select [" + nipColumn + "] from [" + nipTable + "] where EncounterID=901");
    };
    const auto expand = [&](const QString& key) {
        PatientsTreeModel::Node* n = tab->nodeByKey(key);
        ASSERT_TRUE(n) << key.toStdString();
        tab->treeViewP->expand(tab->model()->indexOf(n));
        settleEvents();
    };
    const auto clickNode = [&](const QString& key, bool twice) {
        QPoint at;
        ASSERT_TRUE(stationroad::nodeInView(w, key, &at)) << key.toStdString();
        QTest::mouseClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
        settleEvents();
        if (twice) {
            QTest::mouseDClick(tab->treeViewP->viewport(), Qt::LeftButton, {}, at);
            settleEvents();
        }
    };
    // The value typed with the keys into the panel's first field.
    const auto typeValue = [&](const QString& keys) {
        auto* box = qobject_cast<QLineEdit*>(panel->nip()->FieldControl(1, 1));
        ASSERT_TRUE(box);
        QTest::mouseClick(box, Qt::LeftButton);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, keys);
        settleEvents();
        ASSERT_EQ(box->text(), keys);
    };
    const QString deleted = "Another workstation has deleted this patient.";

    roadtest::RealBoxes boxes;
    ASSERT_EQ(stationroad::runStep(w, boxes, "search Nipley"), "");
    ASSERT_EQ(tab->model()->rootCount(), 4);
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"wait N1", "search Nipley", "answer OK", "node PatientID:N1|Delete Patient",
                                     "signal deleted-N1", "wait N2", "search Nipley", "answer OK",
                                     "node PatientID:N2|Delete Patient", "signal deleted-N2", "wait stale",
                                     "search Nipley", "answer OK", "node PatientID:N3|Delete Patient", "answer OK",
                                     "node PatientID:N4|Delete Patient", "signal deleted-stale"}));
    const struct {
        const char* what;
        QString patient;
        QString cancelAsks;
    } rounds[] = {
        {"the stored NIP opened from its node", "N1", "Are you sure you want to cancel the changes made to this Nip?"},
        {"a new NIP of the New NIP button", "N2", "cancel the creation of this Nip?"},
    };
    for (const auto& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.patient == "N1") {
            ASSERT_NO_FATAL_FAILURE(expand("PatientID:N1"));
            ASSERT_NO_FATAL_FAILURE(clickNode("NIP:901", true));
            ASSERT_TRUE(panel->isVisible()) << boxes.seen.join('\n').toStdString();
        } else {
            ASSERT_NO_FATAL_FAILURE(clickNode("PatientID:N2", false));
            QTest::mouseClick(tab->cmdNewNip, Qt::LeftButton);
            settleEvents();
            ASSERT_TRUE(panel->isVisible()) << boxes.seen.join('\n').toStdString();
            QTest::keyClick(panel->pvcEncounterInfo, Qt::Key_Down);
            ASSERT_GE(panel->pvcEncounterInfo->currentIndex(), 0);
        }
        ASSERT_NO_FATAL_FAILURE(typeValue("150/95"));
        s.signal(r.patient);
        ASSERT_EQ(s.waitFor("deleted-" + r.patient), "") << s.boxes().join('\n').toStdString();
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ui::clearTranscript();
            boxes.answers = {"OK"};
            QTest::mouseClick(panel->cmdNipButton[0], Qt::LeftButton);
            settleEvents();
            const QStringList shown = shownTexts();
            ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
            EXPECT_TRUE(shown[0].startsWith(deleted)) << shown[0].toStdString();
            EXPECT_TRUE(shown[0].contains("Nothing was saved. Your entries are still in the window"))
                << shown[0].toStdString();
            EXPECT_TRUE(panel->isVisible());
            EXPECT_TRUE(panel->dataChanged());
            auto* box = qobject_cast<QLineEdit*>(panel->nip()->FieldControl(1, 1));
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), "150/95");
            EXPECT_FALSE(tab->nodeByKey("PatientID:" + r.patient));
        }
        EXPECT_EQ(storedValue(), "110/70");
        EXPECT_EQ(encounters(r.patient), r.patient == "N1" ? "1" : "0");
        // Cancel asks, and Yes closes the panel.
        ui::clearTranscript();
        boxes.answers = {"Yes"};
        QTest::mouseClick(panel->cmdNipButton[1], Qt::LeftButton);
        settleEvents();
        const QStringList asked = shownTexts();
        ASSERT_EQ(asked.size(), 1) << asked.join('\n').toStdString();
        EXPECT_TRUE(asked[0].contains(r.cancelAsks)) << asked[0].toStdString();
        EXPECT_FALSE(panel->isVisible());
    }

    // The tree not brought up to date.
    ASSERT_NO_FATAL_FAILURE(expand("PatientID:N3"));
    ASSERT_TRUE(tab->nodeByKey("Attachment:904"));
    s.signal("stale");
    ASSERT_EQ(s.waitFor("deleted-stale"), "") << s.boxes().join('\n').toStdString();
    finishStation(s);
    {
        SCOPED_TRACE("Delete Attachment");
        ui::clearTranscript();
        boxes.answers = {"OK", "OK"};
        ASSERT_EQ(stationroad::runStep(w, boxes, "node Attachment:904|Delete Attachment"), "");
        const QStringList shown = shownTexts();
        ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith("Are you sure you wish to delete the selected attachment"));
        EXPECT_TRUE(shown[1].startsWith(deleted + "\\n\\nNothing can be saved under the patient any more."))
            << shown[1].toStdString();
        EXPECT_EQ(env->cell("select Deleted from Attachment where AttachmentID=904"), "False");
        EXPECT_FALSE(tab->nodeByKey("PatientID:N3"));
    }
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("New NIP, round " + std::to_string(round));
        if (round == 1)
            ASSERT_NO_FATAL_FAILURE(clickNode("PatientID:N4", false));
        ui::clearTranscript();
        boxes.answers = {"OK"};
        QTest::mouseClick(tab->cmdNewNip, Qt::LeftButton);
        settleEvents();
        const QStringList shown = shownTexts();
        if (round == 2) {
            // The patient has left the tree: the button has no patient to begin one for.
            EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
        } else {
            ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
            EXPECT_TRUE(shown[0].startsWith(deleted + "\\n\\nNothing can be saved under the patient any more."))
                << shown[0].toStdString();
        }
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(tab->nodeByKey("PatientID:N4"));
    }
    EXPECT_EQ(encounters("N4"), "0");
    EXPECT_EQ(env->cell("select count(*) from Patients where lastName='Nipley' and [Deleted]='1'"), "4");
}

// A lock a crashed program left on the patient's prescription (its session
// of another computer, and its time): Delete Patient, chosen from the
// patient's menu, is refused with one box that names that workstation and
// time and says how to take the lock over. Done as it says (the document
// opened, a change made, Yes to the lock question, closed without saving),
// Delete Patient goes through.
TEST_P(TwoWorkstations, DeletePatientAfterACrashNamesTheLocksWorkstationAndTimeAndTheWayOut)
{
    const QString id = env->demo.patientID;
    const QString rx = env->demo.prescriptionKey;
    const QString named = env->cell("select TemplateName from Documents where ReferenceID=?", {rx}) + " (" +
                          PatientSubtree::dateText(env->cn()->scalar("select ExamDate from Documents where "
                                                                     "ReferenceID=?", {rx})) + ")";
    ASSERT_TRUE(env->cn()->execute("update Documents set Locked=-1, LockedBy=?, LockSession=?, LockedAt=? where "
                                   "ReferenceID=?",
                                   {me, "scrivmain on far-desk #4242", "3/4/2025 9:15:02 AM", rx}));
    roadtest::RealBoxes boxes;
    ASSERT_EQ(stationroad::runStep(w, boxes, "search Sample"), "");
    ui::clearTranscript();
    boxes.answers = {"OK", "OK"};
    ASSERT_EQ(stationroad::runStep(w, boxes, "node PatientID:" + id + "|Delete Patient"), "");
    QStringList shown = shownTexts();
    ASSERT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    EXPECT_EQ(shown[1], me + ", this patient cannot be deleted because you are editing the patient's document " +
                            named + " on workstation far-desk since 3/4/2025 9:15:02 AM.  Please close it there "
                            "first." + kTakeOver + "then delete the patient.");
    EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID=?", {id}), "");
    EXPECT_EQ(flag(rx, "deleted"), "");

    // The way out the box names.
    ui::clearTranscript();
    ASSERT_EQ(stationroad::runStep(w, boxes, "open " + rx), "");
    boxes.answers = {"Yes"};
    ASSERT_EQ(stationroad::runStep(w, boxes, "type  x"), "");
    ASSERT_EQ(flag(rx, "LockSession"), platform::db::sessionName());
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(boxes));
    EXPECT_EQ(flag(rx, "LockedBy"), "");
    shown = shownTexts();
    ASSERT_GE(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].startsWith(me + ", you currently have this document locked.")) << shown[0].toStdString();
    ui::clearTranscript();
    boxes.answers = {"OK"};
    ASSERT_EQ(stationroad::runStep(w, boxes, "search Sample"), "");
    ASSERT_EQ(stationroad::runStep(w, boxes, "node PatientID:" + id + "|Delete Patient"), "");
    EXPECT_EQ(shownTexts().size(), 1) << shownTexts().join('\n').toStdString();
    EXPECT_EQ(env->cell("select [Deleted] from Patients where PatientID=?", {id}), "1");
    EXPECT_EQ(flag(rx, "deleted"), "1");
}

// Two workstations begin a new patient at once and are offered the same
// account number; both keep it and save: each patient is stored, under an
// account number of its own. Both ways round.
TEST_P(TwoWorkstations, AnAccountNumberOfferedTwiceIsTakenAfreshAtTheSecondSave)
{
    registerRecordEditors();
    roadtest::RealBoxes boxes;
    for (const bool stationFirst : {true, false}) {
        SCOPED_TRACE(stationFirst);
        const QString mine = stationFirst ? "Second" : "First";
        const QString theirs = stationFirst ? "First" : "Second";
        Station s;
        QStringList steps = {"wait open", "newpatient", "signal up"};
        if (!stationFirst)
            steps << "wait saved";
        steps << "field LASTNAME|Nurse" + theirs << "field FIRSTNAME|Nan" << "save" << "signal done";
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword, steps));
        ui::clearTranscript();
        QString offered;
        const bool up = recordroad::whileUp([&] { recordroad::addPatient(w); }, [&](QDialog* d) {
            auto* f = static_cast<frmPatients*>(d);
            offered = f->patBox[f->field("ACCOUNTNUMBER")->box]->text();
            s.signal("open");
            ASSERT_EQ(s.waitFor("up"), "");
            if (stationFirst)
                ASSERT_EQ(s.waitFor("done"), "");
            ASSERT_NO_FATAL_FAILURE(typeFields(d, "LASTNAME=Desk" + mine + ";FIRSTNAME=Dee"));
            recordroad::clickButton(d, "save");
            EXPECT_FALSE(d->isVisible()) << shownTexts().join('\n').toStdString();
            s.signal("saved");
        });
        ASSERT_TRUE(up);
        ASSERT_EQ(s.waitFor("done"), "") << s.boxes().join('\n').toStdString();
        finishStation(s);
        EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
        EXPECT_TRUE(s.boxes().isEmpty()) << s.boxes().join('\n').toStdString();
        const QString first = env->cell("select AccountNumber from Patients where lastName=?",
                                        {(stationFirst ? "Nurse" : "Desk") + QString("First")});
        const QString second = env->cell("select AccountNumber from Patients where lastName=?",
                                         {(stationFirst ? "Desk" : "Nurse") + QString("Second")});
        EXPECT_EQ(first, offered);
        EXPECT_FALSE(second.isEmpty());
        EXPECT_NE(first, second);
        EXPECT_EQ(env->cell("select count(*) from Patients where AccountNumber=?", {second}), "1");
    }
}

// The practice's database stamped with an older version, so that an upgrade
// has work to do (its tables as they are).
void needAnUpgrade(const testinst::TestInstallation& inst)
{
    auto admin = inst.connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(admin.get(), "ProgUtils", "DBVersion", "4"));
}

// What an upgrade of the practice made on the server goes with the test: the
// new database and its two groups.
struct MadeOnServer {
    QString database;
    ~MadeOnServer()
    {
        if (database.isEmpty())
            return;
        dbtest::serverAdmin("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
        for (const char* group : {"Admins", "Users"})
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + serverroles::groupRole(database, group));
    }
};

QString linkedDatabase(const QString& linkFile)
{
    platform::db::ServerLink link;
    return platform::db::readLinkFile(linkFile, link) ? link.database : QString();
}

// An upgrade run while the station is logged on with a document changed, and
// this window logged on too, is refused before anything is made, naming both
// sessions (user and program); the station then saves its work as usual. On
// the server the upgrade runs as an administrative role with a password that
// is no superuser (it sees less of other roles' sessions).
TEST_P(TwoWorkstations, AnUpgradeWhileWorkstationsAreLoggedOnIsRefusedAndNamesThem)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(needAnUpgrade(*env->inst));
    const QString linked = linkedDatabase(env->inst->databasePath());
    const QString role = "scriv_upgrader_" + QUuid::createUuid().toString(QUuid::Id128).left(8);
    const auto dropRole = qScopeGuard([&] {
        if (GetParam() == 1)
            dbtest::serverAdmin("DROP ROLE IF EXISTS " + role);
    });
    if (GetParam() == 1) {
        ASSERT_TRUE(dbtest::serverAdmin("CREATE ROLE " + role + " LOGIN CREATEDB CREATEROLE PASSWORD 'Upgrade-pw-8'"));
        ASSERT_TRUE(dbtest::serverAdmin("GRANT " + serverroles::groupRole(linked, "Admins") + " TO " + role));
        QSettings machine(env->inst->machineSettingsFile(), QSettings::IniFormat);
        machine.setValue("Scrivana/AdminUser", role);
        machine.setValue("Scrivana/AdminPassword", "Upgrade-pw-8");
    }
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + exam, "type  Typed while the upgrade was tried.", "signal typed",
                                     "wait tried", "tool ID_Save", "menu ID_File|Close Document"}));
    ASSERT_EQ(s.waitFor("typed"), "") << s.boxes().join('\n').toStdString();

    QProcess tool;
    tool.setProcessEnvironment(env->inst->environment());
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(qEnvironmentVariable("SCRIVANA_BINARY_DIR") + "/bin/scrivmkinst",
               {"--upgrade", "--root", env->inst->root(), "--machine-settings", env->inst->machineSettingsFile(),
                "--resources", testinst::TestInstallation::builtResourcesDir()});
    // This window's events are served meanwhile, as a workstation's are.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 300000));
    const QString out = QString::fromUtf8(tool.readAll());
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 1) << out.toStdString();
    EXPECT_TRUE(out.contains("is in use: ")) << out.toStdString();
    EXPECT_TRUE(out.contains(nurse + " (scrivmain_teststation on ")) << out.toStdString();
    EXPECT_TRUE(out.contains(me + " (test_scrivmain_workstations on ")) << out.toStdString();
    EXPECT_TRUE(out.contains("The upgrade was not started")) << out.toStdString();
    EXPECT_FALSE(out.contains("Backup of ")) << out.toStdString();
    // Nothing archived, nothing made.
    const QString folder = QFileInfo(env->inst->databasePath()).absolutePath();
    EXPECT_EQ(QDir(folder).entryList({"scrivmainArchiveV*", "*Upgraded.MDB", "*.pending", "convert.mdb", "Backup"},
                                     QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
              QStringList());
    if (GetParam() == 1) {
        EXPECT_EQ(linkedDatabase(env->inst->databasePath()), linked);
        EXPECT_EQ(env->cell("SELECT Count(*) FROM pg_database WHERE datname LIKE ?", {linked + "\\_u%"}), "0");
    }

    s.signal("tried");
    finishStation(s);
    EXPECT_TRUE(s.boxes().isEmpty()) << s.boxes().join('\n').toStdString();
    EXPECT_TRUE(stored(exam).contains("Typed while the upgrade was tried.")) << stored(exam).toStdString();
}

// A workstation that logs on after the upgrade's check and works on: the
// upgrade goes on and archives the database under it. At its save, and at
// the first change of another document, it is told (one box each, naming the
// practice's database now) and its text is exported; nothing of it is
// written, neither into the archive nor into the upgraded database.
TEST_P(TwoWorkstations, AWorkstationWhoseDatabaseWasArchivedIsToldAndItsTextExported)
{
    const QString exam = env->demo.examKey;
    const QString letter = env->demo.letterKey;
    // This window logs off; its process runs the upgrade.
    delete gMainWindow.data();
    gMainWindow = nullptr;
    w = nullptr;
    ASSERT_NO_FATAL_FAILURE(needAnUpgrade(*env->inst));
    const QString archivedServerDb = linkedDatabase(env->inst->databasePath());
    Station s;
    QString started = "not started";
    CKZVDBUpdate::rebuildStageHook() = [&](const QString& stage) {
        if (stage != "checked")
            return;
        s.start(*env->inst, nurse, nursePassword,
                {"open " + exam, "type  Typed before the archive.", "signal typed", "wait upgraded",
                 "menu ID_File|Save", "answer No", "menu ID_File|Close Document", "open " + letter,
                 "type  Typed in the archive.", "menu ID_File|Close Document", "menu ID_File|Exit"});
        started = s.waitFor("typed");
    };
    const auto noHook = qScopeGuard([] { CKZVDBUpdate::rebuildStageHook() = nullptr; });
    bool upgraded = false;
    QString why;
    {
        CKZVDBUpdate u;
        ASSERT_TRUE(u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb"));
        u.setDBDefinitionFile(testinst::TestInstallation::builtResourcesDir() + "/tbldata.txt");
        u.setIncludedRSCTables(InstallationBuilder::defaultResourceTables());
        u.setDBDIR(env->inst->root());
        u.setProgramDir(env->inst->root());
        upgraded = u.UpgradeInPlace(env->inst->databasePath());
        why = u.LastErrorMsg();
    }
    CKZVDBUpdate::rebuildStageHook() = nullptr;
    MadeOnServer made;
    if (GetParam() == 1)
        made.database = linkedDatabase(env->inst->databasePath());
    ASSERT_EQ(started, "") << s.boxes().join('\n').toStdString();
    ASSERT_TRUE(upgraded) << why.toStdString();
    // The practice's database now: the same file, or the new server database.
    const QString folder = QFileInfo(env->inst->databasePath()).absolutePath();
    const QString current = GetParam() == 1 ? made.database : env->inst->databasePath();
    ASSERT_NE(current, archivedServerDb);
    ASSERT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV4.MDB"));

    s.signal("upgraded");
    finishStation(s);
    const QStringList shown = s.boxes();
    const QString told = nurse + ", this document cannot be changed or saved: an upgrade has archived the database "
                                 "you are working in.  \\n A copy of this document has been exported to ";
    const QString named = "log on again to the practice's database (now " + current + ")";
    EXPECT_EQ(countContaining(shown, told), 2) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, named), 3) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, told + refusedCopy(exam, 1)), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, told + refusedCopy(letter, 1)), 1) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "restart"), 0) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "25006"), 0) << shown.join('\n').toStdString();
    EXPECT_EQ(countContaining(shown, "readonly"), 0) << shown.join('\n').toStdString();
    // Exit says the archive too: the settings are not stored in it.
    EXPECT_EQ(countContaining(shown, nurse + ", your settings cannot be saved: an upgrade has archived the database "
                                             "you are working in."),
              1)
        << shown.join('\n').toStdString();
    EXPECT_TRUE(fileText(refusedCopy(exam, 1)).contains("Typed before the archive."));
    EXPECT_TRUE(QFileInfo::exists(refusedCopy(letter, 1)));

    // Nothing of it stored: not in the upgraded database, not in the archive.
    auto now = env->inst->connectAsAdmin();
    platform::db::Connection archive;
    if (GetParam() == 1)
        ASSERT_TRUE(archive.openServer(dbtest::serverLink(archivedServerDb), dbtest::superUser(), QString()));
    else
        ASSERT_TRUE(archive.openFile(folder + "/scrivmainArchiveV4.MDB"));
    for (platform::db::Connection* cn : {now.get(), &archive}) {
        ASSERT_TRUE(cn && cn->isOpen());
        for (const QString& key : {exam, letter}) {
            const QString text = cn->scalar("select docText from Documents where ReferenceID=?", {key}).toString();
            EXPECT_FALSE(text.contains("Typed before the archive.") || text.contains("Typed in the archive."))
                << key.toStdString() << ": " << text.toStdString();
        }
    }
    // The archive says which database took its place; on the server it
    // refuses changes itself, whoever makes them.
    EXPECT_EQ(platform::db::archivedFor(archive), current);
    if (GetParam() == 1) {
        EXPECT_FALSE(archive.execute("UPDATE Documents SET docText='x' WHERE ReferenceID=?", {exam}));
        EXPECT_EQ(archive.lastError(),
                  "25006: This database was archived by an upgrade: the practice's database is now " + current + ".")
            << archive.lastError().toStdString();
    }
}

// A window whose database an upgrade archived while it was logged on (the
// upgrade run from this process, whose own session does not hold it back):
// the Save of a patient's and of a contact's Properties, clicked twice, says
// the archive's sentence in one box each time, naming the practice's database
// now, never a technical error; the entries stay in the window and nothing is
// written, neither into the archive nor into the upgraded database.
TEST_P(TwoWorkstations, ARecordSaveInADatabaseArchivedUnderItSaysSoAndKeepsTheEntries)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    roadtest::RealBoxes boxes;
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "VALUES ('A1','A1','Archer','Al')"));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Referrals (number,firstName,lastName,ContactTypeID,mediapref) "
                                   "VALUES (720,'Cy','Cooper',1,1)"));
    ASSERT_TRUE(env->cn()->execute("INSERT INTO ReferralKey (rfKeyID,number,patientID) VALUES (720,720,'A1')"));
    ASSERT_NO_FATAL_FAILURE(needAnUpgrade(*env->inst));
    const QString archivedServerDb = linkedDatabase(env->inst->databasePath());
    bool upgraded = false;
    QString why;
    {
        CKZVDBUpdate u;
        ASSERT_TRUE(u.setResourceDB(testinst::TestInstallation::builtResourcesDir() + "/rsc.mdb"));
        u.setDBDefinitionFile(testinst::TestInstallation::builtResourcesDir() + "/tbldata.txt");
        u.setIncludedRSCTables(InstallationBuilder::defaultResourceTables());
        u.setDBDIR(env->inst->root());
        u.setProgramDir(env->inst->root());
        upgraded = u.UpgradeInPlace(env->inst->databasePath());
        why = u.LastErrorMsg();
    }
    MadeOnServer made;
    if (GetParam() == 1)
        made.database = linkedDatabase(env->inst->databasePath());
    ASSERT_TRUE(upgraded) << why.toStdString();
    const QString folder = QFileInfo(env->inst->databasePath()).absolutePath();
    const QString current = GetParam() == 1 ? made.database : env->inst->databasePath();
    ASSERT_TRUE(QFileInfo::exists(folder + "/scrivmainArchiveV4.MDB"));

    struct Case {
        QString record;  // as the box names it
        QString field;   // FIELD=text typed into the window
        QString sql;     // what the field is stored in
    };
    const QList<Case> cases = {
        {"this patient", "CITY=Peoria", "select City from Patients where PatientID='A1'"},
        {"this contact", "phone=2175550211", "select phone from Referrals where number=720"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        const bool up = recordroad::whileUp(
            [&] {
                if (c.record == "this patient")
                    recordroad::openPatientProperties(w, "Archer");
                else
                    recordroad::openContactProperties(w, "Archer", "Cooper");
            },
            [&](QDialog* d) {
                typeAndSaveTwiceRefused(d, c.field, [&](const QString& shown) {
                    EXPECT_TRUE(shown.startsWith(me + ", " + c.record +
                                                 " cannot be changed or saved: an upgrade has archived the database "
                                                 "you are working in."))
                        << shown.toStdString();
                    EXPECT_TRUE(shown.contains("log on again to the practice's database (now " + current + ")"))
                        << shown.toStdString();
                    EXPECT_FALSE(shown.contains("restart")) << shown.toStdString();
                });
            });
        ASSERT_TRUE(up);
    }

    // Nothing of it stored: not in the upgraded database, not in the archive.
    auto now = env->inst->connectAsAdmin();
    platform::db::Connection archive;
    if (GetParam() == 1)
        ASSERT_TRUE(archive.openServer(dbtest::serverLink(archivedServerDb), dbtest::superUser(), QString()));
    else
        ASSERT_TRUE(archive.openFile(folder + "/scrivmainArchiveV4.MDB"));
    for (platform::db::Connection* cn : {now.get(), &archive}) {
        ASSERT_TRUE(cn && cn->isOpen());
        for (const Case& c : cases)
            EXPECT_EQ(cn->scalar(c.sql).toString(), "") << c.sql.toStdString();
    }
}

// A database that takes no write (this session's connection read-only, as a
// read-only file or a server in recovery meets it): the first key says once
// why the document cannot be edited, with the database's own reason, instead
// of taking the refused lock update for a lock another workstation won; the
// document stays open, read-only (the keys leave its text as it was, Save
// stays off), nothing is stored, and Save As keeps its text. Typed twice.
TEST_P(TwoWorkstations, ADatabaseThatCannotBeWrittenIsSaidAtTheFirstKey)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    stationroad::typeAtEnd(w, " Saved before.");
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
    const QString before = stored(exam);
    ASSERT_TRUE(before.contains("Saved before."));
    ASSERT_TRUE(takesWrites(false));
    const QString shownBefore = w->composePage->txtEditor->toPlainText();
    roadtest::RealBoxes boxes;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        stationroad::typeAtEnd(w, " More");
        // Read-only: the keys change neither the window's text nor the document's, and Save stays off.
        EXPECT_EQ(w->composePage->txtEditor->toPlainText(), shownBefore);
        EXPECT_FALSE(w->currentDocument()->DocText().contains("More"));
        EXPECT_FALSE(w->tools().isEnabled("ID_Save"));
        const QString seen = boxes.seen.join('\n');
        ASSERT_EQ(boxes.seen.size(), 1) << seen.toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(me + ", this document cannot be edited: the database cannot be written ("))
            << seen.toStdString();
        EXPECT_TRUE(boxes.seen[0].contains(GetParam() == 1 ? "read-only transaction" : "readonly database"))
            << seen.toStdString();
        EXPECT_TRUE(boxes.seen[0].contains("The document stays open to read; File > Save As keeps a copy of it."))
            << seen.toStdString();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_FALSE(w->currentDocument()->Locked());
    }
    EXPECT_EQ(stored(exam), before);
    EXPECT_EQ(env->cell("select count(*) from DocLockAudit"), "0");
    // Save As, as the box says: the document's text in a file of the user's.
    StartedAwayFromHome user;
    ASSERT_TRUE(user.ok);
    const QString kept = user.documents + "/visit.txt";
    QString offeredIn;
    atNextSaveDialog(&offeredIn, QString(), "visit.txt");
    ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save As..."));
    settleEvents();
    EXPECT_TRUE(fileText(kept).contains("Saved before.")) << fileText(kept).toStdString();
    EXPECT_FALSE(fileText(kept).contains("More")) << fileText(kept).toStdString();
    EXPECT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
    ASSERT_TRUE(w->currentDocument());
}

// Two outages in one open document: the database stops taking writes, takes
// them again (a change saved), then stops again. Each outage is said at its
// first key, with the database's reason, as the first one is; no key typed
// during either (at once or at a typist's pace) enters the text, then or
// after the database is back; what was typed between and after is stored.
TEST_P(TwoWorkstations, EveryOutageIsSaidAtItsFirstKeyAndTakesNoKey)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    QPlainTextEdit* editor = w->composePage->txtEditor;
    roadtest::RealBoxes boxes;
    stationroad::typeAtEnd(w, " Repro note.");
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
    ASSERT_TRUE(stored(exam).contains("Repro note."));
    ASSERT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join('\n').toStdString();
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        const QString n = QString::number(outage);
        const QString shownBefore = editor->toPlainText();
        boxes.seen.clear();
        ASSERT_TRUE(takesWrites(false));
        stationroad::typeAtEnd(w, " B" + n + "t");
        bool typed = false;
        stationroad::typeAtPaceAtEnd(w, " Paced " + n, 60, [&] { typed = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return typed && !QApplication::activeModalWidget(); }, 10000));
        settleEvents();
        const QString seen = boxes.seen.join('\n');
        EXPECT_EQ(boxes.seen.size(), 1) << seen.toStdString();
        EXPECT_TRUE(seen.startsWith(me + ", this document cannot be edited: the database cannot be written ("))
            << seen.toStdString();
        EXPECT_TRUE(seen.contains(GetParam() == 1 ? "read-only transaction" : "readonly database"))
            << seen.toStdString();
        EXPECT_EQ(editor->toPlainText().toStdString(), shownBefore.toStdString());
        EXPECT_FALSE(w->currentDocument()->Locked());
        // Back: what is typed now goes in where the caret is, and is stored.
        ASSERT_TRUE(takesWrites(true));
        stationroad::typeAtEnd(w, " Back " + n + ".");
        EXPECT_EQ(editor->toPlainText().toStdString(), (shownBefore + " Back " + n + ".").toStdString());
        const int said = int(boxes.seen.size());
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Save"));
        EXPECT_EQ(boxes.seen.size(), said) << boxes.seen.join('\n').toStdString();
        const QString now = stored(exam);
        EXPECT_TRUE(now.contains("Repro note. Back 1.")) << now.toStdString();
        EXPECT_TRUE(now.contains(" Back " + n + ".")) << now.toStdString();
        for (const QString& t : {QString("B1"), QString("B2"), QString("Paced"), QString("t Back")})
            EXPECT_FALSE(now.contains(t)) << t.toStdString() << "\n" << now.toStdString();
    }
}

// A document opened and not changed in a database that takes no write: the
// first key's box says that File > Save As keeps a copy, and Save As is there
// on the File menu and writes the whole text; typed and kept twice.
TEST_P(TwoWorkstations, ADocumentNotChangedInADatabaseThatCannotBeWrittenIsKeptWithSaveAs)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    // Every line of the stored text that the copy holds as it stands (not
    // the item headings, tables, pictures or page breaks the layout draws its
    // own way).
    QStringList lines;
    for (const QString& l : stored(exam).split("\r\n")) {
        const QString t = l.trimmed();
        if (!t.isEmpty() && !t.contains(QChar(0x00A7)) && !t.contains(QChar(0x00B4)) && !t.contains(QChar(0x00A3)) &&
            !t.contains("<----") && !t.contains('{') && !t.contains(QChar(0x00AB)))
            lines << t;
    }
    ASSERT_GE(lines.size(), 2);
    ASSERT_TRUE(takesWrites(false));
    roadtest::RealBoxes boxes;
    // Kept in the patient's folder, where the dialog opens, under names no
    // file there begins with (no completion races the Enter key).
    const QString folder = env->inst->root() + "/patientDocs/" + env->demo.patientID;
    ASSERT_TRUE(QDir().mkpath(folder));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        stationroad::typeAtEnd(w, " More");
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].contains("The document stays open to read; File > Save As keeps a copy of it."))
            << boxes.seen[0].toStdString();
        EXPECT_TRUE(w->tools().isEnabled("ID_SaveAs..."));
        const QString name = round == 1 ? "g.txt" : "h.txt";
        QString offeredIn;
        atNextSaveDialog(&offeredIn, QString(), name);
        ASSERT_TRUE(chooseFromMenuBar(w->menuBar(), "File", "Save As..."));
        settleEvents();
        EXPECT_EQ(offeredIn, folder);
        const QString text = fileText(folder + "/" + name);
        for (const QString& l : lines)
            EXPECT_TRUE(text.contains(l)) << l.toStdString() << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains("More")) << text.toStdString();
        EXPECT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
    }
    ASSERT_TRUE(takesWrites(true));
}

// A patient's save that the database refuses (this session's connection
// read-only), for a patient edited and for one added: the box says that
// nothing was written, with the database's own reason; the entries stay in
// the window; saved twice each. Nothing is stored.
TEST_P(TwoWorkstations, APatientSaveTheDatabaseRefusesSaysNothingWasWritten)
{
    gReadIngREFERRAL_FIELDS_CLCTN();
    registerRecordEditors();
    ASSERT_TRUE(env->cn()->execute("INSERT INTO Patients (PatientID,AccountNumber,lastName,firstName) "
                                   "VALUES ('R1','R1','Reese','Ro')"));
    const bool server = GetParam() == 1;
    ASSERT_TRUE(takesWrites(false));
    roadtest::RealBoxes boxes;
    const auto said = [&](const QString& shown) {
        EXPECT_TRUE(shown.startsWith("The patient could not be saved; nothing was written.\\n")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(server ? "read-only transaction" : "readonly database")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("Your entries stay in the window: please save again once the database can be "
                                   "written."))
            << shown.toStdString();
    };
    EXPECT_TRUE(recordroad::whileUp([&] { recordroad::openPatientProperties(w, "Reese"); },
                                    [&](QDialog* d) { typeAndSaveTwiceRefused(d, "CITY=Peoria", said); }));
    EXPECT_TRUE(recordroad::whileUp([&] { recordroad::addPatient(w); }, [&](QDialog* d) {
        ASSERT_NO_FATAL_FAILURE(typeFields(d, "FIRSTNAME=Quin"));
        typeAndSaveTwiceRefused(d, "LASTNAME=Quarry", said);
    }));
    ASSERT_TRUE(takesWrites(true));
    EXPECT_EQ(env->cell("select City from Patients where PatientID='R1'"), "");
    EXPECT_EQ(env->cell("select count(*) from Patients where lastName='Quarry'"), "0");
}

// The practice's database file in a folder that cannot be written, itself
// read-only, or on a full disk, at a workstation logged on to it: the first
// key says once why the document cannot be edited, with the database's own
// reason; the document stays open, the next key says nothing more, and the
// stored document is as it was.
TEST_P(TwoWorkstations, ADatabaseOnAReadOnlyOrFullDiskIsSaidAtTheFirstKey)
{
    if (GetParam() != 0)
        GTEST_SKIP() << "a server's database files are the server's";
    const QString exam = env->demo.examKey;
    const QString before = stored(exam);
    const qint64 size = QFileInfo(env->inst->databasePath()).size();
    ASSERT_GT(size, 0);
    enum Fault { ReadOnlyFolder, ReadOnlyFile, FullDisk };
    const struct {
        Fault fault;
        const char* name;
        QString reason;
    } cases[] = {
        {ReadOnlyFolder, "a read-only folder", "readonly database"},
        {ReadOnlyFile, "a read-only database file", "readonly database"},
        {FullDisk, "a full disk", "database or disk is full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmallDisk disk(QString::number(size / 1024 + 512) + "k");
        if (!disk.why.isEmpty())
            GTEST_SKIP() << "the test cannot mount a file system of its own: " << disk.why.toStdString();
        const QString database = disk.path("scrivmain.mdb");
        ASSERT_TRUE(QFile::copy(env->inst->databasePath(), database));
        if (c.fault == ReadOnlyFolder)
            ASSERT_EQ(disk.readOnly(), "");
        else if (c.fault == ReadOnlyFile)
            ASSERT_EQ(disk.readOnlyFile(database), "");
        Station s;
        ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                        {"open " + exam, "signal opened", "wait faulted", "type  More",
                                         "type  Still more"},
                                        database));
        ASSERT_EQ(s.waitFor("opened"), "") << s.boxes().join('\n').toStdString();
        if (c.fault == FullDisk)
            ASSERT_EQ(disk.fill(), "");
        s.signal("faulted");
        finishStation(s);
        const QStringList shown = s.boxes();
        ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
        EXPECT_TRUE(shown[0].startsWith(nurse + ", this document cannot be edited: the database cannot be written ("))
            << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains(c.reason)) << shown[0].toStdString();
        EXPECT_TRUE(shown[0].contains("The document stays open to read; File > Save As keeps a copy of it."))
            << shown[0].toStdString();
        platform::db::Connection reader;
        ASSERT_TRUE(reader.openFile(database));
        EXPECT_EQ(reader.scalar("select docText from Documents where ReferenceID=?", {exam}).toString(), before);
        EXPECT_EQ(reader.scalar("select count(*) from DocLockAudit").toString(), "0");
    }
}

// The practice's database file on a disk that goes read-only under a
// workstation logged on to it, comes back (a change saved), and goes
// read-only again: each time the first key says once why the document cannot
// be edited, never the database's raw error, and none of the keys typed
// meanwhile is stored, then or once the disk is back.
TEST_P(TwoWorkstations, ADiskThatGoesReadOnlyTwiceIsSaidEachTime)
{
    if (GetParam() != 0)
        GTEST_SKIP() << "a server's database files are the server's";
    const QString exam = env->demo.examKey;
    const qint64 size = QFileInfo(env->inst->databasePath()).size();
    SmallDisk disk(QString::number(size / 1024 + 2048) + "k");
    if (!disk.why.isEmpty())
        GTEST_SKIP() << "the test cannot mount a file system of its own: " << disk.why.toStdString();
    const QString database = disk.path("scrivmain.mdb");
    ASSERT_TRUE(QFile::copy(env->inst->databasePath(), database));
    Station s;
    ASSERT_NO_FATAL_FAILURE(s.start(*env->inst, nurse, nursePassword,
                                    {"open " + exam, "type  Repro note.", "menu ID_File|Save", "signal saved0",
                                     "wait gone1", "type  B1t", "keys  Fast1", "signal typed1", "wait back1",
                                     "type  Back 1.", "menu ID_File|Save", "signal saved1", "wait gone2",
                                     "type  B2t", "keys  Fast2", "signal typed2", "wait back2", "type  Back 2.",
                                     "menu ID_File|Save"},
                                    database));
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        const QString n = QString::number(outage);
        ASSERT_EQ(s.waitFor("saved" + QString::number(outage - 1)), "") << s.boxes().join('\n').toStdString();
        ASSERT_EQ(disk.readOnlyOver(), "");
        s.signal("gone" + n);
        ASSERT_EQ(s.waitFor("typed" + n), "") << s.boxes().join('\n').toStdString();
        ASSERT_EQ(disk.writableAgain(), "");
        s.signal("back" + n);
    }
    finishStation(s);
    const QStringList shown = s.boxes();
    EXPECT_EQ(shown.size(), 2) << shown.join('\n').toStdString();
    for (const QString& said : shown)
        EXPECT_TRUE(said.startsWith(nurse + ", this document cannot be edited: the database cannot be written ("))
            << shown.join('\n').toStdString();
    platform::db::Connection reader;
    ASSERT_TRUE(reader.openFile(database));
    const QString now = reader.scalar("select docText from Documents where ReferenceID=?", {exam}).toString();
    EXPECT_TRUE(now.contains("Repro note. Back 1. Back 2.")) << now.toStdString();
    for (const QString& t : {QString("B1"), QString("B2"), QString("Fast"), QString("t Back")})
        EXPECT_FALSE(now.contains(t)) << t.toStdString() << "\n" << now.toStdString();
}

// A database archived under the session: Finalize Document from the File
// menu says the archive's sentence (with the text exported), never a bare
// "could not be finalized"; the document stays open and not final. Twice.
TEST_P(TwoWorkstations, FinalizingInAnArchivedDatabaseSaysItWasArchived)
{
    const QString exam = env->demo.examKey;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    {
        auto admin = env->inst->connectAsAdmin();
        ASSERT_TRUE(admin && admin->isOpen());
        ASSERT_TRUE(CKZVDBUpdate::bSetProgUtilsValue(admin.get(), "ProgUtils",
                                                      QString::fromLatin1(platform::db::kArchivedForKey),
                                                      "the new database"));
    }
    roadtest::RealBoxes boxes;
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        boxes.seen.clear();
        boxes.answers = {"Yes"};
        ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Finalize Document"));
        settleEvents();
        const QString seen = boxes.seen.join('\n');
        EXPECT_EQ(countContaining(boxes.seen, me + ", this document cannot be changed or saved: an upgrade has "
                                                   "archived the database you are working in."),
                  1)
            << seen.toStdString();
        EXPECT_EQ(countContaining(boxes.seen, "A copy of this document has been exported to " + refusedCopy(exam, round)),
                  1)
            << seen.toStdString();
        EXPECT_TRUE(QFileInfo::exists(refusedCopy(exam, round)));
        EXPECT_EQ(countContaining(boxes.seen, "(now the new database)"), 1) << seen.toStdString();
        EXPECT_EQ(countContaining(boxes.seen, "could not be finalized"), 0) << seen.toStdString();
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(env->cell("select finalized from printinfo where referenceID=?", {exam}).toInt(), 0);
    }
}

// Finalizing is permanent, and no key typed answers a box that comes up
// while the document has the keyboard: the Enter key pressed on each of the
// closing questions leaves it up, and it is answered by Esc (the finalize
// command's question: No) or a click. The Finalize Document command so
// answered leaves the document open and not final; File > Exit, once with
// the save question cancelled and then to the end, saves the text and leaves
// the document not final (read back from its row).
TEST(ClosingQuestions, EnterAnswersNoClosingQuestionAndNoneFinalizes)
{
    etest::EditorEnv env;
    DTEST_REQUIRE(env);
    ASSERT_TRUE(env.demoOk);
    ui::setScriptedPrinters({kPrinter});
    const auto noPrinters = qScopeGuard([] { ui::setScriptedPrinters({}); });
    frmEditor* w = env.load();
    ui::clearScript();
    const QString key = env.demo.examKey;
    const auto finalized = [&] { return env.cell("select finalized from printinfo where referenceID=?", {key}).toInt(); };
    env.open(key);
    ASSERT_TRUE(w->currentDocument());
    stationroad::typeAtEnd(w, " Seen again.");
    roadtest::RealBoxes boxes({"<Enter>", "<Esc>"});
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Finalize Document"));
    ASSERT_EQ(boxes.seen.size(), 2) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.seen[0].startsWith("Are you sure you want to finalize this document?"));
    EXPECT_TRUE(boxes.seen[0].endsWith("-> Enter (nothing)")) << boxes.seen[0].toStdString();
    EXPECT_TRUE(boxes.seen[1].endsWith("-> Esc (No)")) << boxes.seen[1].toStdString();
    EXPECT_TRUE(w->currentDocument());
    EXPECT_EQ(finalized(), 0);

    // Exit, the save question cancelled: the program goes on with the document.
    boxes.seen.clear();
    boxes.answers = {"<Enter>", "OK", "<Enter>", "No", "<Enter>", "Cancel"};
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Exit"));
    ASSERT_EQ(boxes.seen.size(), 6) << boxes.seen.join('\n').toStdString();
    EXPECT_TRUE(boxes.seen[0].startsWith("Are you sure you want to exit the program?"));
    EXPECT_TRUE(boxes.seen[2].startsWith("Current document has not been finalized in the system."));
    EXPECT_TRUE(boxes.seen[3].endsWith("-> No")) << boxes.seen[3].toStdString();
    EXPECT_TRUE(boxes.seen[4].startsWith("Would you like to save your changes before closing this document?"));
    for (const int enter : {0, 2, 4})
        EXPECT_TRUE(boxes.seen[enter].endsWith("-> Enter (nothing)")) << boxes.seen[enter].toStdString();
    ASSERT_TRUE(w->currentDocument());
    EXPECT_FALSE(w->mExiting);
    EXPECT_EQ(finalized(), 0);

    // Exit again to the end, the document saved: never final.
    boxes.seen.clear();
    boxes.answers = {"<Enter>", "OK", "<Enter>", "No", "<Enter>", "Yes"};
    ASSERT_TRUE(stationroad::chooseFromMenuBar(w, "ID_File", "Exit"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.seen.size(), 6) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(countContaining(boxes.seen, "finalize"), 2) << boxes.seen.join('\n').toStdString();
    EXPECT_EQ(finalized(), 0);
    EXPECT_TRUE(env.cell("select docText from Documents where ReferenceID=?", {key}).contains("Seen again."));
}

namespace {
// Qt's warnings while a test lives, passed on as well.
struct QtWarnings {
    QStringList said;
    QtMessageHandler before = nullptr;
    static QtWarnings*& current()
    {
        static QtWarnings* c = nullptr;
        return c;
    }
    QtWarnings()
    {
        current() = this;
        before = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            QtWarnings* w = current();
            if (w && type == QtWarningMsg)
                w->said << text;
            if (w && w->before)
                w->before(type, context, text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(text));
        });
    }
    ~QtWarnings()
    {
        qInstallMessageHandler(before);
        current() = nullptr;
    }
};
}  // namespace

// The nurse holds the lock. Here a signature signed on the Info tab, and a
// title typed into the patients tree's own editor, each bring the lock
// question; answered No, the signature shown and the tree's label stay the
// document's own, so that what is shown is what a save stores. The question
// comes up once the tree's editor has closed, never under it (the editor's
// close would come again for an editor gone by then). Twice each.
TEST_P(TwoWorkstations, ASignatureOrATitleTheLockQuestionRefusedShowsTheStoredOne)
{
    const QtWarnings warnings;
    const QString exam = env->demo.examKey;
    Station s;
    ASSERT_NO_FATAL_FAILURE(openWhileTheNurseHoldsIt(s, exam));
    CLoadedDoc* d = w->currentDocument();
    const QString signer = d->SigningPhysician();
    const QString title = d->DocTitle();
    const QString asked = me + ", this document is currently locked by " + nurse;
    roadtest::RealBoxes boxes;
    ASSERT_EQ(stationroad::runStep(w, boxes, "search Sample"), "");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        boxes.seen.clear();
        boxes.answers = {"No"};
        stationroad::clickTab(w, "tabInfo");
        QLineEdit* physician = w->infoPage->txtPhysician;
        QTest::mouseClick(physician, Qt::LeftButton);
        QTest::keyClick(physician, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(physician, "Dr. Round " + QString::number(round));
        ASSERT_TRUE(w->infoPage->cmdSign->isEnabled());
        QTest::mouseClick(w->infoPage->cmdSign, Qt::LeftButton);
        settleEvents();
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(asked)) << boxes.seen[0].toStdString();
        EXPECT_EQ(d->SigningPhysician().toStdString(), signer.toStdString());
        EXPECT_EQ(w->infoPage->lblPhysSignature->text().toStdString(), signer.toStdString());

        boxes.seen.clear();
        boxes.answers = {"No"};
        const PatientsTreeModel::Node* node = w->patientsPage->nodeByKey(exam);
        ASSERT_TRUE(node);
        const QString label = node->text;
        ASSERT_EQ(stationroad::runStep(w, boxes, "node " + exam + "|Rename Document"), "");
        // The tree's own editor, the stored title in it, all of it selected;
        // the window the user works in the active one, as on a desktop.
        QApplication::setActiveWindow(w);
        ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }, 5000));
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        EXPECT_EQ(edit->text().toStdString(), title.toStdString());
        QTest::keyClicks(edit, "Renamed " + QString::number(round));
        QTest::keyClick(edit, Qt::Key_Return);
        settleEvents();
        ASSERT_EQ(boxes.seen.size(), 1) << boxes.seen.join('\n').toStdString();
        EXPECT_TRUE(boxes.seen[0].startsWith(asked)) << boxes.seen[0].toStdString();
        EXPECT_EQ(d->DocTitle().toStdString(), title.toStdString());
        ASSERT_EQ(w->patientsPage->nodeByKey(exam), node);
        EXPECT_EQ(node->text.toStdString(), label.toStdString());
    }
    s.signal("done");
    finishStation(s);
    EXPECT_EQ(countContaining(warnings.said, "closeEditor called with an editor that does not belong"), 0)
        << warnings.said.join('\n').toStdString();
    EXPECT_EQ(flag(exam, "signphys").toStdString(), signer.toStdString());
    EXPECT_EQ(flag(exam, "TemplateName").toStdString(), title.toStdString());
}

// The two workstations with this one's main window on an X server with a
// window manager (tools/on-x11-screen.sh runs it): its user clicks and
// types through the X server, as a hand does.
class TwoWorkstationsOnX11 : public TwoWorkstations {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X server with a window manager: tools/on-x11-screen.sh runs it";
        TwoWorkstations::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        ASSERT_TRUE(xdotest::xdotoolRan({"windowactivate", "--sync", QString::number(w->winId())}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 10000));
    }
    // Keys typed through the X server where the keyboard's focus is, once
    // they have reached the window (`arrived` holds).
    void typeThroughX(const QStringList& xdotoolKeys, const std::function<bool()>& arrived)
    {
        ASSERT_TRUE(xdotest::xdotoolRan(xdotoolKeys));
        ASSERT_TRUE(QTest::qWaitFor(arrived, 10000));
        settleEvents();
    }
    // The control clicked through the X server.
    void clickThroughX(const QWidget* control)
    {
        ASSERT_TRUE(control);
        ASSERT_TRUE(xdotest::xdotoolRan(xdotest::clickArgs(control)));
        settleEvents();
    }
};

namespace {
// The real boxes met while a user types on through the X server (the keys
// from `typist`, started after this), each answered in its own event loop
// as the next of `answers` says: once the typist has finished and a second
// has passed (a slow machine may take that long to pass the keys on), what
// the box said, whether it was still up and what the text showed are
// written down, and the box is answered through the X server, by a click
// on the button of that caption, by Esc, or by Alt and its first letter.
struct BoxesMetWhileTyping {
    enum Way { Click, Esc, Alt };
    struct Answer {
        Way way;
        QString caption;
    };
    struct Met {
        QString said;
        bool upAfterTyping = false;
        QString textWhileUp;
    };
    QList<Answer> answers;
    const QProcess& typist;
    const QPlainTextEdit* text;
    QList<Met> met;
    QTimer poll;
    QList<QPointer<QWidget>> handled;
    bool busy = false;

    BoxesMetWhileTyping(QList<Answer> a, const QProcess& t, const QPlainTextEdit* edit)
        : answers(std::move(a)), typist(t), text(edit)
    {
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [this] { look(); });
        poll.start();
    }
    bool allAnswered() const { return answers.isEmpty() && !busy && !QApplication::activeModalWidget(); }

private:
    void look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (busy || !box || !box->isVisible() || handled.contains(box) || answers.isEmpty() ||
            typist.state() != QProcess::NotRunning)
            return;
        busy = true;
        handled << box;
        const QPointer<QMessageBox> up(box);
        const QString said = box->text();
        QTimer::singleShot(1000, qApp, [this, up, said] {
            met << Met{said, up && up->isVisible(), text->toPlainText()};
            const Answer a = answers.takeFirst();
            if (up && up->isVisible()) {
                if (a.way == Esc)
                    xdotest::xdotoolRan({"key", "Escape"});
                else if (a.way == Alt)
                    xdotest::xdotoolRan({"key", "alt+" + a.caption.left(1).toLower()});
                else
                    for (QAbstractButton* b : up->buttons())
                        if (b->text().remove('&') == a.caption)
                            xdotest::xdotoolRan(xdotest::clickArgs(b));
            }
            busy = false;
        });
    }
};
}  // namespace

// The nurse overrides this user's lock and saves. This user clicks Save (a
// real click on the toolbar) and types on at once, as one does after a
// click, a space and Return among the keys: the box that says the save was
// refused and where the text was kept comes up under the typing and is
// still up once the typing has stopped; a click, Esc or Alt+O answers it.
// The keys typed on are in no copy: a box then says that what was typed was
// not entered, and the text is as it was. On this workstation without a
// printer the printers notice comes first, and holds the keys as well. Then
// a document saved without refusal on this workstation without a printer,
// its text copy written: the keys typed on after the click wait for the
// printers notice and then go into the text in their order.
TEST_P(TwoWorkstationsOnX11, NoKeyTypedOnAfterAClickOnSaveAnswersItsBoxesAndNoneIsLost)
{
    using Way = BoxesMetWhileTyping::Way;
    const QString exam = env->demo.examKey;
    QPlainTextEdit* editor = w->composePage->txtEditor;
    ASSERT_NO_FATAL_FAILURE(open(exam));
    ASSERT_NO_FATAL_FAILURE(typeThroughX({"key", "ctrl+End", "type", "--delay", "60", " Typed here first."},
                                         [&] { return editor->toPlainText().endsWith(" Typed here first."); }));
    ASSERT_TRUE(w->currentDocument()->Locked());
    ASSERT_NO_FATAL_FAILURE(overriddenAndSavedByTheNurse(exam));
    const QString refused = me + ", you cannot save this document because " + nurse + " has overriden your lock.";
    const QString notEntered = me + ", this document was not saved: what you typed while the box about its save "
                                    "was up was not entered.";
    const QString noPrinter = "There are no recognized printers installed.";
    const struct {
        bool printer;
        QList<BoxesMetWhileTyping::Answer> answers;
        QStringList said;
    } rounds[] = {
        {true, {{Way::Click, "OK"}, {Way::Esc, "OK"}}, {refused, notEntered}},
        {false, {{Way::Esc, "OK"}, {Way::Alt, "OK"}, {Way::Click, "OK"}}, {noPrinter, refused, notEntered}},
    };
    int round = 0;
    for (const auto& r : rounds) {
        SCOPED_TRACE(++round);
        ui::setScriptedPrinters(r.printer ? QStringList{kPrinter} : QStringList{});
        ui::clearTranscript();
        const ModalsClosedAfter stuck(40000);
        const QString before = editor->toPlainText();
        QWidget* save = stationroad::toolButton(w, "ID_Save");
        ASSERT_TRUE(save);
        QProcess typist;
        BoxesMetWhileTyping boxes(r.answers, typist, editor);
        typist.start("xdotool", xdotest::clickArgs(save) + xdotest::keyArgs(" fever since \n"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return typist.state() == QProcess::NotRunning && boxes.allAnswered(); },
                                    60000))
            << boxes.met.size() << " boxes answered of those shown:\n" << shownTexts().join('\n').toStdString();
        settleEvents();
        EXPECT_EQ(typist.exitCode(), 0);
        EXPECT_EQ(stuck.closed, 0);
        ASSERT_EQ(boxes.met.size(), r.said.size());
        for (int i = 0; i < r.said.size(); ++i) {
            EXPECT_TRUE(boxes.met[i].said.startsWith(r.said[i])) << boxes.met[i].said.toStdString();
            EXPECT_TRUE(boxes.met[i].upAfterTyping) << boxes.met[i].said.toStdString();
            EXPECT_EQ(boxes.met[i].textWhileUp.toStdString(), before.toStdString());
        }
        const QStringList shown = shownTexts();
        EXPECT_EQ(shown.size(), r.said.size()) << shown.join('\n').toStdString();
        for (const QString& line : ui::transcript())
            EXPECT_TRUE(line.endsWith("\tOK")) << line.toStdString();
        // The copy holds the text as the click found it; the keys typed on are nowhere.
        const QString copy = fileText(refusedCopy(exam, round));
        EXPECT_TRUE(copy.contains("Typed here first.")) << copy.toStdString();
        EXPECT_FALSE(copy.contains("fever")) << copy.toStdString();
        EXPECT_EQ(editor->toPlainText().toStdString(), before.toStdString());
        EXPECT_FALSE(stored(exam).contains("Typed here first."));
    }
    {
        roadtest::RealBoxes closing;
        ASSERT_NO_FATAL_FAILURE(closeUnsaved(closing));
    }

    // A save that goes through, its text copy laid out without a printer.
    gCurrentUser->setSaveCopyType(1);
    const QString letter = env->demo.letterKey;
    ASSERT_NO_FATAL_FAILURE(open(letter));
    ASSERT_NO_FATAL_FAILURE(typeThroughX({"key", "ctrl+End", "type", "--delay", "60", " Letter typed."},
                                         [&] { return editor->toPlainText().endsWith(" Letter typed."); }));
    ui::setScriptedPrinters({});
    ui::clearTranscript();
    const ModalsClosedAfter stuck(40000);
    const QString before = editor->toPlainText();
    QProcess typist;
    BoxesMetWhileTyping boxes({{Way::Click, "OK"}}, typist, editor);
    typist.start("xdotool",
                 xdotest::clickArgs(stationroad::toolButton(w, "ID_Save")) + xdotest::keyArgs(" fever since \n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return typist.state() == QProcess::NotRunning && boxes.allAnswered(); }, 60000))
        << boxes.met.size() << " boxes answered of those shown:\n" << shownTexts().join('\n').toStdString();
    // Every key, those the X server sends again the last.
    (void)QTest::qWaitFor([&] { return editor->toPlainText() == before + " fever since \n"; }, 10000);
    settleEvents();
    EXPECT_EQ(stuck.closed, 0);
    ASSERT_EQ(boxes.met.size(), 1);
    EXPECT_TRUE(boxes.met[0].said.startsWith(noPrinter)) << boxes.met[0].said.toStdString();
    EXPECT_TRUE(boxes.met[0].upAfterTyping);
    EXPECT_EQ(boxes.met[0].textWhileUp.toStdString(), before.toStdString());
    EXPECT_EQ(editor->toPlainText().toStdString(), (before + " fever since \n").toStdString());
    EXPECT_TRUE(stored(letter).contains("Letter typed.")) << stored(letter).toStdString();
    EXPECT_FALSE(stored(letter).contains("fever"));
    EXPECT_TRUE(w->tools().isEnabled("ID_Save"));
    roadtest::RealBoxes closing;
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(closing));
}

// The nurse holds the lock. This user clicks into the Visit Date box and
// types a new date through the X server; the lock question comes up at its
// last digit, a key typed on waits, and No (Esc, then a click) leaves the
// document's date: the box shows the stored date again, and the key typed
// on is said as not entered. Once the nurse has closed it unsaved, a save
// here stores the date the box shows; a date typed then, no question asked,
// is stored as shown.
TEST_P(TwoWorkstationsOnX11, AVisitDateTheLockQuestionRefusedShowsTheStoredDateAndSaveStoresWhatIsShown)
{
    using Way = BoxesMetWhileTyping::Way;
    const QString exam = env->demo.examKey;
    Station s;
    ASSERT_NO_FATAL_FAILURE(openWhileTheNurseHoldsIt(s, exam));
    QLineEdit* date = w->toolbar()->visitDate();
    QPlainTextEdit* editor = w->composePage->txtEditor;
    const QString storedDate = flag(exam, "examdate");
    const QString shownAtOpen = date->text();
    ASSERT_EQ(documentDateValue(shownAtOpen), documentDateValue(storedDate));
    const QString asked = me + ", this document is currently locked by " + nurse;
    const QString notEntered = "what you typed while the question was up was not entered.";
    for (const Way no : {Way::Esc, Way::Click}) {
        SCOPED_TRACE(int(no));
        ui::clearTranscript();
        const ModalsClosedAfter stuck(40000);
        QProcess typist;
        BoxesMetWhileTyping boxes({{no, "No"}, {Way::Click, "OK"}}, typist, editor);
        typist.start("xdotool", xdotest::clickArgs(date) +
                                    QStringList{"key", "ctrl+a", "type", "--delay", "100", "4/1/20245"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return typist.state() == QProcess::NotRunning && boxes.allAnswered(); },
                                    60000))
            << boxes.met.size() << " boxes answered of those shown:\n" << shownTexts().join('\n').toStdString();
        settleEvents();
        EXPECT_EQ(stuck.closed, 0);
        ASSERT_EQ(boxes.met.size(), 2);
        EXPECT_TRUE(boxes.met[0].said.startsWith(asked)) << boxes.met[0].said.toStdString();
        EXPECT_TRUE(boxes.met[0].upAfterTyping);
        EXPECT_TRUE(boxes.met[1].said.endsWith(notEntered)) << boxes.met[1].said.toStdString();
        ASSERT_FALSE(ui::transcript().isEmpty());
        EXPECT_TRUE(ui::transcript()[0].endsWith("\tNo")) << ui::transcript()[0].toStdString();
        // What the box shows is what the document holds: its stored date.
        EXPECT_EQ(date->text().toStdString(), w->currentDocument()->ExamDate().toStdString());
        EXPECT_EQ(documentDateValue(date->text()), documentDateValue(storedDate)) << date->text().toStdString();
        EXPECT_EQ(flag(exam, "LockedBy").toStdString(), nurse.toStdString());
    }
    s.signal("done");
    finishStation(s);

    // The nurse closed without saving, the lock free: a key in the text
    // takes it, and Save stores the date shown.
    ui::clearTranscript();
    const ModalsClosedAfter stuck(60000);
    ASSERT_NO_FATAL_FAILURE(clickThroughX(editor->viewport()));
    ASSERT_NO_FATAL_FAILURE(typeThroughX({"key", "ctrl+End", "type", "--delay", "60", " Seen here."},
                                         [&] { return editor->toPlainText().endsWith(" Seen here."); }));
    ASSERT_NO_FATAL_FAILURE(clickThroughX(stationroad::toolButton(w, "ID_Save")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(exam).contains("Seen here."); }, 10000));
    EXPECT_EQ(documentDateValue(flag(exam, "examdate")), documentDateValue(date->text()))
        << flag(exam, "examdate").toStdString() << " stored, " << date->text().toStdString() << " shown";
    // A date typed now, no question asked: stored as shown.
    ASSERT_NO_FATAL_FAILURE(clickThroughX(date));
    ASSERT_NO_FATAL_FAILURE(typeThroughX({"key", "ctrl+a", "type", "--delay", "60", "4/2/2024"},
                                         [&] { return date->text() == "4/2/2024"; }));
    ASSERT_NO_FATAL_FAILURE(clickThroughX(stationroad::toolButton(w, "ID_Save")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->tools().isEnabled("ID_Save"); }, 10000));
    EXPECT_EQ(documentDateValue(flag(exam, "examdate")), documentDateValue("4/2/2024"))
        << flag(exam, "examdate").toStdString();
    EXPECT_TRUE(shownTexts().isEmpty()) << shownTexts().join('\n').toStdString();
    EXPECT_EQ(stuck.closed, 0);
    roadtest::RealBoxes closing;
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(closing));
}

// This user's document can no longer be saved: the nurse overrode its lock
// and saved. The user double-clicks another document in the patients tree
// and types the next note at once, a space and Return among the keys, all
// through the X server: the closing questions (finalize, save), the printers
// notice of a workstation without a printer and the refusal that names the
// copy each come up under the typing, are still up once the typing has
// stopped, and are answered by clicks. The save answered Yes is refused, the
// keys typed on are said as not entered and the document stays open (as the
// refusal tells); double-clicked again and the save answered No, it closes
// and the double-clicked document opens, none of the keys in any text. Twice
// in a session, the documents in turn, the second time without a printer.
TEST_P(TwoWorkstationsOnX11, TheBoxesOfADoubleClickedDocumentsOpeningHoldTheKeysTypedOn)
{
    using Way = BoxesMetWhileTyping::Way;
    QPlainTextEdit* editor = w->composePage->txtEditor;
    {
        roadtest::RealBoxes searching;
        ASSERT_EQ(stationroad::runStep(w, searching, "search Sample"), "");
    }
    const QString docs[] = {env->demo.examKey, env->demo.letterKey};
    const QString finalize = "Current document has not been finalized in the system.";
    const QString saveChanges = "Would you like to save your changes before closing this document?";
    const QString refused = me + ", you cannot save this document because " + nurse + " has overriden your lock.";
    const QString notEntered = me + ", this document was not saved: what you typed while the box about its save "
                                    "was up was not entered.";
    const QString noPrinter = "There are no recognized printers installed.";
    ASSERT_NO_FATAL_FAILURE(open(docs[0]));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const QString here = docs[round];
        const QString next = docs[1 - round];
        const bool printer = round == 0;
        ASSERT_TRUE(w->currentDocument() && w->currentDocument()->FileName() == here);
        ASSERT_NO_FATAL_FAILURE(clickThroughX(editor->viewport()));
        ASSERT_NO_FATAL_FAILURE(typeThroughX({"key", "ctrl+End", "type", "--delay", "60", " Typed here first."},
                                             [&] { return editor->toPlainText().endsWith(" Typed here first."); }));
        ASSERT_NO_FATAL_FAILURE(overriddenAndSavedByTheNurse(here));
        ui::setScriptedPrinters(printer ? QStringList{kPrinter} : QStringList{});

        // The double-click and the keys typed on, the boxes answered as `answers` say.
        const auto doubleClickAndType = [&](const QList<BoxesMetWhileTyping::Answer>& answers,
                                            const QStringList& said, QString* textWhileUp) {
            stationroad::clickTab(w, "tabPatients");
            QPoint at;
            ASSERT_TRUE(stationroad::nodeInView(w, next, &at));
            ui::clearTranscript();
            const ModalsClosedAfter stuck(40000);
            const QString before = editor->toPlainText();
            *textWhileUp = before;
            QProcess typist;
            BoxesMetWhileTyping boxes(answers, typist, editor);
            const QWidget* tree = w->patientsPage->treeViewP->viewport();
            typist.start("xdotool", QStringList{"mousemove", "--sync"} + xdotest::onScreen(tree, at) +
                                        QStringList{"click", "--repeat", "2", "--delay", "100", "1"} +
                                        xdotest::keyArgs(" fever since \n"));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return typist.state() == QProcess::NotRunning && boxes.allAnswered(); }, 60000))
                << boxes.met.size() << " boxes answered of those shown:\n" << shownTexts().join('\n').toStdString();
            settleEvents();
            EXPECT_EQ(typist.exitCode(), 0);
            EXPECT_EQ(stuck.closed, 0);
            ASSERT_EQ(boxes.met.size(), said.size()) << shownTexts().join('\n').toStdString();
            for (int i = 0; i < said.size(); ++i) {
                EXPECT_TRUE(boxes.met[i].said.startsWith(said[i])) << boxes.met[i].said.toStdString();
                EXPECT_TRUE(boxes.met[i].upAfterTyping) << boxes.met[i].said.toStdString();
                EXPECT_EQ(boxes.met[i].textWhileUp.toStdString(), before.toStdString());
            }
            EXPECT_EQ(shownTexts().size(), said.size()) << shownTexts().join('\n').toStdString();
        };

        // Saved: refused, the document stays open with its text.
        QStringList said{finalize, saveChanges};
        QList<BoxesMetWhileTyping::Answer> answers{{Way::Click, "No"}, {Way::Click, "Yes"}};
        if (!printer) {
            said << noPrinter;
            answers << BoxesMetWhileTyping::Answer{Way::Click, "OK"};
        }
        said << refused << notEntered;
        answers << BoxesMetWhileTyping::Answer{Way::Click, "OK"} << BoxesMetWhileTyping::Answer{Way::Click, "OK"};
        QString text;
        ASSERT_NO_FATAL_FAILURE(doubleClickAndType(answers, said, &text));
        ASSERT_TRUE(w->currentDocument());
        EXPECT_EQ(w->currentDocument()->FileName().toStdString(), here.toStdString());
        EXPECT_EQ(editor->toPlainText().toStdString(), text.toStdString());
        const QString copy = fileText(refusedCopy(here, 1));
        EXPECT_TRUE(copy.contains("Typed here first.")) << copy.toStdString();
        EXPECT_FALSE(copy.contains("fever")) << copy.toStdString();
        EXPECT_FALSE(stored(here).contains("Typed here first."));

        // Not saved: closed, and the double-clicked document opens.
        ASSERT_NO_FATAL_FAILURE(
            doubleClickAndType({{Way::Click, "No"}, {Way::Click, "No"}}, {finalize, saveChanges}, &text));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w->currentDocument() && w->currentDocument()->FileName() == next; }, 10000))
            << (w->currentDocument() ? w->currentDocument()->FileName().toStdString() : std::string("none open"));
        QTest::qWait(300);
        settleEvents();
        EXPECT_FALSE(editor->toPlainText().contains("fever")) << editor->toPlainText().toStdString();
        EXPECT_FALSE(stored(here).contains("fever"));
        EXPECT_FALSE(stored(next).contains("fever"));
        EXPECT_FALSE(stored(here).contains("Typed here first."));
    }
    ui::setScriptedPrinters({kPrinter});
    roadtest::RealBoxes closing;
    ASSERT_NO_FATAL_FAILURE(closeUnsaved(closing));
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoWorkstationsOnX11, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

INSTANTIATE_TEST_SUITE_P(Backends, TwoWorkstations, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "SQLite" : "PostgreSQL"; });

}  // namespace
