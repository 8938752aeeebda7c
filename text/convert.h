// convert.h: the converters behind the decoders, for the encodings that are
// not decoded by our own tables alone: bytes to UTF-8 or UTF-16, every
// sequence that does not decode replaced by U+FFFD and counted. ICU's where
// the build has ICU (convert_icu.cpp); where it has not (Windows), the
// system's own code pages read into tables and our own reading of UTF-16
// (convert_win32.cpp), with the byte structure ICU's converters give each
// encoding, so that a text decodes alike on both.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "towari/decoded_text.h"

namespace towari::convert {

struct ReplaceCount {
  std::size_t sequences = 0;
  std::size_t bytes = 0;
};

class Converter {
 public:
  explicit Converter(Encoding e);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // False when this build has no converter for the encoding.
  bool ok() const;
  // [s, s_end) from the initial state to its end (a sequence cut by the end
  // is bad), as UTF-8 at t, which is moved on. t_end leaves room for three
  // bytes per input byte.
  DecodeStatus Convert(const char* s, const char* s_end, char*& t, char* t_end);
  // The UTF-16 units of `sample`, appended; a sequence cut by its end counts
  // as bad only when the sample is the end of the text.
  bool ToUnits(std::string_view sample, bool at_end, std::vector<char16_t>& units);

  ReplaceCount count;  // what the calls so far replaced

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Single characters of an encoding, for the decoders' own tables.
class CharReader {
 public:
  explicit CharReader(Encoding e);
  ~CharReader();
  CharReader(const CharReader&) = delete;
  CharReader& operator=(const CharReader&) = delete;

  bool ok() const;
  // The one BMP character that bytes[0, n) make, or -1 (bytes that do not
  // decode, a surrogate pair, more than one character); *truncated, when
  // asked for, tells whether the bytes begin a longer character.
  int Read(const char* bytes, int n, bool* truncated = nullptr);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace towari::convert
