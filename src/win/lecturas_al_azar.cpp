#include "win/lecturas_al_azar.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "win/archivos.h"
#include "win/discos_fisicos.h"
#include "win/reloj.h"
#include "win/unidades.h"

namespace win {
namespace {

constexpr std::size_t kLecturas = 24;
constexpr std::size_t kMinimas = 3;  // read even when finding files took the budget
constexpr std::size_t kCandidatos = 64;
constexpr std::size_t kPorCarpeta = 6;  // spread over folders, so over the disk
constexpr std::size_t kCarpetas = 48;
constexpr std::uint64_t kBloque = 4096;

struct alignas(kBloque) Bloque {
  std::byte b[kBloque];
};

std::mutex g_m;
// A disk with nothing readable keeps that answer too: it is not probed again.
std::map<std::string, std::optional<LatenciaLecturas>> g_medidas;

// Drives on one disk share a key; a drive on no disk of the list is its own.
std::string clave_de(const Unidad& u) {
  if (auto en = volume_disk_of_drive(u)) return "disco " + std::to_string(en->numero);
  return std::string("unidad ") + u.letra + " " + u.carpeta;
}

std::string unir(const std::string& carpeta, const std::string& nombre) {
  return carpeta + (carpeta.back() == '\\' ? "" : "\\") + nombre;
}

struct Candidato {
  std::string ruta;
  std::uint64_t tam = 0;
  std::size_t carpeta = 0;
};

// Files of the drive, found by descents from its root, each into a folder
// chosen at random at every level, taking a few files of each folder first
// met: spread over the tree, so over the disk, however deep its files lie.
// Only files whose every byte lies on the disk: a hole, or a sparse file,
// reads as zeros without reaching it.
std::vector<Candidato> archivos_de(char letra, std::mt19937_64& azar, Monotono::time_point hasta) {
  const std::string raiz = std::string(1, letra) + ":\\";
  std::vector<Candidato> r;
  std::set<std::string> vistas, agotadas;  // agotadas: nothing more below them
  std::string carpeta = raiz;
  for (std::size_t n = 0; n < kCarpetas && r.size() < kCandidatos && monotono() < hasta; ++n) {
    auto h = FindFirstFileExW(carpeta, DatosListado::tamanos_sin_guardado);
    const bool nueva = vistas.insert(carpeta).second;
    std::string elegida;
    std::size_t subcarpetas = 0, aqui = 0;
    WIN32_FIND_DATAW d;
    // A folder of thousands is not listed to its end.
    for (std::size_t e = 1; h && (subcarpetas < 64 || (nueva && aqui < kPorCarpeta)); ++e) {
      if (!h->FindNextFileW(d) || (e % 64 == 0 && monotono() >= hasta)) break;
      if (d.dwFileAttributes & kFileAttributeReparsePoint) continue;  // links and other file systems
      if (d.dwFileAttributes & kFileAttributeDirectory) {
        std::string sub = unir(carpeta, d.cFileName);
        // Each folder not yet exhausted as likely as the others.
        if (!agotadas.count(sub) && std::uniform_int_distribution<std::size_t>(0, subcarpetas++)(azar) == 0)
          elegida = std::move(sub);
      } else if (nueva && !(d.dwFileAttributes & kFileAttributeDevice) && d.nFileSize >= kBloque &&
                 d.allocated >= d.nFileSize && aqui < kPorCarpeta && r.size() < kCandidatos) {
        r.push_back({unir(carpeta, d.cFileName), d.nFileSize, vistas.size() - 1});
        ++aqui;
      }
    }
    if (elegida.empty()) {
      if (carpeta == raiz) break;  // the whole drive seen
      agotadas.insert(carpeta);
    }
    // Down into the chosen folder; up to the root again from one that gave files or has nothing below.
    carpeta = elegida.empty() || aqui > 0 ? raiz : std::move(elegida);
  }
  return r;
}

constexpr std::size_t kJuntas = 8;

bool con_datos(const Bloque& b, std::size_t n) {
  // Space kept but never written reads as zeros from nowhere too.
  return n > 0 && !std::all_of(b.b, b.b + n, [](std::byte x) { return x == std::byte{0}; });
}

// Up to kJuntas reads of these files at once: how many had data, and the
// time from their start until the last was done.
std::pair<std::uint32_t, std::chrono::nanoseconds> leer_juntas(const std::vector<Candidato>& archivos,
                                                               std::mt19937_64& azar) {
  struct Una {
    Archivo archivo;
    std::uint64_t desde = 0;
    std::unique_ptr<Bloque> bloque = std::make_unique<Bloque>();
    std::size_t leidos = 0;
  };
  std::vector<Una> unas;
  for (const Candidato& c : archivos) {
    if (unas.size() >= kJuntas) break;
    auto a = Archivo::CreateFileW(c.ruta, kGenericRead, kOpenExisting, kFileFlagNoBuffering | kFileFlagOpenNoRecall);
    if (!a) continue;
    Una u;
    u.archivo = std::move(*a);
    u.desde = std::uniform_int_distribution<std::uint64_t>(0, c.tam / kBloque - 1)(azar) * kBloque;
    unas.push_back(std::move(u));
  }
  if (unas.size() < kJuntas / 2) return {0, {}};
  // Every thread waits at the gate until all are there: the reads start
  // together. A mutex and a condition variable, not std::latch, whose wait
  // can miss its wake-up in GCC 12's library on Windows.
  std::mutex m;
  std::condition_variable cv;
  std::size_t listos = 0;
  bool abierta = false;
  std::vector<std::thread> hilos;
  for (Una& u : unas)
    hilos.emplace_back([&m, &cv, &listos, &abierta, &u] {
      {
        std::unique_lock l(m);
        ++listos;
        cv.notify_all();
        cv.wait(l, [&] { return abierta; });
      }
      if (auto n = u.archivo.read_at(u.desde, u.bloque->b, kBloque)) u.leidos = *n;
    });
  Monotono::time_point t0;
  {
    std::unique_lock l(m);
    cv.wait(l, [&] { return listos == unas.size(); });
    t0 = monotono();
    abierta = true;
  }
  cv.notify_all();
  for (auto& h : hilos) h.join();
  const auto t1 = monotono();
  std::uint32_t con = 0;
  for (const Una& u : unas) con += con_datos(*u.bloque, u.leidos);
  if (con < unas.size()) return {0, {}};  // a hole or an error: no figure
  return {con, std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0)};
}

std::optional<LatenciaLecturas> sondear(char letra) {
  const auto inicio = monotono();
  const auto hasta = inicio + kPresupuestoSondeo;
  std::mt19937_64 azar{std::random_device{}()};
  auto archivos = archivos_de(letra, azar, inicio + kPresupuestoSondeo / 2);
  // Folders in random order, one file of each in turn: reads far apart.
  std::vector<std::size_t> turno(kCarpetas);
  for (std::size_t i = 0; i < turno.size(); ++i) turno[i] = i;
  std::shuffle(turno.begin(), turno.end(), azar);
  std::shuffle(archivos.begin(), archivos.end(), azar);
  std::vector<std::size_t> vez(kCarpetas);
  for (Candidato& c : archivos) c.carpeta = vez[c.carpeta]++ * kCarpetas + turno[c.carpeta];
  std::sort(archivos.begin(), archivos.end(),
            [](const Candidato& a, const Candidato& b) { return a.carpeta < b.carpeta; });
  auto bloque = std::make_unique<Bloque>();
  std::vector<std::chrono::nanoseconds> tiempos;
  std::size_t usados = 0;
  for (const Candidato& c : archivos) {
    if (tiempos.size() >= kLecturas || (tiempos.size() >= kMinimas && monotono() >= hasta)) break;
    ++usados;
    // NO_RECALL: a placeholder of a cloud file is never fetched for this.
    auto a = Archivo::CreateFileW(c.ruta, kGenericRead, kOpenExisting, kFileFlagNoBuffering | kFileFlagOpenNoRecall);
    if (!a) continue;
    const std::uint64_t desde = std::uniform_int_distribution<std::uint64_t>(0, c.tam / kBloque - 1)(azar) * kBloque;
    const auto t0 = monotono();
    auto n = a->read_at(desde, bloque->b, kBloque);
    const auto t1 = monotono();
    if (!n || !con_datos(*bloque, *n)) continue;
    tiempos.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0));
  }
  if (tiempos.empty()) return std::nullopt;
  std::sort(tiempos.begin(), tiempos.end());
  LatenciaLecturas l;
  l.lecturas = static_cast<std::uint32_t>(tiempos.size());
  l.cuartil_bajo = tiempos[(tiempos.size() - 1) / 4];
  l.mediana = tiempos[(tiempos.size() - 1) / 2];
  const auto [juntas, todas] = leer_juntas({archivos.begin() + std::ptrdiff_t(usados), archivos.end()}, azar);
  l.juntas = juntas;
  l.todas_juntas = todas;
  return l;
}

}  // namespace

std::optional<LatenciaLecturas> drive_random_read_latency(char letra) {
  const Unidad* u = find_drive(letra);
  if (!u) return std::nullopt;
  const std::string clave = clave_de(*u);
  // One probe at a time: two at once on one disk would time each other.
  std::lock_guard l(g_m);
  if (auto it = g_medidas.find(clave); it != g_medidas.end()) return it->second;
  return g_medidas[clave] = sondear(u->letra);
}

void record_random_read_latency(char letra, std::chrono::nanoseconds media) {
  const Unidad* u = find_drive(letra);
  if (!u || media <= std::chrono::nanoseconds::zero()) return;
  const std::string clave = clave_de(*u);
  std::lock_guard l(g_m);
  g_medidas[clave] = LatenciaLecturas{0, media, media, 0, {}};
}

void forget_read_latencies_for_test() {
  std::lock_guard l(g_m);
  g_medidas.clear();
}

}  // namespace win
