#include "corrida/libre.h"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "corrida/archivos_lista.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "escaneo/traza.h"
#include "win/archivos.h"
#include "win/errores.h"

namespace corrida {

namespace {

std::mutex& history_lock() {
  static std::mutex m;
  return m;
}

std::string path_of(const std::string& carpeta_datos) { return lib::join_path(carpeta_datos, "libre.json"); }

// An object with fecha and discos (other keys ignored: the file outlives
// program versions) or the two-element array in that order.
std::optional<Muestra> parse_sample(const nlohmann::json& m) {
  auto campos = object_or_pair(m, "fecha", "discos");
  if (!campos) return std::nullopt;
  const auto [fecha, discos] = *campos;
  Muestra s;
  if (!read_json_u64(*fecha, s.fecha) || !discos->is_array()) return std::nullopt;
  for (const auto& d : *discos) {
    if (!d.is_array() || d.size() != 3 || !d[0].is_string()) return std::nullopt;
    std::uint64_t total = 0, libre = 0;
    if (!read_json_u64(d[1], total) || !read_json_u64(d[2], libre)) return std::nullopt;
    s.discos.emplace_back(d[0].get<std::string>(), total, libre);
  }
  return s;
}

// The samples that still read, when the file is a list but some are damaged.
std::vector<Muestra> salvage_samples(std::string_view texto) {
  std::vector<Muestra> out;
  auto doc = lib::parse_json_strict(texto, {});
  if (!doc || !doc->is_array()) return out;
  for (const auto& m : *doc)
    if (auto s = parse_sample(m)) out.push_back(std::move(*s));
  return out;
}

}  // namespace

std::optional<std::vector<Muestra>> parse_free_space_history(std::string_view texto) {
  auto doc = lib::parse_json_strict(texto, {});
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<Muestra> out;
  out.reserve(doc->size());
  for (const auto& m : *doc) {
    auto s = parse_sample(m);
    if (!s) return std::nullopt;
    out.push_back(std::move(*s));
  }
  return out;
}

std::string format_free_space_history(const std::vector<Muestra>& muestras) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& m : muestras) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["fecha"] = m.fecha;
    nlohmann::ordered_json d = nlohmann::ordered_json::array();
    for (const auto& [letra, total, libre] : m.discos) d.push_back({letra, total, libre});
    o["discos"] = std::move(d);
    a.push_back(std::move(o));
  }
  return a.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<Muestra> read_free_space_history(const std::string& carpeta_datos) {
  // 3,000 samples of 26 drives stay far below; a larger file is not ours to load.
  auto t = read_list_file_bounded(path_of(carpeta_datos), LECTURA_MAXIMA_LIBRE);
  if (!t) return {};
  return parse_free_space_history(*t).value_or(std::vector<Muestra>{});
}

void record_free_space_history(const std::string& carpeta_datos, const std::vector<plataforma::Disco>& discos) {
  const std::uint64_t ahora = lib::unix_seconds_now();
  std::lock_guard g(history_lock());
  const auto ruta = path_of(carpeta_datos);
  std::vector<Muestra> muestras;
  bool apartar = false;
  auto t = read_list_file(ruta);
  if (t.estado == Lectura::ilegible) {
    // It may hold two years of samples: leave it as it is and add nothing.
    trace_line("libre", ruta + " no se pudo leer (" + win::format_os_error(t.error) + "): no se reemplaza");
    return;
  }
  if (t.estado == Lectura::leido) {
    if (auto l = parse_free_space_history(t.texto)) {
      muestras = std::move(*l);
    } else {
      apartar = true;
      muestras = salvage_samples(t.texto);
    }
  }
  std::erase_if(muestras, [&](const Muestra& m) { return m.fecha > ahora; });
  if (!muestras.empty() && ahora - muestras.back().fecha < SEIS_HORAS) return;
  Muestra nueva{ahora, {}};
  for (const auto& d : discos)
    if (d.clase == "fijo" && d.total != 0) nueva.discos.emplace_back(d.letra, d.total, d.libre);
  if (nueva.discos.empty()) return;
  // The forecast needs the old samples: a file we could not use is moved
  // aside (never overwritten), and stays untouched when it cannot be moved.
  if (apartar && !set_damaged_aside("libre", ruta, "no es una lista de muestras")) return;
  muestras.push_back(std::move(nueva));
  std::erase_if(muestras, [&](const Muestra& m) { return ahora - m.fecha >= DOS_ANOS; });
  if (muestras.size() > MAX_MUESTRAS) muestras.erase(muestras.begin(), muestras.end() - MAX_MUESTRAS);
  write_list_file(ruta, format_free_space_history(muestras));
}

}  // namespace corrida
