// The compose text's pure rules: the element table and its lookups, the
// checksum, headings, the class list, offsets across CR LF, the undo list and
// the user-field text rules.
#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <algorithm>

#include "compose/ComposeText.h"
#include "compose/CursorControl.h"
#include "compose/UndoList.h"
#include "compose/UserFieldText.h"

using namespace CursorControl;

namespace {
// The section sign opens a heading line and the acute accent encloses the key at its end; both are
// built from code points, so the source file's encoding cannot change them.
const QString S = QString(QChar(0x00A7));
const QString A = QString(QChar(0x00B4));

QString heading(const QString& name, const QString& key) { return szFormatItemHeading(name, key); }

// Two items, the second with two user fields.
QString twoItems()
{
    // Gives five elements in table order: the first item, its field LEFT / RIGHT, the second item,
    // then ice and rest. Tests below address them by these indexes, so a new field or item here
    // shifts their expectations.
    return heading("Chief Complaint", "CC") + "pain in {LEFT / RIGHT} knee\r\n" + heading("Plan", "PLAN") +
           "{ice} and {rest}\r\n";
}
}  // namespace

TEST(ComposeLogic, HeadingLayout)
{
    const QString h = heading("Abcdefg", "KEY");
    // Section sign, space, seven letters and colon make 10 characters, 43 spaces bring the line to
    // 53, and the key with its two accents adds 5.
    EXPECT_EQ(h, "\r\n" + S + " Abcdefg:" + QString(43, ' ') + A + "KEY" + A + ".\r\n");
    // From its section sign to the closing accent the line is 58 characters.
    EXPECT_EQ(h.indexOf(A + ".") - h.indexOf(S) + 1, 58);
    // With 50 letters the part up to the colon is already 53 characters long, so the key follows
    // with no space between.
    const QString longName(50, 'n');
    EXPECT_EQ(heading(longName, "KEY"), "\r\n" + S + " " + longName + ":" + A + "KEY" + A + ".\r\n");
}

TEST(ComposeLogic, RebuildTwoClassesAsTheEdgeCaseDescribes)
{
    // Positions in the table count from 1 while QString indexes count from 0. The CR LF that opens
    // the heading takes positions 1 and 2, which puts the first section sign at 3.
    const QString t = heading("Abcdefg", "KEY") + "\r\n" + heading("Wxyz", "ABCD") + "\r\n";
    const RebuildResult r = rebuild(t);
    ASSERT_TRUE(r.found);
    ASSERT_EQ(r.elements.size(), 2);
    EXPECT_EQ(r.elements[0].Kind, "C");
    EXPECT_EQ(r.elements[0].Name, "Abcdefg");
    EXPECT_EQ(r.elements[0].HeadPos, 3);
    const qint32 secondSection = qint32(t.indexOf(S, 3)) + 1;
    // An item ends at the CR of the line break just before the next section sign; the last item
    // has no successor and ends one character before the end of the text.
    EXPECT_EQ(r.elements[0].EndPos, secondSection - 2);
    EXPECT_EQ(t.mid(r.elements[0].EndPos - 1, 1), "\r");
    EXPECT_EQ(r.elements[0].KeyPos, r.elements[0].EndPos);
    EXPECT_EQ(r.elements[1].EndPos, t.size() - 1);
}

TEST(ComposeLogic, RebuildCases)
{
    struct Case {
        const char* what;
        QString text;
        // An entry that holds just a kind leaves name and positions unchecked. The parts are split
        // at colons, so a name in this table must not contain one.
        QStringList expected;  // kind:name:keypos:endpos
    };
    const QString h = heading("Item", "K");
    // For the nested case the outer brace is at body, the inner one at body + 2 and the first
    // closing brace at body + 4, hence the expected positions of field b.
    const qint32 body = qint32(h.size()) + 1;  // first content position
    const QList<Case> cases = {
        {"no heading: braces are no fields", "{a} and {b}", {":" ":0:0"}},
        {"braces before the first heading", "{x}" + h + "y", {"C:Item:" + QString::number(h.size() + 3) + ":" +
                                                              QString::number(h.size() + 3)}},
        {"nested pairs: the inner one", h + "{a{b}c}", {"C", "U:b:" + QString::number(body + 2) + ":" + QString::number(body + 4)}},
        {"an opening brace without a close", h + "x {open", {"C"}},
        {"one field", h + "{LEFT / RIGHT}", {"C", "U:LEFT / RIGHT:" + QString::number(body) + ":" +
                                                       QString::number(body + 13)}},
    };
    for (const Case& c : cases) {
        const RebuildResult r = rebuild(c.text);
        ASSERT_EQ(r.elements.size(), c.expected.size()) << c.what;
        for (int i = 0; i < c.expected.size(); ++i) {
            const QStringList want = c.expected[i].split(':');
            const bookMarkStructure& e = r.elements[i];
            EXPECT_EQ(e.Kind, want[0]) << c.what;
            if (want.size() > 1) {
                EXPECT_EQ(e.Name, want[1]) << c.what;
                EXPECT_EQ(e.KeyPos, want[2].toInt()) << c.what;
                EXPECT_EQ(e.EndPos, want[3].toInt()) << c.what;
            }
        }
    }
}

namespace {
// The element-table rules read plainly, search by search: the oracle the
// rebuild (which searches each stretch once) must agree with on any text.
RebuildResult plainRebuild(const QString& T)
{
    // Positions are 1-based, and InStr's 0 means no match. The outer loop takes one heading per
    // turn, adds its item and then the fields between that heading's line end and the next section
    // sign.
    RebuildResult r;
    // A full table refuses the element but keeps those already in it; callers must stop on false.
    auto add = [&](const bookMarkStructure& e) {
        if (r.elements.size() >= kMaxElements) {
            r.tooMany = true;
            return false;
        }
        r.elements.append(e);
        return true;
    };
    // The line number tells the two failures apart: 40 for a name that cannot be cut out, 50 for a
    // heading line that does not end before the next section sign.
    auto fail = [&](int line) {
        r.failed = true;
        r.errorNumber = 5;
        r.errorLine = line;
    };
    const qint32 L = qint32(T.size());
    qint32 p = InStr(1, T, S);
    while (p >= 1) {
        const qint32 h = InStr(p, T, S);
        if (h == 0)
            break;
        // Skips the section sign and the character after it, where the name starts.
        const qint32 s = h + 2;
        // The search starts at s, so a section sign directly after the first one is not seen as
        // the next heading. Without a next one, the end of the text closes the item.
        qint32 n = InStr(s, T, S);
        if (n == 0)
            n = L;
        // No room for a name: in a text starting with a section sign, a space and another section
        // sign, s and n are both 3, and the scan restarts at the second sign.
        if (s >= n) {
            p = s;
            continue;
        }
        // The search is not bounded by n, so a heading without its own colon runs on to a colon in
        // a later item. With none at all, c is 0, the length c - s is negative and Mid refuses it.
        const qint32 c = InStr(s, T, ":");
        bookMarkStructure item;
        item.Kind = "C";
        item.HeadPos = h;
        // The key position of an item equals its end, unlike that of a field, which is its opening
        // brace. Searches by key position therefore meet an item's fields before the item.
        item.KeyPos = item.EndPos = (n != L) ? n - 2 : L - 1;
        if (!Mid(T, s, c - s, item.Name)) {
            fail(40);
            break;
        }
        // The item goes in before its line end is checked, so failure 50 leaves it in the table
        // while failure 40 does not.
        if (!add(item))
            break;
        const qint32 lineEnd = InStr(s, T, "\r\n");
        if (lineEnd < 1 || n - lineEnd < 0) {
            fail(50);
            break;
        }
        // Looks at positions lineEnd to n - 1. Without a brace there the field scan is skipped,
        // and the next turn finds the following heading from lineEnd.
        if (!T.mid(lineEnd - 1, n - lineEnd).contains('{')) {
            p = lineEnd;
            continue;
        }
        qint32 q = lineEnd;
        bool stop = false;
        while (q < n) {
            q = InStr(q + 1, T, "{");
            // A brace at n itself is still taken, which can happen only when n is the end of the
            // text.
            if (q == 0 || q > n)
                break;
            const qint32 e = InStr(q, T, "}");
            const qint32 o = InStr(q + 1, T, "{");
            // An opening brace followed by another before any close is passed over. In {a{b}c} the
            // brace at 1 sees the close at 5 but another opening at 3, so it is skipped; the brace
            // at 3 then gives field b, from 3 to 5.
            if (e == 0 || (o != 0 && e > o))
                continue;
            bookMarkStructure f;
            f.Kind = "U";
            f.KeyPos = q;
            f.EndPos = e;
            // The 1-based q is also the 0-based index of the character after the brace; the length
            // leaves out both braces.
            f.Name = T.mid(q, e - q - 1);
            if (!add(f)) {
                stop = true;
                break;
            }
        }
        // The break above leaves just the field loop, so the flag carries the full table out to
        // the heading loop.
        if (stop)
            break;
        p = n;
        if (n == L)
            break;
    }
    r.found = !r.elements.isEmpty();
    // A text without elements still yields one empty placeholder, so callers get a table of size
    // one with found false. A failure or a full table adds none.
    if (!r.found && !r.tooMany && !r.failed)
        r.elements.append(bookMarkStructure{});
    return r;
}
}  // namespace

TEST(ComposeLogic, RebuildAgreesWithThePlainRulesOnAnyText)
{
    // Texts of the marker characters and a few letters, short enough that
    // every odd arrangement (nested, unclosed and stray braces, headings without
    // colon or line end, markers at both ends) turns up.
    const QString alphabet = S + S + "{{}}::\r\n\r\n" + A + "ab .";
    // The fixed seed makes each run draw the same texts, so a failure can be repeated.
    QRandomGenerator rng(20261213);
    int found = 0, failed = 0;
    for (int i = 0; i < 20000; ++i) {
        QString t;
        const int len = int(rng.bounded(60));
        for (int k = 0; k < len; ++k)
            t += alphabet[int(rng.bounded(int(alphabet.size())))];
        const RebuildResult want = plainRebuild(t), got = rebuild(t);
        ASSERT_EQ(got.found, want.found) << t.toStdString();
        ASSERT_EQ(got.failed, want.failed) << t.toStdString();
        ASSERT_EQ(got.errorLine, want.errorLine) << t.toStdString();
        ASSERT_EQ(got.elements.size(), want.elements.size()) << t.toStdString();
        for (int k = 0; k < want.elements.size(); ++k) {
            const bookMarkStructure &a = got.elements[k], &b = want.elements[k];
            ASSERT_TRUE(a.Kind == b.Kind && a.Name == b.Name && a.KeyPos == b.KeyPos && a.EndPos == b.EndPos &&
                        a.HeadPos == b.HeadPos)
                << t.toStdString() << " element " << k;
        }
        found += want.found;
        failed += want.failed;
    }
    // The draw covers tables with elements and both failures.
    EXPECT_GT(found, 1000);
    EXPECT_GT(failed, 100);
}

TEST(ComposeLogic, RebuildFailsOnAHeadingWithoutColon)
{
    const RebuildResult r = rebuild("\r\n" + S + " no colon here");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.errorNumber, 5);
    // The name is refused before the item is added, and a failed rebuild gets no placeholder
    // either.
    EXPECT_TRUE(r.elements.isEmpty());
}

TEST(ComposeLogic, RebuildStopsAtTheCapacity)
{
    QString t = heading("Item", "K");
    t.reserve(70000 * 4);
    // One item and 65600 fields are more than the table holds; the element that does not fit sets
    // tooMany and is not stored.
    for (int i = 0; i < 65600; ++i)
        t += "{a}";
    const RebuildResult r = rebuild(t);
    EXPECT_TRUE(r.tooMany);
    EXPECT_EQ(r.elements.size(), kMaxElements);
}

TEST(ComposeLogic, FindElementFromEachStart)
{
    const QString t = twoItems();
    const BookMarks b = rebuild(t).elements;
    ASSERT_EQ(b.size(), 5);  // C0 U1 C2 U3 U4
    const qint32 L = qint32(t.size());
    // Inside the first item, forward "C" from caret offset - 1 is the item itself.
    EXPECT_EQ(lFindElement(b, 10, true, "C", true, L), 0);
    // The comparison is strict: starting exactly at an item's end moves on to the next item. From
    // the last item's end the search wraps to the first, unless the wrap flag is false.
    EXPECT_EQ(lFindElement(b, b[0].EndPos, true, "C", true, L), 2);
    EXPECT_EQ(lFindElement(b, b[2].EndPos, true, "C", true, L), 0);
    EXPECT_EQ(lFindElement(b, b[2].EndPos, true, "c", false, L), -1);
    // Backward "U" before every field wraps to the last field.
    EXPECT_EQ(lFindElement(b, 2, false, "U", true, L), 4);
    EXPECT_EQ(lFindElement(b, 2, false, "U", false, L), -1);
    // Any kind forward skips the placeholder and takes the smallest key position.
    EXPECT_EQ(lFindElement(b, 1, true, "", true, L), 1);
}

TEST(ComposeLogic, ElementAtPosition)
{
    const BookMarks b = rebuild(twoItems()).elements;
    const bookMarkStructure& u = b[1];
    // Positions here are caret offsets, so KeyPos lies just after the opening brace and EndPos - 1
    // just before the closing one. A bare caret outside the braces finds no field.
    EXPECT_EQ(lElementAtPosition(b, u.KeyPos, "U", 0), 1);
    EXPECT_EQ(lElementAtPosition(b, u.EndPos - 1, "U", 0), 1);
    EXPECT_EQ(lElementAtPosition(b, u.EndPos, "U", 0), -1);
    EXPECT_EQ(lElementAtPosition(b, u.KeyPos - 1, "U", 0), -1);
    // A selection may start before the opening brace if it reaches the field's end: this one stops
    // short of the closing brace, the next includes it.
    EXPECT_EQ(lElementAtPosition(b, u.KeyPos - 1, "U", u.EndPos - u.KeyPos), 1);
    EXPECT_EQ(lElementAtPosition(b, u.KeyPos - 1, "U", u.EndPos - u.KeyPos + 1), 1);  // the field selected whole
    // An item is matched at its end, on either side of the closing CR, and not from a caret
    // further up in its text.
    EXPECT_EQ(lElementAtPosition(b, b[0].EndPos - 1, "C", 0), 0);
    EXPECT_EQ(lElementAtPosition(b, b[0].EndPos, "C", 0), 0);
    EXPECT_EQ(lElementAtPosition(b, b[0].EndPos - 2, "C", 0), -1);
}

TEST(ComposeLogic, NameHashAndChecksum)
{
    // Masking with 95 clears the bit that separates the cases: 97 & 95 is 65, the code of the
    // capital.
    EXPECT_EQ(iNameHash("a"), 65);
    EXPECT_EQ(iNameHash("A"), 65);
    EXPECT_EQ(iNameHash(QString(QChar(0x20AC))), 0x80 & 95);
    EXPECT_EQ(iNameHash(QString(QChar(0x4E2D))), '?' & 95);  // no code-page character
    // A long name must stay inside the signed 16-bit range instead of overflowing or turning
    // negative.
    EXPECT_LE(iNameHash(QString(5000, 'z')), 32765);
    EXPECT_GE(iNameHash(QString(5000, 'z')), 0);
    // Moving elements keeps the checksum; changing a field's length does not.
    const BookMarks b = rebuild(twoItems()).elements;
    // Two characters in front shift all positions by 2 and leave the lengths alone.
    const BookMarks moved = rebuild("xx" + twoItems()).elements;
    EXPECT_EQ(lElementsChecksum(b), lElementsChecksum(moved));
    QString longer = twoItems();
    longer.replace("{ice}", "{ices}");
    EXPECT_NE(lElementsChecksum(b), lElementsChecksum(rebuild(longer).elements));
}

TEST(ComposeLogic, ClassKeyItemNameAndClassList)
{
    const QString t = twoItems();
    const BookMarks b = rebuild(t).elements;
    qint32 p = 40;
    EXPECT_EQ(szCurrentClassKey(b, t, p), "CC");
    p = b[2].HeadPos + 5;
    EXPECT_EQ(szCurrentClassKey(b, t, p), "PLAN");
    // Offset 1 lies before the first section sign, so no item owns it and the key is empty.
    p = 1;
    EXPECT_EQ(szCurrentClassKey(b, t, p), "");
    bool found = false;
    EXPECT_EQ(currentItemKey(t, 0, &found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(currentItemKey(t, qint32(t.size()), &found), "PLAN");
    EXPECT_TRUE(found);
    const QString three = heading("One", "A") + heading("Two", "end") + heading("Three", "C");
    // The heading whose key is "end" is left out of the list.
    EXPECT_EQ(ParseClassListFromText(three), "A,C");
    EXPECT_EQ(ParseClassListFromText("no headings"), "");
    // The first argument is a set of characters to remove, not a pattern; repeating one changes
    // nothing.
    EXPECT_EQ(StripChars("*%*", "a**b%%c*%"), "abc");
}

TEST(ComposeLogic, CaretToItemEnd)
{
    const QString t = twoItems();
    const qint32 second = qint32(t.indexOf(S, 3)) + 1;
    // second is 1-based, so second - 3 is the caret offset just before the CR LF that opens the
    // next heading. Text inserted there still belongs to the first item.
    EXPECT_EQ(caretToItemEnd(t, 10, 0), second - 3);
    EXPECT_EQ(caretToItemEnd(t, second + 5, 0), t.size());
    EXPECT_EQ(caretToItemEnd(t, 0, 0), -1);
}

TEST(ComposeLogic, OffsetsAcrossCrLf)
{
    ComposeText c;
    c.setText("ab\r\ncd\r\n\r\nef");
    EXPECT_EQ(c.displayText(), "ab\ncd\n\nef");
    struct Row {
        qint32 offset, shown;
    };
    // Offsets 3, 7 and 9 fall between a CR and its LF and show at the same place as the CR. The
    // way back, tested below, gives the offset before the pair, never the middle of it.
    const Row rows[] = {{0, 0}, {2, 2}, {3, 2}, {4, 3}, {6, 5}, {7, 5}, {8, 6}, {9, 6}, {10, 7}, {12, 9}};
    for (const Row& r : rows)
        EXPECT_EQ(c.toDisplay(r.offset), r.shown) << r.offset;
    const Row back[] = {{0, 0}, {2, 2}, {4, 3}, {8, 6}, {10, 7}, {12, 9}};
    for (const Row& r : back)
        EXPECT_EQ(c.fromDisplay(r.shown), r.offset) << r.shown;
    EXPECT_EQ(ComposeText::fromDisplayText("a\nb"), "a\r\nb");
    c.setText("x\ry");
    // A lone CR shows as a space, one character for one, so offsets after it do not shift.
    EXPECT_EQ(c.displayText(), "x y");
    EXPECT_EQ(c.fromDisplay(2), 2);
}

TEST(ComposeLogic, OffsetsAcrossCrLfAgreeWithCountingOnLongTexts)
{
    // Breaks spread over several 64-unit stretches of the index, crowded
    // together, at the stretches' edges, lone CRs and LFs among them.
    QRandomGenerator rng(4242);
    const QString alphabet = QStringLiteral("\r\n\r\n\r\nab");
    for (int round = 0; round < 40; ++round) {
        QString t;
        const int len = int(rng.bounded(400));
        for (int k = 0; k < len; ++k)
            t += alphabet[int(rng.bounded(int(alphabet.size())))];
        ComposeText c;
        c.setText(t);
        const QString shown = c.displayText();
        ASSERT_EQ(shown.size(), ComposeText::displayTextOf(t).size());
        // Counted the slow way: pairs before each offset; shown breaks that stand for a pair.
        QList<qint32> pairs, shownBreaks;
        for (qint32 i = 0; i + 1 < qint32(t.size()); ++i)
            if (t[i] == '\r' && t[i + 1] == '\n') {
                // The position of this break in the shown text is its offset less the pairs
                // already passed: in "ab\r\ncd\r\n" the pairs at 2 and 6 show at 2 and 5. It must
                // be taken before the pair is appended.
                shownBreaks << i - qint32(pairs.size());
                // The extra increment steps over the LF, so the loop goes on after the pair.
                pairs << i++;
            }
        // Runs past both ends, by more than one 64-unit stretch at the far one: offsets outside
        // the text must follow the same counting rule.
        for (qint32 o = -2; o <= qint32(t.size()) + 70; ++o) {
            const qint32 before = qint32(std::count_if(pairs.begin(), pairs.end(), [&](qint32 p) { return p < o; }));
            ASSERT_EQ(c.toDisplay(o), o - before) << round << " offset " << o;
            const qint32 shownBefore =
                qint32(std::count_if(shownBreaks.begin(), shownBreaks.end(), [&](qint32 p) { return p < o; }));
            ASSERT_EQ(c.fromDisplay(o), o + shownBefore) << round << " shown " << o;
        }
    }
}

TEST(ComposeLogic, UndoThirtyOneSteps)
{
    UndoList u;
    QString text = "base";
    // The starting text is pushed first, so that undoing the first change has something to return
    // to.
    u.push(text, 0, 0);
    for (int i = 0; i < 31; ++i) {
        const qint32 caret = qint32(text.size());
        text += QChar('a' + i % 26);
        // The selection before a change is set ahead of the snapshot that records the text after
        // it; undo hands that selection back.
        u.setPending(caret, 0);
        u.snapshot(text, caret + 1, 0);
    }
    // The list holds 30 steps back; the 31st change pushes out the oldest text, so undo cannot
    // reach "base" any more.
    EXPECT_EQ(u.level, 30);
    int undone = 0;
    while (u.undo())
        ++undone;
    EXPECT_EQ(undone, 30);
    EXPECT_FALSE(u.ready);
    EXPECT_EQ(u.level, 0);
}

TEST(ComposeLogic, UndoRedoRestoresTextAndSelection)
{
    UndoList u;
    // The caret given here is 5, yet undoing back to "hello" returns 2 and 3: the pending
    // selection of the first change replaces it.
    u.push("hello", 5, 0);
    u.setPending(2, 3);  // "llo" selected before typing over it
    u.snapshot("heX", 3, 0);
    u.setPending(3, 0);
    u.snapshot("heXY", 4, 0);
    auto r = u.undo();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "heX");
    EXPECT_EQ(r->selStart, 3);
    r = u.undo();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "hello");
    EXPECT_EQ(r->selStart, 2);
    EXPECT_EQ(r->selLength, 3);
    r = u.redo();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->text, "heX");
    EXPECT_EQ(r->selStart, 3);  // the selection of the next change
    // A new change drops the redo steps.
    u.setPending(3, 0);
    u.snapshot("heXZ", 4, 0);
    // Equal counts mean that nothing lies ahead of the current level, so redo has no step to give.
    EXPECT_EQ(u.total, u.level);
    EXPECT_FALSE(u.redo());
    // An empty text is never recorded.
    const qint16 before = u.level;
    u.snapshot("", 0, 0);
    EXPECT_EQ(u.level, before);
}

TEST(ComposeLogic, SpeechForms)
{
    struct Row {
        QString value, spoken;
    };
    // Signs become words with a space on each side, which leaves two spaces after "comma" where
    // the value had its own. Overlong values are cut at a space: the 121 characters of the last
    // row keep their first 60, and one unbroken word of 120 leaves nothing.
    const QList<Row> rows = {
        {"<5 cm", "less than 5 cm"},
        {"1+2, left-sided", "1 plus 2 comma  left dash sided"},
        {"{it's} \"so\"", "its so"},
        {QString(120, 'x'), ""},
        {QString(60, 'a') + " " + QString(60, 'b'), QString(60, 'a')},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UserFieldText::speechForm(r.value), r.spoken) << r.value.toStdString();
}

TEST(ComposeLogic, DefaultsEveryOccurrenceAndNoDefaultKeepsBraces)
{
    const QString t = "a {X} b {y} c {x} d {a{b}c}";
    bool unclosed = false;
    const auto fields = UserFieldText::collectFields(t, &unclosed);
    EXPECT_FALSE(unclosed);
    ASSERT_EQ(fields.size(), 4);
    // Here an opening brace pairs with the first close after it, so the nested text gives "a{b"
    // and not the inner b that the element table takes.
    EXPECT_EQ(fields[3].text, "a{b");
    // Texts are matched without regard to case and the later entry wins, so both {X} and {x}
    // become "two". {y} has no default and stays as it is, braces included.
    const auto d = UserFieldText::defaultsByText({{"x", "one"}, {"X", "two"}});
    EXPECT_EQ(UserFieldText::applyDefaults(t, fields, d), "a two b {y} c two d {a{b}c}");
    UserFieldText::collectFields("a {open", &unclosed);
    EXPECT_TRUE(unclosed);
}
