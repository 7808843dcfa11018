// The live page's web server (libmicrohttpd): the page at "/", its event
// stream at "/events", nothing else, and nothing from the file system. GET
// only (other methods 405); with a token, every request without ?token=THAT
// is refused (403); without one (loopback) only the names it listens by are
// answered; at most kMostClients streams (the next 503). One thread of its
// own serves every connection without waiting on any: one that has not shown
// the token within its whole-request deadline is closed, and strangers make
// way for each other (live_gate.h); a stream's events come from its bounded
// queue in the hub, and a stream whose reader stopped is dropped.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "follow/follow_options.h"
#include "live/live_hub.h"
#include "platform/failure.h"

namespace ecm::ecmlog {

struct LiveServerSettings {
    ServeAddress address;
    std::string token;  // empty: none asked (loopback)
    std::string page;   // the whole page, its script and style inlined
};

class LiveServer {
  public:
    // Listening, or why it cannot (the address, the reason, what to do).
    static Result<std::unique_ptr<LiveServer>> start(LiveServerSettings settings, LiveHub& hub);
    ~LiveServer();  // ends the streams and the server's threads
    LiveServer(const LiveServer&) = delete;
    LiveServer& operator=(const LiveServer&) = delete;
    int port() const;

    struct Parts;

  private:
    explicit LiveServer(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

// 128 bits from the system's random source, as 32 hex digits.
Result<std::string> newToken();
// The text of a refusal for a missing or old token: what to open instead.
std::string tokenRefusalText();
// The page's address as a phone would open it.
std::string pageUrl(const ServeAddress& address, int port, const std::string& token);
// "0.0.0.0", "0", "::" and the like: the server listens on every address.
bool listensOnEveryAddress(const std::string& host);
// This machine's own IPv4 addresses beyond loopback (its Wi-Fi's among them):
// where a phone finds a server that listens on every address.
std::vector<std::string> ownAddresses();
// The page with its script and style put in.
std::string livePage();

}  // namespace ecm::ecmlog
