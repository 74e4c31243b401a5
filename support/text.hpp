// Text as DOS programs treat it: upper-casing, trimming, names, and numbers read from text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The first letter of each run of letters upper case, the rest lower: o'neil 2ND -> O'Neil 2Nd.
void CapitalizeWords(std::string& text);
// The text with a to z in capitals, as DOS upper-cases names and answers.
std::string UpperCase(std::string_view text);
// The text with every control character (0-31 and 127) made a blank, as a name must be before it
// reaches a file or another caller's terminal; code page 437 letters stay.
std::string BlankControlCharacters(std::string_view text);
// Blanks removed at both ends.
std::string Trim(std::string_view text);
// The number value of a text: leading blanks skipped, an optional sign and the digits after it,
// ended by the first other character; no digits give 0. Saturates at the int32 range.
int32_t NumberValue(std::string_view text);
// The same, held to the int16 range.
int16_t NumberValue16(std::string_view text);
// A time text as a minute of the day: its first two characters as hours, its last two as minutes.
int16_t MinuteOfText(const std::string& time);
// A number with a comma between each three digits: 2140 as "2,140".
std::string WithThousands(int64_t n);
// The numeric value of a text as DOS BASIC reads it: leading blanks skipped, then a sign, digits
// and one decimal point; reading stops at the first character that does not fit; no number is 0.
double NumericValue(std::string_view text);
// The nearest whole number, halves to the even one (2.5 -> 2, 3.5 -> 4), held to the int32 range.
int32_t RoundHalfEven(double value);
