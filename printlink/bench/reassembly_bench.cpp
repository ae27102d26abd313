// Reassembly of a 100 MB print job to disk through the print link's receive path (the
// channel's Base64 texts decoded, the records read, the data gathered and appended to
// the job file in the job folder), against `dd bs=3M conv=fsync` writing the same bytes
// into the same folder. Our side syncs the job file once after the last message, so
// both sides end with the data on disk. Rounds alternate between the two; the medians
// are compared (target: at least 0.8 of dd's throughput).
//
// The folder is ZEP_BENCH_DIR when set, else "reassembly-work" beside this program
// (a disk folder, not a memory file system, is what the figure is about). Arguments
// are ignored (scripts/bench passes the benchmark library's options to every program).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/log/UnitDebug.h"
#include "common/print/jobrecord.h"
#include "printlink/CCPrintMain.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kJobBytes = 100u * 1000u * 1000u;
constexpr int kRounds = 5;

double seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool fsyncFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// One job through the receive path, synced; seconds.
double reassemble(zep::printlink::TPrintLink& link, const std::vector<std::string>& messages,
                  const fs::path& folder) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& text : messages) {
        link.OnRecvbuffer(u"CSML", text);
    }
    if (!fsyncFile(folder / "bench.job")) {
        std::fprintf(stderr, "reassembly_bench: the job file is missing\n");
        std::exit(1);
    }
    return seconds(std::chrono::steady_clock::now() - start);
}

// dd from the (cached) source into the folder; seconds.
double ddWrite(const fs::path& source, const fs::path& target) {
    const std::string in = "if=" + source.string();
    const std::string out = "of=" + target.string();
    std::vector<char*> argv{const_cast<char*>("dd"),
                            const_cast<char*>(in.c_str()),
                            const_cast<char*>(out.c_str()),
                            const_cast<char*>("bs=3M"),
                            const_cast<char*>("conv=fsync"),
                            const_cast<char*>("status=none"),
                            nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "dd", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "reassembly_bench: dd cannot be started\n");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double taken = seconds(std::chrono::steady_clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "reassembly_bench: dd failed\n");
        std::exit(1);
    }
    return taken;
}

}  // namespace

int main(int /*argc*/, char** argv) {
    const char* dir = std::getenv("ZEP_BENCH_DIR");
    const fs::path work = dir != nullptr && *dir != '\0'
                              ? fs::path(dir)
                              : fs::absolute(argv[0]).parent_path() / "reassembly-work";
    fs::remove_all(work);
    fs::create_directories(work);
    // The job folder is "$TMPDIR/vpdf"; dd writes beside the job file.
    ::setenv("TMPDIR", work.c_str(), 1);
    const fs::path folder = work / "vpdf";

    std::string bytes(kJobBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    const std::vector<std::string> messages =
        zep::print::printJobMessages(bytes, "bench.job", "0,1,1,0,1,9,2100,2970,", 1, false);
    const fs::path source = work / "source.bin";
    std::ofstream(source, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.clear();
    bytes.shrink_to_fit();

    zep::log::DebugLog log(zep::log::Deliverable::ZepPrintLink);  // not started: silent
    // No ZepPrintHost in the work folder: a finished job only writes the (silent) log.
    zep::printlink::TPrintLink link(work, 1252, log, nullptr);

    std::vector<double> ours;
    std::vector<double> dd;
    for (int round = 0; round < kRounds; ++round) {
        fs::create_directories(folder);
        if (round % 2 == 0) {
            ours.push_back(reassemble(link, messages, folder));
            dd.push_back(ddWrite(source, folder / "dd.out"));
        } else {
            dd.push_back(ddWrite(source, folder / "dd.out"));
            ours.push_back(reassemble(link, messages, folder));
        }
        fs::remove_all(folder);
    }
    const double mb = static_cast<double>(kJobBytes) / 1e6;
    const double oursS = median(ours);
    const double ddS = median(dd);
    std::printf("reassembly of a %.0f MB job (%zu messages), %d rounds, medians:\n", mb,
                messages.size(), kRounds);
    std::printf("  print link receive path + fsync  %8.3f s  %8.1f MB/s\n", oursS, mb / oursS);
    std::printf("  dd bs=3M conv=fsync              %8.3f s  %8.1f MB/s\n", ddS, mb / ddS);
    std::printf("  ratio (ours / dd)                %8.2f    (target >= 0.80)\n", ddS / oursS);
    fs::remove_all(work);
    return 0;
}
