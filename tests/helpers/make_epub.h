// make_epub.h: small EPUB books (or broken ones) written with libzip, for
// the tests and the benchmark.
#pragma once

#include <zip.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

namespace towari::test {

struct ZipEntry {
  std::string name;
  std::string bytes;
  bool stored = false;  // kept as it is rather than deflated
};

// The archive's bytes; empty when libzip failed.
inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* za = out ? zip_open_from_source(out, ZIP_TRUNCATE, &error) : nullptr;
  zip_error_fini(&error);
  if (!za) return {};
  zip_source_keep(out);
  for (const ZipEntry& e : entries) {
    zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t i = zip_file_add(za, e.name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (i < 0) {
      zip_source_free(s);
      continue;
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
  }
  std::string bytes;
  if (zip_close(za) == 0 && zip_source_open(out) == 0) {
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(out, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
    zip_source_close(out);
  } else if (za) {
    zip_discard(za);
  }
  zip_source_free(out);
  return bytes;
}

inline const char* kContainerXml =
    "<?xml version=\"1.0\"?>\n"
    "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
    "  <rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>\n"
    "</container>\n";

struct BookDocument {
  std::string name;  // under OEBPS/
  std::string body;  // inside <body>
  std::string head = {};  // inside <head>, after the title
};

// An XHTML document with `body` as its body.
inline std::string Xhtml(const std::string& body, const std::string& head = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE html>\n"
         "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
         "<head><title>t</title>" + head + "</head>\n<body>" + body + "</body></html>\n";
}

// The entries of a whole book: mimetype, container, a package listing the
// documents in its spine, and as its table of contents an EPUB 3 navigation
// document (`nav`: the <li> items) or, when `ncx` is set instead, an
// EPUB 2 NCX (its navPoints).
inline std::vector<ZipEntry> BookEntries(const std::vector<BookDocument>& docs, const std::string& nav = {},
                                         const std::string& ncx = {}) {
  std::vector<ZipEntry> out;
  out.push_back({"mimetype", "application/epub+zip", true});
  out.push_back({"META-INF/container.xml", kContainerXml});
  std::string manifest, spine;
  for (std::size_t i = 0; i < docs.size(); ++i) {
    const std::string id = "d" + std::to_string(i);
    manifest += "<item id=\"" + id + "\" href=\"" + docs[i].name + "\" media-type=\"application/xhtml+xml\"/>\n";
    spine += "<itemref idref=\"" + id + "\"/>\n";
    out.push_back({"OEBPS/" + docs[i].name, Xhtml(docs[i].body, docs[i].head)});
  }
  if (!nav.empty()) {
    manifest += "<item id=\"nav\" href=\"nav.xhtml\" properties=\"nav\" media-type=\"application/xhtml+xml\"/>\n";
    out.push_back({"OEBPS/nav.xhtml", Xhtml("<nav epub:type=\"toc\"><ol>" + nav + "</ol></nav>")});
  }
  if (!ncx.empty()) {
    manifest += "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
    out.push_back({"OEBPS/toc.ncx",
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                   "<head/><docTitle><text>t</text></docTitle><navMap>" + ncx + "</navMap></ncx>\n"});
  }
  const std::string version = ncx.empty() ? "3.0" : "2.0";
  out.push_back({"OEBPS/content.opf",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" + version + "\" unique-identifier=\"id\">\n"
                 "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:identifier id=\"id\">x</dc:identifier>"
                 "<dc:title>t</dc:title><dc:language>ja</dc:language></metadata>\n"
                 "<manifest>\n" + manifest + "</manifest>\n<spine" + (ncx.empty() ? "" : " toc=\"ncx\"") + ">\n" +
                     spine + "</spine>\n</package>\n"});
  return out;
}

inline bool WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace towari::test
