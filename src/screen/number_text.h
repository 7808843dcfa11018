// The rules by which numbers become text and text becomes a number: number
// text, number item, hex text, leading-number reading and fixed-field formats.
// Pure functions; the characters they give are part of the screen layouts and
// the file formats, so they are exact.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace ecm {

enum class Precision { Single, Double };

// Sign position (blank or "-") and the value in plain decimal: at most 7
// significant digits for Single, the shortest round-tripping digits capped at 16
// for Double; no leading "0" before the point, no trailing zeros, whole numbers
// without a point.
std::string numberText(double value, Precision precision);
// numberText followed by one blank.
std::string numberItem(double value, Precision precision);
// Upper-case hexadecimal of the value rounded to a whole number, no leading zeros.
std::string hexText(double value);
// The decimal number at the start of the text (after blanks); 0 when there is none.
double leadingNumber(std::string_view text);
// Lays the values out in the format's "#" fields ("_" makes the next character
// literal); a value too wide for its field is written as "%" and the whole value.
std::string formatFields(std::string_view format, std::initializer_list<double> values);

}  // namespace ecm
