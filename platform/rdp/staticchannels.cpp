/*
 * Runs the control's own static virtual channels inside FreeRDP. declare and setOptions keep the
 * names and options, prepare makes a Slot of each, and load gives each slot to FreeRDP together
 * with its own entry function. FreeRDP then calls back through ChannelCallbacks: entry registers
 * the channel, initEvent opens or closes it, and openEvent feeds received chunks to the slot's
 * assembler and frees written buffers. The open flags, handles and live flag are shared with write
 * on the owner thread under mutex_, while reassembly stays on the worker.
 */
#include "platform/rdp/staticchannels.h"

#include <freerdp/channels/channels.h>
#include <freerdp/freerdp.h>
#include <freerdp/svc.h>
#include <winpr/wtsapi.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "platform/rdp/callbackguard.h"
#include "platform/rdp/channelassembler.h"
#include "platform/rdp/rdplog.h"

namespace zep::platform::rdp {

namespace {

// Also the number of distinct entry functions in kEntries, so it bounds how many channels declare
// accepts.
constexpr std::size_t kMaxChannels = 16;

// Accepts 1 to 7 characters, each printable ASCII other than space and comma; entry later copies
// the name into def.name, keeping one byte of the zeroed field for the ending NUL.
bool validChannelName(std::string_view name) {
    return !name.empty() && name.size() <= 7 &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return c > 0x20 && c < 0x7F && c != ','; });
}

}  // namespace

struct StaticChannels::Slot {
    StaticChannels* owner = nullptr;
    std::string name;
    std::uint32_t options = 0;
    rdpContext* context = nullptr;  // of the attempt that loaded the slot
    // Set on the worker while FreeRDP loads the channel; read by writers under the lock.
    CHANNEL_ENTRY_POINTS_FREERDP_EX entryPoints{};
    // Passed back to FreeRDP on every open and write on this channel.
    void* initHandle = nullptr;
    DWORD openHandle = 0;
    bool open = false;
    // Reassembly, worker only.
    ChannelAssembler assembler{kMaxChannelMessage};
};

namespace {

using Slot = StaticChannels::Slot;

// Compares the dropped count before and after the chunk so that only a drop this chunk caused is
// logged; a null data pointer is read as an empty chunk.
void received(Slot* slot, const void* data, UINT32 length, UINT32 totalLength, UINT32 flags,
              const StaticChannels::Receiver& receiver) {
    const std::size_t dropped = slot->assembler.droppedMessages();
    auto message = slot->assembler.add(
        std::string_view(static_cast<const char*>(data), data ? length : 0), totalLength, flags);
    if (slot->assembler.droppedMessages() != dropped) {
        logLine("channel " + slot->name + ": a message of " + std::to_string(totalLength) +
                " bytes was dropped (too large or cut)");
    }
    if (message) {
        receiver(slot->name, std::move(*message));
    }
}

}  // namespace

// The C entry points FreeRDP calls; they reach the channels through the slot.
struct ChannelCallbacks {
    static VOID VCAPITYPE openEvent(LPVOID userParam, DWORD, UINT event, LPVOID data, UINT32 length,
                                    UINT32 totalLength, UINT32 flags) {
        auto* slot = static_cast<Slot*>(userParam);
        switch (event) {
            // Whole messages reach the receiver from here, on the worker thread.
            case CHANNEL_EVENT_DATA_RECEIVED:
                guardedVoid(slot->context, "channel data", [&] {
                    received(slot, data, length, totalLength, flags, slot->owner->receiver_);
                });
                break;
            // write passes its buffer both as the data and as the user data, so the pointer seen
            // here is the one write allocated with new[].
            case CHANNEL_EVENT_WRITE_COMPLETE:
            case CHANNEL_EVENT_WRITE_CANCELLED:
                // The write did not copy the buffer: it is ours to free now.
                delete[] static_cast<char*>(data);
                break;
            default:
                break;
        }
    }

    static VOID VCAPITYPE initEvent(LPVOID userParam, LPVOID initHandle, UINT event, LPVOID, UINT) {
        auto* slot = static_cast<Slot*>(userParam);
        guardedVoid(slot->context, "channel event", [&] {
            // The channel is opened only once the connection is up; the handle and open flag are
            // set under the lock because write reads them on the owner thread.
            if (event == CHANNEL_EVENT_CONNECTED) {
                DWORD handle = 0;
                const bool ok =
                    slot->entryPoints.pVirtualChannelOpenEx(initHandle, &handle, slot->name.data(),
                                                            openEvent) == CHANNEL_RC_OK;
                std::lock_guard lock(slot->owner->mutex_);
                slot->openHandle = handle;
                slot->open = ok;
                if (!ok) {
                    logLine("channel " + slot->name + " could not be opened");
                }
            } else if (event == CHANNEL_EVENT_DISCONNECTED || event == CHANNEL_EVENT_TERMINATED) {
                std::lock_guard lock(slot->owner->mutex_);
                slot->open = false;
            }
        });
    }

    // The slot given to freerdp_channels_client_load_ex comes back as pExtendedData; the entry
    // points are kept so that initEvent and write can call open and write later.
    static BOOL VCAPITYPE entry(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
        auto* ep = reinterpret_cast<CHANNEL_ENTRY_POINTS_FREERDP_EX*>(entryPoints);
        auto* slot = static_cast<Slot*>(ep->pExtendedData);
        return guarded(slot->context, "channel entry", BOOL(FALSE), [&]() -> BOOL {
            slot->entryPoints = *ep;
            slot->initHandle = initHandle;
            CHANNEL_DEF def{};
            std::strncpy(def.name, slot->name.c_str(), sizeof def.name - 1);
            // CHANNEL_OPTION_INITIALIZED is always set, on top of the options from setOptions.
            def.options = CHANNEL_OPTION_INITIALIZED | slot->options;
            return ep->pVirtualChannelInitEx(slot, ep->context, initHandle, &def, 1,
                                             VIRTUAL_CHANNEL_VERSION_WIN2000,
                                             initEvent) == CHANNEL_RC_OK;
        });
    }
};

namespace {

// FreeRDP refuses to load the same entry function twice: one per channel slot.
template <std::size_t>
BOOL VCAPITYPE entryOf(PCHANNEL_ENTRY_POINTS_EX entryPoints, PVOID initHandle) {
    return ChannelCallbacks::entry(entryPoints, initHandle);
}

// Expands to entryOf<0> through entryOf<15>, one distinct function address per slot index.
template <std::size_t... I>
constexpr std::array<PVIRTUALCHANNELENTRYEX, sizeof...(I)> makeEntries(std::index_sequence<I...>) {
    return {entryOf<I>...};
}

constexpr auto kEntries = makeEntries(std::make_index_sequence<kMaxChannels>());

}  // namespace

StaticChannels::StaticChannels(Receiver receiver) : receiver_(std::move(receiver)) {}

StaticChannels::~StaticChannels() = default;

void StaticChannels::declare(std::string_view channelList) {
    std::vector<std::pair<std::string, std::uint32_t>> declared;
    std::size_t start = 0;
    // The loop runs while start is within the list, so an empty list or a trailing comma yields an
    // empty name and throws: "CSML,CSMT" gives two names, while "CSML," throws on its empty second
    // name.
    while (start <= channelList.size()) {
        const std::size_t comma = std::min(channelList.find(',', start), channelList.size());
        const std::string_view name = channelList.substr(start, comma - start);
        if (!validChannelName(name)) {
            throw std::invalid_argument("bad channel name \"" + std::string(name) +
                                        "\" in the channel list");
        }
        if (std::any_of(declared.begin(), declared.end(),
                        [&](const auto& d) { return d.first == name; })) {
            throw std::invalid_argument("channel \"" + std::string(name) + "\" declared twice");
        }
        declared.emplace_back(std::string(name), 0);
        start = comma + 1;
    }
    // The count is checked after parsing, so a bad or repeated name is reported first; nothing is
    // assigned until every check passes, which keeps the previous declarations on a throw.
    if (declared.size() > kMaxChannels) {
        throw std::invalid_argument("too many channels");
    }
    declared_ = std::move(declared);
}

void StaticChannels::setOptions(std::string_view channel, std::uint32_t options) {
    for (auto& d : declared_) {
        if (d.first == channel) {
            d.second = options;
            return;
        }
    }
    // Reached only when no declaration matched, so this call is what throws.
    checkDeclared(channel);
}

void StaticChannels::checkDeclared(std::string_view channel) const {
    if (std::none_of(declared_.begin(), declared_.end(),
                     [&](const auto& d) { return d.first == channel; })) {
        throw std::invalid_argument("channel \"" + std::string(channel) + "\" was not declared");
    }
}

void StaticChannels::prepare() {
    // Destroys the previous attempt's slots, which FreeRDP's callbacks point into, so no worker
    // may be running here.
    slots_.clear();
    for (const auto& [name, options] : declared_) {
        auto slot = std::make_unique<Slot>();
        slot->owner = this;
        slot->name = name;
        slot->options = options;
        slots_.push_back(std::move(slot));
    }
}

// Slot i is loaded with entry function i; on the first failure this returns false and leaves the
// earlier slots loaded.
bool StaticChannels::load(rdpContext* context) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = *slots_[i];
        {
            std::lock_guard lock(mutex_);
            slot.open = false;
            slot.openHandle = 0;
        }
        slot.context = context;
        // Drops any partial message left from an earlier connection, so its tail cannot join new
        // data.
        slot.assembler.reset();
        if (freerdp_channels_client_load_ex(context->channels, context->settings, kEntries[i],
                                            &slot) != 0) {
            logLine("channel " + slot.name + " could not be loaded");
            return false;
        }
    }
    return true;
}

void StaticChannels::setLive(bool live) {
    std::lock_guard lock(mutex_);
    live_ = live;
    if (!live) {
        // A later CHANNEL_EVENT_CONNECTED sets a slot open again.
        for (auto& slot : slots_) {
            slot->open = false;
        }
    }
}

bool StaticChannels::write(std::string_view channel, std::string_view data) {
    // The lock is held across the FreeRDP write so the slot's handle cannot change under it.
    std::lock_guard lock(mutex_);
    if (!live_) {
        return false;
    }
    for (auto& slot : slots_) {
        if (slot->name != channel) {
            continue;
        }
        if (!slot->open) {
            return false;
        }
        // The message is copied to a heap buffer that openEvent frees on write completion or
        // cancellation; when the write call itself fails it is freed here instead.
        char* buffer = new char[data.size()];
        std::memcpy(buffer, data.data(), data.size());
        if (slot->entryPoints.pVirtualChannelWriteEx(slot->initHandle, slot->openHandle, buffer,
                                                     static_cast<ULONG>(data.size()),
                                                     buffer) != CHANNEL_RC_OK) {
            delete[] buffer;
            logLine("write on channel " + slot->name + " failed");
            return false;
        }
        return true;
    }
    // The channel is not among this attempt's slots.
    return false;
}

}  // namespace zep::platform::rdp
