// Records between processes come from any process of the user, and a copy-data
// payload may be of any size: every reader must take any bytes without reading
// outside them, and what decodes must encode back to a record that decodes alike.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "common/ipc/records.h"

namespace {

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zep::ipc;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    if (const auto report = decodeTrafficReport(input)) {
        const auto again = decodeTrafficReport(encodeTrafficReport(*report));
        check(again && again->sessionId == report->sessionId && again->appName == report->appName &&
              again->totalSent == report->totalSent && again->window == report->window);
    }
    const HandOver handOver = decodeHandOver(input);
    check(handOver.appId.size() <= 255 && handOver.document.size() <= 255);
    const HandOver again = decodeHandOver(encodeHandOver(handOver));
    check(again.appId == handOver.appId && again.document == handOver.document);

    if (const auto probe = decodeProbe(input)) {
        check(decodeProbe(encodeProbe(*probe)) == probe);
    }
    const std::string job = decodePrintJob(input);
    check(decodePrintJob(encodePrintJob(job)) == job);

    (void)sessionNumberOf(input);
    (void)readSpeedWindowBlock(std::span(data, size));
    return 0;
}
