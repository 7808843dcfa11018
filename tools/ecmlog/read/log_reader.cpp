#include "read/log_reader.h"

#include <charconv>
#include <cmath>

namespace ecm::ecmlog {

namespace {

std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 40;
    std::string shown(text.substr(0, kShown));
    if (text.size() > kShown) shown += "...";
    return "\"" + shown + "\"";
}

// Digits only, as ecmlink writes raw bytes and flag bits: read as they
// stand, the common case; anything else ("1.0", "1e0") by readNumber.
bool readSmallWhole(std::string_view field, double& value) {
    const std::string_view digits = trimBlanks(field);
    if (digits.empty() || digits.size() > 3) return false;
    int whole = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return false;
        whole = whole * 10 + (c - '0');
    }
    value = whole;
    return true;
}

bool readNumber(std::string_view field, double& value) {
    const std::string_view digits = trimBlanks(field);
    if (digits.empty()) return false;
    const char* end = digits.data() + digits.size();
    const auto [stop, code] = std::from_chars(digits.data(), end, value);
    return code == std::errc() && stop == end && std::isfinite(value);
}

bool readField(std::string_view field, double& value) {
    return readSmallWhole(field, value) || readNumber(field, value);
}

// Field positions that are not the raw, bit or derived columns' generic names.
std::string positionalName(std::size_t field, bool full) {
    if (field == 0) return std::string(kElapsedHeading);
    if (full && field < kFirstBitField) return "Byte " + std::to_string(field - kFirstRawField + 1);
    if (full && field < kFirstBitField + kFlagBits) {
        const std::size_t bit = field - kFirstBitField;
        return "Flag " + std::to_string(bit / 8 + 1) + " bit " + std::to_string(bit % 8 + 1);
    }
    return "Channel " +
           std::to_string(kFirstDerived + field - (full ? kFirstBitField + kFlagBits : 1));
}

// Names by position where the heading lines up with the rows. A heading with
// more fields has a comma inside some raw or bit name, and nothing tells which:
// the first and the derived headings (the program's own, never with a comma)
// still fit from either end, the names between are given by position.
std::vector<std::string> columnNames(const std::vector<std::string_view>& heading, bool full,
                                     int headingLine, std::vector<std::string>& warnings) {
    const std::size_t count = logRowFields({full});
    std::vector<std::string> names(count);
    if (heading.size() == count) {
        for (std::size_t f = 0; f < count; ++f) names[f] = std::string(heading[f]);
        return names;
    }
    names[0] = std::string(heading[0]);
    for (std::size_t f = 1; f < count - kDerivedValues; ++f) names[f] = positionalName(f, full);
    const std::size_t shift = heading.size() - count;
    for (std::size_t f = count - kDerivedValues; f < count; ++f)
        names[f] = std::string(heading[f + shift]);
    warnings.push_back(
        "line " + std::to_string(headingLine) + ": the heading has " +
        std::to_string(heading.size()) + " fields where the rows have " + std::to_string(count) +
        " (a name in the definition file holds a comma); the raw and flag columns are named "
        "by position (\"Byte 12\", \"Flag 3 bit 1\")");
    return names;
}

// A row in the forms ecmlink writes, read in one walk along its text with
// nothing copied: a raw byte or a flag bit as " 24 ", a number as "-12.345".
// It gives up at anything else (another form, a fault), and the row is read
// again by its fields (RowParse), which reads every form and words the fault.
class RowScan {
  public:
    explicit RowScan(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool read(bool full, DriveLog::Row& row) {
        if (!number(row.elapsed) || !comma()) return false;
        if (full) {
            for (std::uint8_t& byte : row.raw)
                if (!smallWhole(byte, 255) || !comma()) return false;
            row.loggedBits.fill(0);
            for (std::size_t k = 0; k < kFlagBits; ++k) {
                std::uint8_t bit = 0;
                if (!smallWhole(bit, 1) || !comma()) return false;
                row.loggedBits[k / 8] |= static_cast<std::uint8_t>(bit << (k % 8));
            }
        }
        for (std::size_t d = 0; d < kDerivedValues; ++d) {
            if (!number(row.derived[d])) return false;
            if (d + 1 < kDerivedValues && !comma()) return false;
        }
        return at_ == end_;
    }

  private:
    bool comma() {
        if (at_ == end_ || *at_ != ',') return false;
        ++at_;
        return true;
    }
    void blanks() {
        while (at_ != end_ && *at_ == ' ') ++at_;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // One to three digits, blanks either side, at most `most`.
    bool smallWhole(std::uint8_t& value, int most) {
        blanks();
        int whole = 0, digits = 0;
        for (; at_ != end_ && digit(*at_) && digits < 3; ++digits, ++at_)
            whole = whole * 10 + (*at_ - '0');
        blanks();
        if (digits == 0 || whole > most) return false;
        value = static_cast<std::uint8_t>(whole);
        return true;
    }

    // [-][digits][.digits], at most 15 digits in all: they make a whole number
    // that a double holds exactly, and a power of ten to divide it by that it
    // holds exactly too, so the one rounding of the division gives the same
    // double as std::from_chars does.
    bool number(double& value) {
        static constexpr std::array<double, 16> kTens = {
            1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        constexpr int kMostDigits = 15;
        const bool negative = at_ != end_ && *at_ == '-';
        if (negative) ++at_;
        std::uint64_t whole = 0;
        int digits = 0, decimals = 0;
        for (; at_ != end_ && digit(*at_); ++at_, ++digits)
            whole = whole * 10 + static_cast<std::uint64_t>(*at_ - '0');
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            for (; at_ != end_ && digit(*at_); ++at_, ++decimals)
                whole = whole * 10 + static_cast<std::uint64_t>(*at_ - '0');
            if (decimals == 0) return false;
        }
        // ".0117" is written without its 0, as the C library writes some.
        if (digits + decimals == 0 || digits + decimals > kMostDigits) return false;
        const double magnitude =
            static_cast<double>(whole) / kTens[static_cast<std::size_t>(decimals)];
        value = negative ? -magnitude : magnitude;
        return true;
    }

    const char* at_;
    const char* end_;
};

// One row's fields into a Row, or what is wrong with the first that does not read.
class RowParse {
  public:
    // `fields` is the caller's, kept from row to row so that it is allocated once.
    RowParse(bool full, const std::vector<std::string>& names,
             std::vector<std::string_view>& fields)
        : full_(full), names_(names), fields_(fields) {}

    Status read(std::string_view text, DriveLog::Row& row) const {
        row.text = text;
        if (RowScan(text).read(full_, row)) return {};
        splitFields(text, fields_);
        const std::size_t count = logRowFields({full_});
        if (fields_.size() != count) {
            return Failure{"a row of " + std::to_string(fields_.size()) +
                           " fields where the log's rows have " + std::to_string(count)};
        }
        row.text = text;
        if (!readField(fields_[0], row.elapsed)) return notA(0, "number");
        if (full_) {
            if (Status raw = rawBytes(row); !raw) return raw;
            if (Status bits = flagBits(row); !bits) return bits;
        }
        const std::size_t firstDerived = count - kDerivedValues;
        for (std::size_t d = 0; d < kDerivedValues; ++d) {
            if (!readField(fields_[firstDerived + d], row.derived[d]))
                return notA(firstDerived + d, "number");
        }
        return {};
    }

  private:
    Status rawBytes(DriveLog::Row& row) const {
        for (int b = 0; b < kRawBytes; ++b) {
            double value = 0;
            const std::size_t f = kFirstRawField + static_cast<std::size_t>(b);
            if (!readField(fields_[f], value)) return notA(f, "number");
            if (value < 0 || value > 255 || value != std::floor(value))
                return notA(f, "byte (a whole number 0 to 255)");
            row.raw[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value);
        }
        return {};
    }

    Status flagBits(DriveLog::Row& row) const {
        row.loggedBits.fill(0);
        for (int k = 0; k < kFlagBits; ++k) {
            double value = 0;
            const std::size_t f = kFirstBitField + static_cast<std::size_t>(k);
            if (!readField(fields_[f], value)) return notA(f, "number");
            if (value != 0 && value != 1) return notA(f, "flag bit (0 or 1)");
            if (value == 1)
                row.loggedBits[static_cast<std::size_t>(k / 8)] |=
                    static_cast<std::uint8_t>(1u << (k % 8));
        }
        return {};
    }

    Failure notA(std::size_t f, const char* what) const {
        return Failure{"field " + std::to_string(f + 1) + " (" + names_[f] +
                       "): " + quoted(fields_[f]) + " is not a " + what};
    }

    bool full_;
    const std::vector<std::string>& names_;
    std::vector<std::string_view>& fields_;
};

constexpr std::string_view kNotALog = "not a data log written by ecmlink: ";

std::string noPreamble() {
    return "the first line should begin with \"Date:\"";
}

std::string longLine() {
    return "a line of more than " + std::to_string(kLongestLine) +
           " bytes, where a row has about a thousand";
}

std::string noHeading() {
    return "the second line should be the heading row, beginning \"" +
           std::string(kElapsedHeading) + "\"";
}

}  // namespace

LogReader::LogReader(std::string fileName, OnDamage onDamage, Handlers handlers)
    : onDamage_(onDamage), handlers_(std::move(handlers)) {
    head_.fileName = std::move(fileName);
}

LogReader::LogReader(std::string fileName, RowHandler onRow)
    : LogReader(std::move(fileName), OnDamage::Refuse,
                Handlers{.drive = {},
                         .row = {},
                         .pairedRow = std::move(onRow),
                         .loggingOff = {},
                         .damaged = {}}) {}

// Refused: the file and line in front, as a compiler names a fault.
// Skipped: told, and the reading goes on.
Status LogReader::damage(int line, std::string problem) {
    if (onDamage_ == OnDamage::Refuse) {
        return Failure{head_.fileName + (line > 0 ? ":" + std::to_string(line) : std::string()) +
                       ": " + problem};
    }
    if (handlers_.damaged) handlers_.damaged(DamagedLine{line, std::move(problem)});
    return {};
}

Status LogReader::tooLong() {
    if (onDamage_ == OnDamage::Refuse)
        return damage(lineNumber_ + 1, std::string(kNotALog) + longLine());
    // Skipped up to its line end, which is when it is told.
    carry_.clear();
    skippingLine_ = true;
    return {};
}

Status LogReader::feed(std::string_view bytes) {
    Status read = feedLines(bytes);
    keepPendingText();
    return read;
}

// A paired row waits for the next, and its text with it: read where it lies
// in the caller's bytes, it is copied only when they go, once a piece.
void LogReader::keepPendingText() {
    if (pending_ < 0) return;
    const auto slot = static_cast<std::size_t>(pending_);
    if (slots_[slot].text.data() == rowTexts_[slot].data()) return;
    rowTexts_[slot].assign(slots_[slot].text);
    slots_[slot].text = rowTexts_[slot];
}

Status LogReader::feedLines(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos) {
            if (skippingLine_) return {};
            if (carry_.size() + bytes.size() > kLongestLine) return tooLong();
            carry_.append(bytes);
            return {};
        }
        std::string_view text = bytes.substr(0, end);
        bytes.remove_prefix(end + 1);
        if (skippingLine_) {
            skippingLine_ = false;
            ++lineNumber_;
            if (Status told = damage(lineNumber_, longLine()); !told) return told;
            continue;
        }
        if (!carry_.empty()) {
            carry_.append(text);
            text = carry_;
        }
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        Status read = line(text, true);
        // A row read from the carried bytes keeps its text before they go.
        if (!carry_.empty()) keepPendingText();
        carry_.clear();
        if (!read) return read;
    }
    return {};
}

Status LogReader::finish() {
    if (!carry_.empty()) {
        std::string_view text = carry_;
        if (text.back() == '\r') text.remove_suffix(1);
        Status read = line(text, false);
        carry_.clear();
        if (!read) return read;
    }
    if (stage_ == Stage::Preamble)
        return damage(lineNumber_ + 1, std::string(kNotALog) + noPreamble());
    if (stage_ == Stage::Heading)
        return damage(lineNumber_ + 1, std::string(kNotALog) + noHeading());
    if (!layoutKnown_) {
        if (Status read = layout(splitFields(headingText_).size()); !read) return read;
    }
    if (pending_ >= 0)
        handlers_.pairedRow(head_, slots_[static_cast<std::size_t>(pending_)], nullptr);
    pending_ = -1;
    return {};
}

// A drive's first line, the preamble; skipping, a heading without one is
// taken too, as the start of a drive.
Status LogReader::driveStart(std::string_view text, bool ended) {
    if (onDamage_ == OnDamage::Skip && text.starts_with(kElapsedHeading))
        return heading(text, ended);
    if (!text.starts_with("Date:"))
        return damage(lineNumber_, std::string(kNotALog) + noPreamble());
    const std::size_t timeAt = text.find(" Time:");
    if (timeAt == std::string_view::npos)
        return damage(lineNumber_, std::string(kNotALog) + "the first line has no \" Time:\"");
    head_.dateText = std::string(text.substr(5, timeAt - 5));
    head_.timeText = std::string(text.substr(timeAt + 6));
    stage_ = Stage::Heading;
    return {};
}

Status LogReader::heading(std::string_view text, bool ended) {
    if (!text.starts_with(kElapsedHeading))
        return damage(lineNumber_, std::string(kNotALog) + noHeading());
    if (!ended) return damage(lineNumber_, std::string(kNotALog) + "the heading row is cut off");
    headingText_ = std::string(text);
    headingLine_ = lineNumber_;
    stage_ = Stage::Rows;
    if (handlers_.drive) handlers_.drive(head_, splitFields(headingText_));
    return {};
}

// The layout, from the field count of the first row (or of the heading when
// there is none), then the column names.
Status LogReader::layout(std::size_t firstRowFields) {
    const std::vector<std::string_view> heading = splitFields(headingText_);
    const bool full = firstRowFields >= kFullRowFields;
    if (!full && firstRowFields != kShortRowFields) {
        return damage(headingLine_, std::string(kNotALog) + "the heading has " +
                                        std::to_string(heading.size()) + " fields, neither " +
                                        std::to_string(kFullRowFields) + " nor " +
                                        std::to_string(kShortRowFields));
    }
    const std::size_t count = logRowFields({full});
    if (heading.size() < count) {
        return damage(headingLine_, "the heading has " + std::to_string(heading.size()) +
                                        " fields where the rows have " + std::to_string(count));
    }
    head_.hasRawAndFlagColumns = full;
    head_.names = columnNames(heading, full, headingLine_, head_.warnings);
    layoutKnown_ = true;
    return {};
}

// Skipping: a preamble or heading after the rows starts the drive over.
void LogReader::newDrive() {
    if (pending_ >= 0)
        handlers_.pairedRow(head_, slots_[static_cast<std::size_t>(pending_)], nullptr);
    pending_ = -1;
    DriveLog fresh;
    fresh.fileName = std::move(head_.fileName);
    head_ = std::move(fresh);
    headingText_.clear();
    layoutKnown_ = inBlock_ = false;
    stage_ = Stage::Preamble;
}

Status LogReader::line(std::string_view text, bool ended) {
    ++lineNumber_;
    const bool startsADrive = text.starts_with("Date:") || text.starts_with(kElapsedHeading);
    if (onDamage_ == OnDamage::Skip && startsADrive) {
        if (stage_ == Stage::Rows) newDrive();
        stage_ = Stage::Preamble;
    }
    // 1. The preamble, and a heading line that is there and whole.
    if (stage_ == Stage::Preamble) return driveStart(text, ended);
    if (stage_ == Stage::Heading) return heading(text, ended);
    // 2. A last line the program never finished is left out, with a warning
    // (the first, as it is about the file as a whole).
    if (!ended) {
        head_.warnings.insert(
            head_.warnings.begin(),
            "line " + std::to_string(lineNumber_) +
                " is cut off (the log ends in the middle of a row); read up to line " +
                std::to_string(lineNumber_ - 1));
        return {};
    }
    // 3. The rows, block by block: an empty line ends a block.
    if (text.empty()) {
        inBlock_ = false;
        if (handlers_.loggingOff) handlers_.loggingOff(head_);
        return {};
    }
    return row(text);
}

// A row's field count must be one of the two layouts'; the first decides which.
Status LogReader::row(std::string_view text) {
    if (!layoutKnown_) {
        const std::size_t fields = splitFields(text).size();
        if (fields != kFullRowFields && fields != kShortRowFields) {
            return damage(lineNumber_, "a row of " + std::to_string(fields) +
                                           " fields; a data log's rows have " +
                                           std::to_string(kFullRowFields) + " (or " +
                                           std::to_string(kShortRowFields) +
                                           " without the raw and flag columns)");
        }
        if (Status read = layout(fields); !read) return read;
    }
    // Every field of the slot is written again, so it is not cleared first.
    const std::size_t slot = pending_ == 0 ? 1 : 0;
    DriveLog::Row& row = slots_[slot];
    const Status read = RowParse(head_.hasRawAndFlagColumns, head_.names, fields_).read(text, row);
    if (!read) return damage(lineNumber_, read.problem());
    row.line = lineNumber_;
    place(row);
    if (handlers_.pairedRow) {
        if (pending_ >= 0)
            handlers_.pairedRow(head_, slots_[static_cast<std::size_t>(pending_)], &row);
        pending_ = static_cast<int>(slot);
    }
    return {};
}

// A row read: its block, counted, and told.
void LogReader::place(DriveLog::Row& row) {
    if (!inBlock_) ++head_.blocks;
    inBlock_ = true;
    row.block = head_.blocks;
    ++rows_;
    if (handlers_.row) handlers_.row(head_, row);
}

void RowPiece::clear() {
    rows.clear();
    emptyBefore.clear();
    emptyAfter = lines = 0;
    damaged.reset();
    before.reset();
    beforeText.clear();
    atEnd = false;
}

Status LogReader::feedUntilRows(std::string_view& bytes) {
    while (!readyForPieces() && !bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        const std::size_t taken = end == std::string_view::npos ? bytes.size() : end + 1;
        Status read = feed(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (!read) return read;
    }
    return {};
}

bool LogReader::readyForPieces() const {
    return onDamage_ == OnDamage::Refuse && stage_ == Stage::Rows && layoutKnown_ && carry_.empty();
}

void LogReader::readPiece(std::string_view lines, RowPiece& piece) const {
    std::vector<std::string_view> fields;
    const RowParse parse(head_.hasRawAndFlagColumns, head_.names, fields);
    int empty = piece.emptyAfter;
    while (!lines.empty() && !piece.damaged) {
        const std::size_t end = lines.find('\n');
        std::string_view text = lines.substr(0, end);
        lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
        ++piece.lines;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) {
            ++empty;
            continue;
        }
        DriveLog::Row& row = piece.rows.emplace_back();
        if (const Status read = parse.read(text, row); !read) {
            piece.rows.pop_back();
            piece.damaged = DamagedLine{piece.lines, read.problem()};
            break;
        }
        row.line = piece.lines;
        piece.emptyBefore.push_back(empty);
        empty = 0;
    }
    piece.emptyAfter = empty;
}

// The pending row, with its own copy of its text, as the piece's `before`.
void LogReader::setBefore(RowPiece& piece) const {
    if (pending_ < 0) return;
    const DriveLog::Row& row = slots_[static_cast<std::size_t>(pending_)];
    piece.beforeText.assign(row.text);
    piece.before = row;
    piece.before->text = piece.beforeText;
}

Status LogReader::feedPiece(RowPiece& piece) {
    const int firstLine = lineNumber_;
    setBefore(piece);
    const auto emptyLines = [this](int count) {
        for (int e = 0; e < count; ++e) {
            inBlock_ = false;
            if (handlers_.loggingOff) handlers_.loggingOff(head_);
        }
    };
    for (std::size_t r = 0; r < piece.rows.size(); ++r) {
        emptyLines(piece.emptyBefore[r]);
        DriveLog::Row& row = piece.rows[r];
        row.line += firstLine;
        place(row);
        if (!handlers_.pairedRow) continue;
        if (r > 0)
            handlers_.pairedRow(head_, piece.rows[r - 1], &row);
        else if (pending_ >= 0)
            handlers_.pairedRow(head_, slots_[static_cast<std::size_t>(pending_)], &row);
    }
    emptyLines(piece.emptyAfter);
    lineNumber_ = firstLine + piece.lines;
    if (handlers_.pairedRow && !piece.rows.empty()) {
        slots_[0] = piece.rows.back();
        pending_ = 0;
        keepPendingText();
    }
    if (piece.damaged) return damage(firstLine + piece.damaged->line, piece.damaged->problem);
    return {};
}

void LogReader::endPiece(RowPiece& piece) const {
    piece.clear();
    setBefore(piece);
    piece.atEnd = true;
}

}  // namespace ecm::ecmlog
