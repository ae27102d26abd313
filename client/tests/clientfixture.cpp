#include "client/tests/clientfixture.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zep::client::testing {

namespace fs = std::filesystem;

namespace {

long toLong(const std::string& text) {
    try {
        return std::stol(text);
    } catch (...) {
        return 0;
    }
}

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(line);
    while (std::getline(in, part, '\t')) {
        parts.push_back(part);
    }
    return parts;
}

}  // namespace

std::vector<ShellLogLine> readShellLog(const fs::path& file) {
    std::vector<ShellLogLine> lines;
    std::ifstream in(file);
    std::string text;
    while (std::getline(in, text)) {
        const auto parts = splitTabs(text);
        if (parts.size() < 3) {
            continue;
        }
        ShellLogLine line;
        line.ms = toLong(parts[0]);
        line.session = toLong(parts[1]);
        if (parts[2].rfind("traffic", 0) == 0) {
            line.traffic = true;
            const size_t sent = parts[2].find("sent=");
            const size_t received = parts[2].find("received=");
            if (sent != std::string::npos && received != std::string::npos) {
                line.sent = std::stoll(parts[2].substr(sent + 5));
                line.received = std::stoll(parts[2].substr(received + 9));
            }
        } else if (parts[2] == "event" && parts.size() >= 6) {
            line.eventId = static_cast<int>(toLong(parts[3]));
            line.param1 = toLong(parts[4]);
            line.param2 = toLong(parts[5]);
            line.text1 = parts.size() > 6 ? parts[6] : "";
            line.text2 = parts.size() > 7 ? parts[7] : "";
        } else {
            continue;
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::pair<int, long>> ClientRun::events() const {
    std::vector<std::pair<int, long>> out;
    for (const auto& line : lines) {
        if (line.contains("event")) {
            out.emplace_back(line["event"].get<int>(), line["param"].get<long>());
        }
    }
    return out;
}

std::vector<std::string> ClientRun::boxes() const {
    std::vector<std::string> out;
    for (const auto& line : lines) {
        if (line.contains("box")) {
            out.push_back(line["box"].is_null() ? std::string() : line["box"].get<std::string>());
        }
    }
    return out;
}

bool ClientRun::sawEvent(int code) const {
    for (const auto& [c, p] : events()) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

FarmSim::FarmSim(const zep::testing::TempDir& dir, const std::string& farmText,
                 const std::vector<std::string>& extra)
    : shellLog_(dir.path() / "shell.log"), stateDir_(dir.path() / "simstate") {
    zep::testing::FarmSimOptions options;
    options.config = dir.path() / "farm.ini";
    std::ofstream(options.config, std::ios::binary) << farmText;
    fs::create_directories(stateDir_);
    options.state = stateDir_;
    options.shellLog = shellLog_;
    options.extra = extra;
    sim_ = std::make_unique<zep::testing::FarmSim>(options);
}

fs::path FarmSim::launchProfile(const std::string& appId, const std::string& user,
                                const std::string& password) const {
    const auto result =
        zep::testing::runProgram({ZEP_AGENT_BIN, "launch", appId, "--farm", gateway(), "--user",
                                  user, "--password-stdin", "--no-open"},
                                 password + "\n");
    if (result.status != 0) {
        return {};
    }
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() > 4 && line.substr(line.size() - 4) == ".zep") {
            return line;
        }
    }
    return {};
}

ClientRun runClient(const std::vector<std::string>& args, int timeoutSeconds) {
    std::vector<std::string> argv = {ZEP_CLIENT_BIN, "--headless", "--json"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto result = zep::testing::runProgram(argv, {}, {}, timeoutSeconds);
    ClientRun run;
    run.status = result.status;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.front() == '{') {
            run.lines.push_back(nlohmann::json::parse(line, nullptr, false));
        }
    }
    return run;
}

ClientProcess::ClientProcess(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ZEP_CLIENT_BIN, "--headless", "--json"};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = std::make_unique<zep::testing::ChildProcess>(argv);
}

std::optional<nlohmann::json> ClientProcess::next(int timeoutSeconds) {
    while (true) {
        const std::string line = process_->readLine(timeoutSeconds);
        if (line.empty()) {
            return std::nullopt;
        }
        if (line.front() != '{') {
            continue;
        }
        auto json = nlohmann::json::parse(line, nullptr, false);
        seen.push_back(json);
        return json;
    }
}

void ClientProcess::readFor(std::chrono::milliseconds time) {
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        const std::string line = process_->readLine(left);
        if (line.empty()) {
            if (std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_until(deadline);  // the output has ended
            }
            return;
        }
        if (line.front() == '{') {
            seen.push_back(nlohmann::json::parse(line, nullptr, false));
        }
    }
}

bool ClientProcess::waitForEvent(int code, int timeoutSeconds) {
    while (auto line = next(timeoutSeconds)) {
        if (line->contains("event") && (*line)["event"].get<int>() == code) {
            return true;
        }
    }
    return false;
}

int ClientProcess::finish(int signal, ClientRun& run) {
    // Ask, then read what the client says on its way out.
    int status = -1;
    if (signal != 0) {
        // The signal goes to the child only: ChildProcess::stop waits, so read first.
        std::thread reader([this] {
            while (next(30)) {
            }
        });
        status = process_->stop(signal);
        reader.join();
    } else {
        while (next(60)) {
        }
        status = process_->stop(0);
    }
    run.status = status;
    run.lines = seen;
    return status;
}

bool waitForShellLog(const fs::path& file, const std::function<bool(const ShellLogLine&)>& match,
                     int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        for (const auto& line : readShellLog(file)) {
            if (match(line)) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace zep::client::testing
