/*
 * Turns text into names, numbers and times, working byte by byte on ASCII ranges rather than
 * through the locale. The functions keep no state between calls, and malformed or empty text gives
 * a value, not an error. The integer readers build on one parser: the 16-bit reader narrows its
 * result, and the time reader calls it for each half.
 */
#include "support/text.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void CapitalizeWords(std::string& text) {
  bool inWord = false;
  for (char& c : text) {
    if (!IsLetter(c)) {
      inWord = false;
      continue;
    }
    // Enough to tell the case, since c is known to be a letter and the capitals come first in
    // ASCII.
    bool upper = c <= 'Z';
    if (!inWord && !upper) c = char(c - 'a' + 'A');
    if (inWord && upper) c = char(c - 'A' + 'a');
    inWord = true;
  }
}

std::string UpperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

std::string BlankControlCharacters(std::string_view text) {
  std::string s(text);
  // The cast matters where char is signed: bytes from 128 up would be negative there and count as
  // below 32.
  for (char& c : s)
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
  return s;
}

std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string();
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

int32_t NumberValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Past 2^32 the value can only saturate, so the digits stop adding there.
  int64_t magnitude = 0;
  // Capping at each digit keeps the next multiplication by 10 well inside 64 bits, however long
  // the text.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - '0'), int64_t(1) << 32);
  int64_t value = negative ? -magnitude : magnitude;
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

int16_t NumberValue16(std::string_view text) {
  return int16_t(std::clamp<int32_t>(NumberValue(text), std::numeric_limits<int16_t>::min(),
                                     std::numeric_limits<int16_t>::max()));
}

// "12:34" gives 12 * 60 + 34 = 754, and "1:05" gives 65 because the hours stop at the colon. A
// single character serves as both halves: "7" gives 427.
int16_t MinuteOfText(const std::string& time) {
  std::string_view text = time;
  return int16_t(NumberValue(text.substr(0, 2)) * 60 +
                 NumberValue(text.substr(text.size() - std::min<size_t>(2, text.size()))));
}

double NumericValue(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A scale of 0 means no point yet; afterwards it is the last digit's weight, so "3.25" adds 2 *
  // 0.1, then 5 * 0.01.
  double value = 0, scale = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && scale == 0) {
      scale = 1;
    } else if (c >= '0' && c <= '9') {
      if (scale == 0)
        value = value * 10 + (c - '0');
      else
        value += (c - '0') * (scale /= 10);
    } else {
      break;
    }
  }
  return negative ? -value : value;
}

int32_t RoundHalfEven(double value) {
  double r = std::nearbyint(value);  // the default rounding mode rounds halves to even
  // Written as a negation so that NaN, which fails every comparison, also ends here and never
  // reaches the cast.
  if (!(r >= -2147483648.0)) return INT32_MIN;
  if (r > 2147483647.0) return INT32_MAX;
  return int32_t(r);
}

std::string WithThousands(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), text;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: in 2140, before the 1.
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return (n < 0 ? "-" : "") + text;
}
