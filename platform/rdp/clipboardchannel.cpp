/*
 * Links the desktop's clipboard and the server's over FreeRDP's cliprdr channel. attach() stores
 * the channel in the interface's custom pointer and registers the static ClipboardCallbacks, which
 * find the channel through channelOf. Going out, setLocal() stores content and flags it, and
 * offerIfChanged() or the monitor-ready answer sends a format list that the server later pulls
 * data for. Coming in, a server format list becomes a queue of wanted formats fetched one request
 * at a time, and the gathered content is posted to the owner thread when the queue empties.
 */
#include "platform/rdp/clipboardchannel.h"

#include <freerdp/client/cliprdr.h>
#include <freerdp/freerdp.h>

#include <string>
#include <string_view>

#include "platform/rdp/callbackguard.h"
#include "platform/rdp/channelassembler.h"

namespace zep::platform::rdp {

namespace {

// Valid only for interfaces passed through attach(), which sets custom and registers the callbacks
// together.
ClipboardChannel& channelOf(CliprdrClientContext* cc) {
    return *static_cast<ClipboardChannel*>(cc->custom);
}

}  // namespace

// The cliprdr callbacks, each guarded; they reach the channel through `custom`.
struct ClipboardCallbacks {
    static rdpContext* contextOf(CliprdrClientContext* cc) { return channelOf(cc).context_; }

    // Answers the ready message with one general capability set, marks the channel ready and
    // offers the current desktop content. Clearing localChanged_ keeps the next offerIfChanged()
    // from sending the same list again. A setLocal() made before the channel was ready is covered
    // by this offer.
    static UINT monitorReady(CliprdrClientContext* cc, const CLIPRDR_MONITOR_READY*) {
        return guarded(contextOf(cc), "clipboard ready", UINT(ERROR_INTERNAL_ERROR), [&]() -> UINT {
            ClipboardChannel& channel = channelOf(cc);
            CLIPRDR_GENERAL_CAPABILITY_SET general{};
            general.capabilitySetType = CB_CAPSTYPE_GENERAL;
            general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
            general.version = CB_CAPS_VERSION_2;
            general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
            CLIPRDR_CAPABILITIES caps{};
            caps.msgType = CB_CLIP_CAPS;
            caps.cCapabilitiesSets = 1;
            caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
            const UINT rc = cc->ClientCapabilities(cc, &caps);
            if (rc != CHANNEL_RC_OK) {
                return rc;
            }
            channel.ready_ = true;
            channel.localChanged_ = false;
            return channel.sendFormatList();
        });
    }

    static UINT serverCapabilities(CliprdrClientContext*, const CLIPRDR_CAPABILITIES*) noexcept {
        return CHANNEL_RC_OK;
    }

    static UINT serverFormatListResponse(CliprdrClientContext*,
                                         const CLIPRDR_FORMAT_LIST_RESPONSE*) noexcept {
        return CHANNEL_RC_OK;
    }

    // The new list is acknowledged before fetching starts. The acknowledgement's return code
    // becomes the callback's, but the fetch begins either way.
    static UINT serverFormatList(CliprdrClientContext* cc, const CLIPRDR_FORMAT_LIST* list) {
        return guarded(contextOf(cc), "clipboard format list", UINT(ERROR_INTERNAL_ERROR),
                       [&]() -> UINT {
                           ClipboardChannel& channel = channelOf(cc);
                           CLIPRDR_FORMAT_LIST_RESPONSE response{};
                           response.msgType = CB_FORMAT_LIST_RESPONSE;
                           response.msgFlags = CB_RESPONSE_OK;
                           const UINT rc = cc->ClientFormatListResponse(cc, &response);
                           channel.remoteListChanged(*list);
                           return rc;
                       });
    }

    static UINT serverFormatDataResponse(CliprdrClientContext* cc,
                                         const CLIPRDR_FORMAT_DATA_RESPONSE* response) {
        return guarded(contextOf(cc), "clipboard data", UINT(ERROR_INTERNAL_ERROR), [&]() -> UINT {
            ClipboardChannel& channel = channelOf(cc);
            // Cleared before requestNextFormat() below, which returns at once while a format is
            // still recorded as requested.
            const std::uint32_t format = channel.requestedFormat_;
            channel.requestedFormat_ = 0;
            // Data is kept only for a current request that was answered OK with a buffer within
            // kMaxChannelMessage. Formats other than text and DIB are ignored. In every case the
            // stale mark for that answer is cleared and the queue moves on.
            if (!channel.requestStale_ && (response->msgFlags & CB_RESPONSE_OK) &&
                response->requestedFormatData && response->dataLen <= kMaxChannelMessage) {
                const std::string_view bytes(
                    reinterpret_cast<const char*>(response->requestedFormatData),
                    response->dataLen);
                if (format == kFormatUnicodeText) {
                    channel.remote_.text = utf8FromUnicodeText(bytes);
                } else if (format == kFormatDib) {
                    channel.remote_.image = imageFromDib(bytes);
                }
            }
            channel.requestStale_ = false;
            channel.requestNextFormat();
            return CHANNEL_RC_OK;
        });
    }

    static UINT serverFormatDataRequest(CliprdrClientContext* cc,
                                        const CLIPRDR_FORMAT_DATA_REQUEST* request) {
        return guarded(
            contextOf(cc), "clipboard request", UINT(ERROR_INTERNAL_ERROR), [&]() -> UINT {
                // The conversion runs under the clipboard lock, so setLocal() cannot replace
                // local_ while it is read. A format the desktop lacks, or content that converts to
                // nothing, is answered with CB_RESPONSE_FAIL and zero length. data stays alive
                // until the response call returns.
                ClipboardChannel& channel = channelOf(cc);
                std::string data;
                {
                    std::lock_guard lock(channel.mutex_);
                    const ClipboardContent& local = channel.local_;
                    if (request->requestedFormatId == kFormatUnicodeText && local.text) {
                        data = unicodeTextFromUtf8(*local.text);
                    } else if (request->requestedFormatId == kFormatDib && local.image) {
                        data = dibFromImage(*local.image);
                    }
                }
                CLIPRDR_FORMAT_DATA_RESPONSE response{};
                response.msgType = CB_FORMAT_DATA_RESPONSE;
                response.msgFlags = data.empty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
                response.dataLen = static_cast<UINT32>(data.size());
                response.requestedFormatData = reinterpret_cast<const BYTE*>(data.data());
                return cc->ClientFormatDataResponse(cc, &response);
            });
    }
};

ClipboardChannel::ClipboardChannel(PostToOwner post, std::function<void()> wake)
    : post_(std::move(post)), wake_(std::move(wake)) {}

// The flag is set only after the content is in place, so a pump that sees it reads the new
// content. wake_ lets the worker's pump run offerIfChanged().
void ClipboardChannel::setLocal(ClipboardContent content) {
    {
        std::lock_guard lock(mutex_);
        local_ = std::move(content);
    }
    localChanged_ = true;
    wake_();
}

void ClipboardChannel::attach(rdpContext* context, CliprdrClientContext* cc) {
    cc->custom = this;
    cc->MonitorReady = ClipboardCallbacks::monitorReady;
    cc->ServerCapabilities = ClipboardCallbacks::serverCapabilities;
    cc->ServerFormatList = ClipboardCallbacks::serverFormatList;
    cc->ServerFormatListResponse = ClipboardCallbacks::serverFormatListResponse;
    cc->ServerFormatDataRequest = ClipboardCallbacks::serverFormatDataRequest;
    cc->ServerFormatDataResponse = ClipboardCallbacks::serverFormatDataResponse;
    context_ = context;
    cliprdr_ = cc;
}

void ClipboardChannel::detach() {
    cliprdr_ = nullptr;
    ready_ = false;
}

void ClipboardChannel::reset() {
    detach();
    context_ = nullptr;
    wantedFormats_.clear();
    requestedFormat_ = 0;
    requestStale_ = false;
    remoteListPending_ = false;
    remote_ = ClipboardContent();
}

// The flag is consumed only when it can be acted on, so a change made while detached or not yet
// ready stays pending.
void ClipboardChannel::offerIfChanged() {
    if (cliprdr_ && ready_ && localChanged_.exchange(false)) {
        sendFormatList();
    }
}

// Lists text, then DIB, for whichever the desktop holds. Text alone gives one entry and neither
// gives an empty list. The caller must have cliprdr_ set.
unsigned ClipboardChannel::sendFormatList() {
    CLIPRDR_FORMAT formats[2] = {};
    UINT32 count = 0;
    {
        std::lock_guard lock(mutex_);
        if (local_.text) {
            formats[count++].formatId = kFormatUnicodeText;
        }
        if (local_.image) {
            formats[count++].formatId = kFormatDib;
        }
    }
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = count;
    list.formats = formats;
    return cliprdr_->ClientFormatList(cliprdr_, &list);
}

// Example: a list of DIB then text queues text first, whatever the server's order, and repeated
// ids count once. An answer still due for the previous list is marked stale, so its data is
// dropped and the new fetch waits for it.
void ClipboardChannel::remoteListChanged(const CLIPRDR_FORMAT_LIST& list) {
    bool text = false;
    bool dib = false;
    for (UINT32 i = 0; i < list.numFormats && list.formats; ++i) {
        text = text || list.formats[i].formatId == kFormatUnicodeText;
        dib = dib || list.formats[i].formatId == kFormatDib;
    }
    wantedFormats_.clear();
    if (text) {
        wantedFormats_.push_back(kFormatUnicodeText);
    }
    if (dib) {
        wantedFormats_.push_back(kFormatDib);
    }
    requestStale_ = requestedFormat_ != 0;  // its answer belongs to the old list
    remote_ = ClipboardContent();
    remoteListPending_ = true;
    requestNextFormat();
}

// With the queue empty and a list pending, the gathered content (possibly empty) is moved into the
// posted task and remote_ is reset. Each server list is reported at most once.
void ClipboardChannel::requestNextFormat() {
    if (requestedFormat_ != 0 || !cliprdr_) {
        return;  // one request at a time
    }
    if (wantedFormats_.empty()) {
        if (remoteListPending_) {
            remoteListPending_ = false;
            post_([content = std::move(remote_)](OwnerState& o) {
                if (o.events.OnRemoteClipboard) {
                    o.events.OnRemoteClipboard(content);
                }
            });
            remote_ = ClipboardContent();
        }
        return;
    }
    requestedFormat_ = wantedFormats_.front();
    wantedFormats_.pop_front();
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = requestedFormat_;
    // A failed send gets no answer, so the request slot is freed and the remaining formats are
    // dropped.
    if (cliprdr_->ClientFormatDataRequest(cliprdr_, &request) != CHANNEL_RC_OK) {
        requestedFormat_ = 0;
        wantedFormats_.clear();
    }
}

}  // namespace zep::platform::rdp
