// Throughput of the channel message codec and the field scrambler, with OpenSSL's
// Base64 block functions timed in the same run as the yardstick. Every figure counts
// the binary bytes (before encoding, after decoding), so ours and OpenSSL's compare
// directly even though our text carries line breaks and OpenSSL's does not.
//
// After the runs the program prints ours / OpenSSL for each size (above 1 means ours
// is faster), taken from the medians when repetitions are asked for.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "common/encoding/channel_base64.h"
#include "common/encoding/scrambler.h"

namespace {

using namespace zep::encoding;

// Returns random bytes of the given size, generated once per size and cached. Seeding with the
// size makes the data identical on every run. The references stay valid because std::map never
// moves its elements. A new map entry starts empty, so the size check decides whether it still
// needs filling.
const std::string& payload(std::size_t size) {
    static std::map<std::size_t, std::string> cache;
    std::string& bytes = cache[size];
    if (bytes.size() != size) {
        std::mt19937 rng(static_cast<unsigned>(size));
        std::uniform_int_distribution<int> byte(0, 255);
        bytes.resize(size);
        for (char& b : bytes) {
            b = static_cast<char>(byte(rng));
        }
    }
    return bytes;
}

std::string withoutLineBreaks(std::string text) {
    std::erase(text, '\r');
    std::erase(text, '\n');
    return text;
}

void BM_ChannelEncode(benchmark::State& state) {
    const std::string& bytes = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChannelBase64Encode(bytes));
    }
    // Counts input bytes, the same figure the OpenSSL run reports, so the two bytes_per_second
    // values compare directly.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslEncodeBlock(benchmark::State& state) {
    const std::string& bytes = payload(static_cast<std::size_t>(state.range(0)));
    // EVP_EncodeBlock writes a terminating NUL beyond the text.
    std::vector<unsigned char> out((bytes.size() + 2) / 3 * 4 + 1);
    for (auto _ : state) {
        const int n =
            EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ChannelDecode(benchmark::State& state) {
    const std::string& bytes = payload(static_cast<std::size_t>(state.range(0)));
    // The text is built once outside the timed loop, so only decoding is measured.
    const std::string text = ChannelBase64Encode(bytes);
    // A failed round trip marks the run as errored, so the recorder drops it and no decode ratio
    // is printed for this size.
    if (ChannelBase64Decode(text) != bytes) {
        state.SkipWithError("decoder does not invert the encoder");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ChannelBase64Decode(text));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslDecodeBlock(benchmark::State& state) {
    const std::string& bytes = payload(static_cast<std::size_t>(state.range(0)));
    // EVP_DecodeBlock is handed one unbroken run of Base64, so CR and LF are taken out of our
    // encoder's output.
    const std::string text = withoutLineBreaks(ChannelBase64Encode(bytes));
    // The text length is a multiple of four, so this gives exactly three bytes per group, padding
    // groups included.
    std::vector<unsigned char> out(text.size() / 4 * 3);
    for (auto _ : state) {
        const int n =
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ScrambleEncode(benchmark::State& state) {
    const std::string& bytes = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScrambleEncode(bytes, ScrambleParams{}));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Random input serves as scrambled text: ScrambleDecode accepts any bytes and does the same work
// per byte whatever their values.
void BM_ScrambleDecode(benchmark::State& state) {
    const std::string& bytes = payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScrambleDecode(bytes, ScrambleParams{}));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// 65536 and 4194304 bytes; printRatio compares against these exact values when labelling its
// lines.
constexpr std::int64_t k64KiB = 64 << 10;
constexpr std::int64_t k4MiB = 4 << 20;

BENCHMARK(BM_ChannelEncode)->Arg(k64KiB)->Arg(k4MiB);
BENCHMARK(BM_OpenSslEncodeBlock)->Arg(k64KiB)->Arg(k4MiB);
BENCHMARK(BM_ChannelDecode)->Arg(k64KiB)->Arg(k4MiB);
BENCHMARK(BM_OpenSslDecodeBlock)->Arg(k64KiB)->Arg(k4MiB);
BENCHMARK(BM_ScrambleEncode)->Arg(k64KiB)->Arg(k4MiB);
BENCHMARK(BM_ScrambleDecode)->Arg(k64KiB)->Arg(k4MiB);

// Passes everything on to the normal display and keeps the bytes/s of each run, so
// that the ratios can be printed once all runs are done.
class RecordingReporter : public benchmark::BenchmarkReporter {
  public:
    // Function name and arguments, as in "BM_ChannelDecode" and "65536".
    using Key = std::pair<std::string, std::string>;

    // The display reporter is not owned and must outlive this object; main keeps both on its
    // stack.
    explicit RecordingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            // Errored runs and runs without a byte count are left out of the ratios but are still
            // passed on for display.
            if (run.error_occurred || it == run.counters.end()) {
                continue;
            }
            // printRatio must build the same key: the args string stored here is later compared
            // with std::to_string of the size.
            const Key name{run.run_name.function_name, run.run_name.args};
            // With repetitions, the library also reports aggregates. Only the median aggregate is
            // kept, and each plain run becomes a sample.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") {
                    medians_[name] = it->second.value;
                }
            } else {
                samples_[name].push_back(it->second.value);
            }
        }
        display_->ReportRuns(runs);
    }

    void Finalize() override { display_->Finalize(); }

    // Median bytes/s of a benchmark, 0 when it did not run.
    double rate(const Key& name) const {
        // A reported median wins; otherwise the median of the recorded samples is computed.
        if (const auto it = medians_.find(name); it != medians_.end()) {
            return it->second;
        }
        const auto it = samples_.find(name);
        if (it == samples_.end() || it->second.empty()) {
            return 0;
        }
        std::vector<double> values = it->second;
        std::sort(values.begin(), values.end());
        // For an even count this takes the upper of the two middle values, for example index 2 of
        // four sorted samples; a single run is its own median.
        return values[values.size() / 2];
    }

  private:
    benchmark::BenchmarkReporter* display_;
    std::map<Key, double> medians_;
    std::map<Key, std::vector<double>> samples_;
};

void printRatio(const RecordingReporter& recorder, const char* what, const std::string& ours,
                const std::string& theirs, std::int64_t size) {
    const std::string arg = std::to_string(size);
    // The key pairs the function name with the size string, matching what ReportRuns stored.
    const double a = recorder.rate({ours, arg});
    const double b = recorder.rate({theirs, arg});
    // Either benchmark was filtered out or failed, so there is nothing to compare.
    if (a <= 0 || b <= 0) {
        return;
    }
    std::printf("ratio %-6s %7s  ours/OpenSSL = %.2f  (%.0f MB/s vs %.0f MB/s)\n", what,
                size == k64KiB ? "64KiB" : "4MiB", a / b, a / 1e6, b / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Flags the library did not consume make the program exit with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::ConsoleReporter console(benchmark::ConsoleReporter::OO_Tabular);
    RecordingReporter recorder(&console);
    // Every registered benchmark that passes the filter runs through the recorder, which forwards
    // each report to the console table.
    benchmark::RunSpecifiedBenchmarks(&recorder);
    // Flushes stdout so that the ratio lines follow the table.
    std::fflush(stdout);
    // Ratios are printed for the Base64 pairs only; the scrambler runs have no OpenSSL
    // counterpart.
    for (const std::int64_t size : {k64KiB, k4MiB}) {
        printRatio(recorder, "decode", "BM_ChannelDecode", "BM_OpenSslDecodeBlock", size);
        printRatio(recorder, "encode", "BM_ChannelEncode", "BM_OpenSslEncodeBlock", size);
    }
    benchmark::Shutdown();
    return 0;
}
