// parallel.h: a few helper threads for loads that split into independent
// parts (reading, validating, decoding, numbering lines).
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace towari {

// Parts for `work` units of work: one per `per_part`, at most eight, and no
// more than the processor runs at once. Small work stays on the caller's
// thread.
inline std::size_t PartsFor(std::size_t work, std::size_t per_part) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(work / per_part, 1, std::min<std::size_t>(8, cores));
}

// Parts for `bytes` of text: one per 16 MiB.
inline std::size_t PartsFor(std::size_t bytes) { return PartsFor(bytes, std::size_t{16} << 20); }

// Runs work(0) .. work(parts - 1) and returns when all are done; part 0 on
// this thread, the others on threads of their own where the system gives
// them, else here. The parts must not throw.
template <typename Work>
void RunParts(std::size_t parts, const Work& work) {
  if (parts == 0) return;  // nothing to do, not even part 0
  std::vector<std::thread> threads;
  threads.reserve(parts);
  for (std::size_t k = 1; k < parts; ++k) {
    try {
      threads.emplace_back([&work, k] { work(k); });
    } catch (const std::system_error&) {
      work(k);
    }
  }
  work(0);
  for (std::thread& t : threads) t.join();
}

}  // namespace towari
