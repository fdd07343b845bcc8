// Models held twice: by the digest in their file names, then by samples.
#include <tbb/parallel_for.h>

#include <map>
#include <unordered_map>

#include "lib/blake3.h"
#include "modelos_ia/modelos.h"

namespace modelos_ia {
namespace {

constexpr std::uint64_t MUESTRA = 262'144;

std::string texto_de(const ModelEntry& e) { return e.app + " \u00B7 " + e.model; }

bool leer_exacto(win::Archivo& f, std::uint64_t desde, char* datos, std::size_t tam) {
  std::size_t hecho = 0;
  while (hecho < tam) {
    auto n = f.read_at(desde + hecho, datos + hecho, tam - hecho);
    if (!n || *n == 0) return false;
    hecho += *n;
  }
  return true;
}

std::optional<win::Archivo> abrir(const std::string& ruta) {
  // No recall: an online-only copy is never fetched just to compare it.
  auto f = win::Archivo::CreateFileW(ruta, win::kGenericRead, win::kOpenExisting, win::kFileFlagOpenNoRecall);
  if (!f) return std::nullopt;
  return std::move(*f);
}

// The three samples same_file_samples compares, as one digest: files of one
// size cut their samples alike, so equal digests stand for equal samples.
std::optional<lib::Blake3Digest> huella_de_muestras(const std::string& ruta, std::uint64_t s) {
  auto f = abrir(ruta);
  if (!f) return std::nullopt;
  const std::uint64_t desdes[] = {0, s / 2, s < MUESTRA ? 0 : s - MUESTRA};
  std::string x(MUESTRA, '\0');
  lib::Blake3 h;
  for (const auto d : desdes) {
    const std::size_t n = d < s ? static_cast<std::size_t>(std::min(MUESTRA, s - d)) : 0;
    if (!leer_exacto(*f, d, x.data(), n)) return std::nullopt;
    h.update(x.data(), n);
  }
  return h.finalize();
}

}  // namespace

bool same_file_samples(win::Archivo& a, win::Archivo& b, std::uint64_t s) {
  const std::uint64_t desdes[] = {0, s / 2, s < MUESTRA ? 0 : s - MUESTRA};
  std::string x(MUESTRA, '\0'), y(MUESTRA, '\0');
  for (const auto d : desdes) {
    const std::size_t n = d < s ? static_cast<std::size_t>(std::min(MUESTRA, s - d)) : 0;
    if (!leer_exacto(a, d, x.data(), n) || !leer_exacto(b, d, y.data(), n)) return false;
    if (x.compare(0, n, y, 0, n) != 0) return false;
  }
  return true;
}

void mark_same_models(std::vector<ModelEntry>& e) {
  std::unordered_map<std::string, std::size_t> hashes;
  for (std::size_t i = 0; i < e.size(); ++i)
    for (const auto& h : e[i].weight_hashes) {
      auto [it, nuevo] = hashes.try_emplace(h, i);
      if (!nuevo && it->second != i && !e[i].same_as) e[i].same_as = texto_de(e[it->second]);
    }

  std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::string>>> grupos;
  for (std::size_t i = 0; i < e.size(); ++i)
    for (const auto& b : e[i].big_files) grupos[b.size].push_back({i, b.path});
  // Each file of a size shared by two is read once, files side by side,
  // rather than once for every pair.
  struct Pedido {
    std::uint64_t tam;
    const std::string* ruta;
  };
  std::vector<Pedido> pedidos;
  for (const auto& [tam, g] : grupos)
    if (g.size() > 1)
      for (const auto& [i, ruta] : g) pedidos.push_back({tam, &ruta});
  std::vector<std::optional<lib::Blake3Digest>> huellas(pedidos.size());
  tbb::parallel_for(std::size_t{0}, pedidos.size(),
                    [&](std::size_t k) { huellas[k] = huella_de_muestras(*pedidos[k].ruta, pedidos[k].tam); });
  std::size_t base = 0;
  for (const auto& [tam, g] : grupos) {
    if (g.size() < 2) continue;
    const auto* h = huellas.data() + base;
    base += g.size();
    for (std::size_t a = 1; a < g.size(); ++a) {
      if (e[g[a].first].same_as) continue;
      for (std::size_t b = 0; b < a; ++b) {
        if (g[b].first == g[a].first) continue;
        if (!h[a]) continue;
        if (!h[b]) continue;
        const bool iguales = *h[a] == *h[b];
        if (iguales) {
          e[g[a].first].same_as = texto_de(e[g[b].first]);
          break;
        }
      }
    }
  }
}

}  // namespace modelos_ia
