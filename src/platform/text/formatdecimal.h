#pragma once

#include <cstdint>
#include <string>

// Decimal text of integers with a minimum width and a fill character.
namespace kelp {

// Writes the decimal digits of value backwards so that the last one ends just before end
// (at least one digit; 0 gives "0"), then fill characters in front of them up to width
// characters in all, never writing before start. Returns the first character written.
char* formatUnsignedDigits(std::uint32_t value, char* end, char* start, int width, char fill);

// The value as decimal text at least width characters wide (the sign counts). The fill goes
// between the sign and the digits: (-7, 3, '0') gives "-07". At most 64 characters.
std::string formatDecimal(std::int32_t value, int width, char fill);

} // namespace kelp
