/*
 * Looks up the session text row for a CodeConversion value and applies it in both directions. Text
 * from the server is decoded first and then mapped to the shown script. Text going to the server
 * is mapped first and then encoded. Each step works on UTF-8, and the code page comes from
 * serverCodePage().
 */
#include "common/codepage/sessiontext.h"

#include <array>

#include "common/codepage/codepage.h"
#include "common/codepage/hanzi.h"

namespace zep::codepage {

namespace {

// Indexed by CodeConversion 0..3. A serverCodePage of 0 defers to the ANSI code page the
// SessionText was built with.
constexpr std::array<SessionTextRule, 4> kRules = {{
    {0, Script::Unchanged, Script::Unchanged},
    {kBig5, Script::Simplified, Script::Traditional},
    {kGbk, Script::Traditional, Script::Simplified},
    {kGbk, Script::Traditional, Script::Unchanged},
}};

std::string mapped(std::string_view utf8, Script script) {
    switch (script) {
        case Script::Simplified:
            return toSimplified(utf8);
        case Script::Traditional:
            return toTraditional(utf8);
        case Script::Unchanged:
            break;
    }
    return std::string(utf8);
}

}  // namespace

const SessionTextRule& sessionTextRule(int codeConversion) {
    // Negative values and values of 4 or more fall back to row 0. For example, 7 gives ANSI both
    // ways with no mapping, rather than an out-of-range read.
    if (codeConversion < 0 || codeConversion >= static_cast<int>(kRules.size())) {
        return kRules[0];
    }
    return kRules[static_cast<std::size_t>(codeConversion)];
}

SessionText::SessionText(int codeConversion, int ansiCodePage)
    : codeConversion_(codeConversion), ansiCodePage_(ansiCodePage) {}

int SessionText::serverCodePage() const {
    const int page = sessionTextRule(codeConversion_).serverCodePage;
    // Row 0's 0 is resolved here. For example, SessionText(0, 950) gives 950 and SessionText(1,
    // 936) gives 950.
    return page == 0 ? ansiCodePage_ : page;
}

std::string SessionText::fromServer(std::string_view bytes) const {
    const SessionTextRule& rule = sessionTextRule(codeConversion_);
    const std::string text = decode(bytes, serverCodePage());
    // Decoding happens before mapping, so bytes that cannot be decoded are already U+FFFD when
    // they reach OpenCC.
    return rule.shown == Script::Unchanged ? text : mapped(text, rule.shown);
}

std::string SessionText::toServer(std::string_view utf8) const {
    const SessionTextRule& rule = sessionTextRule(codeConversion_);
    // Mapping happens before encoding. A character that gains a counterpart in the target script
    // can then be encoded, rather than turning into '?'.
    return encode(mapped(utf8, rule.outgoing), serverCodePage());
}

}  // namespace zep::codepage
