// Raster print streams come from the server. The first three bytes choose the colour
// mode and the canvas's reference resolutions; the rest is the stream, interpreted onto
// small canvases. Nothing may crash or write outside a canvas, an error must come with
// a message and no end of job, and memory stays bounded whatever the stream announces.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/rasterjob/rasterstream.h"

namespace {

using namespace zep::rasterjob;

class Host : public IRasterHost {
  public:
    Host(int a, int b) : a_(a), b_(b) {}
    Resolution beginJob(const JobStart&) override {
        if (++jobs > 1) {
            std::abort();
        }
        return {a_, b_};
    }
    PageTarget beginPage(int, int, int) override {
        canvas = std::make_unique<RgbCanvas>(97, 61);
        return {canvas.get(), -3, 2};
    }
    void pageProgress(int, std::uint64_t read, std::uint64_t size) override {
        if (read > size) {
            std::abort();
        }
    }
    void endJob() override { ++ended; }

    int jobs = 0;
    int ended = 0;
    std::unique_ptr<RgbCanvas> canvas;

  private:
    int a_, b_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    ColorParams colors;
    colors.mode = data[0] % 4;
    colors.lower = data[0] / 4;
    colors.upper = 255 - data[1] / 2;
    Host host(1 + data[1] % 64 * 10, 1 + data[2] % 64 * 10);
    const std::string_view stream(reinterpret_cast<const char*>(data) + 3, size - 3);
    RasterInterpreter interpreter(host, colors, stream.size());
    std::string error;
    const bool ok = interpreter.run(stream, error);
    if (ok != (host.ended == 1) || ok == !error.empty() || interpreter.pageWidth() > kMaxPageDots ||
        interpreter.pageHeight() > kMaxPageDots) {
        std::abort();
    }
    return 0;
}
