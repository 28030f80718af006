// Throughput of the URL codec next to libcurl's escape/unescape and memcpy, on the same text.
//
// Two texts: (a) ASCII URL-like text and (b) mostly Japanese text (hiragana, kanji, katakana,
// some ASCII and spaces), each at 64 KiB and 16 MiB of UTF-8. Every benchmark reports the
// text's UTF-8 size per second as its byte rate, so the rates of one text compare directly.
// The decoders read encoded text: UrlDecode the output of UrlEncodeUTF8, curl_easy_unescape
// that of curl_easy_escape. curl takes the text in chunks of at most 4 MiB, because it refuses
// to produce more than 24 MB at once.
//
// Usage: codec_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/charset.h"
#include "platform/codepage.h"
#include "url_encode/url_encode.h"

namespace {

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

void AddWord(Prng& prng, std::u16string& text, std::u16string_view alphabet, std::uint32_t max) {
  for (std::uint32_t i = 0, n = 1 + prng.Below(max); i < n; ++i) text += prng.Pick(alphabet);
}

// URLs with paths, file names, queries and fragments, one per line.
std::u16string AsciiUrls(std::size_t utf8_size) {
  Prng prng(1);
  std::u16string text;
  while (text.size() < utf8_size) {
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
  text.resize(utf8_size);
  return text;
}

// Kanji that code page 932 writes in its JIS X 0208 kanji rows.
std::u16string JisKanji() {
  std::u16string pool;
  for (char16_t c = 0x4E00; c < 0x9FA0; c += 5) {
    const std::string bytes = platform::ToLegacyBytes(std::u16string(1, c));
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (bytes.size() == 2 && ((lead >= 0x88 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEA)))
      pool += c;
  }
  return pool;
}

// Runs of hiragana, kanji and katakana, some ASCII words, spaces between.
std::u16string JapaneseText(std::size_t utf8_size) {
  Prng prng(2);
  const std::u16string kanji = JisKanji();
  std::u16string hiragana, katakana;
  for (char16_t c = 0x3041; c <= 0x3093; ++c) hiragana += c;
  for (char16_t c = 0x30A1; c <= 0x30F6; ++c) katakana += c;
  std::u16string text;
  std::size_t size = 0;  // UTF-8 bytes so far: 1 per ASCII unit, 3 per kana or kanji
  while (size < utf8_size) {
    const std::uint32_t kind = prng.Below(20);
    const std::size_t before = text.size();
    std::size_t bytes_per_unit = 3;
    if (kind < 8) {
      AddWord(prng, text, hiragana, 6);
    } else if (kind < 13) {
      AddWord(prng, text, kanji, 4);
    } else if (kind < 17) {
      AddWord(prng, text, katakana, 6);
    } else {
      if (kind < 19) AddWord(prng, text, kAlnum, 8);
      text += u' ';
      bytes_per_unit = 1;
    }
    size += bytes_per_unit * (text.size() - before);
  }
  while (size > utf8_size) {
    size -= text.back() < 0x80 ? 1 : 3;
    text.pop_back();
  }
  return text;
}

struct Corpus {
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

Corpus MakeCorpus(std::u16string text, CURL* curl) {
  Corpus corpus{std::move(text), {}, {}, {}};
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

void Encoder(benchmark::State& state, const Corpus& corpus,
             std::u16string (*encode)(std::u16string_view)) {
  for (auto _ : state) {
    std::u16string out = encode(corpus.text);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.utf8.size()));
}

void Decoder(benchmark::State& state, const Corpus& corpus) {
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    benchmark::DoNotOptimize(modUrlEncode::UrlDecode(corpus.encoded, bytes));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.utf8.size()));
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.utf8.size()));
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.utf8.size()));
}

void Memcpy(benchmark::State& state, const Corpus& corpus) {
  std::string copy(corpus.utf8.size(), '\0');
  for (auto _ : state) {
    std::memcpy(copy.data(), corpus.utf8.data(), corpus.utf8.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * corpus.utf8.size()));
}

void RegisterAll(const std::string& label, const Corpus& corpus, CURL* curl) {
  // The lambdas hold the corpus by reference; it outlives the run.
  const Corpus* c = &corpus;
  auto add = [&label](const char* operation, auto run) {
    benchmark::RegisterBenchmark((std::string(operation) + "/" + label).c_str(), run);
  };
  add("UrlEncodeUTF8", [c](benchmark::State& s) { Encoder(s, *c, modUrlEncode::UrlEncodeUTF8); });
  add("UrlEncodeSJIS", [c](benchmark::State& s) { Encoder(s, *c, modUrlEncode::UrlEncodeSJIS); });
  add("UrlEncodeEUC", [c](benchmark::State& s) { Encoder(s, *c, modUrlEncode::UrlEncodeEUC); });
  add("UrlEncodeUnicode",
      [c](benchmark::State& s) { Encoder(s, *c, modUrlEncode::UrlEncodeUnicode); });
  add("UrlDecode", [c](benchmark::State& s) { Decoder(s, *c); });
  add("curl_easy_escape", [c, curl](benchmark::State& s) { CurlEscape(s, *c, curl); });
  add("curl_easy_unescape", [c, curl](benchmark::State& s) { CurlUnescape(s, *c, curl); });
  add("memcpy", [c](benchmark::State& s) { Memcpy(s, *c); });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return 1;

  // The corpora live until the end of main; the benchmarks refer to them.
  std::vector<std::pair<std::string, Corpus>> corpora;
  corpora.reserve(4);
  for (const std::size_t size : {std::size_t{64} << 10, std::size_t{16} << 20}) {
    const std::string suffix = size < (std::size_t{1} << 20) ? "64KiB" : "16MiB";
    corpora.emplace_back("ascii/" + suffix, MakeCorpus(AsciiUrls(size), curl));
    corpora.emplace_back("japanese/" + suffix, MakeCorpus(JapaneseText(size), curl));
  }
  for (const auto& [label, corpus] : corpora) RegisterAll(label, corpus, curl);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_easy_cleanup(curl);
  curl_global_cleanup();
  return 0;
}
