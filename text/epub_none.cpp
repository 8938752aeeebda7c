// epub_none.cpp: builds without libzip and libxml2 read no books; a zip is
// refused as not text, as any binary file.
#include "towari/epub.h"

namespace towari {

bool LooksLikeZip(std::string_view bytes) { return bytes.substr(0, 4) == std::string_view("PK\3\4", 4); }

bool ReadsBooks() { return false; }

BookText ExtractBook(std::string_view, const std::atomic<bool>*, const BookLimits&) {
  BookText out;
  out.error = LoadError::NotText;
  return out;
}

}  // namespace towari
