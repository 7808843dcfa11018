#include "cli/follow_command.h"

#include <iostream>
#include <memory>

#include "cli/folder_source.h"
#include "cli/kept_token.h"
#include "cli/log_lock.h"
#include "cli/posix_file.h"
#include "follow/follow_loop.h"
#include "follow/follow_options.h"
#include "follow/follow_terminal.h"
#include "live/live_feed.h"
#include "live/live_hub.h"
#include "live/live_server.h"
#include "live/qr_text.h"

namespace ecm::ecmlog {

namespace {

constexpr int kExitFailure = 1, kExitUsage = 2;
constexpr double kStateEverySeconds = 1;

// The follower's side of the hub: drives, rows and "off" as they come, the
// state once a second.
class HubFeed {
  public:
    HubFeed(LiveHub& hub, const FollowOptions& options) : hub_(hub), options_(options) {}
    void take(const FollowState& state, const std::vector<FollowEvent>& events, double now) {
        for (const FollowEvent& event : events) {
            if (event.kind == FollowEvent::Kind::NewDrive) {
                Result<std::vector<int>> named = channelsNamed(state, options_.columns);
                const std::vector<int> shown =
                    options_.columns.empty() || !named ? defaultFollowChannels() : *named;
                hub_.startDrive(driveEvent(event, shown, options_.windowSeconds));
            } else if (event.kind == FollowEvent::Kind::Row) {
                hub_.publish(rowEvent(event));
            } else if (event.kind == FollowEvent::Kind::LoggingOff) {
                hub_.publish(loggingOffEvent());
            }
        }
        if (now - lastState_ >= kStateEverySeconds) {
            hub_.broadcast(stateEvent(state, now));
            lastState_ = now;
        }
    }

  private:
    LiveHub& hub_;
    const FollowOptions& options_;
    double lastState_ = 0;
};

// The addresses to give a phone: the machine's own where the server listens
// on every address (none while no network is up), else the one it listens on.
std::vector<ServeAddress> addressesToTell(const ServeAddress& listening) {
    if (!listensOnEveryAddress(listening.host)) return {listening};
    std::vector<ServeAddress> own;
    for (const std::string& host : ownAddresses())
        own.push_back(ServeAddress{host, listening.port});
    return own;
}

void tellQrCode(const std::string& url) {
    Result<QrModules> modules = qrModules(url);
    if (modules) {
        std::cout << "The code is " << url << "\n";
        for (const std::string& line : halfBlockLines(*modules)) std::cout << line << "\n";
    } else {
        std::cout << "(" << modules.problem() << ")\n";
    }
}

void tellWhere(const ServeAddress& address, int port, const KeptToken& kept) {
    const std::vector<ServeAddress> shown = addressesToTell(address);
    for (const ServeAddress& each : shown)
        std::cout << "ecmlog: following on " << pageUrl(each, port, kept.token) << "\n";
    if (shown.empty())
        std::cout << "ecmlog: following on every address, but this machine has none beyond "
                     "loopback yet;\nonce it is on the Wi-Fi the page is at "
                  << pageUrl(ServeAddress{"ADDRESS", port}, port, kept.token)
                  << " (ip -4 addr shows ADDRESS).\n";
    if (kept.token.empty()) {
        std::cout << "Only this machine can open it (loopback). To open it from a phone, give\n"
                     "--serve 0.0.0.0:"
                  << port << " (or the board's Wi-Fi address) instead.\n";
        return;
    }
    std::cout << "Listening beyond this machine: every request without this token is refused.\n"
                 "The token is kept, so this address works after a restart; --new-token makes\n"
                 "a new one. Scan the code with the phone, or type the address; share it with\n"
                 "no one else.\n";
    if (kept.made && !kept.why.empty()) std::cout << "A new token: " << kept.why << ".\n";
    if (!shown.empty()) tellQrCode(pageUrl(shown.front(), port, kept.token));
}

// All at once, before the follow starts: a reader at the other end of a pipe
// (a service's log, a script waiting for the address) has it whole.
void tellServing(const ServeAddress& address, int port, const KeptToken& kept) {
    tellWhere(address, port, kept);
    std::cout << "Ctrl-C ends it.\n" << std::flush;
}

// The view a follow starts with: the log's name, the default columns (or the
// named ones, once the heading is in) and the window asked for.
FollowView firstView(const FollowOptions& options) {
    return FollowView{.logName = options.logPath,
                      .channels = {},
                      .selected = 0,
                      .windowSeconds = options.windowSeconds};
}

Status serve(const FollowOptions& options, FollowSource& source) {
    KeptToken kept;
    if (options.address.needsToken()) {
        Result<KeptToken> token = keptToken(keptTokenPath(), options.newToken);
        if (!token) return token.status();
        kept = *token;
    }
    LiveHub hub(backlogFor(options.windowSeconds));
    Result<std::unique_ptr<LiveServer>> server =
        LiveServer::start({options.address, kept.token, livePage()}, hub);
    if (!server) return server.status();
    tellServing(options.address, (*server)->port(), kept);
    HeadlessDisplay display;
    HubFeed feed(hub, options);
    const FollowSeams seams{
        source, display, steadySeconds,
        [&feed](const FollowState& state, const std::vector<FollowEvent>& events) {
            feed.take(state, events, steadySeconds());
        }};
    return runFollow(seams, firstView(options), options.columns);
}

Status followInTerminal(const FollowOptions& options, FollowSource& source) {
    CursesDisplay display;
    if (Status opened = display.open(); !opened) return opened;
    const FollowSeams seams{source, display, steadySeconds, {}};
    return runFollow(seams, firstView(options), options.columns);
}

}  // namespace

int runFollowCommand(const std::vector<std::string>& args,
                     const std::function<void(const std::string&)>& complain) {
    Result<FollowOptions> options = parseFollowOptions(args);
    if (!options) {
        complain(options.problem());
        std::cerr << followUsageText();
        return kExitUsage;
    }
    if (options->help) {
        std::cout << followHelpText();
        return 0;
    }
    StopSignals signals;
    // A folder is a board's drives: the newest followed, the next one when it begins.
    LogFileSource file(options->logPath, writerLockOf);
    FolderSource folder(options->logPath, writerLockOf);
    FollowSource& source = isFolder(options->logPath) ? static_cast<FollowSource&>(folder) : file;
    const Status done =
        options->serve ? serve(*options, source) : followInTerminal(*options, source);
    // The terminal is back as it was by now: the display ended with its scope.
    if (!done) {
        complain(done.problem());
        return kExitFailure;
    }
    return 0;
}

}  // namespace ecm::ecmlog
