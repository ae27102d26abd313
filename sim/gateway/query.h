#pragma once
// Request targets as the gateway receives them. The client percent-encodes every byte
// of a value in its ANSI code page, and web-launch URLs append values without any
// escaping, so values are decoded here byte for byte: no "+" for blank, no "%u"
// forms, and a "%" that does not start two hexadecimal digits stays as it is.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zep::sim {

class Query {
  public:
    explicit Query(std::string_view rawQuery);

    // The first value of the parameter (names compare exactly), nullopt when absent.
    std::optional<std::string> get(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    const std::vector<std::pair<std::string, std::string>>& all() const { return params_; }

  private:
    std::vector<std::pair<std::string, std::string>> params_;
};

// Splits "path?query" at the first "?"; the path stays raw.
std::pair<std::string_view, std::string_view> splitTarget(std::string_view target);

std::string percentDecode(std::string_view text);
// Every byte other than ASCII letters, digits and "-", "_", ".", "~" as "%XX".
std::string percentEncode(std::string_view bytes);

}  // namespace zep::sim
