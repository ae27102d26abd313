// The shared-directory transfer end to end: the farm simulator's demo file manager
// drives the channel against headless ZepClient and its shared-directory library, with
// a temporary folder shared as drive C. Files of the sizes around the block size, and
// one of 50 MB, go both ways and come back with the same checksums; nothing outside
// the shared folder is reached; malformed requests get the answers they must.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "client/tests/clientfixture.h"
#include "common/dirlink/frame.h"
#include "common/encoding/md5.h"

namespace zep::client::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr int kShellStarted = 0x4001;

// A missing file opens as a failed stream whose iterators start equal, so this returns an empty
// string; the log is polled this way before it exists.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Bytes from a linear congruential sequence, the same for the same seed: the char cast keeps bits
// 23 to 30 of each step. With seed 1, x becomes 1103527590, and shifting that right by 23 gives
// 131, which is the first byte.
std::string pattern(std::size_t n, std::uint32_t seed) {
    std::string bytes(n, '\0');
    std::uint32_t x = seed;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    return bytes;
}

// Lowercase hex, two digits per byte with the high nibble first; for example, byte 0xEE becomes
// "ee". The raw commands take this form, and the replies in the log are compared against it.
std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

constexpr const char* kFarm = R"([Farm]
Name=Test farm
AuthType=0
CodePage=936

[Profile]
Server_Name=SRV1
Login_User=farmuser
Login_PassWord=FarmPw1
Login_domain=CORP
Screen_FULL=3
Redirect_drive=1

[User:alice]
Password=Secret99

[App:APP01]
Name=Notepad
)";

// A shared folder (drive C), a server disk, a session whose demo file manager runs
// `script`; the file manager's log once it is done (empty when it never finished).
struct Session {
    // Declared before share and local because members are initialised in declaration order, and
    // both paths are built from dir.path().
    zep::testing::TempDir dir;
    fs::path share = dir.path() / "share";
    fs::path local = dir.path() / "server";  // the server's own disk

    // Points the client's settings at drive C and exports ZEP_SETTINGS_DIR for the whole process
    // until the destructor unsets it, so two Sessions must not overlap.
    Session() {
        const fs::path settings = dir.path() / "settings";
        fs::create_directories(share / "docs");
        fs::create_directories(local);
        fs::create_directories(settings);
        std::ofstream(settings / "ZepClient.ini")
            << "[ZepClient]\r\nTimeOut=3000\r\n[Local Property]\r\nAnsiCodePage=936\r\n"
            << "SharedFolder=" << share.string() << "\r\n";
        setenv("ZEP_SETTINGS_DIR", settings.c_str(), 1);
    }
    ~Session() { unsetenv("ZEP_SETTINGS_DIR"); }

    // Writes the script and a scenario of logon then transfer, starts the simulator and the
    // client, and polls the log for up to 240 s. Whatever the log holds at the deadline is
    // returned. The text is empty only when the profile or the shell start failed.
    std::string run(const std::string& script) {
        const fs::path transfer = dir.path() / "transfer.txt";
        std::ofstream(transfer) << script;
        const fs::path log = dir.path() / "transfer.log";
        const fs::path scenario = dir.path() / "scenario.txt";
        std::ofstream(scenario) << "logon\ntransfer " << transfer.string() << " " << log.string()
                                << "\n";

        FarmSim sim(dir, kFarm, {"--scenario", scenario.string()});
        const fs::path profile = sim.launchProfile("APP01", "alice", "Secret99");
        if (profile.empty()) {
            ADD_FAILURE() << "no launch profile";
            return {};
        }
        ClientProcess client({"--accept-new-certificate", profile.string()});
        if (!client.waitForEvent(kShellStarted)) {
            ADD_FAILURE() << "the shell did not start";
            return {};
        }

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
        std::string text;
        while (std::chrono::steady_clock::now() < deadline) {
            text = readAll(log);
            // The leading newline makes the check match only a whole "done" line that follows
            // earlier output.
            if (text.find("\ndone\n") != std::string::npos) {
                break;
            }
            // The client's output is read all along: a client whose output pipe is full
            // stops in the write and answers nothing more.
            client.readFor(std::chrono::milliseconds(100));
        }
        ClientRun run;
        client.finish(SIGTERM, run);
        return text;
    }
};

TEST(ClientDirLinkTest, FilesGoBothWaysWholeAndNothingLeavesTheSharedFolder) {
    Session session;
    const fs::path& share = session.share;
    const fs::path& local = session.local;
    const zep::testing::TempDir& dir = session.dir;
    // A symlink inside the share leads to a folder outside it; the exists, size and rm checks
    // below must not reach through it.
    fs::create_directories(dir.path() / "outside");
    std::ofstream(dir.path() / "outside" / "secret") << "secret";
    fs::create_symlink(dir.path() / "outside", share / "out");
    std::ofstream(share / "docs" / "note.txt") << "note";

    // std::map iterates in key order (s0, s1, s16383, s16384, s16385, s1m, s50m), so s0 gets seeds
    // 1 and 2, s1 gets 3 and 4, and so on. Each down file differs from its up file, so crossed
    // copies fail the comparisons.
    const std::map<std::string, std::size_t> sizes = {
        {"s0", 0},         {"s1", 1},         {"s16383", 16383},    {"s16384", 16384},
        {"s16385", 16385}, {"s1m", 1u << 20}, {"s50m", 50'000'000},
    };
    std::ostringstream script;
    script << "list _mycomputer_\nlist C:\\\n";
    std::uint32_t seed = 1;
    for (const auto& [name, size] : sizes) {
        const std::string down = pattern(size, seed++);
        const std::string up = pattern(size, seed++);
        std::ofstream(share / (name + ".down"), std::ios::binary) << down;
        std::ofstream(local / (name + ".up"), std::ios::binary) << up;
        // Downloads land on the server disk as .got; uploads go into C:\docs, which the count
        // command checks later.
        script << "download C:\\" << name << ".down " << (local / (name + ".got")).string() << "\n";
        script << "upload " << (local / (name + ".up")).string() << " C:\\docs\\" << name
               << ".up\n";
    }
    // Malformed: a bad trailer comes back unchanged; a short request gets no reply, so
    // the echo after it is the next answer.
    std::string badTrailer = dirlink::requestFrame(3, "\x04\0\0\0C:\\d"s);
    // Only the last byte of a valid frame is replaced; the reply must be these exact bytes.
    badTrailer.back() = 0x0E;
    const std::string echo = dirlink::requestFrame(11, "after");
    // raw-noreply expects no answer, so the next raw line's reply must be the echo frame's own
    // bytes and not something left over from the short request.
    script << "raw " << hexOf(badTrailer) << "\n"
           << "raw-noreply " << hexOf("\x3f\xee\x04\0\x0c\0\0\0"s) << "\n"
           << "raw " << hexOf(echo) << "\n"
           << "exists C:\\..\\..\\etc\\passwd\n"
           << "exists C:\\out\\secret\n"
           << "size C:\\out\\secret\n"
           << "rm C:\\out\\secret\n"
           << "mkdir C:\\made\nrename C:\\made C:\\renamed\nisdir C:\\renamed\n"
           << "parent C:\\docs\nparent C:\\\ncount C:\\docs\n"
           << "pack C:\\docs.zip C:\\docs\nunpack C:\\docs.zip C:\\renamed\n"
           << "rmdir C:\\renamed\n";
    const std::string text = session.run(script.str());
    ASSERT_NE(text.find("\ndone\n"), std::string::npos) << text;

    // Lines that share their first two words are joined with no separator. A download is keyed as
    // "download C:\name.down" and an upload by its local path.
    std::map<std::string, std::string> lines;  // by first two words
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string a, b;
        words >> a >> b;
        lines[a + " " + b] += line;
    }
    EXPECT_NE(lines["list _mycomputer_"].find("n=1 share (C:)"), std::string::npos) << text;
    EXPECT_NE(lines["list C:\\"].find("docs"), std::string::npos);
    EXPECT_EQ(lines["list C:\\"].find("secret"), std::string::npos);
    for (const auto& [name, size] : sizes) {
        const std::string down = readAll(share / (name + ".down"));
        const std::string up = readAll(local / (name + ".up"));
        EXPECT_EQ(readAll(local / (name + ".got")), down) << name;
        EXPECT_EQ(readAll(share / "docs" / (name + ".up")), up) << name;
        // bytes and md5 come from the file manager's log line, so the transfer count and checksum
        // are checked as well as the file contents.
        EXPECT_NE(lines["download C:\\" + name + ".down"].find("bytes=" + std::to_string(size) +
                                                               " md5=" + encoding::Md5Hex(down)),
                  std::string::npos)
            << name;
        EXPECT_NE(lines["upload " + (local / (name + ".up")).string()].find("ok=true"),
                  std::string::npos)
            << name;
    }
    EXPECT_NE(text.find("raw reply=" + hexOf(badTrailer) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("raw reply=" + hexOf(echo) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("exists C:\\..\\..\\etc\\passwd false"), std::string::npos);
    EXPECT_NE(text.find("exists C:\\out\\secret false"), std::string::npos);
    // An unreachable file reports size 0 rather than its real 6 bytes.
    EXPECT_NE(text.find("size C:\\out\\secret 0"), std::string::npos);
    EXPECT_NE(text.find("rm C:\\out\\secret false"), std::string::npos);
    // The rm answered false, and the file outside keeps its contents.
    EXPECT_EQ(readAll(dir.path() / "outside" / "secret"), "secret");
    EXPECT_NE(text.find("rename C:\\made C:\\renamed true"), std::string::npos);
    EXPECT_NE(text.find("parent C:\\docs C:\\\n"), std::string::npos);
    EXPECT_NE(text.find("parent C:\\ _mycomputer_"), std::string::npos);
    // 8 is note.txt plus the seven uploaded .up files; docs.zip is packed into C:\, so it is not
    // counted.
    EXPECT_NE(text.find("count C:\\docs files=8"), std::string::npos);
    EXPECT_NE(text.find("pack C:\\docs.zip C:\\docs true"), std::string::npos);
    EXPECT_NE(text.find("unpack C:\\docs.zip C:\\renamed true"), std::string::npos);
    EXPECT_NE(text.find("rmdir C:\\renamed true"), std::string::npos);
}

// Not a test: the throughput figures for scripts/bench-dirlink. Download and upload
// of 50 MB over the channel, beside the raw channel byte rate (the same bytes as plain
// channel messages) and the protocol's bound (16 KiB per measured round trip).
TEST(ClientDirLinkTest, DISABLED_Throughput) {
    Session session;
    constexpr std::size_t kBytes = 50'000'000;
    std::ofstream(session.share / "big.down", std::ios::binary) << pattern(kBytes, 7);
    std::ofstream(session.local / "big.up", std::ios::binary) << pattern(kBytes, 8);
    // Pings are taken before and after the transfers, and blast sends the same byte count as plain
    // channel messages.
    const std::string text = session.run(
        "ping 200\ndownload C:\\big.down -\nupload " + (session.local / "big.up").string() +
        " C:\\big.up\nping 200\nblast " + std::to_string(kBytes) + "\n");
    ASSERT_NE(text.find("\ndone\n"), std::string::npos) << text;
    // Finds the first line starting with start at or after from and parses the number after the
    // following " ms=". It returns -1 when there is no such line.
    auto msOf = [&](const std::string& start, std::size_t from = 0) {
        const std::size_t line = text.find(start, from);
        const std::size_t ms = text.find(" ms=", line);
        return line == std::string::npos ? -1.0 : std::stod(text.substr(ms + 4));
    };
    // Each ping line gives the total for 200 round trips, so the two totals divided by 400 give
    // the mean in ms. The second search starts one character past the first match.
    const double rtt = (msOf("ping n=200") + msOf("ping n=200", text.find("ping n=200") + 1)) / 400;
    const double mb = static_cast<double>(kBytes) / 1e6;
    // 50 MB over the measured seconds; a blast of 500 ms gives 100 MB/s.
    const double raw = mb / (msOf("blast ") / 1000);
    const double down = mb / (msOf("download ") / 1000);
    const double up = mb / (msOf("upload ") / 1000);
    // One 16 KiB block per round trip: an rtt of 0.1 ms gives 0.016384 MB / 0.0001 s = 163.84
    // MB/s.
    const double bound = 16384 / 1e6 / (rtt / 1000);
    std::printf("dirlink: round trip %.3f ms; protocol bound %.1f MB/s; raw channel %.1f MB/s\n",
                rtt, bound, raw);
    // A ratio near 1 means the transfer runs at the one-block-per-round-trip rate.
    std::printf(
        "dirlink: download %.1f MB/s (bound/download %.2fx); upload %.1f MB/s "
        "(bound/upload %.2fx)\n",
        down, bound / down, up, bound / up);
}
}  // namespace
}  // namespace zep::client::testing
