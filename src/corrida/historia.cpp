#include "corrida/historia.h"

#include <algorithm>
#include <array>
#include <span>

#include <nlohmann/json.hpp>

#include "corrida/archivos_lista.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "lib/traza.h"
#include "win/bloqueo.h"
#include "win/errores.h"

namespace corrida {

namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Nesting beyond the limit is refused before the parser builds anything.
bool nesting_within(std::string_view t, std::size_t limite) {
  std::size_t nivel = 0;
  bool cadena = false, escape = false;
  for (char c : t) {
    if (cadena) {
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') cadena = false;
    } else if (c == '"') {
      cadena = true;
    } else if (c == '[' || c == '{') {
      if (++nivel > limite) return false;
    } else if ((c == ']' || c == '}') && nivel > 0) {
      --nivel;
    }
  }
  return true;
}

struct Fallo {
  std::string motivo;
};

std::uint64_t as_u64(const json& j, const char* clave) {
  if (!j.is_number_unsigned()) throw Fallo{std::string(clave) + ": not an unsigned integer"};
  return j.get<std::uint64_t>();
}
std::string as_text(const json& j, const char* clave) {
  if (!j.is_string()) throw Fallo{std::string(clave) + ": not a string"};
  return j.get<std::string>();
}

// Calls f(index, value) for every key of `claves`, whether the record is an
// object (any order, unknown keys skipped, each key exactly once) or an
// array of exactly its values in key order.
template <std::size_t N, class F>
void fields(const json& j, const std::array<const char*, N>& claves, const char* que, F&& f) {
  if (j.is_array()) {
    if (j.size() != N) throw Fallo{std::string(que) + ": wrong number of values"};
    for (std::size_t i = 0; i < N; ++i) f(i, j[i]);
    return;
  }
  if (!j.is_object()) throw Fallo{std::string(que) + ": not a record"};
  std::array<bool, N> visto{};
  for (const auto& [k, v] : j.items()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (k == claves[i]) {
        if (visto[i]) throw Fallo{std::string(que) + ": " + k + " given twice"};
        visto[i] = true;
        f(i, v);
        break;
      }
    }
  }
  for (std::size_t i = 0; i < N; ++i)
    if (!visto[i]) throw Fallo{std::string(que) + ": " + claves[i] + " missing"};
}

template <class T, class F>
std::vector<T> list_of(const json& j, const char* clave, F&& uno) {
  if (!j.is_array()) throw Fallo{std::string(clave) + ": not a list"};
  std::vector<T> out;
  out.reserve(j.size());
  for (const auto& e : j) out.push_back(uno(e));
  return out;
}

constexpr std::array<const char*, 3> CLAVES_RAIZ{"ruta", "bytes", "archivos"};
constexpr std::array<const char*, 5> CLAVES_CAT{"regla", "titulo", "riesgo", "local", "cantidad"};
constexpr std::array<const char*, 4> CLAVES_DISCO{"letra", "etiqueta", "total", "libre"};
constexpr std::array<const char*, 14> CLAVES_REGISTRO{"id",       "fecha",   "segundos",   "raices",  "excluidas",
                                                      "archivos", "bytes",   "carpetas",   "errores", "cancelado",
                                                      "seguro",   "revisar", "categorias", "discos"};

corrida::RaizRegistro read_root(const json& j) {
  corrida::RaizRegistro r;
  fields(j, CLAVES_RAIZ, "raices", [&](std::size_t i, const json& v) {
    switch (i) {
      case 0:
        r.ruta = as_text(v, "ruta");
        break;
      case 1:
        r.bytes = as_u64(v, "bytes");
        break;
      default:
        r.archivos = as_u64(v, "archivos");
        break;
    }
  });
  return r;
}

corrida::CatRegistro read_category(const json& j) {
  corrida::CatRegistro c;
  fields(j, CLAVES_CAT, "categorias", [&](std::size_t i, const json& v) {
    switch (i) {
      case 0:
        c.regla = as_text(v, "regla");
        break;
      case 1:
        c.titulo = as_text(v, "titulo");
        break;
      case 2:
        c.riesgo = as_text(v, "riesgo");
        break;
      case 3:
        c.local = as_u64(v, "local");
        break;
      default:
        c.cantidad = as_u64(v, "cantidad");
        break;
    }
  });
  return c;
}

corrida::DiscoRegistro read_drive(const json& j) {
  corrida::DiscoRegistro d;
  fields(j, CLAVES_DISCO, "discos", [&](std::size_t i, const json& v) {
    switch (i) {
      case 0:
        d.letra = as_text(v, "letra");
        break;
      case 1:
        d.etiqueta = as_text(v, "etiqueta");
        break;
      case 2:
        d.total = as_u64(v, "total");
        break;
      default:
        d.libre = as_u64(v, "libre");
        break;
    }
  });
  return d;
}

corrida::Registro read_record(const json& j) {
  corrida::Registro r;
  fields(j, CLAVES_REGISTRO, "registro", [&](std::size_t i, const json& v) {
    switch (i) {
      case 0:
        r.id = as_u64(v, "id");
        break;
      case 1:
        r.fecha = as_u64(v, "fecha");
        break;
      case 2:
        if (!v.is_number()) throw Fallo{"segundos: not a number"};
        r.segundos = v.get<double>();
        break;
      case 3:
        r.raices = list_of<corrida::RaizRegistro>(v, "raices", read_root);
        break;
      case 4:
        r.excluidas = as_u64(v, "excluidas");
        break;
      case 5:
        r.archivos = as_u64(v, "archivos");
        break;
      case 6:
        r.bytes = as_u64(v, "bytes");
        break;
      case 7:
        r.carpetas = as_u64(v, "carpetas");
        break;
      case 8:
        r.errores = as_u64(v, "errores");
        break;
      case 9:
        if (!v.is_boolean()) throw Fallo{"cancelado: not true or false"};
        r.cancelado = v.get<bool>();
        break;
      case 10:
        r.seguro = as_u64(v, "seguro");
        break;
      case 11:
        r.revisar = as_u64(v, "revisar");
        break;
      case 12:
        r.categorias = list_of<corrida::CatRegistro>(v, "categorias", read_category);
        break;
      default:
        r.discos = list_of<corrida::DiscoRegistro>(v, "discos", read_drive);
        break;
    }
  });
  return r;
}

}  // namespace

std::optional<std::vector<corrida::Registro>> parse_analysis_history(std::string_view texto, std::string* motivo) {
  auto fallar = [&](std::string m) -> std::optional<std::vector<corrida::Registro>> {
    if (motivo) *motivo = std::move(m);
    return std::nullopt;
  };
  if (!nesting_within(texto, PROFUNDIDAD_MAXIMA)) return fallar("nested more than 128 deep");
  std::string error;
  auto doc = lib::parse_json_strict(texto, {}, &error);
  if (!doc) return fallar(error);
  if (!doc->is_array()) return fallar("not a list of analyses");
  try {
    std::vector<corrida::Registro> out;
    out.reserve(doc->size());
    for (const auto& r : *doc) out.push_back(read_record(r));
    return out;
  } catch (const Fallo& f) {
    return fallar(f.motivo);
  } catch (const std::exception& e) {
    return fallar(e.what());
  }
}

nlohmann::ordered_json saved_analysis_json(const Registro& r) {
  nlohmann::ordered_json raices = nlohmann::ordered_json::array(), categorias = nlohmann::ordered_json::array(),
                         discos = nlohmann::ordered_json::array();
  for (const auto& x : r.raices) raices.push_back({{"ruta", x.ruta}, {"bytes", x.bytes}, {"archivos", x.archivos}});
  for (const auto& c : r.categorias)
    categorias.push_back(
        {{"regla", c.regla}, {"titulo", c.titulo}, {"riesgo", c.riesgo}, {"local", c.local}, {"cantidad", c.cantidad}});
  for (const auto& d : r.discos)
    discos.push_back({{"letra", d.letra}, {"etiqueta", d.etiqueta}, {"total", d.total}, {"libre", d.libre}});
  nlohmann::ordered_json j;
  j["id"] = r.id;
  j["fecha"] = r.fecha;
  j["segundos"] = r.segundos;
  j["raices"] = std::move(raices);
  j["excluidas"] = r.excluidas;
  j["archivos"] = r.archivos;
  j["bytes"] = r.bytes;
  j["carpetas"] = r.carpetas;
  j["errores"] = r.errores;
  j["cancelado"] = r.cancelado;
  j["seguro"] = r.seguro;
  j["revisar"] = r.revisar;
  j["categorias"] = std::move(categorias);
  j["discos"] = std::move(discos);
  return j;
}

std::string format_analysis_history(const std::vector<corrida::Registro>& registros) {
  ojson a = ojson::array();
  for (const auto& r : registros) a.push_back(corrida::saved_analysis_json(r));
  return a.dump(2, ' ', false, ojson::error_handler_t::replace);
}

LecturaHistoria read_analysis_history_ex(const std::string& ruta) {
  LecturaHistoria l;
  auto t = read_list_file(ruta);
  if (t.estado == Lectura::ausente) return l;
  std::string motivo;
  if (t.estado == Lectura::leido) {
    if (auto v = parse_analysis_history(t.texto, &motivo)) {
      l.registros = std::move(*v);
      l.estado = EstadoHistoria::leido;
      return l;
    }
  } else {
    motivo = win::format_os_error(t.error);
  }
  l.estado = set_damaged_aside("analisis", ruta, motivo) ? EstadoHistoria::apartado : EstadoHistoria::atascado;
  return l;
}

std::vector<corrida::Registro> read_analysis_history(const std::string& ruta) {
  return read_analysis_history_ex(ruta).registros;
}

double seconds_since(win::Monotono::time_point inicio) {
  const auto ahora = win::monotono();
  if (ahora < inicio) return 0;
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora - inicio).count();
  return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

corrida::Registro build_history_record(const HistoryInputs& e, std::uint64_t id) {
  corrida::Registro r;
  r.id = id;
  r.fecha = e.fecha;
  r.segundos = seconds_since(e.inicio);
  r.cancelado = e.progreso.cancel_requested.load();
  for (auto n : e.raices)
    if (n < e.arbol.size()) r.raices.push_back({e.arbol[n].nombre, e.arbol[n].tam, e.arbol[n].archivos});
  r.excluidas = e.excluidas;
  r.archivos = e.progreso.archivos.load();
  r.bytes = e.progreso.bytes.load();
  r.carpetas = e.progreso.carpetas.load();
  r.errores = e.errores;
  for (const auto& h : e.hallazgos) {
    const bool seguro = h.riesgo == "seguro" && (h.accion == "nube" || h.accion == "config" || h.accion == "papelera");
    if (seguro) r.seguro += h.local;
    else if (h.accion != "abrir") r.revisar += h.local;
    r.categorias.push_back({h.regla, h.titulo, h.riesgo, h.local, h.items.size()});
  }
  for (const auto& d : e.discos)
    if (d.clase != "nube") r.discos.push_back({d.letra, d.etiqueta, d.total, d.libre});
  return r;
}

namespace {

// The file's records this list does not know yet, newest first.
void join_saved_records(std::vector<corrida::Registro>& lista, std::vector<corrida::Registro> leidos) {
  for (auto& r : leidos) {
    const bool conocido = std::any_of(lista.begin(), lista.end(),
                                      [&](const corrida::Registro& x) { return x.id == r.id && x.fecha == r.fecha; });
    if (!conocido) lista.push_back(std::move(r));
  }
  if (lista.size() >= 2)
    std::stable_sort(lista.begin(), lista.end(),
                     [](const corrida::Registro& a, const corrida::Registro& b) { return a.fecha > b.fecha; });
  if (lista.size() > MAX_REGISTROS) lista.resize(MAX_REGISTROS);
}

}  // namespace

void refresh_saved_analyses(const std::string& carpeta_datos,
                            lib::Protegido<std::vector<corrida::Registro>>& guardados) {
  auto leidos = read_analysis_history(lib::join_path(carpeta_datos, "analisis.json"));
  auto lista = guardados.lock();
  join_saved_records(*lista, std::move(leidos));
}

corrida::Registro save_analysis_history(const std::string& carpeta_datos,
                                        lib::Protegido<std::vector<corrida::Registro>>& guardados,
                                        const HistoryInputs& e) {
  auto lista = guardados.lock();
  std::optional<win::BloqueoArchivo> cierre;
  if (auto b = win::BloqueoArchivo::exclusivo(lib::join_path(carpeta_datos, "analisis.lock"))) cierre = std::move(*b);
  const auto ruta = lib::join_path(carpeta_datos, "analisis.json");
  auto leida = read_analysis_history_ex(ruta);
  join_saved_records(*lista, std::move(leida.registros));
  std::uint64_t mayor = 0;
  for (const auto& r : *lista) mayor = std::max(mayor, r.id);
  auto nuevo = build_history_record(e, mayor + 1);
  lista->insert(lista->begin(), nuevo);
  if (lista->size() > MAX_REGISTROS) lista->resize(MAX_REGISTROS);
  // A file that could neither be read nor moved aside keeps its content:
  // the new record stays in memory only.
  if (leida.estado != EstadoHistoria::atascado) write_list_file(ruta, format_analysis_history(*lista));
  if (cierre) cierre->unlock();
  return nuevo;
}

}  // namespace corrida
