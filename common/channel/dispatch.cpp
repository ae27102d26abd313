/*
 * Holds the session window's channel handlers, routes each received message to one of them, and
 * wraps the send and receive paths so that no exception escapes. DispatchChannelData reduces the
 * data to its message text and looks up the family with familyOfMessage. Shell, seamless and tray
 * handlers get that text; print and folder handlers get the channel name and the raw data.
 * ChannelLink only sends while its connected flag is set by OnConnected, and the free
 * OnChannelSendData forwards to it. Both log exceptions behind their fixed prefixes.
 */
#include "common/channel/dispatch.h"

#include <exception>

#include "common/channel/families.h"
#include "common/channel/message.h"

namespace zep::channel {
namespace {

// Screen_FULL value that selects seamless mode.
constexpr int kSeamlessScreen = 3;
// App_type_mode value that leaves the tray handler out.
constexpr int kAppTypeNoTray = 1;

// Rethrows the captured exception to read what(); anything not derived from std::exception gives
// an empty string, so the log line is the bare prefix.
std::string exceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

}  // namespace

// For example, handlerRules(3, 1) gives seamless true and tray false; any screen value other than
// 3 turns seamless off.
HandlerRules handlerRules(int screenFull, int appTypeMode) {
    return HandlerRules{screenFull == kSeamlessScreen, appTypeMode != kAppTypeNoTray};
}

ChannelHandlers::ChannelHandlers(IChannelHost& channelHost, IShellHost& shellHost, int ansiCodePage,
                                 HandlerRules rules)
    : rules_(rules), shell_(std::make_unique<TMsgShell>(channelHost, shellHost, ansiCodePage)) {}

ChannelHandlers::~ChannelHandlers() {
    vprint_.reset();
    folder_.reset();
    tray_.reset();
    sml_.reset();
    shell_.reset();
}

bool ChannelHandlers::installSml(std::unique_ptr<TMsgBase> handler) {
    if (!rules_.seamless) {
        return false;
    }
    sml_ = std::move(handler);
    return true;
}

bool ChannelHandlers::installTray(std::unique_ptr<TMsgBase> handler) {
    if (!rules_.tray) {
        return false;
    }
    tray_ = std::move(handler);
    return true;
}

// VPrint and Folder have no rule, so these two slots always take the handler and return true.
bool ChannelHandlers::installVPrint(std::unique_ptr<TMsgPassThrough> handler) {
    vprint_ = std::move(handler);
    return true;
}

bool ChannelHandlers::installFolder(std::unique_ptr<TMsgPassThrough> handler) {
    folder_ = std::move(handler);
    return true;
}

void ChannelHandlers::DispatchChannelData(std::string_view channel,
                                          std::string_view data) noexcept {
    try {
        // This text serves both the tag lookup and the text handlers, while Print and Folder below
        // receive the untouched data.
        const std::string_view text = MessageText(data);
        const FamilyInfo* family = familyOfMessage(channel, text);
        // Unknown tags, short texts and tags on the wrong channel end here with no trace.
        if (family == nullptr) {
            return;
        }
        switch (family->family) {
            case Family::Shell:
                if (shell_) {
                    shell_->OnRecvbuffer(text);
                }
                break;
            case Family::Seamless:
                if (sml_) {
                    sml_->OnRecvbuffer(text);
                }
                break;
            case Family::Tray:
                if (tray_) {
                    tray_->OnRecvbuffer(text);
                }
                break;
            // Pass-through families get the channel name and the data before text extraction.
            case Family::Print:
                if (vprint_) {
                    vprint_->PassThrough(channel, data);
                }
                break;
            case Family::Folder:
                if (folder_) {
                    folder_->PassThrough(channel, data);
                }
                break;
        }
    } catch (...) {
        // The form swallows whatever a handler lets through, without a log line.
    }
}

ChannelLink::ChannelLink(ControlSend send, log::DebugLog& log)
    : send_(std::move(send)), log_(log) {}

void ChannelLink::SendBuffer(std::string_view channel, std::string_view data) noexcept {
    // An empty send function is treated like a disconnected link: the data is dropped and nothing
    // is logged.
    if (!connected_ || !send_) {
        return;
    }
    try {
        send_(channel, data);
    } catch (...) {
        log_.write(std::string(kLogSendBufferException) + exceptionText(std::current_exception()));
    }
}

void ChannelLink::OnChannelReceivedData(std::string_view channel, std::string_view data,
                                        const Dispatch& dispatch) noexcept {
    try {
        if (dispatch) {
            // An empty dispatch function drops the data.
            dispatch(channel, data);
        }
    } catch (...) {
        log_.write(std::string(kLogReceivedDataException) +
                   exceptionText(std::current_exception()));
    }
}

void OnChannelSendData(ChannelLink* link, std::string_view channel, std::string_view data,
                       log::DebugLog& log) noexcept {
    // A null link means no controller exists yet, and the data is dropped.
    if (link == nullptr) {
        return;
    }
    try {
        link->SendBuffer(channel, data);
    } catch (...) {
        log.write(std::string(kLogChannelSendDataException) +
                  exceptionText(std::current_exception()));
    }
}

}  // namespace zep::channel
