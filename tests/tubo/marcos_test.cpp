// The helper pipe's frames: what the reader files, skips or stops at, a
// seeded run of damaged streams, and the writer side's pacing and failures.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "marcos.h"
#include "tubo/marcos.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/tuberia_nombrada.h"

namespace {

using prueba::le;
using prueba::marco;
using prueba::progreso;
using prueba::reg;
using tubo::HelperPipeState;

std::string tabla(const std::vector<mft::VolumeTableRecord>& r) { return mft::write_records_frame(r); }
std::string diario(std::uint64_t s, std::uint64_t id, std::uint64_t usn) { return le(s, 8) + le(id, 8) + le(usn, 8); }
std::string cambios(std::uint64_t jc, std::vector<std::uint64_t> nums, const std::vector<mft::VolumeTableRecord>& r) {
  std::string s = le(jc, 8) + le(nums.size(), 8);
  for (auto n : nums) s += le(n, 8);
  return s + tabla(r);
}

bool tiene_cambios(HelperPipeState& st, char l) { return st.entries.count(l) && st.entries[l].changed.has_value(); }

struct Caso {
  const char* nombre;
  std::string bytes;
  std::function<void(HelperPipeState&)> comprobar;
};

std::vector<Caso> casos() {
  const std::string buena = marco(3, 'C', diario(1, 2, 3));
  return {
      {"progreso_y_tabla",
       marco(1, 'C', progreso(5, 10)) + marco(5, 'D', progreso(1, 1000)) + marco(2, 'C', tabla({reg(5, 5, ".", true)})),
       [](HelperPipeState& st) {
         EXPECT_TRUE(st.connected && st.table_seen);
         EXPECT_EQ(st.progress['C'], std::make_pair(std::uint64_t(5), std::uint64_t(10)));
         EXPECT_EQ(st.progress['D'].first, 1u);
         ASSERT_EQ(st.records.size(), 1u);
         EXPECT_EQ(st.records[0].first, 'C');
       }},
      {"progreso_de_15_bytes_termina", marco(1, 'C', progreso(1, 2)) + marco(1, 'C', std::string(15, '\0')) + buena,
       [](HelperPipeState& st) {
         EXPECT_EQ(st.progress['C'].second, 2u);
         EXPECT_TRUE(st.entries.empty());
       }},
      {"clase_0_termina", marco(0, 'C', "") + buena, [](HelperPipeState& st) { EXPECT_TRUE(st.entries.empty()); }},
      {"clase_6_termina", buena + marco(6, 'C', "") + marco(3, 'D', diario(1, 2, 3)),
       [](HelperPipeState& st) {
         EXPECT_TRUE(st.entries['C'].journal.has_value());
         EXPECT_FALSE(st.entries.count('D'));
       }},
      {"tabla_rechazada_se_salta",
       marco(2, 'C', le(3, 8) + tabla({reg(30, 5, "a")}).substr(8)) + marco(2, 'C', tabla({})) + buena,
       [](HelperPipeState& st) {
         ASSERT_EQ(st.records.size(), 1u);
         EXPECT_TRUE(st.records[0].second.empty());
         EXPECT_TRUE(st.entries['C'].journal.has_value());
       }},
      {"minuscula_y_no_letra", marco(3, 'c', diario(7, 8, 9)) + marco(3, '1', diario(1, 1, 1)),
       [](HelperPipeState& st) {
         ASSERT_EQ(st.entries.size(), 1u);
         EXPECT_EQ(st.entries['C'].journal, (mft::JournalState{7, 8, 9}));
       }},
      {"diario_malo_borra_el_bueno", buena + marco(3, 'C', diario(1, 2, 3).substr(1)),
       [](HelperPipeState& st) { EXPECT_FALSE(st.entries['C'].journal.has_value()); }},
      {"diario_negativo", marco(3, 'C', diario(1, 2, std::uint64_t(-1))),
       [](HelperPipeState& st) { EXPECT_FALSE(st.entries['C'].journal.has_value()); }},
      {"cambios_vacios_validos", marco(4, 'C', cambios(0, {}, {})),
       [](HelperPipeState& st) { EXPECT_TRUE(tiene_cambios(st, 'C')); }},
      {"cambios_n0_con_registro", marco(4, 'C', cambios(0, {}, {reg(30, 5, "a")})),
       [](HelperPipeState& st) { EXPECT_FALSE(tiene_cambios(st, 'C')); }},
      {"cambios_repetidos", marco(4, 'C', cambios(2, {30, 30}, {})),
       [](HelperPipeState& st) { EXPECT_FALSE(tiene_cambios(st, 'C')); }},
      {"cambios_cuenta_mayor", marco(4, 'C', cambios(3, {30, 31}, {})),
       [](HelperPipeState& st) { EXPECT_FALSE(tiene_cambios(st, 'C')); }},
      {"cambios_registro_no_pedido", marco(4, 'C', cambios(1, {30}, {reg(31, 5, "b")})),
       [](HelperPipeState& st) { EXPECT_FALSE(tiene_cambios(st, 'C')); }},
      {"cambios_numero_imposible", marco(4, 'C', cambios(1, {200'000'001}, {})),
       [](HelperPipeState& st) { EXPECT_FALSE(tiene_cambios(st, 'C')); }},
      {"cambios_buenos_y_luego_malos",
       marco(4, 'C', cambios(1, {30, 2}, {reg(30, 5, "a"), reg(30, 40, "a2")})) + marco(4, 'D', cambios(1, {30}, {})) +
           marco(4, 'D', "corto"),
       [](HelperPipeState& st) {
         ASSERT_TRUE(tiene_cambios(st, 'C'));
         EXPECT_EQ(st.entries['C'].changed->record_numbers, (std::vector<std::uint64_t>{30, 2}));
         EXPECT_EQ(st.entries['C'].changed->records.size(), 2u);
         EXPECT_FALSE(tiene_cambios(st, 'D'));
       }},
      {"cabecera_corta", buena + std::string("\x03\x44\x18\x00", 4),
       [](HelperPipeState& st) { EXPECT_TRUE(st.entries['C'].journal.has_value()); }},
  };
}

TEST(LectorTubo, FrameEdgeCases) {
  for (auto& c : casos()) {
    SCOPED_TRACE(c.nombre);
    HelperPipeState st;
    prueba::leer_bytes(st, c.bytes);
    c.comprobar(st);
    EXPECT_EQ(st.pipe, nullptr);  // closed when the reader ends
  }
}

TEST(LectorTubo, LengthLimitIsReadUpToItAndNotPast) {
  for (auto [largo, pasa] : {std::pair{tubo::MAX_PAYLOAD, true}, std::pair{tubo::MAX_PAYLOAD + 1, false}}) {
    std::size_t leido = 0;
    HelperPipeState st;
    prueba::leer_bytes(st, std::string("\x02\x43", 2) + le(largo, 4) + std::string(64, 'x'), &leido);
    EXPECT_EQ(leido > 6, pasa) << largo;
  }
}

TEST(LectorTubo, StopFlagDropsTheFrameInHand) {
  HelperPipeState st;
  st.stop = true;
  prueba::leer_bytes(st, marco(3, 'C', diario(1, 2, 3)));
  EXPECT_TRUE(st.entries.empty());
}

TEST(LectorTubo, ChangedPayloadLimitOfNumbers) {
  std::vector<std::uint64_t> nums(300'011);
  for (std::size_t i = 0; i < nums.size(); ++i) nums[i] = i;
  EXPECT_TRUE(tubo::decode_changed_payload(cambios(5, nums, {})));
  nums.push_back(400'000);
  EXPECT_FALSE(tubo::decode_changed_payload(cambios(5, nums, {})));
}

// Damaged streams: never a crash, and a frame is filed whole or not at all.
TEST(LectorTubo, SeededRandomCorruption) {
  const auto regs = std::vector<mft::VolumeTableRecord>{reg(5, 5, ".", true), reg(30, 5, "Docs", true),
                                                        reg(31, 30, "a\xff.txt"), reg(32, 30, "b")};
  const std::string limpio = marco(1, 'C', progreso(1, 4)) + marco(2, 'C', tabla(regs)) +
                             marco(3, 'C', diario(1, 2, 3)) + marco(4, 'D', cambios(1, {31, 0}, {reg(31, 30, "a")})) +
                             marco(3, 'D', diario(1, 2, 4));
  std::mt19937 azar(20261215);
  for (int vuelta = 0; vuelta < 3000; ++vuelta) {
    std::string b = limpio;
    int golpes = 1 + int(azar() % 6);
    for (int g = 0; g < golpes; ++g) {
      std::size_t at = azar() % b.size();
      switch (azar() % 4) {
        case 0:
          b[at] = char(azar());
          break;
        case 1:
          b.erase(at, 1 + azar() % 8);
          break;
        case 2:
          b.insert(at, std::string(1 + azar() % 8, char(azar())));
          break;
        default:
          b.resize(at);
          break;
      }
      if (b.empty()) b = "x";
    }
    HelperPipeState st;
    prueba::leer_bytes(st, b);
    for (auto& [l, r] : st.records) {
      for (const auto& x : r) {
        EXPECT_LE(x.record_number, mft::MAX_RECORD_NUMBER);
      }
    }
    for (auto& [l, e] : st.entries) {
      if (!e.changed) continue;
      std::set<std::uint64_t> nums(e.changed->record_numbers.begin(), e.changed->record_numbers.end());
      EXPECT_EQ(nums.size(), e.changed->record_numbers.size());
      for (auto& x : e.changed->records) {
        EXPECT_TRUE(nums.count(x.record_number));
      }
    }
    // The records block alone: all of its count or nothing.
    std::string carga = tabla(regs);
    carga[azar() % carga.size()] = char(azar());
    std::uint64_t cuenta = 0;
    for (int i = 7; i >= 0; --i) cuenta = (cuenta << 8) | static_cast<unsigned char>(carga[i]);
    if (auto d = mft::decode_records_frame(carga)) {
      EXPECT_EQ(d->size(), cuenta);
    }
  }
}

// The writer side.
class SalidaMemoria : public tubo::Salida {
 public:
  explicit SalidaMemoria(std::string& b, std::size_t falla_tras = SIZE_MAX) : b_(b), falla_(falla_tras) {}
  win::Resultado<std::size_t> write(const void* d, std::size_t n) override {
    if (b_.size() >= falla_) return win::Resultado<std::size_t>::fallo(win::kErrorNoData);
    // Partial writes, as a full pipe gives them.
    std::size_t k = std::min({n, std::size_t(5), falla_ - b_.size()});
    b_.append(static_cast<const char*>(d), k);
    return k;
  }

 private:
  std::string& b_;
  std::size_t falla_;
};

class Ritmo : public ::testing::Test {
 protected:
  std::shared_ptr<win::Monotono::time_point> t = std::make_shared<win::Monotono::time_point>();
  void SetUp() override {
    auto x = t;
    win::set_monotonic_clock_for_test([x] { return *x; });
  }
  void TearDown() override { win::set_monotonic_clock_for_test(nullptr); }
  void pasar(int ms) { *t += std::chrono::milliseconds(ms); }
};

TEST_F(Ritmo, ProgressFramesArePacedButTheLastAlwaysGoes) {
  std::string b;
  tubo::FrameWriter w(std::make_unique<SalidaMemoria>(b));
  tubo::ProgressSink s(w, 'C');
  s.start();
  tubo::send_progress_frame(s, false, 1, 10);  // first of the volume: at once
  pasar(100);
  tubo::send_progress_frame(s, false, 2, 10);  // 100 ms later: held back
  pasar(49);
  tubo::send_progress_frame(s, false, 3, 10);  // 149 ms: still held back
  pasar(1);
  tubo::send_progress_frame(s, true, 4, 1000);  // 150 ms: goes, as kind 5
  pasar(1);
  tubo::send_progress_frame(s, false, 10, 10);  // done: goes 1 ms later
  EXPECT_EQ(b, marco(1, 'C', progreso(1, 10)) + marco(5, 'C', progreso(4, 1000)) + marco(1, 'C', progreso(10, 10)));
}

TEST_F(Ritmo, FailedWriteSetsTheFlagAndDropsLaterFrames) {
  std::string b;
  tubo::FrameWriter w(std::make_unique<SalidaMemoria>(b, 9));
  EXPECT_FALSE(w.write_frame(3, 'C', diario(1, 2, 3)));
  EXPECT_TRUE(w.failed);
  std::size_t antes = b.size();
  EXPECT_FALSE(w.write_frame(3, 'D', diario(1, 2, 3)));
  EXPECT_EQ(b.size(), antes);
}

}  // namespace
