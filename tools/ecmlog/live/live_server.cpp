#include "live/live_server.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "live/live_assets.h"
#include "live/live_feed.h"

namespace ecm::ecmlog {

namespace {

// Threads for every stream and as many again for the page and refusals.
constexpr std::size_t kServerThreads = 2 * kMostClients;
constexpr time_t kReadSeconds = 5, kWriteSeconds = 5;
constexpr double kStreamWait = 1.0;  // between keep-alive comments on a quiet stream

// Equal without telling by its time how much of the token was right.
bool sameToken(const std::string& given, const std::string& token) {
    if (given.size() != token.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token[i]);
    return differ == 0;
}

void refuse(httplib::Response& response, int status, const char* why) {
    response.status = status;
    response.set_content(std::string(why) + "\n", "text/plain; charset=utf-8");
}

void setCommonHeaders(httplib::Response& response) {
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Referrer-Policy", "no-referrer");  // the token is in the address
}

}  // namespace

struct LiveServer::Parts {
    Parts(LiveServerSettings given, LiveHub& theHub) : settings(std::move(given)), hub(theHub) {}
    LiveServerSettings settings;
    LiveHub& hub;
    httplib::Server server;
    std::thread listener;
    int port = 0;
};

namespace {

// Limits that keep one client from holding the server: a fixed pool, one
// request a connection, bounded reads and writes, no body.
void setLimits(httplib::Server& server) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(kReadSeconds, 0);
    server.set_write_timeout(kWriteSeconds, 0);
    server.set_payload_max_length(0);  // GET has no body
}

// Before any route: GET alone, and the token where one is set.
void refuseWhatIsNotServed(httplib::Server& server, const std::string& token) {
    server.set_pre_routing_handler(
        [token](const httplib::Request& request, httplib::Response& response) {
            setCommonHeaders(response);
            if (request.method != "GET") {
                response.set_header("Allow", "GET");
                refuse(response, 405, "only GET is served here");
                return httplib::Server::HandlerResponse::Handled;
            }
            if (!token.empty() && !sameToken(request.get_param_value("token"), token)) {
                refuse(response, 403,
                       "this page needs the address with its token, as ecmlog printed it");
                return httplib::Server::HandlerResponse::Handled;
            }
            return httplib::Server::HandlerResponse::Unhandled;
        });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty()) response.set_content("not here\n", "text/plain; charset=utf-8");
    });
}

// The page, and the stream of rows: a client the hub has no room for is refused.
void route(httplib::Server& server, const std::string& page, LiveHub& hub) {
    server.Get("/", [&page](const httplib::Request&, httplib::Response& response) {
        response.set_header(
            "Content-Security-Policy",
            "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
            "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'");
        response.set_content(page, "text/html; charset=utf-8");
    });
    server.Get("/events", [&hub](const httplib::Request&, httplib::Response& response) {
        std::shared_ptr<LiveClient> client = hub.join();
        if (!client) {
            refuse(response, 503, "as many pages as are served are open; close one and reload");
            return;
        }
        response.set_chunked_content_provider(
            "text/event-stream",
            [client](std::size_t, httplib::DataSink& sink) {
                const std::optional<std::string> events = client->next(kStreamWait);
                if (!events) return false;  // dropped or closed: the stream ends
                const std::string& text = events->empty() ? keepAliveEvent() : *events;
                return sink.write(text.data(), text.size());
            },
            [client, &hub](bool) { hub.leave(client); });
    });
}

// The port bound (any free one for port 0, the tests'), or why not.
Result<int> bind(httplib::Server& server, const ServeAddress& address) {
    const int port = address.port == 0
                         ? server.bind_to_any_port(address.host)
                         : (server.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port > 0) return port;
    const int error = errno;
    return Failure{
        "cannot listen on " + address.host + ":" + std::to_string(address.port) + ": " +
            (error ? std::strerror(error) : "the address is not this machine's or is in use") +
            "; choose another port or address",
        error};
}

}  // namespace

Result<std::unique_ptr<LiveServer>> LiveServer::start(LiveServerSettings settings, LiveHub& hub) {
    auto parts = std::make_unique<Parts>(std::move(settings), hub);
    Parts& p = *parts;
    httplib::Server& server = p.server;
    setLimits(server);
    refuseWhatIsNotServed(server, p.settings.token);
    route(server, p.settings.page, p.hub);
    Result<int> port = bind(server, p.settings.address);
    if (!port) return port.failure();
    p.port = *port;
    p.listener = std::thread([&server] { server.listen_after_bind(); });
    return std::unique_ptr<LiveServer>(new LiveServer(std::move(parts)));
}

LiveServer::LiveServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

LiveServer::~LiveServer() {
    parts_->hub.closeAll();
    parts_->server.stop();
    if (parts_->listener.joinable()) parts_->listener.join();
}

int LiveServer::port() const {
    return parts_->port;
}

Result<std::string> newToken() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Failure{"cannot make the page's token: " + std::string(std::strerror(errno)),
                           errno};
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kHex[byte >> 4];
        token += kHex[byte & 0xF];
    }
    return token;
}

std::string pageUrl(const ServeAddress& address, int port, const std::string& token) {
    const bool ipv6 = address.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
    return "http://" + host + ":" + std::to_string(port) + "/" +
           (token.empty() ? "" : "?token=" + token);
}

std::vector<std::string> ownAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;  // then the address is printed as given
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN];
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
            addresses.emplace_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string livePage() {
    std::string page(assets::kLivePage);
    const auto put = [&page](std::string_view marker, std::string_view text) {
        const std::size_t at = page.find(marker);
        if (at != std::string::npos) page.replace(at, marker.size(), text);
    };
    put("/*LIVE_STYLE*/", assets::kLiveStyle);
    put("/*LIVE_SCRIPT*/", assets::kLiveScript);
    return page;
}

}  // namespace ecm::ecmlog
