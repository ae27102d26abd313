// Shell records through the channel codec and the session window's dispatcher:
// records per second for encoding a client event to its message text, decoding a
// server text back to its record, and a whole received message from the dispatcher to
// the session-state handler (the path every shell event takes on the UI thread).

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/channel/dispatch.h"
#include "common/channel/families.h"
#include "common/channel/message.h"
#include "common/channel/shell.h"
#include "common/geometry/rect.h"

namespace {

using namespace zep::channel;

class NullHost : public IChannelHost, public IShellHost {
  public:
    void OnChannelSendData(std::string_view, std::string_view data) override {
        benchmark::DoNotOptimize(data.data());
    }
    void postSessionEvent(std::uint16_t code, std::int32_t, std::int32_t) override {
        benchmark::DoNotOptimize(code);
    }
    std::uint32_t canvasHandle() const override { return 1; }
    bool seamlessMode() const override { return true; }
    std::optional<NotificationArea> notificationArea() const override { return std::nullopt; }
    zep::geometry::Rect workArea() const override { return {0, 0, 1920, 1040}; }
    void positionImeWindow(const PackedRect&) override {}
};

TShellClientMsg startRequest() {
    TShellClientMsg msg;
    msg.EventId = event::StartApp;
    msg.Text1 = "APP00000042";
    msg.Text2 = "\\\\tsclient\\C\\Documents\\quarterly report.xlsx";
    return msg;
}

void BM_EncodeShellClientText(benchmark::State& state) {
    const TShellClientMsg msg = startRequest();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ShellClientMsgText(msg));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeShellClientText);

void BM_DecodeShellServerText(benchmark::State& state) {
    TShellServerMsg msg;
    msg.EventId = event::AppLoaded;
    msg.Text = "Notepad";
    const std::string text = ShellServerMsgText(msg);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseShellServerText(text));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeShellServerText);

void BM_SendStartRequest(benchmark::State& state) {
    NullHost host;
    TMsgShell shell(host, host, 936);
    for (auto _ : state) {
        benchmark::DoNotOptimize(shell.SendStartApp("APP00000042", "\\\\tsclient\\C\\a.txt", 0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendStartRequest);

// Range 0: the shell event arrives; 1: a tag no handler takes; 2: a desktop query,
// answered with two records from within the dispatch.
void BM_DispatchShellEvent(benchmark::State& state) {
    NullHost host;
    ChannelHandlers handlers(host, host, 936, HandlerRules{true, true});
    TShellServerMsg msg;
    msg.EventId = state.range(0) == 2 ? event::DesktopQuery : event::AppShown;
    std::string text = ShellServerMsgText(msg);
    if (state.range(0) == 1) {
        text.replace(0, 4, "XXXX");
    }
    for (auto _ : state) {
        handlers.DispatchChannelData(kChannelCSML, text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DispatchShellEvent)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
