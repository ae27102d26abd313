// The library's one exported entry and the receive function it hands out.

#include <memory>
#include <mutex>

#include "common/link/entryguard.h"
#include "common/link/zeplink.h"
#include "platform/base/debugswitches.h"
#include "platform/base/locale.h"
#include "platform/base/paths.h"
#include "printlink/CCPrintMain.h"
#include "printlink/UnitProgress.h"

namespace {

std::mutex gLoadMutex;
// The progress window, when the host has a screen; outlives the link that reports to it.
std::unique_ptr<zep::printlink::IProgressView> gProgress;
// Lives until the library is unloaded with the process; its destructor deletes a job
// file that never completed.
std::unique_ptr<zep::printlink::TPrintLink> gLink;

void receive(void* /*sender*/, const char16_t* channel, uint32_t channelUnits, const char* data,
             uint32_t dataBytes) {
    if (!gLink || (channel == nullptr && channelUnits != 0) ||
        (data == nullptr && dataBytes != 0)) {
        return;
    }
    gLink->OnRecvbuffer(std::u16string_view(channel, channel ? channelUnits : 0),
                        std::string_view(data, data ? dataBytes : 0));
}

}  // namespace

extern "C" ZEP_LINK_EXPORT int32_t ZepPrintLinkLoad(void* /*hostWindow*/, ZepLinkSend send,
                                                    ZepLinkReceive* cell) {
    return zep::link::guardedEntry([&]() -> int32_t {
        if (send == nullptr || cell == nullptr) {
            return -1;
        }
        const std::lock_guard lock(gLoadMutex);
        if (gLink) {
            return -1;
        }
        zep::log::DebugLog& log = zep::platform::initDebugLog(zep::log::Deliverable::ZepPrintLink);
        if (log.enabled(zep::log::Category::CCPrintMain)) {
            log.write("CCLoad");
        }
        // Without a widget application (a headless host) there is no window to show.
        gProgress = zep::printlink::makeProgressView();
        // The send function is part of the entry's contract; printing never answers.
        gLink = std::make_unique<zep::printlink::TPrintLink>(
            zep::platform::programDir(), zep::platform::systemAnsiCodePage(), log, gProgress.get());
        *cell = &receive;
        return 0;
    });
}
