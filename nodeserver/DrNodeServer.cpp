#include "DrNodeServer.h"

#include <dirent.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "misc/DrProtocol.h"
#include "misc/DrSocket.h"
#include "win/Registry.h"

extern char** environ;

namespace Nuvela::Node {
namespace {

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

bool isRegularFile(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool readDeveloperMode() {
    const Win::RegistryStore registry = Win::RegistryStore::load(Win::registryFilePath());
    const Win::RegistryValue* v =
        registry.find(Win::RegistryRoot::LocalMachine, L"SOFTWARE\\Nuvela", L"developmentVer");
    return v && v->type == Win::RegistryType::Dword && v->data.size() == 4 && v->data[0] == 1 && v->data[1] == 0 &&
           v->data[2] == 0 && v->data[3] == 0;
}

} // namespace

std::string formatCount(std::uint64_t n) {
    std::string suffix;
    if (n >= 100000000ULL) {
        n /= 1000000ULL;
        suffix = " M";
    }
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + suffix;
}

DrNodeServer::DrNodeServer(LogTarget& log, NodeOptions options) : log_(log), options_(std::move(options)) {
    dataFolder_ = options_.dataFolder.empty() ? defaultDataFolder() : options_.dataFolder;
    if (dataFolder_.empty() || dataFolder_.back() != '/') dataFolder_ += '/';
    ::mkdir(dataFolder_.c_str(), 0777);
    if (!loadConfig(folders_, dataFolder_ + "DrConfig.txt", log_)) {
        failed_ = true;
        return;
    }
    loadOptions(options_, dataFolder_ + "DrNodeOptions.txt", log_);
    developerMode_ = options_.developerMode < 0 ? readDeveloperMode() : options_.developerMode != 0;

    discoveryThread_ = std::thread([this] { discoveryLoop(); });

    std::string error;
    loopbackListener_ = Dr::Listener::listen("127.0.0.1", DR_LOOPBACK_PORT, &error);
    if (!loopbackListener_) log_.messageBox("Cannot bind to loopback port (TCP " + std::to_string(DR_LOOPBACK_PORT) + ")", "Message");

    remoteListener_ = Dr::Listener::listen(options_.bindAddress, DR_REMOTE_PORT, &error);
    if (!remoteListener_) {
        log_.messageBox("Cannot bind to remote connection port (TCP " + std::to_string(DR_REMOTE_PORT) + ")", "Message");
        stop_.store(true);
    }
    serverThread_ = std::thread([this] { acceptLoop(); });
}

DrNodeServer::~DrNodeServer() {
    stop_.store(true);
    if (serverThread_.joinable()) serverThread_.join();
    discoveryStop_.store(true);
    if (discoveryThread_.joinable()) discoveryThread_.join();
    renderer_.reset();
    loopbackListener_.reset();
    remoteListener_.reset();
    waitMax();
}

bool DrNodeServer::allowed(const std::string& address) const {
    if (options_.allowedMasters.empty()) return true;
    for (const std::string& a : options_.allowedMasters)
        if (a == address) return true;
    return false;
}

// ---------------------------------------------------------------- discovery

void DrNodeServer::discoveryLoop() {
    nameThread("MY_DiscoveryRep");
    std::string error;
    std::unique_ptr<Dr::Datagram> socket = Dr::Datagram::open(options_.bindAddress, DR_DISCOVERY_PORT, false, &error);
    log_.log("Starting UDP socket, local hostname: " + Dr::localHostName());
    if (!socket) {
        log_.log("Cannot bind to discovery port (UDP " + std::to_string(DR_DISCOVERY_PORT) + ")");
        return;
    }
    while (!discoveryStop_.load()) {
        std::uint32_t word = DrSignal::NONE;
        std::string from;
        int port = 0;
        while (socket->receiveWord(word, from, port) && word == DrSignal::MASTER_HELLO) {
            if (allowed(from)) {
                for (int i = 0; i < 4; ++i) socket->sendWord(from, port, DrSignal::ACKNOWLEDGE);
                log_.log("Replying to discovery ping from " + Dr::hostNameOf(from));
            }
            word = DrSignal::NONE;
        }
        sleepMs(options_.discoveryPauseMs);
    }
}

// ---------------------------------------------------------------- connections

void DrNodeServer::acceptLoop() {
    nameThread("MY_ServerThread");
    while (!stop_.load()) {
        std::unique_ptr<Dr::Connection> c = remoteListener_->accept(options_.acceptMasterMs, "node-remote");
        if (!c) continue;
        const std::string address = c->peerAddress();
        if (!allowed(address)) {
            log_.log("Refused master connection from " + address + ": not an allowed master");
            continue;
        }
        if (c->isOpen()) c->writeWord(DrSignal::ACKNOWLEDGE, options_.ackWriteMs);
        std::uint32_t word = DrSignal::NONE;
        if (c->isOpen()) word = c->readWord(options_.helloReadMs);
        if (word == DrSignal::MASTER_HELLO) {
            log_.log("Accepted remote connection from " + c->peerHostName());
            runSession(*c);
        } else {
            log_.log("Got bogus master connection");
        }
        log_.log("Ready for new connection");
    }
}

bool DrNodeServer::acceptRenderer() {
    if (!loopbackListener_) {
        sleepMs(options_.acceptRendererMs); // nothing to wait on: keep the job's pace
        return false;
    }
    std::unique_ptr<Dr::Connection> c = loopbackListener_->accept(options_.acceptRendererMs, "node-loopback");
    if (!c) return false;
    if (c->isOpen()) c->writeWord(DrSignal::ACKNOWLEDGE, options_.ackWriteMs);
    std::uint32_t word = DrSignal::NONE;
    if (c->isOpen()) word = c->readWord(options_.helloReadMs);
    if (word == DrSignal::RENDERER_HELLO) {
        Dr::sendText(*c, dataFolder_, options_.directoryWriteMs);
        renderer_ = std::move(c);
        return true;
    }
    log_.log("WARNING: Got bogus loopback connection");
    return false;
}

void DrNodeServer::forwardEnd() {
    if (renderer_ && renderer_->isOpen()) renderer_->writeWord(DrSignal::END, options_.endWriteMs);
}

void DrNodeServer::closeRendererConnection() { renderer_.reset(); }

// ---------------------------------------------------------------- the renderer command

std::string DrNodeServer::commandLine(int year, int frame) const {
    std::string folder = folders_.of(year);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string f = std::to_string(frame);
    return "echo Starting 3dsmax DR... && \"" + folder + "3dsmaxcmd.exe\" \"" + dataFolder_ + "/received_scene.max" +
           "\" -o:\"" + dataFolder_ + "/dr_out.png\" -start:" + f + " -end:" + f +
           " -continueOnError -gammaCorrection:1 -rfw:1 -sf  >> \"" + dataFolder_ + "/MaxLog.txt\"";
}

void DrNodeServer::startMax(const std::string& line) {
    waitMax();
    maxBusy_.store(true);
    invokerThread_ = std::thread([this, line] {
        nameThread("MY_MaxInvoker");
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // Own process group (so that a job over its time can be stopped whole), default signals.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigdefault(&attributes, &all);
        const char* argv[] = {"sh", "-c", line.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, "/bin/sh", nullptr, &attributes, const_cast<char* const*>(argv), environ) == 0) {
            maxProcess_.store(pid);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            maxProcess_.store(0);
        }
        posix_spawnattr_destroy(&attributes);
        maxBusy_.store(false);
    });
}

void DrNodeServer::waitMax() {
    if (invokerThread_.joinable()) invokerThread_.join();
}

void DrNodeServer::killMax() {
    const pid_t pid = maxProcess_.load();
    if (pid <= 0) return;
    ::kill(-pid, SIGTERM);
    for (int i = 0; i < 20 && maxBusy_.load(); ++i) sleepMs(100);
    if (maxBusy_.load()) ::kill(-pid, SIGKILL);
}

// ---------------------------------------------------------------- the job

void DrNodeServer::runSession(Dr::Connection& master) {
    std::string parameters;
    if (!Dr::receiveText(master, parameters, DR_MAX_PARAMETER_TEXT, options_.parametersReadMs,
                         options_.parametersReadMs))
        return;
    log_.log("Parameters received: " + escapeForLog(parameters));
    int year = 0, frame = 0;
    {
        std::istringstream in(parameters);
        if (!(in >> year)) year = 0;
        if (!(in >> frame)) frame = 0;
    }
    const int w = chooseVersion(folders_, year);
    if (w == 0) {
        log_.log("Unsupported 3dsmax version: " + std::to_string(year));
        return;
    }
    std::int64_t t = nowMs();
    log_.log("Downloading 3dsmax " + std::to_string(year) + " scene to render with 3dsmax " + std::to_string(w));
    const std::string scene = dataFolder_ + "/received_scene.max";
    std::string why;
    if (!Dr::receiveFile(master, scene, options_.sceneReadMs, options_.maxSceneBytes, &why)) {
        if (why.find("byte count ") == 0 || why.find("negative") == 0 || why.find("cannot") == 0)
            log_.log("Scene refused: " + why);
        return;
    }
    log_.log("Downloaded scene: " + formatCount(static_cast<std::uint64_t>(std::max<std::int32_t>(Dr::fileSizeOf(scene), 0))) +
             " bytes in " + std::to_string((nowMs() - t) / 1000) + " s");
    for (const std::string* folder : {&folders_.of(w), &dataFolder_}) {
        if (!isShellSafeFolder(*folder)) {
            log_.log("Refusing to run 3dsmax: the folder \"" + escapeForLog(*folder) +
                     "\" holds a quote, dollar, backtick, backslash or line break");
            return;
        }
    }
    const std::string line = commandLine(w, frame);
    log_.log("Running command:\n" + line);
    deleteAllDumps();
    startMax(line);
    const std::int64_t jobStart = nowMs();
    auto overTime = [&] {
        if (nowMs() - jobStart <= std::int64_t(options_.maxJobSeconds) * 1000) return false;
        log_.log("Job time limit of " + std::to_string(options_.maxJobSeconds) + " s reached, stopping 3dsmax");
        killMax();
        return true;
    };

    t = nowMs();
    bool online = false;
    while (!online) {
        if (!maxBusy_.load()) {
            log_.log("Got no response from 3dsmax, aborting");
            break;
        }
        if (overTime()) continue;
        if (acceptRenderer()) {
            log_.log("3dsmax is online after " + std::to_string((nowMs() - t) / 1000) + " seconds");
            online = true;
        }
    }
    if (online) {
        unsigned char word[4];
        std::size_t got = 0;
        while (master.isOpen() && renderer_ && renderer_->isOpen()) {
            sendDumps(master);
            if (master.isOpen()) {
                got += master.read(word + got, 4 - got, 0);
                if (got == 4) {
                    got = 0;
                    const std::uint32_t w32 = std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 |
                                              std::uint32_t(word[2]) << 16 | std::uint32_t(word[3]) << 24;
                    if (w32 == DrSignal::END) {
                        log_.log("Got END signal from remote side, forwarding to 3dsmax");
                        forwardEnd();
                    }
                }
            }
            if (overTime()) break;
            sleepMs(options_.relayPauseMs);
        }
    }
    sendDumps(master);
    closeRendererConnection();
    log_.log("Closed loopback connection\n\n");
    waitMax();
    if (!developerMode_) deleteAllDumps();
}

// ---------------------------------------------------------------- dump files

std::string DrNodeServer::findNextDump() const {
    DIR* dir = ::opendir(dataFolder_.c_str());
    if (!dir) return std::string();
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 8 || name.compare(0, 4, "dump") != 0 || name.compare(name.size() - 4, 4, ".exr") != 0)
            continue;
        const std::string path = dataFolder_ + "/" + name;
        struct stat s;
        if (::stat(path.c_str(), &s) != 0 || S_ISDIR(s.st_mode)) continue;
        if (undeletable_.count(path)) continue;
        found = path;
        break;
    }
    ::closedir(dir);
    return found;
}

bool DrNodeServer::sendDumps(Dr::Connection& master) {
    for (;;) {
        const std::string path = findNextDump();
        if (path.empty()) return true;
        const std::int64_t t = nowMs();
        const std::int32_t size = Dr::fileSizeOf(path);
        log_.log("Started EXR dump (" + (size < 0 ? std::string("-1") : formatCount(std::uint64_t(size))) +
                 " bytes, filename: " + path + ")");
        if (!master.isOpen() || !master.writeWord(DrSignal::DUMP, options_.dumpSignalWriteMs)) {
            log_.log("File dump signal write failed: 1");
            return false;
        }
        if (!Dr::sendFile(master, path, options_.dumpWriteMs)) {
            log_.log("Sending file to remote side failed: 1");
            return false;
        }
        log_.log("Finished EXR dump after " + std::to_string((nowMs() - t) / 1000) + " s");
        if (developerMode_) {
            const std::string folder = dataFolder_ + "devDumps";
            ::mkdir(folder.c_str(), 0777);
            std::error_code ec;
            std::filesystem::copy_file(path, folder + "/dump" + std::to_string(++developerCopies_) + ".exr",
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        deleteFileAndWait(path);
    }
}

bool DrNodeServer::deleteFileAndWait(const std::string& path) {
    std::remove(path.c_str());
    log_.log("Removed file: " + path);
    const std::int64_t start = nowMs();
    while (isRegularFile(path)) {
        if (nowMs() - start >= options_.deleteWaitMs) {
            log_.log("Gave up waiting for file deletion: " + path);
            undeletable_.insert(path);
            return false;
        }
        log_.log("Waiting for file deletion: " + path);
        sleepMs(200);
    }
    return true;
}

void DrNodeServer::deleteAllDumps() {
    for (std::string path = findNextDump(); !path.empty(); path = findNextDump()) deleteFileAndWait(path);
}

} // namespace Nuvela::Node
