/*
 * Starts the farm simulator as a child process and learns its ports from its READY line. FarmSim
 * builds the command line from FarmSimOptions, hands it to ChildProcess, and keeps the ready line
 * and both ports. readyPort parses one port out of that line. privateUserFolders creates home and
 * XDG folders under a root, for a child's environment.
 */
#include "testing/farmsim.h"

namespace zep::testing {

namespace fs = std::filesystem;

const char* farmSimProgram() {
    return ZEP_FARMSIM_BIN;
}

int readyPort(const std::string& readyLine, const std::string& name) {
    const std::string key = " " + name + "=127.0.0.1:";
    const size_t at = readyLine.find(key);
    if (at == std::string::npos) {
        return -1;
    }
    int port = 0;
    size_t i = at + key.size();
    for (; i < readyLine.size() && readyLine[i] >= '0' && readyLine[i] <= '9'; ++i) {
        port = port * 10 + (readyLine[i] - '0');
        // Checked after every digit, so a long run of digits returns -1 before the int can
        // overflow.
        if (port > 65535) {
            return -1;
        }
    }
    // No digits after the key, or a port of 0, gives -1.
    return i == at + key.size() || port == 0 ? -1 : port;
}

FarmSim::FarmSim(const FarmSimOptions& options) {
    std::vector<std::string> argv = {ZEP_FARMSIM_BIN, "--config", options.config.string()};
    const auto add = [&argv](const char* option, const fs::path& value) {
        if (!value.empty()) {
            argv.insert(argv.end(), {option, value.string()});
        }
    };
    add("--state", options.state);
    add("--shell-log", options.shellLog);
    add("--log-requests", options.requestLog);
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    process_ = std::make_unique<ChildProcess>(argv, options.env);
    // Only the first line counts. Anything not starting with "READY", including an empty line,
    // leaves ready_ empty and both ports at -1.
    const std::string line = process_->readLine();
    if (line.rfind("READY", 0) == 0) {
        ready_ = line;
        gatewayPort_ = readyPort(line, "gateway");
        rdpPort_ = readyPort(line, "rdp");
    }
}

FarmSim::~FarmSim() = default;

std::string FarmSim::gateway() const {
    return "http://127.0.0.1:" + std::to_string(gatewayPort_);
}

int FarmSim::stop(int signal) {
    return process_->stop(signal);
}

EnvVars privateUserFolders(const fs::path& root) {
    const EnvVars env = {{"HOME", (root / "home").string()},
                         {"XDG_DATA_HOME", (root / "data").string()},
                         {"XDG_CONFIG_HOME", (root / "config").string()},
                         {"XDG_STATE_HOME", (root / "state").string()},
                         {"XDG_CACHE_HOME", (root / "cache").string()},
                         {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                         {"TMPDIR", (root / "tmp").string()}};
    for (const auto& [name, folder] : env) {
        fs::create_directories(folder);
    }
    // XDG_RUNTIME_DIR gets owner-only rights, replacing whatever create_directories set.
    fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    return env;
}

}  // namespace zep::testing
