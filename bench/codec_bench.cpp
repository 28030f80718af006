// Throughput of the URL codec next to libcurl's escape/unescape, memcpy and memset, on the same
// texts in the same run.
//
// Four texts, each at 4 KiB, 64 KiB, 1 MiB and 16 MiB of UTF-16 input: (a) "url", URL text;
// (b) "japanese", Japanese text in runs (kana, kanji, some ASCII words and spaces); (c) "mixed",
// each character independently Japanese or a random URL character; (d) "unreserved", only
// characters that need no escaping. Every encoder runs at the scalar level and at each vector
// level the CPU has (forced through the hook of url_encode/dispatch.h), each call making a fresh
// result: "<operation>/<level>" runs the kernels the public operation runs at that level, and
// where that is a lower level's kernel, "<operation>/<level>_own" the level's own one beside it.
// The decoders read encoded text: UrlDecode the output of UrlEncodeUTF8, curl_easy_unescape that of
// curl_easy_escape. curl takes the text in chunks of at most 4 MiB, because it refuses to produce
// more than 24 MB at once. memcpy and memset write the size of UrlEncodeUTF8's result, as ceilings.
//
// Each benchmark reports input code units per nanosecond ("units/ns"; for the decoders, units of
// the encoded text). After the run a table gives, per text and size, the medians as units/ns and
// as the ratio to curl_easy_escape (encoders, memcpy, memset) or curl_easy_unescape (UrlDecode).
//
// "UTF8_in_place_no_thp" is UrlEncodeUTF8's own path at the best level without huge pages, to
// show what they give.
//
// Usage: codec_bench --benchmark_repetitions=5 --benchmark_min_time=0.2

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codepage/cp932.h"
#include "platform/charset.h"
#include "url_encode/dispatch.h"
#include "url_encode/internal.h"
#include "url_encode/url_encode.h"

namespace {

namespace internal = modUrlEncode::internal;
using internal::Level;

constexpr std::size_t kChunk = std::size_t{4} << 20;

class Prng {
 public:
  explicit Prng(std::uint64_t seed) : state_(seed) {}
  std::uint32_t Below(std::uint32_t n) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) % n);
  }
  char16_t Pick(std::u16string_view from) {
    return from[Below(static_cast<std::uint32_t>(from.size()))];
  }

 private:
  std::uint64_t state_;
};

constexpr std::u16string_view kLower = u"abcdefghijklmnopqrstuvwxyz";
constexpr std::u16string_view kAlnum = u"abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::u16string_view kUnreserved =
    u"@*-._0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Characters of URLs: unreserved, reserved and a few that URLs carry escaped.
constexpr std::u16string_view kUrlChars =
    u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=% ";

void AddWord(Prng& prng, std::u16string& text, std::u16string_view alphabet, std::uint32_t max) {
  for (std::uint32_t i = 0, n = 1 + prng.Below(max); i < n; ++i) text += prng.Pick(alphabet);
}

// (a) URLs with paths, file names, queries and fragments, one per line.
std::u16string UrlText(std::size_t units) {
  Prng prng(1);
  std::u16string text;
  while (text.size() < units) {
    text += prng.Below(4) ? u"https://" : u"http://";
    AddWord(prng, text, kLower, 8);
    text += u".example.";
    text += prng.Below(2) ? u"com" : u"co.jp";
    for (std::uint32_t i = 0, n = 1 + prng.Below(4); i < n; ++i) {
      text += u'/';
      AddWord(prng, text, kAlnum, 10);
      if (prng.Below(3) == 0) text += prng.Below(2) ? u'-' : u'_';
    }
    text += prng.Below(2) ? u".html" : u"/index.php";
    for (std::uint32_t i = 0, n = prng.Below(3); i < n; ++i) {
      text += i == 0 ? u'?' : u'&';
      AddWord(prng, text, kLower, 6);
      text += u'=';
      AddWord(prng, text, kAlnum, 8);
    }
    if (prng.Below(5) == 0) text += u"#top";
    text += u'\n';
  }
  text.resize(units);
  return text;
}

// Kanji that code page 932 writes in its JIS X 0208 kanji rows.
std::u16string JisKanji() {
  std::u16string pool;
  for (char16_t c = 0x4E00; c < 0x9FA0; c += 5) {
    const std::string bytes = codepage::ToLegacyBytes(std::u16string(1, c));
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (bytes.size() == 2 && ((lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)))
      pool += c;
  }
  return pool;
}

struct JapanesePools {
  std::u16string hiragana, katakana, kanji, all;
};

const JapanesePools& Pools() {
  static const JapanesePools pools = [] {
    JapanesePools p;
    p.kanji = JisKanji();
    for (char16_t c = 0x3041; c <= 0x3093; ++c) p.hiragana += c;
    for (char16_t c = 0x30A1; c <= 0x30F6; ++c) p.katakana += c;
    p.all = p.hiragana + p.katakana + p.kanji;
    return p;
  }();
  return pools;
}

// (b) Runs of hiragana, kanji and katakana, some ASCII words, spaces between.
std::u16string JapaneseText(std::size_t units) {
  Prng prng(2);
  const JapanesePools& pools = Pools();
  std::u16string text;
  while (text.size() < units) {
    const std::uint32_t kind = prng.Below(20);
    if (kind < 8) {
      AddWord(prng, text, pools.hiragana, 6);
    } else if (kind < 13) {
      AddWord(prng, text, pools.kanji, 4);
    } else if (kind < 17) {
      AddWord(prng, text, pools.katakana, 6);
    } else {
      if (kind < 19) AddWord(prng, text, kAlnum, 8);
      text += u' ';
    }
  }
  text.resize(units);
  return text;
}

// (c) Each character independently Japanese or a random URL character.
std::u16string MixedText(std::size_t units) {
  Prng prng(3);
  std::u16string text;
  while (text.size() < units) text += prng.Below(2) ? prng.Pick(Pools().all) : prng.Pick(kUrlChars);
  return text;
}

// (d) Unreserved characters only.
std::u16string UnreservedText(std::size_t units) {
  Prng prng(4);
  std::u16string text;
  while (text.size() < units) text += prng.Pick(kUnreserved);
  return text;
}

struct Corpus {
  std::string label;  // "url/64KiB"
  std::u16string text;
  std::string utf8;
  std::u16string encoded;    // UrlEncodeUTF8(text)
  std::string curl_escaped;  // curl_easy_escape(utf8), chunk by chunk
};

// Chunks of at most kChunk bytes; with escapes set, never cut inside a percent triplet.
std::vector<std::string_view> Chunks(std::string_view data, bool escapes) {
  std::vector<std::string_view> chunks;
  while (!data.empty()) {
    std::size_t n = std::min(data.size(), kChunk);
    while (escapes && n < data.size() && n >= 2 && (data[n - 1] == '%' || data[n - 2] == '%')) --n;
    chunks.push_back(data.substr(0, n));
    data.remove_prefix(n);
  }
  return chunks;
}

Corpus MakeCorpus(std::string label, std::u16string text, CURL* curl) {
  Corpus corpus{std::move(label), std::move(text), {}, {}, {}};
  corpus.utf8 = platform::EncodeText(corpus.text, "UTF-8");
  corpus.encoded = modUrlEncode::UrlEncodeUTF8(corpus.text);
  for (const std::string_view chunk : Chunks(corpus.utf8, false)) {
    char* out = curl_easy_escape(curl, chunk.data(), static_cast<int>(chunk.size()));
    if (out == nullptr) throw std::runtime_error("curl_easy_escape failed");
    corpus.curl_escaped += out;
    curl_free(out);
  }
  return corpus;
}

void SetRate(benchmark::State& state, std::size_t units) {
  state.counters["Gunits"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(units) / 1e9,
                         benchmark::Counter::kIsRate);
}

void Encoder(benchmark::State& state, const Corpus& corpus, const internal::Kernels& kernels,
             std::u16string (*encode)(std::u16string_view)) {
  const internal::Kernels& previous = internal::ForceKernels(kernels);
  for (auto _ : state) {
    std::u16string out = encode(corpus.text);
    benchmark::DoNotOptimize(out.data());
  }
  internal::ForceKernels(previous);
  SetRate(state, corpus.text.size());
}

void Decoder(benchmark::State& state, const Corpus& corpus, const internal::Kernels& kernels) {
  const internal::Kernels& previous = internal::ForceKernels(kernels);
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modUrlEncode::UrlDecode(corpus.encoded, bytes));
    benchmark::ClobberMemory();
  }
  internal::ForceKernels(previous);
  SetRate(state, corpus.encoded.size());
}

// The public operation's path at the best level, without huge pages.
void Utf8InPlaceNoThp(benchmark::State& state, const Corpus& corpus) {
  const internal::Kernels& kernels = internal::KernelsFor(internal::BestLevel());
  for (auto _ : state) {
    std::u16string out;
    out.resize_and_overwrite(
        kernels.utf8_length(corpus.text) + internal::kOutputPadding,
        [&](char16_t* data, std::size_t) {
          return static_cast<std::size_t>(kernels.encode_utf8(corpus.text, data) - data);
        });
    benchmark::DoNotOptimize(out.data());
  }
  SetRate(state, corpus.text.size());
}

void CurlEscape(benchmark::State& state, const Corpus& corpus, CURL* curl) {
  const std::vector<std::string_view> chunks = Chunks(corpus.utf8, false);
  for (auto _ : state) {
    for (const std::string_view chunk : chunks) {
      char* out = curl_easy_escape(curl, chunk.data(), static_cast<int>(chunk.size()));
      benchmark::DoNotOptimize(out);
      curl_free(out);
    }
  }
  SetRate(state, corpus.text.size());
}

void CurlUnescape(benchmark::State& state, const Corpus& corpus, CURL* curl) {
  const std::vector<std::string_view> chunks = Chunks(corpus.curl_escaped, true);
  for (auto _ : state) {
    for (const std::string_view chunk : chunks) {
      int length = 0;
      char* out = curl_easy_unescape(curl, chunk.data(), static_cast<int>(chunk.size()), &length);
      benchmark::DoNotOptimize(out);
      curl_free(out);
    }
  }
  SetRate(state, corpus.encoded.size());
}

// Copies (or sets) the size of UrlEncodeUTF8's result into a buffer that is already mapped.
void Memcpy(benchmark::State& state, const Corpus& corpus) {
  const std::size_t bytes = corpus.encoded.size() * sizeof(char16_t);
  std::vector<char> copy(bytes, '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), corpus.encoded.data(), bytes);
    benchmark::ClobberMemory();
  }
  SetRate(state, corpus.text.size());
}

void Memset(benchmark::State& state, const Corpus& corpus) {
  const std::size_t bytes = corpus.encoded.size() * sizeof(char16_t);
  std::vector<char> target(bytes, '\0');
  for (auto _ : state) {
    std::memset(target.data(), 0x25, bytes);
    benchmark::ClobberMemory();
  }
  SetRate(state, corpus.text.size());
}

// The public operations: the encoder (none for UrlDecode) and whether two sets of kernels run
// the same kernels for it.
struct Operation {
  const char* name;
  std::u16string (*encode)(std::u16string_view);
  bool (*same)(const internal::Kernels& a, const internal::Kernels& b);
};

const Operation kOperations[] = {
    {"UrlEncodeUTF8", modUrlEncode::UrlEncodeUTF8,
     [](const internal::Kernels& a, const internal::Kernels& b) {
       return a.encode_utf8 == b.encode_utf8 && a.utf8_length == b.utf8_length;
     }},
    {"UrlEncodeSJIS", modUrlEncode::UrlEncodeSJIS,
     [](const internal::Kernels& a, const internal::Kernels& b) {
       return a.encode_sjis == b.encode_sjis;
     }},
    {"UrlEncodeEUC", modUrlEncode::UrlEncodeEUC,
     [](const internal::Kernels& a, const internal::Kernels& b) {
       return a.encode_euc == b.encode_euc;
     }},
    {"UrlEncodeUnicode", modUrlEncode::UrlEncodeUnicode,
     [](const internal::Kernels& a, const internal::Kernels& b) {
       return a.encode_unicode == b.encode_unicode && a.unicode_length == b.unicode_length;
     }},
    {"UrlDecode", nullptr,
     [](const internal::Kernels& a, const internal::Kernels& b) { return a.decode == b.decode; }},
};

std::vector<Level> Levels() {
  std::vector<Level> levels;
  for (const Level level : {Level::kScalar, Level::kSse41, Level::kAvx2, Level::kAvx512}) {
    if (internal::LevelSupported(level)) levels.push_back(level);
  }
  return levels;
}

// Each operation at each level: "<operation>/<level>" runs what the public operations run at
// that level; where that is a lower level's kernel, "<operation>/<level>_own" runs the level's
// own one beside it.
struct Variant {
  std::string name;
  const Operation* operation;
  const internal::Kernels* kernels;
};

std::vector<Variant> Variants() {
  std::vector<Variant> variants;
  for (const Level level : Levels()) {
    const internal::Kernels& row = internal::KernelsFor(level);
    const internal::Kernels& own = internal::OwnKernelsFor(level);
    for (const Operation& op : kOperations) {
      const std::string name = std::string(op.name) + "/" + internal::LevelName(level);
      variants.push_back({name, &op, &row});
      if (!op.same(row, own)) variants.push_back({name + "_own", &op, &own});
    }
  }
  return variants;
}

void RegisterAll(const Corpus& corpus, CURL* curl) {
  // The lambdas hold the corpus by reference; it outlives the run.
  const Corpus* c = &corpus;
  auto add = [c](const std::string& name, auto run) {
    benchmark::RegisterBenchmark((name + "/" + c->label).c_str(), run)->UseRealTime();
  };
  for (const Variant& v : Variants()) {
    const internal::Kernels* kernels = v.kernels;
    const auto encode = v.operation->encode;
    if (encode != nullptr) {
      add(v.name, [c, kernels, encode](benchmark::State& s) { Encoder(s, *c, *kernels, encode); });
    } else {
      add(v.name, [c, kernels](benchmark::State& s) { Decoder(s, *c, *kernels); });
    }
  }
  add("UTF8_in_place_no_thp", [c](benchmark::State& s) { Utf8InPlaceNoThp(s, *c); });
  add("curl_easy_escape", [c, curl](benchmark::State& s) { CurlEscape(s, *c, curl); });
  add("curl_easy_unescape", [c, curl](benchmark::State& s) { CurlUnescape(s, *c, curl); });
  add("memcpy", [c](benchmark::State& s) { Memcpy(s, *c); });
  add("memset", [c](benchmark::State& s) { Memset(s, *c); });
}

// Keeps the median (or the only) real time per iteration of every benchmark, for the table.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      const double ns = run.GetAdjustedRealTime();  // per iteration, in the benchmark's unit
      const std::string name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate || medians_.find(name) == medians_.end() ||
          !has_aggregates_[name]) {
        medians_[name] = ns;
        has_aggregates_[name] = run.run_type == Run::RT_Aggregate;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& medians() const { return medians_; }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, bool> has_aggregates_;
};

void PrintTable(const std::vector<Corpus>& corpora, const std::map<std::string, double>& medians) {
  auto find = [&medians](const std::string& name) {
    const auto it = medians.find(name);
    return it == medians.end() ? 0.0 : it->second;
  };
  std::printf(
      "\nMedian input code units per ns, and (ratio to curl_easy_escape or, for UrlDecode, "
      "curl_easy_unescape)\n");
  std::vector<std::string> rows;
  for (const Variant& v : Variants()) rows.push_back(v.name);
  for (const char* extra :
       {"UTF8_in_place_no_thp", "curl_easy_escape", "curl_easy_unescape", "memcpy", "memset"}) {
    rows.push_back(extra);
  }
  std::printf("%-28s", "operation");
  for (const Corpus& corpus : corpora) std::printf(" | %-18s", corpus.label.c_str());
  std::printf("\n");
  for (const std::string& row : rows) {
    std::printf("%-28s", row.c_str());
    for (const Corpus& corpus : corpora) {
      const double t = find(row + "/" + corpus.label);
      const bool decoder = row.rfind("UrlDecode", 0) == 0 || row == "curl_easy_unescape";
      const double curl =
          find(std::string(decoder ? "curl_easy_unescape/" : "curl_easy_escape/") + corpus.label);
      const double units =
          static_cast<double>(decoder ? corpus.encoded.size() : corpus.text.size());
      if (t <= 0) {
        std::printf(" | %-18s", "-");
        continue;
      }
      // Rates from the time per iteration (the time unit is ns).
      char cell[64];
      std::snprintf(cell, sizeof cell, "%.3f (%.1fx)", units / t, curl / t);
      std::printf(" | %-18s", cell);
    }
    std::printf("\n");
  }
}

}  // namespace

// Writes each text as UTF-16LE to DIR/<text>_<size>.utf16le, for bench/other_encoders.py.
void DumpTexts(const std::vector<Corpus>& corpora, const std::string& dir) {
  for (const Corpus& corpus : corpora) {
    std::string name = corpus.label;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = dir + "/" + name + ".utf16le";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path);
    for (const char16_t u : corpus.text) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(u & 0xFF),
                                      static_cast<unsigned char>(u >> 8)};
      std::fwrite(bytes, 1, 2, file);
    }
    std::fclose(file);
  }
}

int main(int argc, char** argv) {
  // --dump_texts=DIR writes the texts and exits.
  std::string dump_dir;
  if (argc > 1 && std::string_view(argv[1]).starts_with("--dump_texts=")) {
    dump_dir = std::string(argv[1]).substr(13);
    argc = 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return 1;

  // The corpora live until the end of main; the benchmarks refer to them.
  std::vector<Corpus> corpora;
  corpora.reserve(16);
  const std::pair<const char*, std::u16string (*)(std::size_t)> texts[] = {
      {"url", UrlText},
      {"japanese", JapaneseText},
      {"mixed", MixedText},
      {"unreserved", UnreservedText}};
  for (const auto& [name, make] : texts) {
    for (const auto& [size, size_label] : {std::pair<std::size_t, const char*>{4 << 10, "4KiB"},
                                           {64 << 10, "64KiB"},
                                           {1 << 20, "1MiB"},
                                           {16 << 20, "16MiB"}}) {
      corpora.push_back(
          MakeCorpus(std::string(name) + "/" + size_label, make(size / sizeof(char16_t)), curl));
    }
  }
  if (!dump_dir.empty()) {
    DumpTexts(corpora, dump_dir);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return 0;
  }
  for (const Corpus& corpus : corpora) RegisterAll(corpus, curl);

  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTable(corpora, reporter.medians());
  benchmark::Shutdown();
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return 0;
}
