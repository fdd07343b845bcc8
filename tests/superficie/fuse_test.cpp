// The surface test against disks that really fail: a FUSE file of our own
// (tests/tools/fallos) with unreadable and slow ranges, and loop devices with
// 512- and 4096-byte sectors over it. badblocks reads the same disks as the
// independent reader. Each test skips where FUSE or loop devices are out of
// reach (they need root).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "comun.h"
#include "salud/inventario.h"
#include "superficie/comandos.h"
#include "superficie/corrida.h"
#include "superficie/prueba.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"

extern char** environ;

namespace {

using namespace superficie;
using namespace std::chrono_literals;
using prueba::B;
using prueba::MiB;

std::optional<std::string> correr(const std::string& orden) { return externo::salida_si_sale_bien(orden); }

std::string sin_fin_de_linea(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The bad 4 KiB blocks badblocks finds in a read-only pass.
std::vector<std::uint64_t> segun_badblocks(const std::string& ruta) {
  std::vector<std::uint64_t> r;
  auto salida = correr("badblocks -b 4096 -sv '" + ruta + "' 2>/dev/null");
  EXPECT_TRUE(salida) << "badblocks " << ruta;
  if (!salida) return r;
  std::istringstream in(*salida);
  for (std::uint64_t n; in >> n;) r.push_back(n);
  return r;
}

// An image behind a FUSE file that fails as the rules say; the file is
// listed as disk 1, an HDD.
class DiscoQueFalla {
 public:
  DiscoQueFalla(std::uint64_t tam, const std::vector<std::string>& reglas) {
    const std::string herramienta = std::string(QUORVANE_BIN_DIR) + "/disco_fallos";
    if (!std::filesystem::exists(herramienta)) {
      motivo_ = "disco_fallos was not built (no libfuse3)";
      return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
      motivo_ = "no /dev/fuse here";
      return;
    }
    imagen_ = discos.imagen("fondo.img", tam);
    punto_ = discos.h("montado");
    std::filesystem::create_directories(punto_);
    std::vector<std::string> a = {herramienta, imagen_, punto_};
    a.insert(a.end(), reglas.begin(), reglas.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
      motivo_ = "disco_fallos did not start";
      return;
    }
    // Mounted, or the tool ended (it does when it cannot mount): either comes
    // on its own however busy the machine is; the bound is for a tool stuck.
    for (int i = 0; i < 30000 && !std::filesystem::exists(archivo()); ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    if (!std::filesystem::exists(archivo())) {
      motivo_ = "the FUSE file was not mounted (needs root)";
      return;
    }
    listar(archivo());
  }
  ~DiscoQueFalla() {
    if (pid_ <= 0) return;
    // Lazily when a loop device still holds the file for a moment.
    correr("fusermount3 -u '" + punto_ + "' 2>/dev/null || fusermount3 -uz '" + punto_ + "' 2>/dev/null");
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  DiscoQueFalla(const DiscoQueFalla&) = delete;
  DiscoQueFalla& operator=(const DiscoQueFalla&) = delete;

  // Empty when the disk is there.
  const std::string& motivo() const { return motivo_; }
  std::string archivo() const { return punto_ + "/disco"; }
  // The disk list: disk 1 backed by `respaldo` (the FUSE file or a loop device over it).
  void listar(const std::string& respaldo) const {
    discos.discos(
        nlohmann::json::array({{{"numero", 0}, {"respaldo", discos.imagen("cero.img", 1 << 20)}, {"medio", "SSD"}},
                               {{"numero", 1},
                                {"respaldo", respaldo},
                                {"modelo", "Disco que falla"},
                                {"serie", "FALLA-1"},
                                {"bus", "SATA"},
                                {"medio", "HDD"}}}));
  }

  prueba::Discos discos;

 private:
  std::string imagen_, punto_, motivo_;
  pid_t pid_ = -1;
};

std::string rango(const char* tipo, std::uint64_t desde, std::uint64_t hasta, int ms = -1) {
  std::string r = std::string(tipo) + ":" + std::to_string(desde) + "-" + std::to_string(hasta);
  if (ms >= 0) r += ":" + std::to_string(ms);
  return r;
}

// The 4 MiB blocks and the bytes at 512 KiB granularity that the bad 4 KiB
// blocks stand for, worked out from badblocks' list alone.
struct SegunBadblocks {
  std::set<std::uint64_t> bloques;
  std::uint64_t bytes = 0;
};
SegunBadblocks esperado(const std::vector<std::uint64_t>& malos, std::uint64_t tam) {
  SegunBadblocks e;
  std::set<std::uint64_t> trozos;
  for (auto n : malos) {
    e.bloques.insert(n * 4096 / B);
    trozos.insert(n * 4096 / 524'288);
  }
  for (auto t : trozos) e.bytes += std::min<std::uint64_t>(524'288, tam - t * 524'288);
  return e;
}

std::set<std::uint64_t> bloques_de(const std::vector<Zona>& zonas) {
  std::set<std::uint64_t> r;
  for (const auto& z : zonas)
    for (std::uint64_t o = z.desde; o < z.desde + z.bytes; o += B) r.insert(o / B);
  return r;
}

TEST(DiscoQueFalla, UnreadableZonesCoverTheBlocksBadblocksFinds) {
  // 4 KiB inside block 37 (across two 4 KiB sectors) and 9 MiB from 1 GiB.
  const std::uint64_t tam = 260 * B;
  DiscoQueFalla d(tam, {rango("eio", 37 * B + 1'000'000, 37 * B + 1'000'000 + 4096),
                        rango("eio", 1024 * MiB, 1024 * MiB + 9 * MiB)});
  if (!d.motivo().empty()) GTEST_SKIP() << d.motivo();

  // The layer lists the FUSE file as the HDD it is said to be.
  const auto lista = salud::query_disk_inventory();
  const salud::PhysicalDisk* h = nullptr;
  for (const auto& x : lista)
    if (x.numero == 1) h = &x;
  ASSERT_TRUE(h);
  EXPECT_EQ(h->medio, "HDD");
  EXPECT_EQ(h->tamano, tam);

  const auto malos = segun_badblocks(d.archivo());
  ASSERT_FALSE(malos.empty());
  const auto e = esperado(malos, tam);
  EXPECT_EQ(e.bloques, (std::set<std::uint64_t>{37, 256, 257, 258}));  // the fixture itself

  prueba::UnidadDePrueba u;
  ::setenv("QUORVANE_ELEVADO", "1", 1);
  SurfaceCommandInputs in;
  in.carpeta_datos = u.w("datos");
  in.inventario = [&] { return lista; };
  in.emitir = [](const SurfaceView&) {};
  auto r = superficie_iniciar(in, 1, false);
  ::unsetenv("QUORVANE_ELEVADO");
  for (int i = 0; i < 3000 && surface_test_running().load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.vista);
  EXPECT_NE(r.vista->terminada, 0u);
  EXPECT_EQ(bloques_de(r.vista->ilegibles), e.bloques);
  EXPECT_EQ(r.vista->zonas_ilegibles, 2u);
  // No figure for slow zones: these are real reads through FUSE, and a busy
  // machine makes some slow (the slow-zone rules have their own table tests).
  auto g = load_surface_state(in.carpeta_datos, *h);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->bytes_ilegibles, e.bytes);
  EXPECT_EQ(g->bytes_ilegibles, 524'288u + 9 * MiB);
}

TEST(DiscoQueFalla, ReadTimesOfARealDevice) {
  // Block 2 is slow on its first read only, block 5 on every read, block 8
  // fails as a whole block while each 512 KiB piece reads.
  const std::uint64_t tam = 10 * B;
  DiscoQueFalla d(tam, {rango("primera", 2 * B, 2 * B + 4096, 1500), rango("lento", 5 * B, 5 * B + 4096, 1150),
                        rango("grande", 8 * B, 8 * B + 4096)});
  if (!d.motivo().empty()) GTEST_SKIP() << d.motivo();
  auto b = prueba::bloques(prueba::marcos("1", 0, tam));
  ASSERT_EQ(b.size(), 10u);
  std::map<std::uint64_t, std::uint8_t> raros;
  for (const auto& x : b)
    if (x.estado != kStatusNormal) raros[x.bloque] = x.estado;
  EXPECT_EQ(raros, (std::map<std::uint64_t, std::uint8_t>{{5, kStatusSlow}, {8, kStatusSlow}}));
  EXPECT_LT(b[2].us, 1'000'000u);  // the better of its two reads
  EXPECT_GE(b[5].us, 1'150'000u);  // both reads over the limit
  EXPECT_EQ(b[8].ilegibles, 0u);
}

// A loop device with the given logical sector over the failing FUSE file.
class Loop {
 public:
  Loop(const std::string& archivo, unsigned sector) {
    auto r = correr("losetup -f --show -r -b " + std::to_string(sector) + " '" + archivo + "' 2>/dev/null");
    if (r) dispositivo_ = sin_fin_de_linea(*r);
  }
  ~Loop() {
    if (!dispositivo_.empty()) correr("losetup -d " + dispositivo_);
  }
  const std::string& dispositivo() const { return dispositivo_; }

 private:
  std::string dispositivo_;
};

TEST(DiscoQueFalla, LoopDevicesWith512And4096ByteSectors) {
  // Not a whole number of blocks nor of 4 KiB sectors; 4 KiB bad inside block 1.
  const std::uint64_t tam = 3 * B + 6000;
  for (unsigned sector : {512u, 4096u}) {
    DiscoQueFalla d(tam, {rango("eio", B + 8192, B + 12288)});
    if (!d.motivo().empty()) GTEST_SKIP() << d.motivo();
    Loop l(d.archivo(), sector);
    if (l.dispositivo().empty()) GTEST_SKIP() << "no loop device can be set up here (needs root)";
    d.listar(l.dispositivo());
    const auto tam_loop = correr("blockdev --getsize64 " + l.dispositivo());
    const auto ss = correr("blockdev --getss " + l.dispositivo());
    ASSERT_TRUE(tam_loop && ss);
    const std::uint64_t t = std::stoull(*tam_loop);
    EXPECT_EQ(std::stoull(*ss), sector);
    auto m = prueba::marcos("1", 0, t);
    ASSERT_FALSE(m.empty());
    ASSERT_EQ(m[0].kind, kKindGeometry) << m[0].carga;
    EXPECT_EQ(decode_geometry(m[0].carga), (Geometry{t, sector})) << sector;
    EXPECT_EQ(m.back().kind, kKindEnd);
    const auto b = prueba::bloques(m);
    ASSERT_EQ(b.size(), 4u) << sector;  // the tail holds at least one whole sector
    const auto e = esperado(segun_badblocks(l.dispositivo()), t);
    std::set<std::uint64_t> ilegibles;
    std::uint64_t bytes = 0;
    for (const auto& x : b) {
      if (x.estado == kStatusUnreadable) {
        ilegibles.insert(x.bloque);
        bytes += x.ilegibles;
      } else {
        EXPECT_EQ(x.estado, kStatusNormal) << sector << " " << x.bloque;
      }
    }
    EXPECT_EQ(ilegibles, e.bloques) << sector;
    EXPECT_EQ(ilegibles, std::set<std::uint64_t>{1});
    EXPECT_EQ(bytes, e.bytes) << sector;
  }
}

}  // namespace
