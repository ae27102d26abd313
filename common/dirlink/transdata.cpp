/*
 * Turns one decoded request frame into the bytes to send back. DoProcessData parses the frame, and
 * runCommand reads the command's body fields. runCommand converts code-page texts to UTF-8 with a
 * round-trip check and calls the file manager. It then writes the reply body, which writeFrame
 * wraps in the request's own header. receiveRequest wraps all this for the "CSMT" channel: Base64
 * decoding, odd-length padding, a length message ahead of the reply, and catching every exception.
 */
#include "common/dirlink/transdata.h"

#include <limits>

#include "common/codepage/codepage.h"
#include "common/dirlink/frame.h"
#include "common/encoding/channel_base64.h"

namespace zep::dirlink {
namespace {

// Commands and what they do.
enum Command : std::uint16_t {
    kCreateFolder = 1,
    kDeleteFolderTree = 2,
    kFolderExists = 3,
    kDeleteFile = 4,
    kRenameFile = 5,
    kFileExists = 6,
    kFileSize = 7,
    kReadBlock = 8,
    kWriteBlock = 9,
    kParentFolder = 13,
    kListFolder = 14,
    kOpenFile = 15,
    kCountFiles = 16,
    kPack = 17,
    kUnpack = 18,
};

// Splits on CRLF and drops empty pieces. A final piece without CRLF is kept because the loop runs
// while start <= size. For "a\r\nb\r\n" this gives "a", then "b"; at start 6 = size the piece is
// empty, and start 8 ends the loop. Empty text gives no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (end > start) {
            lines.push_back(text.substr(start, end - start));
        }
        start = end + 2;
    }
    return lines;
}

// The icon is written as a u32 count and its raw bytes, in the same form as a string but without
// code-page conversion.
void writeEntry(BodyWriter& out, const std::string& path, const std::string& name,
                const std::string& typeName, const TQVTFileInfo& info) {
    out.string(path);
    out.string(name);
    out.string(typeName);
    out.i32(info.Attributes);
    out.i32(info.Size);
    for (const std::uint16_t part : info.Time) {
        out.u16(part);
    }
    out.u32(static_cast<std::uint32_t>(info.Icon.size()));
    out.bytes(info.Icon);
}

}  // namespace

TTransData::TTransData(TFileManageBase& files, int codePage) : files_(files), codePage_(codePage) {}

// `utf8` is set even on failure. It returns false when decoding and re-encoding do not give back
// the same bytes, as with a lead byte missing its trail byte.
bool TTransData::toLocal(std::string_view peerText, std::string& utf8) const {
    utf8 = codepage::decode(peerText, codePage_);
    return codepage::encode(utf8, codePage_) == peerText;
}

// It returns false when the UTF-8 text has no code-page form, so that re-decoding differs.
bool TTransData::toPeer(const std::string& utf8, std::string& peerText) const {
    peerText = codepage::encode(utf8, codePage_);
    return codepage::decode(peerText, codePage_) == utf8;
}

std::string TTransData::DoProcessData(std::string_view request) {
    // Checked before readFrame, so a short input throws and gets no reply instead of being echoed.
    if (request.size() < kFrameHeaderSize) {
        throw TransError("request shorter than its header");
    }
    const std::optional<FrameView> frame = readFrame(request);
    if (!frame) {
        return std::string(request);
    }
    std::string body;
    // false means the body ended too early; the request is then echoed unchanged.
    if (!runCommand(frame->command, frame->body, body)) {
        return std::string(request);
    }
    // The header is the 12 bytes readFrame returned, so only a body beyond the uint32 Length range
    // can fail here.
    std::optional<std::string> reply = writeFrame(frame->header, body);
    if (!reply) {
        throw TransError("reply too long");
    }
    return std::move(*reply);
}

bool TTransData::runCommand(std::uint16_t command, std::string_view body, std::string& reply) {
    BodyReader in(body);
    BodyWriter out;
    std::string path;

    // One path argument: false when the body is short; `valid` false when the path does
    // not convert (the command then answers its failure value).
    auto readPath = [&](std::string& local, bool& valid) {
        // It returns whether the bytes were there separately from `valid`, so an unconvertible
        // path still lets the remaining fields be read and checked.
        const std::string_view raw = in.string();
        valid = in.ok() && toLocal(raw, local);
        return in.ok();
    };
    bool valid = false;

    switch (command) {
        case kCreateFolder:
        case kDeleteFolderTree:
        case kFolderExists:
        case kDeleteFile:
        case kFileExists:
        case kOpenFile: {
            if (!readPath(path, valid)) {
                return false;
            }
            bool result = false;
            if (valid) {
                switch (command) {
                    case kCreateFolder:
                        result = files_.CreateFolder(path);
                        break;
                    case kDeleteFolderTree:
                        result = files_.DeleteFolderTree(path);
                        break;
                    case kFolderExists:
                        result = files_.FolderExists(path);
                        break;
                    case kDeleteFile:
                        result = files_.DeleteFile(path);
                        break;
                    case kFileExists:
                        result = files_.FileExists(path);
                        break;
                    default:
                        result = files_.OpenFile(path);
                        break;
                }
            }
            out.boolean(result);
            break;
        }
        case kRenameFile: {
            std::string target;
            bool targetValid = false;
            // Both paths are read before validity matters, so a short second path rejects the
            // frame even when the first will not convert.
            if (!readPath(path, valid) || !readPath(target, targetValid)) {
                return false;
            }
            out.boolean(valid && targetValid && files_.RenameFile(path, target));
            break;
        }
        case kFileSize: {
            if (!readPath(path, valid)) {
                return false;
            }
            out.i32(valid ? files_.FileSize(path) : 0);
            break;
        }
        case kReadBlock: {
            // The offset is read even after a failed path read; a failed reader stays failed, so
            // one check afterwards covers both reads.
            const bool whole = readPath(path, valid);
            const std::int32_t offset = in.i32();
            if (!whole || !in.ok()) {
                return false;
            }
            std::string block;
            // An invalid path or a negative offset leaves the block empty, and the reply still
            // ends with true.
            if (valid && offset >= 0) {
                files_.ReadBlock(path, offset, block);
                // The clamp bounds the reply at one block, whatever the file manager returns.
                if (block.size() > static_cast<std::size_t>(kBlockSize)) {
                    block.resize(kBlockSize);
                }
            }
            out.i32(static_cast<std::int32_t>(block.size()));
            out.bytes(block);
            out.boolean(true);
            break;
        }
        case kWriteBlock: {
            const bool whole = readPath(path, valid);
            const std::int32_t offset = in.i32();
            const std::int32_t count = in.i32();
            if (!whole || !in.ok()) {
                return false;
            }
            // Checked before the data is read, so a count above the limit never reads data.
            if (count < 0 || count > kBlockSize) {
                // Outside the protocol: refused without writing (the data, whatever
                // its length, is not read).
                out.boolean(false);
                break;
            }
            // Data shorter than `count` fails the reader, and the frame is rejected.
            const std::string_view data = in.bytes(static_cast<std::size_t>(count));
            if (!in.ok()) {
                return false;
            }
            // Short-circuiting keeps the file manager from being called for an invalid path or a
            // negative offset.
            out.boolean(valid && offset >= 0 && files_.WriteBlock(path, offset, std::string(data)));
            break;
        }
        case kParentFolder: {
            if (!readPath(path, valid)) {
                return false;
            }
            std::string parent;
            if (valid) {
                std::string peer;
                // A parent with no code-page form is answered as an empty string.
                if (toPeer(files_.ParentFolder(path), peer)) {
                    parent = std::move(peer);
                }
            }
            out.string(parent);
            break;
        }
        case kListFolder: {
            if (!readPath(path, valid)) {
                return false;
            }
            BodyWriter entries;
            std::uint32_t count = 0;
            if (valid) {
                for (const TQVTFileInfo& info : files_.ListFolder(path)) {
                    std::string peerPath, peerName, peerType;
                    if (!toPeer(info.Path, peerPath) || !toPeer(info.Name, peerName)) {
                        continue;  // a name the server could not give back
                    }
                    if (!toPeer(info.TypeName, peerType)) {
                        // An unconvertible type name is sent empty instead of dropping the entry.
                        peerType.clear();
                    }
                    // 3 * 4 is the three string counts. 8 is attributes and size, 16 the time
                    // parts, and 4 the icon count.
                    const std::size_t entrySize = 3 * 4 + peerPath.size() + peerName.size() +
                                                  peerType.size() + 8 + 16 + 4 + info.Icon.size();
                    // Listing stops at the first entry that would pass 16 MiB; `count` covers only
                    // the entries written.
                    if (entries.size() + entrySize > kMaxListingReply) {
                        break;
                    }
                    writeEntry(entries, peerPath, peerName, peerType, info);
                    ++count;
                }
            }
            // The count goes first so the reader knows how many entries follow.
            out.u32(count);
            out.bytes(entries.take());
            break;
        }
        case kCountFiles: {
            if (!readPath(path, valid)) {
                return false;
            }
            std::int32_t files = 0;
            std::int32_t size = 0;
            if (valid) {
                files_.CountFiles(path, files, size);
            }
            out.i32(files);
            out.i32(size);
            break;
        }
        case kPack: {
            // The list is read raw and converted only after the archive path is read, so both
            // strings must be present first.
            const std::string_view list = in.string();
            std::string archive;
            if (!in.ok() || !readPath(archive, valid)) {
                return false;
            }
            std::string localList;
            // An unconvertible list answers false, but it is still split, and Pack is then
            // skipped.
            bool listValid = toLocal(list, localList);
            const std::vector<std::string> paths = splitLines(localList);
            out.boolean(valid && listValid && files_.Pack(paths, archive));
            break;
        }
        case kUnpack: {
            std::string destination;
            bool destinationValid = false;
            if (!readPath(path, valid) || !readPath(destination, destinationValid)) {
                return false;
            }
            out.boolean(valid && destinationValid && files_.Unpack(path, destination));
            break;
        }
        default:
            // 0, 10, 11, 12 and above 18: not operations; the body comes back.
            out.bytes(body);
            break;
    }
    // `reply` is set only on success, so a rejected body leaves it untouched.
    reply = out.take();
    return true;
}

void receiveRequest(TTransData& trans, std::u16string_view channel, std::string_view data,
                    const SendBytes& send, const std::function<void(std::string_view)>& trace) {
    try {
        trace("[FOnRecvbuffer]...");
        if (channel != u"CSMT") {
            return;
        }
        // Anything from the first NUL on is not part of the Base64 text.
        const std::size_t nul = data.find('\0');
        if (nul != std::string_view::npos) {
            data = data.substr(0, nul);
        }
        const std::string request = encoding::ChannelBase64Decode(data);
        trace("[FOnRecvbuffer]Call FTransData.DoProcessData...");
        std::string reply = trans.DoProcessData(request);
        // The reply goes out in two-byte units. For example, 15 bytes become 16, announced as 8
        // units.
        if (reply.size() % 2 != 0) {
            reply.push_back('\0');
        }
        const std::uint64_t units = reply.size() / 2;
        // A count beyond int32 cannot be announced, so nothing is sent.
        if (units > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            return;
        }
        bytes::RecordWriter length;
        length.i32(static_cast<std::int32_t>(units));
        trace("[FOnRecvbuffer]Call SendBuffer...");
        // The length message must go before the reply it announces.
        send("CSMT", length.record());
        send("CSMT", reply);
    } catch (const std::exception& error) {
        // No reply for this request; the server's next request starts afresh.
        trace(std::string("[FOnRecvbuffer]EXCEPTION:") + error.what());
    } catch (...) {
        trace("[FOnRecvbuffer]EXCEPTION");
    }
}

}  // namespace zep::dirlink
