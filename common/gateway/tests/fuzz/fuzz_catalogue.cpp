// The catalogue of any reply stays within its cap, and what it costs follows the
// size of the reply, not the number of ways its sections refer to each other: an
// input that takes long or much memory under scripts/fuzz's -timeout and -rss_limit_mb
// is a finding.
//
// The input is a reply in which a line "*N text" stands for N lines "text" (the text
// grows to at most 64 KB): repeated references are what multiply a catalogue, and a
// mutated count reaches them far sooner than copied lines would. The input is also
// read as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/gateway/gateway.h"

namespace {

constexpr size_t kMaxExpanded = 64 * 1024;

std::string expanded(std::string_view input) {
    std::string out;
    while (!input.empty() && out.size() < kMaxExpanded) {
        const size_t end = input.find('\n');
        std::string_view line = input.substr(0, end);
        input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
        size_t count = 1;
        if (line.size() > 1 && line[0] == '*') {
            size_t digits = 1;
            count = 0;
            while (digits < line.size() && digits < 5 && line[digits] >= '0' &&
                   line[digits] <= '9') {
                count = count * 10 + static_cast<size_t>(line[digits] - '0');
                ++digits;
            }
            line.remove_prefix(digits < line.size() && line[digits] == ' ' ? digits + 1 : digits);
        }
        for (size_t i = 0; i < count && out.size() < kMaxExpanded; ++i) {
            out.append(line).push_back('\n');
        }
    }
    return out;
}

void check(const std::string& text) {
    const zep::ini::IniDoc reply(text);
    bool cut = false;
    const auto records = zep::gateway::readCatalogue(reply, 1028, 936, &cut);
    if (records.size() > zep::gateway::kCatalogueCap ||
        (cut && records.size() != zep::gateway::kCatalogueCap)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check(std::string(input));
    check(expanded(input));
    return 0;
}
