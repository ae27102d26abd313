// The updater's arguments may come quoted in the Windows manner from whatever started
// it. Input: one argument. Unquoting only ever removes characters, never adds a
// backslash, and leaves an argument without quotes as it is.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/rules.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view argument(reinterpret_cast<const char*>(data), size);
    const std::string out = zep::updater::unquoteArgument(argument);
    check(out.size() <= argument.size());
    check(std::count(out.begin(), out.end(), '\\') <=
          std::count(argument.begin(), argument.end(), '\\'));
    check(std::count(out.begin(), out.end(), '"') <=
          std::count(argument.begin(), argument.end(), '"'));
    if (argument.find('"') == std::string_view::npos) {
        check(out == argument);
    }
    return 0;
}
