#pragma once
// The wildcard rule of the editors' completion, compared case-sensitively:
// "?" any one character, "#" any one digit, "*" any run of characters (none
// included), "[list]" any one character of the list (ranges "a-z" allowed,
// "[!list]" any one character not in it); everything else stands for itself.
#include <QString>

namespace recordentry {

// True when the whole text matches the pattern. An unclosed "[" makes the
// pattern invalid: *valid (when given) turns false and the result is false.
bool likeMatch(const QString& text, const QString& pattern, bool* valid = nullptr);

// True when the text holds none of the pattern characters above.
bool isPlainText(const QString& text);

}  // namespace recordentry
