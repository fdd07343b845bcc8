// The activity sampler: its schedule and temperature rhythm under a virtual
// clock, its ends, the process table reader against a fake table, and the
// counters of a real child process.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "comun/temporal.h"
#include "salud/discos_de_prueba.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "salud/muestreo.h"
#include "salud/paginas_salud.h"
#include "salud/pruebas.h"
#include "salud/reloj_virtual.h"
#include "win/actividad.h"
#include "win/pruebas.h"

namespace {

using namespace std::chrono_literals;

class Muestreo : public ::testing::Test {
 protected:
  void SetUp() override {
    // Property 52 of disk 1 says 41 C, with no warning nor critical level.
    d_.escribir("paginas/temperatura.bin", prueba::temperatura_prop(0, 0, {41}));
    d_.discos(nlohmann::json::array({{{"numero", 1},
                                      {"respaldo", d_.imagen("d.img", 1 << 20)},
                                      {"bus", "SATA"},
                                      {"medio", "SSD"},
                                      {"paginas", d_.h("paginas")}}}));
    // A small /proc keeps each sample cheap.
    std::filesystem::create_directories(d_.h("proc/7"));
    std::ofstream(d_.h("proc/stat")) << "cpu  10 0 10 80 0 0 0 0 0 0\n";
    std::ofstream(d_.h("proc/7/stat")) << "7 (x) S 1 7 7 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0\n";
    std::ofstream(d_.h("proc/7/io")) << "rchar: 1\nwchar: 2\nread_bytes: 1\nwrite_bytes: 2\n";
    win::set_proc_root_for_test(d_.h("proc"));
  }
  void TearDown() override {
    win::set_proc_root_for_test("");
    salud::fail_sampler_thread_for_test(false);
  }
  prueba::Discos d_;
};

TEST_F(Muestreo, SixtySecondsGiveSamplesEveryHalfSecondWithATemperatureEveryFourthAndOnTheLast) {
  prueba::RelojVirtual reloj(60s);
  auto h = salud::start_activity_sampler(true, 1);
  // The second sleep held at 60 s comes after the sample due at 60 s.
  while (reloj.dormidas_en_el_tope() < 2) std::this_thread::sleep_for(1ms);
  h.set_phase(4);
  const auto m = salud::stop_activity_sampler(h);
  ASSERT_EQ(m.size(), 122u);  // 0, 0.5, ..., 60 and the one taken on stop
  for (std::size_t k = 0; k + 1 < m.size(); ++k) {
    EXPECT_NEAR(m[k].t, 0.5 * double(k), 0.025) << k;
    EXPECT_EQ(m[k].temperatura.has_value(), k % 4 == 0) << k;  // samples 1, 5, 9, ...
    EXPECT_EQ(m[k].fase, 0) << k;
    EXPECT_FALSE(m[k].disco) << "an image file has no kernel counters";
    EXPECT_TRUE(m[k].cpu);
    EXPECT_EQ(m[k].procesos.count(7), 1u);
  }
  EXPECT_EQ(m.back().temperatura, 41);
  EXPECT_EQ(m.back().fase, 4);
  EXPECT_NEAR(m.back().t, 60.0, 0.025);
}

TEST_F(Muestreo, StoppingAtOnceGivesTwoSamplesBothWithTemperature) {
  auto h = salud::start_activity_sampler(true, 1);
  const auto m = salud::stop_activity_sampler(h);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].temperatura, 41);
  EXPECT_EQ(m[1].temperatura, 41);
  EXPECT_FALSE(h.running());
  EXPECT_TRUE(salud::stop_activity_sampler(h).empty()) << "a stopped handle hands over nothing more";
}

TEST_F(Muestreo, UnknownDiskMissingThreadAndDroppedHandle) {
  {
    auto h = salud::start_activity_sampler(false, 0);
    const auto m = salud::stop_activity_sampler(h);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_FALSE(m[0].disco);
    EXPECT_FALSE(m[0].temperatura);
  }
  salud::fail_sampler_thread_for_test(true);
  {
    auto h = salud::start_activity_sampler(true, 1);
    EXPECT_TRUE(salud::stop_activity_sampler(h).empty());
    auto r = salud::start_activity_sampler(true, 1);
    salud::release_activity_sampler(r);
    EXPECT_FALSE(r.running());
  }
  salud::fail_sampler_thread_for_test(false);
  // Dropped unstopped: the destructor stops and joins (a leaked thread would
  // abort the test binary at exit).
  { auto h = salud::start_activity_sampler(true, 1); }
}

// The drive temperature on its own: an NVMe drive's health log first (the
// composite, else its hottest sensor), then property 52, else none.
TEST_F(Muestreo, TheDriveTemperatureComesFromTheHealthLogThenTheProperty) {
  prueba::CamposNvme compuesta;
  compuesta.kelvin = 310;  // 37 C
  compuesta.sensores_kelvin = {320};
  prueba::CamposNvme sensores;  // no composite: 45, 55 and 27 C sensors
  sensores.sensores_kelvin = {318, 328, 300};
  d_.escribir("compuesta/nvme-log02.bin", prueba::nvme_log(compuesta));
  d_.escribir("compuesta/temperatura.bin", prueba::temperatura_prop(0, 0, {60}));
  d_.escribir("sensores/nvme-log02.bin", prueba::nvme_log(sensores));
  d_.escribir("rehusado/nvme-log02.bin", prueba::nvme_log(compuesta));
  d_.escribir("rehusado/errores.json", R"({"nvme-log02": 5})");
  d_.escribir("rehusado/temperatura.bin", prueba::temperatura_prop(0, 0, {50}));
  std::filesystem::create_directories(d_.h("nada"));
  const std::string img = d_.h("d.img");
  auto nvme = [&](int n, const char* paginas) {
    return nlohmann::json{
        {"numero", n}, {"respaldo", img}, {"bus", "NVMe"}, {"medio", "SSD"}, {"paginas", d_.h(paginas)}};
  };
  d_.discos(nlohmann::json::array(
      {{{"numero", 1}, {"respaldo", img}, {"bus", "SATA"}, {"medio", "SSD"}, {"paginas", d_.h("paginas")}},
       nvme(2, "compuesta"),
       nvme(3, "sensores"),
       nvme(4, "rehusado"),
       nvme(5, "nada")}));
  struct Caso {
    std::uint32_t numero;
    bool nvme;
    std::optional<std::int32_t> grados;
  };
  const Caso casos[] = {{1, false, 41}, {2, true, 37}, {3, true, 55}, {4, true, 50}, {5, true, std::nullopt}};
  for (const auto& c : casos) {
    auto sonda = salud::open_drive_check_nvme(true, c.numero);
    EXPECT_TRUE(sonda.opened) << c.numero;
    EXPECT_EQ(sonda.is_nvme, c.nvme) << c.numero;
    EXPECT_EQ(salud::read_drive_temperature(sonda), c.grados) << c.numero;
  }
  auto ninguna = salud::open_drive_check_nvme(false, 2);
  EXPECT_FALSE(ninguna.opened);
  EXPECT_EQ(salud::read_drive_temperature(ninguna), std::nullopt);
}

// ---- the process table reader ----

TEST(TablaDeProcesos, TheBufferGrowsByTheRuleAndGivesUpAfterSixCalls) {
  struct Caso {
    const char* que;
    std::uint32_t necesita;  // what the fake reports; 0: it never fits
    std::vector<std::uint32_t> llamadas;
  };
  const Caso casos[] = {
      {"fits at once", 500'000, {1'048'576}},
      {"first retry: at least 2,031,616 + 64 KiB", 1'100'000, {1'048'576, 2'097'152}},
      {"first retry: the reported size + 64 KiB, down to 8", 3'000'001, {1'048'576, 3'065'536}},
      {"never fits", 0, {1'048'576, 2'097'152, 4'194'304, 8'388'608, 16'777'216, 33'554'432}},
  };
  for (const auto& c : casos) {
    std::vector<std::uint32_t> vistas;
    const auto mapa = salud::read_process_table([&](void* b, std::uint32_t tam, std::uint32_t* dev) -> win::DWORD {
      vistas.push_back(tam);
      const std::uint32_t falta = c.necesita ? c.necesita : 100;
      if (!c.necesita || tam < falta) {
        *dev = falta;
        return win::kStatusInfoLengthMismatch;
      }
      std::memset(b, 0, 256);  // one entry, the idle process
      *dev = 256;
      return win::kStatusSuccess;
    });
    EXPECT_EQ(vistas, c.llamadas) << c.que;
    EXPECT_EQ(mapa.size(), c.necesita ? 1u : 0u) << c.que;
  }
  const auto fallo =
      salud::read_process_table([](void*, std::uint32_t, std::uint32_t*) { return win::DWORD(0xC0000022); });
  EXPECT_TRUE(fallo.empty());
}

void poner(std::vector<unsigned char>& b, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

TEST(TablaDeProcesos, EntriesAreReadByTheirOffsetsAndNamesOnlyInsideTheAnswer) {
  std::vector<unsigned char> t(2048, 0);
  // 0: idle, no name. 1 at 256: "ab" right after it. 2 at 768: name pointing
  // outside. 3 at 1280: same id as 1, replaces it. 4 at 1900: not whole.
  poner(t, 0, 256, 4);
  poner(t, 256, 512, 4);
  poner(t, 256 + 80, 9, 8);
  poner(t, 256 + 88, 0, 8);
  poner(t, 256 + 56, 4, 2);
  poner(t, 256 + 232, 1000, 8);
  poner(t, 256 + 40, std::uint64_t(-1), 8);
  poner(t, 256 + 48, 5, 8);  // CPU time saturates
  t[512] = 'a';
  t[514] = 'b';
  poner(t, 768, 512, 4);
  poner(t, 768 + 80, 10, 8);
  poner(t, 768 + 56, 4, 2);
  poner(t, 768 + 64, 0x1000, 8);
  poner(t, 1280, 620, 4);
  poner(t, 1280 + 80, 9, 8);
  poner(t, 1280 + 240, 77, 8);
  poner(t, 1900 + 80, 11, 8);
  // The same table in the reader's own buffer.
  const auto leido = salud::read_process_table([&](void* b, std::uint32_t, std::uint32_t* dev) -> win::DWORD {
    auto* d = static_cast<unsigned char*>(b);
    std::memcpy(d, t.data(), t.size());
    const std::uintptr_t nombre = reinterpret_cast<std::uintptr_t>(d + 512);
    for (int i = 0; i < 8; ++i) d[256 + 64 + std::size_t(i)] = std::uint8_t(nombre >> (8 * i));
    *dev = std::uint32_t(t.size());
    return win::kStatusSuccess;
  });
  ASSERT_EQ(leido.size(), 3u);
  EXPECT_EQ(leido.at(0).nombre, "Idle");
  EXPECT_EQ(leido.at(9).bytes_escritos, 77u) << "the later entry of id 9 wins";
  EXPECT_EQ(leido.at(10).nombre, "") << "name outside the answer";
  EXPECT_EQ(leido.count(11), 0u) << "an entry not wholly inside is not read";
}

// The writer of AChildWritingFiftyMegabytesIsInThisProcessTree: 50 MiB, then
// alive until its parent has looked (or two seconds, as the shell's sleep).
TEST(TablaDeProcesos, Hijo) {
  const auto destino = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_DESTINO");
  if (!destino) GTEST_SKIP() << "only as a child of AChildWritingFiftyMegabytesIsInThisProcessTree";
  {
    std::ofstream f(*destino, std::ios::binary);
    const std::string mib(1'048'576, '\0');
    for (int i = 0; i < 50; ++i) f.write(mib.data(), static_cast<std::streamsize>(mib.size()));
  }
  std::this_thread::sleep_for(2s);
}

TEST(TablaDeProcesos, AChildWritingFiftyMegabytesIsInThisProcessTree) {
  const std::string carpeta = prueba::carpeta_temporal("quorvane-hijo");
  const std::string destino = carpeta + (carpeta.find('\\') != std::string::npos ? "\\x" : "/x");
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  win::InicioProceso inicio;
  inicio.programa = *exe;
  inicio.argumentos = {"--gtest_filter=TablaDeProcesos.Hijo"};
  inicio.salida = win::Manejador::nulo;
  inicio.entorno = {{"QUORVANE_PRUEBA_DESTINO", destino}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  auto hijo = win::Proceso::CreateProcessW(inicio);
  ASSERT_TRUE(hijo) << hijo.error();
  const std::uint32_t yo = win::GetCurrentProcessId();
  bool visto = false;
  for (int intento = 0; intento < 40 && !visto; ++intento) {
    std::this_thread::sleep_for(100ms);
    const auto mapa = salud::read_process_table([](void* b, std::uint32_t tam, std::uint32_t* dev) {
      return win::NtQuerySystemInformation(win::kSystemProcessInformation, b, tam, dev);
    });
    for (const auto& [pid, p] : mapa) {
      // Climb the parent ids to this process.
      std::uint32_t a = p.padre;
      bool propio = false;
      for (int paso = 0; paso < 8 && a; ++paso) {
        if (a == yo) propio = true;
        auto it = mapa.find(a);
        if (it == mapa.end()) break;
        a = it->second.padre;
      }
      if (propio && p.bytes_escritos >= 50u * 1'048'576) visto = true;
    }
  }
  EXPECT_TRUE(visto) << "a process of ours with 50 MiB written (write_bytes)";
  hijo->WaitForSingleObject();
  std::filesystem::remove_all(carpeta);
}

}  // namespace
