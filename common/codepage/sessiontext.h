#pragma once
// The one conversion table for the text a session exchanges with its server: titles of
// remote windows, tooltips of remote notification-area icons and input-method text all
// go through it, chosen by ZepClient.ini [Local Property] "CodeConversion".
//
// Each row names what the server's bytes are and which script the user sees, and what
// the local text becomes on its way out:
//   0 (and any unknown value): the system ANSI code page both ways, no mapping;
//   1: server text is Big5 and is shown in Simplified characters; local text goes out
//      as Traditional characters in Big5;
//   2: server text is GBK and is shown in Traditional characters; local text goes out
//      as Simplified characters in GBK;
//   3: as 2 for server text; local text goes out in GBK without mapping.
// Characters the target code page cannot hold become '?', undecodable bytes U+FFFD
// (codepage.h). Nothing here throws. Thread-safe.

#include <string>
#include <string_view>

namespace zep::codepage {

enum class Script { Unchanged, Simplified, Traditional };

struct SessionTextRule {
    int serverCodePage;  // 0: the system ANSI code page
    Script shown;        // script of server text as the user sees it
    Script outgoing;     // script of local text as the server receives it
};

// The rule for a CodeConversion value (row 0 for values outside 0..3).
const SessionTextRule& sessionTextRule(int codeConversion);

class SessionText {
  public:
    SessionText(int codeConversion, int ansiCodePage);

    // Server bytes (a title, a tooltip) to UTF-8 as shown.
    std::string fromServer(std::string_view bytes) const;
    // UTF-8 from the local side to the server's bytes.
    std::string toServer(std::string_view utf8) const;

    int codeConversion() const { return codeConversion_; }
    int serverCodePage() const;

  private:
    int codeConversion_;
    int ansiCodePage_;
};

}  // namespace zep::codepage
