// numbers.h: numbers typed as text, read the way the reader's boxes read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace towari {

// A decimal number with optional blanks around it, a sign, a fraction and an
// exponent. Full-width digits and signs, as a Japanese input method types
// them, count as their ASCII forms. nullopt for anything else.
std::optional<double> ReadNumber(std::string_view text);

// Nearest integer, halves to the even neighbour; nullopt outside 32 bits.
std::optional<std::int32_t> RoundToInt32(double value);

// ReadNumber, then RoundToInt32.
std::optional<std::int32_t> ReadInt32(std::string_view text);

// Decimal text with at most 15 significant digits ("2", "3.5", "1e+20").
std::string FormatNumber(double value);

}  // namespace towari
