/*
 * Turns a scanned folder tree into a JSON list of large folders, each marked with where a second
 * copy lies. Candidates come from two passes, one walking down to the personal folders and one
 * over the first level of the roots off the system drive, and are then reduced to one entry per
 * node. An index of same-named folders is filled next, limited to the candidates' names. Grading
 * tries the cloud roots, then Google Drive, then the index, and stops at the first that fits.
 * Paths are compared as lower-case keys without trailing backslashes, so both sides of a
 * comparison must be in that form.
 */
#include "riesgo/riesgo.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "corrida/ultimo.h"
#include "escaneo/paralelo.h"
#include "lib/ascii.h"
#include "plataforma/texto.h"

namespace riesgo {
namespace {

using escaneo::FolderTreeNode;
using escaneo::SIN_PADRE;

constexpr std::uint64_t MiB = 1048576;
// Has to stay below 90% of the smallest candidate floor, or the index would miss copies that
// es_copia accepts. The smallest floor is PISO_PERSONAL, 200 MiB, whose smallest accepted copy is
// about 180 MiB.
constexpr std::uint64_t PISO_INDICE = 100 * MiB;
constexpr std::uint64_t PISO_SUBCARPETA = 500 * MiB;
constexpr std::uint64_t PISO_PERSONAL = 200 * MiB;
constexpr std::uint64_t PISO_PRIMER_NIVEL = 1024 * MiB;

// Compared with whole lower-case names, so an entry with a capital would never match, and "steam"
// does not exclude "steam backup". The array size must follow the number of entries.
constexpr std::array<std::string_view, 22> NUNCA{"amd",
                                                 "efi",
                                                 "boot",
                                                 "steam",
                                                 "intel",
                                                 "nvidia",
                                                 "windows",
                                                 "drivers",
                                                 "recovery",
                                                 "msocache",
                                                 "perflogs",
                                                 "xboxgames",
                                                 "gog games",
                                                 "found.000",
                                                 "epic games",
                                                 "lost+found",
                                                 "windowsapps",
                                                 "programdata",
                                                 "steamlibrary",
                                                 "program files",
                                                 "program files (x86)",
                                                 "system volume information"};

std::string_view sin_barras(std::string_view s) {
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  return s;
}

// Both "C:\" and "C:" become "c:", so a drive root can be tested as a prefix that is followed by a
// backslash.
std::string clave(std::string_view ruta) { return plataforma::to_lower_unicode(sin_barras(ruta)); }

// Expects a name already in lower case; the caller converts it.
bool excluida(const std::string& minusculas) {
  if (minusculas.starts_with('$') || minusculas.starts_with('.') || minusculas.starts_with("quorvane - ")) return true;
  return std::find(NUNCA.begin(), NUNCA.end(), minusculas) != NUNCA.end();
}

// The root a node lies under; SIN_PADRE for a chain that is broken or loops.
std::uint32_t raiz_de(const std::vector<FolderTreeNode>& arbol, std::uint32_t id) {
  // A chain without a loop cannot take more steps than there are nodes, so the step limit ends a
  // cycle. A parent id outside the tree ends the loop as well.
  for (std::size_t saltos = 0; id < arbol.size() && saltos <= arbol.size(); ++saltos) {
    if (arbol[id].padre == SIN_PADRE) return id;
    id = arbol[id].padre;
  }
  return SIN_PADRE;
}

// Accepts sizes within about 10% either way: for 1000 bytes, t is 100 and the range is 900 to
// 1100. The 128-bit type is needed because 11 * t can exceed 64 bits for a very large folder.
bool es_copia(std::uint64_t otro, std::uint64_t tam) {
  const unsigned __int128 t = tam / 10;
  return otro >= 9 * t && otro <= 11 * t;
}

// A node together with the analysed root it was found under; the root is kept so that grading can
// reject a same-named folder on that same root.
struct Candidato {
  std::uint32_t id;
  std::uint32_t raiz;
};

}  // namespace

nlohmann::ordered_json build_risk_report(const std::vector<FolderTreeNode>& arbol,
                                         const std::vector<std::uint32_t>& raices, const Exterior& fuera) {
  auto analizados = nlohmann::ordered_json::array();
  std::vector<std::string> claves_raiz;  // trimmed, lower case
  std::vector<std::uint32_t> validas;
  for (auto r : raices) {
    // An id outside the tree is dropped here, which keeps validas and claves_raiz the same length;
    // the loops below use one index for both.
    if (r >= arbol.size()) continue;
    const auto ruta = corrida::node_path(arbol, r);
    analizados.push_back(ruta);
    claves_raiz.push_back(clave(ruta));
    validas.push_back(r);
  }

  std::vector<Candidato> candidatos;
  auto hijo_valido = [&](std::uint32_t h) { return h < arbol.size(); };
  for (const auto& personal : fuera.personales) {
    const auto buscada = clave(personal);
    for (std::size_t k = 0; k < validas.size(); ++k) {
      const auto& base = claves_raiz[k];
      // The prefix must end at a path separator or at the end of the path. Root "d:\foto" holds
      // "d:\foto\2020" but not "d:\fotos".
      if (!buscada.starts_with(base) || (buscada.size() != base.size() && buscada[base.size()] != '\\')) continue;
      std::uint32_t nodo = validas[k];
      std::string_view resto = std::string_view(buscada).substr(base.size());
      bool hallada = true;
      while (hallada && !resto.empty()) {
        const auto corte = resto.find('\\');
        const auto parte = resto.substr(0, corte);
        resto = corte == std::string_view::npos ? std::string_view() : resto.substr(corte + 1);
        if (parte.empty()) continue;
        hallada = false;
        for (auto h : arbol[nodo].hijos)
          if (hijo_valido(h) && plataforma::to_lower_unicode(arbol[h].nombre) == parte) {
            nodo = h;
            hallada = true;
            break;
          }
      }
      // Large subfolders replace their parent. With children of 600 and 300 MiB, just the 600 MiB
      // one is listed; with no child at the floor, the personal folder itself is listed if it
      // reaches 200 MiB. Children whose names start with a dot do not count here.
      if (hallada) {
        bool con_grandes = false;
        for (auto h : arbol[nodo].hijos)
          if (hijo_valido(h) && arbol[h].tam >= PISO_SUBCARPETA && !arbol[h].nombre.starts_with('.')) {
            candidatos.push_back({h, validas[k]});
            con_grandes = true;
          }
        if (!con_grandes && arbol[nodo].tam >= PISO_PERSONAL) candidatos.push_back({nodo, validas[k]});
      }
      break;  // only the first root that holds the path is searched
    }
  }

  const auto sistema = sin_barras(fuera.unidad_sistema);
  for (std::size_t k = 0; k < validas.size(); ++k) {
    // The system drive contributes candidates through the personal folders alone. Trimming both
    // sides lets "C:\" match "c:".
    if (lib::ascii_equal_ignore_case(sin_barras(arbol[validas[k]].nombre), sistema)) continue;
    for (auto h : arbol[validas[k]].hijos)
      if (hijo_valido(h) && arbol[h].tam >= PISO_PRIMER_NIVEL &&
          !excluida(plataforma::to_lower_unicode(arbol[h].nombre)))
        candidatos.push_back({h, validas[k]});
  }

  // A personal folder's child can also be a first-level folder and so be added twice. std::unique
  // removes neighbours only, hence the sort by id, which also sets the order for ties in the final
  // list.
  std::stable_sort(candidatos.begin(), candidatos.end(),
                   [](const Candidato& a, const Candidato& b) { return a.id < b.id; });
  candidatos.erase(std::unique(candidatos.begin(), candidatos.end(),
                               [](const Candidato& a, const Candidato& b) { return a.id == b.id; }),
                   candidatos.end());

  // Same-named folders of at least 100 MiB, in node order. Only candidates'
  // names are ever looked up, so only those names are kept: a tree of
  // millions of folders has hundreds of thousands over the floor, and the
  // held-result lock is held for this pass.
  // The pass runs on the data-parallel pool in slices, each slice's finds
  // appended in slice order, so every list stays in node order.
  using Lista = std::vector<std::uint32_t>;
  std::unordered_map<std::string, Lista> por_nombre;
  // Every key must exist before the parallel pass. That pass only looks names up and keeps
  // pointers to the lists, which stay valid because nothing is inserted or erased meanwhile.
  for (const auto& c : candidatos) por_nombre.try_emplace(plataforma::to_lower_unicode(arbol[c.id].nombre));
  constexpr std::size_t TAJADA = 65536;
  // Rounds up, so 65536 nodes make one slice, 65537 make two and an empty tree makes none.
  std::vector<std::vector<std::pair<Lista*, std::uint32_t>>> hallados((arbol.size() + TAJADA - 1) / TAJADA);
  // Each call writes to its own hallados[k] alone, so the slices need no lock; the shared lists
  // are filled afterwards on one thread.
  escaneo::for_each_index(hallados.size(), [&](std::size_t k) {
    const auto fin = std::min(arbol.size(), (k + 1) * TAJADA);
    for (auto i = k * TAJADA; i < fin; ++i)
      if (arbol[i].tam >= PISO_INDICE && arbol[i].padre != SIN_PADRE)
        if (auto it = por_nombre.find(plataforma::to_lower_unicode(arbol[i].nombre)); it != por_nombre.end())
          hallados[k].emplace_back(&it->second, static_cast<std::uint32_t>(i));
  });
  for (const auto& tajada : hallados)
    for (const auto& [lista, i] : tajada) lista->push_back(i);

  std::vector<std::string> claves_drive;
  // The closing backslash keeps "d:\foto\" from covering "d:\fotos\". The candidate's key gets one
  // too, so a backed-up folder matches itself.
  for (const auto& d : fuera.google_drive) claves_drive.push_back(clave(d) + "\\");

  struct Fila {
    nlohmann::ordered_json json;
    std::uint64_t local;
  };
  std::vector<Fila> filas;
  for (const auto& c : candidatos) {
    const auto& n = arbol[c.id];
    const auto ruta = corrida::node_path(arbol, c.id);
    const auto nube = clave(ruta) + "\\";
    std::string copia = "ninguna";
    nlohmann::ordered_json donde = nullptr;
    // The prefixes are used as given, so they must already be in lower case to match this key.
    for (const auto& r : fuera.nubes)
      if (nube.starts_with(r.prefijo)) {
        copia = "nube";
        donde = r.nombre;
        break;
      }
    if (copia == "ninguna")
      for (const auto& d : claves_drive)
        if (nube.starts_with(d)) {
          copia = "nube";
          donde = "Google Drive";
          break;
        }
    if (copia == "ninguna")
      if (auto it = por_nombre.find(plataforma::to_lower_unicode(n.nombre)); it != por_nombre.end())
        for (auto otro : it->second) {
          const auto r = raiz_de(arbol, otro);
          // The candidate is in its own list, and the root test drops it along with copies on the
          // same root. The first match in node order wins; a 2000 MiB folder accepts one of
          // roughly 1800 to 2200 MiB.
          if (r == SIN_PADRE || r == c.raiz || !es_copia(arbol[otro].tam, n.tam)) continue;
          copia = "otro_disco";
          donde = corrida::node_path(arbol, otro);
          break;
        }
    nlohmann::ordered_json fila = {{"ruta", ruta},   {"nombre", n.nombre}, {"raiz", corrida::node_path(arbol, c.raiz)},
                                   {"bytes", n.tam}, {"local", n.local},   {"copia", copia},
                                   {"donde", donde}, {"nuevo", n.reciente}};
    filas.push_back({std::move(fila), n.local});
  }
  // The floors above test `tam`, while the order uses `local`; equal values stay in node order.
  std::stable_sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.local > b.local; });

  auto carpetas = nlohmann::ordered_json::array();
  for (auto& f : filas) carpetas.push_back(std::move(f.json));
  return {{"carpetas", std::move(carpetas)}, {"analizados", std::move(analizados)}};
}

}  // namespace riesgo
