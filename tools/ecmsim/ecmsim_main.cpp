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

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr std::size_t kWarningsShown = 10;

bool readWholeFile(const std::string& path, std::string& contents, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    contents = buffer.str();
    return true;
}

bool loadReplay(const std::string& path, DataSource& source, std::string& error) {
    std::string text;
    if (!readWholeFile(path, text, error)) return false;
    ReplayLog log;
    std::string reason;
    if (!parseReplayLog(text, log, reason)) {
        error = path + ": " + reason;
        return false;
    }
    for (std::size_t i = 0; i < log.warnings.size() && i < kWarningsShown; ++i) {
        std::cerr << "ecmsim: " << path << ": " << log.warnings[i] << "\n";
    }
    if (log.warnings.size() > kWarningsShown) {
        std::cerr << "ecmsim: " << path << ": " << log.warnings.size() - kWarningsShown
                  << " more rows skipped\n";
    }
    std::cerr << "ecmsim: replaying " << log.packets.size() << " rows of " << path << "\n";
    source = replaySource(std::move(log.packets));
    return true;
}

bool loadImage(const std::string& path, MemoryImage& image, std::string& error) {
    std::string contents;
    if (!readWholeFile(path, contents, error)) return false;
    std::string reason;
    if (!imageFromBytes(std::vector<std::uint8_t>(contents.begin(), contents.end()), image,
                        reason)) {
        error = path + ": " + reason;
        return false;
    }
    return true;
}

bool dumpImage(const std::string& path, const MemoryImage& image, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) error = "cannot write " + path;
    return static_cast<bool>(out);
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

// The data source and image the options ask for; false with `error` (a
// usage-class failure: the files given cannot be used).
bool prepare(const SimOptions& o, DataSource& source, MemoryImage& image, std::string& error) {
    if (!o.replayPath.empty()) {
        if (!loadReplay(o.replayPath, source, error)) return false;
    } else if (o.packet) {
        source = fixedSource(*o.packet);
    } else {
        source = engineSource(o.scenario, monotonicNs(), o.fuelErrors);
    }
    if (!o.imagePath.empty()) return loadImage(o.imagePath, image, error);
    const DataBytes first = firstDataBytes(source);
    image = builtInImage(first[0], first[1], first);
    return true;
}

// Everything opened for a run, undone in reverse order whatever the exit.
struct Session {
    int signalFd = -1;
    Line line;
    std::string linkPath;
    ~Session() {
        std::string error;
        if (!linkPath.empty() && !removeLink(linkPath, line.path, error)) {
            std::cerr << "ecmsim: " << error << "\n";
        }
        if (!closeLine(line, error)) std::cerr << "ecmsim: " << error << "\n";
        if (signalFd >= 0 && !closeStopSignals(signalFd, error))
            std::cerr << "ecmsim: " << error << "\n";
    }
};

bool openLine(const SimOptions& o, Session& session, std::string& error) {
    if (!o.devicePath.empty()) return openSerialDevice(o.devicePath, session.line, error);
    if (!openPseudoTerminal(session.line, error)) return false;
    if (o.linkPath.empty()) return true;
    if (!makeLink(o.linkPath, session.line.path, error)) return false;
    session.linkPath = o.linkPath;
    return true;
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
    std::string error;
    const int signalFd = openStopSignals(error);
    if (signalFd < 0) {
        std::cerr << "ecmsim: " << error << "\n";
        return kExitFailure;
    }
    Session session;
    session.signalFd = signalFd;
    if (!openLine(o, session, error)) {
        std::cerr << "ecmsim: " << error << "\n";
        return kExitFailure;
    }
    std::cout << session.line.path << "\n" << std::flush;
    SimCore core = makeCore(configFrom(o), std::move(source), image, monotonicNs());
    // Made after the session and the blocked stop signals: its thread never
    // takes a signal, and it writes the final figures and joins before the
    // session closes the line, so a monitor that sees the line go finds them.
    StatsWriter statsWriter(statsFile(o), std::cerr);
    const bool ok =
        runSimulator(core, session.line, RunSettings{o.polls}, signalFd, statsWriter, error);
    if (!ok) std::cerr << "ecmsim: " << error << "\n";
    finalStats(o, core.stats, statsWriter);
    return ok ? 0 : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    SimOptions options;
    std::string error;
    switch (parseOptions(args, options, error)) {
        case OptionsOutcome::Help:
            std::cout << usageText();
            return 0;
        case OptionsOutcome::Version:
            std::cout << "ecmsim " << ecm::kVersion << "\n";
            return 0;
        case OptionsOutcome::Error:
            std::cerr << "ecmsim: " << error << "\nTry 'ecmsim --help'.\n";
            return kExitUsage;
        case OptionsOutcome::Run:
            break;
    }
    DataSource source;
    MemoryImage image{};
    if (!prepare(options, source, image, error)) {
        std::cerr << "ecmsim: " << error << "\n";
        return kExitUsage;
    }
    if (!options.dumpImagePath.empty()) {
        if (dumpImage(options.dumpImagePath, image, error)) return 0;
        std::cerr << "ecmsim: " << error << "\n";
        return kExitFailure;
    }
    return run(options, std::move(source), image);
}
