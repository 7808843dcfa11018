// ecmsim: a simulated '165 ECM for bench tests of ecmlink. Parses the command
// line, prepares the data source and the memory image, opens the line and
// runs the I/O loop; everything it sets up is undone here, in reverse order.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "ecm_version.h"
#include "posix_line.h"
#include "posix_run.h"
#include "replay_log.h"
#include "sim_core.h"
#include "sim_options.h"
#include "stats_writer.h"

namespace {

using namespace ecm::sim;
using ecm::Failure;
using ecm::Result;
using ecm::Status;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kWarningsShown = 10;

Result<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure{"cannot open " + path};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return Failure{"cannot read " + path};
    return buffer.str();
}

Status loadReplay(const std::string& path, DataSource& source) {
    const Result<std::string> text = readWholeFile(path);
    if (!text) return text.status();
    Result<ReplayLog> log = parseReplayLog(*text);
    if (!log) return Failure{path + ": " + log.problem()};
    for (std::size_t i = 0; i < log->warnings.size() && i < kWarningsShown; ++i) {
        std::cerr << "ecmsim: " << path << ": " << log->warnings[i] << "\n";
    }
    if (log->warnings.size() > kWarningsShown) {
        std::cerr << "ecmsim: " << path << ": " << log->warnings.size() - kWarningsShown
                  << " more rows skipped\n";
    }
    std::cerr << "ecmsim: replaying " << log->packets.size() << " rows of " << path << "\n";
    source = replaySource(std::move(log->packets));
    return {};
}

Status loadImage(const std::string& path, MemoryImage& image) {
    const Result<std::string> contents = readWholeFile(path);
    if (!contents) return contents.status();
    if (Status taken =
            imageFromBytes(std::vector<std::uint8_t>(contents->begin(), contents->end()), image);
        !taken) {
        return Failure{path + ": " + taken.problem()};
    }
    return {};
}

Status dumpImage(const std::string& path, const MemoryImage& image) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) return Failure{"cannot write " + path};
    return {};
}

SimConfig configFrom(const SimOptions& o) {
    SimConfig config;
    config.echo = o.echo;
    config.baud = o.fast ? 0 : kLineBaud;
    config.latencyNs = static_cast<std::int64_t>(o.latencyMs * 1e6);
    config.trailingChecksum = o.trailingChecksum;
    config.dataStreamHeader = o.dataStreamHeader;
    config.memoryReadHeader = o.memoryReadHeader;
    config.trailingByte = o.trailingByte;
    config.memoryCut = o.memoryCut;
    config.mirrorRam = o.imagePath.empty();
    config.faults = o.faults;
    config.seed = o.seed;
    config.ignition = o.ignition;
    return config;
}

// The data source and image the options ask for; a failure is usage-class:
// the files given cannot be used.
Status prepare(const SimOptions& o, DataSource& source, MemoryImage& image) {
    if (!o.replayPath.empty()) {
        if (Status loaded = loadReplay(o.replayPath, source); !loaded) return loaded;
    } else if (o.packet) {
        source = fixedSource(*o.packet);
    } else {
        source =
            engineSource(o.scenario, monotonicNs(), o.fuelErrors, o.purge.value_or(Purge::Normal));
    }
    if (!o.imagePath.empty()) return loadImage(o.imagePath, image);
    const DataBytes first = firstDataBytes(source);
    image = builtInImage(first[0], first[1], first);
    return {};
}

// Everything opened for a run, undone in reverse order whatever the exit.
struct Session {
    int signalFd = -1;
    Line line;
    std::string linkPath;
    ~Session() {
        if (!linkPath.empty()) tell(removeLink(linkPath, line.path));
        tell(closeLine(line));
        if (signalFd >= 0) tell(closeStopSignals(signalFd));
    }
    // A failure while closing is only worth telling.
    static void tell(const Status& closed) {
        if (!closed) std::cerr << "ecmsim: " << closed.problem() << "\n";
    }
};

Status openLine(const SimOptions& o, Session& session) {
    if (!o.devicePath.empty()) return openSerialDevice(o.devicePath, session.line);
    if (Status opened = openPseudoTerminal(session.line); !opened) return opened;
    if (o.linkPath.empty()) return {};
    if (Status linked = makeLink(o.linkPath, session.line.path); !linked) return linked;
    session.linkPath = o.linkPath;
    return {};
}

// The file the stats writer keeps up to date: none for "-", which prints
// the figures at exit only.
std::string statsFile(const SimOptions& o) {
    return o.statsPath == "-" ? "" : o.statsPath;
}

void finalStats(const SimOptions& o, const SimStats& stats, StatsWriter& writer) {
    if (o.statsPath == "-") std::cerr << formatStats(stats);
    writer.post(stats);
}

int run(const SimOptions& o, DataSource source, const MemoryImage& image) {
    int signalFd = -1;
    if (Status watched = openStopSignals(signalFd); !watched) {
        std::cerr << "ecmsim: " << watched.problem() << "\n";
        return kExitFailure;
    }
    Session session;
    session.signalFd = signalFd;
    if (Status opened = openLine(o, session); !opened) {
        std::cerr << "ecmsim: " << opened.problem() << "\n";
        return kExitFailure;
    }
    std::cout << session.line.path << "\n" << std::flush;
    SimCore core = makeCore(configFrom(o), std::move(source), image, monotonicNs());
    // Made after the session and the blocked stop signals: its thread never
    // takes a signal, and it writes the final figures and joins before the
    // session closes the line, so a monitor that sees the line go finds them.
    StatsWriter statsWriter(statsFile(o), std::cerr);
    const Status ran =
        runSimulator(core, session.line, RunSettings{o.polls}, signalFd, statsWriter);
    if (!ran) std::cerr << "ecmsim: " << ran.problem() << "\n";
    finalStats(o, core.stats, statsWriter);
    return ran ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    SimOptions options;
    if (Status parsed = parseOptions(args, options); !parsed) {
        std::cerr << "ecmsim: " << parsed.problem() << "\nTry 'ecmsim --help'.\n";
        return kExitUsage;
    }
    switch (options.outcome) {
        case OptionsOutcome::Help:
            std::cout << usageText();
            return 0;
        case OptionsOutcome::Version:
            std::cout << "ecmsim " << ecm::kVersion << "\n";
            return 0;
        case OptionsOutcome::Run:
            break;
    }
    DataSource source;
    MemoryImage image{};
    if (Status prepared = prepare(options, source, image); !prepared) {
        std::cerr << "ecmsim: " << prepared.problem() << "\n";
        return kExitUsage;
    }
    if (!options.dumpImagePath.empty()) {
        const Status dumped = dumpImage(options.dumpImagePath, image);
        if (dumped) return 0;
        std::cerr << "ecmsim: " << dumped.problem() << "\n";
        return kExitFailure;
    }
    return run(options, std::move(source), image);
}
