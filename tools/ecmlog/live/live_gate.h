// Who may hold a connection to the live page before showing its token: each
// such connection has a whole-request deadline (its request line and headers
// within kShowTokenSeconds, however they dribble in), and there are at most
// kUnshownPerAddress of them from one address and kUnshownInAll in all. A
// newcomer is always let in; the oldest of its address (or of all) makes way,
// so a crowd of strangers can only push out each other, never the next phone.
// One whose whole request has come (`ready`) is never the one to make way: it
// is being answered, and a phone among the strangers' own address is one.
// Pure: connection ids, addresses and the clock's reading in, ids to close out.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ecm::ecmlog {

inline constexpr double kShowTokenSeconds = 2;
inline constexpr std::size_t kUnshownPerAddress = 16;
inline constexpr std::size_t kUnshownInAll = 64;

class LiveGate {
  public:
    using Id = std::uint64_t;
    using Ready = std::function<bool(Id)>;
    // A new connection from `address`: the ones to close to make room for it,
    // none that is `ready`.
    std::vector<Id> admit(Id id, const std::string& address, double now, const Ready& ready);
    // It showed the token (or needs none): no deadline, no count.
    void shown(Id id);
    // It closed, whichever way.
    void gone(Id id);
    // Connections past their deadline, taken out of the count.
    std::vector<Id> overdue(double now);
    // When the next deadline falls, or a negative number with none.
    double nextDeadline() const;
    std::size_t unshown() const { return waiting_.size(); }

  private:
    struct Waiting {
        Id id;
        std::string address;
        double since;
    };
    std::deque<Waiting> waiting_;  // oldest first
};

}  // namespace ecm::ecmlog
