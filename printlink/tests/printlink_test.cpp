// The print link as ZepClient uses it: loaded with dlopen, fed channel messages
// through the receive function it hands out, writing real files and starting the
// stand-in ZepPrintHost that lives in this test's program folder.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/encoding/channel_base64.h"
#include "common/link/zeplink.h"
#include "common/print/jobrecord.h"
#include "platform/base/paths.h"
#include "printlink/CCPrintMain.h"
#include "testing/tempdir.h"

namespace fs = std::filesystem;

namespace zep::printlink {
namespace {

using namespace std::string_literals;

// A channel name and the text sent on it, handed to the receive function as UTF-16 units and as
// bytes.
struct Message {
    std::u16string channel;
    std::string text;
};

// Builds one CSML message: a print job record (announced total, file name, state, data) turned
// into channel text by ChannelBase64Encode.
Message job(std::int32_t total, std::string_view name, std::int32_t state, std::string_view data) {
    return {u"CSML",
            encoding::ChannelBase64Encode(print::writePrintJobRecord(total, name, state, 7, data))};
}

// Bytes that do not repeat: i*7 alone cycles every 256 bytes, and adding i>>11 shifts the cycle
// every 2048 bytes, so byte 2048 is 1 where byte 0 is 0, and a chunk written in the wrong place
// changes the file.
std::string pattern(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i * 7 + (i >> 11));
    }
    return bytes;
}

// The messages of one job: paper description, then chunks 0, 1..., 2.
std::vector<Message> chunkedJob(std::string_view name, std::string_view paper,
                                const std::string& bytes, std::size_t chunk) {
    // The first message announces the full size and carries the paper description in state 4; each
    // chunk message announces 0.
    std::vector<Message> messages{job(static_cast<std::int32_t>(bytes.size()), name, 4, paper)};
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        // The first chunk is state 0, the one that reaches the end is state 2, the rest are 1: for
        // "twotwo" in chunks of 4 that is "twot" in state 0, then "wo" in state 2. A job that fits
        // in one chunk sends only state 0.
        const int state = at == 0 ? 0 : (at + chunk >= bytes.size() ? 2 : 1);
        messages.push_back(job(0, name, state, std::string_view(bytes).substr(at, chunk)));
    }
    return messages;
}

// Counts matches that may overlap, since each search restarts one byte after the last hit, so
// "\n\n\n" holds two "\n\n".
std::size_t countOf(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// The stand-in's records: one argument vector per start, sorted (starts are detached
// and may finish in any order).
std::vector<std::string> hostStarts(const fs::path& record, std::size_t expected) {
    // Waits for the detached starts to write their records; a lost start fails below.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        text = fs::exists(record) ? testing::readFile(record) : "";
        // Each start ends its record with an empty line and so adds one "\n\n"; with expected 0
        // the file is read once, without waiting.
        if (countOf(text, "\n\n") >= expected) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::vector<std::string> starts;
    // Splits the record at the empty lines; each piece is one start's arguments joined by
    // newlines.
    for (std::size_t at = 0, end; (end = text.find("\n\n", at)) != std::string::npos;
         at = end + 2) {
        starts.push_back(text.substr(at, end - at));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Maps each file name to its contents; a folder that was never made gives an empty map, the same
// as an empty folder.
std::map<std::string, std::string> filesIn(const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (fs::exists(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            files[entry.path().filename().string()] = testing::readFile(entry.path());
        }
    }
    return files;
}

// Points TMPDIR (where the job folder goes) at a folder for one scope.
class TmpdirScope {
  public:
    // Saves the current TMPDIR and overrides it for the lifetime of the object.
    explicit TmpdirScope(const fs::path& dir) : saved_(std::getenv("TMPDIR")) {
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    // Puts the saved value back by setting it again.
    ~TmpdirScope() { ::setenv("TMPDIR", saved_.c_str(), 1); }

  private:
    std::string saved_;
};

// An empty send function for the entry, which refuses a null one.
void sendNothing(const char16_t*, uint32_t, const char16_t*, uint32_t) {}

// The library, loaded once per process as in ZepClient, with its debug log on.
class LoadedPrintLink : public ::testing::Test {
  protected:
    // debug.ini is written before dlopen, so the entry, which starts the debug log, finds every
    // ZepPrintLink category on. The single load is shared by all tests in the suite, because a
    // second load is refused.
    static void SetUpTestSuite() {
        fs::create_directories(platform::configDir());
        testing::writeFile(platform::configDir() / "debug.ini", "[Debug]\nZepPrintLink=ALL\n");
        handle_ = ::dlopen(ZEP_PRINTLINK_SO, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << ::dlerror();
        entry_ =
            reinterpret_cast<decltype(&ZepPrintLinkLoad)>(::dlsym(handle_, "ZepPrintLinkLoad"));
        ASSERT_NE(entry_, nullptr);
        // Loads with no host window; the entry writes its receive function into receive_.
        ASSERT_EQ(entry_(nullptr, &sendNothing, &receive_), 0);
        ASSERT_NE(receive_, nullptr);
    }

    // The loaded library's log under the state folder; tests compare only the text added during
    // their own run.
    static fs::path logFile() { return platform::stateDir() / "ZepPrintLinkDll.log"; }
    static std::string logText() {
        return fs::exists(logFile()) ? testing::readFile(logFile()) : std::string();
    }
    // Passes the channel length in UTF-16 units and the text length in bytes; the sender is null,
    // and the receive function ignores it.
    static void send(const Message& m) {
        receive_(nullptr, m.channel.data(), static_cast<uint32_t>(m.channel.size()), m.text.data(),
                 static_cast<uint32_t>(m.text.size()));
    }

    static inline void* handle_ = nullptr;
    static inline decltype(&ZepPrintLinkLoad) entry_ = nullptr;
    static inline ZepLinkReceive receive_ = nullptr;
};

// A second load is refused with -1 whether or not a cell is given, and the cell is left untouched.
// The library exports no other link entry, and the first load logged CCLoad.
TEST_F(LoadedPrintLink, EntryExportsAloneAndLoadsOnce) {
    ZepLinkReceive cell = nullptr;
    EXPECT_EQ(entry_(nullptr, &sendNothing, &cell), -1);
    EXPECT_EQ(entry_(nullptr, &sendNothing, nullptr), -1);
    EXPECT_EQ(cell, nullptr);
    EXPECT_EQ(::dlsym(handle_, "ZepDirLinkLoad"), nullptr);
    EXPECT_NE(logText().find("CCLoad"), std::string::npos);
}

TEST_F(LoadedPrintLink, JobsArriveAsFilesAndStartThePrintService) {
    struct Scenario {
        const char* what;
        std::vector<Message> messages;
        std::map<std::string, std::string> files;  // left in the job folder
        std::vector<std::string> starts;           // "{dir}" is the job folder
        std::vector<std::string> logged;           // lines the log must hold
    };
    // 7,340,032 bytes in 60,000-byte chunks make 123 chunk messages, the last one 20,032 bytes
    // long.
    const std::string big = pattern(7340032);
    std::vector<Message> large = chunkedJob("big.pdf", "A4;portrait", big, 60000);
    // A state 5 message with no data goes ahead of the job, and the file must still hold exactly
    // the chunks.
    large.insert(large.begin(), job(0, "big.pdf", 5, ""));

    // Two jobs under one name: the first sends all its data, "one", in a single state 3 message,
    // the second sends it in chunks, and the second file must be named same-1.pdf.
    std::vector<Message> twoJobs{job(3, "same.pdf", 4, "p1"), job(0, "same.pdf", 3, "one")};
    for (const Message& m : chunkedJob("same.pdf", "p2", "twotwo", 4)) {
        twoJobs.push_back(m);
    }
    // A valid record, sent below cut short to 41 bytes and lengthened by one byte; neither copy
    // may reach the file.
    const std::string record = print::writePrintJobRecord(0, "j.prn", 1, 7, "zz");
    // 21 characters, expected to be kept whole as the file name.
    const std::string name21 = "abcdefghij0123456789Z";

    // For the large job the logged appends add up to the whole file: 3,180,000 bytes (53 chunks)
    // twice, plus 980,032, is 7,340,032.
    const Scenario scenarios[] = {
        {"7,340,032 bytes in 60,000-byte chunks",
         large,
         {{"big.pdf", big}},
         {"A4,portrait;{dir}/big.pdf"},
         {"append 3180000 bytes", "append 980032 bytes"}},
        {"two jobs in a row under one name",
         twoJobs,
         {{"same.pdf", "one"}, {"same-1.pdf", "twotwo"}},
         {"p1;{dir}/same.pdf", "p2;{dir}/same-1.pdf"},
         {}},
        {"states outside the table",
         {job(6, "x.prn", 4, "B5"), job(0, "x.prn", 0, "ab"), job(0, "x.prn", -5, "cd"),
          job(0, "x.prn", 8, "ef")},
         {{"x.prn", "abcdef"}},
         {"B5;{dir}/x.prn"},
         {"state=-5", "state=8"}},
        {"short, mislengthed and foreign messages dropped",
         {job(3, "j.prn", 4, "P"),
          job(0, "j.prn", 0, "ab"),
          {u"CSML", encoding::ChannelBase64Encode(record.substr(0, 41))},
          {u"CSML", encoding::ChannelBase64Encode(record + "!")},
          {u"CSMT", job(1, "other.pdf", 3, "o").text},
          {u"CSM", job(1, "other.pdf", 3, "o").text},
          job(0, "j.prn", 2, "c")},
         {{"j.prn", "abc"}},
         {"P;{dir}/j.prn"},
         {"print file ERR ServerMsg.BufLen=2, NewStream.Size=45"}},
        {"names with a path or filling the field",
         {job(1, "..\\..\\up.pdf", 4, "A5"), job(0, "..\\..\\up.pdf", 3, "u"),
          job(1, name21, 4, "A5"), job(0, name21, 3, "v")},
         {{"up.pdf", "u"}, {name21, "v"}},
         {"A5;{dir}/" + name21, "A5;{dir}/up.pdf"},
         {}},
        {"growth past the announced size",
         {job(3, "g.pdf", 4, "A4"), job(0, "g.pdf", 0, "ab"), job(0, "g.pdf", 2, "cd")},
         {},
         {},
         {"EXCEPTION:the job grew past 3 bytes"}},
    };

    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.what);
        testing::TempDir tmp;
        const TmpdirScope scope(tmp.path());
        const fs::path record = tmp / "starts";
        ::setenv("ZEP_TEST_PRINTHOST_RECORD", record.c_str(), 1);
        // The log is shared by every scenario, so only the text added after this size is checked.
        const std::size_t logBefore = logText().size();

        for (const Message& m : s.messages) {
            send(m);
        }

        const std::string logged = logText().substr(logBefore);
        // Files are compared as soon as the last send returns, with no waiting, unlike the
        // detached starts that hostStarts waits for.
        EXPECT_EQ(filesIn(tmp / "vpdf"), s.files);
        std::vector<std::string> starts;
        for (std::string start : s.starts) {
            // Puts this scenario's job folder in place of "{dir}", which each expected start holds
            // once.
            start.replace(start.find("{dir}"), 5, (tmp / "vpdf").string());
            starts.push_back(start);
        }
        // Sorted to match hostStarts, which sorts the records it reads.
        std::sort(starts.begin(), starts.end());
        // One "Call ZepPrintHost" per expected start, so an extra or missing start shows in the
        // log as well as in the record.
        EXPECT_EQ(countOf(logged, "Call ZepPrintHost"), starts.size());
        EXPECT_EQ(hostStarts(record, starts.size()), starts);
        for (const std::string& line : s.logged) {
            EXPECT_NE(logged.find(line), std::string::npos) << line;
        }
        // Only the large scenario leaves big.pdf; its 123 chunks must reach the file in exactly
        // three appends.
        if (s.files.count("big.pdf") != 0) {
            EXPECT_EQ(countOf(logged, "[FOnRecvbuffer]append "), 3u);
        }
    }
}

// Builds the link directly over an empty programs folder, so there is no ZepPrintHost to start.
TEST(PrintLink, AMissingPrintServiceLeavesTheJobFile) {
    testing::TempDir tmp;
    const TmpdirScope scope(tmp.path());
    fs::create_directory(tmp / "programs");
    log::DebugLog log(log::Deliverable::ZepPrintLink);
    log.start(tmp / "link.log", "");  // every category off: the failure is still written
    {
        // No progress view; the link is destroyed at the closing brace, and its job file must
        // outlive it.
        TPrintLink link(tmp / "programs", 936, log, nullptr);
        link.OnRecvbuffer(u"CSML", job(1, "kept.pdf", 4, "A4").text);
        link.OnRecvbuffer(u"CSML", job(0, "kept.pdf", 3, "k").text);
    }
    // The completed file stays in the job folder although the print service could not be started.
    EXPECT_EQ(testing::readFile(tmp / "vpdf" / "kept.pdf"), "k");
    const std::string logged = testing::readFile(tmp / "link.log");
    EXPECT_NE(logged.find("[FOnRecvbuffer]EXCEPTION:"), std::string::npos) << logged;
    EXPECT_NE(logged.find("ZepPrintHost"), std::string::npos) << logged;
}

}  // namespace
}  // namespace zep::printlink
