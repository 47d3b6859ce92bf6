// The wizard window in an unattended run: each page and overlay takes its
// boxes from the answers file in tab order, then a button, and leaves a
// "Form" line in the transcript (never a password).
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>

#include "dbxadmin.h"
#include "ScriptedEntry.h"
#include "frmDBOptions.h"
#include "mainModule.h"
#include "ui.h"

namespace {
QString plain(QString caption) { return caption.remove('&').trimmed(); }

// "<Keep>" leaves a box as it is.
bool keep(const QString& answer) { return answer == "<Keep>"; }
}  // namespace

void frmDBOptions::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    scheduleScriptedEntry();
}

void frmDBOptions::scheduleScriptedEntry()
{
    ui::scheduleScriptedEntry(this, mScriptScheduled, [this] {
        if (!mRunning && isVisible() && !programEnding())
            runScriptedEntry();
    });
}

QString frmDBOptions::scriptedFormName() const
{
    QWidget* front = frontWidget();
    if (front == fraExternalDB)
        return "External Database";
    if (front == fraTblSelect)
        return "Tables from External Database";
    static const char* const pages[] = {"Database Options", "Company Information", "Fields", "Field Options",
                                        "Working"};
    const int tab = currentTab();
    return tab >= 1 && tab <= 5 ? QString(pages[tab - 1]) : QString();
}

void frmDBOptions::runScriptedEntry()
{
    QWidget* front = frontWidget();
    if (!front)
        return;
    // The front's buttons, in tab order.
    QList<QWidget*> chain;
    for (QWidget* w = front->nextInFocusChain(); w && w != front; w = w->nextInFocusChain()) {
        if (chain.contains(w))
            break;
        if (front->isAncestorOf(w))
            chain << w;
    }
    QList<QPushButton*> buttons;
    for (QWidget* w : chain)
        if (auto* b = qobject_cast<QPushButton*>(w); b && b->isVisibleTo(this))
            buttons << b;
    QStringList captions;
    for (QPushButton* b : buttons)
        captions << plain(b->text());

    QStringList shown;
    bool ended = false;
    auto next = [&ended](QString& answer) {
        if (ended || !ui::nextScriptedAnswer(answer)) {
            ended = true;
            return false;
        }
        return true;
    };
    QString button;
    if (front == fraTab[2]) {
        // Patient fields: the checked captions joined by "|".
        QString line;
        if (next(line) && !keep(line)) {
            const QStringList chosen = line.split('|', Qt::SkipEmptyParts);
            for (int i = 0; i < List1->count(); ++i)
                List1->item(i)->setCheckState(chosen.contains(List1->item(i)->text()) ? Qt::Checked
                                                                                      : Qt::Unchecked);
        }
        QStringList checked;
        for (int i = 0; i < List1->count(); ++i)
            if (List1->item(i)->checkState() == Qt::Checked)
                checked << List1->item(i)->text();
        shown << "fields=" + checked.join('|');
    } else if (front == fraTab[3]) {
        // Field options: "FieldName|caption|display word|required|max length" lines;
        // the first line without "|" is the button.
        QString line;
        while (next(line)) {
            if (!line.contains('|')) {
                button = line;
                break;
            }
            const QStringList p = line.split('|');
            int row = -1;
            for (int i = 0; i < lstInputFlds->count(); ++i) {
                const int k = fieldIndexByEntry(lstInputFlds->item(i)->text());
                if (k >= 0 && mUpdate->FinalFields()->at(k).FieldName == p.value(0))
                    row = i;
            }
            if (row < 0) {
                shown << "unknown field " + p.value(0);
                continue;
            }
            lstInputFlds->setCurrentRow(row);
            lstInputFlds_Click();
            if (!p.value(1).isEmpty())
                dbxadmin1->setFieldCaption(p.value(1));
            if (!p.value(2).isEmpty()) {
                dbxadmin1->setDisplayType(getDisplayType(p.value(2)));
                if (dbxadmin1->displayType() == dbxadmin::List_box)
                    dbxadmin1->setListData(p.value(2).mid(5));
            }
            if (!p.value(3).isEmpty())
                dbxadmin1->setFieldRequired(short(p.value(3).toInt()));
            if (!p.value(4).isEmpty())
                txtMaxLength->setText(p.value(4));
            // The line is the confirmation: the update asks no question of its own here.
            mScriptedConfirm = true;
            dbxadmin1_UpdateClick();
            mScriptedConfirm = false;
            shown << line;
        }
    } else {
        // Text boxes, option groups, lists of choice and drop-down boxes, as they are shown.
        QList<QWidget*> done;
        for (QWidget* w : chain) {
            if (done.contains(w) || !w->isVisibleTo(this) || !w->isEnabled() || dbxadmin1->isAncestorOf(w) ||
                qobject_cast<QComboBox*>(w->parentWidget()))
                continue;
            if (auto* e = qobject_cast<QLineEdit*>(w)) {
                QString a;
                if (next(a) && !keep(a))
                    e->setText(a);
                if (e->echoMode() == QLineEdit::Normal)
                    shown << e->objectName() + "=" + e->text();
            } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
                // One answer for the group: the caption of the option to choose.
                QList<QRadioButton*> group;
                for (QWidget* o : chain)
                    if (auto* g = qobject_cast<QRadioButton*>(o);
                        g && g->parentWidget() == r->parentWidget() && g->isVisibleTo(this))
                        group << g;
                for (QRadioButton* g : group)
                    done << g;
                QString a;
                if (next(a) && !keep(a))
                    for (QRadioButton* g : group)
                        if (g->isEnabled() && plain(g->text()).compare(plain(a), Qt::CaseInsensitive) == 0)
                            g->setChecked(true);
                for (QRadioButton* g : group)
                    if (g->isChecked())
                        shown << r->objectName().section('_', 0, 0) + "=" + plain(g->text());
            } else if (auto* c = qobject_cast<QComboBox*>(w)) {
                QString a;
                if (next(a) && !keep(a))
                    c->setCurrentText(a);
                shown << c->objectName() + "=" + c->currentText();
            } else if (auto* l = qobject_cast<QListWidget*>(w); l && l == lstExternalTbl) {
                QString a;
                if (next(a) && !keep(a)) {
                    const auto found = l->findItems(a, Qt::MatchFixedString);
                    if (!found.isEmpty())
                        l->setCurrentItem(found.first());
                }
                shown << l->objectName() + "=" + (l->currentItem() ? l->currentItem()->text() : QString());
            }
        }
    }
    if (button.isEmpty() && !next(button))
        button.clear();
    if (ended && button.isEmpty()) {
        // The answers ran out: the page's Cancel (or the window's close) ends the wizard.
        ui::recordTranscript("Form", scriptedFormName(), shown.join('\n'), captions, "Cancel");
        for (QPushButton* b : buttons)
            if (plain(b->text()).compare("Cancel", Qt::CaseInsensitive) == 0) {
                b->click();
                return;
            }
        endProgram(0);
        return;
    }
    // An empty button line presses the form's way forward.
    QPushButton* target = nullptr;
    for (QPushButton* b : buttons)
        if (!target && b->isEnabled() && plain(b->text()).contains("Next"))
            target = b;
    // A named button that is disabled is pressed in vain; the next entry follows.
    for (QPushButton* b : buttons)
        if (plain(b->text()).compare(plain(button), Qt::CaseInsensitive) == 0)
            target = b;
    if (!target)
        target = buttons.value(0);
    if (!target)
        return;
    ui::recordTranscript("Form", scriptedFormName(), shown.join('\n'), captions, plain(target->text()));
    QPointer<frmDBOptions> self(this);
    target->click();
    // Whatever is in front now (the same form after a refusal) takes the next entry.
    if (self && self->isVisible() && !programEnding())
        self->scheduleScriptedEntry();
}
