// epub.cpp: an EPUB book's text through libzip (the container, read in
// memory) and libxml2's reader (the package, navigation and XHTML). Built as
// the book module (towari-epub.so), which the text store loads with the
// first book; epub_load.cpp finds it.
//
// Everything here is outside input: each entry is unpacked under a budget and
// a ratio, the XML parser loads no DTD, substitutes no entity and reaches no
// network, and a document's nesting has a bound of our own below libxml2's.
#include "towari/epub.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace towari {

namespace {

constexpr std::string_view kOpsNs = "http://www.idpf.org/2007/ops";
constexpr std::size_t kMaxTitleBytes = 1000;
constexpr std::size_t kMaxChapters = 100000;

// Nothing from outside is ever fetched, whatever a document names.
xmlParserInputPtr NoExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }
void Quiet(void*, xmlErrorPtr) {}
void QuietGeneric(void*, const char*, ...) {}

void InitLibraries() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(NoExternalEntity);
  });
  // Per thread in libxml2: a broken book prints nothing.
  xmlSetStructuredErrorFunc(nullptr, Quiet);
  xmlSetGenericErrorFunc(nullptr, QuietGeneric);
}

// No XML_PARSE_NOENT (entities stay references), no DTD loading or
// attribute defaults, no network, and libxml2's own limits left on (no
// XML_PARSE_HUGE).
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;

struct Failure {
  LoadError error;
};

// The archive, opened over the file's bytes in memory.
class Archive {
 public:
  Archive(std::string_view bytes, const BookLimits& limits) : limits_(limits) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
      zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
      if (!zip_) zip_source_free(source);
    }
    zip_error_fini(&error);
  }
  ~Archive() {
    if (zip_) zip_discard(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool ok() const { return zip_ != nullptr; }
  bool Has(const std::string& name) const { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

  // The entry's bytes, unpacked under the limits; nullopt when there is no
  // such entry.
  std::optional<std::string> Read(const std::string& name) {
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), 0);
    if (index < 0) return std::nullopt;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, index, 0, &st) != 0) throw Failure{LoadError::NotABook};
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      throw Failure{LoadError::Protected};
    const std::uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    const std::uint64_t budget = limits_.max_unpacked - unpacked_;
    const std::uint64_t limit = std::min(budget, std::max(limits_.ratio_floor, packed * limits_.max_ratio));
    // The sizes the archive states are checked first and the bytes that come
    // out after, since either may lie.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > limit) throw Failure{LoadError::TooLargeUnpacked};
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(zip_fopen_index(zip_, index, 0), zip_fclose);
    if (!file) throw Failure{LoadError::NotABook};
    std::string out;
    if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(st.size));
    char chunk[64 * 1024];
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
      if (n < 0) throw Failure{LoadError::NotABook};  // broken data or a wrong checksum
      if (n == 0) break;
      if (out.size() + static_cast<std::uint64_t>(n) > limit) throw Failure{LoadError::TooLargeUnpacked};
      out.append(chunk, static_cast<std::size_t>(n));
    }
    unpacked_ += out.size();
    return out;
  }

 private:
  zip_t* zip_ = nullptr;
  const BookLimits& limits_;
  std::uint64_t unpacked_ = 0;
};

// One XML document under libxml2's reader.
class Xml {
 public:
  Xml(const std::string& bytes, const std::string& name)
      : reader_(xmlReaderForMemory(bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), INT32_MAX)),
                                   name.c_str(), nullptr, kXmlOptions)) {
    if (bytes.size() > INT32_MAX) reader_.reset();
    if (reader_) xmlTextReaderSetStructuredErrorHandler(reader_.get(), Quiet, nullptr);
  }
  bool ok() const { return reader_ != nullptr; }
  // 1 a node, 0 the end, -1 broken markup.
  int Next() { return xmlTextReaderRead(reader_.get()); }
  int Type() const { return xmlTextReaderNodeType(reader_.get()); }
  int Depth() const { return xmlTextReaderDepth(reader_.get()); }
  bool Empty() const { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }
  std::string_view Local() const { return View(xmlTextReaderConstLocalName(reader_.get())); }
  std::string_view Name() const { return View(xmlTextReaderConstName(reader_.get())); }
  std::string_view Ns() const { return View(xmlTextReaderConstNamespaceUri(reader_.get())); }
  std::string_view Value() const { return View(xmlTextReaderConstValue(reader_.get())); }
  std::string Attr(const char* name) const { return Own(xmlTextReaderGetAttribute(reader_.get(), U(name))); }
  std::string AttrNs(const char* name, std::string_view ns) const {
    return Own(xmlTextReaderGetAttributeNs(reader_.get(), U(name), U(std::string(ns).c_str())));
  }

 private:
  static const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
  static std::string_view View(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
  }
  static std::string Own(xmlChar* s) {
    std::string out(View(s));
    xmlFree(s);
    return out;
  }
  struct Free {
    void operator()(xmlTextReaderPtr r) const { xmlFreeTextReader(r); }
  };
  std::unique_ptr<xmlTextReader, Free> reader_;
};

enum { kElement = 1, kText = 3, kCdata = 4, kEntityRef = 5, kWhitespace = 13, kSignificantWhitespace = 14, kEnd = 15 };

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Trimmed(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// An entity the document names but does not declare, as XHTML books name
// &nbsp; and the like under a DTD that is never loaded: HTML's own meaning.
// Entities the document declares itself are left out, never expanded.
void AppendNamedEntity(std::string& out, std::string_view name) {
  const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(std::string(name).c_str()));
  if (e) AppendUtf8(out, e->value);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A path inside the archive from an href relative to `base` (a folder path
// ending in '/', or empty); nullopt for what is not inside it (a scheme, a
// climb above the root). The fragment goes to `fragment`.
std::optional<std::string> Resolve(const std::string& base, std::string_view href, std::string* fragment = nullptr) {
  if (const auto hash = href.find('#'); hash != std::string_view::npos) {
    if (fragment) *fragment = std::string(href.substr(hash + 1));
    href = href.substr(0, hash);
  } else if (fragment) {
    fragment->clear();
  }
  if (const auto q = href.find('?'); q != std::string_view::npos) href = href.substr(0, q);
  if (const auto colon = href.find(':'); colon != std::string_view::npos && href.substr(0, colon).find('/') == std::string_view::npos)
    return std::nullopt;  // another scheme: nothing of this archive
  std::string decoded;
  for (std::size_t i = 0; i < href.size(); ++i) {
    if (href[i] == '%' && i + 2 < href.size() + 0 && HexDigit(href[i + 1]) >= 0 && HexDigit(href[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(href[i + 1]) * 16 + HexDigit(href[i + 2]));
      i += 2;
    } else {
      decoded += href[i];
    }
  }
  const std::string joined = !decoded.empty() && decoded.front() == '/' ? decoded.substr(1) : base + decoded;
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= joined.size()) {
    std::size_t slash = joined.find('/', at);
    if (slash == std::string::npos) slash = joined.size();
    const std::string part = joined.substr(at, slash - at);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A run of text with white space collapsed as a browser collapses it.
class Collapsing {
 public:
  void Add(std::string_view s, std::string& into) {
    for (char c : s) {
      if (IsSpace(c)) {
        space_ = true;
        continue;
      }
      if (space_ && !into.empty()) into += ' ';
      space_ = false;
      into += c;
    }
  }
  void Reset() { space_ = false; }

 private:
  bool space_ = false;
};

struct TocEntry {
  std::string title;
  std::string path;
  std::string fragment;
};

class Book {
 public:
  Book(std::string_view bytes, const std::atomic<bool>* cancel, const BookLimits& limits)
      : bytes_(bytes), zip_(bytes, limits), cancel_(cancel), limits_(limits) {}

  BookText Run() {
    BookText out;
    try {
      Open();
      ReadToc();
      for (const std::string& path : spine_) {
        if (cancel_ && *cancel_) throw Failure{LoadError::Cancelled};
        ReadDocument(path);
      }
      Flush(false);
      // Paragraphs are separated, as in a text file; a last break would
      // make an empty last line.
      if (!text_.empty() && text_.back() == '\n') text_.pop_back();
      out.text = std::move(text_);
      for (const TocEntry& e : toc_) {
        const auto place = places_.find(e.path + '#' + e.fragment);
        if (place == places_.end()) continue;
        out.chapters.push_back({e.title, place->second});
      }
    } catch (const Failure& f) {
      out = {};
      out.error = f.error;
    } catch (const std::bad_alloc&) {
      out = {};
      out.error = LoadError::TooLarge;
    }
    return out;
  }

 private:
  // The container, its package, the spine, and the DRM check.
  void Open() {
    if (!zip_.ok()) throw Failure{StartsLikeABook() ? LoadError::NotABook : LoadError::NotText};
    const std::optional<std::string> mimetype = zip_.Read("mimetype");
    if (!mimetype || Trimmed(*mimetype) != "application/epub+zip") throw Failure{LoadError::NotText};
    const std::optional<std::string> container = zip_.Read("META-INF/container.xml");
    if (!container) throw Failure{LoadError::NotABook};
    std::string opf_path;
    Walk(*container, "META-INF/container.xml", [&](Xml& x) {
      if (x.Type() == kElement && x.Local() == "rootfile" && opf_path.empty()) {
        const std::string type = x.Attr("media-type");
        if (type.empty() || type == "application/oebps-package+xml") {
          if (auto p = Resolve("", x.Attr("full-path"))) opf_path = *p;
        }
      }
    });
    if (opf_path.empty()) throw Failure{LoadError::NotABook};
    const std::optional<std::string> opf = zip_.Read(opf_path);
    if (!opf) throw Failure{LoadError::NotABook};
    ReadPackage(*opf, opf_path);
    if (spine_.empty()) throw Failure{LoadError::NotABook};
    for (const std::string& path : spine_)
      if (!zip_.Has(path)) throw Failure{LoadError::NotABook};
    CheckEncryption();
  }

  // An EPUB's first entry is its mimetype, stored: a book cut short or
  // damaged is still known by its first bytes.
  bool StartsLikeABook() const {
    constexpr std::string_view kName = "mimetype", kType = "application/epub+zip";
    if (bytes_.size() < 30) return false;
    const auto u16 = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<unsigned char>(bytes_[at])) |
             static_cast<std::size_t>(static_cast<unsigned char>(bytes_[at + 1])) << 8;
    };
    const std::size_t name_size = u16(26), extra_size = u16(28);
    return bytes_.substr(30, name_size) == kName && bytes_.substr(30 + name_size + extra_size, kType.size()) == kType;
  }

  void ReadPackage(const std::string& opf, const std::string& opf_path) {
    struct Item {
      std::string path, type, properties;
    };
    std::map<std::string, Item> manifest;
    std::vector<std::string> idrefs;
    std::string ncx_id;
    const std::string base = FolderOf(opf_path);
    Walk(opf, opf_path, [&](Xml& x) {
      if (x.Type() != kElement) return;
      if (x.Local() == "item") {
        const std::optional<std::string> path = Resolve(base, x.Attr("href"));
        manifest[x.Attr("id")] = {path.value_or(std::string()), x.Attr("media-type"), x.Attr("properties")};
      } else if (x.Local() == "spine") {
        ncx_id = x.Attr("toc");
      } else if (x.Local() == "itemref") {
        idrefs.push_back(x.Attr("idref"));
      }
    });
    for (const std::string& id : idrefs) {
      const auto it = manifest.find(id);
      // A spine entry the manifest lacks, or one outside the archive: the
      // book is not whole.
      if (it == manifest.end() || it->second.path.empty()) throw Failure{LoadError::NotABook};
      spine_.push_back(it->second.path);
    }
    for (const auto& [id, item] : manifest) {
      const bool nav = (" " + item.properties + " ").find(" nav ") != std::string::npos;
      if (nav && !item.path.empty()) nav_path_ = item.path;
      if (item.type == "application/x-dtbncx+xml" && !item.path.empty() && (ncx_path_.empty() || id == ncx_id))
        ncx_path_ = item.path;
    }
  }

  // META-INF/encryption.xml names what is encrypted. Fonts under the IDPF's
  // or Adobe's obfuscation still read; a spine document under any cipher
  // does not.
  void CheckEncryption() {
    const std::optional<std::string> enc = zip_.Read("META-INF/encryption.xml");
    if (!enc) return;
    const std::set<std::string> spine(spine_.begin(), spine_.end());
    bool protected_content = false;
    Walk(*enc, "META-INF/encryption.xml", [&](Xml& x) {
      if (x.Type() == kElement && x.Local() == "CipherReference") {
        const std::optional<std::string> path = Resolve("", x.Attr("URI"));
        if (path && spine.count(*path)) protected_content = true;
      }
    });
    // Encryption that does not say what it covers cannot be read past.
    if (protected_content) throw Failure{LoadError::Protected};
  }

  // The navigation document's toc, or else the NCX; a book without either
  // has no chapters, and one whose table is broken still reads.
  void ReadToc() {
    try {
      if (!nav_path_.empty() && zip_.Has(nav_path_))
        ReadNav(nav_path_);
      else if (!ncx_path_.empty() && zip_.Has(ncx_path_))
        ReadNcx(ncx_path_);
    } catch (const Failure& f) {
      if (f.error != LoadError::NotABook) throw;
      toc_.clear();
    }
    for (const TocEntry& e : toc_) wanted_.insert(e.path + '#' + e.fragment);
  }

  void AddTocEntry(std::string title, const std::string& base, const std::string& href) {
    if (toc_.size() >= kMaxChapters) return;
    TocEntry e;
    const std::optional<std::string> path = Resolve(base, href, &e.fragment);
    if (!path) return;
    e.path = *path;
    std::string collapsed;
    Collapsing c;
    c.Add(title, collapsed);
    if (collapsed.size() > kMaxTitleBytes) {
      std::size_t n = kMaxTitleBytes;
      while (n > 0 && (static_cast<unsigned char>(collapsed[n]) & 0xC0) == 0x80) --n;
      collapsed.resize(n);
    }
    e.title = std::move(collapsed);
    toc_.push_back(std::move(e));
  }

  void ReadNav(const std::string& path) {
    const std::optional<std::string> doc = zip_.Read(path);
    if (!doc) return;
    const std::string base = FolderOf(path);
    int toc_depth = -1, link_depth = -1, skip_depth = -1;
    std::string href, title;
    Walk(*doc, path, [&](Xml& x) {
      const int t = x.Type();
      if (skip_depth >= 0) {
        if (t == kEnd && x.Depth() == skip_depth) skip_depth = -1;
        return;
      }
      if (t == kElement) {
        if (toc_depth < 0 && x.Local() == "nav") {
          const std::string type = " " + x.AttrNs("type", kOpsNs) + " ";
          if (type.find(" toc ") != std::string::npos && !x.Empty()) toc_depth = x.Depth();
        } else if (toc_depth >= 0 && link_depth < 0 && x.Local() == "a" && !x.Empty()) {
          link_depth = x.Depth();
          href = x.Attr("href");
          title.clear();
        } else if (link_depth >= 0 && (x.Local() == "rt" || x.Local() == "rp") && !x.Empty()) {
          skip_depth = x.Depth();
        }
      } else if (t == kEnd) {
        if (x.Depth() == link_depth) {
          AddTocEntry(title, base, href);
          link_depth = -1;
        } else if (x.Depth() == toc_depth) {
          toc_depth = -2;  // only the first toc
        }
      } else if (link_depth >= 0 && (t == kText || t == kCdata || t == kSignificantWhitespace || t == kWhitespace)) {
        title += x.Value();
      } else if (link_depth >= 0 && t == kEntityRef) {
        AppendNamedEntity(title, x.Name());
      }
    });
  }

  void ReadNcx(const std::string& path) {
    const std::optional<std::string> doc = zip_.Read(path);
    if (!doc) return;
    const std::string base = FolderOf(path);
    // navPoints nest: each is listed where it starts, and filled in as its
    // label and content come.
    struct Point {
      std::string title, src;
    };
    std::vector<Point> points;
    std::vector<std::size_t> open;
    bool in_label_text = false;
    Walk(*doc, path, [&](Xml& x) {
      const int t = x.Type();
      if (t == kElement) {
        if (x.Local() == "navPoint" && !x.Empty()) {
          open.push_back(points.size());
          points.emplace_back();
        } else if (x.Local() == "text" && !open.empty() && !x.Empty() && points[open.back()].title.empty()) {
          in_label_text = true;
        } else if (x.Local() == "content" && !open.empty() && points[open.back()].src.empty()) {
          points[open.back()].src = x.Attr("src");
        }
      } else if (t == kEnd) {
        if (x.Local() == "navPoint" && !open.empty()) open.pop_back();
        if (x.Local() == "text") in_label_text = false;
      } else if (in_label_text && (t == kText || t == kCdata || t == kSignificantWhitespace)) {
        points[open.back()].title += x.Value();
      }
    });
    for (const Point& p : points)
      if (!p.src.empty()) AddTocEntry(p.title, base, p.src);
  }

  // The text of one XHTML document of the spine.
  void ReadDocument(const std::string& path) {
    const std::optional<std::string> doc = zip_.Read(path);
    if (!doc) throw Failure{LoadError::NotABook};
    Flush(false);
    places_.emplace(path + '#', text_.size());
    int skip_depth = -1, pre_depth = -1;
    Walk(*doc, path, [&](Xml& x) {
      const int t = x.Type();
      if (skip_depth >= 0) {
        if (t == kEnd && x.Depth() == skip_depth) skip_depth = -1;
        return;
      }
      if (t == kElement) {
        const std::string_view name = x.Local();
        if (IsLeftOut(name)) {
          if (!x.Empty()) skip_depth = x.Depth();
          return;
        }
        if (name == "br") {
          Flush(true);
        } else if (IsBlock(name)) {
          Flush(false);
          if (name == "pre" && !x.Empty() && pre_depth < 0) pre_depth = x.Depth();
        } else if (name == "img") {
          alt_ += x.Attr("alt");
        }
        if (!wanted_.empty()) {
          std::string id = x.Attr("id");
          if (id.empty() && name == "a") id = x.Attr("name");
          if (!id.empty()) {
            const std::string key = path + '#' + id;
            if (wanted_.count(key)) places_.emplace(key, text_.size());
          }
        }
      } else if (t == kEnd) {
        if (x.Depth() == pre_depth) pre_depth = -1;
        if (IsBlock(x.Local())) Flush(false);
      } else if (t == kText || t == kCdata || t == kSignificantWhitespace || t == kWhitespace) {
        AddText(x.Value(), pre_depth >= 0);
      } else if (t == kEntityRef) {
        std::string s;
        AppendNamedEntity(s, x.Name());
        AddText(s, pre_depth >= 0);
      }
    });
    Flush(false);
  }

  static bool IsLeftOut(std::string_view name) {
    static const std::set<std::string_view> names = {"head", "script", "style", "rt", "rp", "svg", "template", "title"};
    return names.count(name) > 0;
  }
  static bool IsBlock(std::string_view name) {
    static const std::set<std::string_view> names = {
        "p",       "div",    "h1",     "h2",     "h3",         "h4",      "h5",      "h6",  "li",
        "ul",      "ol",     "dl",     "dt",     "dd",         "blockquote", "pre", "section", "article",
        "aside",   "header", "footer", "nav",    "main",       "figure",  "figcaption", "table", "tr",
        "td",      "th",     "caption", "hr",    "address",    "body",    "center",  "hgroup", "details",
        "summary", "tbody",  "thead",  "tfoot"};
    return names.count(name) > 0;
  }

  void AddText(std::string_view s, bool pre) {
    if (!pre) {
      space_.Add(s, line_);
      return;
    }
    for (char c : s) {
      if (c == '\n') {
        Flush(true);
      } else if (c != '\r') {
        line_ += c;
      }
    }
  }

  // Ends the paragraph being gathered; a <br> ends even an empty one, as a
  // blank line of the book. An image's alt text stands where it is all the
  // paragraph has.
  void Flush(bool always) {
    if (line_.empty() && !alt_.empty()) space_.Add(alt_, line_);
    alt_.clear();
    while (!line_.empty() && line_.back() == ' ') line_.pop_back();
    if (!line_.empty() || always) {
      text_ += line_;
      text_ += '\n';
    }
    line_.clear();
    space_.Reset();
  }

  // Runs `visit` on every node of the document; a broken document, or one
  // nested deeper than the limit, fails the book.
  template <typename Visit>
  void Walk(const std::string& bytes, const std::string& name, Visit&& visit) {
    Xml x(bytes, name);
    if (!x.ok()) throw Failure{LoadError::NotABook};
    int r;
    while ((r = x.Next()) == 1) {
      if (x.Depth() > limits_.max_depth) throw Failure{LoadError::NotABook};
      visit(x);
    }
    if (r < 0) throw Failure{LoadError::NotABook};
  }

  std::string_view bytes_;
  Archive zip_;
  const std::atomic<bool>* cancel_;
  const BookLimits& limits_;
  std::vector<std::string> spine_;
  std::string nav_path_, ncx_path_;
  std::vector<TocEntry> toc_;
  std::set<std::string> wanted_;                     // "path#id" the toc points at
  std::map<std::string, std::uint64_t> places_;      // where each of them starts
  std::string text_, line_, alt_;
  Collapsing space_;
};

}  // namespace

namespace {

BookText Extract(std::string_view bytes, const std::atomic<bool>* cancel, const BookLimits& limits) {
  InitLibraries();
  return Book(bytes, cancel, limits).Run();
}

}  // namespace
}  // namespace towari

extern "C" __attribute__((visibility("default"))) const towari::BookModule* towari_book_module() {
  static constexpr towari::BookModule kModule{towari::kBookModuleVersion, &towari::Extract};
  return &kModule;
}
