/*
 * Writes and reads back the shell log. eventLine and trafficLine build tab-separated lines, and
 * escapeShellLogText keeps tabs and line ends out of the text fields. write appends each line
 * under the mutex and flushes it. The time field is taken from start_ when event, traffic or
 * seamless is called, before write takes the lock, so lines from concurrent threads can land
 * slightly out of time order. parseShellLogLine reverses eventLine and trafficLine with splitTabs,
 * number and unescapeShellLogText; a seamless line always comes back from it as nullopt.
 */
#include "sim/rdpserver/shelllog.h"

#include <charconv>
#include <vector>

#include "common/text/hex.h"

namespace zep::sim::rdp {
namespace {

// Splits on every tab and keeps empty fields: "a", tab, tab, "b" gives three fields with an empty
// middle one, and a trailing tab gives an empty last field. An empty line yields one empty field,
// so the result is never empty.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) {
            return fields;
        }
        line.remove_prefix(tab + 1);
    }
}

// Parses the whole text as a decimal Int. A '+' sign, a '-' for an unsigned Int, a value out of
// Int's range or any trailing character gives nullopt, so "12x" and "12 " are rejected.
template <typename Int>
std::optional<Int> number(std::string_view text) {
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars fails on empty input anyway; the end check is what rejects a valid prefix
    // followed by other characters.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string escapeShellLogText(std::string_view bytes) {
    std::string out;
    // Every input byte yields at least one output byte, and escapes only add to that.
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Compared as unsigned so that bytes above 0x7F, which are negative when char is signed,
        // are not taken for control bytes and pass through unchanged.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                // Any other byte below 0x20, and DEL, becomes backslash, x and the byte's
                // HexEncode form; the four cases above keep their short forms.
                if (u < 0x20 || u == 0x7F) {
                    out += "\\x";
                    out += text::HexEncode(std::string_view(&c, 1));
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// Reverses escapeShellLogText. A backslash at the end of the text, an unknown escape letter or an
// x escape without two hex digits makes the whole field nullopt. Unescaped bytes, raw tabs
// included, are copied as they are.
std::optional<std::string> unescapeShellLogText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the letter after the backslash; a lone backslash at the end of the text is
        // rejected.
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 'x': {
                // Both digits must exist: with i on the 'x' of a three-byte text made of a
                // backslash, x and 4, i + 2 equals the size and the field is rejected.
                if (i + 2 >= text.size()) {
                    return std::nullopt;
                }
                const int high = text::HexDigitValue(text[i + 1]);
                const int low = text::HexDigitValue(text[i + 2]);
                if (high < 0 || low < 0) {
                    return std::nullopt;
                }
                // Example: digits 1 and f give 1 * 16 + 15 = 31.
                out += static_cast<char>(high * 16 + low);
                // Skips both digits; the loop's ++i then moves past the second.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

// Holds the mutex so a concurrent write sees either the old stream or the new one. On failure,
// error names the path, and later writes are dropped because out_ is not open.
bool ShellEventLog::open(const std::filesystem::path& file, std::string& error) {
    std::lock_guard lock(mutex_);
    out_.open(file, std::ios::binary | std::ios::trunc);
    if (!out_) {
        error = "cannot write the shell log " + file.string();
        return false;
    }
    return true;
}

bool ShellEventLog::isOpen() const {
    std::lock_guard lock(mutex_);
    return out_.is_open();
}

// The two texts are escaped so that nothing inside them can split the line. Example: ms 1500,
// session 2, EventId 7, Param1 -1, Param2 0, Text1 "a", tab, "b" and an empty Text2 give the
// fields 1500, 2, event, 7, -1, 0, a\tb and an empty last field.
std::string ShellEventLog::eventLine(std::int64_t milliseconds, std::int32_t session,
                                     const channel::TShellClientMsg& msg) {
    return std::to_string(milliseconds) + '\t' + std::to_string(session) + "\tevent\t" +
           std::to_string(msg.EventId) + '\t' + std::to_string(msg.Param1) + '\t' +
           std::to_string(msg.Param2) + '\t' + escapeShellLogText(msg.Text1) + '\t' +
           escapeShellLogText(msg.Text2);
}

// Only three tab fields: both counts share the third field, separated by a space.
// parseShellLogLine relies on this to tell a traffic line from an event line.
std::string ShellEventLog::trafficLine(std::int64_t milliseconds, std::int32_t session,
                                       std::uint64_t sent, std::uint64_t received) {
    return std::to_string(milliseconds) + '\t' + std::to_string(session) +
           "\ttraffic sent=" + std::to_string(sent) + " received=" + std::to_string(received);
}

// Flushes after every line so that a reader sees complete lines while the server runs. A line
// written before open, or after a failed open, is dropped.
void ShellEventLog::write(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (out_.is_open()) {
        out_ << line << '\n';
        out_.flush();
    }
}

void ShellEventLog::event(std::int32_t session, const channel::TShellClientMsg& msg) {
    // Milliseconds since start_, computed before write waits for the lock.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    write(eventLine(ms, session, msg));
}

void ShellEventLog::traffic(std::int32_t session, std::uint64_t sent, std::uint64_t received) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    write(trafficLine(ms, session, sent, received));
}

void ShellEventLog::seamless(std::int32_t session, const std::string& description) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    // The description goes in unescaped, and parseShellLogLine does not accept seamless lines.
    write(std::to_string(ms) + "\t" + std::to_string(session) + "\tseamless\t" + description);
}

// Takes one line with or without its LF. Traffic lines need exactly three fields; event lines need
// exactly eight, with "event" as the third. Anything else gives nullopt.
std::optional<ShellLogLine> parseShellLogLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    const std::vector<std::string_view> f = splitTabs(line);
    if (f.size() < 3) {
        return std::nullopt;
    }
    ShellLogLine out;
    const auto ms = number<std::int64_t>(f[0]);
    const auto session = number<std::int32_t>(f[1]);
    if (!ms || !session) {
        return std::nullopt;
    }
    out.milliseconds = *ms;
    out.session = *session;
    constexpr std::string_view kTraffic = "traffic sent=";
    // Example: with the third field "traffic sent=10 received=20", rest is "10 received=20", blank
    // is 2, sent parses "10", and received parses from blank + 10 (the length of " received="),
    // giving "20".
    if (f.size() == 3 && f[2].substr(0, kTraffic.size()) == kTraffic) {
        const std::string_view rest = f[2].substr(kTraffic.size());
        const size_t blank = rest.find(" received=");
        if (blank == std::string_view::npos) {
            return std::nullopt;
        }
        const auto sent = number<std::uint64_t>(rest.substr(0, blank));
        const auto received = number<std::uint64_t>(rest.substr(blank + 10));
        if (!sent || !received) {
            return std::nullopt;
        }
        out.isTraffic = true;
        out.sent = *sent;
        out.received = *received;
        return out;
    }
    if (f.size() != 8 || f[2] != "event") {
        return std::nullopt;
    }
    // EventId must fit 16 unsigned bits and each param 32 signed bits, so an out-of-range number
    // rejects the line instead of wrapping.
    const auto id = number<std::uint16_t>(f[3]);
    const auto p1 = number<std::int32_t>(f[4]);
    const auto p2 = number<std::int32_t>(f[5]);
    auto text1 = unescapeShellLogText(f[6]);
    auto text2 = unescapeShellLogText(f[7]);
    if (!id || !p1 || !p2 || !text1 || !text2) {
        return std::nullopt;
    }
    out.event.EventId = *id;
    out.event.Param1 = *p1;
    out.event.Param2 = *p2;
    out.event.Text1 = std::move(*text1);
    out.event.Text2 = std::move(*text2);
    return out;
}

}  // namespace zep::sim::rdp
