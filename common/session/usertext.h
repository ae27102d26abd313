#pragma once
// A text for the user as the session logic names it: a language key, or a literal
// text (a server's own message), with the arguments of the Format-style
// placeholders the language text may hold. The window turns it into the shown text
// with its language resources.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zep::session {

using FormatArg = std::variant<int64_t, std::string>;

struct UserText {
    std::string key;      // language key; empty when literal is the text
    std::string literal;  // used when key is empty
    std::vector<FormatArg> args;

    static UserText ofKey(std::string_view key, std::vector<FormatArg> args = {});
    static UserText ofLiteral(std::string_view text);

    bool operator==(const UserText&) const = default;
};

// The placeholders of the language texts: %s, %d, %u, %x, %X, with an optional
// index ("%1:s"), flags, width and precision as the texts use them, and %%. A
// placeholder without a matching argument, or of the wrong kind, is left as it
// stands rather than failing: a damaged language file must not end a session.
std::string formatText(std::string_view pattern, const std::vector<FormatArg>& args);

// The shown text: the text of the key (through textOfKey) or the literal, with the
// arguments put in.
std::string renderText(const UserText& text,
                       const std::function<std::string(std::string_view key)>& textOfKey);

}  // namespace zep::session
