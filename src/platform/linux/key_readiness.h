// Whether a key may be waiting, shared by the pacer and the terminal so that
// the keyboard is read only when a key can be there: the pacer's poll() saw the
// keyboard readable (or a signal, such as a resize, cut it short), or the last
// read found a key (curses may hold the rest of a key sequence). The terminal
// still reads now and then without a hint, for a resize that came meanwhile.
#pragma once

namespace ecm::posix {

struct KeyReadiness {
    bool mayHaveKey = true;
};

}  // namespace ecm::posix
