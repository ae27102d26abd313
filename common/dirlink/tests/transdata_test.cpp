// The protocol over a file manager that records what it was asked: which frames are
// answered how, and which requests never reach the file system.

#include "common/dirlink/transdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/bytes/record.h"
#include "common/codepage/codepage.h"
#include "common/dirlink/frame.h"
#include "common/encoding/channel_base64.h"

namespace zep::dirlink {
namespace {

using namespace std::string_literals;

// A file manager that logs each call as one text line and answers true through note(). Its fixed
// answers (parent "C:\", count 3 and 70000, size 123456, block "abc") appear in the expected reply
// bodies below.
struct RecordingFiles : TFileManageBase {
    std::vector<std::string> calls;
    std::vector<TQVTFileInfo> listing;
    std::string block = "abc";
    bool throwOnSize = false;

    std::string ParentFolder(const std::string& p) override { return note("parent " + p), "C:\\"; }
    bool CreateFolder(const std::string& p) override { return note("mkdir " + p); }
    bool DeleteFolderTree(const std::string& p) override { return note("rmtree " + p); }
    bool FolderExists(const std::string& p) override { return note("isdir " + p); }
    void CountFiles(const std::string& p, std::int32_t& c, std::int32_t& s) override {
        note("count " + p);
        c = 3;
        s = 70000;
    }
    bool DeleteFile(const std::string& p) override { return note("rm " + p); }
    bool RenameFile(const std::string& a, const std::string& b) override {
        return note("mv " + a + " " + b);
    }
    bool FileExists(const std::string& p) override { return note("isfile " + p); }
    std::int32_t FileSize(const std::string& p) override {
        note("size " + p);
        // Makes FileSize throw, to check that a file manager exception leaves DoProcessData as
        // TransError and that receiveRequest then sends nothing.
        if (throwOnSize) {
            throw TransError("cannot open");
        }
        return 123456;
    }
    void ReadBlock(const std::string& p, std::int32_t o, std::string& b) override {
        note("read " + p + " " + std::to_string(o));
        b = block;
    }
    bool WriteBlock(const std::string& p, std::int32_t o, const std::string& d) override {
        return note("write " + p + " " + std::to_string(o) + " " + d);
    }
    bool OpenFile(const std::string& p) override { return note("open " + p); }
    std::vector<TQVTFileInfo> ListFolder(const std::string& p) override {
        note("list " + p);
        return listing;
    }
    bool Pack(const std::vector<std::string>& paths, const std::string& a) override {
        std::string all;
        for (const auto& p : paths) {
            all += "[" + p + "]";
        }
        return note("pack " + all + " " + a);
    }
    bool Unpack(const std::string& a, const std::string& d) override {
        return note("unpack " + a + " " + d);
    }
    bool note(std::string call) {
        calls.push_back(std::move(call));
        return true;
    }
};

std::string str(std::string_view s) {
    BodyWriter w;
    w.string(s);
    return w.take();
}
std::string i32(std::int32_t v) {
    BodyWriter w;
    w.i32(v);
    return w.take();
}
// DoProcessData keeps the request header, and the requests here have family 0x04 and zero reserved
// fields, so the expected reply is a request frame with the reply body.
std::string reply(std::uint16_t command, std::string_view body) {
    return requestFrame(command, body);
}
const std::string kTrue = "\x01"s;
const std::string kFalse = "\x00"s;

TEST(DirFrame, RejectedFramesComeBackUnchanged) {
    RecordingFiles files;
    TTransData trans(files, codepage::kGbk);
    const std::string good = requestFrame(3, str("C:\\a"));
    std::string badSignature = good;
    // Changes the low signature byte from 0x3F, so the signature check fails.
    badSignature[0] = 0x3E;
    std::string badTrailer = good;
    // The last byte is the high byte of the trailer; 0x0F becomes 0x0E.
    badTrailer[good.size() - 1] = 0x0E;
    std::string longLength = good;
    // Byte 4 is the low byte of Length. `good` is 12 + 8 + 2 = 22 bytes, so Length 23 claims one
    // byte past the end.
    longLength[4] = static_cast<char>(good.size() + 1);
    std::string tinyLength = good;
    // 13 is one below the 14-byte overhead.
    tinyLength[4] = 13;
    for (const std::string& request : {badSignature, badTrailer, longLength, tinyLength}) {
        EXPECT_EQ(trans.DoProcessData(request), request);
    }
    EXPECT_TRUE(files.calls.empty());
    // Bytes after Length are not part of the frame.
    EXPECT_EQ(trans.DoProcessData(good + "junk"), reply(3, kTrue));
    // 11 bytes is under the 12-byte header, which throws instead of echoing the bytes.
    EXPECT_THROW(trans.DoProcessData(good.substr(0, 11)), TransError);
}

TEST(DirFrame, HeaderFieldsAreEchoedAndNonOperationsReturnTheirBody) {
    RecordingFiles files;
    TTransData trans(files, codepage::kGbk);
    // These commands are not operations, so each should come back byte for byte.
    for (const std::uint16_t command : {0, 10, 11, 12, 19, 0xFFFF}) {
        // The NUL and 0xFF bytes check that the body is passed through exactly.
        std::string request = requestFrame(command, "body\x00\xff"s);
        // Non-default family and reserved bytes must be echoed; writeFrame copies them from the
        // request header.
        request[2] = 0x07;   // family
        request[3] = 0x55;   // reserved
        request[10] = 0x12;  // reserved
        const std::string answer = trans.DoProcessData(request);
        EXPECT_EQ(answer, request) << command;  // same header, body and length
    }
    // An empty body still makes a full 14-byte frame.
    EXPECT_EQ(trans.DoProcessData(requestFrame(11, "")), requestFrame(11, ""));
    EXPECT_TRUE(files.calls.empty());
}

TEST(DirFrame, EveryCommandRunsItsOperation) {
    RecordingFiles files;
    TTransData trans(files, codepage::kGbk);
    struct Case {
        std::uint16_t command;
        std::string body;
        std::string replyBody;
        std::string call;
    };
    // Each case gives a command, its body, the expected reply body and the one call the file
    // manager must log. Command 8 answers the block's count, the block "abc" and true. A write
    // count of 0 passes an empty string. Command 17 splits its list on CRLF.
    const std::vector<Case> cases = {
        {1, str("C:\\new"), kTrue, "mkdir C:\\new"},
        {2, str("C:\\old"), kTrue, "rmtree C:\\old"},
        {3, str("C:\\d"), kTrue, "isdir C:\\d"},
        {4, str("C:\\f"), kTrue, "rm C:\\f"},
        {5, str("C:\\a") + str("C:\\b"), kTrue, "mv C:\\a C:\\b"},
        {6, str("C:\\f"), kTrue, "isfile C:\\f"},
        {7, str("C:\\f"), i32(123456), "size C:\\f"},
        {8, str("C:\\f") + i32(16384), i32(3) + "abc" + kTrue, "read C:\\f 16384"},
        {9, str("C:\\f") + i32(5) + i32(2) + "xy", kTrue, "write C:\\f 5 xy"},
        {9, str("C:\\f") + i32(0) + i32(0), kTrue, "write C:\\f 0 "},
        {13, str("C:\\d\\e"), str("C:\\"), "parent C:\\d\\e"},
        {15, str("C:\\doc.pdf"), kTrue, "open C:\\doc.pdf"},
        {16, str("C:\\d"), i32(3) + i32(70000), "count C:\\d"},
        {17, str("C:\\a\r\nC:\\b\r\n") + str("C:\\z.zip"), kTrue, "pack [C:\\a][C:\\b] C:\\z.zip"},
        {18, str("C:\\z.zip") + str("C:\\out"), kTrue, "unpack C:\\z.zip C:\\out"},
        // GBK paths arrive as UTF-8.
        {3, str("C:\\\xd6\xd0\xce\xc4"), kTrue, "isdir C:\\\xe4\xb8\xad\xe6\x96\x87"},
    };
    for (const Case& c : cases) {
        // The log is cleared per case so that each command shows exactly its own single call.
        files.calls.clear();
        EXPECT_EQ(trans.DoProcessData(requestFrame(c.command, c.body)),
                  reply(c.command, c.replyBody))
            << c.command;
        EXPECT_EQ(files.calls, std::vector<std::string>{c.call}) << c.command;
    }
}

TEST(DirFrame, MalformedBodiesAreRejectedWithoutTouchingFiles) {
    RecordingFiles files;
    TTransData trans(files, codepage::kGbk);
    const std::string path = str("C:\\f");
    // Each body ends before its command has read every field. The frame is then rejected and
    // echoed unchanged. Count 5 with 2 bytes left, and count 0xFFFFFFFF, both fail the string
    // read. Command 14's 3 bytes cannot hold a count. Commands 17 and 18 lack their second string.
    const std::vector<std::pair<std::uint16_t, std::string>> truncated = {
        {1, ""},
        {1,
         "\x05\x00\x00\x00"
         "C:"s},  // count beyond the body
        {1,
         "\xff\xff\xff\xff"
         "C:"s},                              // hostile count
        {5, path},                            // second path missing
        {8, path + "\x01\x00"s},              // offset cut short
        {9, path + i32(0)},                   // count missing
        {9, path + i32(0) + i32(4) + "xyz"},  // data shorter than count
        {14, "\x03\x00\x00"s},
        {17, str("C:\\a")},
        {18, str("C:\\z.zip")},
    };
    for (const auto& [command, body] : truncated) {
        const std::string request = requestFrame(command, body);
        EXPECT_EQ(trans.DoProcessData(request), request) << command;
    }
    // A rejected body must not reach the file system, even when its first path was read.
    EXPECT_TRUE(files.calls.empty());
}

TEST(DirFrame, OutOfProtocolWritesAndUnconvertiblePathsAnswerFalse) {
    RecordingFiles files;
    TTransData trans(files, codepage::kGbk);
    // One byte over the 16384-byte block limit: answered false, with the data left unread.
    const std::string big(16385, 'x');
    EXPECT_EQ(trans.DoProcessData(requestFrame(9, str("C:\\f") + i32(0) + i32(16385) + big)),
              reply(9, kFalse));
    // A negative count is also outside the protocol and answered false.
    EXPECT_EQ(trans.DoProcessData(requestFrame(9, str("C:\\f") + i32(0) + i32(-1))),
              reply(9, kFalse));
    // A valid count with a negative offset: the data is read, but the write is refused.
    EXPECT_EQ(trans.DoProcessData(requestFrame(9, str("C:\\f") + i32(-5) + i32(1) + "x")),
              reply(9, kFalse));
    // A lead byte without its trail byte is no GBK text.
    const std::string broken = str("C:\\\xd6");
    EXPECT_EQ(trans.DoProcessData(requestFrame(6, broken)), reply(6, kFalse));
    // FileSize's failure value is 0.
    EXPECT_EQ(trans.DoProcessData(requestFrame(7, broken)), reply(7, i32(0)));
    // A read answers an empty block and still ends with true.
    EXPECT_EQ(trans.DoProcessData(requestFrame(8, broken + i32(0))), reply(8, i32(0) + kTrue));
    // A negative offset gives the same empty read as an unconvertible path.
    EXPECT_EQ(trans.DoProcessData(requestFrame(8, str("C:\\f") + i32(-1))),
              reply(8, i32(0) + kTrue));
    // A listing of an unconvertible folder has a count of 0 and no entries.
    EXPECT_EQ(trans.DoProcessData(requestFrame(14, broken)), reply(14, "\0\0\0\0"s));
    // A valid source with an unconvertible target is refused as a whole.
    EXPECT_EQ(trans.DoProcessData(requestFrame(5, str("C:\\a") + broken)), reply(5, kFalse));
    EXPECT_TRUE(files.calls.empty());
    // The file manager's "cannot run" becomes no reply.
    files.throwOnSize = true;
    EXPECT_THROW(trans.DoProcessData(requestFrame(7, str("C:\\f"))), TransError);
}

// The emoji entry has no GBK form, so it is dropped and the count is 1, not 2.
TEST(DirFrame, ListingsLeaveOutNamesTheCodePageCannotCarry) {
    RecordingFiles files;
    TQVTFileInfo kept;
    kept.Path = "C:\\\xe4\xb8\xad";  // a GBK character
    kept.Name = "\xe4\xb8\xad";
    kept.TypeName = "Folder";
    kept.Attributes = kAttrDirectory;
    kept.Size = 7;
    kept.Time = {2026, 12, 4, 17, 1, 2, 3, 0};
    kept.Icon = "ICO";
    TQVTFileInfo dropped = kept;
    dropped.Path = "C:\\\xf0\x9f\x98\x80";  // an emoji GBK has no place for
    dropped.Name = "\xf0\x9f\x98\x80";
    files.listing = {kept, dropped};
    TTransData trans(files, codepage::kGbk);

    // Entry layout: the path, name and type as counted strings, attributes and size as i32, each
    // time part as u16, then the icon as a u32 count and raw bytes.
    BodyWriter expected;
    expected.u32(1);
    expected.string("C:\\\xd6\xd0");
    expected.string("\xd6\xd0");
    expected.string("Folder");
    expected.i32(kAttrDirectory);
    expected.i32(7);
    for (std::uint16_t part : kept.Time) {
        expected.u16(part);
    }
    expected.u32(3);
    expected.bytes("ICO");
    EXPECT_EQ(trans.DoProcessData(requestFrame(14, str("C:\\"))), reply(14, expected.take()));
}

TEST(DirReceive, RepliesAsALengthMessageAndAPaddedDataMessage) {
    RecordingFiles files;
    TTransData trans(files, codepage::kGbk);
    std::vector<std::pair<std::string, std::string>> sent;
    const SendBytes send = [&](std::string_view c, std::string_view b) {
        sent.emplace_back(std::string(c), std::string(b));
    };
    const auto trace = [](std::string_view) {};

    // An odd reply frame (15 bytes) is sent as 16 bytes; the length message says 8.
    const std::string request = requestFrame(3, str("C:\\d"));
    // The text after the NUL is cut off before Base64 decoding.
    receiveRequest(trans, u"CSMT", encoding::ChannelBase64Encode(request) + "\0trailing"s, send,
                   trace);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], (std::pair<std::string, std::string>("CSMT", "\x08\0\0\0"s)));
    EXPECT_EQ(sent[1].second, reply(3, kTrue) + "\0"s);

    // A rejected request goes back unchanged; an even one needs no pad.
    sent.clear();
    // The body is 4 + 6 = 10 bytes, so the frame is 24 bytes; echoed unchanged, that is 12 units
    // (0x0c).
    std::string bad = requestFrame(3, str("C:\\ddd"));
    bad.back() = 0x0E;
    receiveRequest(trans, u"CSMT", encoding::ChannelBase64Encode(bad), send, trace);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].second, "\x0c\0\0\0"s);
    EXPECT_EQ(sent[1].second, bad);

    // No reply: fewer than 12 bytes, another channel, an operation that cannot run.
    sent.clear();
    // Too short: DoProcessData throws, receiveRequest catches it, and nothing is sent.
    receiveRequest(trans, u"CSMT", encoding::ChannelBase64Encode(request.substr(0, 11)), send,
                   trace);
    // Any channel other than "CSMT" is ignored.
    receiveRequest(trans, u"CSML", encoding::ChannelBase64Encode(request), send, trace);
    files.throwOnSize = true;
    receiveRequest(trans, u"CSMT", encoding::ChannelBase64Encode(requestFrame(7, str("C:\\f"))),
                   send, trace);
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace zep::dirlink
