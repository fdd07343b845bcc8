// The drive list: which letters are listed and how they are classed, and the
// host facts behind sizes and media.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "entorno_prueba.h"
#include "escaneo/discos.h"
#include "escaneo/recorrido.h"
#include "win/lecturas_al_azar.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace escaneo {
namespace {

using prueba::salida;
namespace fs = std::filesystem;

constexpr std::uint64_t GiB = 1073741824;

HechosUnidad hechos(unsigned tipo, std::uint64_t total, std::string etiqueta = "", std::uint32_t serie = 0,
                    std::optional<std::string> dos = "\\Device\\HarddiskVolume1") {
  HechosUnidad h;
  h.tipo = tipo;
  h.espacio = win::EspacioDisco{total / 2, total, total / 2};
  h.con_volumen = true;
  h.etiqueta = std::move(etiqueta);
  h.sistema = "NTFS";
  h.serie = serie;
  h.destino_dos = std::move(dos);
  return h;
}

TEST(ListaDiscos, WhichLettersAreListedAndTheirClass) {
  std::map<char, HechosUnidad> m;
  m['A'] = hechos(3, GiB);      // below 2 GiB
  m['B'] = hechos(2, 2 * GiB);  // exactly 2 GiB, removable
  m['C'] = hechos(3, 100 * GiB, "Sistema", 7);
  m['E'] = hechos(3, 100 * GiB, "", 0, "\\??\\C:\\carpeta");  // SUBST
  m['F'] = hechos(5, 100 * GiB);                              // CD
  m['G'] = hechos(6, 100 * GiB);                              // RAM disk
  m['H'] = hechos(0, 100 * GiB);
  m['I'] = hechos(4, 50 * GiB, "Mi GOOGLE Drive");
  m['K'] = hechos(4, 50 * GiB, "Compartida");
  m['L'] = hechos(3, 10 * GiB, "", 99);
  m['M'] = hechos(3, 10 * GiB, "", 99);                // same volume again, but a device: kept
  m['N'] = hechos(3, 10 * GiB, "", 99, std::nullopt);  // no device target: dropped
  m['O'] = hechos(3, 10 * GiB, "", 0, std::nullopt);   // serial 0: kept
  m['P'] = hechos(3, 20 * GiB);
  m['P'].con_volumen = false;  // label unreadable: still listed
  m['Q'] = hechos(3, 20 * GiB);
  m['Q'].espacio.reset();  // sizes unreadable: dropped
  std::uint32_t letras = 0;
  for (auto& [l, h] : m) letras |= 1u << (l - 'A');
  letras |= 1u << ('Z' - 'A');  // answers nothing
  const auto discos = list_drives_from(letras, "C:", [&](char l) { return m.count(l) ? m[l] : HechosUnidad{}; });

  std::map<std::string, std::string> clases;
  for (const Disco& d : discos) clases[d.letra] = d.clase;
  EXPECT_EQ(clases, (std::map<std::string, std::string>{{"B:", "extraible"},
                                                        {"C:", "fijo"},
                                                        {"I:", "nube"},
                                                        {"K:", "red"},
                                                        {"L:", "fijo"},
                                                        {"M:", "fijo"},
                                                        {"O:", "fijo"},
                                                        {"P:", "fijo"}}));
  const Disco& c = discos[1];
  EXPECT_EQ(c.raiz, "C:\\");
  EXPECT_TRUE(c.es_sistema);
  EXPECT_EQ(c.etiqueta, "Sistema");
  EXPECT_EQ(c.libre, 50 * GiB);
  EXPECT_TRUE(c.medio.empty());
  for (const Disco& d : discos) EXPECT_EQ(d.es_sistema, d.letra == "C:");
  EXPECT_TRUE(discos.back().etiqueta.empty() && discos.back().sistema_archivos.empty());
}

TEST(ListaDiscos, MediaAndHardDiskKeys) {
  std::vector<Disco> v(4);
  v[0].letra = "C:", v[0].medio = "SSD";
  v[1].letra = "D:", v[1].medio = "HDD";
  v[2].letra = "E:", v[2].medio = "hdd";
  v[3].letra = "F:", v[3].medio = "HDD";
  EXPECT_EQ(drives_with_hdd(v), (std::vector<std::string>{"d:", "f:"}));
  EXPECT_TRUE(drives_with_hdd({}).empty());
  std::vector<Disco> red(2);
  red[0].letra = "X:", red[0].clase = "red";
  red[1].letra = "Y:", red[1].clase = "nube";
  fill_drive_media(red);
  EXPECT_TRUE(red[0].medio.empty() && red[1].medio.empty());
}

TEST(ListaDiscos, PathsEqualByComponents) {
  EXPECT_TRUE(paths_equal("C:\\x\\", "C:\\x"));
  EXPECT_TRUE(paths_equal("C:\\x\\\\y", "C:\\x\\y"));
  EXPECT_FALSE(paths_equal("C:\\x", "C:\\xy"));
  EXPECT_FALSE(paths_equal("\\x", "x"));
}

TEST(SeekPenalty, NotALetterHasNoAnswer) {
  for (const char* t : {"", "1:", "\\\\srv", "é"}) EXPECT_EQ(drive_seek_penalty(t), 2) << t;
}

class DiscosDelHost : public prueba::Mundo {};

TEST_F(DiscosDelHost, SizesAgreeWithDfAndMediaWithLsblk) {
  mapa["C"] = {{"carpeta", "/"}};
  const auto imagen = raiz / "disco.img";
  std::ofstream(imagen) << "x";
  unidad("D", "d", {{"disco", {{"numero", 1}, {"imagen", imagen.string()}}}, {"rotacional", true}});
  unidad("E", "e", {{"disco", {{"numero", 2}, {"imagen", imagen.string()}}}});
  unidad("S", "s", {{"subst", true}});
  auto discos = list_drives();
  fill_drive_media(discos);
  std::map<std::string, Disco> por_letra;
  for (const Disco& d : discos) por_letra[d.letra] = d;
  ASSERT_TRUE(por_letra.count("C:") && por_letra.count("D:") && por_letra.count("E:"));
  EXPECT_FALSE(por_letra.count("S:"));

  const std::string df = salida("df -B1 --output=size,avail " + (raiz / "d").string() + " | tail -1");
  std::uint64_t total = 0, libre = 0;
  ASSERT_EQ(std::sscanf(df.c_str(), "%" SCNu64 " %" SCNu64, &total, &libre), 2) << df;
  EXPECT_EQ(por_letra["D:"].total, total);
  // Free space moves while other tests write; allow 64 MiB of drift.
  EXPECT_NEAR(static_cast<double>(por_letra["D:"].libre), static_cast<double>(libre), 64.0 * 1048576);

  EXPECT_EQ(por_letra["D:"].medio, "HDD");
  EXPECT_EQ(por_letra["E:"].medio, "SSD");
  const auto hdd = drives_with_hdd(discos);
  EXPECT_NE(std::find(hdd.begin(), hdd.end(), "d:"), hdd.end());
  EXPECT_EQ(std::find(hdd.begin(), hdd.end(), "e:"), hdd.end());
  const std::string dispositivo = salida("findmnt -n -o SOURCE /");
  const std::string rota = salida("lsblk -d -n -o ROTA " + dispositivo);
  if (rota == "0" || rota == "1") {
    EXPECT_EQ(drive_seek_penalty("c:"), rota == "1" ? 1 : 0) << dispositivo;
  }
}

// Each read through the layer takes `paso` of a test clock, so the probe
// measures what the test says the disk does, whatever the machine's load.
class DiscoMedido : public prueba::Mundo {
 protected:
  void SetUp() override {
    prueba::Mundo::SetUp();
    win::forget_read_latencies_for_test();
    win::set_monotonic_clock_for_test(
        [this] { return win::Monotono::time_point(std::chrono::nanoseconds(reloj.load())); });
    win::pruebas::registrar_lecturas(true);
    // A disk that serves reads at once takes `paso` for all of them together.
    win::pruebas::al_leer([this](const win::pruebas::Lectura&) {
      const bool junta = juntas && std::this_thread::get_id() != principal;
      reloj += std::chrono::nanoseconds(paso).count() / (junta ? 8 : 1);
    });
  }
  void TearDown() override {
    win::pruebas::al_leer({});
    win::pruebas::registrar_lecturas(false);
    win::set_monotonic_clock_for_test({});
    win::forget_read_latencies_for_test();
    prueba::Mundo::TearDown();
  }
  // Drive D with `carpetas` folders of 3 files of `tam` bytes each.
  void llenar(nlohmann::json extra, int carpetas = 12, std::size_t tam = 20000) {
    const auto d = unidad("D", "d", std::move(extra));
    for (int i = 0; i < carpetas; ++i) {
      fs::create_directories(d / ("c" + std::to_string(i)));
      for (int k = 0; k < 3; ++k)
        std::ofstream(d / ("c" + std::to_string(i)) / ("f" + std::to_string(k))) << std::string(tam, 'x');
    }
  }
  std::atomic<std::int64_t> reloj{3600'000'000'000};  // ns of the test's monotonic clock
  std::chrono::microseconds paso{100};
  bool juntas = false;
  const std::thread::id principal = std::this_thread::get_id();
};

TEST_F(DiscoMedido, ThreadsFollowWhatReadsTakeNotWhatTheDiskSays) {
  using std::chrono::microseconds;
  struct Caso {
    bool dice_que_gira;
    microseconds paso;
    bool juntas;  // the disk serves 8 reads at once in the time of one
    int medido;
    unsigned hilos;
    std::size_t lecturas;  // one at a time: the budget of 40 ms ends a probe of slow ones
  } casos[] = {
      {true, microseconds(100), false, 0, 16, 24},  // a virtual disk calling itself rotating
      {false, microseconds(8000), false, 1, 3, 5},  // one that says solid-state and seeks
      {true, microseconds(8000), false, 1, 3, 5},
      {true, microseconds(8000), true, 0, 16, 5},     // slow only because busy
      {false, microseconds(1900), false, 0, 16, 22},  // under the 2 ms of a seek
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.paso.count());
    win::forget_read_latencies_for_test();
    win::pruebas::registrar_lecturas(true);
    paso = c.paso;
    juntas = c.juntas;
    llenar({{"rotacional", c.dice_que_gira}});
    EXPECT_EQ(measured_seek_penalty("d:"), c.medido);
    // The list of drives reporting a rotating disk does not override it.
    EXPECT_EQ(group_thread_count("d:", {"d:"}, 16, nullptr), c.hilos);
    const auto leidas = win::pruebas::lecturas();
    // One probe, then 8 reads at once: the second question was answered from it.
    EXPECT_EQ(leidas.size(), c.lecturas + 8);
    std::set<std::string> carpetas;
    for (const auto& l : leidas) {
      EXPECT_EQ(l.pedidos, 4096u);
      EXPECT_EQ(l.desde % 4096, 0u);
      EXPECT_LT(l.desde, 20000u);
      carpetas.insert(fs::path(l.ruta_host).parent_path().string());
    }
    EXPECT_GE(carpetas.size(), std::min<std::size_t>(c.lecturas, 4));  // spread over the drive
  }
}

TEST_F(DiscoMedido, NothingToReadLeavesTheFlagAndTheSpeedTestReplacesTheProbe) {
  llenar({{"rotacional", true}}, 4, 100);  // files too small for a 4 KiB read
  // Neither a hole nor written zeros reaches the disk: both would answer at once.
  const auto hueco = raiz / "d" / "c0" / "hueco";
  std::ofstream{hueco};
  fs::resize_file(hueco, 1 << 20);
  std::ofstream(raiz / "d" / "c1" / "ceros") << std::string(65536, '\0');
  EXPECT_EQ(measured_seek_penalty("d:"), 1);
  EXPECT_EQ(group_thread_count("d:", {}, 16, nullptr), 3u);
  const auto leidas = win::pruebas::lecturas();
  for (const auto& l : leidas) EXPECT_EQ(fs::path(l.ruta_host).filename(), "ceros");  // read, and not counted
  EXPECT_FALSE(win::drive_random_read_latency('D'));

  // The speed test's mean time of a random 4 KiB read stands for the disk.
  win::record_random_read_latency('D', std::chrono::microseconds(300));
  EXPECT_EQ(measured_seek_penalty("d:"), 0);
  win::record_random_read_latency('D', std::chrono::milliseconds(9));
  EXPECT_EQ(measured_seek_penalty("D:\\x"), 1);
  EXPECT_EQ(win::pruebas::lecturas().size(), leidas.size());
  EXPECT_EQ(measured_seek_penalty("\\\\srv"), 2);
}

}  // namespace
}  // namespace escaneo
