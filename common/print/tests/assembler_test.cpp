/*
 * Drives JobAssembler with in-memory fakes. FakeFile records the created names, the append sizes
 * and the content, and can fail create or a chosen append. FakeEvents logs events as strings and
 * keeps the latest progress count. message() and sendJob() build records with writePrintJobRecord
 * and feed them in the order a server would send them. Each test then checks the resulting file
 * content, append pattern or event log.
 */
#include "common/print/assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/codepage/codepage.h"
#include "common/encoding/channel_base64.h"

namespace zep::print {
namespace {

// Records what the reassembly does to its files, in memory.
struct FakeFile : IJobFile {
    bool failCreate = false;
    // SIZE_MAX means no append fails, since the append count never reaches it.
    std::size_t failAppendAt = SIZE_MAX;  // the append (0-based) that fails
    std::vector<std::string> created;
    std::vector<std::size_t> appends;  // sizes, of the current file
    std::string content;
    bool isOpen = false;
    int discarded = 0;
    int closed = 0;

    bool create(const std::string& name, std::string& path, std::string& error) override {
        if (failCreate) {
            error = "no folder";
            return false;
        }
        created.push_back(name);
        path = "/jobs/" + name;
        // A new file starts empty, so content and appends describe only the latest job.
        appends.clear();
        content.clear();
        isOpen = true;
        return true;
    }
    bool append(std::string_view bytes, std::string& error) override {
        EXPECT_TRUE(isOpen);
        if (appends.size() == failAppendAt) {
            error = "disk full";
            return false;
        }
        appends.push_back(bytes.size());
        content.append(bytes);
        return true;
    }
    bool close(std::string&) override {
        isOpen = false;
        ++closed;
        return true;
    }
    void discard() override {
        isOpen = false;
        ++discarded;
    }
};

struct FakeEvents : IJobEvents {
    std::vector<std::string> log;
    // -1 marks that progress() was never called.
    std::int64_t received = -1;
    void compressing() override { log.push_back("compressing"); }
    void transferring(std::int32_t total) override {
        log.push_back("transferring " + std::to_string(total));
    }
    void progress(std::int64_t r) override { received = r; }
    void completed(const std::string& path, const std::string& paper) override {
        log.push_back("completed " + path + " " + paper);
    }
    // The reason is not recorded; the tests check only that a failure was reported.
    void failed(const std::string&) override { log.push_back("failed"); }
};

std::string message(std::int32_t total, std::string_view name, std::int32_t state,
                    std::string_view data) {
    return encoding::ChannelBase64Encode(writePrintJobRecord(total, name, state, 1, data));
}

std::string pattern(std::size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // A fixed sequence that depends on the seed, so the content comparisons detect reordered
        // or missing bytes.
        bytes[i] = static_cast<char>((i * 131 + seed) >> 3);
    }
    return bytes;
}

// Sends a job the way the server does: paper, then chunks 0, 1..., 2 (or one 3).
void sendJob(JobAssembler& assembler, std::string_view name, std::string_view paper,
             const std::string& bytes, std::size_t chunk) {
    // Mirrors printJobMessages without the compression message, calling receive() once per
    // message.
    assembler.receive(message(static_cast<std::int32_t>(bytes.size()), name, 4, paper));
    if (bytes.size() <= chunk) {
        assembler.receive(message(0, name, 3, bytes));
        return;
    }
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        const int state = at == 0 ? 0 : (at + chunk >= bytes.size() ? 2 : 1);
        assembler.receive(message(0, name, state, std::string_view(bytes).substr(at, chunk)));
    }
}

struct JobAssemblerTest : ::testing::Test {
    FakeFile file;
    FakeEvents events;
    // GBK serves as the ANSI code page, which the name and paper test relies on.
    JobAssembler assembler{file, events, codepage::kGbk};
};

TEST_F(JobAssemblerTest, ALargeJobIsWrittenInThreeAppends) {
    const std::string bytes = pattern(7340032, 5);
    sendJob(assembler, "big.pdf", "A4", bytes, 60000);
    // After the 53rd and the 106th chunk (3,180,000 bytes each), then the rest.
    EXPECT_EQ(file.appends, (std::vector<std::size_t>{3180000, 3180000, 980032}));
    EXPECT_TRUE(file.content == bytes);
    EXPECT_EQ(events.received, 7340032);
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"transferring 7340032", "completed /jobs/big.pdf A4"}));
    EXPECT_FALSE(assembler.jobOpen());
}

TEST_F(JobAssemblerTest, TwoJobsInARow) {
    sendJob(assembler, "one.pdf", "A4;1", pattern(150000, 1), 60000);
    // A total of 5 sets the second file's limit, and "ab" plus "cde" fill it exactly.
    assembler.receive(message(5, "two.prn", 4, "B5"));
    assembler.receive(message(0, "two.prn", 0, "ab"));
    // The second paper description restarted the count.
    EXPECT_EQ(events.received, 2);
    assembler.receive(message(0, "two.prn", 2, "cde"));
    EXPECT_EQ(file.created, (std::vector<std::string>{"one.pdf", "two.prn"}));
    EXPECT_EQ(file.content, "abcde");
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"transferring 150000", "completed /jobs/one.pdf A4;1",
                                        "transferring 5", "completed /jobs/two.prn B5"}));
}

TEST_F(JobAssemblerTest, StatesOutsideTheTableAndCompression) {
    assembler.receive(message(0, "x", 5, ""));
    // A total of 6 allows exactly the six data bytes that follow.
    assembler.receive(message(6, "x", 4, "A3"));
    assembler.receive(message(0, "x", 0, "ab"));
    assembler.receive(message(0, "x", -7, "cd"));  // a middle chunk
    EXPECT_TRUE(assembler.jobOpen());
    assembler.receive(message(0, "x", 99, "ef"));  // the last chunk
    EXPECT_EQ(file.content, "abcdef");
    EXPECT_EQ(events.log,
              (std::vector<std::string>{"compressing", "transferring 6", "completed /jobs/x A3"}));
}

TEST_F(JobAssemblerTest, BrokenMessagesChangeNothing) {
    assembler.receive(message(3, "j", 4, "P"));
    assembler.receive(message(0, "j", 0, "ab"));
    const std::string good = writePrintJobRecord(0, "j", 2, 1, "cd");
    // The good "cd" record itself is never sent: under the limit of 3 from the state 4 message,
    // its two bytes after "ab" would end the job.
    const std::string broken[] = {
        encoding::ChannelBase64Encode(good.substr(0, 41)),               // short
        encoding::ChannelBase64Encode(good.substr(0, good.size() - 1)),  // mislengthed
        encoding::ChannelBase64Encode(good + "z"),
        "",
        "!!!!",
        std::string(kMaxMessageText + 1, 'A'),
    };
    for (const std::string& text : broken) {
        // The test expects each of these to leave the open job, its limit and the progress count
        // unchanged.
        assembler.receive(text);
    }
    EXPECT_TRUE(assembler.jobOpen());
    EXPECT_EQ(events.received, 2);
    // One byte brings the size to 3, exactly the announced limit, so this last chunk completes the
    // job.
    assembler.receive(message(0, "j", 2, "c"));
    EXPECT_EQ(file.content, "abc");
    EXPECT_EQ(events.log.back(), "completed /jobs/j P");
}

TEST_F(JobAssemblerTest, AJobEndsAndIsDeletedWhenItGrowsPastItsSize) {
    assembler.receive(message(4, "g", 4, "P"));
    assembler.receive(message(0, "g", 0, "abc"));
    assembler.receive(message(0, "g", 1, "de"));  // 5 > 4
    EXPECT_FALSE(assembler.jobOpen());
    EXPECT_EQ(file.discarded, 1);
    EXPECT_EQ(events.log.back(), "failed");
    // The rest of that job finds no job to join.
    assembler.receive(message(0, "g", 2, "f"));
    EXPECT_EQ(file.closed, 0);
    EXPECT_EQ(events.log.back(), "failed");
}

TEST_F(JobAssemblerTest, FilesThatCannotBeWrittenEndTheJobWithoutAStart) {
    struct Case {
        const char* what;
        bool failCreate;
        std::size_t failAppendAt;
        const char* name;
    };
    const Case cases[] = {
        {"folder", true, SIZE_MAX, "a.pdf"},
        {"full disk", false, 0, "a.pdf"},
        {"bad name", false, SIZE_MAX, "dir/.."},
    };
    for (const Case& c : cases) {
        FakeFile files;
        files.failCreate = c.failCreate;
        files.failAppendAt = c.failAppendAt;
        FakeEvents seen;
        {
            // Inner scope: the assembler is destroyed before the checks, so its destructor runs
            // with no job open.
            JobAssembler job(files, seen, codepage::kGbk);
            // 100 bytes in chunks of 60 send a state 0 record and a state 2 record after the state
            // 4.
            sendJob(job, c.name, "A4", pattern(100, 2), 60);
            EXPECT_FALSE(job.jobOpen()) << c.what;
        }
        EXPECT_EQ(files.closed, 0) << c.what;
        for (const std::string& event : seen.log) {
            EXPECT_EQ(event.find("completed"), std::string::npos) << c.what;
        }
        EXPECT_EQ(seen.log.back(), "failed") << c.what;
    }
}

TEST_F(JobAssemblerTest, ANewFileBeforeTheLastCompletedDropsTheUnfinishedOne) {
    // No state 4 precedes this chunk, so the file's limit is kMaxJobFileBytes.
    assembler.receive(message(0, "a", 0, "half"));
    assembler.receive(message(0, "b", 3, "whole"));
    EXPECT_EQ(file.discarded, 1);
    EXPECT_EQ(file.content, "whole");
    // No paper description was ever received, so the paper text after the space is empty.
    EXPECT_EQ(events.log.back(), "completed /jobs/b ");
}

TEST_F(JobAssemblerTest, NamesAndPaperComeFromTheAnsiCodePage) {
    const std::string gbkName = codepage::encode("报表.pdf", codepage::kGbk);
    const std::string gbkPaper = codepage::encode("纸张;A4", codepage::kGbk);
    assembler.receive(message(1, gbkName, 4, gbkPaper));
    // The name is decoded from GBK first, and then safeJobFileName strips the path prefix.
    assembler.receive(message(0, "C:\\x\\" + gbkName, 3, "z"));
    EXPECT_EQ(file.created, (std::vector<std::string>{"报表.pdf"}));
    // The ';' stays in the completed event; only jobArgument replaces it.
    EXPECT_EQ(events.log.back(), "completed /jobs/报表.pdf 纸张;A4");
}

TEST_F(JobAssemblerTest, UnloadingDeletesAnUnfinishedFile) {
    {
        FakeFile files;
        FakeEvents seen;
        {
            JobAssembler job(files, seen, codepage::kGbk);
            job.receive(message(0, "a", 0, "half"));
        }
        // The destructor discarded the file that the first chunk left open.
        EXPECT_EQ(files.discarded, 1);
    }
}

}  // namespace
}  // namespace zep::print
