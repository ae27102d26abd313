/*
 * Receives seamless-window records from the server over the Seamless channel family and mirrors
 * them on the client. Each record is decoded, its region translated to canvas coordinates, and its
 * flags applied to list_, which holds one entry per server window plus the taskbar "bar" window
 * created for it; DoClip then rebuilds the canvas region from every entry. In the other direction,
 * events on bar windows arrive through DummyWindowCallbackProc and go back to the server as
 * commands via sendCommand, which finds the server handle by the bar's client handle. All host
 * effects (bars, titles, canvas region, z-order) go through smlHost_.
 */
#include "common/seamless/msgsml.h"

#include <cstdio>
#include <exception>
#include <tuple>
#include <utility>
#include <vector>

#include "common/channel/families.h"
#include "common/channel/message.h"

namespace zep::seamless {

namespace {

constexpr const char* kUnit = "[无缝单元-处理服务器消息]";
constexpr const char* kProc = "[TMsgSml.DummyWindowCallbackProc]";

std::string handleLine(std::int64_t handle) {
    char line[64];
    // "%.4llx" pads to at least four hex digits and widens for larger handles; snprintf truncates
    // anything beyond the 64-byte buffer.
    std::snprintf(line, sizeof line, "Handle:0x%.4llx", static_cast<unsigned long long>(handle));
    return line;
}

std::string rectLine(const char* prefix, std::int64_t handle, int left, int top, int right,
                     int bottom) {
    char line[160];
    std::snprintf(line, sizeof line, "%sHandle:0x%.4llx left=%.4d top=%.4d right=%.4d bottom=%.4d",
                  prefix, static_cast<unsigned long long>(handle), left, top, right, bottom);
    return line;
}

}  // namespace

// The list's callback receives a bar handle and asks the host to destroy that bar window.
TMsgSml::TMsgSml(channel::IChannelHost& channelHost, ISmlHost& smlHost, codepage::SessionText text)
    : TMsgBase(channelHost, channel::familyInfo(channel::Family::Seamless).channel,
               channel::familyInfo(channel::Family::Seamless).tag),
      smlHost_(smlHost),
      text_(text),
      list_([this](std::uint32_t bar) { smlHost_.destroyBarWindow(bar); }),
      workArea_(smlHost.screenRect()) {}

TMsgSml::~TMsgSml() {
    // Clears while smlHost_, which the list's callback uses, is still reachable.
    list_.Clear();
}

void TMsgSml::trace(std::string_view line) const {
    log::DebugLog& log = channel::clientLog();
    if (log.enabled(log::Category::Sml)) {
        log.write(line);
    }
}

void TMsgSml::traceRect(const TSmlServerMsg& msg) const {
    // Checks the category first so the formatted line is built only when it will be written.
    if (channel::clientLog().enabled(log::Category::Sml)) {
        trace(rectLine("", msg.ServerHandle, msg.Left, msg.Top, msg.Right, msg.Bottom));
    }
}

void TMsgSml::OnRecvbuffer(std::string_view text) {
    // Exceptions from decoding or processing are logged and dropped, so one bad record never
    // leaves this handler.
    try {
        ProcessRecord(channel::DecodeMessage(text));
    } catch (const std::exception& e) {
        channel::clientLog().write(std::string("[截屏接收消息]Exception:") + e.what());
    } catch (...) {
        channel::clientLog().write("[截屏接收消息]Exception:");
    }
}

void TMsgSml::ProcessRecord(std::string_view bytes) {
    const std::optional<TSmlServerMsg> msg = DecodeSmlServerMsg(bytes);
    // Records that do not decode are ignored without a log line.
    if (!msg) {
        return;
    }
    // A non-empty region is translated using the window's Left and Top; an empty region stays
    // empty in the entry.
    const std::string region =
        msg->Region.empty() ? std::string() : TranslateRgnData(msg->Region, msg->Left, msg->Top);
    processFlags(*msg, region);
    // A title-only record changes no geometry, so the canvas region is not rebuilt for it.
    if (msg->Flags != kFlagTitleOnly) {
        DoClip();
    }
}

bool TMsgSml::barAlive(const TSmlWindowItem& item) const {
    const auto bar = static_cast<std::uint32_t>(item.ClientHandle);
    // Client handle 0 means no bar was created; otherwise the host must still report the bar as
    // existing.
    return bar != 0 && smlHost_.barWindowExists(bar);
}

void TMsgSml::storeGeometry(int index, const TSmlServerMsg& msg, const std::string& region) {
    // Works on a copy and writes it back through Update, so all five geometry fields change
    // together.
    TSmlWindowItem item = list_.Get(index);
    item.Left = msg.Left;
    item.Top = msg.Top;
    item.Right = msg.Right;
    item.Bottom = msg.Bottom;
    item.Region = region;
    list_.Update(index, item);
}

void TMsgSml::processFlags(const TSmlServerMsg& msg, const std::string& region) {
    // 1. Title only.
    if (msg.Flags == kFlagTitleOnly && msg.TopWindow != 0) {
        const std::string title = text_.fromServer(msg.Title);
        trace(std::string(kUnit) + "改变窗口标题：" + title);
        const int index = list_.IndexOfServerHandle(msg.ServerHandle);
        if (index >= 0 && barAlive(list_.Get(index))) {
            try {
                smlHost_.setBarTitle(static_cast<std::uint32_t>(list_.Get(index).ClientHandle),
                                     title);
            } catch (...) {
            }
        }
        return;
    }
    // 2. Created or moved.
    if ((msg.Flags & kFlagCreatedOrMoved) != 0) {
        trace(std::string(kUnit) + "创建窗口,改变窗口位置");
        traceRect(msg);
        const int index = list_.IndexOfServerHandle(msg.ServerHandle);
        // A new window gets its bar before Add, so the stored entry already carries the bar's
        // client handle.
        if (index < 0) {
            if (!msg.Icon.empty()) {
                trace(std::string(kUnit) + "开始图标制作");
            }
            TSmlWindowItem item;
            item.ServerHandle = msg.ServerHandle;
            item.TopWindow = msg.TopWindow;
            item.Icon = msg.Icon;
            item.Region = region;
            item.Left = msg.Left;
            item.Top = msg.Top;
            item.Right = msg.Right;
            item.Bottom = msg.Bottom;
            trace(std::string(kUnit) + "根据需要创建任务栏按钮");
            processBarWindow(item, msg);
            list_.Add(item);
            trace(std::string(kUnit) + "新窗口处理完成");
        } else {
            storeGeometry(index, msg, region);
            const TSmlWindowItem& item = list_.Get(index);
            // Only top-level windows with a live bar get their title refreshed on a move.
            if (item.TopWindow != 0 && barAlive(item)) {
                trace(std::string(kUnit) + "窗口位置大小改变时，设置任务栏标题");
                smlHost_.setBarTitle(static_cast<std::uint32_t>(item.ClientHandle),
                                     text_.fromServer(msg.Title));
            }
        }
    }
    // 3. Destroyed.
    if ((msg.Flags & kFlagDestroyed) != 0) {
        trace(std::string(kUnit) + "销毁窗口");
        trace(handleLine(msg.ServerHandle));
        list_.Delete(list_.IndexOfServerHandle(msg.ServerHandle));
    }
    // 4 and 5. Shown, hidden.
    for (const auto& [flag, what, word] : {std::tuple{kFlagShown, "显示窗口", "show"},
                                           std::tuple{kFlagHidden, "隐藏窗口", "hide"}}) {
        if ((msg.Flags & flag) == 0) {
            continue;
        }
        trace(std::string(kUnit) + what);
        const int index = list_.IndexOfServerHandle(msg.ServerHandle);
        if (index < 0) {
            continue;
        }
        trace("w:" + text_.fromServer(msg.Title) + "," + word);
        // Geometry is stored only for windows that still have a live bar.
        if (barAlive(list_.Get(index))) {
            smlHost_.setBarVisible(static_cast<std::uint32_t>(list_.Get(index).ClientHandle),
                                   flag == kFlagShown);
            storeGeometry(index, msg, region);
        }
    }
    // 6. Icon changed: the taskbar keeps the icon the window was created with.
    if ((msg.Flags & kFlagIconChanged) != 0) {
        trace(std::string(kUnit) + "窗口ICON改变了");
    }
    // 7. Activated.
    if ((msg.Flags & kFlagActivated) != 0) {
        trace(std::string(kUnit) + "窗口激活");
        const int index = list_.IndexOfServerHandle(msg.ServerHandle);
        if (index >= 0 && barAlive(list_.Get(index))) {
            const TSmlWindowItem& item = list_.Get(index);
            // The early return leaves the method, so a record also flagged minimized skips step 8
            // when the bar is already active.
            if (smlHost_.isBarActive(static_cast<std::uint32_t>(item.ClientHandle))) {
                return;
            }
            smlHost_.bringCanvasToFront();
            char line[80];
            std::snprintf(line, sizeof line, "-Client Recv MSG ClientHandle=%llx",
                          static_cast<unsigned long long>(item.ClientHandle));
            trace(line);
        }
    }
    // 8. Minimized.
    if ((msg.Flags & kFlagMinimized) != 0) {
        trace(std::string(kUnit) + "窗口最小化");
        traceRect(msg);
        const int index = list_.IndexOfServerHandle(msg.ServerHandle);
        if (index >= 0) {
            storeGeometry(index, msg, region);
            if (barAlive(list_.Get(index))) {
                // The host receives the minimized window's bar handle when activating the window
                // below it.
                smlHost_.activateWindowBelow(
                    static_cast<std::uint32_t>(list_.Get(index).ClientHandle));
            }
        }
    }
}

void TMsgSml::processBarWindow(TSmlWindowItem& item, const TSmlServerMsg& msg) {
    // No bar for server handle 0, for windows that are not top-level or for popup-menu style;
    // ClientHandle then keeps the item's default.
    if (msg.ServerHandle == 0 || msg.TopWindow == 0 || msg.Style == kPopupMenuStyle) {
        return;
    }
    const std::string title = text_.fromServer(msg.Title);
    trace("[processBarWindow]Title=" + title);
    const std::uint32_t bar = smlHost_.createBarWindow({msg.ServerHandle, title, msg.Icon});
    item.ClientHandle = bar;
    char line[160];
    std::snprintf(
        line, sizeof line,
        "[processBarWindow]Before Create Window: ServerHandle=0x%.4llx,ClientHanlde=0x%.4x",
        static_cast<unsigned long long>(msg.ServerHandle), bar);
    trace(line);
}

void TMsgSml::DoClip() {
    trace("[DoClip]...");
    if (channel::clientLog().enabled(log::Category::Sml)) {
        for (int i = 0; i < list_.Count(); ++i) {
            const TSmlWindowItem& item = list_.Get(i);
            trace(rectLine("Clip...", item.ServerHandle, item.Left, item.Top, item.Right,
                           item.Bottom));
        }
    }
    // The union covers every listed window; with none, or with all shapes empty, the canvas falls
    // back to the whole screen.
    canvasRegion_ = ClipRegion(list_);
    if (canvasRegion_.empty()) {
        canvasRegion_ = geometry::Region(smlHost_.screenRect());
    }
    smlHost_.setCanvasRegion(canvasRegion_, list_.Count());
    // Only the first DoClip writes the init trace line.
    if (firstClip_) {
        trace("[InitMainWindow]...");
        firstClip_ = false;
    }
}

void TMsgSml::sendCommand(std::uint32_t bar, TSmlClientMsg msg) {
    trace("[SetClientToServerBuf]...");
    const int index = list_.IndexOfClientHandle(bar);
    // Events from a bar that is not in the list, or from handle 0, are dropped without sending.
    if (bar == 0 || index < 0) {
        return;
    }
    // The caller leaves ServerHandle as 0; it is filled here from the list entry.
    msg.ServerHandle = list_.Get(index).ServerHandle;
    try {
        trace("[SendBufferToSvr]...");
        SendToServer(channel::EncodeMessage(EncodeSmlClientMsg(msg)));
    } catch (...) {
        list_.Delete(list_.IndexOfServerHandle(msg.ServerHandle));
    }
}

void TMsgSml::DummyWindowCallbackProc(std::uint32_t bar, BarEvent event, std::int32_t word, int x,
                                      int y) {
    const std::string proc(kProc);
    switch (event) {
        case BarEvent::Activate: {
            trace(proc + "WM_ACTIVATE出发了");
            // Low word 1 or 2 sends an activate command carrying the whole word; any other low
            // word is treated as a deactivation at point (x, y).
            const int low = word & 0xFFFF;
            if (low == 1 || low == 2) {
                // The canvas is brought to the front only when the high word is zero.
                if ((static_cast<std::uint32_t>(word) >> 16) == 0) {
                    smlHost_.bringCanvasToFront();
                }
                sendCommand(bar, {0, kCmdActivate, word, 0});
            } else {
                sendCommand(bar, {0, kCmdDeactivate, PackPoint(x, y), 0});
            }
            break;
        }
        case BarEvent::Deactivate:
            trace(proc + "WM_ACTIVATE出发了");
            sendCommand(bar, {0, kCmdDeactivate, PackPoint(x, y), 0});
            break;
        case BarEvent::Close:
            sendCommand(bar, {0, kCmdClose, 0, 0});
            trace(proc + "WM_CLOSE出发了");
            break;
        case BarEvent::Destroyed:
            trace(proc + "WM_DESTROY出发了");
            break;
        case BarEvent::EndSession:
            trace(proc + "WM_ENDSESSION出发了");
            // Ending the session drops every entry, with its bar, through the list's callback.
            list_.Clear();
            break;
        case BarEvent::WindowMenu:
            trace(proc + "WM_AFTERMENUSHOW出发了");
            sendCommand(bar, {0, kCmdWindowMenu, PackPoint(x, y), 0});
            break;
        case BarEvent::ExitMenuLoop:
            sendCommand(bar, {0, kCmdDeactivate, PackPoint(x, y), 0});
            trace(proc + "WM_EXITMENULOOP出发了");
            break;
    }
}

void TMsgSml::WorkAreaChanged(const geometry::Rect& workArea) {
    workArea_ = workArea;
    // The bar handles are collected before any command is sent, because a failed send deletes an
    // entry and would shift the indices of a loop over the list.
    std::vector<std::uint32_t> bars;
    for (int i = 0; i < list_.Count(); ++i) {
        if (barAlive(list_.Get(i))) {
            bars.push_back(static_cast<std::uint32_t>(list_.Get(i).ClientHandle));
        }
    }
    for (std::uint32_t bar : bars) {
        trace(std::string(kProc) + "WM_SETTINGCHANGE出发了");
        // One work-area command goes to the server for each window that has a live bar.
        sendCommand(bar, WorkAreaCommand(0, workArea.left, workArea.top, workArea.right(),
                                         workArea.bottom()));
    }
}

}  // namespace zep::seamless
