#pragma once
// INI reply text as the gateway sends it: CR LF line ends, texts in the farm's ANSI
// code page. Keys and section names are ASCII; values come either as UTF-8 (converted
// here, at the boundary) or as bytes that are already in the code page (values echoed
// from the request, hex and Base64 fields).

#include <string>
#include <string_view>

namespace zep::sim {

class IniReply {
  public:
    explicit IniReply(int codePage) : codePage_(codePage) {}

    IniReply& section(std::string_view name);
    IniReply& text(std::string_view key, std::string_view utf8);
    IniReply& bytes(std::string_view key, std::string_view codePageBytes);
    IniReply& number(std::string_view key, long long value);
    IniReply& blank();

    // The common [RESULT] part of every reply.
    IniReply& result(int result, std::string_view msgId, std::string_view msgDescUtf8);

    const std::string& str() const { return out_; }
    int codePage() const { return codePage_; }

  private:
    int codePage_;
    std::string out_;
};

}  // namespace zep::sim
