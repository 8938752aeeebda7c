// epub_test.cpp: EPUB books through the file text store: the text a reader
// sees, the book's chapters, and a verdict for each broken or hostile book.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "make_epub.h"
#include "towari/epub.h"
#include "towari/file_text_store.h"

namespace towari {

// Verdicts by name in failure messages.
static void PrintTo(LoadError e, std::ostream* os) {
  // The enumerator's value is the index into this table, so the names must stand in the order in
  // which LoadError declares its values; a value added in the middle there needs its name at the
  // same place here.
  static const char* const names[] = {"None",     "NotFound",   "AccessDenied", "IsDirectory",
                                      "NotText",  "TooLarge",   "ReadFailed",   "Cancelled",
                                      "NotABook", "Protected",  "TooLargeUnpacked", "NoBookReader"};
  // As an unsigned number, a value beyond the table, or a negative one, fails the size check below
  // and prints "?" instead of reading past the array.
  const auto i = static_cast<std::size_t>(e);
  *os << (i < std::size(names) ? names[i] : "?");
}

namespace {

namespace fs = std::filesystem;
using test::BookDocument;
using test::BookEntries;
using test::MakeZip;
using test::ZipEntry;
using Chapters = std::vector<std::pair<std::string, int>>;

// The store's lines without their paragraph breaks.
std::vector<std::string> Lines(const TextStore& store) {
  std::vector<std::string> out;
  for (int i = 0; i < store.GetLineCount(); ++i) {
    std::string buf(TextStore::kLineBufferSize, '\0');
    // GetLine's result is taken as the number of bytes it wrote, so the resize cuts off the zeros
    // the buffer was filled with.
    buf.resize(static_cast<std::size_t>(store.GetLine(i, buf.data(), TextStore::kLineBufferSize)));
    while (!buf.empty() && (buf.back() == '\n' || buf.back() == '\r')) buf.pop_back();
    // A line that held nothing but its break is kept as an empty string, so an index in the result
    // is still the store's line number; the chapter checks depend on that.
    out.push_back(buf);
  }
  return out;
}

// A file on disk for as long as the object lives: the constructor writes it into a directory of
// its own and the destructor removes that directory with everything in it. Keep the object in
// scope until the last load from path().
class BookFile {
 public:
  explicit BookFile(const std::string& bytes, const std::string& name = "book.epub") {
    // Two objects alive at the same time have different addresses, so the good and the bad book of
    // one test get separate directories.
    dir_ = fs::temp_directory_path() / ("towari-epub-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(dir_);
    path_ = (dir_ / name).string();
    // An ASSERT macro returns from the function it is in, which a constructor does not allow, so a
    // failed write is recorded here and the test runs on to its load.
    EXPECT_TRUE(test::WriteFile(path_, bytes));
  }
  ~BookFile() {
    // With an error code, remove_all reports a failure instead of throwing, and an exception out
    // of a destructor would end the whole test run.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }
  // The parent of this directory is the system's temporary directory, where the refusal test looks
  // for a file that climbed out of a book.
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
  std::string path_;
};

// Replaces an entry's bytes, or adds it.
std::vector<ZipEntry> With(std::vector<ZipEntry> entries, const std::string& name, const std::string& bytes,
                           bool stored = false) {
  for (ZipEntry& e : entries)
    if (e.name == name) {
      // The list was passed by value, so the caller's copy stays as it was, and the changed entry
      // keeps its place in the archive.
      e.bytes = bytes;
      // The flag is overwritten too: replacing a stored entry without passing true leaves it no
      // longer marked as stored, which is why the WrongMimetype case passes it.
      e.stored = stored;
      return entries;
    }
  entries.push_back({name, bytes, stored});
  return entries;
}

// A name that matches no entry gives the list back unchanged, so a misspelt name in a case would
// test an intact book.
std::vector<ZipEntry> Without(std::vector<ZipEntry> entries, const std::string& name) {
  std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
  return entries;
}

// The cases that swap the document afterwards call it OEBPS/a.xhtml, with the folder in front. Any
// other spelling would make With add a second entry and leave this body in place.
std::vector<ZipEntry> OneDocument(const std::string& body) { return BookEntries({{"a.xhtml", body}}); }

// ---- Books that read: their lines and their chapters ----------------------

struct ReadCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold just
  // letters, digits and underscores.
  const char* name;
  // A function rather than a finished list, so a book is built when its test runs and not while
  // the tests are being registered.
  std::function<std::vector<ZipEntry>()> book;
  // What Lines must return, empty lines included.
  std::vector<std::string> lines;
  // Each title with the zero-based number of the line it starts on, in other words an index into
  // lines above.
  Chapters chapters;
};

// Without this overload GoogleTest has no readable form for the struct and would print its raw
// bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class BookReads : public ::testing::TestWithParam<ReadCase> {};

// Each case goes the whole way: entries are zipped, written to disk, loaded by path, and read back
// line by line from the store.
TEST_P(BookReads, LinesAndChapters) {
  const ReadCase& c = GetParam();
  BookFile file(MakeZip(c.book()));
  FileTextStore store;
  const LoadResult r = store.LoadFile(file.path());
  // Fatal, because after a failed load the comparisons below would only add noise about text that
  // was not loaded.
  ASSERT_EQ(r.error, LoadError::None);
  EXPECT_EQ(r.encoding, "EPUB");
  EXPECT_EQ(Lines(store), c.lines);
  EXPECT_EQ(store.BookChapters(), c.chapters);
}

// The reading and its fallback parentheses are in the markup, but the line expected from it keeps
// just the base text, 吾輩は猫である。
const std::string kKanjiRuby = "<ruby>吾輩<rp>(</rp><rt>わがはい</rt><rp>)</rp></ruby>は猫である。";

INSTANTIATE_TEST_SUITE_P(
    Epub, BookReads,
    ::testing::Values(
        ReadCase{"Epub2WithNcx",
                 [] {
                   return BookEntries({{"c1.xhtml", "<h1>第一章</h1><p>一行目。</p><p>二行目。</p>"},
                                       {"c2.xhtml", "<h1 id=\"two\">第二章</h1><p>三行目。</p>"}},
                                      {},
                                      "<navPoint id=\"n1\" playOrder=\"1\"><navLabel><text>第一章</text></navLabel>"
                                      "<content src=\"c1.xhtml\"/></navPoint>"
                                      "<navPoint id=\"n2\" playOrder=\"2\"><navLabel><text>第二章</text></navLabel>"
                                      "<content src=\"c2.xhtml#two\"/></navPoint>");
                 },
                 {"第一章", "一行目。", "二行目。", "第二章", "三行目。"},
                 {{"第一章", 0}, {"第二章", 3}}},
        ReadCase{"Epub3WithNavigationDocument",
                 [] {
                   return BookEntries(
                       {{"text/c1.xhtml", "<section><h2>Chapter One</h2><p>It begins.</p>"
                                          "<h3 id=\"s1\">A part</h3><p>Within it.</p></section>"},
                        {"text/c2.xhtml", "<h2>Chapter Two</h2><p>It ends.</p>"}},
                       "<li><a href=\"text/c1.xhtml\">Chapter   One</a><ol><li><a href=\"text/c1.xhtml#s1\">A "
                       "<em>part</em></a></li></ol></li><li><a href=\"text/c2.xhtml\">Chapter Two</a></li>"
                       "<li><a href=\"text/missing.xhtml\">Nowhere</a></li>");
                 },
                 {"Chapter One", "It begins.", "A part", "Within it.", "Chapter Two", "It ends."},
                 {{"Chapter One", 0}, {"A part", 2}, {"Chapter Two", 4}}},
        ReadCase{"JapaneseVerticalWithRuby",
                 [] {
                   // The ideographic space that opens the paragraph must survive, unlike the ASCII
                   // spaces in the next case. With no table of contents given, the chapter list is
                   // empty, not made up from the text.
                   return BookEntries({{"v.xhtml",
                                        "<div class=\"v\"><p>　" + kKanjiRuby + "</p><p>名前は<ruby>未<rt>ま</rt>"
                                        "</ruby>だ無い。</p></div>",
                                        "<style>.v { writing-mode: vertical-rl; -epub-writing-mode: vertical-rl }"
                                        "</style>"}});
                 },
                 {"　吾輩は猫である。", "名前は未だ無い。"},
                 {}},
        ReadCase{"BlocksBreaksAndWhiteSpace",
                 [] {
                   // White space shrinks to single spaces and goes at the edges of a block. The br
                   // in the div splits "a" from "b", and a paragraph holding just a br still gives
                   // one empty line. Text after an inner div starts a new line, while pre keeps
                   // its two spaces and breaks at its newline.
                   return OneDocument(
                       "<p>  one\n   two  <b>bold</b>\t</p><div>a<br/>b</div><p><br/></p>"
                       "<ul><li>first</li><li>second <span>item</span></li></ul><div><div>inner</div>tail</div>"
                       "<pre>x  y\nz</pre>");
                 },
                 {"one two bold", "a", "b", "", "first", "second item", "inner", "tail", "x  y", "z"},
                 {}},
        ReadCase{"ScriptsStylesAndImagesLeftOut",
                 [] {
                   // An image beside text adds nothing, so "picture" is absent; alone in its
                   // paragraph it is replaced by its alt text. An image with no alt gives no line
                   // at all, not an empty one, and text drawn in an SVG is left out.
                   return OneDocument(
                       "<script>var x = 1;</script><p>text<img src=\"i.png\" alt=\"picture\"/> after</p>"
                       "<p><img src=\"i.png\" alt=\"挿絵：猫\"/></p><div><img src=\"i.png\"/></div>"
                       "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>drawn</text></svg><p>end</p>");
                 },
                 {"text after", "挿絵：猫", "end"},
                 {}},
        ReadCase{"EntitiesAndCharacterReferences",
                 [] {
                   // OneDocument supplies the container and package here; its empty document is
                   // then replaced whole, because the case needs its own DOCTYPE.
                   std::vector<ZipEntry> book = OneDocument("");
                   // Both numeric references mean 猫, since hexadecimal 732B is decimal 29483. The
                   // no-break space must stay U+00A0 and not turn into a plain space.
                   return With(book, "OEBPS/a.xhtml",
                               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                               "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
                               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body>"
                               "<p>a&amp;b &lt;c&gt; &#x732B;&#29483; x&nbsp;y &mdash; &hellip;</p></body></html>");
                 },
                 {"a&b <c> 猫猫 x\u00A0y — …"},
                 {}},
        ReadCase{"ShiftJisDocument",
                 [] {
                   // The document has to be decoded by the encoding its XML declaration names:
                   // 0x94 cannot begin a character in UTF-8. In the literal, the second escape
                   // ends at "<", which is not a hexadecimal digit.
                   std::vector<ZipEntry> book = OneDocument("");
                   // "猫" in Shift_JIS is 0x94 0x4C.
                   return With(book, "OEBPS/a.xhtml",
                               "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n"
                               "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
                               "<body><p>\x94\x4C</p></body></html>");
                 },
                 {"猫"},
                 {}},
        ReadCase{"StrayEntriesOutsideTheArchiveIgnored",
                 [] {
                   // Both entries are added after the package was built, so its manifest and spine
                   // do not name them, and the book must read as if they were absent.
                   std::vector<ZipEntry> book = OneDocument("<p>safe</p>");
                   book.push_back({"../../towari-epub-escape.txt", "escaped"});
                   book.push_back({"/tmp/towari-epub-absolute.txt", "absolute"});
                   return book;
                 },
                 {"safe"},
                 {}},
        ReadCase{"FontObfuscationStillReads",
                 [] {
                   // The presence of encryption.xml must not refuse a book by itself. Here it
                   // covers a font, by the font embedding algorithm, while Drm below names the
                   // document and a real cipher.
                   return With(OneDocument("<p>readable</p>"), "META-INF/encryption.xml",
                               "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                               "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
                               "<enc:EncryptionMethod Algorithm=\"http://www.idpf.org/2008/embedding\"/>"
                               "<enc:CipherData><enc:CipherReference URI=\"OEBPS/font.otf\"/></enc:CipherData>"
                               "</enc:EncryptedData></encryption>");
                 },
                 {"readable"},
                 {}},
        ReadCase{"BrokenTableOfContentsStillReads",
                 [] {
                   return With(BookEntries({{"a.xhtml", "<p>body</p>"}}, "<li><a href=\"a.xhtml\">x</a></li>"),
                               "OEBPS/nav.xhtml", "<html><body><nav");
                 },
                 {"body"},
                 {}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// ---- Books that do not read: the verdict, and the text before stays --------

struct RefusalCase {
  const char* name;
  // Returns the finished archive rather than its entries, so that a case can also damage the zip
  // itself, as TruncatedArchive does.
  std::function<std::string()> bytes;
  LoadError error;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class BookRefused : public ::testing::TestWithParam<RefusalCase> {};

// The good book is loaded first so that the store has text to lose; a load that fails must leave
// that text readable.
TEST_P(BookRefused, GivesItsVerdictAndKeepsThePreviousText) {
  const RefusalCase& c = GetParam();
  BookFile good(MakeZip(OneDocument("<p>before</p>")), "good.epub");
  BookFile bad(c.bytes(), "bad.epub");
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(good.path()).ok());
  // The limit does not interrupt a load. It fails a case whose load returns, but only after an
  // expansion or a nesting was worked through instead of being cut short.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store.LoadFile(bad.path()).error, c.error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(Lines(store), std::vector<std::string>{"before"});
  // Both books lie one directory below the temporary directory, so "../towari-epub-escape.txt",
  // taken relative to either of them, would be this path.
  EXPECT_FALSE(fs::exists(good.dir().parent_path() / "towari-epub-escape.txt"));
}

// The tags are balanced, so depth is the one unusual thing about the markup: a depth of 2 gives
// "<div><div>deep</div></div>".
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<div>";
  s += "deep";
  for (int i = 0; i < depth; ++i) s += "</div>";
  return s;
}

// The document in the archive is plain text all the same, so the Protected verdict has to come
// from encryption.xml, which lists that document under AES.
std::string Drm() {
  return MakeZip(With(OneDocument("<p>secret</p>"), "META-INF/encryption.xml",
                      "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                      "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
                      "<enc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>"
                      "<enc:CipherData><enc:CipherReference URI=\"OEBPS/a.xhtml\"/></enc:CipherData>"
                      "</enc:EncryptedData></encryption>"));
}

// The cases that use this vary the manifest and the spine and leave the rest of the book intact,
// so the refusal comes from those two lists.
std::string Opf(const std::string& manifest, const std::string& spine) {
  return "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata/>"
         "<manifest>" + manifest + "</manifest><spine>" + spine + "</spine></package>";
}

// Each entity from b to i holds ten of the one before it, eight steps in all, so the single &i; in
// the body stands for 100,000,000 copies of the text of a.
const std::string kLaughs =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE html [\n<!ENTITY a \"lollollollollollollollollollol\">\n"
    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
    "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
    "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
    "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n<!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
    "]>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head><body><p>&i;</p></body></html>";

// The verdicts tell how far a file got: without the right mimetype entry it is NotText, and with
// one, a fault in its structure or markup makes it NotABook. Unpacked size and encryption have
// verdicts of their own.
INSTANTIATE_TEST_SUITE_P(
    Epub, BookRefused,
    ::testing::Values(
        RefusalCase{"ZipThatIsNoBook",
                    [] { return MakeZip({{"word/document.xml", "<w/>"}, {"[Content_Types].xml", "<Types/>"}}); },
                    LoadError::NotText},
        RefusalCase{"WrongMimetype",
                    [] { return MakeZip(With(OneDocument("<p>x</p>"), "mimetype", "application/zip", true)); },
                    LoadError::NotText},
        RefusalCase{"NoContainer",
                    [] { return MakeZip(Without(OneDocument("<p>x</p>"), "META-INF/container.xml")); },
                    LoadError::NotABook},
        RefusalCase{"MissingPackage",
                    [] { return MakeZip(Without(OneDocument("<p>x</p>"), "OEBPS/content.opf")); },
                    LoadError::NotABook},
        RefusalCase{"BrokenPackage",
                    [] { return MakeZip(With(OneDocument("<p>x</p>"), "OEBPS/content.opf", "<package><manifest>")); },
                    LoadError::NotABook},
        RefusalCase{"EmptySpine",
                    [] {
                      // The manifest still lists the document and the archive still holds it; just
                      // the reading order is empty, and that alone is enough to refuse the book.
                      return MakeZip(With(OneDocument("<p>x</p>"), "OEBPS/content.opf",
                                          Opf("<item id=\"a\" href=\"a.xhtml\" media-type=\"application/xhtml+xml\"/>",
                                              "")));
                    },
                    LoadError::NotABook},
        RefusalCase{"SpineNamesAMissingFile",
                    [] { return MakeZip(Without(OneDocument("<p>x</p>"), "OEBPS/a.xhtml")); },
                    LoadError::NotABook},
        RefusalCase{"SpineNamesAnUnlistedItem",
                    [] {
                      return MakeZip(With(OneDocument("<p>x</p>"), "OEBPS/content.opf",
                                          Opf("", "<itemref idref=\"nothing\"/>")));
                    },
                    LoadError::NotABook},
        RefusalCase{"SpineClimbsOutOfTheArchive",
                    [] {
                      // The href is relative to the package's folder, OEBPS: the first ".."
                      // reaches the root of the archive and the second goes above it.
                      std::vector<ZipEntry> book = With(
                          OneDocument("<p>x</p>"), "OEBPS/content.opf",
                          Opf("<item id=\"a\" href=\"../../towari-epub-escape.txt\" media-type=\"application/xhtml+xml\"/>",
                              "<itemref idref=\"a\"/>"));
                      // This is exactly the name the href resolves to, and its content is a proper
                      // document. A reader that merely looked up the joined path would find it and
                      // load the book.
                      book.push_back({"../towari-epub-escape.txt", test::Xhtml("<p>escaped</p>")});
                      return MakeZip(book);
                    },
                    LoadError::NotABook},
        RefusalCase{"BrokenMarkup",
                    [] { return MakeZip(With(OneDocument(""), "OEBPS/a.xhtml", "<html><body><p>unclosed</body>")); },
                    LoadError::NotABook},
        RefusalCase{"TruncatedArchive",
                    [] {
                      // A zip keeps its central directory at the end, so the first half still
                      // holds entry data but has lost the index to it.
                      const std::string whole = MakeZip(OneDocument("<p>" + std::string(5000, 'x') + "</p>"));
                      return whole.substr(0, whole.size() / 2);
                    },
                    LoadError::NotABook},
        RefusalCase{"DeeplyNestedMarkup", [] { return MakeZip(OneDocument(Nested(5000))); }, LoadError::NotABook},
        RefusalCase{"EntityExpansion",
                    [] { return MakeZip(With(OneDocument(""), "OEBPS/a.xhtml", kLaughs)); },
                    LoadError::NotABook},
        RefusalCase{"ZipBomb",
                    [] { return MakeZip(OneDocument("<p>" + std::string(std::size_t{20} << 20, ' ') + "</p>")); },
                    LoadError::TooLargeUnpacked},
        RefusalCase{"DrmProtected", Drm, LoadError::Protected}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- Limits, the store's width, and what is never read --------------------

TEST(Epub, AllEntriesTogetherHaveABudget) {
  // Each document alone is small and barely packed; together they are past it.
  std::vector<BookDocument> docs;
  // Four documents of 300,000 letters make 1,200,000 bytes before their markup, while one alone is
  // far below either limit used here.
  for (int i = 0; i < 4; ++i) docs.push_back({"d" + std::to_string(i) + ".xhtml", "<p>" + std::string(300000, 'a' + i) + "</p>"});
  const std::string bytes = MakeZip(BookEntries(docs));
  BookLimits limits;
  // 1,048,576 bytes, less than the four documents together.
  limits.max_unpacked = 1 << 20;
  EXPECT_EQ(ExtractBook(bytes, nullptr, limits).error, LoadError::TooLargeUnpacked);
  // 2,097,152 bytes. The same archive now reads, which shows that the total was the reason for the
  // refusal above.
  limits.max_unpacked = 2 << 20;
  EXPECT_EQ(ExtractBook(bytes, nullptr, limits).error, LoadError::None);
}

TEST(Epub, ExternalEntitiesAreNeverFetched) {
  // A real file that exists during the extraction, so that an attempt to fetch the entity would
  // succeed and show up in the text.
  BookFile secret("a secret the book must not read", "secret.txt");
  const std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE html [<!ENTITY x SYSTEM \"file://" + secret.path() +
                          "\">]>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>t</title></head>"
                          "<body><p>[&x;]</p></body></html>";
  const BookText book = ExtractBook(MakeZip(With(OneDocument(""), "OEBPS/a.xhtml", doc)));
  // Either outcome passes: the reader may drop the entity, leaving the two brackets with nothing
  // between them, or refuse the document. Text between the brackets would fail the test.
  if (book.error == LoadError::None) {
    EXPECT_EQ(book.text, "[]");
  } else {
    EXPECT_EQ(book.error, LoadError::NotABook);
  }
}

TEST(Epub, ChaptersFollowTheLinesWhenTheWidthChanges) {
  const std::string long_paragraph(300, 'x');
  BookFile file(MakeZip(BookEntries({{"a.xhtml", "<p>" + long_paragraph + "</p>"}, {"b.xhtml", "<h1>End</h1>"}},
                                    "<li><a href=\"a.xhtml\">A</a></li><li><a href=\"b.xhtml\">B</a></li>")));
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(file.path()).ok());
  // Chapter 1 is B, whose line number depends on how many lines the long paragraph above it takes
  // at the default width.
  const int wide = store.BookChapters().at(1).second;
  // At 40 columns the 300 letters need at least 8 lines, so the heading below them has to move
  // down.
  ASSERT_TRUE(store.SetWrapColumns(40));
  EXPECT_GT(store.BookChapters().at(1).second, wide);
  // A larger number is not enough: the line at the new number must be the chapter's own heading.
  EXPECT_EQ(Lines(store).at(static_cast<std::size_t>(store.BookChapters().at(1).second)), "End");
}

TEST(Epub, APlainTextAfterABookHasNoChapters) {
  BookFile book(MakeZip(BookEntries({{"a.xhtml", "<p>x</p>"}}, "<li><a href=\"a.xhtml\">A</a></li>")));
  BookFile text("plain\n", "plain.txt");
  FileTextStore store;
  ASSERT_TRUE(store.LoadFile(book.path()).ok());
  // Shows that the store did hold a chapter, without which the empty list after the second load
  // would prove nothing.
  EXPECT_EQ(store.BookChapters().size(), 1u);
  ASSERT_TRUE(store.LoadFile(text.path()).ok());
  EXPECT_TRUE(store.BookChapters().empty());
}

TEST(Epub, StopsWhenCancelled) {
  // Set before the call, so the outcome does not depend on timing: the extraction has to notice
  // the flag even for a book this small.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(ExtractBook(MakeZip(OneDocument("<p>x</p>")), &cancel).error, LoadError::Cancelled);
}

}  // namespace
}  // namespace towari
