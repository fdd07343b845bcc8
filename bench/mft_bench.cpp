// Decoding alone: file records already in memory through the record decoder;
// and the page checks of a table copy's 96 MB (1,468 pages of 64 KiB, the
// 1,001,015-record copy of bench/compare/tablas.sh), one thread: the BLAKE3
// digests the copy kept before against the XXH64 checksums it keeps now.
#include <benchmark/benchmark.h>

#include <cstring>

#include "lib/blake3.h"
#include "lib/xxh64.h"
#include "mft/copia_paginas.h"
#include "mft/decodificar.h"
#include "mft/sintetico.h"  // tests/mft: the synthetic record builder

namespace {

constexpr std::size_t REGISTROS = 100'000;

const std::string& tabla() {
  static const std::string t = [] {
    std::string s;
    s.reserve(REGISTROS * 1024);
    for (std::size_t i = 0; i < REGISTROS; ++i) {
      s += prueba::Registro()
               .si(prueba::ft(1'600'000'000), prueba::ft(1'650'000'000), 0x20)
               .fn(5 + i % 1000, "archivo de prueba " + std::to_string(i) + ".txt", 1)
               .no_residente(0x80, "", 0, 8192, 5000 + i, "\x21\x02\x10\x27")
               .bytes();
    }
    return s;
  }();
  return t;
}

void BM_DecodeRecords(benchmark::State& state) {
  std::string buffer = tabla();
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(buffer.data(), tabla().data(), buffer.size());  // the fixup rewrites records in place
    mft::RecordDecoder d;
    d.output.reserve(REGISTROS);
    state.ResumeTiming();
    for (std::size_t i = 0; i < REGISTROS; ++i) {
      mft::parse_file_record(d, i, reinterpret_cast<std::uint8_t*>(buffer.data()) + i * 1024, 1024);
    }
    mft::complete_pending_records(d);
    benchmark::DoNotOptimize(d.output.size());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * REGISTROS));
}
BENCHMARK(BM_DecodeRecords)->Unit(benchmark::kMillisecond);

const std::string& copia() {
  static const std::string c = [] {
    std::string s(1'468 * mft::paginas::PAGINA, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (std::size_t i = 0; i + 8 <= s.size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(&s[i], &x, 8);
    }
    return s;
  }();
  return c;
}

template <typename F>
void paginas(benchmark::State& state, F&& digerir) {
  const std::string& c = copia();
  for (auto _ : state) {
    for (std::size_t p = 0; p < c.size(); p += mft::paginas::PAGINA) {
      digerir(std::string_view(c).substr(p, mft::paginas::PAGINA));
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations() * c.size()));
}
void BM_CopyPagesBlake3(benchmark::State& state) {
  paginas(state, [](std::string_view p) { benchmark::DoNotOptimize(lib::blake3(p)); });
}
void BM_CopyPagesXxh64(benchmark::State& state) {
  paginas(state, [](std::string_view p) {
    char d[mft::paginas::DIGESTO];
    mft::paginas::digerir_pagina(p, d);
    benchmark::DoNotOptimize(d);
  });
}
BENCHMARK(BM_CopyPagesBlake3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPagesXxh64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
