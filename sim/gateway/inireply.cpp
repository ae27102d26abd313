/*
 * Builds an INI reply by appending to one string: sections and key=value lines, each ended by CR
 * LF. UTF-8 texts are converted to the farm's code page, and ready bytes pass through unchanged.
 */
#include "sim/gateway/inireply.h"

#include "common/codepage/codepage.h"

namespace zep::sim {

IniReply& IniReply::section(std::string_view name) {
    out_ += '[';
    out_ += name;
    out_ += "]\r\n";
    return *this;
}

IniReply& IniReply::text(std::string_view key, std::string_view utf8) {
    return bytes(key, codepage::encode(utf8, codePage_));
}

// The key is written as given; only the value is sanitised.
IniReply& IniReply::bytes(std::string_view key, std::string_view codePageBytes) {
    out_ += key;
    out_ += '=';
    // A line break inside a value would end it early and start a forged line.
    for (const char c : codePageBytes) {
        out_ += (c == '\r' || c == '\n') ? ' ' : c;
    }
    out_ += "\r\n";
    return *this;
}

IniReply& IniReply::number(std::string_view key, long long value) {
    return bytes(key, std::to_string(value));
}

IniReply& IniReply::blank() {
    out_ += "\r\n";
    return *this;
}

// Example: result(1, "1001", text) appends "[RESULT]", "result=1", "MsgID=1001" and "MsgDesc="
// plus the text in the code page, each on its own CR LF line.
IniReply& IniReply::result(int result, std::string_view msgId, std::string_view msgDescUtf8) {
    section("RESULT");
    number("result", result);
    bytes("MsgID", msgId);
    return text("MsgDesc", msgDescUtf8);
}

}  // namespace zep::sim
