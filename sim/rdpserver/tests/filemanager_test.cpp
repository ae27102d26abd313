// The demo file manager against the client's shared-directory code in the same process
// (no connection): its requests, its reading of the two-message replies, its log; and
// the record file's hex form of binary messages.

#include "sim/rdpserver/filemanager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <fstream>

#include "common/codepage/codepage.h"
#include "common/dirlink/transdata.h"
#include "common/encoding/md5.h"
#include "platform/files/filemanagelocal.h"
#include "sim/rdpserver/recorder.h"

namespace zep::sim::rdp {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(DemoFileManager, RunsAScriptAgainstTheSharedDirectoryCode) {
    // Uses a per-process directory, cleared first, so concurrent test runs do not share files.
    const fs::path base = fs::temp_directory_path() / ("zep-fm-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "share");
    fs::create_directories(base / "home");
    // 40000 bytes of 'd', later compared whole and by MD5.
    const std::string data(40000, 'd');
    std::ofstream(base / "share" / "a.bin", std::ios::binary) << data;
    std::ofstream(base / "up.bin", std::ios::binary) << "uploaded";
    platform::DriveOptions options;
    options.sharedFolder = base / "share";
    options.home = base / "home";
    platform::files::TFileManageLocal files(platform::DriveMap(options, "", nullptr), nullptr);
    dirlink::TTransData trans(files, codepage::kGbk);

    // Holds the messages the manager sends toward the client; the loop below feeds each one to the
    // shared-directory code, whose replies go back to the manager.
    std::deque<std::string> toClient;
    // One command per line. Each command's result is looked up in the log below, and the final
    // ping makes 2000 round trips.
    DemoFileManager manager("list C:\\\ndownload C:\\a.bin " + (base / "got.bin").string() +
                                "\nupload " + (base / "up.bin").string() +
                                " C:\\up.bin\nexists C:\\..\\x\nraw-noreply 3fee\nping 2000\n",
                            base / "log.txt",
                            [&](const std::string& text) { toClient.push_back(text); });
    manager.start();
    // Ends when a reply produces no further message from the manager.
    while (!toClient.empty()) {
        const std::string text = toClient.front();
        toClient.pop_front();
        dirlink::receiveRequest(
            trans, u"CSMT", text,
            [&](std::string_view, std::string_view bytes) { manager.clientMessage(bytes); },
            [](std::string_view) {});
    }
    EXPECT_TRUE(manager.finished());
    const std::string log = readAll(base / "log.txt");
    EXPECT_NE(log.find("list C:\\ n=1 a.bin\n"), std::string::npos) << log;
    EXPECT_NE(log.find("download C:\\a.bin bytes=40000 md5=" + encoding::Md5Hex(data)),
              std::string::npos)
        << log;
    EXPECT_TRUE(readAll(base / "got.bin") == data);
    EXPECT_NE(log.find("ok=true"), std::string::npos) << log;
    EXPECT_EQ(readAll(base / "share" / "up.bin"), "uploaded");
    // The path that climbs out of the share with .. must be reported as not existing.
    EXPECT_NE(log.find("exists C:\\..\\x false\n"), std::string::npos) << log;
    EXPECT_NE(log.find("ping n=2000"), std::string::npos) << log;  // many round trips
    // The log's last line must be "done", written after every command.
    EXPECT_EQ(log.substr(log.size() - 5), "done\n");
    fs::remove_all(base);
}

TEST(ChannelRecorder, BinaryMessagesAreWrittenAsHex) {
    // Text messages are written with CR and LF removed. The other two contain bytes outside
    // printable text and are written whole after "hex:", their CR and LF included.
    EXPECT_EQ(ChannelRecorder::line(5, "CSML", "Wi4H\r\nAAAA"), "5\tCSML\tWi4HAAAA");
    EXPECT_EQ(ChannelRecorder::line(7, "CSMT", "\x08\0\0\0"s), "7\tCSMT\thex:08000000");
    EXPECT_EQ(ChannelRecorder::line(9, "CSMT", "A\xff\r\n"), "9\tCSMT\thex:41ff0d0a");
}

}  // namespace
}  // namespace zep::sim::rdp
