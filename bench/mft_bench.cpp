// Decoding alone: file records already in memory through the record decoder.
#include <benchmark/benchmark.h>

#include <cstring>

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

}  // namespace

BENCHMARK_MAIN();
