// The customizer window's text and field editing: the marker at the caret,
// the field buttons, and the handlers that copy what is typed into the
// element record.
#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>

#include "Module1.h"
#include "frmCustomizer.h"
#include "ui.h"

using namespace scrivforge;

namespace {
// State handed to setFieldButtons: whether the caret stands in a marker and of which kind. Braces
// enclose user fields, parentheses system fields.
enum FieldState { Outside = 0, InUserField = 1, InSystemField = 2 };

// Position (from 1) of the last `ch` among the first `s` characters; 0 when none.
int lastBefore(const QString& t, QChar ch, int s) { return int(t.left(s).lastIndexOf(ch)) + 1; }
// Position (from 1) of the first `ch` from character `from` (from 1) on; 0 when none.
int firstFrom(const QString& t, QChar ch, int from)
{
    // Without the clamp, from = 0 would pass -1 to indexOf, which Qt takes as a start at the last
    // character.
    if (from < 1)
        from = 1;
    const int i = int(t.indexOf(ch, from - 1));
    return i < 0 ? 0 : i + 1;
}

// The text as the box shows it: a stored CR LF is one break.
QString shownText(const QString& stored)
{
    QString t = stored;
    t.replace("\r\n", "\n");
    return t;
}
// The text as it is stored: every break as CR LF, as composition counts it.
QString storedText(const QString& shown)
{
    QString t = shown;
    // Pairs that are already CR LF are folded first; otherwise the next replacement would turn
    // "a\r\nb" into "a\r\r\nb".
    t.replace("\r\n", "\n");
    t.replace("\n", "\r\n");
    return t;
}

// The number at the start of a text (0 when it does not begin with one).
double leadingNumber(const QString& text)
{
    const QString t = text.trimmed();
    int end = 0;
    bool point = false;
    if (end < t.size() && (t[end] == '+' || t[end] == '-'))
        ++end;
    // Takes digits and at most one point, so "12.5 mg" gives 12.5 and "1.2.3" stops at the second
    // point and gives 1.2.
    while (end < t.size() && (t[end].isDigit() || (t[end] == '.' && !point))) {
        if (t[end] == '.')
            point = true;
        ++end;
    }
    bool ok = false;
    const double v = QLocale::c().toDouble(t.left(end), &ok);
    // An empty text, a lone sign or a lone point does not convert and counts as 0.
    return ok ? v : 0.0;
}
}  // namespace

QString customizerShownText(const QString& stored) { return shownText(stored); }
QString customizerStoredText(const QString& shown) { return storedText(shown); }

// Button 0 serves system fields and button 1 user fields. Inside a marker its own button turns to
// "Edit" and becomes the default one, while the other is disabled.
void frmCustomizer::setFieldButtons(int state)
{
    cmdFlds[0]->setText(state == InSystemField ? "Edit System Fie&ld" : "Add System Fie&ld");
    cmdFlds[1]->setText(state == InUserField ? "Edit User Field" : "Add User Field");
    cmdFlds[0]->setEnabled(state != InUserField);
    cmdFlds[1]->setEnabled(state != InSystemField);
    cmdFlds[0]->setDefault(state == InSystemField);
    cmdFlds[1]->setDefault(state == InUserField);
    cmdFlds[0]->setAutoDefault(state == InSystemField);
    cmdFlds[1]->setAutoDefault(state == InUserField);
}

// Finds the marker around the caret by comparing the nearest brackets on both sides, selects it
// whole and returns true. Braces are tried first, so in "{a (b)}" a caret beside b selects the
// braces.
bool frmCustomizer::txtInsText_SelectionChanged()
{
    QPlainTextEdit* box = mTxtInsText;
    if (!box->isVisible() || !box->isEnabled() || box->isReadOnly())
        return false;
    // Reset before the search, so that the return for a caret at the very start leaves both "Add"
    // buttons enabled.
    setFieldButtons(Outside);
    const QString t = box->toPlainText();
    const int s = box->textCursor().position();
    if (s == 0)
        return false;
    int start = 0, end = 0;
    int b = lastBefore(t, '{', s), c = lastBefore(t, '}', s);
    bool found = false;
    if (b > c) {
        // The next bracket must be a closing one. For "ab {x} c" with s = 5, b = 4 and c = 0; from
        // position 6 on, o = 0 and e = 6, so start = 3 and end = 6 select "{x}".
        const int o = firstFrom(t, '{', s + 1), e = firstFrom(t, '}', s + 1);
        if (o > e || (o == 0 && e != 0)) {
            start = b - 1;
            end = firstFrom(t, '}', s);
            setFieldButtons(InUserField);
            found = true;
        }
    } else {
        b = lastBefore(t, '(', s);
        c = lastBefore(t, ')', s);
        if (b > c) {
            const int o = firstFrom(t, '(', s + 1), e = firstFrom(t, ')', s + 1);
            if (o > e || (o == 0 && e != 0)) {
                start = b - 1;
                end = firstFrom(t, ')', s);
                setFieldButtons(InSystemField);
                found = true;
            }
        }
    }
    // o > e also holds when e is 0, that is, when another marker opens later but none closes; end
    // is then 0 and nothing is selected.
    if (!found || end < start || end == 0)
        return false;
    QTextCursor cur = box->textCursor();
    cur.setPosition(start);
    cur.setPosition(end, QTextCursor::KeepAnchor);
    box->setTextCursor(cur);
    return true;
}

// A new element takes the text even while mSYSTEM_ACTION is set, but mDirty needs a change made
// outside it and UseMode() 1.
void frmCustomizer::txtInsText_Change()
{
    if ((mInsertableLoaded && !mSYSTEM_ACTION) || mNewElement) {
        if (mCurInsertable)
            mCurInsertable->setInsText(storedText(mTxtInsText->toPlainText()));
        if (!mSYSTEM_ACTION && UseMode() == 1)
            mDirty = true;
    }
    txtInsText_SelectionChanged();
}

void frmCustomizer::cmdFlds_Click(int Index)
{
    QTextCursor cur = mTxtInsText->textCursor();
    QString field;
    if (cur.hasSelection()) {
        field = cur.selectedText();
        // The editors get the field without its brackets: "{dose}" is passed on as "dose". A
        // selection not enclosed by a matching pair goes as it is.
        if (field.size() >= 2 && ((field.startsWith('(') && field.endsWith(')')) ||
                                  (field.startsWith('{') && field.endsWith('}'))))
            field = field.mid(1, field.size() - 2);
    }
    auto& f = customizerEditors();
    if (Index == 0) {
        if (!f.systemFieldEditor) {
            ui::MsgBox(editorNotAvailableText(CustomizerEditorNames::SystemField), ui::Information);
            return;
        }
        std::unique_ptr<SystemFieldEditor> editor = f.systemFieldEditor(this);
        if (!editor)
            return;
        // The argument order differs between the editors: specialty first here, field first for
        // the user field editor below.
        editor->setValues(gCustVars->Specialty(), field);
        QApplication::processEvents();
        editor->showModal();
        return;
    }
    if (Index == 1) {
        if (!f.userFieldEditor) {
            ui::MsgBox(editorNotAvailableText(CustomizerEditorNames::UserField), ui::Information);
            return;
        }
        std::unique_ptr<UserFieldEditor> editor = f.userFieldEditor(this);
        if (!editor)
            return;
        editor->setLoadingField(true);
        editor->setValues(field, gCustVars->Specialty());
        QApplication::processEvents();
        const QString result = editor->display();
        if (!result.isEmpty()) {
            QTextCursor c = mTxtInsText->textCursor();
            // Read before insertText, which replaces the selection and moves the cursor. With p =
            // 3 and the result "dose", the new marker "{dose}" is selected from 3 to 9; the 2
            // added below counts the braces.
            const int p = c.selectionStart();
            c.insertText("{" + result + "}");
            mTxtInsText->setTextCursor(c);
            QTextCursor sel = mTxtInsText->textCursor();
            sel.setPosition(p);
            sel.setPosition(p + int(result.size()) + 2, QTextCursor::KeepAnchor);
            mTxtInsText->setTextCursor(sel);
            mTxtInsText->setFocus();
        }
        editor->setLoadingField(false);
    }
}

void frmCustomizer::txtClsList_Change()
{
    if (!mSYSTEM_ACTION && mCurrentTemplate) {
        mCurrentTemplate->setClassList(txtClsList->toPlainText());
        if (UseMode() == 1)
            mDirty = true;
    }
}

void frmCustomizer::txtMenu_Change(int Index)
{
    // Accepts typing once an element is loaded or new, and ignores texts set by code under
    // mSYSTEM_ACTION.
    if (!(mInsertableLoaded || m_TEMPLATE_LOADED || m_NEW_TMPLT_LOADED || mNewElement) || mSYSTEM_ACTION)
        return;
    const QString v = txtMenu[Index]->text();
    if (gCurrentTable == "Templates" && mCurrentTemplate) {
        if (Index == 0)
            mCurrentTemplate->setMnuLevel1(v);
        else if (Index == 1)
            mCurrentTemplate->setMnuLevel2(v);
        else
            mCurrentTemplate->setMnuLevel3(v);
    } else if (gCurrentTable == "Insertables" && mCurInsertable) {
        if (Index == 0)
            mCurInsertable->setMnuLevel1(v);
        else if (Index == 1)
            mCurInsertable->setMnuLevel2(v);
        else
            mCurInsertable->setLevel3(v);
    }
    if (UseMode() == 1)
        mDirty = true;
}

void frmCustomizer::txtOrdinal_Change()
{
    if (!(mNewElement || ((mInsertableLoaded || m_TEMPLATE_LOADED) && !mSYSTEM_ACTION)))
        return;
    // An empty or non-numeric box gives 0. The template keeps the number as a float, the
    // insertable as the text that ordinalText makes of it.
    const double v = leadingNumber(txtOrdinal->text());
    if (gCurrentTable == "Templates") {
        if (mCurrentTemplate)
            mCurrentTemplate->setOrdinal(float(v));
    } else if (mCurInsertable) {
        mCurInsertable->setOrdinal(CKZVInsertable::ordinalText(v));
    }
    if (!mSYSTEM_ACTION && UseMode() == 1)
        mDirty = true;
}

void frmCustomizer::txtTemplateName_Change()
{
    if (!m_TEMPLATE_LOADED && !m_NEW_TMPLT_LOADED)
        return;
    if (!mSYSTEM_ACTION && mCurrentTemplate) {
        mCurrentTemplate->setTemplateName(txtTemplateName->text());
        if (UseMode() == 1)
            mDirty = true;
    }
}
