// Print-job messages come from the other end of the session. The input is a run of
// message texts separated by "|" (outside the Base64 alphabet); each is read as a
// record and fed to one reassembly, as the print link's receive function does. No read
// may leave the bytes, no file may grow past its limits, nothing may be handed on that
// was not written whole.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/codepage/codepage.h"
#include "common/print/assembler.h"
#include "common/print/jobrecord.h"

namespace {

using namespace zep::print;

struct CountingFile : IJobFile {
    bool open = false;
    std::uint64_t size = 0;
    std::uint64_t closedSize = 0;
    bool create(const std::string& name, std::string& path, std::string&) override {
        if (name.empty() || name == "." || name == ".." ||
            name.find_first_of("/\\") != std::string::npos) {
            std::abort();
        }
        open = true;
        size = 0;
        path = name;
        return true;
    }
    bool append(std::string_view bytes, std::string& error) override {
        if (!open) {
            std::abort();
        }
        size += bytes.size();
        if (size > kMaxJobFileBytes) {
            std::abort();
        }
        if (size > (std::uint64_t{1} << 24)) {  // a "full disk" keeps runs small
            error = "full";
            return false;
        }
        return true;
    }
    bool close(std::string&) override {
        open = false;
        closedSize = size;
        return true;
    }
    void discard() override { open = false; }
};

struct Events : IJobEvents {
    CountingFile* file = nullptr;
    void compressing() override {}
    void transferring(std::int32_t) override {}
    void progress(std::int64_t) override {}
    void completed(const std::string&, const std::string&) override {
        if (file->open) {
            std::abort();
        }
    }
    void failed(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    CountingFile file;
    Events events;
    events.file = &file;
    JobAssembler assembler(file, events, zep::codepage::kGbk);
    std::size_t at = 0;
    while (at <= input.size()) {
        std::size_t end = input.find('|', at);
        if (end == std::string_view::npos) {
            end = input.size();
        }
        const std::string_view piece = input.substr(at, end - at);
        RecordFault fault = RecordFault::None;
        if (const auto record = readPrintJobRecord(piece, &fault)) {
            if (piece.size() != kJobHeaderSize + record->dataLength ||
                record->data.size() != record->dataLength || record->nameField.size() > 21) {
                std::abort();
            }
        } else if (fault == RecordFault::None) {
            std::abort();
        }
        (void)safeJobFileName(piece);
        assembler.receive(piece);
        if (assembler.pendingBytes() >= kFlushThreshold) {
            std::abort();
        }
        at = end + 1;
    }
    return 0;
}
