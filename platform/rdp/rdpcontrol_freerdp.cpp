// The remote-desktop control on FreeRDP 2 (client library, software GDI): the facade
// the owner drives. The work is done by the units beside it:
//
//   settingsmap      the control's settings and what they become in FreeRDP
//   socketconnector  our own TCP connection, handed to FreeRDP as a descriptor
//   worker           connection attempts, the event pump, the handshake watchdog and
//                    the backend's own reconnection, on one worker thread
//   freerdpcontext   the FreeRDP context of an attempt and its instance callbacks
//   staticchannels   our static channels: declarations, slots, reassembly, writes
//   picture          the UI-side copy of the picture, dirty rectangles, pointer shapes
//   clipboardchannel FreeRDP's clipboard channel
//   certificateprompt  the known-hosts check and the owner's answer
//   session          what the control, the worker and the queued calls share
//
// Threads. The owner (UI) thread creates the control and calls every method (checked in
// debug builds); Connect starts one worker thread that owns the FreeRDP context for the
// whole connection, reconnections included. Everything the worker has to tell goes
// through the Dispatcher as a queued call that runs on the owner's thread, in the order
// posted. The owner touches the live connection only for channel writes and queued
// input (both thread-safe in FreeRDP once AsyncInput is on), each under its unit's lock;
// the worker withdraws both before it disconnects and frees the context.

#include <freerdp/freerdp.h>
#include <freerdp/input.h>
#include <freerdp/primitives.h>
#include <winpr/wlog.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/rdp/loggers.h"
#include "platform/rdp/rdpcontrol.h"
#include "platform/rdp/session.h"
#include "platform/rdp/socketconnector.h"
#include "platform/rdp/threadchecker.h"
#include "platform/rdp/worker.h"

namespace zep::platform::rdp {

namespace {

constexpr int kMajorVersion = 10;

class FreeRdpControl final : public IRdpControl {
  public:
    explicit FreeRdpControl(Dispatcher dispatcher)
        : session_(std::make_shared<Session>(std::move(dispatcher))) {}

    ~FreeRdpControl() override {
        session_->owner.alive = false;
        requestStop();
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    int MajorVersion() const override {
        thread_.check("IRdpControl::MajorVersion");
        return kMajorVersion;
    }

    void setEvents(Events events) override {
        thread_.check("IRdpControl::setEvents");
        session_->owner.events = std::move(events);
    }

    void setServer(std::string_view server) override {
        thread_.check("IRdpControl::setServer");
        server_ = server;
    }
    void setDomain(std::string_view domain) override {
        thread_.check("IRdpControl::setDomain");
        domain_ = domain;
    }
    void setUserName(std::string_view userName) override {
        thread_.check("IRdpControl::setUserName");
        userName_ = userName;
    }
    void setColorDepth(int bitsPerPixel) override {
        thread_.check("IRdpControl::setColorDepth");
        colorDepth_ = bitsPerPixel;
    }
    int ExtendedDisconnectReason() const override {
        thread_.check("IRdpControl::ExtendedDisconnectReason");
        return session_->owner.extendedReason;
    }

    AdvancedSettings& advancedSettings() override {
        thread_.check("IRdpControl::advancedSettings");
        return advanced_;
    }
    SecuredSettings& securedSettings() override {
        thread_.check("IRdpControl::securedSettings");
        return secured_;
    }
    HostSettings& hostSettings() override {
        thread_.check("IRdpControl::hostSettings");
        return host_;
    }

    void CreateVirtualChannels(std::string_view channelList) override {
        thread_.check("IRdpControl::CreateVirtualChannels");
        session_->channels.declare(channelList);
    }

    void SetVirtualChannelOptions(std::string_view channel, std::uint32_t options) override {
        thread_.check("IRdpControl::SetVirtualChannelOptions");
        session_->channels.setOptions(channel, options);
    }

    void SendOnVirtualChannel(std::string_view channel, std::string data) override {
        thread_.check("IRdpControl::SendOnVirtualChannel");
        session_->channels.checkDeclared(channel);
        if (!session_->owner.connected || data.empty()) {
            return;
        }
        session_->channels.write(channel, data);
    }

    void Connect() override {
        thread_.check("IRdpControl::Connect");
        Session& s = *session_;
        if (worker_.joinable()) {
            // OnDisconnected is the worker's last word: once it has been delivered the
            // worker is only returning.
            if (!s.owner.ended) {
                throw std::runtime_error("the control is already connecting or connected");
            }
            worker_.join();
        }
        ConnectionSettings settings =
            validated(ConnectionSettings{server_, advanced_.RDPPort, domain_, userName_,
                                         colorDepth_, advanced_, secured_, host_});
        if (!settings.host.connector) {
            settings.host.connector = makeDirectTcpConnector();
        }
        s.settings = std::move(settings);
        s.channels.prepare();
        s.signals.rearm();
        s.owner.extendedReason = 0;
        s.owner.ended = false;
        worker_ = std::thread(runConnection, session_);
    }

    void Disconnect() override {
        thread_.check("IRdpControl::Disconnect");
        requestStop();
    }

    bool connected() const override {
        thread_.check("IRdpControl::connected");
        return session_->owner.connected;
    }

    void readPicture(const std::function<void(const Picture&)>& reader) const override {
        thread_.check("IRdpControl::readPicture");
        session_->picture.read(reader);
    }

    void sendKey(std::uint16_t scanCode, bool extended, bool down) override {
        thread_.check("IRdpControl::sendKey");
        withInput([&](rdpInput* input) {
            UINT16 flags = down ? KBD_FLAGS_DOWN : KBD_FLAGS_RELEASE;
            if (extended) {
                flags |= KBD_FLAGS_EXTENDED;
            }
            freerdp_input_send_keyboard_event(input, flags, scanCode & 0xFF);
        });
    }

    void sendUnicode(char16_t codeUnit, bool down) override {
        thread_.check("IRdpControl::sendUnicode");
        withInput([&](rdpInput* input) {
            freerdp_input_send_unicode_keyboard_event(input, down ? 0 : KBD_FLAGS_RELEASE,
                                                      static_cast<UINT16>(codeUnit));
        });
    }

    void sendMouseMove(int x, int y) override {
        thread_.check("IRdpControl::sendMouseMove");
        withInput([&](rdpInput* input) {
            freerdp_input_send_mouse_event(input, PTR_FLAGS_MOVE, clampX(x), clampY(y));
        });
    }

    void sendMouseButton(MouseButton button, bool down, int x, int y) override {
        thread_.check("IRdpControl::sendMouseButton");
        withInput([&](rdpInput* input) {
            switch (button) {
                case MouseButton::Left:
                case MouseButton::Right:
                case MouseButton::Middle: {
                    UINT16 flags = button == MouseButton::Left    ? PTR_FLAGS_BUTTON1
                                   : button == MouseButton::Right ? PTR_FLAGS_BUTTON2
                                                                  : PTR_FLAGS_BUTTON3;
                    if (down) {
                        flags |= PTR_FLAGS_DOWN;
                    }
                    freerdp_input_send_mouse_event(input, flags, clampX(x), clampY(y));
                    break;
                }
                case MouseButton::Back:
                case MouseButton::Forward: {
                    UINT16 flags =
                        button == MouseButton::Back ? PTR_XFLAGS_BUTTON1 : PTR_XFLAGS_BUTTON2;
                    if (down) {
                        flags |= PTR_XFLAGS_DOWN;
                    }
                    freerdp_input_send_extended_mouse_event(input, flags, clampX(x), clampY(y));
                    break;
                }
                case MouseButton::None:
                    break;
            }
        });
    }

    void sendWheel(int delta, bool horizontal, int x, int y) override {
        thread_.check("IRdpControl::sendWheel");
        withInput([&](rdpInput* input) {
            // The rotation is a 9-bit two's-complement value.
            const int d = std::clamp(delta, -255, 255);
            UINT16 flags = horizontal ? PTR_FLAGS_HWHEEL : PTR_FLAGS_WHEEL;
            flags |= static_cast<UINT16>(d & 0x1FF);
            freerdp_input_send_mouse_event(input, flags, clampX(x), clampY(y));
        });
    }

    void sendFocusIn() override {
        thread_.check("IRdpControl::sendFocusIn");
        withInput([](rdpInput* input) { freerdp_input_send_focus_in_event(input, 0); });
    }

    void setLocalClipboard(ClipboardContent content) override {
        thread_.check("IRdpControl::setLocalClipboard");
        session_->clipboard.setLocal(std::move(content));
    }

  private:
    template <typename F>
    void withInput(F&& send) {
        LiveInput& live = session_->input;
        std::lock_guard lock(live.mutex);
        if (live.context && live.context->input) {
            send(live.context->input);
        }
    }

    // Within the session as connected (the size frozen at Connect).
    UINT16 clampX(int x) const {
        return static_cast<UINT16>(
            std::clamp(x, 0, std::max(session_->settings.host.width - 1, 0)));
    }
    UINT16 clampY(int y) const {
        return static_cast<UINT16>(
            std::clamp(y, 0, std::max(session_->settings.host.height - 1, 0)));
    }

    void requestStop() {
        if (worker_.joinable()) {
            session_->signals.requestStop();
        }
    }

    ThreadChecker thread_;
    std::shared_ptr<Session> session_;
    std::thread worker_;
    std::string server_;
    std::string domain_;
    std::string userName_;
    int colorDepth_ = 32;
    AdvancedSettings advanced_;
    SecuredSettings secured_;
    HostSettings host_;
};

// FreeRDP logs to standard output at the "info" level by default, where a program's
// own output (the headless client's JSON lines) goes. Its log goes to standard error,
// warnings and worse, unless WLOG_LEVEL asks for more.
void routeBackendLog() {
    static std::once_flag once;
    std::call_once(once, [] {
        wLog* root = WLog_GetRoot();
        if (root == nullptr) {
            return;
        }
        WLog_SetLogAppenderType(root, WLOG_APPENDER_CONSOLE);
        if (wLogAppender* appender = WLog_GetLogAppender(root)) {
            static char stream[] = "stderr";
            WLog_ConfigureAppender(appender, "outputstream", stream);
        }
        if (std::getenv("WLOG_LEVEL") == nullptr) {
            WLog_SetLogLevel(root, WLOG_WARN);
        }
    });
}

}  // namespace

void warmUpRdpBackend() {
    // FreeRDP prepares its primitives once, whichever thread asks first.
    primitives_get();
}

std::unique_ptr<IRdpControl> createRdpControl(Dispatcher dispatcher) {
    registerFreeRdpLoggers();
    routeBackendLog();
    return std::make_unique<FreeRdpControl>(std::move(dispatcher));
}

}  // namespace zep::platform::rdp
