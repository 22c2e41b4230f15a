/*
 * Two threads carry the node: one answers discovery words over UDP, the other accepts masters and
 * runs each job to its end before it takes the next. A job passes from runSession, which reads the
 * parameters and the scene, to runJob, which starts the command, waits for its renderer on the
 * loopback listener and relays dumps, and on to endRenderer. Dumps pass through the data folder:
 * findNextDump picks a file there, sendDumps sends it and deletes it. The job's state stays with
 * the accept thread, except the pointer to the current master, which the quit hook also reads
 * under masterLock_.
 */
#include "DrNodeServer.h"

#include <arpa/inet.h>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "distributed/DrProtocol.h"
#include "distributed/DrSocket.h"
#include "win/Registry.h"

namespace Nuvela::Node {
namespace {

// Steady clock, so a change of the system time neither stretches nor cuts a deadline. The values
// mean something only as differences.
std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Linux takes at most 15 characters here and rejects a longer name, which would go unnoticed since
// the result is not read. Both names in use have exactly 15.
void nameThread(const char* name) { pthread_setname_np(pthread_self(), name); }

// False on every stat error too, so deleteFileAndWait takes a file it cannot look up as gone.
bool isRegularFile(const std::string& path) {
    struct stat s;
    return ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool readDeveloperMode() {
    const Win::RegistryStore registry = Win::RegistryStore::load(Win::registryFilePath());
    return Win::developerModeOn(
        registry.find(Win::RegistryRoot::LocalMachine, Win::DEVELOPER_MODE_KEY, Win::DEVELOPER_MODE_VALUE));
}

} // namespace

// 1234567 gives "1,234,567" and 99999999 gives "99,999,999". From 100000000 on the division drops
// the remainder: 2147483647 gives "2,147 M".
std::string formatCount(std::uint64_t n) {
    std::string suffix;
    if (n >= 100000000ULL) {
        n /= 1000000ULL;
        suffix = " M";
    }
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in front of a digit when the digits left, itself included, are a multiple
        // of three: in "1234567" at i = 1 (6 left) and i = 4 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out + suffix;
}

DrNodeServer::DrNodeServer(LogTarget& log, NodeOptions options, QuitRequest* quit)
    : log_(log), options_(std::move(options)), quit_(quit) {
    dataFolder_ = options_.dataFolder.empty() ? defaultDataFolder() : options_.dataFolder;
    // The rest of the code appends file names directly to dataFolder_, so it must end in a slash.
    if (dataFolder_.empty() || dataFolder_.back() != '/') dataFolder_ += '/';
    ::mkdir(dataFolder_.c_str(), 0777);
    // A failure here returns before any thread, port or quit hook exists; the destructor copes
    // with that through its joinable() and failed_ checks.
    if (!loadConfig(folders_, dataFolder_ + "DrConfig.txt", log_) ||
        !loadOptions(options_, dataFolder_ + "DrNodeOptions.txt", log_)) {
        failed_ = true;
        return;
    }
    // A negative option leaves the choice to the registry; 0 and other values decide it
    // themselves.
    developerMode_ = options_.developerMode < 0 ? readDeveloperMode() : options_.developerMode != 0;
    if (options_.allowEveryMaster)
        log_.log("WARNING: every master is admitted (allowMaster=*)");
    else if (options_.allowedMasters.empty())
        log_.log("Admitting masters on loopback and private networks only (allowMaster lines name others)");

    // Every port is bound before any thread starts: a port in use (another node) ends the node.
    std::string error;
    discoverySocket_ = Dr::Datagram::open(options_.bindAddress, DR_DISCOVERY_PORT, false, &error);
    if (!discoverySocket_) {
        fail("Cannot bind to discovery port (UDP " + options_.bindAddress + ":" + std::to_string(DR_DISCOVERY_PORT) +
             "): " + error);
        return;
    }
    // Bound to the loopback side only, at the address that commandArguments hands to the renderer
    // when it is not 127.0.0.1.
    loopbackListener_ = Dr::Listener::listen(linkAddress(), DR_LOOPBACK_PORT, &error);
    if (!loopbackListener_) {
        fail("Cannot bind to loopback port (TCP " + linkAddress() + ":" + std::to_string(DR_LOOPBACK_PORT) + "): " + error);
        return;
    }
    remoteListener_ = Dr::Listener::listen(options_.bindAddress, DR_REMOTE_PORT, &error);
    if (!remoteListener_) {
        fail("Cannot bind to remote connection port (TCP " + options_.bindAddress + ":" +
             std::to_string(DR_REMOTE_PORT) + "): " + error);
        return;
    }
    // Set only once every port is bound, which is why the destructor clears it only when failed_
    // is false. The lock keeps the accept thread from destroying the connection while interrupt()
    // works on it.
    if (quit_)
        quit_->setHook([this](QuitRequest::Level, const std::string& text) {
            if (!text.empty()) log_.log(text);
            std::lock_guard<std::mutex> hold(masterLock_);
            if (master_) master_->interrupt();
        });
    discoveryThread_ = std::thread([this] { discoveryLoop(); });
    serverThread_ = std::thread([this] { acceptLoop(); });
}

// Waiting on the quit's descriptor lets a raised quit end the pause early. A signal restarts the
// wait with the full ms, so ms is not an upper bound.
void DrNodeServer::pause(int ms) const {
    if (!quit_) {
        sleepMs(ms);
        return;
    }
    pollfd p{quit_->wakeFd(), POLLIN, 0};
    while (::poll(&p, 1, ms) < 0 && errno == EINTR) {
    }
}

// Called from the constructor before the threads start, so the sockets can be dropped without a
// lock. Resetting them frees the ports already bound even while the object lives on.
void DrNodeServer::fail(const std::string& text) {
    log_.messageBox(text, "Fatal error");
    failed_ = true;
    discoverySocket_.reset();
    loopbackListener_.reset();
    remoteListener_.reset();
}

// The accept thread goes first because it uses the renderer link, the listeners and job_; none of
// them may be reset under it. Discovery keeps answering until that thread has ended.
DrNodeServer::~DrNodeServer() {
    // A job in progress runs to its end, unless a quit ends it: the accept loop looks at the flag
    // between jobs.
    stop_.store(true);
    if (serverThread_.joinable()) serverThread_.join();
    // The hook captures this, so it must be gone before the members are. It stays until the accept
    // thread has ended, so that a quit can still cut the last job's master.
    if (quit_ && !failed_) quit_->setHook({});
    discoveryStop_.store(true);
    if (discoveryThread_.joinable()) discoveryThread_.join();
    renderer_.reset();
    loopbackListener_.reset();
    remoteListener_.reset();
    // Does nothing after a job that ran its course, since endRenderer has already stopped it.
    job_.stop(options_.killGraceMs);
}

bool DrNodeServer::allowed(const std::string& address) const { return masterAllowed(options_, address); }

// ---------------------------------------------------------------- discovery

void DrNodeServer::discoveryLoop() {
    nameThread("MY_DiscoveryRep");
    log_.log("Starting UDP socket, local hostname: " + Dr::localHostName());
    while (!discoveryStop_.load() && !quitting()) {
        std::uint32_t word = DrSignal::NONE;
        std::string from;
        int port = 0;
        // Drains the hellos that are waiting before the next pause. Any other word ends the drain
        // until the pause is over.
        while (discoverySocket_->receiveWord(word, from, port) && word == DrSignal::MASTER_HELLO) {
            if (allowed(from)) {
                // UDP may lose a datagram, so the answer goes out four times.
                for (int i = 0; i < 4; ++i) discoverySocket_->sendWord(from, port, DrSignal::ACKNOWLEDGE);
                log_.log("Replying to discovery ping from " + Dr::hostNameOf(from));
            }
            word = DrSignal::NONE;
        }
        pause(options_.discoveryPauseMs);
    }
}

// ---------------------------------------------------------------- connections

namespace {

// A connection that was sent ACKNOWLEDGE and has yet to say hello.
struct Pending {
    std::unique_ptr<Dr::Connection> connection;
    // In nowMs() time: the whole hello must have arrived by then.
    std::int64_t deadline;
    // TCP may deliver the hello in pieces; they gather here over several passes, and got counts
    // the bytes so far.
    unsigned char word[4];
    std::size_t got;
};

} // namespace

void DrNodeServer::acceptLoop() {
    nameThread("MY_ServerThread");
    std::vector<Pending> pending;
    std::vector<pollfd> watched;
    while (!stop_.load() && !quitting()) {
        // Wait for a new connection or a pending one's bytes, at most until the nearest deadline.
        std::int64_t wake = nowMs() + options_.acceptMasterMs;
        // The list is rebuilt on each pass because pending changes. Which descriptor woke the poll
        // is not looked at: afterwards the listener and the pending connections are tried without
        // waiting.
        watched.assign(1, pollfd{remoteListener_->handle(), POLLIN, 0});
        if (quit_) watched.push_back(pollfd{quit_->wakeFd(), POLLIN, 0});
        for (const Pending& p : pending) {
            watched.push_back(pollfd{p.connection->handle(), POLLIN, 0});
            wake = std::min(wake, p.deadline);
        }
        // A deadline that passed 30 ms ago would give -30, and poll takes a negative timeout as no
        // limit; the clamp makes it return at once.
        const int r = ::poll(watched.data(), watched.size(), int(std::max<std::int64_t>(0, wake - nowMs())));
        // Keeps a poll error that persists from turning the loop into a busy one.
        if (r < 0 && errno != EINTR) sleepMs(10);
        if (stop_.load() || quitting()) break;

        // New connections: refused ones closed at once, the others acknowledged.
        while (std::unique_ptr<Dr::Connection> c = remoteListener_->accept(0, "node-remote")) {
            const std::string address = c->peerAddress();
            if (!allowed(address)) {
                log_.log("Refused master connection from " + address + ": not an allowed master");
                continue;
            }
            // A connection that does not take the word in time is dropped here, as c goes out of
            // scope.
            if (!c->writeWord(DrSignal::ACKNOWLEDGE, options_.ackWriteMs)) continue;
            // New connections are appended, so the front is the oldest.
            if (int(pending.size()) >= options_.maxPendingMasters) {
                log_.log("Dropped the oldest waiting connection (" + pending.front().connection->peerAddress() +
                         "): too many connections without hello");
                pending.erase(pending.begin());
            }
            // The time for the hello counts from the acknowledgement, not from the connect.
            pending.push_back(Pending{std::move(c), nowMs() + options_.helloReadMs, {}, 0});
        }

        // Hellos that arrived, and connections that are closed or over their time.
        std::unique_ptr<Dr::Connection> chosen;
        for (std::size_t i = 0; i < pending.size();) {
            Pending& p = pending[i];
            // Reading comes before the deadline check, so a hello that arrived during a long job
            // still counts although its time is over. Once a master is chosen the others are not
            // read in this pass, so a second hello stays unread for a later one.
            if (!chosen) p.got += p.connection->read(p.word + p.got, 4 - p.got, 0);
            bool drop = false;
            if (p.got == 4) {
                if (decodeWord(p.word) == DrSignal::MASTER_HELLO) {
                    // The move leaves p.connection null, which below is the sign to erase the
                    // entry without counting it as bogus.
                    chosen = std::move(p.connection);
                } else {
                    drop = true;
                }
            } else if (!p.connection->isOpen() || nowMs() >= p.deadline) {
                drop = true;
            }
            if (drop) {
                log_.log("Got bogus master connection");
                log_.log("Ready for new connection");
            }
            if (drop || !p.connection) {
                pending.erase(pending.begin() + std::ptrdiff_t(i));
            } else {
                // Only a kept entry advances the index; after an erase the next one has moved to
                // i.
                ++i;
            }
        }
        if (chosen) {
            log_.log("Accepted remote connection from " + chosen->peerHostName());
            {
                // A quit raised before master_ was set found nothing to interrupt, so the level is
                // checked again once the pointer is in place. One raised later reaches the
                // connection through the hook.
                std::lock_guard<std::mutex> hold(masterLock_);
                master_ = chosen.get();
                if (quitting()) chosen->interrupt();
            }
            runSession(*chosen);
            {
                // The pointer must be cleared before chosen is destroyed at the end of this pass.
                std::lock_guard<std::mutex> hold(masterLock_);
                master_ = nullptr;
            }
            log_.log("Ready for new connection");
        }
    }
}

// Makes one attempt and returns false on a timeout or a wrong hello; runJob repeats it for as long
// as the command runs.
bool DrNodeServer::acceptRenderer() {
    std::unique_ptr<Dr::Connection> c = loopbackListener_->accept(options_.acceptRendererMs, "node-loopback");
    if (!c) return false;
    if (c->isOpen()) c->writeWord(DrSignal::ACKNOWLEDGE, options_.ackWriteMs);
    std::uint32_t word = DrSignal::NONE;
    // The quit's descriptor goes along so that a quit can end the wait for the hello; -1 stands
    // for none.
    if (c->isOpen()) word = c->readWord(options_.helloReadMs, quit_ ? quit_->wakeFd() : -1);
    if (word == DrSignal::RENDERER_HELLO) {
        // The renderer learns the data folder from this text, the same folder findNextDump
        // searches.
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

std::string DrNodeServer::linkAddress() const {
    in_addr a{};
    const bool loopback = ::inet_pton(AF_INET, options_.bindAddress.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
    return loopback ? options_.bindAddress : "127.0.0.1";
}

// The first element is the program itself. Start and end carry the same number, so frame 12 gives
// "-start:12" and "-end:12" and one frame is rendered. The elements reach the program unsplit, so
// blanks in folders need no quotes here.
std::vector<std::string> DrNodeServer::commandArguments(int year, int frame) const {
    std::string folder = folders_.of(year);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string f = std::to_string(frame);
    std::vector<std::string> arguments = {folder + "3dsmaxcmd",
            dataFolder_ + "received_scene.max",
            "-o:" + dataFolder_ + "dr_out.png",
            "-start:" + f,
            "-end:" + f,
            "-continueOnError",
            "-gammaCorrection:1",
            "-rfw:1",
            "-sf",
            "-plugins:" + folder + "plugins",
            "-jobFolder:" + dataFolder_};
    if (linkAddress() != "127.0.0.1") arguments.push_back("-nodeLink:" + linkAddress());
    return arguments;
}

// For the log only: runJob starts the job from commandArguments, and JobProcess does the appending
// to MaxLog.txt that is shown here as a redirection.
std::string DrNodeServer::commandLine(int year, int frame) const {
    std::string line;
    for (const std::string& a : commandArguments(year, frame)) {
        if (!line.empty()) line += ' ';
        const bool plain = a.find_first_of(" \t\"'") == std::string::npos;
        line += plain ? a : "\"" + a + "\"";
    }
    return line + " >> \"" + dataFolder_ + "MaxLog.txt\"";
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
        // "2024 15" gives year 2024 and frame 15, "2024" alone frame 0. A failed first read fails
        // the second too, so "abc 15" gives 0 and 0. The resets matter for a number too large for
        // int, which would otherwise leave the limit value.
        std::istringstream in(parameters);
        if (!(in >> year)) year = 0;
        if (!(in >> frame)) frame = 0;
    }
    // The installation used may be of another year than the one asked for; 0 means none will do.
    const int w = chooseVersion(folders_, year);
    if (w == 0) {
        log_.log("Unsupported 3dsmax version: " + std::to_string(year));
        return;
    }
    std::int64_t t = nowMs();
    log_.log("Downloading 3dsmax " + std::to_string(year) + " scene to render with 3dsmax " + std::to_string(w));
    const std::string scene = dataFolder_ + "received_scene.max";
    std::string why;
    if (!Dr::receiveFile(master, scene, options_.sceneReadMs, options_.maxSceneBytes, &why,
                         options_.minSceneBytesPerSecond)) {
        log_.log("Scene refused: " + why + " (master " + master.peerAddress() + ")");
        return;
    }
    // A negative size would turn into a huge number when cast to unsigned, so it is shown as 0.
    log_.log("Downloaded scene: " + formatCount(static_cast<std::uint64_t>(std::max<std::int32_t>(Dr::fileSizeOf(scene), 0))) +
             " bytes in " + std::to_string((nowMs() - t) / 1000) + " s");
    runJob(master, w, frame);
    // In developer mode the scene and the leftovers stay for inspection. Otherwise dumps still
    // here, such as those a lost master did not take, are deleted. The scene needs its own removal
    // because deleteJobFiles matches only its temporaries.
    if (!developerMode_) {
        deleteAllDumps();
        std::remove(scene.c_str());
        deleteJobFiles();
    }
}

void DrNodeServer::runJob(Dr::Connection& master, int w, int frame) {
    // Both folders become part of the command, so either one failing the check ends the job before
    // anything is started.
    for (const std::string* folder : {&folders_.of(w), &dataFolder_}) {
        if (!isShellSafeFolder(*folder)) {
            log_.log("Refusing to run 3dsmax: the folder \"" + escapeForLog(*folder) +
                     "\" holds a quote, dollar, backtick, backslash or line break");
            return;
        }
    }
    if (quitting()) return;
    log_.log("Running command:\n" + commandLine(w, frame));
    // Dumps left by an earlier job must go before the renderer starts, or sendDumps would pass
    // them to this master as its own.
    deleteAllDumps();
    const std::string maxLog = dataFolder_ + "MaxLog.txt";
    // Appended, so the log keeps earlier jobs. A failure to open is passed over here, as start()
    // opens the same path and reports it.
    if (std::FILE* f = std::fopen(maxLog.c_str(), "ab")) {
        std::fputs("Starting 3dsmax DR...\n", f);
        std::fclose(f);
    }
    std::string why;
    if (!job_.start(commandArguments(w, frame), dataFolder_, maxLog, &why)) {
        log_.log("Cannot start 3dsmax: " + why);
        log_.log("Got no response from 3dsmax, aborting");
        log_.log("Closed loopback connection\n\n");
        return;
    }

    // The wait for the renderer has no limit but the life of the command.
    const std::int64_t t = nowMs();
    bool online = false;
    while (!online && !quitting()) {
        // Checked before each attempt, so a command that died early ends the wait instead of
        // leaving the node waiting for a renderer that cannot come.
        if (!job_.running()) {
            log_.log("3dsmax ended with " + job_.ending() + " before its renderer joined, see " + maxLog);
            log_.log("Got no response from 3dsmax, aborting");
            break;
        }
        if (acceptRenderer()) {
            log_.log("3dsmax is online after " + std::to_string((nowMs() - t) / 1000) + " seconds");
            online = true;
        }
    }
    // The relay lasts until the renderer closes its link (after END, its render finished) or the
    // master goes.
    if (online) {
        unsigned char word[4];
        std::size_t got = 0;
        while (renderer_ && renderer_->isOpen() && master.isOpen() && !quitting()) {
            // The result is not needed: a closed master ends the loop, and a dump that was not
            // sent is still in the folder for the next pass.
            sendDumps(master);
            // Takes what is there without waiting; got carries a partial word over to the next
            // pass. Complete words other than END are dropped.
            got += master.read(word + got, 4 - got, 0);
            if (got == 4) {
                got = 0;
                if (decodeWord(word) == DrSignal::END) {
                    log_.log("Got END signal from remote side, forwarding to 3dsmax");
                    // The relay goes on after END, so dumps written while the render winds down
                    // still reach the master.
                    forwardEnd();
                }
            }
            pause(options_.relayPauseMs);
        }
    }
    // Picks up dumps written between the last pass and the renderer's closing of its link.
    if (!quitting() && master.isOpen()) sendDumps(master);
    // The closed link stops the slave renderer's render; 3dsmax then exits.
    closeRendererConnection();
    log_.log("Closed loopback connection\n\n");
    endRenderer();
}

void DrNodeServer::endRenderer() {
    const std::int64_t closed = nowMs();
    std::string why;
    while (job_.running()) {
        // A quit's time counts from the request, wherever the job was then.
        if (quittingNow() || (quitting() && quit_->msSinceRaised() >= options_.quitExitMs)) {
            why = "the node is quitting";
            break;
        }
        // This limit holds only without a quit; once one is raised, quitExitMs counts instead.
        if (!quitting() && nowMs() - closed >= options_.rendererExitMs) {
            why = "3dsmax did not end within " + std::to_string(options_.rendererExitMs) + " ms of the link's close";
            break;
        }
        sleepMs(20);
    }
    if (!why.empty()) log_.log("Stopping 3dsmax: " + why);
    // Called even when the renderer exited by itself, since other processes of its group may still
    // run. The callback cuts the grace time short if the quit becomes NOW meanwhile.
    job_.stop(quittingNow() ? 0 : options_.killGraceMs, [this] { return quittingNow(); });
}

// ---------------------------------------------------------------- dump files

std::string DrNodeServer::findNextDump() const {
    DIR* dir = ::opendir(dataFolder_.c_str());
    if (!dir) return std::string();
    std::string found;
    // Entries come in the folder's own order, so dumps are not necessarily found in the order of
    // their numbers.
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Eight characters are the shortest match, "dump.exr", and the size check keeps size() - 4
        // from wrapping. "dump3.exr-tmp" fails on its ending, so an unfinished file is not taken.
        if (name.size() < 8 || name.compare(0, 4, "dump") != 0 || name.compare(name.size() - 4, 4, ".exr") != 0)
            continue;
        const std::string path = dataFolder_ + "/" + name;
        struct stat s;
        if (::stat(path.c_str(), &s) != 0 || S_ISDIR(s.st_mode)) continue;
        // Without this, a file that cannot be deleted would be found again and again, and the
        // loops in sendDumps and deleteAllDumps would not end.
        if (undeletable_.count(path)) continue;
        found = path;
        break;
    }
    ::closedir(dir);
    return found;
}

// Sends until no dump is left and then returns true. The first failure returns false and leaves
// that file in place.
bool DrNodeServer::sendDumps(Dr::Connection& master) {
    for (;;) {
        const std::string path = findNextDump();
        if (path.empty()) return true;
        const std::int64_t t = nowMs();
        const std::int32_t size = Dr::fileSizeOf(path);
        log_.log("Started EXR dump (" + (size < 0 ? std::string("-1") : formatCount(std::uint64_t(size))) +
                 " bytes, filename: " + path + ")");
        const std::string peer = master.peerAddress();
        // The word tells the master that a file follows, so it must precede the file's bytes.
        if (!master.isOpen() || !master.writeWord(DrSignal::DUMP, options_.dumpSignalWriteMs)) {
            log_.log("File dump signal write failed: 1 (master " + peer + " closed or not reading; " + path + " kept)");
            return false;
        }
        if (!Dr::sendFile(master, path, options_.dumpWriteMs)) {
            log_.log("Sending file to remote side failed: 1 (" + path + " to master " + peer +
                     (master.isOpen() ? ": not read in time or not readable)" : ": the connection closed)"));
            return false;
        }
        log_.log("Finished EXR dump after " + std::to_string((nowMs() - t) / 1000) + " s");
        if (developerMode_) {
            const std::string folder = dataFolder_ + "devDumps";
            ::mkdir(folder.c_str(), 0777);
            std::error_code ec;
            // The counter starts anew with each server object, so copies of an earlier run are
            // overwritten. An error lands in ec and does not hold up the relay.
            std::filesystem::copy_file(path, folder + "/dump" + std::to_string(++developerCopies_) + ".exr",
                                       std::filesystem::copy_options::overwrite_existing, ec);
        }
        // The deletion moves the loop on: the next search must not find this file again.
        deleteFileAndWait(path);
    }
}

// Removal is tried once; after that the loop only watches, every 200 ms, for the file to
// disappear, until deleteWaitMs is over or a quit is raised.
bool DrNodeServer::deleteFileAndWait(const std::string& path) {
    if (options_.removeFile)
        options_.removeFile(path.c_str());
    else
        std::remove(path.c_str());
    log_.log("Removed file: " + path);
    const std::int64_t start = nowMs();
    while (isRegularFile(path)) {
        if (nowMs() - start >= options_.deleteWaitMs || quitting()) {
            log_.log("Gave up waiting for file deletion: " + path);
            // From now on findNextDump passes over this path.
            undeletable_.insert(path);
            return false;
        }
        log_.log("Waiting for file deletion: " + path);
        sleepMs(200);
    }
    return true;
}

// Relies on deleteFileAndWait either getting rid of the file or entering it in undeletable_;
// otherwise the same path would come back.
void DrNodeServer::deleteAllDumps() {
    for (std::string path = findNextDump(); !path.empty(); path = findNextDump()) deleteFileAndWait(path);
}

namespace {
// Names of the files a job writes besides its complete dumps: "dr_out.png", "dr_out_<element>.png"
// and their temporaries, "dump<n>.exr-tmp" (and its temporaries), "received_scene.max-tmp".
bool isJobFileName(const std::string& name) {
    auto begins = [&](const char* prefix) { return name.rfind(prefix, 0) == 0; };
    // Matches "dr_out.png" and "dr_out_depth.png" but not "dr_output.png".
    if (begins("dr_out.") || begins("dr_out_")) return true;
    if (begins("dump") && name.find(".exr-tmp") != std::string::npos) return true;
    return begins("received_scene.max-tmp");
}
} // namespace

// Names are collected first and removed after the folder is closed, because readdir need not give
// a consistent listing while entries are being deleted.
void DrNodeServer::deleteJobFiles() {
    DIR* dir = ::opendir(dataFolder_.c_str());
    if (!dir) return;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (!isJobFileName(name)) continue;
        const std::string path = dataFolder_ + "/" + name;
        struct stat s;
        // lstat looks at a link itself, so a link to a folder is listed too, and remove then takes
        // away the link and not its target.
        if (::lstat(path.c_str(), &s) == 0 && !S_ISDIR(s.st_mode)) found.push_back(path);
    }
    ::closedir(dir);
    for (const std::string& path : found)
        log_.log((std::remove(path.c_str()) == 0 ? "Removed file: " : "Cannot remove file: ") + path);
}

} // namespace Nuvela::Node
