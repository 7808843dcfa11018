#include "cli/follow_command.h"

#include <iostream>
#include <memory>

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
// on every address, else the one it listens on.
std::vector<ServeAddress> addressesToTell(const ServeAddress& listening) {
    if (listening.host != "0.0.0.0" && listening.host != "::") return {listening};
    std::vector<ServeAddress> own;
    for (const std::string& host : ownAddresses())
        own.push_back(ServeAddress{host, listening.port});
    return own.empty() ? std::vector<ServeAddress>{listening} : own;
}

void tellServing(const ServeAddress& address, int port, const std::string& token) {
    const std::vector<ServeAddress> shown = addressesToTell(address);
    for (const ServeAddress& each : shown)
        std::cout << "ecmlog: following on " << pageUrl(each, port, token) << "\n";
    if (token.empty()) {
        std::cout << "Only this machine can open it (loopback). To open it from a phone, give\n"
                     "--serve 0.0.0.0:"
                  << port << " (or the board's Wi-Fi address) instead.\n";
    } else {
        std::cout
            << "Listening beyond this machine: every request without this token is refused.\n"
               "Scan the code with the phone, or type the address; share it with no one else.\n";
        const std::string url = pageUrl(shown.front(), port, token);
        Result<QrModules> modules = qrModules(url);
        if (modules) {
            std::cout << "The code is " << url << "\n";
            for (const std::string& line : halfBlockLines(*modules)) std::cout << line << "\n";
        } else {
            std::cout << "(" << modules.problem() << ")\n";
        }
    }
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
    std::string token;
    if (options.address.needsToken()) {
        Result<std::string> made = newToken();
        if (!made) return made.status();
        token = *made;
    }
    LiveHub hub(backlogFor(options.windowSeconds));
    Result<std::unique_ptr<LiveServer>> server =
        LiveServer::start({options.address, token, livePage()}, hub);
    if (!server) return server.status();
    tellServing(options.address, (*server)->port(), token);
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
    StopSignals signals;
    LogFileSource source(options->logPath);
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
