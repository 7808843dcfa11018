// A drive's column as the report's page carries it, every value exact: raw
// bytes as themselves; a value that is a function of one raw byte (most
// derived values are) as that byte's column and a table of 256; any other as
// a dictionary of its values and a code a row; where there are too many
// values for a code of two bytes, as whole numbers of a power of ten stepping
// from row to row (a counter), or else as the numbers themselves; the time
// axis as steps in hundredths. The per-row parts are PackedBytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "report/spilled_column.h"
#include "text/text_output.h"

namespace ecm::ecmlog {

// Each writes the fields of a column's JSON object that carry its values
// (`"bytes":"…"`, `"dict":[…],"w":1,"codes":"…"`, `"scaled":D,"steps":"…"`,
// `"f64":"…"`), read from the
// spilled column; a failure of its temporary file or the compressor ends it.
Status writeByteColumn(TextOutput& out, SpilledColumn& column);
// A flag bit: 0, 1 or none.
Status writeBitColumn(TextOutput& out, SpilledColumn& column);
// Any number: a dictionary of its values where there are at most 65,536 of
// them, else in steps of 10^-D where every value is a whole number of them.
Status writeNumberColumn(TextOutput& out, SpilledColumn& column);
// The time axis: `"hundredths":"…"` (steps from one row to the next, int32)
// where every time is a whole number of hundredths, else `"f64":"…"`.
Status writeTimeColumn(TextOutput& out, SpilledColumn& column, bool inHundredths);

// A number as JSON, exactly: the shortest text that reads back as it.
void appendExactNumber(std::string& out, double value);

// Finds, row by row, the derived values that are a function of one raw byte
// over the whole drive: every row with the same byte had the same value. It
// keeps, for each value, the raw bytes still in the running; nearly all drop
// out within the first rows, so it costs next to nothing after them. A drive
// read in pieces has a finder for each piece (addRows) and merges them in
// file order.
class ByteFunctionFinder {
  public:
    struct Function {
        std::size_t rawByte = 0;                           // index into the row's raw bytes
        std::array<std::optional<double>, 256> valueOf{};  // none where the byte never came
    };

    void add(const std::uint8_t* raw, std::size_t rawCount, const double* values,
             std::size_t valueCount);
    // `rows` rows at once (row r's bytes from raw[r * rawCount], its values
    // from values[r * valueCount]), as add() row by row; each byte is tried
    // against all the rows before the next, so only the ones still in the
    // running are ever held.
    void addRows(const std::uint8_t* raw, std::size_t rawCount, const double* values,
                 std::size_t valueCount, std::size_t rows);
    // A finder for the rows after these that tries only the bytes still in
    // the running here.
    ByteFunctionFinder forLaterRows() const;
    // The rows `later` was given, after these: what add() of them all in order
    // gives (where `later` came from forLaterRows() of these or of fewer rows,
    // or started empty). Each value that no byte follows any more, but one
    // did in the rows before, goes to `lost` with that byte as it was.
    struct Lost {
        std::size_t value;
        Function before;
    };
    void merge(const ByteFunctionFinder& later, std::vector<Lost>* lost = nullptr);
    // The function value `value` is of, if any.
    std::optional<Function> functionOf(std::size_t value) const;

  private:
    std::vector<std::vector<Function>> candidates_;  // per value, the bytes still in the running
    bool started_ = false;
    // Before the first row, from forLaterRows(): per value, the only bytes to try.
    std::optional<std::vector<std::vector<std::size_t>>> toTry_;
};

// `"of":K,"map":[…]`: the column is the function's table applied to column K.
std::string byteFunctionFields(const ByteFunctionFinder::Function& function, long rawColumn);

}  // namespace ecm::ecmlog
