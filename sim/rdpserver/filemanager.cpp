/*
 * Runs a line-based script of file-manager commands against a client over a text channel and logs
 * one line per result. The constructor keeps the script's non-empty, non-comment lines. start, and
 * every completed reply, call advance: it turns the next line into a Job, sends each request the
 * job yields as channel base64, and stops whenever a job waits for a reply. clientMessage pairs a
 * 4-byte length message with the data message that follows, trims the frame and passes it to the
 * current job. The job's reply returns true while the job has more requests. At most one job
 * exists at a time, so commands run strictly in script order.
 */
#include "sim/rdpserver/filemanager.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>

#include "common/bytes/record.h"
#include "common/dirlink/frame.h"
#include "common/encoding/channel_base64.h"
#include "common/encoding/md5.h"

namespace zep::sim::rdp {
namespace {

using dirlink::BodyReader;
using dirlink::BodyWriter;
using dirlink::requestFrame;
using Clock = std::chrono::steady_clock;
using Job = DemoFileManager::Job;
using Log = std::function<void(const std::string&)>;

// Returns the string in BodyWriter's encoding, so request bodies can be built by concatenating
// pieces.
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

// The body of a reply frame to `command`, or nullopt for anything else (an echoed
// request, a broken frame).
std::optional<std::string> replyBody(const std::string& frame, std::uint16_t command) {
    // A frame that does not parse, or that carries a different command, yields nullopt; callers
    // treat that as a failed or unreadable reply.
    const auto view = dirlink::readFrame(frame);
    if (!view || view->command != command) {
        return std::nullopt;
    }
    return std::string(view->body);
}

std::int64_t msSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Lowercase hex, used to log raw replies.
std::string hexOf(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        out += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Reads pairs of hex digits; an odd trailing digit is ignored, so "0a0" gives the single byte
// 0x0A.
std::string unhex(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    }
    return out;
}

// One request, one reply, one line.
class SingleJob : public Job {
  public:
    // describe turns a reply frame into the log line. For a job that awaits no reply, it is called
    // with an empty frame when the request goes out.
    SingleJob(std::string request, std::function<std::string(const std::string&)> describe, Log log,
              bool awaits = true)
        : request_(std::move(request)),
          describe_(std::move(describe)),
          log_(std::move(log)),
          awaits_(awaits) {}
    std::optional<std::string> next() override {
        if (sent_) {
            return std::nullopt;
        }
        sent_ = true;
        if (!awaits_) {
            log_(describe_(""));
        }
        return request_;
    }
    // Always false: one reply ends the job.
    bool reply(const std::string& frame) override {
        log_(describe_(frame));
        return false;
    }
    bool awaitsReply() const override { return awaits_; }

  private:
    std::string request_;
    std::function<std::string(const std::string&)> describe_;
    Log log_;
    bool awaits_;
    bool sent_ = false;
};

// Pulls a remote file in pieces. Each request names the file and the number of bytes received so
// far, and each reply carries a count followed by that many bytes.
class DownloadJob : public Job {
  public:
    DownloadJob(std::string remote, std::string local, Log log)
        : remote_(std::move(remote)), local_(std::move(local)), log_(std::move(log)) {}
    std::optional<std::string> next() override {
        if (done_) {
            return std::nullopt;
        }
        return requestFrame(8, str(remote_) + i32(static_cast<std::int32_t>(data_.size())));
    }
    bool reply(const std::string& frame) override {
        const auto body = replyBody(frame, 8);
        const std::string bodyText = body.value_or("");
        BodyReader in(bodyText);
        const std::int32_t count = in.i32();
        // The read length is clamped with max(count, 0), so a negative count reads nothing before
        // the check below.
        const std::string_view bytes = in.bytes(static_cast<std::size_t>(std::max(count, 0)));
        // An absent or mismatched reply, a short body or a negative count ends the job as failed;
        // the bytes already received are still written and logged.
        if (!body || !in.ok() || count < 0) {
            return finish("failed");
        }
        // A zero count marks the end, so a file that arrives in one piece finishes on the second
        // reply.
        if (count == 0) {
            return finish("");
        }
        data_.append(bytes);
        return true;
    }

  private:
    bool finish(const std::string& failure) {
        done_ = true;
        // With the local name "-", which is also the default when the script gives none, the data
        // only feeds the log line's size and MD5.
        if (local_ != "-") {
            std::ofstream(local_, std::ios::binary) << data_;
        }
        log_("download " + remote_ + " bytes=" + std::to_string(data_.size()) +
             " md5=" + encoding::Md5Hex(data_) + " ms=" + std::to_string(msSince(start_)) +
             (failure.empty() ? "" : " " + failure));
        return false;
    }
    std::string remote_, local_;
    Log log_;
    std::string data_;
    bool done_ = false;
    Clock::time_point start_ = Clock::now();
};

// Reads the whole local file up front in the constructor; the start time is also taken at
// construction.
class UploadJob : public Job {
  public:
    UploadJob(std::string local, std::string remote, Log log)
        : local_(std::move(local)), remote_(std::move(remote)), log_(std::move(log)) {
        std::ifstream in(local_, std::ios::binary);
        data_.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::optional<std::string> next() override {
        if (done_) {
            return std::nullopt;
        }
        // Chunks are at most 16384 bytes: a 40000-byte file goes as 16384, 16384 and 7232 bytes at
        // offsets 0, 16384 and 32768. An empty file still sends one zero-length request.
        const std::size_t n = std::min<std::size_t>(16384, data_.size() - offset_);
        // sending_ holds the chunk size, so reply advances offset_ only after the client has
        // confirmed that chunk.
        sending_ = n;
        return requestFrame(9, str(remote_) + i32(static_cast<std::int32_t>(offset_)) +
                                   i32(static_cast<std::int32_t>(n)) + data_.substr(offset_, n));
    }
    bool reply(const std::string& frame) override {
        const auto body = replyBody(frame, 9);
        // Only a reply body whose first byte is 1 counts as success; anything else stops the
        // upload with ok=false.
        if (!body || body->empty() || (*body)[0] != 1) {
            return finish(false);
        }
        offset_ += sending_;
        if (offset_ >= data_.size()) {
            return finish(true);
        }
        return true;
    }

  private:
    bool finish(bool ok) {
        done_ = true;
        log_("upload " + local_ + " " + remote_ + " bytes=" + std::to_string(data_.size()) +
             " md5=" + encoding::Md5Hex(data_) + " ok=" + (ok ? "true" : "false") +
             " ms=" + std::to_string(msSince(start_)));
        return false;
    }
    std::string local_, remote_;
    Log log_;
    std::string data_;
    std::size_t offset_ = 0;
    std::size_t sending_ = 0;
    bool done_ = false;
    Clock::time_point start_ = Clock::now();
};

class PingJob : public Job {
  public:
    // Sends count empty requests, one at a time, each waiting for its reply, and logs the total
    // time since construction.
    PingJob(int count, Log log) : left_(count), count_(count), log_(std::move(log)) {}
    std::optional<std::string> next() override {
        if (left_ <= 0) {
            return std::nullopt;
        }
        return requestFrame(11, "");
    }
    bool reply(const std::string&) override {
        // The frame's content is not examined; any reply counts as one answered ping.
        if (--left_ > 0) {
            return true;
        }
        log_("ping n=" + std::to_string(count_) + " ms=" + std::to_string(msSince(start_)));
        return false;
    }

  private:
    int left_, count_;
    Log log_;
    Clock::time_point start_ = Clock::now();
};

// Plain messages first (sent by next() all at once through the raw sender), then an
// echo whose reply marks the end.
class BlastJob : public Job {
  public:
    BlastJob(std::size_t bytes, std::function<void(const std::string&)> sendRaw, Log log)
        : bytes_(bytes), sendRaw_(std::move(sendRaw)), log_(std::move(log)) {}
    std::optional<std::string> next() override {
        if (sent_) {
            return std::nullopt;
        }
        sent_ = true;
        // The clock starts just before the raw messages, so the logged time covers sending them
        // plus the echo's round trip.
        start_ = Clock::now();
        std::string block(16384, '\0');
        block[0] = 'R';
        // "RAWX" is no family's tag: the client drops these messages unread.
        for (std::size_t done = 0; done < bytes_; done += block.size()) {
            sendRaw_("RAWX" + encoding::ChannelBase64Encode(block));
        }
        return requestFrame(11, "");
    }
    bool reply(const std::string&) override {
        log_("blast bytes=" + std::to_string(bytes_) + " ms=" + std::to_string(msSince(start_)));
        return false;
    }

  private:
    std::size_t bytes_;
    std::function<void(const std::string&)> sendRaw_;
    Log log_;
    bool sent_ = false;
    Clock::time_point start_;
};

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// A reply counts only with exactly one body byte; 1 reads as "true" and any other value as
// "false".
std::string boolText(const std::string& frame, std::uint16_t command) {
    const auto body = replyBody(frame, command);
    if (!body || body->size() != 1) {
        return "bad-reply";
    }
    return (*body)[0] == 1 ? "true" : "false";
}

}  // namespace

// The log is truncated on each construction. A trailing carriage return is dropped from each line,
// so a script with CRLF line ends reads like one with LF.
DemoFileManager::DemoFileManager(std::string script, const std::filesystem::path& log,
                                 SendText send)
    : log_(log, std::ios::binary | std::ios::trunc), send_(std::move(send)) {
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] != '#') {
            lines_.push_back(line);
        }
    }
}

DemoFileManager::~DemoFileManager() = default;

void DemoFileManager::write(const std::string& line) {
    log_ << line << '\n';
    // Flushed after each line, so the log can be read while the script is still running.
    log_.flush();
}

void DemoFileManager::start() {
    advance();
}

// Loops until a request is waiting for its reply or the script is used up. Jobs that await
// nothing, and lines that make no job, fall through to the next line within the same call.
void DemoFileManager::advance() {
    const Log log = [this](const std::string& line) { write(line); };
    for (;;) {
        if (job_) {
            // A job keeps yielding requests until next() returns nullopt; only then is it dropped
            // and the next line read.
            if (std::optional<std::string> request = job_->next()) {
                send_(encoding::ChannelBase64Encode(*request));
                if (job_->awaitsReply()) {
                    waiting_ = true;
                    return;
                }
                // For a job that awaits no reply, the loop asks the same job again; a SingleJob
                // then returns nullopt because it has already sent.
                continue;
            }
            job_.reset();
        }
        if (lines_.empty()) {
            // finished_ makes "done" appear once, although later calls can reach this point again.
            if (!finished_) {
                finished_ = true;
                write("done");
            }
            return;
        }
        const std::string line = lines_.front();
        lines_.pop_front();
        const std::vector<std::string> w = words(line);
        const std::string& verb = w[0];
        // Missing arguments become empty strings, so "download f" gets an empty local name, which
        // becomes "-" below.
        const std::string a = w.size() > 1 ? w[1] : "";
        const std::string b = w.size() > 2 ? w[2] : "";
        // Verbs whose reply is a single true/false byte share this table from verb to command
        // number, with the path as the only argument.
        static const std::map<std::string, std::uint16_t> kBoolCommands = {
            {"mkdir", 1}, {"rmdir", 2}, {"isdir", 3}, {"rm", 4}, {"exists", 6}, {"open", 15}};
        if (const auto found = kBoolCommands.find(verb); found != kBoolCommands.end()) {
            const std::uint16_t command = found->second;
            // The describe lambda copies line and command because it runs after this iteration's
            // locals are gone.
            job_ = std::make_unique<SingleJob>(
                requestFrame(command, str(a)),
                [=](const std::string& f) { return line + " " + boolText(f, command); }, log);
        } else if (verb == "rename") {
            job_ = std::make_unique<SingleJob>(
                requestFrame(5, str(a) + str(b)),
                [=](const std::string& f) { return line + " " + boolText(f, 5); }, log);
        } else if (verb == "size") {
            job_ = std::make_unique<SingleJob>(
                requestFrame(7, str(a)),
                [=](const std::string& f) {
                    const std::string body = replyBody(f, 7).value_or("");
                    BodyReader in(body);
                    return line + " " + std::to_string(in.i32());
                },
                log);
        } else if (verb == "parent") {
            job_ = std::make_unique<SingleJob>(
                requestFrame(13, str(a)),
                [=](const std::string& f) {
                    const std::string body = replyBody(f, 13).value_or("");
                    BodyReader in(body);
                    return line + " " + std::string(in.string());
                },
                log);
        } else if (verb == "count") {
            job_ = std::make_unique<SingleJob>(
                requestFrame(16, str(a)),
                [=](const std::string& f) {
                    const std::string body = replyBody(f, 16).value_or("");
                    BodyReader in(body);
                    const std::int32_t files = in.i32();
                    const std::int32_t bytes = in.i32();
                    return line + " files=" + std::to_string(files) +
                           " bytes=" + std::to_string(bytes);
                },
                log);
        } else if (verb == "list") {
            job_ = std::make_unique<SingleJob>(
                requestFrame(14, str(a)),
                [=](const std::string& f) {
                    const std::string body = replyBody(f, 14).value_or("");
                    BodyReader in(body);
                    // Of each entry, only the second string is kept. The other two strings, a
                    // fixed 24-byte block and a length-prefixed block are skipped. A short read
                    // stops the loop and adds "bad-reply" to the line.
                    const std::uint32_t n = in.u32();
                    std::string names;
                    for (std::uint32_t i = 0; i < n && in.ok(); ++i) {
                        (void)in.string();
                        names += (i ? "|" : "") + std::string(in.string());
                        (void)in.string();
                        (void)in.bytes(4 + 4 + 16);
                        (void)in.bytes(in.u32());
                    }
                    return line + " n=" + std::to_string(n) + " " + names +
                           (in.ok() ? "" : " bad-reply");
                },
                log);
        } else if (verb == "pack") {
            // b is a comma-separated list turned into CRLF-separated text, so "x,y" becomes
            // "x\r\ny"; a follows it in the request.
            std::string paths = b;
            for (char& c : paths) {
                if (c == ',') {
                    c = '\n';
                }
            }
            std::string crlf;
            for (const char c : paths) {
                crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            }
            job_ = std::make_unique<SingleJob>(
                requestFrame(17, str(crlf) + str(a)),
                [=](const std::string& f) { return line + " " + boolText(f, 17); }, log);
        } else if (verb == "unpack") {
            job_ = std::make_unique<SingleJob>(
                requestFrame(18, str(a) + str(b)),
                [=](const std::string& f) { return line + " " + boolText(f, 18); }, log);
        } else if (verb == "download") {
            job_ = std::make_unique<DownloadJob>(a, b.empty() ? "-" : b, log);
        } else if (verb == "upload") {
            job_ = std::make_unique<UploadJob>(a, b, log);
        } else if (verb == "raw" || verb == "raw-noreply") {
            // The hex argument, decoded, is sent as the whole frame. "raw" waits for the reply and
            // logs it in hex, while "raw-noreply" logs as soon as it sends.
            const bool awaits = verb == "raw";
            job_ = std::make_unique<SingleJob>(
                unhex(a),
                [=](const std::string& f) {
                    return awaits ? "raw reply=" + hexOf(f) : std::string("raw-noreply sent");
                },
                log, awaits);
        } else if (verb == "ping") {
            // A missing, zero or non-numeric count still pings once.
            job_ = std::make_unique<PingJob>(std::max(1, std::atoi(a.c_str())), log);
        } else if (verb == "blast") {
            // The raw messages go out through send_, the same sender as the requests, so they
            // arrive ahead of the closing echo.
            job_ = std::make_unique<BlastJob>(static_cast<std::size_t>(std::atoll(a.c_str())),
                                              send_, log);
        } else {
            // An unknown verb is logged and the loop moves on to the next line.
            write("unknown command: " + line);
        }
    }
}

void DemoFileManager::clientMessage(std::string_view data) {
    // Messages that arrive while no request is pending are dropped.
    if (!waiting_ || !job_) {
        return;
    }
    // A reply is two messages: 4 bytes with the number of 16-bit units, then the data.
    if (!expectedUnits_) {
        // The length message must be exactly 4 bytes; any other message is ignored, and the next
        // one is again read as a length.
        if (data.size() != 4) {
            return;
        }
        bytes::RecordReader in(data);
        expectedUnits_ = in.u32();
        return;
    }
    const std::uint32_t units = *expectedUnits_;
    expectedUnits_.reset();
    std::string frame(data);
    // A size that differs from units * 2 is only logged; the data is still passed to the job.
    if (frame.size() != static_cast<std::size_t>(units) * 2) {
        write("reply of " + std::to_string(frame.size()) + " bytes after a length of " +
              std::to_string(units) + " units");
    }
    // A frame's own Length tells where the pad byte starts.
    if (const auto view = dirlink::readFrame(frame)) {
        // Keeps the header, the body and the two bytes after them, dropping anything beyond; a
        // frame that does not parse is passed on untrimmed.
        frame.resize(view->header.size() + view->body.size() + 2);
    }
    // Cleared before reply so that advance, called right after, may send the job's next request.
    waiting_ = false;
    if (!job_->reply(frame)) {
        // A job that returns false is finished, so advance goes on to the next script line.
        job_.reset();
    }
    advance();
}

}  // namespace zep::sim::rdp
