// The fuel correction a tuner can paste: for each of the ECM's learn cells
// (data byte 44) and each cell of an engine-speed by air-flow grid, the fuel
// the ECM added or took away as a percentage of its base fuel (fine x coarse
// / 128 x 128 per row, then averaged), with the seconds behind it, its
// standard error and how often a correction sat at its limit. Only rows where
// the ECM was learning count; each rule is a switch, and the rows each one
// removed are counted. Fed row by row as LogReader hands them on. Pure.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "read/drive_log.h"

namespace ecm::ecmlog {

// The flag bits the rules read, by their names in the shipped definition file.
inline constexpr std::string_view kClosedLoopName = "Closed loop";
inline constexpr std::string_view kFuelLearningName = "Fuel learning";
inline constexpr std::string_view kPurgeName = "Canister purge";
inline constexpr std::string_view kClosedLoopTempName = "CL temp reached";

// Which rows count: each switch on removes the rows it names.
struct LearnRules {
    bool loopClosed = true;  // "Closed loop" set
    bool purgeOff = true;    // "Canister purge" clear: the vapour shifts the mixture
    bool learning = true;    // "Fuel learning" set: the ECM's block learn runs
    bool warm = true;        // "CL temp reached" set
    double settleS = 2;      // seconds since the row entered its cell, or the rules last held
    double from = -std::numeric_limits<double>::infinity();  // elapsed seconds, inclusive
    double to = std::numeric_limits<double>::infinity();
};

// Why a row was left out, in the order the rules are tried (a row counts
// against the first it breaks).
enum class LeftOut { OutOfRange, NoBits, LoopOpen, Purging, NotLearning, Cold, Settling };
inline constexpr std::size_t kLeftOutReasons = 7;

// The corrections' limits in counts, as the '165's calibration sets them.
struct CountRange {
    double low = 0, high = 0;
};
inline constexpr CountRange kFineLimits{100, 156};
inline constexpr CountRange kCoarseLimits{108, 150};

// The lowest and highest of some values; empty before the first.
struct Span {
    double low = std::numeric_limits<double>::infinity();
    double high = -std::numeric_limits<double>::infinity();
    void add(double value);
    void add(const Span& more);
    bool empty() const { return low > high; }
};

// A cell's figures over its counted rows.
struct Correction {
    int samples = 0;
    double seconds = 0;           // each counted row's time to the next row
    double sum = 0, squares = 0;  // of the percentage
    double coarseSum = 0;
    // The block learn where the cell's first and last counted rows found it.
    double firstCoarse = 0, lastCoarse = 0;
    int fineAtLimit = 0, coarseAtLimit = 0;
    // The engine speed and air flow the cell's counted rows covered, and
    // those of every row that was in it.
    Span rpm, air, rpmSeen, airSeen;

    double percent() const { return samples > 0 ? sum / samples : 0; }
    double multiplier() const { return 1 + percent() / 100; }
    double coarseMean() const { return samples > 0 ? coarseSum / samples : 0; }
    // The samples' spread over the root of the seconds: rows within a second
    // of each other are no independent samples (the fine correction swings
    // about once a second).
    double standardError() const;
    bool trusted() const;
    // Share of the rows with the fine (or coarse) correction at its limit.
    double fineLimitShare() const { return samples > 0 ? double(fineAtLimit) / samples : 0; }
    double coarseLimitShare() const { return samples > 0 ? double(coarseAtLimit) / samples : 0; }
    bool outOfAuthority() const;
};

// From this many counted seconds on a cell's figure is trusted; fewer, grey.
inline constexpr double kTrustedSeconds = 5;
// Within this many percent of no correction a cell reads neutral, uncoloured.
inline constexpr double kNeutralPercent = 1.5;
// A correction at its limit in this share of a cell's rows: out of authority.
inline constexpr double kAuthorityShare = 0.1;

// The grid's cell edges; values at an edge belong to the cell above it.
struct GridEdges {
    std::vector<double> rpm, air;
};
// Every 400 rpm to 6000 and every 8 g/s to 120.
GridEdges defaultGridEdges();
// "1200,2000,2800": rising figures; false with a reason.
bool parseEdges(const std::string& text, std::vector<double>& edges, std::string& reason);
int cellOnAxis(const std::vector<double>& edges, double value);

struct DriveCorrection {
    LearnRules rules;
    GridEdges grid = defaultGridEdges();
    bool hasLearnCells = false;  // byte 44 is in the log
    bool hasFlagBits = false;
    std::vector<std::string> missingBits;  // rules the log has no bit for (left off)
    std::size_t rows = 0, rowsCounted = 0;
    std::array<std::size_t, kLeftOutReasons> leftOut{};
    std::vector<Correction> learnCells = std::vector<Correction>(256);
    std::vector<Correction> gridCells;  // row by row: (rpm cell) x (air cells)
    // The corrections' lowest and highest in counted rows.
    Span fineReached, coarseReached;
    std::optional<int> promId;  // bytes 1-2 of the first row
    bool promIdChanged = false;

    std::size_t gridColumns() const { return grid.air.size() + 1; }
    Correction& gridCell(int rpmCell, int airCell) {
        return gridCells[static_cast<std::size_t>(rpmCell) * gridColumns() +
                         static_cast<std::size_t>(airCell)];
    }
    const Correction& gridCell(int rpmCell, int airCell) const {
        return gridCells[static_cast<std::size_t>(rpmCell) * gridColumns() +
                         static_cast<std::size_t>(airCell)];
    }
};

class CorrectionBuilder {
  public:
    explicit CorrectionBuilder(LearnRules rules = {}, GridEdges grid = defaultGridEdges());
    void add(const DriveLog& head, const DriveLog::Row& row, const DriveLog::Row* next);
    DriveCorrection finish() const { return result_; }

  private:
    struct BitPlaces {
        int loop = -1, learning = -1, purge = -1, warm = -1;
    };
    void start(const DriveLog& head);
    std::optional<LeftOut> leftOutBy(const DriveLog& head, const DriveLog::Row& row,
                                     const DriveLog::Row* next);
    void count(const DriveLog::Row& row, const DriveLog::Row* next);

    DriveCorrection result_;
    BitPlaces bits_;
    bool started_ = false;
    // The run of rows that held every rule but the settling, in one cell.
    int runCell_ = -1, runBlock_ = -1;
    double runStart_ = 0;
};

// `more`'s rows added to `all`'s, as if counted in one (the season's sum).
void addCorrection(DriveCorrection& all, const DriveCorrection& more);

// The learn cell worth fixing first: the trusted one furthest from neutral,
// or none where every trusted cell is neutral.
std::optional<int> cellToFix(const DriveCorrection& correction);

// "Cell 10 (2025-2250 rpm, 33-38 g/s): +8.0 % ± 0.3, 52 s", or what there is
// to say where no cell needs fixing.
std::string verdictText(const DriveCorrection& correction);

// "+8.0 %", "-6.1 %".
std::string percentText(double percent);
// "2025-2250 rpm, 33-38 g/s": the range a cell's rows covered.
std::string coveredText(const Correction& cell);
// What each rule removed, in words.
std::string leftOutText(const DriveCorrection& correction);

}  // namespace ecm::ecmlog
