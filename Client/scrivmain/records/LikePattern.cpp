/*
 * Matches text against wildcard patterns in two steps: compile turns the pattern into one token
 * per character, wildcard or bracket list, and likeMatch walks the text along those tokens. Since
 * brackets are resolved beforehand, matching never has to deal with a malformed pattern.
 */
#include "records/LikePattern.h"

#include <QVector>

namespace recordentry {

namespace {

struct Token {
    enum Kind { Literal, AnyOne, Digit, AnyRun, Set } kind = Literal;
    QChar ch;
    bool negated = false;
    QVector<QPair<QChar, QChar>> ranges;
};

bool compile(const QString& pattern, QVector<Token>& out)
{
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        Token t;
        if (c == '?') {
            t.kind = Token::AnyOne;
        } else if (c == '#') {
            t.kind = Token::Digit;
        } else if (c == '*') {
            t.kind = Token::AnyRun;
        } else if (c == '[') {
            // The first "]" ends the list, so "[]" is an empty set that matches no character and
            // "[!]" matches any one. A "]" without an opening bracket is a literal.
            const int close = pattern.indexOf(']', i + 1);
            if (close < 0)
                return false;
            t.kind = Token::Set;
            QString body = pattern.mid(i + 1, close - i - 1);
            if (body.startsWith('!')) {
                t.negated = true;
                body = body.mid(1);
            }
            for (int k = 0; k < body.size(); ++k) {
                // A dash makes a range only with a character on both sides: "a-c" is one range,
                // while "-a" and "a-" hold a literal dash.
                if (k + 2 < body.size() && body[k + 1] == '-') {
                    t.ranges.append({body[k], body[k + 2]});
                    k += 2;
                } else {
                    t.ranges.append({body[k], body[k]});
                }
            }
            i = close;
        } else {
            t.ch = c;
        }
        out.append(t);
    }
    return true;
}

bool matchOne(const Token& t, QChar c)
{
    switch (t.kind) {
    case Token::Literal:
        return t.ch == c;
    case Token::AnyOne:
        return true;
    case Token::Digit:
        return c >= '0' && c <= '9';
    case Token::Set: {
        bool in = false;
        for (const auto& r : t.ranges)
            if (c >= r.first && c <= r.second)
                in = true;
        return in != t.negated;
    }
    case Token::AnyRun:
        break;
    }
    return false;
}

}  // namespace

bool likeMatch(const QString& text, const QString& pattern, bool* valid)
{
    QVector<Token> tokens;
    const bool ok = compile(pattern, tokens);
    if (valid)
        *valid = ok;
    if (!ok)
        return false;
    // Iterative match with one backtrack point per "*", linear in practice.
    int ti = 0, pi = 0, starP = -1, starT = 0;
    while (ti < text.size()) {
        if (pi < tokens.size() && tokens[pi].kind != Token::AnyRun && matchOne(tokens[pi], text[ti])) {
            ++ti;
            ++pi;
        } else if (pi < tokens.size() && tokens[pi].kind == Token::AnyRun) {
            starP = pi++;
            starT = ti;
        } else if (starP >= 0) {
            // Lets the last "*" take one more character and retries behind it. For "aab" against
            // "*ab", the first try fails at the second "a"; restarting there matches "ab".
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    // Trailing "*" tokens may match nothing, so empty text matches "*".
    while (pi < tokens.size() && tokens[pi].kind == Token::AnyRun)
        ++pi;
    return pi == tokens.size();
}

bool isPlainText(const QString& text)
{
    for (const QChar c : text)
        if (c == '?' || c == '#' || c == '*' || c == '[')
            return false;
    return true;
}

}  // namespace recordentry
