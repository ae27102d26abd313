// Stands in for ZepPrintHost in tests: appends its argument vector, one argument per
// line and an empty line after the last, to the file named by ZEP_TEST_PRINTHOST_RECORD.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* record = std::getenv("ZEP_TEST_PRINTHOST_RECORD");
    if (record == nullptr) {
        return 2;
    }
    std::string lines;
    for (int i = 1; i < argc; ++i) {
        lines += argv[i];
        lines += '\n';
    }
    lines += '\n';
    // One write with O_APPEND: starts that overlap never mix their lines.
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
        return 1;
    }
    ::close(fd);
    return 0;
}
