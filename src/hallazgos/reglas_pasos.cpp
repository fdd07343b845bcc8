// Findings of the catalogue's rules: location rules, folder rules, file rules.
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "hallazgos/hallazgo.h"
#include "hallazgos/pasos.h"
#include "hallazgos/minusculas.h"
#include "win/archivos.h"

namespace hallazgos {
namespace {

// 10 MiB, a floor under the catalogue: a location rule with a smaller `bytes_min` is still held to
// this total.
constexpr std::uint64_t UMBRAL_UBICACION = 10'485'760;

// `l`: room for the lower-cased path, kept from one call to the next.
bool cubierta(const std::vector<std::string>& cubiertas, std::string_view ruta, std::string& l) {
  // With nothing covered, the lower-casing is saved for every path.
  if (cubiertas.empty()) return false;
  lower_path_into(ruta, l);
  // A plain text prefix test in which only the path is lower-cased, so the covered folders must
  // already be in lower case.
  return std::any_of(cubiertas.begin(), cubiertas.end(), [&](const std::string& c) { return l.starts_with(c); });
}

// Groups keyed by (rule, cloud root) in the order first met, so the findings
// come out in a stable order.
class Grupos {
 public:
  // The key stores the cloud root plus one, leaving 0 for "no cloud": root 0 becomes 1 and stays
  // apart from local matches. The returned reference holds until a later call adds a group, since
  // `orden_` may then move its elements.
  std::vector<corrida::Item>& de(std::size_t regla, std::optional<std::size_t> nube) {
    const auto clave = std::make_pair(regla, nube ? *nube + 1 : 0);
    auto [it, nuevo] = indice_.try_emplace(clave, orden_.size());
    if (nuevo) orden_.push_back({regla, nube, {}});
    return orden_[it->second].items;
  }
  struct Grupo {
    std::size_t regla;
    std::optional<std::size_t> nube;
    std::vector<corrida::Item> items;
  };
  std::vector<Grupo>& todos() { return orden_; }

 private:
  std::map<std::pair<std::size_t, std::size_t>, std::size_t> indice_;
  std::vector<Grupo> orden_;
};

// An index beyond the known cloud roots is treated like no cloud at all.
std::optional<std::string> contexto_nube(const corrida::FindingsInput& e, std::optional<std::size_t> nube) {
  if (!nube || *nube >= e.nubes.size()) return std::nullopt;
  return "En " + e.nubes[*nube].nombre;
}

}  // namespace

std::uint64_t folder_time(std::string_view ruta) {
  const auto info = win::GetFileInformation(ruta, false);
  if (!info) return 0;
  const win::FileTime t = std::max(info->creado, info->escrito);
  // File times count 100-nanosecond ticks, 10,000,000 to the second: 25,000,000 ticks past the
  // Unix epoch give 2. Earlier times give 0, as the unsigned subtraction would wrap.
  return t <= win::kFiletimeUnixEpoch ? 0 : (t - win::kFiletimeUnixEpoch) / 10'000'000;
}

void rule_folder_step(const corrida::FindingsInput& e, Trabajo& t) {
  const auto& ubicaciones = e.reglas.ubicaciones;
  // The two lists are matched by position, and the loop stops at the end of the shorter one.
  for (std::size_t i = 0; i < ubicaciones.size() && i < e.lugares.size(); ++i) {
    const auto& r = e.lugares[i];
    // Done before the threshold test, so a location too small to be reported still keeps its
    // folders out of the folder and file rules.
    t.cubiertas.insert(t.cubiertas.end(), r.places.begin(), r.places.end());
    std::uint64_t suma = 0;
    for (const auto& it : r.items) suma += it.bytes;
    if (suma < std::max(ubicaciones[i].bytes_min, UMBRAL_UBICACION)) continue;
    t.hallazgos.push_back(make_finding(ubicaciones[i].id, ubicaciones[i].textos, std::nullopt, std::nullopt, r.items));
  }

  Grupos grupos;
  std::string l;
  for (const auto& c : e.walk.folder_rule_matches) {
    if (c.rule >= e.reglas.carpetas.size() || c.node >= e.walk.arbol.size()) continue;
    if (cubierta(t.cubiertas, c.path, l)) continue;
    const auto& regla = e.reglas.carpetas[c.rule];
    const auto& nodo = e.walk.arbol[c.node];
    // The minimum of 1 keeps empty folders out even when the rule sets no size.
    if (nodo.tam < std::max<std::uint64_t>(regla.bytes_min, 1)) continue;
    if (nodo.reciente != 0) {
      // A time in the future counts as age 0 rather than wrapping to a huge one. With `dias_min`
      // 30 the folder must be at least 2,592,000 seconds old; one with no known time skips this
      // test.
      const std::uint64_t edad = t.ahora > nodo.reciente ? t.ahora - nodo.reciente : 0;
      if (edad < regla.dias_min * 86'400) continue;
    }
    corrida::Item& item = grupos.de(c.rule, c.cloud_root).emplace_back();
    item.ruta = c.path;
    item.bytes = nodo.tam;
    item.local = nodo.local;
    // The disk is asked only when the walk recorded no time for the folder.
    item.modificado = nodo.reciente != 0 ? nodo.reciente : folder_time(c.path);
    item.nota = std::to_string(nodo.archivos) + " archivos";
    item.clase = 2;
  }
  for (auto& g : grupos.todos()) {
    const auto& regla = e.reglas.carpetas[g.regla];
    auto contexto = contexto_nube(e, g.nube);
    // Decided before `contexto` is moved from below; the cloud note goes only with groups that
    // have a cloud context.
    const std::optional<std::string> nota = contexto ? regla.textos.nota_nube : std::nullopt;
    t.hallazgos.push_back(make_finding(regla.id, regla.textos, std::move(contexto), nota, std::move(g.items)));
  }
}

// Relies on `rule_folder_step` having filled `t.cubiertas`; run earlier, it would also list files
// inside covered folders. Unlike the folder rules, it applies no size or age test of its own to
// the matches.
void rule_file_step(const corrida::FindingsInput& e, Trabajo& t) {
  Grupos grupos;
  std::string l;
  for (const auto& c : e.walk.file_rule_matches) {
    if (c.rule >= e.reglas.archivos.size()) continue;
    if (cubierta(t.cubiertas, c.file.ruta, l)) continue;
    corrida::Item& item = grupos.de(c.rule, c.cloud_root).emplace_back();
    item.ruta = c.file.ruta;
    item.bytes = c.file.bytes;
    item.local = c.file.local;
    item.modificado = c.file.modificado;
    item.clase = 1;
  }
  for (auto& g : grupos.todos()) {
    const auto& regla = e.reglas.archivos[g.regla];
    t.hallazgos.push_back(
        make_finding(regla.id, regla.textos, contexto_nube(e, g.nube), std::nullopt, std::move(g.items)));
  }
}

}  // namespace hallazgos
