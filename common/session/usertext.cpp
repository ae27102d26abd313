/*
 * Turns a user text into its shown form: renderText picks the key's language text or the literal
 * and passes it, with the arguments, to formatText. formatText walks the pattern once, copying
 * plain bytes and filling each placeholder it can; a placeholder it cannot fill is copied as
 * written. The helpers above it read clamped decimal numbers and print integers with optional zero
 * padding.
 */
#include "common/session/usertext.h"

#include <algorithm>
#include <cstdio>

#include "common/text/text.h"

namespace zep::session {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Widths and precisions beyond this come from damaged texts, not from real ones.
constexpr int kMaxWidth = 1024;

// Reads a decimal number at pos, bounded by kMaxWidth.
int readNumber(std::string_view s, size_t& pos) {
    int value = 0;
    while (pos < s.size() && isDigit(s[pos])) {
        // Clamping at each digit keeps the value in range however long the run of digits is:
        // "99999" ends at 1024 and never overflows int.
        value = std::min(value * 10 + (s[pos] - '0'), kMaxWidth);
        ++pos;
    }
    return value;
}

// Digits for d, u and x. For d the sign goes in front after the zero padding, so -5 with precision
// 3 gives "-005".
std::string integerText(int64_t value, char type, int precision) {
    std::string digits;
    bool negative = false;
    if (type == 'x') {
        // Negative values show as their 32-bit pattern, as in the texts' own runtime.
        uint64_t u = value < 0 ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(u));
        digits = buf;
    } else if (type == 'u') {
        // As with x, a negative value prints as its 32-bit pattern: -1 gives 4294967295.
        uint64_t u = value < 0 ? static_cast<uint32_t>(value) : static_cast<uint64_t>(value);
        digits = std::to_string(u);
    } else {
        negative = value < 0;
        const uint64_t magnitude =
            negative ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        digits = std::to_string(magnitude);
    }
    if (precision >= 0 && static_cast<size_t>(precision) > digits.size()) {
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    }
    return negative ? "-" + digits : digits;
}

}  // namespace

UserText UserText::ofKey(std::string_view key, std::vector<FormatArg> args) {
    UserText t;
    t.key = std::string(key);
    t.args = std::move(args);
    return t;
}

UserText UserText::ofLiteral(std::string_view text) {
    UserText t;
    t.literal = std::string(text);
    return t;
}

std::string formatText(std::string_view pattern, const std::vector<FormatArg>& args) {
    std::string out;
    size_t next = 0;  // the argument the next placeholder without an index takes
    size_t pos = 0;
    while (pos < pattern.size()) {
        const char c = pattern[pos];
        if (c != '%') {
            out.push_back(c);
            ++pos;
            continue;
        }
        if (pos + 1 < pattern.size() && pattern[pos + 1] == '%') {
            out.push_back('%');
            pos += 2;
            continue;
        }
        const size_t start = pos;
        size_t p = pos + 1;
        size_t index = next;
        size_t digitsAt = p;
        int number = readNumber(pattern, p);
        // Digits count as an index only when a colon follows them; otherwise they are the width,
        // and parsing restarts at them. So "%1:s" takes args[1], and "%5s" takes the next argument
        // padded to 5.
        if (p < pattern.size() && pattern[p] == ':' && p > digitsAt) {
            index = static_cast<size_t>(number);
            ++p;
        } else {
            p = digitsAt;
        }
        bool left = false;
        if (p < pattern.size() && pattern[p] == '-') {
            left = true;
            ++p;
        }
        const int width = readNumber(pattern, p);
        int precision = -1;
        if (p < pattern.size() && pattern[p] == '.') {
            ++p;
            precision = readNumber(pattern, p);
        }
        // A placeholder cut off by the end of the pattern, such as a trailing "%5", is copied as
        // it stands together with the rest of the pattern.
        if (p >= pattern.size()) {
            out.append(pattern.substr(start));
            break;
        }
        // Lower-casing makes %X the same as %x, and integerText prints both with upper-case
        // digits.
        const char type = text::lowerAscii(pattern[p]);
        ++p;
        std::string piece;
        bool done = false;
        if (index < args.size()) {
            const FormatArg& arg = args[index];
            if ((type == 'd' || type == 'u' || type == 'x') &&
                std::holds_alternative<int64_t>(arg)) {
                piece = integerText(std::get<int64_t>(arg), type, precision);
                done = true;
            } else if (type == 's' && std::holds_alternative<std::string>(arg)) {
                piece = std::get<std::string>(arg);
                if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) {
                    piece.resize(static_cast<size_t>(precision));
                }
                done = true;
            }
        }
        // An unfilled placeholder is copied verbatim and leaves next unchanged, so the next
        // placeholder without an index takes the same argument.
        if (!done) {
            out.append(pattern.substr(start, p - start));
            pos = p;
            continue;
        }
        // After an explicit index, placeholders without one continue from the argument after it:
        // "%1:s %s" uses args[1], then args[2].
        next = index + 1;
        if (static_cast<size_t>(width) > piece.size()) {
            const std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
            piece = left ? piece + pad : pad + piece;
        }
        out += piece;
        pos = p;
    }
    return out;
}

std::string renderText(const UserText& text,
                       const std::function<std::string(std::string_view key)>& textOfKey) {
    std::string base = text.key.empty() ? text.literal : textOfKey(text.key);
    // Without arguments the base is returned untouched, so a "%%" in it stays doubled instead of
    // becoming "%".
    if (text.args.empty()) {
        return base;
    }
    return formatText(base, text.args);
}

}  // namespace zep::session
