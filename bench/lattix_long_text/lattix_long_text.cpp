// Prepares one long text as the batch route and Index do (tag generation,
// chunking with 1500 characters per piece, the character count) and prints
// the time of each step and the process's peak resident memory after it,
// also as a multiple of the text's size.
//
// The text is prose of words from a small vocabulary, with accented words,
// sentence ends, paragraph breaks and a few emoji, so that every path of the
// character segmentation is taken.
//
//   bench_lattix_long_text [--mib N] [--step all|tags|chunk|count]
#include "Lattix/text/TagGenerator.h"
#include "Lattix/text/TextChunker.h"
#include "platform/unicode/Graphemes.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string longText(std::size_t bytes) {
  const std::vector<std::string_view> words = {
      "memory", "lattice", "garden", "river", "Straße", "café", "naïve", "orchard", "signal", "harbour",
      "the",    "and",     "of",     "to",    "window", "Ωμέγα", "北京",   "lantern", "quartz", "meadow"};
  std::mt19937 random(7);
  std::string text;
  text.reserve(bytes + 64);
  std::size_t inSentence = 0;
  while (text.size() < bytes) {
    text += words[random() % words.size()];
    if (++inSentence == 12) {
      inSentence = 0;
      const auto end = random() % 20;
      text += end == 0 ? ".\n\n" : end == 1 ? " 👩‍👩‍👧. " : ". ";
    } else {
      text += ' ';
    }
  }
  text.resize(bytes);
  // Never end inside a character.
  while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80u) != 0) text.pop_back();
  return text;
}

double peakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class Step>
void measure(const char* name, double textMiB, Step&& step) {
  const auto start = Clock::now();
  const auto result = step();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double peak = peakMiB();
  std::printf("%-6s %8.2f s  %8.1f MiB/s  peak RSS %8.1f MiB (%.2fx the text)  [%zu]\n", name, seconds,
              textMiB / seconds, peak, peak / textMiB, result);
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 99;
  std::string step = "all";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--mib") mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (name == "--step") step = argv[i + 1];
  }
  std::vector<std::string> texts;
  texts.push_back(longText(mib * 1024 * 1024));
  const std::string& text = texts.front();
  const double textMiB = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  std::printf("text   %.1f MiB, peak RSS after making it %.1f MiB\n", textMiB, peakMiB());

  if (step == "all" || step == "count") {
    measure("count", textMiB, [&] { return platform::unicode::graphemeCount(text); });
  }
  if (step == "all" || step == "tags") {
    measure("tags", textMiB, [&] { return lattix::TagGenerator::generate(texts).size(); });
  }
  if (step == "all" || step == "chunk") {
    measure("chunk", textMiB, [&] { return lattix::TextChunker::chunk(text, 1500).size(); });
  }
  return 0;
}
