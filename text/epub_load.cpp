// epub_load.cpp: the book reader, loaded from its module by the first book,
// so that a start that opens no book loads neither libzip nor libxml2 (nor
// libcrypto, bz2 and lzma behind them).
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "towari/epub.h"

#ifndef TOWARI_BOOK_MODULE_FOLDER
#error "TOWARI_BOOK_MODULE_FOLDER: the module's folder relative to the program's"
#endif

namespace towari {
namespace {

// The folder of the running program, whatever its name or how it was started.
std::string ProgramFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  const auto slash = exe.rfind('/');
  return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// Beside the program (a build tree), then the install's module folder. Only
// these two: never a search path from the environment, since whatever loads
// here runs as the program.
const BookModule* LoadModule() {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return nullptr;
  for (const std::string& place : {folder + "/" + kBookModuleFile,
                                   folder + "/" TOWARI_BOOK_MODULE_FOLDER "/" + kBookModuleFile}) {
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    using Entry = const BookModule* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(handle, kBookModuleEntry));
    const BookModule* module = entry ? entry() : nullptr;
    // Another build's module would read our types as its own.
    if (module && module->version == kBookModuleVersion && module->extract) return module;
    dlclose(handle);
  }
  return nullptr;
}

}  // namespace

bool LooksLikeZip(std::string_view bytes) {
  return bytes.substr(0, 4) == std::string_view("PK\3\4", 4);
}

bool ReadsBooks() { return true; }

BookText ExtractBook(std::string_view bytes, const std::atomic<bool>* cancel,
                     const BookLimits& limits) {
  // Loaded once, kept for the run; loads run on threads of their own.
  static std::once_flag once;
  static const BookModule* module = nullptr;
  std::call_once(once, [] { module = LoadModule(); });
  if (!module) {
    BookText out;
    out.error = LoadError::NoBookReader;
    return out;
  }
  return module->extract(bytes, cancel, limits);
}

}  // namespace towari
