// Styles: saving a style from its text, new numbers and names, the editor's
// font and colour dialogs, the style list window and its pages.
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <thread>

#include "Browser.h"
#include "PrintCfgTestEnv.h"
#include "settings.h"
#include "printcfg/frmSingleStyleEdit.h"
#include "printcfg/frmStyleEdit.h"

// The tests belong to this file alone, as their fixtures do (in a batch of the
// unity build, a test class outside would derive from a file-local type).
namespace {

class Styles : public pctest::Fixture {
protected:
    // The rows of a style as "name=value", sorted.
    QStringList attrs(long id)
    {
        QStringList out;
        SQLData q;
        q.SQL(gVars->Connection(), "select attr_name, attr_value from style_attr where styleid=?", 0, 0, {qlonglong(id)});
        for (; !q.Eof(); q.NextRow())
            out << q.Data("attr_name").toString() + "=" + q.Data("attr_value").toString();
        out.sort();
        return out;
    }
    long addStyle(const QString& name, const QStringList& rows, int docType = 1, const QString& type = "custom")
    {
        const long id = cell("select max(ID) from style_names").toLong() + 1;
        EXPECT_TRUE(env->cn()->execute("insert into style_names (ID,name,type,description,userid,DocType) values (?,?,?,?,?,?)",
                                       {qlonglong(id), name, type, "test style", "system", docType}));
        for (const QString& r : rows) {
            const long aid = cell("select max(ID) from style_attr").toLong() + 1;
            EXPECT_TRUE(env->cn()->execute("insert into style_attr (ID,styleid,attr_name,attr_value) values (?,?,?,?)",
                                           {qlonglong(aid), qlonglong(id), r.section('=', 0, 0), r.section('=', 1)}));
        }
        return id;
    }
    long styleID(const QString& name, int docType = 1)
    {
        return cell("select ID from style_names where name=? and DocType=?", {name, docType}).toLong();
    }
};

const char* kCRLF = "\r\n";

QString text(const QString& selector, const QStringList& declarations)
{
    QString t = selector + " {" + kCRLF;
    for (const QString& d : declarations)
        t += d + ";" + kCRLF;
    return t + "}" + kCRLF;
}


TEST_P(Styles, SaveStyleWritesExactlyTheDeclarationsOfTheText)
{
    struct Case {
        const char* what;
        QStringList stored;
        QStringList declared;
        QStringList expected;
        QString description = "test style";
    };
    const QStringList base = {"font-family=Arial", "font-size=12pt", "border-style=outset", "border-top-width=2",
                              "border-bottom-width=2", "border-left-width=2", "border-right-width=2",
                              "text-align=center"};
    const Case cases[] = {
        {"border removed", base, {"font-family: Arial", "font-size: 12pt", "text-align: center"},
         {"font-family=Arial", "font-size=12pt", "text-align=center"}},
        {"empty value keeps the row", {"font-family=Arial", "text-align=right"}, {"font-family: Times", "text-align: "},
         {"font-family=Times", "text-align=right"}},
        {"unknown property kept while the text declares it", {"font-family=Arial", "background-color=#FFFFFF"},
         {"font-family: Arial", "background-color: #FFFFFF"}, {"background-color=#FFFFFF", "font-family=Arial"}},
        {"names differing in case are one name", {"Color=#FF0000"}, {"color: #00FF00"}, {"Color=#00FF00"}},
        {"apostrophes are values like any other", {"font-family=Arial"}, {"font-family: O'Brien Sans"},
         {"font-family=O'Brien Sans"}, "the doctor's style"},
        {"a style without rows gets one per declaration", {}, {"font-family: Arial", "color: #000000"},
         {"color=#000000", "font-family=Arial"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString name = "Case" + QString::number(++n);
        const long id = addStyle(name, c.stored);
        frmSingleStyleEdit f;
        f.DocType = 1;
        f.setStyleID(id);
        ASSERT_EQ(f.StyleID(), id) << c.what;
        f.txtDescr->setText(c.description);
        f.txtStyleText->setPlainText(text("." + name, c.declared));
        EXPECT_TRUE(f.SaveStyle(f.style(), false)) << c.what;
        EXPECT_EQ(attrs(id), c.expected) << c.what;
        EXPECT_EQ(cell("select description from style_names where ID=?", {qlonglong(id)}), c.description) << c.what;
        // A second save of the same text changes nothing.
        const QString before = cell("select max(ID) from style_attr");
        EXPECT_TRUE(f.SaveStyle(f.style(), false)) << c.what;
        EXPECT_EQ(attrs(id), c.expected) << c.what;
        EXPECT_EQ(cell("select max(ID) from style_attr"), before) << c.what;
    }
}

TEST_P(Styles, RefusedSavesWriteNothingAndSayWhy)
{
    const long id = addStyle("Plain", {"font-family=Arial"});
    struct Case {
        const char* what;
        std::function<void(frmSingleStyleEdit&)> prepare;
        const char* shown;
    } cases[] = {
        {"declaration without a colon", [](frmSingleStyleEdit& f) {
             f.txtStyleText->setPlainText(".Plain {\r\nfont-family: Times;\r\ncolor #000000;\r\n}\r\n");
         }, "Error in frmSingleStyleEdit.SaveStyle: "},
        {"name with a blank", [](frmSingleStyleEdit& f) {
             f.txtStyleName->setText("Plain Text");
             f.txtStyleText->setPlainText(".Plain {\r\nfont-family: Times;\r\n}\r\n");
         }, "Style names may hold only letters and digits."},
        {"vanished style", [this, id](frmSingleStyleEdit& f) {
             f.txtStyleText->setPlainText(".Plain {\r\nfont-family: Times;\r\n}\r\n");
             ASSERT_TRUE(env->cn()->execute("delete from style_names where ID=?", {qlonglong(id)}));
         }, "frmSingleStyleEdit.SaveStyle: Updating style, but cannot locate existing style"},
    };
    for (const auto& c : cases) {
        frmSingleStyleEdit f;
        f.DocType = 1;
        f.setStyleID(id);
        c.prepare(f);
        ui::clearTranscript();
        EXPECT_FALSE(f.SaveStyle(f.style(), false)) << c.what;
        EXPECT_TRUE(stest::transcriptText().contains(c.shown)) << c.what << stest::transcriptText().toStdString();
        EXPECT_EQ(attrs(id), QStringList({"font-family=Arial"})) << c.what;
    }
    // A save refused in the window keeps it open.
    ASSERT_TRUE(env->cn()->execute("insert into style_names (ID,name,type,DocType) values (?,'Again','custom',1)",
                                   {qlonglong(id + 50)}));
    frmSingleStyleEdit f;
    f.DocType = 1;
    f.setStyleID(id + 50);
    f.txtStyleText->setPlainText(".Again {\r\nbad line;\r\n}\r\n");
    f.show();
    f.cmdSave->setEnabled(true);
    f.cmdSave->click();
    EXPECT_TRUE(f.isVisible());
}

TEST_P(Styles, NewNumbersAndNames)
{
    frmSingleStyleEdit f;
    f.DocType = 2;
    EXPECT_EQ(f.GetNewStyleName(), "NewStyle1");
    addStyle("NewStyle2", {}, 2);
    addStyle("NewStyle10", {}, 2);
    addStyle("NewStyle50", {}, 1);  // another type
    addStyle("NewStyleX", {}, 2);   // no digits
    EXPECT_EQ(f.GetNewStyleName(), "NewStyle11");
    EXPECT_EQ(f.GetNewStyleID(), cell("select max(ID) from style_names").toLong() + 1);
    EXPECT_EQ(f.GetNewStyleAttrID(), cell("select max(ID) from style_attr").toLong() + 1);
    ASSERT_TRUE(env->cn()->execute("delete from style_attr"));
    EXPECT_EQ(f.GetNewStyleAttrID(), 1);

    // A new style is prepared with its defaults and saved as a row of the type.
    frmSingleStyleEdit g;
    g.DocType = 2;
    g.setStyleID(-1);
    EXPECT_EQ(g.txtStyleName->text(), "NewStyle11");
    EXPECT_EQ(g.txtDescr->text(), "New Style");
    EXPECT_EQ(g.lblColor->text(), "#000000");
    g.setNewStyle(true);
    ASSERT_TRUE(g.SaveStyle(g.style(), true));
    const long id = g.StyleID();
    EXPECT_EQ(cell("select name from style_names where ID=? and DocType=2", {qlonglong(id)}), "NewStyle11");
    EXPECT_EQ(attrs(id), QStringList({"color=#000000", "font-family=Times New Roman", "font-size=10pt"}));
}

TEST_P(Styles, TwoWorkstationsSavingNewStylesAtOnceGetDistinctNumbers)
{
    auto second = env->secondConnection();
    ASSERT_TRUE(second && second->isOpen());
    const auto first = gVars->Connection();
    // Both prepared the same number before either saved.
    frmSingleStyleEdit a;
    a.DocType = 1;
    a.setStyleID(-1);
    frmSingleStyleEdit b;
    b.DocType = 1;
    b.setStyleID(-1);
    b.txtStyleName->setText("OtherNew");
    ASSERT_EQ(a.StyleID(), b.StyleID());
    ASSERT_TRUE(a.SaveStyle(a.style(), true));
    gVars->setConnection(second);
    const bool saved = b.SaveStyle(b.style(), true);
    gVars->setConnection(first);
    ASSERT_TRUE(saved);
    EXPECT_NE(a.StyleID(), b.StyleID());
    EXPECT_EQ(count("select count(*) from style_names where ID=?", {qlonglong(a.StyleID())}), 1);
    EXPECT_EQ(count("select count(*) from style_names where ID=?", {qlonglong(b.StyleID())}), 1);
    // Attribute rows never share a number.
    EXPECT_EQ(count("select count(*) from style_attr"), count("select count(distinct ID) from style_attr"));
}

TEST_P(Styles, FontAndColourDialogsRebuildTheTextAndSaveWritesTheSheet)
{
    const long id = styleID("ItemHeader");
    ASSERT_GT(id, 0);
    frmSingleStyleEdit f;
    f.DocType = 1;
    f.setStyleID(id);
    EXPECT_TRUE(f.changed());  // loading counts as a change
    EXPECT_EQ(f.cboColors->currentIndex(), -1);
    // The font dialog answered.
    QFont chosen("DejaVu Serif");
    chosen.setPointSizeF(10.5);
    chosen.setBold(true);
    chosen.setItalic(true);
    ui::setScriptedAnswers({chosen.toString()});
    f.cmdFont_Click();
    ui::setScriptedAnswers({});
    EXPECT_EQ(f.lblFont->text(), "DejaVu Serif");
    EXPECT_EQ(f.lblFontSize->text(), "10.5pt");
    EXPECT_EQ(f.lblFontWeight->text(), "bold");
    EXPECT_EQ(f.lblFontStyle->text(), "Italic");
    EXPECT_TRUE(f.styleText().contains("font-size: 10.5pt; ")) << f.styleText().toStdString();
    // A cancelled font dialog changes nothing.
    ui::setScriptedAnswers({"<Cancel>"});
    f.cmdFont_Click();
    EXPECT_EQ(f.lblFont->text(), "DejaVu Serif");
    // The colour dialog: a named colour is matched in the list.
    ui::setScriptedAnswers({"#FF0000"});
    f.cmdColor_Click();
    ui::setScriptedAnswers({});
    EXPECT_EQ(f.lblColor->text(), "#FF0000");
    EXPECT_EQ(f.cboColors->currentText(), "red");
    EXPECT_TRUE(f.styleText().contains("color: #FF0000; "));
    // Unticking the border clears its lists; the text declares no border.
    f.chkBorder->setChecked(true);
    f.chkBorder->setChecked(false);
    EXPECT_FALSE(f.cboBorderStyle->isEnabled());
    f.cmdRefresh->click();
    EXPECT_FALSE(f.styleText().contains("border-style"));
    // Typing blanks or "-" into the name is not taken.
    f.txtStyleName->setFocus();
    f.txtStyleName->end(false);
    QTest::keyClicks(f.txtStyleName, " -_");
    EXPECT_EQ(f.txtStyleName->text(), "ItemHeader");
    ASSERT_TRUE(f.SaveStyle(f.style(), false));
    EXPECT_TRUE(attrs(id).contains("color=#FF0000"));
    // Save through the window writes the sheet of the type and says "refresh".
    frmSingleStyleEdit g;
    g.DocType = 1;
    g.setStyleID(id);
    QSignalSpy refresh(&g, &frmSingleStyleEdit::SendMessage);
    g.show();
    g.cmdSave->setEnabled(true);
    g.cmdSave->click();
    ASSERT_EQ(refresh.count(), 1);
    EXPECT_EQ(refresh.at(0).at(0).toString(), "refresh");
    QFile css(gSharedDir + "/style.css");
    ASSERT_TRUE(css.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(css.readAll()).contains("color: #FF0000;"));
    // The preview page escapes what it shows.
    frmSingleStyleEdit h;
    h.DocType = 1;
    h.setDisplayText("<b>Dr & Co</b>");
    h.setStyleID(id);
    QFile page(gProgramDir + "/sngstyle.html");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(html.contains("&lt;b&gt;Dr &amp; Co&lt;/b&gt;")) << html.toStdString();
    EXPECT_TRUE(html.contains("<P type=\"text/css\" style=\""));
}

// Another workstation changes the style's font size after this editor showed
// it: the colour chosen here is stored and the other's size stays. Then it
// changes the colour: a colour chosen here is refused in one box naming it,
// nothing is written, and the editor stays open with its choice; saved
// again, it is refused again.
TEST_P(Styles, ASaveWritesOnlyWhatChangedHereAndNeverOverAnotherDesksChange)
{
    const long id = addStyle("Shared", {"font-family=Arial", "font-size=12pt", "color=#000000"});
    auto a = env->inst->connectAsAdmin();
    ASSERT_TRUE(a && a->isOpen());
    const auto boxes = [] { return ui::transcript().filter(QRegularExpression("^MsgBox")); };
    {
        frmSingleStyleEdit f;
        f.DocType = 1;
        f.setStyleID(id);
        f.show();
        ASSERT_TRUE(a->execute("update style_attr set attr_value=? where styleid=? and attr_name=?",
                               {"14pt", qlonglong(id), "font-size"}));
        ui::setScriptedAnswers({"#FF0000"});
        QTest::mouseClick(f.cmdColor, Qt::LeftButton);
        ui::setScriptedAnswers({});
        ui::clearTranscript();
        QTest::mouseClick(f.cmdSave, Qt::LeftButton);
        EXPECT_TRUE(boxes().isEmpty()) << ui::transcript().join('\n').toStdString();
        // (The text rebuilt from the controls declares the font's style and weight too.)
        EXPECT_EQ(attrs(id), QStringList({"color=#FF0000", "font-family=Arial", "font-size=14pt", "font-style=Normal",
                                          "font-weight=thin"}));
        EXPECT_FALSE(f.isVisible());
    }
    frmSingleStyleEdit g;
    g.DocType = 1;
    g.setStyleID(id);
    g.show();
    ASSERT_TRUE(a->execute("update style_attr set attr_value=? where styleid=? and attr_name=?",
                           {"#00FF00", qlonglong(id), "color"}));
    ui::setScriptedAnswers({"#0000FF"});
    QTest::mouseClick(g.cmdColor, Qt::LeftButton);
    ui::setScriptedAnswers({});
    for (int turn = 0; turn < 2; ++turn) {
        ui::clearTranscript();
        QTest::mouseClick(g.cmdSave, Qt::LeftButton);
        const QStringList shown = boxes();
        ASSERT_EQ(shown.size(), 1) << ui::transcript().join('\n').toStdString();
        EXPECT_EQ(shown[0].section('\t', 1, 2),
                  "Style Changed\tThe style \"Shared\" was not saved: color was changed on another workstation "
                  "since this window showed it.\\n\\nClose this window and open the style again to see what is "
                  "stored there.");
        EXPECT_EQ(attrs(id), QStringList({"color=#00FF00", "font-family=Arial", "font-size=14pt", "font-style=Normal",
                                          "font-weight=thin"}));
        EXPECT_TRUE(g.isVisible());
        EXPECT_EQ(g.lblColor->text(), "#0000FF");
    }
    g.cmdCancel_Click();
}

TEST_P(Styles, LookingUpAStyleOfAnotherTypeIsRefused)
{
    const long id = styleID("ItemHeader", 2);
    frmSingleStyleEdit f;
    f.DocType = 1;
    ui::clearTranscript();
    f.setStyleID(id);
    EXPECT_EQ(f.StyleID(), -1);
    EXPECT_TRUE(stest::transcriptText().contains("Cannot edit style - not found in database"));
    // A style with no rows loads as its selector and closing line, logged.
    const long empty = addStyle("Bare", {});
    frmSingleStyleEdit g;
    g.DocType = 1;
    g.setStyleID(empty);
    EXPECT_EQ(g.styleText(), ".Bare {\r\n}\r\n");
    EXPECT_TRUE(env->errLogText().contains("No style attributes found for Style number " + QString::number(empty) +
                                           " (Bare)."));
}

TEST_P(Styles, TheStyleListPicksByTitleAndEditsThePickedStyle)
{
    ASSERT_TRUE(companionFactories().editStyles);
    const long id = styleID("Signature");
    bool changed = true;
    pctest::onModal<frmStyleEdit>([&](frmStyleEdit* w) {
        EXPECT_EQ(w->docType(), 1);  // type 4 shows Exam
        EXPECT_EQ(w->cboDocType->currentText(), "Exam");
        // Nothing picked yet.
        ui::clearTranscript();
        w->cmdStyle[0]->click();
        EXPECT_TRUE(stest::transcriptText().contains("Please select one of the displayed styles for editing."));
        w->WebBrowser1->runScript("ChangeTitle('" + QString::number(id) + "');");
        EXPECT_EQ(w->statusPanel1->text(), "Style: Signature");
        // Edited and saved in the single-style editor.
        pctest::onModal<frmSingleStyleEdit>([](frmSingleStyleEdit* s) {
            s->txtDescr->setText("Signature block");
            s->cmdSave->click();
        });
        w->cmdStyle[0]->click();
        // Another type keeps the pick; editing it then is refused.
        pctest::choose(w->cboDocType, 1);
        ui::clearTranscript();
        w->cmdStyle[0]->click();
        EXPECT_TRUE(stest::transcriptText().contains("Cannot edit style - not found in database"));
        w->cmdStyle[2]->click();
    });
    companionFactories().editStyles(4, changed, nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(cell("select description from style_names where ID=?", {qlonglong(id)}), "Signature block");
    // Cancel leaves the flag as it was; closing reloads the style group all the same.
    gStyleGroup.reset();
    pctest::onModal<frmStyleEdit>([&](frmStyleEdit* w) {
        w->WebBrowser1->runScript("ChangeTitle('" + QString::number(id) + "');");
        pctest::onModal<frmSingleStyleEdit>([](frmSingleStyleEdit* s) { s->cmdCancel->click(); });
        w->cmdStyle[0]->click();
        w->close();
    });
    companionFactories().editStyles(1, changed, nullptr);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(gStyleGroup);
}

// The single-style editor as the style list opens it shows its elements frame
// alone: the style text frame it keeps for itself is hidden, and nothing but
// the frame's own controls and the preview box (stacked on it by design) lies
// over the frame.
TEST_P(Styles, TheSingleStyleEditorShowsOnlyItsElementsFrame)
{
    const long id = styleID("Signature");
    bool seen = false;
    pctest::onModal<frmStyleEdit>([&](frmStyleEdit* w) {
        w->WebBrowser1->runScript("ChangeTitle('" + QString::number(id) + "');");
        pctest::onModal<frmSingleStyleEdit>([&](frmSingleStyleEdit* s) {
            seen = true;
            EXPECT_TRUE(s->fraStyle_0->isVisible());
            EXPECT_FALSE(s->fraStyle_1->isVisible());
            EXPECT_FALSE(s->txtStyleText->isVisible());
            EXPECT_TRUE(s->txtStyleName->isVisible());
            const QRect frame = s->fraStyle_0->geometry();
            const auto inside = [](const QWidget* c, const QWidget* box) { return c == box || box->isAncestorOf(c); };
            QStringList over;
            for (QWidget* c : s->findChildren<QWidget*>()) {
                if (!c->isVisible() || c->window() != s || inside(c, s->fraStyle_0) || inside(c, s->PBox1) ||
                    c == s->cmdRefresh)
                    continue;
                const QRect r(c->mapTo(s, QPoint(0, 0)), c->size());
                if (r.intersects(frame))
                    over << c->metaObject()->className() + QString(" ") + c->objectName();
            }
            EXPECT_TRUE(over.isEmpty()) << over.join(", ").toStdString();
            QStringList titles;
            for (QGroupBox* g : s->findChildren<QGroupBox*>())
                if (g->isVisible())
                    titles << g->title();
            EXPECT_EQ(titles, QStringList{"Style Elements"});
            s->cmdCancel->click();
        });
        w->cmdStyle[0]->click();
        w->close();
    });
    bool changed = false;
    companionFactories().editStyles(1, changed, nullptr);
    EXPECT_TRUE(seen);
}

// The style list while another session holds the style names (as a VACUUM
// FULL does): the busy server is said once, the page of the styles shown
// before (another type's) is not shown as these, and a style picked then is
// not said to be missing; the list opened again once the hold has ended
// shows the stored styles.
TEST_P(Styles, AStyleListThatCannotBeReadShowsNoStylesAndIsReadAtTheNextOpening)
{
    if (GetParam() != 1)
        GTEST_SKIP() << "another session's hold is a server's";
    ASSERT_TRUE(companionFactories().editStyles);
    const long signature = styleID("Signature");
    const long itemHeader = styleID("ItemHeader", 2);
    ASSERT_GT(signature, 0);
    ASSERT_GT(itemHeader, 0);
    const auto page = [](frmStyleEdit* w) { return w->WebBrowser1->toPlainText(); };
    bool changed = false;

    pctest::onModal<frmStyleEdit>([&](frmStyleEdit* w) {
        EXPECT_TRUE(page(w).contains("Signature")) << page(w).toStdString();
        w->cmdStyle[2]->click();
    });
    companionFactories().editStyles(1, changed, nullptr);

    platform::settings::machinePut("Scrivana", "ServerLockWaitSeconds", "1");
    env->cn()->applyServerLimits();
    auto admin = env->inst->connectAsAdmin();
    ASSERT_TRUE(admin && admin->isOpen());
    ASSERT_TRUE(admin->beginTransaction());
    ASSERT_TRUE(admin->execute("LOCK TABLE style_names IN ACCESS EXCLUSIVE MODE")) << admin->lastError().toStdString();
    ui::clearTranscript();
    QStringList editorsOpened;
    pctest::onModal<frmStyleEdit>([&](frmStyleEdit* w) {
        const QString said = stest::transcriptText();
        EXPECT_EQ(ui::transcript().filter("The database server is busy (55P03").size(), 1) << said.toStdString();
        EXPECT_FALSE(page(w).contains("Signature")) << page(w).toStdString();
        EXPECT_FALSE(page(w).contains("ItemHeader")) << page(w).toStdString();
        // A style picked by its number (as the page's script does) and
        // Edit clicked: no editor, and no word of a missing style.
        w->WebBrowser1->runScript("ChangeTitle('" + QString::number(itemHeader) + "');");
        QTimer::singleShot(0, [&] {
            if (auto* e = qobject_cast<frmSingleStyleEdit*>(QApplication::activeModalWidget())) {
                editorsOpened << e->windowTitle();
                e->cmdCancel->click();
            }
        });
        QTest::mouseClick(w->cmdStyle[0], Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(editorsOpened.isEmpty()) << editorsOpened.join(", ").toStdString();
        EXPECT_FALSE(stest::transcriptText().contains("Cannot edit style")) << stest::transcriptText().toStdString();
        w->cmdStyle[2]->click();
    });
    companionFactories().editStyles(2, changed, nullptr);
    ASSERT_TRUE(admin->rollbackTransaction());

    ui::clearTranscript();
    pctest::onModal<frmStyleEdit>([&](frmStyleEdit* w) {
        EXPECT_EQ(w->cboDocType->currentText(), "Correspondence");
        EXPECT_TRUE(page(w).contains("ItemHeader")) << page(w).toStdString();
        w->cmdStyle[2]->click();
    });
    companionFactories().editStyles(2, changed, nullptr);
    EXPECT_TRUE(ui::transcript().isEmpty()) << stest::transcriptText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Databases, Styles, ::testing::Values(0, 1));

}  // namespace
