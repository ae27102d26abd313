/*
 * Tests the print-job record functions and the name helpers beside them, each against a table of
 * inputs and exact expected outputs. A record made by writePrintJobRecord is read back by
 * readPrintJobRecord, which either returns the fields or reports a RecordFault. The record's
 * length must equal kJobHeaderSize plus the data length its header announces. The other tests pin
 * how raw state numbers map to JobState, how a name field shrinks to one file name, and how job
 * arguments and numbered file names are built.
 */
#include "common/print/jobrecord.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace zep::print {
namespace {

using namespace std::string_literals;

TEST(PrintJobRecord, ReadsTheFieldsOfAWrittenRecord) {
    // The record is the header plus the 6 bytes of "A4;1;2". 7340032 (7 MiB) checks that totalSize
    // keeps a value wider than 16 bits.
    const std::string record = writePrintJobRecord(7340032, "job.pdf", 4, 17, "A4;1;2"s);
    ASSERT_EQ(record.size(), kJobHeaderSize + 6);
    EXPECT_EQ(record.substr(0, 3), "\x10\xEE\x03"s);
    const auto read = readPrintJobRecord(record);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->totalSize, 7340032);
    EXPECT_EQ(read->nameField, "job.pdf");
    // Raw state 4 reads back as JobState::Paper, the same mapping OutOfRangeStatesAreMapped
    // checks.
    EXPECT_EQ(read->state(), JobState::Paper);
    EXPECT_EQ(read->serial, 17);
    EXPECT_EQ(read->data, "A4;1;2");
}

TEST(PrintJobRecord, LengthMustMatchTheHeader) {
    const std::string good = writePrintJobRecord(0, "a", 1, 1, "12345"s);
    struct Case {
        std::string bytes;
        RecordFault fault;
    };
    // 41 bytes are too few for the header and read as Short. A whole header whose data is missing,
    // one byte short or one byte long reads as Mislengthed. A header announcing zero data bytes
    // with none after it reads fine.
    const Case cases[] = {
        {good, RecordFault::None},
        {good.substr(0, 41), RecordFault::Short},
        {"", RecordFault::Short},
        {good.substr(0, good.size() - 1), RecordFault::Mislengthed},
        {good + "x", RecordFault::Mislengthed},
        {good.substr(0, kJobHeaderSize), RecordFault::Mislengthed},
        {writePrintJobRecord(0, "a", 1, 1, ""), RecordFault::None},
    };
    for (const Case& c : cases) {
        RecordFault fault = RecordFault::None;
        const auto read = readPrintJobRecord(c.bytes, &fault);
        // The size is streamed because the bytes themselves are binary and would not tell the
        // failing case apart.
        EXPECT_EQ(fault, c.fault) << c.bytes.size();
        // A value comes back exactly when no fault is reported.
        EXPECT_EQ(read.has_value(), c.fault == RecordFault::None) << c.bytes.size();
    }
}

// name21 fills all kJobNameField bytes and leaves no zero byte inside the field. The state read
// after it (raw 0, FirstChunk) shows that the name stops at the field's end.
TEST(PrintJobRecord, AFullNameFieldIsUsedWhole) {
    const std::string name21 = "abcdefghij0123456789Z";
    ASSERT_EQ(name21.size(), kJobNameField);
    const auto read = readPrintJobRecord(writePrintJobRecord(0, name21, 0, 1, "x"));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->nameField, name21);
    // The state behind the field is not swallowed by the name.
    EXPECT_EQ(read->state(), JobState::FirstChunk);
}

// Raw 0 to 5 map one to one. Anything above 5 reads as LastChunk and anything negative as
// MiddleChunk, including the int limits.
TEST(PrintJobRecord, OutOfRangeStatesAreMapped) {
    const std::pair<std::int32_t, JobState> cases[] = {
        {0, JobState::FirstChunk},   {1, JobState::MiddleChunk},
        {2, JobState::LastChunk},    {3, JobState::OnlyChunk},
        {4, JobState::Paper},        {5, JobState::Compressing},
        {6, JobState::LastChunk},    {INT_MAX, JobState::LastChunk},
        {-1, JobState::MiddleChunk}, {INT_MIN, JobState::MiddleChunk},
    };
    for (const auto& [raw, state] : cases) {
        EXPECT_EQ(jobStateOf(raw), state) << raw;
    }
}

// Only the text after the last "/" or "\" is kept. An empty remainder, "." or ".." gives no name.
// A zero byte ends the field first, so "ok\0/../x" keeps "ok" and "\0hidden" leaves nothing.
TEST(PrintJobRecord, JobFileNamesKeepTheLastComponentOnly) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"job.pdf", "job.pdf"},
        {"C:\\Temp\\job.pdf", "job.pdf"},
        {"../../etc/passwd", "passwd"},
        {"a/b\\c", "c"},
        {"dir/", std::nullopt},
        {"dir\\", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"x/..", std::nullopt},
        {"\0hidden"s, std::nullopt},
        {"ok\0/../x"s, "ok"},
    };
    for (const auto& [field, name] : cases) {
        EXPECT_EQ(safeJobFileName(field), name) << field;
    }
}

// jobArgument turns the settings' ";" into "," and joins them to the path with ";", leaving the
// path's own ";" as is. numberedJobFileName puts "-n" before the last dot, or at the end when
// there is no dot or the only dot leads the name.
TEST(PrintJobRecord, JobArgumentAndNumberedNames) {
    EXPECT_EQ(jobArgument("A4;2;0", "/tmp/vpdf/a;b.pdf"), "A4,2,0;/tmp/vpdf/a;b.pdf");
    EXPECT_EQ(jobArgument("", "/j"), ";/j");
    EXPECT_EQ(numberedJobFileName("report.pdf", 1), "report-1.pdf");
    EXPECT_EQ(numberedJobFileName("a.b.prn", 12), "a.b-12.prn");
    EXPECT_EQ(numberedJobFileName("data", 2), "data-2");
    EXPECT_EQ(numberedJobFileName(".hidden", 3), ".hidden-3");
}

}  // namespace
}  // namespace zep::print
