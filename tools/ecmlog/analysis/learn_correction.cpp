/*
 * Works out how far the fine and coarse corrections together move the fuel, in percent, for each
 * learn cell and each cell of an engine-speed by air-flow grid. CorrectionBuilder looks up the
 * rule bits by name on the first row, then either refuses each row with one reason or counts it in
 * both sets of cells. Rows must come in log order with their successor, because settling, the time
 * a row stands for and the first and last coarse values depend on it. addCorrection merges the
 * results of several drives, and the functions after it pick the cell to fix and put the result
 * into words.
 */
#include "analysis/learn_correction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analysis/summary.h"
#include "read/engine_bytes.h"

namespace ecm::ecmlog {

namespace {

constexpr double kNeutralCounts = 128;
// A row's time stands for at most this long: a longer gap is a link that stalled.
constexpr double kLongestRowS = 1;
// Rows within this long of each other are one sample as far as the error goes.
constexpr double kIndependentS = 1;

double combinedPercent(double fine, double coarse) {
    // The two corrections multiply, each as a ratio to 128: fine 140 and coarse 120 give 16800 /
    // 16384, or about +2.5 %. Both at 128 give 0.
    return (fine * coarse / (kNeutralCounts * kNeutralCounts) - 1) * 100;
}

bool atLimit(double counts, CountRange limits) {
    // The limits themselves count as reached.
    return counts <= limits.low || counts >= limits.high;
}

// The place runs across all flag bytes, from 0 to kFlagBits - 1, and the first matching name wins.
// A heading too short to hold a field is simply not matched there, and -1 means no such name.
int bitPlace(const DriveLog& head, std::string_view name) {
    for (int bit = 0; bit < kFlagBits; ++bit) {
        const std::size_t field = kFirstBitField + static_cast<std::size_t>(bit);
        if (field < head.names.size() && trimBlanks(head.names[field]) == name) return bit;
    }
    return -1;
}

void addCell(Correction& to, const Correction& more) {
    // Has to run before the samples are added, while zero still shows that `to` is empty. The last
    // value is taken only from a cell with samples, so an empty one does not overwrite it. `more`
    // is treated as the later drive.
    if (to.samples == 0) to.firstCoarse = more.firstCoarse;
    if (more.samples > 0) to.lastCoarse = more.lastCoarse;
    to.samples += more.samples;
    to.seconds += more.seconds;
    to.sum += more.sum;
    to.squares += more.squares;
    to.coarseSum += more.coarseSum;
    to.fineAtLimit += more.fineAtLimit;
    to.coarseAtLimit += more.coarseAtLimit;
    to.rpm.add(more.rpm);
    to.air.add(more.air);
    to.rpmSeen.add(more.rpmSeen);
    to.airSeen.add(more.airSeen);
}

std::string rounded(double value, double step) {
    // The nearest multiple of step: 1262 with step 25 is 50.48 steps, so 50, printed as 1250.
    return std::to_string(std::lround(std::round(value / step) * step));
}

}  // namespace

void Span::add(double value) {
    low = std::min(low, value);
    high = std::max(high, value);
}

void Span::add(const Span& more) {
    // An empty span holds no value, so its ends must not widen this one.
    if (more.empty()) return;
    add(more.low);
    add(more.high);
}

double Correction::standardError() const {
    if (samples < 2) return 0;
    const double mean = percent();
    // Rounding can take the difference just below zero, where the square root would give NaN.
    const double variance = std::max(0.0, squares / samples - mean * mean);
    // Rows close in time are not independent, so the divisor comes from the seconds and not from
    // the row count. A spread of 3 % over 400 rows in 100 s gives 3 / 10 = 0.3, where the rows
    // would give 0.15. Below one second the error is the whole spread.
    return std::sqrt(variance) / std::sqrt(std::max(1.0, seconds / kIndependentS));
}

bool Correction::trusted() const {
    return seconds >= kTrustedSeconds;
}

bool Correction::outOfAuthority() const {
    // Either correction at its limit for a large enough share is enough.
    return fineLimitShare() >= kAuthorityShare || coarseLimitShare() >= kAuthorityShare;
}

GridEdges defaultGridEdges() {
    GridEdges edges;
    // Fifteen edges on each axis make sixteen cells, the same steps of 400 rpm and 8 g/s as
    // FuelTable uses.
    for (int rpm = 400; rpm <= 6000; rpm += 400) edges.rpm.push_back(rpm);
    for (int air = 8; air <= 120; air += 8) edges.air.push_back(air);
    return edges;
}

bool parseEdges(const std::string& text, std::vector<double>& edges, std::string& reason) {
    // Parsed into a separate list, so `edges` is left as it was when a field is refused.
    std::vector<double> parsed;
    for (std::string_view field : splitFields(text)) {
        const std::string figure(trimBlanks(field));
        char* end = nullptr;
        const double value = std::strtod(figure.c_str(), &end);
        // strtod stops at the first character it cannot read, so an end short of the text's end
        // refuses "1200x"; isfinite refuses "inf" and "nan", which strtod accepts.
        if (figure.empty() || end != figure.c_str() + figure.size() || !std::isfinite(value) ||
            value <= 0) {
            reason = "'" + figure + "' is no edge: give positive figures, e.g. 1200,2000,2800";
            return false;
        }
        // Equal edges are refused as well: no value could fall between them, and cellOnAxis needs
        // a sorted list.
        if (!parsed.empty() && value <= parsed.back()) {
            reason = "the edges must rise: " + shortNumber(value) + " follows " +
                     shortNumber(parsed.back());
            return false;
        }
        parsed.push_back(value);
    }
    constexpr std::size_t kMostEdges = 63;
    if (parsed.size() > kMostEdges) {
        reason = "at most " + std::to_string(kMostEdges) + " edges";
        return false;
    }
    edges = std::move(parsed);
    return true;
}

int cellOnAxis(const std::vector<double>& edges, double value) {
    // The number of edges at or below the value: with edges 400 and 800, 399 gives 0, 400 gives 1
    // and 800 gives 2. A value on an edge belongs to the cell above it, and n edges make n + 1
    // cells.
    return static_cast<int>(std::upper_bound(edges.begin(), edges.end(), value) - edges.begin());
}

CorrectionBuilder::CorrectionBuilder(LearnRules rules, GridEdges grid) {
    result_.rules = rules;
    result_.grid = std::move(grid);
    // `grid` has been moved from by now, so the sizes are read from result_.grid.
    result_.gridCells.resize((result_.grid.rpm.size() + 1) * result_.gridColumns());
}

void CorrectionBuilder::start(const DriveLog& head) {
    started_ = true;
    result_.hasFlagBits = head.hasRawAndFlagColumns;
    result_.hasLearnCells = head.hasRawAndFlagColumns;
    if (!result_.hasFlagBits) return;
    const LearnRules& r = result_.rules;
    const auto place = [&](bool on, std::string_view name) {
        const int bit = on ? bitPlace(head, name) : -1;
        // A rule whose bit the heading does not name is noted here and gets place -1, which
        // leftOutBy takes as a rule not in force; rows are not refused because of it.
        if (on && bit < 0) result_.missingBits.emplace_back(name);
        return bit;
    };
    bits_.loop = place(r.loopClosed, kClosedLoopName);
    bits_.learning = place(r.learning, kFuelLearningName);
    bits_.purge = place(r.purgeOff, kPurgeName);
    bits_.warm = place(r.warm, kClosedLoopTempName);
}

std::optional<LeftOut> CorrectionBuilder::leftOutBy(const DriveLog& head, const DriveLog::Row& row,
                                                    const DriveLog::Row* next) {
    const LearnRules& r = result_.rules;
    // The tests run in a fixed order and the first that fails gives the reason, so a row both in
    // open loop and cold is counted as LoopOpen alone. The negated form here also refuses a NaN
    // time.
    if (!(row.elapsed >= r.from && row.elapsed <= r.to)) return LeftOut::OutOfRange;
    if (!result_.hasFlagBits) {
        // No bits: the coolant alone tells warm-up apart.
        const bool anyRule = r.loopClosed || r.learning || r.warm;
        if (anyRule && row.value(kCoolant) < kClosedLoopCoolantF) return LeftOut::Cold;
        return std::nullopt;
    }
    const auto* bits = ownBits(head, row, next);
    const bool anyBit =
        bits_.loop >= 0 || bits_.learning >= 0 || bits_.purge >= 0 || bits_.warm >= 0;
    // A row without bits of its own cannot be checked, so it is refused if there is a bit to check
    // and passes if there is none.
    if (bits == nullptr) return anyBit ? std::optional(LeftOut::NoBits) : std::nullopt;
    if (bits_.loop >= 0 && !bitOf(*bits, bits_.loop)) return LeftOut::LoopOpen;
    if (bits_.purge >= 0 && bitOf(*bits, bits_.purge)) return LeftOut::Purging;
    if (bits_.learning >= 0 && !bitOf(*bits, bits_.learning)) return LeftOut::NotLearning;
    if (bits_.warm >= 0 && !bitOf(*bits, bits_.warm)) return LeftOut::Cold;
    return std::nullopt;
}

void CorrectionBuilder::add(const DriveLog& head, const DriveLog::Row& row,
                            const DriveLog::Row* next) {
    if (!started_) start(head);
    ++result_.rows;
    const double rpm = row.value(kEngineSpeed), air = row.value(kAirFlow);
    const int rpmCell = cellOnAxis(result_.grid.rpm, rpm),
              airCell = cellOnAxis(result_.grid.air, air);
    Correction& grid = result_.gridCell(rpmCell, airCell);
    // Widened before the rules are applied, so a cell whose rows were all refused can still tell
    // where it lies; coveredText falls back on these spans.
    grid.rpmSeen.add(rpm);
    grid.airSeen.add(air);
    const int learnCell = result_.hasLearnCells ? row.raw[kFuelCellByte - 1] : -1;
    if (learnCell >= 0) {
        Correction& cell = result_.learnCells[static_cast<std::size_t>(learnCell)];
        cell.rpmSeen.add(rpm);
        cell.airSeen.add(air);
    }
    const int prom = static_cast<int>(row.value(kPromId));
    // The first row's PROM ID is kept; a different one later only raises the flag.
    if (!result_.promId) result_.promId = prom;
    if (*result_.promId != prom) result_.promIdChanged = true;

    std::optional<LeftOut> why = leftOutBy(head, row, next);
    // The settling: the first seconds of a run of rows in one cell that held every rule.
    const int settleCell = learnCell >= 0 ? learnCell : rpmCell * 1000 + airCell;
    if (why) {
        // No cell has the number -1, so the next row that passes the rules starts a new run and
        // settles afresh.
        runCell_ = -1;
    } else if (settleCell != runCell_ || row.block != runBlock_) {
        runCell_ = settleCell;
        runBlock_ = row.block;
        runStart_ = row.elapsed;
    }
    // With settleS at 3, a run that starts at 100.0 has its rows refused until 103.0. With 0 no
    // row is refused, since the first row of a run is 0 s into it.
    if (!why && row.elapsed - runStart_ < result_.rules.settleS) why = LeftOut::Settling;
    if (why) {
        // Each row added ends up either here under one reason or in rowsCounted, so the two
        // together make up `rows`.
        ++result_.leftOut[static_cast<std::size_t>(*why)];
        return;
    }
    count(row, next);
}

void CorrectionBuilder::count(const DriveLog::Row& row, const DriveLog::Row* next) {
    ++result_.rowsCounted;
    const double fine = row.value(kFineCorrection), coarse = row.value(kCoarseCorrection);
    const double rpm = row.value(kEngineSpeed), air = row.value(kAirFlow);
    result_.fineReached.add(fine);
    result_.coarseReached.add(coarse);
    const double percent = combinedPercent(fine, coarse);
    const bool sameBlock = next != nullptr && next->block == row.block;
    // A row stands for the time until the next one: 0.4 s from 10.0 to 10.4, but only 1 s if the
    // next came at 17.0. The last row of a block stands for 0 s, yet is still a sample, and a
    // clock running backwards cannot take time away.
    const double seconds =
        sameBlock ? std::clamp(next->elapsed - row.elapsed, 0.0, kLongestRowS) : 0;
    const auto addTo = [&](Correction& cell) {
        if (cell.samples == 0) cell.firstCoarse = coarse;
        cell.lastCoarse = coarse;
        ++cell.samples;
        cell.seconds += seconds;
        // Each row weighs the same in sum and squares whatever time it stands for; the seconds are
        // kept apart for trusted and standardError.
        cell.sum += percent;
        cell.squares += percent * percent;
        cell.coarseSum += coarse;
        cell.fineAtLimit += atLimit(fine, kFineLimits) ? 1 : 0;
        cell.coarseAtLimit += atLimit(coarse, kCoarseLimits) ? 1 : 0;
        cell.rpm.add(rpm);
        cell.air.add(air);
    };
    addTo(result_.gridCell(cellOnAxis(result_.grid.rpm, rpm), cellOnAxis(result_.grid.air, air)));
    if (result_.hasLearnCells)
        addTo(result_.learnCells[static_cast<std::size_t>(row.raw[kFuelCellByte - 1])]);
}

void addCorrection(DriveCorrection& all, const DriveCorrection& more) {
    for (std::size_t c = 0; c < all.learnCells.size(); ++c)
        addCell(all.learnCells[c], more.learnCells[c]);
    // Grid cells are matched by index, so both grids need the same edges. When the sizes differ
    // the grid is left as it is, while the learn cells and the totals are still added.
    if (all.gridCells.size() == more.gridCells.size()) {
        for (std::size_t c = 0; c < all.gridCells.size(); ++c)
            addCell(all.gridCells[c], more.gridCells[c]);
    }
    all.hasLearnCells = all.hasLearnCells || more.hasLearnCells;
    all.hasFlagBits = all.hasFlagBits || more.hasFlagBits;
    for (const std::string& name : more.missingBits) {
        if (std::find(all.missingBits.begin(), all.missingBits.end(), name) ==
            all.missingBits.end())
            all.missingBits.push_back(name);
    }
    all.rows += more.rows;
    all.rowsCounted += more.rowsCounted;
    for (std::size_t r = 0; r < kLeftOutReasons; ++r) all.leftOut[r] += more.leftOut[r];
    all.fineReached.add(more.fineReached);
    all.coarseReached.add(more.coarseReached);
    if (!all.promId) all.promId = more.promId;
    // The line before has filled all.promId whenever more.promId is set, so it can be read here.
    if (more.promId && *more.promId != *all.promId) all.promIdChanged = true;
    all.promIdChanged = all.promIdChanged || more.promIdChanged;
}

std::optional<int> cellToFix(const DriveCorrection& correction) {
    std::optional<int> worst;
    // Starting from kNeutralPercent means a cell must lie beyond the neutral band to be chosen at
    // all. Only a strictly larger figure replaces it, so the lowest cell number wins a tie.
    double furthest = kNeutralPercent;
    for (std::size_t c = 0; c < correction.learnCells.size(); ++c) {
        const Correction& cell = correction.learnCells[c];
        if (!cell.trusted() || std::abs(cell.percent()) <= furthest) continue;
        furthest = std::abs(cell.percent());
        worst = static_cast<int>(c);
    }
    return worst;
}

std::string percentText(double percent) {
    char text[32];
    // Anything that would round to zero is printed as "+0.0 %", so -0.03 does not come out as
    // "-0.0 %"; 4.69 gives "+4.7 %".
    std::snprintf(text, sizeof text, "%+.1f %%", std::abs(percent) < 0.05 ? 0.0 : percent);
    return text;
}

std::string coveredText(const Correction& cell) {
    // The counted rows' spans are preferred; the spans of all rows seen serve only a cell where
    // none counted.
    const bool counted = !cell.rpm.empty();
    const Span& rpm = counted ? cell.rpm : cell.rpmSeen;
    const Span& air = counted ? cell.air : cell.airSeen;
    if (rpm.empty()) return "no rows";
    return rounded(rpm.low, 25) + "-" + rounded(rpm.high, 25) + " rpm, " + rounded(air.low, 1) +
           "-" + rounded(air.high, 1) + " g/s";
}

std::string verdictText(const DriveCorrection& correction) {
    if (!correction.hasLearnCells) return "This log has no learn-cell byte: see the grid below.";
    const std::optional<int> fix = cellToFix(correction);
    if (!fix) {
        // cellToFix gives nothing both when no cell has enough time and when the trusted ones are
        // all near neutral. The two need different advice, so they are told apart here.
        const bool anyTrusted =
            std::any_of(correction.learnCells.begin(), correction.learnCells.end(),
                        [](const Correction& cell) { return cell.trusted(); });
        if (!anyTrusted)
            return "No cell has " + shortNumber(kTrustedSeconds) +
                   " s of learning rows yet: drive longer in warm closed loop.";
        return "No cell to fix: every trusted cell is within ±" + shortNumber(kNeutralPercent) +
               " %.";
    }
    const Correction& cell = correction.learnCells[static_cast<std::size_t>(*fix)];
    char figures[64];
    std::snprintf(figures, sizeof figures, " ± %.1f, %.0f s", cell.standardError(), cell.seconds);
    return "Cell " + std::to_string(*fix) + " (" + coveredText(cell) +
           "): " + percentText(cell.percent()) + figures +
           (cell.outOfAuthority() ? ", out of authority" : "");
}

std::string leftOutText(const DriveCorrection& correction) {
    // Indexed by the value of LeftOut, so the texts must stay in the order of that enumeration.
    static constexpr std::array<std::string_view, kLeftOutReasons> kWhy{
        "outside the time range",
        "without their own flag bits (the last row of a logging period)",
        "open loop",
        "purging",
        "not learning",
        "below the closed-loop temperature",
        "settling (their first seconds in a cell)"};
    std::string out;
    for (std::size_t r = 0; r < kLeftOutReasons; ++r) {
        if (correction.leftOut[r] == 0) continue;
        // The reasons that occurred are joined in that order, as in "left out 12 open loop, 3
        // purging".
        if (!out.empty()) out += ", ";
        out += std::to_string(correction.leftOut[r]) + " " + std::string(kWhy[r]);
    }
    return out.empty() ? "none left out" : "left out " + out;
}

}  // namespace ecm::ecmlog
