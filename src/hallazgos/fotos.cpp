/*
 * Finds pictures that look alike and offers all but one of each group for removal. Each candidate
 * is read, decoded to grey, turned upright and reduced to a 64-bit hash, while the workers share
 * one budget for decoded pixels. The grouping joins hashes that differ in few bits, splits each
 * set by drive and puts the picture to keep first. The step runs the hashing, builds the records
 * in ascending candidate order, which the grouping expects, and turns the offered pictures into
 * items.
 */
#include "hallazgos/fotos.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

#include "escaneo/progreso.h"
#include "escaneo/texto.h"
#include "hallazgos/contenido.h"
#include "hallazgos/copias.h"
#include "hallazgos/hallazgo.h"
#include "escaneo/paralelo.h"
#include "win/archivos.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace hallazgos {
namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

// 40 MiB; a larger file is skipped before its content is read.
constexpr u64 kTamMaximo = 41'943'040;
constexpr std::size_t kBufer = 131'072;
// 256 MiB, handed to both decoders as their limit; costo adds a quarter for the grey copy, so it
// never exceeds 320 MiB.
constexpr u64 kLimite = 268'435'456;
constexpr std::uint32_t kLadoReducido = 64;

// Only the last path component counts, so "C:\a.b\foto" has no extension, and neither has a name
// whose only dot comes first. "Foto.JPG" gives "jpg".
std::string extension(std::string_view ruta) {
  const auto barra = ruta.find_last_of("\\/");
  const std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
  const auto punto = nombre.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return {};
  return plataforma::ascii_lower(nombre.substr(punto + 1));
}

bool jpeg_extension(const std::string& e) { return e == "jpg" || e == "jpe" || e == "jpeg" || e == "jfif"; }
bool picture_extension(const std::string& e) {
  return jpeg_extension(e) || e == "png" || e == "bmp" || e == "gif" || e == "webp";
}

// Reads at most `tam` bytes through the fixed buffer; a cloud file is never fetched.
std::optional<std::string> read_picture(std::string_view ruta, u64 tam) {
  auto a =
      win::Archivo::CreateFileW(extended_path(ruta), win::kGenericRead, win::kOpenExisting, win::kFileFlagOpenNoRecall);
  if (!a) return std::nullopt;
  std::string datos;
  datos.reserve(static_cast<std::size_t>(tam));
  std::string bufer(kBufer, '\0');
  // A read may return less than asked, so the next one starts after what has arrived. Zero bytes
  // means the file is now shorter than `tam`; what was read is still returned.
  while (datos.size() < tam) {
    auto n = a->read_at(datos.size(), bufer.data(), std::min<u64>(kBufer, tam - datos.size()));
    if (!n) return std::nullopt;
    if (*n == 0) break;
    datos.append(bufer.data(), *n);
  }
  return datos;
}

// Decoded pixels in flight across the workers: several large PNGs decoding
// together wait for each other instead of taking the machine's memory.
class Presupuesto {
 public:
  void fijar(u64 total) {
    std::lock_guard<std::mutex> g(m_);
    total_ = total;
    maximo_ = 0;
  }
  u64 tomar(u64 n) {
    std::unique_lock<std::mutex> l(m_);
    // A picture that costs more than the whole budget is counted as exactly the budget, so it
    // waits until nothing else is held and then runs alone. The clamped amount is returned because
    // soltar must give back that same number.
    n = std::min(n, total_);
    libre_.wait(l, [&] { return usados_ == 0 || usados_ + n <= total_; });
    usados_ += n;
    maximo_ = std::max(maximo_, usados_);
    return n;
  }
  void soltar(u64 n) {
    {
      std::lock_guard<std::mutex> g(m_);
      usados_ -= n;
    }
    // All waiters are woken since they ask for different amounts: the freed bytes may be enough
    // for one and not for another.
    libre_.notify_all();
  }
  u64 maximo() {
    std::lock_guard<std::mutex> g(m_);
    return maximo_;
  }

 private:
  std::mutex m_;
  std::condition_variable libre_;
  u64 total_ = kPictureMemoryBudget, usados_ = 0, maximo_ = 0;
};

Presupuesto& presupuesto() {
  static Presupuesto p;
  return p;
}

// Holds a share of the budget for its scope, so each early return of a decoding gives it back.
// Copying is forbidden because two owners would release the same bytes twice.
struct Reserva {
  u64 n;
  explicit Reserva(u64 bytes) : n(presupuesto().tomar(bytes)) {}
  ~Reserva() { presupuesto().soltar(n); }
  Reserva(const Reserva&) = delete;
  Reserva& operator=(const Reserva&) = delete;
};

// What a decoding of w x h holds at its peak: up to 4 samples a pixel and
// the grey copy; never more than the decoders' own limit lets through.
u64 costo(u64 w, u64 h) { return std::min(w * h * 5, kLimite + kLimite / 4); }

// The documented integer grey of the reduced decoding.
std::optional<win::Imagen> reduced_grey(const win::JpegReducida& j) {
  const std::size_t n = std::size_t(j.ancho) * j.alto;
  win::Imagen g{j.ancho, j.alto, 1, std::vector<u8>(n)};
  if (j.muestras.size() < n * j.componentes) return std::nullopt;
  const u8* s = j.muestras.data();
  for (std::size_t i = 0; i < n; ++i) {
    unsigned r, v, a;
    if (j.componentes == 1) {
      g.pixeles[i] = s[i];
      continue;
    }
    if (j.componentes == 3) {
      r = s[3 * i], v = s[3 * i + 1], a = s[3 * i + 2];
    } else if (j.componentes == 4) {
      // Four components are read as ink amounts with black last: each colour is its missing ink
      // scaled by the missing black. Samples 51, 0, 0, 0 give 204, 255, 255, and a last sample of
      // 255 gives black.
      const unsigned k = 255u - s[4 * i + 3];
      r = (255u - s[4 * i]) * k / 255u, v = (255u - s[4 * i + 1]) * k / 255u, a = (255u - s[4 * i + 2]) * k / 255u;
    } else {
      return std::nullopt;
    }
    // The weights add up to 256, so the shift is the division and white stays 255.
    g.pixeles[i] = static_cast<u8>((77u * r + 150u * v + 29u * a) >> 8);
  }
  return g;
}

struct Decodificada {
  win::Imagen gris;  // upright
  std::uint32_t ancho0 = 0, alto0 = 0;
};

std::optional<Decodificada> reduced_decoding(std::string_view datos) {
  const auto d = win::picture_dimensions(datos);
  if (!d) return std::nullopt;
  const std::uint32_t lado = std::max(d->first, d->second);
  // Estimates the largest reduction that leaves the long side at 64 or more, rounding up: 505 / 8
  // gives 64, while 504 / 8 gives 63 and so takes 4. It only sizes the reservation: 4000 x 3000
  // becomes 500 x 375 and costs 937,500 bytes instead of 60,000,000.
  const unsigned escala = lado >= 505 ? 8 : lado >= 253 ? 4 : lado >= 127 ? 2 : 1;
  // Taken before decoding and held until the function returns, so the grey copy and the turn are
  // covered too.
  const Reserva r(costo((u64(d->first) + escala - 1) / escala, (u64(d->second) + escala - 1) / escala));
  auto j = win::decode_jpeg_reduced(datos, kLadoReducido, kLimite);
  if (!j) return std::nullopt;
  auto g = reduced_grey(*j);
  if (!g) return std::nullopt;
  return Decodificada{win::orient_grey(std::move(*g), win::exif_orientation(j->exif)), j->ancho0, j->alto0};
}

// Decodes at full size, so the reservation uses the unreduced sides. It is also the second try for
// a JPEG that reduced_decoding gave up on.
std::optional<Decodificada> general_decoding(std::string_view datos) {
  const auto d = win::picture_dimensions(datos);
  if (!d) return std::nullopt;
  const Reserva r(costo(d->first, d->second));
  auto im = win::decode_picture(datos, kLimite);
  if (!im) return std::nullopt;
  const std::uint32_t w = im->ancho, h = im->alto;
  win::Imagen g = win::grey_picture(*im);
  im->pixeles = {};
  return Decodificada{win::orient_grey(std::move(g), win::picture_orientation(datos)), w, h};
}

// One side of the 9 x 8 area average: [primero, fin) for output cell k.
std::pair<std::size_t, std::size_t> block(std::size_t k, float razon, std::size_t lado) {
  // Both ends are rounded up. A side of 100 in 9 cells has a ratio of 11.11: cell 0 covers [0, 12)
  // and cell 1 covers [12, 23).
  const float b = static_cast<float>(k) * razon;
  const float t = b + razon;
  const std::size_t primero = std::min(static_cast<std::size_t>(std::ceil(b)), lado - 1);
  std::size_t fin = std::min(static_cast<std::size_t>(std::ceil(t)), lado);
  return {primero, std::max(fin, primero)};
}

}  // namespace

void set_picture_memory_budget(std::uint64_t bytes) { presupuesto().fijar(bytes); }
std::uint64_t picture_memory_peak() { return presupuesto().maximo(); }

// Shrinks the picture to 9 x 8 mean greys and sets one bit per pair of neighbours in a row, so
// nine columns give eight bits. Comparing neighbours instead of absolute values keeps the hash
// mostly unmoved by scaling or overall brightness.
std::optional<std::uint64_t> grey_difference_hash(const win::Imagen& g) {
  const std::size_t W = g.ancho, H = g.alto;
  if (W < 9 || H < 8 || g.canales != 1 || g.pixeles.size() < W * H) return std::nullopt;
  const float xr = static_cast<float>(W) / 9.0f, yr = static_cast<float>(H) / 8.0f;
  u8 mini[8][9];
  for (std::size_t y = 0; y < 8; ++y) {
    const auto [y0, y1] = block(y, yr, H);
    for (std::size_t x = 0; x < 9; ++x) {
      const auto [x0, x1] = block(x, xr, W);
      u64 suma = 0;
      for (std::size_t yy = y0; yy < y1; ++yy)
        for (std::size_t xx = x0; xx < x1; ++xx) suma += g.pixeles[yy * W + xx];
      const u64 n = u64(x1 - x0) * (y1 - y0);
      // Rounded to nearest: a sum of 7 over 2 pixels gives (7 + 1) / 2 = 4. An empty block counts
      // as 0 rather than dividing by zero.
      mini[y][x] = n ? static_cast<u8>((suma + n / 2) / n) : 0;
    }
  }
  unsigned dif = 0;
  u64 hash = 0;
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) {
      dif += static_cast<unsigned>(std::abs(int(mini[r][x]) - int(mini[r][x + 1])));
      // Set when the right cell is brighter. The top left pair lands in bit 63, the bottom right
      // one in bit 0.
      if (mini[r][x] < mini[r][x + 1]) hash |= u64(1) << (63 - (8 * r + x));
    }
  // A total under 16 over 64 pairs is less than a quarter of a grey level each. Hashes of such
  // plain pictures have few bits set and could be grouped whatever the pictures show.
  if (dif < 16) return std::nullopt;
  return hash;
}

std::optional<PictureHash> photo_perceptual_hash(std::string_view ruta) {
  const auto tam = plain_file_size(ruta);
  if (!tam || *tam == 0 || *tam > kTamMaximo) return std::nullopt;
  const std::string ext = extension(ruta);
  if (ext.empty()) return std::nullopt;
  const auto datos = read_picture(ruta, *tam);
  if (!datos) return std::nullopt;
  std::optional<Decodificada> d;
  if (jpeg_extension(ext)) d = reduced_decoding(*datos);
  if (!d) d = general_decoding(*datos);
  // Measured on the stored sides, not on the reduced picture, so a large photo is not refused for
  // its small decoding.
  if (!d || d->ancho0 < 16 || d->alto0 < 16) return std::nullopt;
  const auto h = grey_difference_hash(d->gris);
  if (!h) return std::nullopt;
  return PictureHash{*h, u64(d->ancho0) * d->alto0, *tam};
}

namespace {

// Disjoint sets of record positions; `tam` is up to date only at the roots.
struct UnionFind {
  std::vector<u64> padre, tam;
  explicit UnionFind(std::size_t n) : padre(n), tam(n, 1) {
    for (std::size_t i = 0; i < n; ++i) padre[i] = i;
  }
  u64 raiz(u64 a) {
    while (padre[a] != a) {
      padre[a] = padre[padre[a]];
      a = padre[a];
    }
    return a;
  }
  void unir(u64 a, u64 b) {
    a = raiz(a);
    b = raiz(b);
    if (a == b) return;
    // The smaller tree goes under the larger to keep paths short, so a root need not be the
    // earliest record of its set.
    if (tam[a] < tam[b]) std::swap(a, b);
    padre[b] = a;
    tam[a] += tam[b];
  }
};

}  // namespace

std::vector<PictureGroup> group_pictures(const std::vector<PictureHashRecord>& r) {
  UnionFind uf(r.size());
  std::unordered_map<u64, u64> primera;
  std::vector<std::pair<u64, u64>> unicos;  // hash, first position
  for (u64 i = 0; i < r.size(); ++i) {
    // Equal hashes are joined here, and only distinct ones enter the pairwise search: 1,000
    // identical pictures would otherwise make 499,500 pairs in each band.
    auto [it, nuevo] = primera.emplace(r[i].hash, i);
    if (nuevo) unicos.push_back({r[i].hash, i});
    else uf.unir(it->second, i);
  }
  // Four differing bits can touch at most four of the five bands, so two hashes within that
  // distance agree fully in at least one. Comparing only pairs that share a bucket therefore
  // misses none.
  for (unsigned b = 0; b < 5; ++b) {
    // The bands start at bits 0, 12, 25, 38 and 51, with widths 12, 13, 13, 13 and 13 that cover
    // all 64 bits.
    const unsigned inicio = 64 * b / 5, ancho = 64 * (b + 1) / 5 - inicio;
    const u64 mascara = (u64(1) << ancho) - 1;
    std::unordered_map<u64, std::vector<u64>> cubos;
    for (u64 k = 0; k < unicos.size(); ++k) cubos[(unicos[k].first >> inicio) & mascara].push_back(k);
    for (const auto& [clave, v] : cubos)
      for (std::size_t i = 0; i < v.size(); ++i)
        for (std::size_t j = i + 1; j < v.size(); ++j) {
          const auto& a = unicos[v[i]];
          const auto& c = unicos[v[j]];
          // The band only proposes a pair; the whole hash decides. Joining chains: if A is 4 bits
          // from B and B is 4 from C, all three form one set even when A and C are 8 apart.
          if (std::popcount(a.first ^ c.first) <= 4 && uf.raiz(a.second) != uf.raiz(c.second))
            uf.unir(a.second, c.second);
        }
  }
  std::unordered_map<u64, std::vector<u64>> conjuntos;
  // Roots in order of first appearance, so the result does not depend on the iteration order of
  // the hash map.
  std::vector<u64> raices;
  for (u64 i = 0; i < r.size(); ++i) {
    const u64 k = uf.raiz(i);
    auto& m = conjuntos[k];
    if (m.empty()) raices.push_back(k);
    m.push_back(i);
  }
  std::vector<PictureGroup> grupos;
  for (const u64 k : raices) {
    // One drive's part of a set at a time, in order of first appearance.
    std::vector<std::vector<u64>> partes;
    // The split comes after the joining, so two pictures on one drive stay together even if only a
    // picture on another drive linked them.
    for (const u64 i : conjuntos[k]) {
      auto p = std::find_if(partes.begin(), partes.end(),
                            [&](const std::vector<u64>& v) { return r[v.front()].lugar == r[i].lugar; });
      if (p == partes.end()) partes.push_back({i});
      else p->push_back(i);
    }
    for (auto& m : partes) {
      if (m.size() < 2) continue;
      // Best first by resolution, then size; the places decide before them.
      std::sort(m.begin(), m.end(), [&](u64 a, u64 b) {
        if (r[a].pixels != r[b].pixels) return r[a].pixels > r[b].pixels;
        if (r[a].size != r[b].size) return r[a].size > r[b].size;
        return r[a].indice < r[b].indice;
      });
      std::vector<CopyPlace> lugares;
      for (const u64 i : m) lugares.push_back({r[i].personal, r[i].resguardo});
      PictureGroup g;
      // The positions refer to `m`, as `lugares` was filled in its order. The first one is kept,
      // so its size is not added to what can be reclaimed.
      for (const std::size_t j : kept_then_offered(lugares)) {
        if (!g.members.empty()) g.reclaimable += r[m[j]].size;
        g.members.push_back(r[m[j]].indice);
      }
      if (g.members.size() >= 2) grupos.push_back(std::move(g));
    }
  }
  std::stable_sort(grupos.begin(), grupos.end(), [](const PictureGroup& a, const PictureGroup& b) {
    if (a.reclaimable != b.reclaimable) return a.reclaimable > b.reclaimable;
    return a.members.front() < b.members.front();
  });
  return grupos;
}

void similar_pictures_step(const corrida::FindingsInput& e, Trabajo& t) {
  const auto& c = e.walk.picture_files;
  auto& prog = e.progreso;
  if (c.empty()) return;
  escaneo::set_scan_phase(prog, "fotos", c.size());
  std::vector<u64> elegidos;
  for (u64 i = 0; i < c.size(); ++i)
    if (picture_extension(extension(c[i].ruta))) elegidos.push_back(i);
  const u64 cuenta = elegidos.size();
  // Spaces out the progress updates: every 25th picture for 5,000, each one below 400.
  const u64 paso = std::max<u64>(1, cuenta / 200);
  std::atomic<u64> hechos{0};
  // Each call writes only its own slot, so no lock is needed and the records come out in ascending
  // order whichever worker ends first.
  std::vector<std::optional<PictureHash>> resultados(elegidos.size());
  escaneo::for_each_index(elegidos.size(), [&](std::size_t k) {
    if (prog.cancel_requested.load(std::memory_order_relaxed)) return;
    resultados[k] = photo_perceptual_hash(c[elegidos[k]].ruta);
    const u64 n = hechos.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n % paso == 0 && n < cuenta) {
      prog.fase_hechos.store(n, std::memory_order_relaxed);
      prog.fase_total.store(cuenta, std::memory_order_relaxed);
    }
  });
  // A cancelled run leaves gaps in the results, so nothing is grouped or reported from it.
  if (prog.cancel_requested.load(std::memory_order_relaxed)) return;
  const auto personales = user_folder_paths();
  std::vector<std::string> raices;
  for (const auto& d : e.discos) {
    std::string r = escaneo::minusculas(d.raiz);
    r = std::string(win::trim_trailing_backslashes(r));
    raices.push_back(std::move(r));
  }
  std::vector<PictureHashRecord> registros;
  for (std::size_t k = 0; k < elegidos.size(); ++k)
    if (resultados[k]) {
      const std::string& ruta = c[elegidos[k]].ruta;
      const auto lugar = copy_place(ruta, personales);
      // The index stored is the one in the walk's list, not in `elegidos`, so group members can be
      // looked up in `c` directly.
      registros.push_back({elegidos[k], resultados[k]->hash, resultados[k]->pixels, resultados[k]->size, lugar.personal,
                           location_key(escaneo::minusculas(ruta), raices), lugar.resguardo});
    }
  resultados.clear();
  const auto grupos = group_pictures(registros);
  prog.fase_hechos.store(cuenta, std::memory_order_relaxed);
  prog.fase_total.store(cuenta, std::memory_order_relaxed);
  std::vector<corrida::Item> items;
  for (const auto& g : grupos) {
    const auto& guardada = c[g.members.front()];
    t.conservadas.agregar(escaneo::minusculas(guardada.ruta));
    // Filled at the first candidate of equal size and reused for the rest of the group. A failed
    // read leaves it empty, and empty content never counts as the same.
    std::optional<std::string> bytes_guardada;
    for (std::size_t k = 1; k < g.members.size(); ++k) {
      const auto& f = c[g.members[k]];
      corrida::Item it;
      it.ruta = f.ruta;
      it.bytes = f.bytes;
      it.local = f.local;
      it.modificado = f.modificado;
      // A byte-for-byte copy is named a copy, not a look-alike.
      bool igual = false;
      if (f.bytes == guardada.bytes) {
        if (!bytes_guardada) bytes_guardada = win::read_file_bytes(guardada.ruta).valor_o("");
        const auto otra = win::read_file_bytes(f.ruta);
        igual = otra.ok() && !bytes_guardada->empty() && *otra == *bytes_guardada;
      }
      // The note names the kept picture because make_finding sorts the items by size, which can
      // mix the groups.
      it.nota = (igual ? "Mismo contenido que " : "Parecida a ") + guardada.ruta;
      it.clase = 1;
      items.push_back(std::move(it));
    }
  }
  if (items.empty()) return;
  t.hallazgos.push_back(make_finding(
      "fotos_parecidas",
      make_finding_texts("Fotos parecidas",
                         "Fotos casi iguales: ráfagas, capturas repetidas o la misma foto guardada en otro tamaño. "
                         "De cada grupo se conserva la de mejor resolución. Mira la vista previa antes de decidir.",
                         "revisar", "papelera"),
      std::nullopt, std::nullopt, std::move(items)));
}

}  // namespace hallazgos
