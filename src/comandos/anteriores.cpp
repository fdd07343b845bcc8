#include "comandos/anteriores.h"

#include "corrida/historia.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "lib/carpeta_datos.h"
#include "comandos/estado.h"
#include "lib/operaciones.h"
#include "corrida/resumen_guardado.h"
#include "corrida/ultimo.h"
#include "win/archivos.h"

namespace comandos {

using namespace lib;
using namespace corrida;

using nlohmann::ordered_json;

namespace {

constexpr std::size_t REGISTRO_FIJO = 38;

template <class T>
T read_le(const unsigned char* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

// Length of the valid sequence at `i`, or 0 with `*parte` set to the bytes
// of its longest valid beginning (what one U+FFFD replaces).
std::size_t valid_sequence(const unsigned char* s, std::size_t n, std::size_t i, std::size_t* parte) {
  const unsigned char b = s[i];
  std::size_t largo;
  unsigned char bajo = 0x80, alto = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) largo = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    largo = 3;
    if (b == 0xE0) bajo = 0xA0;
    if (b == 0xED) alto = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    largo = 4;
    if (b == 0xF0) bajo = 0x90;
    if (b == 0xF4) alto = 0x8F;
  } else {
    *parte = 1;
    return 0;
  }
  for (std::size_t k = 1; k < largo; ++k) {
    const bool dentro = i + k < n && s[i + k] >= (k == 1 ? bajo : 0x80) && s[i + k] <= (k == 1 ? alto : 0xBF);
    if (!dentro) {
      *parte = k;
      return 0;
    }
  }
  return largo;
}

bool entry_exists(const std::string& ruta) { return static_cast<bool>(win::GetFileInformation(ruta, false)); }

// The look-ups of a load happen here, with no lock held.
void check_against_disk(Resumen& r) {
  for (auto& h : r.hallazgos) {
    // Their items are labels or system places, not paths to look up.
    if (h.accion == "abrir" || h.accion == "config" || h.accion == "sistema" || h.accion == "vaciar" ||
        h.accion == "comando_contenedor")
      continue;
    std::erase_if(h.items, [](const Item& i) { return !entry_exists(i.ruta); });
    h.bytes = 0;
    h.local = 0;
    for (const auto& i : h.items) {
      h.bytes += i.bytes;
      h.local += i.local;
    }
  }
  std::erase_if(r.hallazgos, [](const Hallazgo& h) { return h.items.empty() && h.pospuestos.empty(); });
  std::erase_if(r.grandes, [](const escaneo::LargeFileEntry& g) { return !entry_exists(g.ruta); });
}

std::optional<Resumen> read_summary_file(const std::string& carpeta) {
  auto bytes = win::read_file_bytes(join_path(carpeta, "resumen.json"));
  if (!bytes) return std::nullopt;
  auto leido = read_saved_summary(*bytes);
  if (auto* r = std::get_if<Resumen>(&leido)) return std::move(*r);
  return std::nullopt;
}

}  // namespace

std::string utf8_replacing(std::string_view texto) {
  const auto* s = reinterpret_cast<const unsigned char*>(texto.data());
  const std::size_t n = texto.size();
  std::size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) return std::string(texto);
  std::string r;
  r.reserve(n);
  r.append(texto.substr(0, i));
  while (i < n) {
    if (s[i] < 0x80) {
      r.push_back(static_cast<char>(s[i++]));
      continue;
    }
    std::size_t parte = 0;
    if (auto largo = valid_sequence(s, n, i, &parte)) {
      r.append(texto.substr(i, largo));
      i += largo;
    } else {
      r.append("\xEF\xBF\xBD");
      i += parte;
    }
  }
  return r;
}

std::optional<ArbolLeido> read_tree_file(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto cuenta = read_le<std::uint32_t>(p);
  if (cuenta > MAX_NODOS_ARBOL) return std::nullopt;
  // A false count in a short file must not reserve more than the file can hold.
  const auto cabe = std::min<std::size_t>(cuenta, bytes.size() / REGISTRO_FIJO);
  // First pass: bounds and parents only, counting each node's children so
  // that every child list is allocated once.
  std::vector<std::uint32_t> hijos;
  hijos.reserve(cabe);
  std::size_t pos = 4;
  for (std::uint32_t k = 0; k < cuenta; ++k) {
    if (bytes.size() - pos < REGISTRO_FIJO) return std::nullopt;
    const auto padre = read_le<std::uint32_t>(p + pos);
    const auto largo = read_le<std::uint16_t>(p + pos + 36);
    pos += REGISTRO_FIJO;
    if (bytes.size() - pos < largo) return std::nullopt;
    pos += largo;
    if (padre != escaneo::SIN_PADRE) {
      if (padre >= k) return std::nullopt;
      ++hijos[padre];
    }
    hijos.push_back(0);
  }
  ArbolLeido a;
  a.nodos.resize(cuenta);
  pos = 4;
  for (std::uint32_t k = 0; k < cuenta; ++k) {
    const auto* r = p + pos;
    auto& n = a.nodos[k];
    n.padre = read_le<std::uint32_t>(r);
    n.tam = read_le<std::uint64_t>(r + 4);
    n.local = read_le<std::uint64_t>(r + 12);
    n.archivos = read_le<std::uint64_t>(r + 20);
    n.reciente = read_le<std::uint64_t>(r + 28);
    const auto largo = read_le<std::uint16_t>(r + 36);
    pos += REGISTRO_FIJO;
    n.nombre = utf8_replacing(bytes.substr(pos, largo));
    pos += largo;
    if (hijos[k]) n.hijos.reserve(hijos[k]);
    if (n.padre == escaneo::SIN_PADRE) a.raices.push_back(k);
    else a.nodos[n.padre].hijos.push_back(k);
  }
  return a;
}

void hold_new_result(Estado& e, HeldAnalysis resultado, Resumen resumen) {
  std::lock_guard par(e.cambio_resultado);
  std::optional<HeldAnalysis> viejo;
  std::optional<Resumen> viejo_resumen;
  {
    auto r = e.resultado.lock();
    viejo = std::exchange(*r, std::move(resultado));
  }
  {
    auto r = e.resumen_actual.lock();
    viejo_resumen = std::exchange(*r, std::move(resumen));
  }
  if (viejo && viejo_resumen) e.analisis_anterior.set(std::make_pair(std::move(*viejo), std::move(*viejo_resumen)));
}

std::optional<Resumen> ultimo_analisis(Estado& e, bool si_es_mas_nuevo, const ListaDiscos& lista_discos) {
  const auto carpeta = join_path(e.carpeta_datos, "ultimo");
  const bool hay = e.resultado.lock()->has_value();
  if (hay) {
    if (!si_es_mas_nuevo || operation_running()) return std::nullopt;
    std::uint64_t fecha_actual = 0;
    {
      auto r = e.resumen_actual.lock();
      if (r->has_value()) fecha_actual = (*r)->fecha;
    }
    auto guardado = read_summary_file(carpeta);
    if (!guardado || guardado->fecha <= fecha_actual) return std::nullopt;
  }
  auto bytes_resumen = win::read_file_bytes(join_path(carpeta, "resumen.json"));
  if (!bytes_resumen) return std::nullopt;
  auto bytes = win::read_file_bytes(join_path(carpeta, "arbol.bin"));
  if (!bytes) return std::nullopt;
  // A tree and a summary of two analyses (a save cut between its two
  // renames) are no last analysis; the history keeps its record.
  if (!corrida::summary_fits_tree(*bytes_resumen, *bytes)) return std::nullopt;
  std::optional<Resumen> resumen;
  if (auto leido = read_saved_summary(*bytes_resumen); auto* r = std::get_if<Resumen>(&leido)) resumen = std::move(*r);
  if (!resumen) return std::nullopt;
  auto arbol = read_tree_file(*bytes);
  if (!arbol) return std::nullopt;

  for (auto& raiz : resumen->raices)
    for (auto id : arbol->raices)
      if (arbol->nodos[id].nombre == raiz.nombre) {
        raiz.id = id;
        break;
      }
  std::erase_if(resumen->raices, [&](const NodoVista& v) {
    return std::find(arbol->raices.begin(), arbol->raices.end(), v.id) == arbol->raices.end() ||
           arbol->nodos[v.id].nombre != v.nombre;
  });
  check_against_disk(*resumen);
  resumen->guardado = true;
  const auto hoy = lista_discos ? lista_discos() : std::vector<plataforma::Disco>{};
  for (auto& d : resumen->discos)
    for (const auto& h : hoy)
      if (h.letra == d.letra) {
        d.total = h.total;
        d.libre = h.libre;
        break;
      }

  // The old held pair is dropped, never made the previous one.
  std::lock_guard par(e.cambio_resultado);
  e.resultado.set(HeldAnalysis{std::move(arbol->nodos), std::move(arbol->raices), {}});
  e.resumen_actual.set(*resumen);
  return resumen;
}

std::optional<std::vector<std::string>> lugares_anterior(Estado& e) {
  auto previo = e.analisis_anterior.lock();
  if (!previo->has_value()) return std::nullopt;
  std::vector<std::string> rutas;
  for (const auto& r : (*previo)->second.raices) rutas.push_back(r.ruta);
  return rutas;
}

std::optional<Resumen> volver_al_anterior(Estado& e) {
  std::lock_guard par(e.cambio_resultado);
  auto previo = e.analisis_anterior.take();
  if (!previo) return std::nullopt;
  Resumen respuesta = previo->second;
  std::optional<HeldAnalysis> viejo;
  std::optional<Resumen> viejo_resumen;
  {
    auto r = e.resultado.lock();
    viejo = std::exchange(*r, std::move(previo->first));
  }
  {
    auto r = e.resumen_actual.lock();
    viejo_resumen = std::exchange(*r, std::move(previo->second));
  }
  if (viejo && viejo_resumen) e.analisis_anterior.set(std::make_pair(std::move(*viejo), std::move(*viejo_resumen)));
  return respuesta;
}

ordered_json analisis_anteriores(Estado& e) {
  const auto lista = e.analisis_guardados.copy();
  ordered_json a = ordered_json::array();
  for (const auto& r : lista) a.push_back(saved_analysis_json(r));
  return a;
}

}  // namespace comandos
