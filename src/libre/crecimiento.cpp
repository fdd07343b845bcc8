#include "libre/crecimiento.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "corrida/archivos_lista.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace libre {

namespace {

std::string_view trim_separators(std::string_view s) { return win::trim_trailing_separators(s); }

std::string folder_key(std::string_view ruta) { return plataforma::to_lower_unicode(ruta); }

// One snapshot as key -> (path, bytes), in the order keys first appear; a
// repeated key keeps its first place and takes the later entry.
struct Tabla {
  std::vector<std::string> orden;
  std::unordered_map<std::string, CarpetaFoto> por_clave;
  // Keys with trailing separators trimmed, for the parent lookup: "C:\" is
  // the parent of "C:\Users", whose parent key reads "c:".
  std::set<std::string, std::less<>> recortadas;

  explicit Tabla(const std::vector<CarpetaFoto>& foto) {
    for (const auto& c : foto) {
      auto k = folder_key(c.ruta);
      auto [it, nueva] = por_clave.insert_or_assign(k, c);
      if (nueva) {
        recortadas.emplace(trim_separators(k));
        orden.push_back(std::move(k));
      }
    }
  }
  const CarpetaFoto* find(const std::string& k) const {
    auto it = por_clave.find(k);
    return it == por_clave.end() ? nullptr : &it->second;
  }
  bool holds_parent_of(const std::string& k) const {
    const auto padre = parent_folder_key(k);
    return !padre.empty() && recortadas.contains(trim_separators(padre));
  }
};

std::int64_t difference(std::uint64_t ahora, std::uint64_t antes) {
  // Two's-complement wrap gives the signed difference for any sizes a disk has.
  return static_cast<std::int64_t>(ahora - antes);
}

std::uint64_t magnitude(std::int64_t d) {
  return d < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
}

}  // namespace

std::string parent_folder_key(std::string_view clave) {
  clave = trim_separators(clave);
  const auto corte = clave.find_last_of("\\/");
  if (corte == std::string_view::npos) return {};
  return std::string(clave.substr(0, corte));
}

std::optional<std::vector<CarpetaFoto>> parse_drive_snapshots(std::string_view texto) {
  auto doc = lib::parse_json_strict(texto, {});
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<CarpetaFoto> out;
  out.reserve(doc->size());
  for (const auto& e : *doc) {
    auto campos = corrida::object_or_pair(e, "ruta", "bytes");
    if (!campos) return std::nullopt;
    const auto [ruta, bytes] = *campos;
    CarpetaFoto c;
    if (!ruta->is_string() || !corrida::read_json_u64(*bytes, c.bytes)) return std::nullopt;
    c.ruta = ruta->get<std::string>();
    out.push_back(std::move(c));
  }
  return out;
}

std::optional<std::vector<CarpetaFoto>> read_drive_snapshots(const std::string& carpeta_datos, std::uint64_t id) {
  const auto ruta = lib::join_path(lib::join_path(carpeta_datos, "fotos"), std::to_string(id) + ".json");
  auto texto = corrida::read_list_file_bounded(ruta, LECTURA_MAXIMA);
  if (!texto) return std::nullopt;
  return parse_drive_snapshots(*texto);
}

std::optional<FolderGrowth> folder_growth(const std::string& carpeta_datos,
                                          const std::vector<corrida::Registro>& analisis, std::uint64_t id) {
  auto actual = std::find_if(analisis.begin(), analisis.end(), [&](const corrida::Registro& r) { return r.id == id; });
  if (actual == analisis.end()) return std::nullopt;
  std::set<std::string> lugares;
  for (const auto& r : actual->raices) lugares.insert(folder_key(r.ruta));

  const corrida::Registro* base = nullptr;
  std::optional<std::vector<CarpetaFoto>> foto_base;
  for (const auto& r : analisis) {
    if (r.id >= id || r.cancelado) continue;
    if (std::none_of(r.raices.begin(), r.raices.end(),
                     [&](const corrida::RaizRegistro& x) { return lugares.contains(folder_key(x.ruta)); }))
      continue;
    if ((foto_base = read_drive_snapshots(carpeta_datos, r.id))) {
      base = &r;
      break;
    }
  }
  if (!base) return std::nullopt;
  auto foto_actual = read_drive_snapshots(carpeta_datos, id);
  if (!foto_actual) return std::nullopt;

  const Tabla antes(*foto_base), ahora(*foto_actual);
  std::vector<GrowthRow> filas;
  for (const auto& k : ahora.orden) {
    const auto& c = ahora.por_clave.at(k);
    if (const auto* b = antes.find(k)) {
      const auto d = difference(c.bytes, b->bytes);
      if (magnitude(d) >= CAMBIO_MINIMO) filas.push_back({c.ruta, b->bytes, c.bytes, d});
    } else if (c.bytes >= CARPETA_NUEVA && antes.holds_parent_of(k)) {
      filas.push_back({c.ruta, 0, c.bytes, difference(c.bytes, 0)});
    }
  }
  for (const auto& k : antes.orden) {
    const auto& b = antes.por_clave.at(k);
    if (ahora.find(k) || b.bytes < CARPETA_NUEVA || !ahora.holds_parent_of(k)) continue;
    filas.push_back({b.ruta, b.bytes, 0, difference(0, b.bytes)});
  }
  std::stable_sort(filas.begin(), filas.end(), [](const GrowthRow& a, const GrowthRow& b) {
    return magnitude(a.diferencia) > magnitude(b.diferencia);
  });
  if (filas.size() > FILAS_MAXIMAS) filas.resize(FILAS_MAXIMAS);
  return FolderGrowth{base->fecha, std::move(filas)};
}

nlohmann::ordered_json growth_json(const std::optional<FolderGrowth>& g) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  o["desde"] = g ? nlohmann::ordered_json(g->desde) : nlohmann::ordered_json(nullptr);
  nlohmann::ordered_json filas = nlohmann::ordered_json::array();
  if (g)
    for (const auto& f : g->cambios) {
      nlohmann::ordered_json r = nlohmann::ordered_json::object();
      r["ruta"] = f.ruta;
      r["antes"] = f.antes;
      r["ahora"] = f.ahora;
      r["diferencia"] = f.diferencia;
      filas.push_back(std::move(r));
    }
  o["cambios"] = std::move(filas);
  return o;
}

}  // namespace libre
