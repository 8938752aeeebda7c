// epub.h: the text of an EPUB book (2 or 3) as a reader sees it, read from
// the bytes of its zip container without extracting anything to disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "towari/text_store.h"

namespace towari {

// An entry of the book's own table of contents, at a byte offset of its text.
struct BookChapter {
  std::string title;
  std::uint64_t offset = 0;
};

struct BookText {
  LoadError error = LoadError::None;
  std::string text;  // UTF-8, one paragraph a line, the lines between '\n'
  std::vector<BookChapter> chapters;
};

// Bounds on what a book may make us unpack or parse. A book past one of them
// is refused whole, never shown in part.
struct BookLimits {
  std::uint64_t max_unpacked = std::uint64_t{1} << 30;  // all entries read, together
  std::uint64_t max_ratio = 100;                        // unpacked to packed, per entry...
  std::uint64_t ratio_floor = std::uint64_t{1} << 20;   // ...once past its first MiB
  int max_depth = 200;                                  // nested elements of a document
};

// Whether the bytes start like a zip archive ("PK\3\4"); such a file is never
// text, and may be a book.
bool LooksLikeZip(std::string_view bytes);

// Whether this build reads books at all (it needs libzip and libxml2).
bool ReadsBooks();

// The book's reading order (the package's spine) as text; NotText for a zip
// that is not an EPUB (its `mimetype` entry says otherwise), NotABook for a
// missing or broken package, TooLargeUnpacked past the limits, Protected for
// content under DRM, Cancelled once `cancel` is set; NoBookReader when the
// book reader (a module of its own, loaded by the first book) is not
// installed or does not load.
BookText ExtractBook(std::string_view bytes, const std::atomic<bool>* cancel = nullptr,
                     const BookLimits& limits = {});

// The book reader is a module of its own, so that libzip, libxml2 and what
// they need are loaded by the first book rather than by every start. It
// lives beside the program, or (installed) in kBookModuleFolder relative to
// the program's folder, and answers kBookModuleEntry with this table.
struct BookModule {
  int version;  // kBookModuleVersion: the types above as this build has them
  BookText (*extract)(std::string_view bytes, const std::atomic<bool>* cancel, const BookLimits& limits);
};
inline constexpr int kBookModuleVersion = 1;
inline constexpr const char* kBookModuleFile = "towari-epub.so";
inline constexpr const char* kBookModuleEntry = "towari_book_module";

}  // namespace towari
