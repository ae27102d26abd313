// Shared-directory requests come from the server. The input is one decoded request;
// every command's body reader runs against a file manager that checks what reaches it
// and touches nothing. No read may leave the bytes, no reply may be larger than the
// request's own bounds allow, nothing malformed may reach the file manager.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/codepage/codepage.h"
#include "common/dirlink/frame.h"
#include "common/dirlink/transdata.h"

namespace {

using namespace zep::dirlink;

std::size_t gLimit = 0;

void check(const std::string& text) {
    if (text.size() > gLimit) {
        std::abort();  // a string longer than the request it came from
    }
}

struct CheckingFiles : TFileManageBase {
    std::string ParentFolder(const std::string& p) override { return check(p), p; }
    bool CreateFolder(const std::string& p) override { return check(p), false; }
    bool DeleteFolderTree(const std::string& p) override { return check(p), false; }
    bool FolderExists(const std::string& p) override { return check(p), true; }
    void CountFiles(const std::string& p, std::int32_t& c, std::int32_t& s) override {
        check(p);
        c = 1;
        s = 2;
    }
    bool DeleteFile(const std::string& p) override { return check(p), false; }
    bool RenameFile(const std::string& a, const std::string& b) override {
        check(a);
        check(b);
        return true;
    }
    bool FileExists(const std::string& p) override { return check(p), true; }
    std::int32_t FileSize(const std::string& p) override { return check(p), 1; }
    void ReadBlock(const std::string& p, std::int32_t offset, std::string& b) override {
        check(p);
        if (offset < 0) {
            std::abort();
        }
        b.assign(static_cast<std::size_t>(offset % 20000), 'r');
    }
    bool WriteBlock(const std::string& p, std::int32_t offset, const std::string& d) override {
        check(p);
        if (offset < 0 || d.size() > static_cast<std::size_t>(kBlockSize)) {
            std::abort();
        }
        return true;
    }
    bool OpenFile(const std::string& p) override { return check(p), false; }
    std::vector<TQVTFileInfo> ListFolder(const std::string& p) override {
        check(p);
        TQVTFileInfo info;
        info.Path = p;
        info.Name = p;
        return {info};
    }
    bool Pack(const std::vector<std::string>& paths, const std::string& a) override {
        for (const auto& p : paths) {
            check(p);
        }
        check(a);
        return true;
    }
    bool Unpack(const std::string& a, const std::string& d) override {
        check(a);
        check(d);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    // UTF-8 may take up to three bytes for a GBK character of two.
    gLimit = size * 3 / 2 + 16;
    CheckingFiles files;
    TTransData trans(files, zep::codepage::kGbk);
    try {
        const std::string reply = trans.DoProcessData(request);
        // A reply grows by at most one read block and a listed entry.
        if (reply.size() > 3 * size + kBlockSize + 64) {
            std::abort();
        }
    } catch (const TransError&) {
        if (size >= kFrameHeaderSize) {
            std::abort();  // the checking file manager never throws
        }
    }
    return 0;
}
