// The library's one exported entry and the receive function it hands out.

#include <memory>
#include <mutex>
#include <string>

#include "common/dirlink/transdata.h"
#include "common/link/entryguard.h"
#include "common/link/zeplink.h"
#include "dirlink/UnitZipProgress.h"
#include "platform/base/debugswitches.h"
#include "platform/base/drivemap.h"
#include "platform/base/locale.h"
#include "platform/files/filemanagelocal.h"

namespace {

// Everything the library holds lives until it is unloaded with the process.
struct Library {
    // The host's send function, copied into every reply callback.
    ZepLinkSend send = nullptr;
    zep::log::DebugLog* log = nullptr;
    // Declared in the order progress, files, trans because each part is built from the one before
    // it. unique_ptr members are destroyed in reverse order, so a user always goes before what it
    // uses.
    std::unique_ptr<zep::dirlink::TfrmZipProgress> progress;
    std::unique_ptr<zep::platform::files::TFileManageLocal> files;
    std::unique_ptr<zep::dirlink::TTransData> trans;
};

// Serialises loading, so two concurrent entry calls cannot both find gLibrary empty.
std::mutex gLoadMutex;
// Set only by a successful load and never reset, so every later load is refused.
std::unique_ptr<Library> gLibrary;

void trace(std::string_view line) {
    // Writes nothing before the library is loaded, and only while the log has CCPrintMain enabled.
    if (gLibrary && gLibrary->log->enabled(zep::log::Category::CCPrintMain)) {
        gLibrary->log->write(std::string(line));
    }
}

// The bytes as 16-bit units, little-endian pairs (the caller padded an odd count).
std::u16string unitsOf(std::string_view bytes) {
    // Halving the size drops an odd trailing byte. Example: the bytes 0x41 0x00 become the unit
    // 0x0041.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    return units;
}

void receive(void* /*sender*/, const char16_t* channel, uint32_t channelUnits, const char* data,
             uint32_t dataBytes) {
    // Requests before the load are dropped. A null pointer with a non-zero length is refused,
    // while a null pointer with length 0 becomes an empty view.
    if (!gLibrary || (channel == nullptr && channelUnits != 0) ||
        (data == nullptr && dataBytes != 0)) {
        return;
    }
    // Copied so the reply callback does not read gLibrary again.
    const ZepLinkSend send = gLibrary->send;
    zep::dirlink::receiveRequest(
        *gLibrary->trans, std::u16string_view(channel, channel ? channelUnits : 0),
        std::string_view(data, data ? dataBytes : 0),
        [send](std::string_view name, std::string_view bytes) {
            // Widens each byte of the channel name to one 16-bit unit.
            const std::u16string channelName(name.begin(), name.end());
            const std::u16string units = unitsOf(bytes);
            // Both lengths are counts of 16-bit units, not bytes.
            send(channelName.data(), static_cast<uint32_t>(channelName.size()), units.data(),
                 static_cast<uint32_t>(units.size()));
        },
        &trace);
}

}  // namespace

extern "C" ZEP_LINK_EXPORT int32_t ZepDirLinkLoad(void* hostWindow, ZepLinkSend send,
                                                  ZepLinkReceive* cell) {
    return zep::link::guardedEntry([&]() -> int32_t {
        // Checked before the lock, because neither pointer could be used.
        if (send == nullptr || cell == nullptr) {
            return -1;
        }
        const std::lock_guard lock(gLoadMutex);
        // A second load leaves *cell untouched.
        if (gLibrary) {
            return -1;
        }
        // Built in a local, so a throw partway through leaves gLibrary empty.
        auto library = std::make_unique<Library>();
        library->send = send;
        library->log = &zep::platform::initDebugLog(zep::log::Deliverable::ZepDirLink);
        if (library->log->enabled(zep::log::Category::CCPrintMain)) {
            library->log->write("CCLoad");
        }
        // The host window becomes the progress window's transient parent. The file manager reports
        // its packing progress to this window.
        library->progress = std::make_unique<zep::dirlink::TfrmZipProgress>(hostWindow);
        library->files = std::make_unique<zep::platform::files::TFileManageLocal>(
            zep::platform::DriveMap::current(), library->progress.get());
        library->trans = std::make_unique<zep::dirlink::TTransData>(
            *library->files, zep::platform::systemAnsiCodePage());
        // Published only once every part exists, so receive() never sees a half-built library. The
        // cell is filled after this.
        gLibrary = std::move(library);
        *cell = &receive;
        return 0;
    });
}
