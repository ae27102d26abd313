// Profiles come from the gateway and from files anyone can hand to ZepClient. Whatever
// the bytes, reading never fails but for size, every text keeps within its width, and
// what the writer makes of a record reads back to the same record once the record has
// been through the writer (only characters the code page cannot hold change, once).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/codepage/codepage.h"
#include "common/profile/reader.h"
#include "common/profile/writer.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool fits(const std::string& text, size_t width, int codePage) {
    return zep::codepage::encode(text, codePage).size() <= width;
}

void checkOne(std::string_view input, const zep::profile::ReadOptions& options) {
    using namespace zep::profile;
    namespace fw = zep::farm::width;
    TZEPFile first;
    check(readProfile(input, options, first) == 0);
    const int cp = options.codePage;
    check(fits(first.Farm.FarmName, fw::FarmName, cp));
    check(fits(first.Farm.FarmHost, fw::FarmHost, cp));
    check(first.Farm.FarmHost.find(':') == std::string::npos);
    check(first.Farm.Farmprotocol.find("/1.1") == std::string::npos);
    check(fits(first.App_ID, width::App_ID, cp));
    check(fits(first.Login_PassWord, width::Login_PassWord, cp));
    check(fits(first.ServerHost, width::ServerHost, cp));
    check(fits(first.SessionID, width::SessionID, cp));
    check(!first.ShellProgram.empty());
    check(first.Farm.ClientDrvType == "C1D2Z5");
    check(first.App_type_mode != 1 || (first.Screen_FULL != 3 && !first.ShareSession));

    const std::string written = profileText(first, cp);
    TZEPFile second;
    check(readProfile(written, options, second) == 0);
    TZEPFile third;
    check(readProfile(profileText(second, cp), options, third) == 0);
    check(third == second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zep::profile::ReadOptions;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size > zep::profile::kMaxProfileBytes) {
        return 0;
    }
    // One code page per input, chosen by the input's length: every code page gets its
    // share of the inputs at a quarter of the cost of reading each input four times.
    static constexpr int kCodePages[] = {936, 950, 932, 1252};
    ReadOptions options;
    options.codePage = kCodePages[size % 4];
    options.localDriveList = "C1D2Z5";
    options.sessionClient = true;
    checkOne(input, options);
    return 0;
}
