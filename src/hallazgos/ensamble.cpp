// The last stage of the run: what stays, in which order, under which ids,
// in which language.
#include <algorithm>
#include <utility>

#include "hallazgos/pasos.h"
#include "hallazgos/vistas.h"
#include "idioma/idioma.h"
#include "hallazgos/minusculas.h"
#include "reglas/detalles.h"
#include "win/ruta_windows.h"

namespace hallazgos {
namespace {

constexpr std::uint64_t MINIMO_LIBERADO = 1'048'576;

std::string sin_barras_finales(std::string s) { return std::string(win::trim_trailing_backslashes(s)); }

std::string_view recortado_vista(std::string_view s) {
  const auto blanco = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t a = 0, b = s.size();
  while (a < b && blanco(s[a])) ++a;
  while (b > a && blanco(s[b - 1])) --b;
  return s.substr(a, b - a);
}

std::string recortado(std::string_view s) { return std::string(recortado_vista(s)); }

void sumar(corrida::Hallazgo& h) {
  h.bytes = h.local = 0;
  for (const auto& i : h.items) {
    h.bytes += i.bytes;
    h.local += i.local;
  }
}

unsigned rango(const std::string& riesgo) { return riesgo == "seguro" ? 0 : riesgo == "revisar" ? 1 : 2; }

// `p` already lower case, trimmed, without trailing backslashes.
bool ignorada(const std::vector<std::string>& lista, bool amplio, std::string_view p) {
  for (const auto& e : lista) {
    if (p == e) return true;
    if (p.size() > e.size() && p.starts_with(e) && p[e.size()] == '\\') return true;
    if (amplio && e.size() > p.size() && e.starts_with(p) && e[p.size()] == '\\') return true;
  }
  return false;
}

std::string_view sin_barras_finales_vista(std::string_view v) { return win::trim_trailing_backslashes(v); }

}  // namespace

void CopiasConservadas::agregar(std::string ruta) { copias_.push_back(std::move(ruta)); }

void CopiasConservadas::ordenar() {
  std::sort(copias_.begin(), copias_.end());
  copias_.erase(std::unique(copias_.begin(), copias_.end()), copias_.end());
}

bool CopiasConservadas::contiene(std::string_view ruta) const {
  return std::binary_search(copias_.begin(), copias_.end(), ruta, std::less<>{});
}

bool CopiasConservadas::alguna_empieza_con(std::string_view prefijo) const {
  // Every text beginning with the prefix sorts at or right after it.
  const auto it = std::lower_bound(copias_.begin(), copias_.end(), prefijo, std::less<>{});
  return it != copias_.end() && std::string_view(*it).starts_with(prefijo);
}

bool path_is_ignored(const std::vector<std::string>& lista, bool amplio, std::string_view ruta) {
  return ignorada(lista, amplio, lower_path(sin_barras_finales_vista(recortado_vista(ruta))));
}

void kind_details_step(Trabajo& t) {
  for (auto& h : t.hallazgos) {
    for (const auto& d : reglas::finding_kind_details()) {
      if (h.regla != d.id) continue;
      h.grupo = d.grupo;
      h.detalle = d.detalle;
      break;
    }
  }
}

void final_assembly(std::vector<corrida::Hallazgo>& lista, CopiasConservadas& conservadas,
                    const corrida::Pospuestos& pospuestos, const std::vector<std::string>& ignorar,
                    std::uint64_t ahora) {
  conservadas.ordenar();
  std::vector<std::string> ignoradas;
  for (const auto& e : ignorar) {
    std::string x = lower_path(sin_barras_finales(recortado(e)));
    if (!x.empty()) ignoradas.push_back(std::move(x));
  }
  std::size_t total = 0, bytes = 0;
  for (const auto& h : lista) {
    total += h.items.size();
    for (const auto& i : h.items) bytes += i.ruta.size();
  }
  RutasVistas vistas(total, bytes);
  std::string l, clave, carpeta;  // buffers for every item's lower-cased path, postponed key and folder form
  for (auto& h : lista) {
    // Archiving moves a whole folder away too, ignored folders inside it included.
    const bool amplio = h.accion == "nube" || h.accion == "mover" || h.accion == "papelera" || h.accion == "archivar";
    // Whether some postponed key belongs to this finding's rule at all.
    clave.assign(h.regla).append("|");
    const auto primera = pospuestos.lower_bound(clave);
    const bool con_pospuestos = primera != pospuestos.end() && primera->first.starts_with(clave);
    // The items that stay move up in place, in their order.
    auto& items = h.items;
    std::size_t quedan = 0;
    for (std::size_t k = 0; k < items.size(); ++k) {
      corrida::Item& i = items[k];
      lower_path_into(i.ruta, l);
      if (!conservadas.vacia()) {
        carpeta.assign(sin_barras_finales_vista(l)).append("\\");
        if (conservadas.alguna_empieza_con(carpeta) || conservadas.contiene(l)) continue;
      }
      // Lower-casing does not touch spaces or backslashes: trimming after it
      // gives the ignored-folder form of the path.
      const bool fuera =
          !ignoradas.empty() && ignorada(ignoradas, amplio, sin_barras_finales_vista(recortado_vista(l)));
      // An ignored path still counts as seen: its repeats go too.
      if (!vistas.agregar(l) || fuera) continue;
      // The key is the one the postpone command stores: the path as offered,
      // byte for byte.
      if (con_pospuestos) {
        clave.assign(h.regla).append("|").append(i.ruta);
        const auto p = pospuestos.find(clave);
        if (p != pospuestos.end() && p->second > ahora) {
          i.hasta = p->second;
          h.pospuestos.push_back(std::move(i));
          continue;
        }
      }
      if (quedan != k) items[quedan] = std::move(i);
      ++quedan;
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(quedan), items.end());
    sumar(h);
  }

  std::erase_if(lista, [](const corrida::Hallazgo& h) {
    if (!h.pospuestos.empty()) return false;
    return h.items.empty() || (h.bytes < MINIMO_LIBERADO && h.regla != "componentes" && h.regla != "vacias");
  });
  std::stable_sort(lista.begin(), lista.end(), [](const corrida::Hallazgo& a, const corrida::Hallazgo& b) {
    const unsigned ra = rango(a.riesgo), rb = rango(b.riesgo);
    return ra != rb ? ra < rb : a.local > b.local;
  });
  for (std::size_t i = 0; i < lista.size(); ++i) lista[i].id = "h" + std::to_string(i);
}

}  // namespace hallazgos
