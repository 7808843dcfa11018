#include "live/live_server.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <microhttpd.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <map>
#include <string_view>
#include <thread>

#include "live/live_assets.h"
#include "live/live_feed.h"
#include "live/live_gate.h"

namespace ecm::ecmlog {

namespace {

// The library's own bound on connections, far above what the gate lets stay.
constexpr unsigned kMostConnections = 512;
// A token-holder's connection idle between requests, or a stream that cannot
// write, is closed by the library after this long.
constexpr unsigned kIdleSeconds = 10;
// A request's line and headers, with room for the token and a browser's
// usual headers: a longer address is refused (414), longer headers too (431).
constexpr std::size_t kConnectionMemory = std::size_t{8} * 1024;
constexpr double kKeepAliveSeconds = 1.0;  // a quiet stream's comment line
// A stream whose socket has taken nothing for this long, with rows waiting, is
// a reader that stopped: dropped, and its place freed.
constexpr double kStallSeconds = 4.0;
// Small send buffers for streams, so a reader that stops is seen in seconds
// rather than once the kernel has buffered minutes of rows.
constexpr int kStreamSendBuffer = 4 * 1024;
// Rows unacknowledged this long (a phone gone from the Wi-Fi): the kernel
// drops the connection.
constexpr unsigned kUnacknowledgedMs = 8000;
constexpr int kMostWaitMs = 1000;

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Equal without telling by its time how much of the token was right.
bool sameToken(const char* given, const std::string& token) {
    if (!given || std::strlen(given) != token.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(given[i] ^ token[i]);
    return differ == 0;
}

bool knownMethod(const std::string& method) {
    static const char* const kMethods[] = {"HEAD",    "POST",    "PUT",   "DELETE",
                                           "CONNECT", "OPTIONS", "TRACE", "PATCH"};
    return std::any_of(std::begin(kMethods), std::end(kMethods),
                       [&method](const char* known) { return method == known; });
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = "";
    if (address && address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                    sizeof text);
    else if (address && address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                    sizeof text);
    return text;
}

// One page's stream: what it was last given to send, and when its socket
// last took some.
struct Stream {
    LiveServer::Parts* owner = nullptr;
    MHD_Connection* connection = nullptr;
    std::shared_ptr<LiveClient> client;
    std::string pending;
    std::size_t sent = 0;
    bool suspended = false, ended = false, dropped = false;
    double lastTaken = 0;
};

}  // namespace

struct LiveServer::Parts {
    Parts(LiveServerSettings given, LiveHub& theHub) : settings(std::move(given)), hub(theHub) {}
    LiveServerSettings settings;
    LiveHub& hub;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1, wakeFd = -1, port = 0;
    std::thread loop;
    std::atomic<bool> stopping{false};
    // Touched only by the loop's thread, where every callback runs.
    LiveGate gate;
    std::map<LiveGate::Id, int> sockets;  // every open connection's
    LiveGate::Id nextId = 1;
    std::list<Stream> streams;

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);  // full: awake anyway
    }
    // Its whole request line and headers are in, not yet read by the library
    // (which answers a request in the same turn that it reads its end).
    bool requestWaiting(LiveGate::Id id) const {
        const auto found = sockets.find(id);
        if (found == sockets.end()) return false;
        char head[kConnectionMemory];
        const ssize_t n = ::recv(found->second, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
        return n > 0 && std::string_view(head, static_cast<std::size_t>(n)).find("\r\n\r\n") !=
                            std::string_view::npos;
    }
    // Closed from our side at once; the library sees it and tidies up.
    void cut(LiveGate::Id id) const {
        const auto found = sockets.find(id);
        if (found != sockets.end()) ::shutdown(found->second, SHUT_RDWR);
    }
};

namespace {

using Parts = LiveServer::Parts;

void notifyConnection(void* cls, MHD_Connection* connection, void** context,
                      MHD_ConnectionNotificationCode code) {
    Parts& parts = *static_cast<Parts*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const LiveGate::Id id = parts.nextId++;
        *context = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
        const MHD_ConnectionInfo* fd =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* from =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (fd) parts.sockets[id] = fd->connect_fd;
        const std::string address = addressText(from ? from->client_addr : nullptr);
        const auto ready = [&parts](LiveGate::Id waiting) { return parts.requestWaiting(waiting); };
        for (LiveGate::Id old : parts.gate.admit(id, address, steadyNow(), ready)) parts.cut(old);
    } else {
        const auto id = static_cast<LiveGate::Id>(reinterpret_cast<std::uintptr_t>(*context));
        parts.gate.gone(id);
        parts.sockets.erase(id);
    }
}

LiveGate::Id idOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<LiveGate::Id>(reinterpret_cast<std::uintptr_t>(info->socket_context))
                : 0;
}

void addCommonHeaders(MHD_Response* response) {
    MHD_add_response_header(response, "Cache-Control", "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");  // the token is in it
}

MHD_Result answer(MHD_Connection* connection, unsigned status, const std::string& text,
                  const char* type, bool close) {
    MHD_Response* response = MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_MUST_COPY);
    if (!response) return MHD_NO;
    addCommonHeaders(response);
    MHD_add_response_header(response, "Content-Type", type);
    if (close) MHD_add_response_header(response, "Connection", "close");
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, "Allow", "GET");
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result refuse(MHD_Connection* connection, unsigned status, const std::string& why) {
    return answer(connection, status, why + "\n", "text/plain; charset=utf-8", true);
}

MHD_Result servePage(MHD_Connection* connection, const std::string& page) {
    MHD_Response* response = MHD_create_response_from_buffer(
        page.size(), const_cast<char*>(page.data()), MHD_RESPMEM_PERSISTENT);
    if (!response) return MHD_NO;
    addCommonHeaders(response);
    MHD_add_response_header(response, "Content-Type", "text/html; charset=utf-8");
    MHD_add_response_header(
        response, "Content-Security-Policy",
        "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
        "connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'");
    MHD_add_response_header(response, "X-Frame-Options", "DENY");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

// Bytes for the library to send: what the client was given, then what it
// has; with nothing, the connection rests until the loop wakes it.
ssize_t readStream(void* cls, std::uint64_t, char* buffer, std::size_t most) {
    Stream& stream = *static_cast<Stream*>(cls);
    if (stream.sent == stream.pending.size()) {
        stream.pending.clear();
        stream.sent = 0;
        std::optional<std::string> news = stream.ended ? std::nullopt : stream.client->take();
        if (!news) return MHD_CONTENT_READER_END_OF_STREAM;
        stream.pending = std::move(*news);
    }
    if (stream.pending.empty()) {
        MHD_suspend_connection(stream.connection);
        stream.suspended = true;
        return 0;
    }
    const std::size_t n = std::min(most, stream.pending.size() - stream.sent);
    std::copy_n(stream.pending.data() + stream.sent, n, buffer);
    stream.sent += n;
    stream.lastTaken = steadyNow();
    return static_cast<ssize_t>(n);
}

// A stream's socket: small buffers and a bound on unacknowledged data, so a
// reader that stops or leaves is seen in seconds.
void tuneStreamSocket(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return;
    // Both are tuning: a kernel without them leaves the stall check to find
    // a stopped reader, later.
    [[maybe_unused]] const int sized = ::setsockopt(info->connect_fd, SOL_SOCKET, SO_SNDBUF,
                                                    &kStreamSendBuffer, sizeof kStreamSendBuffer);
    [[maybe_unused]] const int bounded =
        ::setsockopt(info->connect_fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedMs,
                     sizeof kUnacknowledgedMs);
}

// The response is done with (the page left, the stream ended or was cut):
// its place in the hub is free.
void endStream(void* cls);

MHD_Result serveStream(Parts& parts, MHD_Connection* connection) {
    Stream& stream = parts.streams.emplace_back();
    stream.owner = &parts;
    stream.connection = connection;
    stream.lastTaken = steadyNow();
    stream.client = parts.hub.join([&parts] { parts.wake(); });
    if (!stream.client) {
        parts.streams.pop_back();
        return refuse(connection, MHD_HTTP_SERVICE_UNAVAILABLE,
                      "as many pages as are served are open; close one and reload");
    }
    stream.pending = "retry: 1000\n\n";  // a page that loses the stream asks again in a second
    tuneStreamSocket(connection);
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, readStream, &stream, endStream);
    if (!response) {
        parts.hub.leave(stream.client);
        parts.streams.pop_back();
        return MHD_NO;
    }
    addCommonHeaders(response);
    MHD_add_response_header(response, "Content-Type", "text/event-stream");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

void endStream(void* cls) {
    auto* stream = static_cast<Stream*>(cls);
    Parts& parts = *stream->owner;
    parts.hub.leave(stream->client);
    parts.streams.remove_if([stream](const Stream& each) { return &each == stream; });
}

// On loopback (no token) only the names this server listens by are answered:
// a page elsewhere that has a name of its own pointed at 127.0.0.1 (DNS
// rebinding) is refused.
bool hostAllowed(MHD_Connection* connection, const Parts& parts) {
    const char* given = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Host");
    if (!given) return false;
    const std::string host = lowered(given);
    const std::string port = ":" + std::to_string(parts.port);
    const std::string& listening = parts.settings.address.host;
    const std::string names[] = {"localhost", "127.0.0.1", "[::1]", lowered(listening),
                                 "[" + lowered(listening) + "]"};
    return std::any_of(std::begin(names), std::end(names), [&](const std::string& name) {
        return host == name || host == name + port;
    });
}

// The library's callback takes eight; the four after the method (version,
// body and request state) are not used here, as no request has a body.
template <typename... Unused>
MHD_Result handle(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  Unused...) {
    Parts& parts = *static_cast<Parts*>(cls);
    const std::string verb = method;
    if (verb != "GET") {
        if (!knownMethod(verb)) return refuse(connection, MHD_HTTP_BAD_REQUEST, "no such method");
        return refuse(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "only GET is served here");
    }
    const std::string& token = parts.settings.token;
    if (!token.empty() &&
        !sameToken(MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "token"), token))
        return refuse(connection, MHD_HTTP_FORBIDDEN, tokenRefusalText());
    if (token.empty() && !hostAllowed(connection, parts))
        return refuse(connection, MHD_HTTP_FORBIDDEN,
                      "this server answers only to localhost and the address it listens on");
    parts.gate.shown(idOf(connection));
    const std::string path = url;
    if (path == "/") return servePage(connection, parts.settings.page);
    if (path == "/events") return serveStream(parts, connection);
    return refuse(connection, MHD_HTTP_NOT_FOUND, "not here");
}

std::string listenProblem(const ServeAddress& address, int error) {
    const std::string where = address.host + ":" + std::to_string(address.port);
    if (error == EADDRINUSE)
        return "cannot listen on " + where + ": port " + std::to_string(address.port) +
               " is in use (another ecmlog follow --serve, or another program; `ss -ltnp` "
               "names it); choose another port";
    if (error == EADDRNOTAVAIL)
        return "cannot listen on " + where + ": " + address.host +
               " is not one of this machine's addresses (`ip addr` lists them); give one of "
               "them, or 0.0.0.0 for all";
    if (error == EACCES)
        return "cannot listen on " + where +
               ": ports below 1024 need root; choose a port from "
               "1024 up";
    return "cannot listen on " + where + ": " + std::strerror(error) +
           "; choose another port or address";
}

// Our own listening socket, so nothing else may share the port: no
// SO_REUSEPORT (with it a second server would listen beside the first and
// the kernel would hand each phone to one at random). SO_REUSEADDR only lets
// a restart bind while the last run's connections wind down; Linux never
// lets two sockets listen on one port with it.
Result<int> listenOn(const ServeAddress& address) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    const int looked = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    if (looked != 0)
        return Failure{"cannot listen on " + address.host + ":" + port + ": " +
                       ::gai_strerror(looked) + "; give an address of this machine"};
    int error = 0;
    int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
    const int yes = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
        error = errno;
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ::freeaddrinfo(found);
    if (fd < 0) return Failure{listenProblem(address, error), error};
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) != 0) return 0;
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// Streams that rest and have news (or have ended) are woken; a quiet one is
// given a comment line each second.
void wakeStreams(Parts& parts, double now) {
    for (Stream& stream : parts.streams) {
        if (!stream.suspended) continue;
        std::optional<std::string> news = stream.client->take();
        if (!news) {
            stream.ended = true;
        } else if (news->empty()) {
            if (now - stream.lastTaken < kKeepAliveSeconds) continue;
            stream.pending = keepAliveEvent();
        } else {
            stream.pending = std::move(*news);
        }
        stream.sent = 0;
        stream.suspended = false;
        MHD_resume_connection(stream.connection);
    }
}

// Deadlines passed and readers that stopped: cut.
void cutTheStuck(Parts& parts, double now) {
    for (LiveGate::Id id : parts.gate.overdue(now)) parts.cut(id);
    for (Stream& stream : parts.streams) {
        if (stream.suspended || stream.dropped || now - stream.lastTaken < kStallSeconds) continue;
        stream.dropped = true;
        parts.hub.leave(stream.client);
        parts.cut(idOf(stream.connection));
    }
}

int waitMs(const Parts& parts, double now) {
    double wait = kMostWaitMs / 1000.0;
    MHD_UNSIGNED_LONG_LONG library = 0;
    if (MHD_get_timeout(parts.daemon, &library) == MHD_YES)
        wait = std::min(wait, static_cast<double>(library) / 1000);
    const double deadline = parts.gate.nextDeadline();
    if (deadline >= 0) wait = std::min(wait, deadline - now);
    return std::max(0, static_cast<int>(wait * 1000) + 1);
}

void runLoop(Parts& parts) {
    const MHD_DaemonInfo* epoll = MHD_get_daemon_info(parts.daemon, MHD_DAEMON_INFO_EPOLL_FD);
    while (!parts.stopping) {
        pollfd ready[] = {{epoll ? epoll->epoll_fd : -1, POLLIN, 0}, {parts.wakeFd, POLLIN, 0}};
        if (::poll(ready, 2, waitMs(parts, steadyNow())) < 0 && errno != EINTR) break;
        std::uint64_t woken = 0;
        if (ready[1].revents & POLLIN) {
            [[maybe_unused]] const ssize_t n = ::read(parts.wakeFd, &woken, sizeof woken);
        }
        const double now = steadyNow();
        wakeStreams(parts, now);
        MHD_run(parts.daemon);
        cutTheStuck(parts, now);
    }
    // The library may not stop with a connection at rest: each is woken to end.
    for (Stream& stream : parts.streams) {
        stream.ended = true;
        if (stream.suspended) MHD_resume_connection(stream.connection);
        stream.suspended = false;
    }
    MHD_run(parts.daemon);
}

MHD_Daemon* startDaemon(Parts& parts) {
    const unsigned flags = MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    return MHD_start_daemon(
        flags, 0, nullptr, nullptr, handle<const char*, const char*, std::size_t*, void**>, &parts,
        MHD_OPTION_LISTEN_SOCKET, parts.listenFd, MHD_OPTION_CONNECTION_LIMIT, kMostConnections,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION, notifyConnection, &parts, MHD_OPTION_END);
}

}  // namespace

std::string tokenRefusalText() {
    return "The token is missing or old: open the address printed by "
           "`ecmlog follow ... --serve` (or scan its QR code again).";
}

Result<std::unique_ptr<LiveServer>> LiveServer::start(LiveServerSettings settings, LiveHub& hub) {
    auto parts = std::make_unique<Parts>(std::move(settings), hub);
    Parts& p = *parts;
    Result<int> listening = listenOn(p.settings.address);
    if (!listening) return listening.failure();
    p.listenFd = *listening;
    p.port = boundPort(p.listenFd);
    p.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (p.wakeFd < 0) {
        const int error = errno;
        ::close(p.listenFd);
        return Failure{"cannot start the page's server: " + std::string(std::strerror(error)),
                       error};
    }
    p.daemon = startDaemon(p);
    if (!p.daemon) {
        ::close(p.listenFd);
        ::close(p.wakeFd);
        return Failure{"cannot start the page's server on " + p.settings.address.host + ":" +
                       std::to_string(p.port)};
    }
    p.loop = std::thread([&p] { runLoop(p); });
    return std::unique_ptr<LiveServer>(new LiveServer(std::move(parts)));
}

LiveServer::LiveServer(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

LiveServer::~LiveServer() {
    parts_->hub.closeAll();
    parts_->stopping = true;
    parts_->wake();
    if (parts_->loop.joinable()) parts_->loop.join();
    MHD_stop_daemon(parts_->daemon);  // closes the connections, then the listening socket
    ::close(parts_->wakeFd);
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

bool listensOnEveryAddress(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return false;
    bool every = false;
    if (found->ai_family == AF_INET)
        every = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr ==
                htonl(INADDR_ANY);
    else if (found->ai_family == AF_INET6)
        every = IN6_IS_ADDR_UNSPECIFIED(
            &reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr);
    ::freeaddrinfo(found);
    return every;
}

std::vector<std::string> ownAddresses() {
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return addresses;  // then the caller says it has none
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP))
            continue;
        const std::string text = addressText(entry->ifa_addr);
        if (!text.empty()) addresses.push_back(text);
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
