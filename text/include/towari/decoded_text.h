// decoded_text.h: the types a decoder hands on, shared by the decoding of
// UTF-8 (text_decode) and of the other encodings (legacy_decode), so that
// neither includes the other's header.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace towari {

// Bytes in one malloc'ed block that is not zero-filled on allocation, so a
// file can be read straight into it and a UTF-8 file's bytes can become the
// stored text without a copy.
class ByteBuffer {
 public:
  ByteBuffer() = default;

  // An empty buffer with room for `capacity` bytes; !ok() when the memory
  // cannot be had.
  static ByteBuffer Allocate(std::size_t capacity);
  static ByteBuffer Copy(std::string_view bytes);

  bool ok() const { return !failed_; }
  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {data_.get(), size_}; }

  void set_size(std::size_t n) { size_ = n <= capacity_ ? n : capacity_; }
  // Drops the first n bytes (a byte-order mark).
  void DropFront(std::size_t n);
  // Gives back the unused room; harmless when the system will not shrink.
  void ShrinkToFit();

 private:
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  bool failed_ = false;
};

enum class Encoding { Utf8, Utf16LE, Utf16BE, Cp932, EucJp, Windows1252, NotText };

// The name the text was decoded from, as the converters know it: "UTF-8",
// "UTF-16LE", "UTF-16BE", "windows-31j", "EUC-JP", "windows-1252"; empty for
// NotText.
const char* EncodingName(Encoding e);

enum class DecodeStatus { Ok, NotText, TooLarge };

struct DecodedText {
  DecodeStatus status = DecodeStatus::Ok;
  Encoding encoding = Encoding::Utf8;
  ByteBuffer text;                 // well-formed UTF-8, NUL bytes kept
  std::size_t replaced_bytes = 0;  // input bytes that became U+FFFD
};

}  // namespace towari
