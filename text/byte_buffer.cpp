// byte_buffer.cpp: the malloc'ed bytes of a file or of its text.
#include "towari/decoded_text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace towari {

ByteBuffer ByteBuffer::Allocate(std::size_t capacity) {
  ByteBuffer b;
  char* p = static_cast<char*>(std::malloc(capacity ? capacity : 1));
  if (!p) {
    b.failed_ = true;
    return b;
  }
  b.data_.reset(p);
  b.capacity_ = capacity;
  return b;
}

ByteBuffer ByteBuffer::Copy(std::string_view bytes) {
  ByteBuffer b = Allocate(bytes.size());
  if (b.ok() && !bytes.empty()) {
    std::memcpy(b.data(), bytes.data(), bytes.size());
    b.size_ = bytes.size();
  }
  return b;
}

void ByteBuffer::DropFront(std::size_t n) {
  n = std::min(n, size_);
  if (n == 0) return;
  std::memmove(data_.get(), data_.get() + n, size_ - n);
  size_ -= n;
}

void ByteBuffer::ShrinkToFit() {
  // A few spare bytes (the read buffer's guard byte) are not worth a realloc.
  if (!data_ || capacity_ - size_ < 4096) return;
  if (char* p = static_cast<char*>(std::realloc(data_.get(), size_ ? size_ : 1))) {
    data_.release();
    data_.reset(p);
    capacity_ = size_;
  }
}

}  // namespace towari
