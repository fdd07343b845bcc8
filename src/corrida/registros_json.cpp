/*
 * Turns an analysis and its parts into ordered JSON, and that JSON into text.
 * serialize_analysis_result is the widest entry: it calls the other serializers for findings,
 * large files, folder nodes, drives, totals and the incremental record, and each of them also
 * works alone. Keys come out in the order they are assigned, because ojson keeps insertion order.
 * A value with nothing to say becomes null or loses its key, depending on the field.
 */
#include "corrida/registros_json.h"

#include <cmath>

namespace corrida {

namespace {

ojson optional_text(const std::optional<std::string>& v) { return v ? ojson(*v) : ojson(nullptr); }

}  // namespace

ojson serialize_finding_item(const corrida::Item& i) {
  ojson j = ojson::object();
  j["ruta"] = i.ruta;
  j["bytes"] = i.bytes;
  j["local"] = i.local;
  j["modificado"] = i.modificado;
  j["nota"] = optional_text(i.nota);
  j["que_es"] = optional_text(i.que_es);
  j["hasta"] = i.hasta ? ojson(*i.hasta) : ojson(nullptr);
  // From here on a zero, empty or missing value leaves its key out; the reader restores the same
  // default, so an item with `clase` 0 comes back with 0.
  if (i.ultima_de != 0) j["ultima_de"] = i.ultima_de;
  if (!i.unidades.empty()) j["unidades"] = i.unidades;
  if (i.original) j["original"] = *i.original;
  if (i.clase != 0) j["clase"] = i.clase;
  // The pair goes out together and `id_archivo` alone decides: with an id of 0, `volumen` is
  // dropped whatever it holds.
  if (i.id_archivo != 0) {
    j["volumen"] = i.volumen;
    j["id_archivo"] = i.id_archivo;
  }
  return j;
}

ojson serialize_finding(const corrida::Hallazgo& h) {
  ojson j = ojson::object();
  j["id"] = h.id;
  j["regla"] = h.regla;
  j["titulo"] = h.titulo;
  j["explicacion"] = h.explicacion;
  j["detalle"] = h.detalle;
  j["grupo"] = h.grupo;
  j["riesgo"] = h.riesgo;
  j["accion"] = h.accion;
  j["boton"] = h.boton;
  j["contexto"] = optional_text(h.contexto);
  j["bytes"] = h.bytes;
  j["local"] = h.local;
  ojson items = ojson::array(), pospuestos = ojson::array();
  for (const auto& i : h.items) items.push_back(serialize_finding_item(i));
  for (const auto& i : h.pospuestos) pospuestos.push_back(serialize_finding_item(i));
  j["items"] = std::move(items);
  j["pospuestos"] = std::move(pospuestos);
  return j;
}

ojson serialize_large_file(const escaneo::LargeFileEntry& g) {
  ojson j = ojson::object();
  j["ruta"] = g.ruta;
  j["bytes"] = g.bytes;
  j["local"] = g.local;
  j["modificado"] = g.modificado;
  // Left out when absent, unlike the same key of an item, which is written as null.
  if (g.que_es) j["que_es"] = *g.que_es;
  return j;
}

ojson serialize_folder_nodes(const std::vector<corrida::NodoVista>& nodos) {
  ojson a = ojson::array();
  for (const auto& n : nodos) {
    ojson j = ojson::object();
    j["id"] = n.id;
    j["nombre"] = n.nombre;
    j["ruta"] = n.ruta;
    j["tam"] = n.tam;
    j["local"] = n.local;
    j["archivos"] = n.archivos;
    j["carpetas"] = n.carpetas;
    if (n.protegida) j["protegida"] = true;
    a.push_back(std::move(j));
  }
  return a;
}

ojson serialize_drives(const std::vector<plataforma::Disco>& discos) {
  ojson a = ojson::array();
  // The keys of a drive come from the library's conversion for Disco; they must match C_DISCO in
  // resumen_guardado.cpp, since the reader skips a key it doesn't know.
  for (const auto& d : discos) a.push_back(ojson(d));
  return a;
}

ojson serialize_type_totals(const std::vector<corrida::TiposRaiz>& lista) {
  ojson a = ojson::array();
  for (const auto& t : lista) {
    ojson tipos = ojson::array();
    for (const auto& x : t.tipos) {
      ojson e = ojson::object();
      e["tipo"] = x.tipo;
      e["bytes"] = x.bytes;
      e["cantidad"] = x.cantidad;
      tipos.push_back(std::move(e));
    }
    ojson j = ojson::object();
    j["ruta"] = t.ruta;
    // The inner key is `tipos` whichever of the three distributions is being written.
    j["tipos"] = std::move(tipos);
    a.push_back(std::move(j));
  }
  return a;
}

ojson serialize_incremental(const std::optional<corrida::Incremental>& inc) {
  if (!inc) return nullptr;
  ojson j = ojson::object();
  j["desde"] = inc->desde;
  j["cambios"] = inc->cambios;
  return j;
}

ojson serialize_analysis_result(const corrida::Resumen& r) {
  ojson j = ojson::object();
  ojson hallazgos = ojson::array(), grandes = ojson::array();
  for (const auto& h : r.hallazgos) hallazgos.push_back(serialize_finding(h));
  for (const auto& g : r.grandes) grandes.push_back(serialize_large_file(g));
  j["hallazgos"] = std::move(hallazgos);
  j["grandes"] = std::move(grandes);
  j["raices"] = serialize_folder_nodes(r.raices);
  j["discos"] = serialize_drives(r.discos);
  j["archivos"] = r.archivos;
  j["bytes"] = r.bytes;
  j["carpetas"] = r.carpetas;
  j["errores"] = r.errores;
  j["segundos"] = std::isfinite(r.segundos) ? ojson(r.segundos) : ojson(nullptr);
  j["cancelado"] = r.cancelado;
  j["sin_medir"] = r.sin_medir;
  j["repetidos_sin_terminar"] = r.repetidos_sin_terminar;
  j["tipos"] = serialize_type_totals(r.tipos);
  j["edades"] = serialize_type_totals(r.edades);
  j["tamanos"] = serialize_type_totals(r.tamanos);
  j["registro_id"] = r.registro_id;
  j["fecha"] = r.fecha;
  j["guardado"] = r.guardado;
  j["incremental"] = serialize_incremental(r.incremental);
  if (!r.analizadas.empty()) {
    ojson a = ojson::array();
    // Three pairs that each start with a string make nlohmann build one object, not an array of
    // arrays.
    for (const auto& x : r.analizadas)
      a.push_back({{"ruta", x.ruta}, {"volumen", x.volumen}, {"id_archivo", x.id_archivo}});
    j["analizadas"] = std::move(a);
  }
  return j;
}

std::vector<corrida::TiposRaiz> make_root_type_totals(const std::vector<std::string>& raices,
                                                      const std::vector<std::vector<escaneo::TotalTipo>>& listas) {
  std::vector<corrida::TiposRaiz> out;
  // Pairs by index up to the shorter list: three roots with two lists give two records, and the
  // third root is dropped.
  const auto n = std::min(raices.size(), listas.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.push_back({raices[i], listas[i]});
  return out;
}

std::string compact_text(const ojson& j) { return j.dump(-1, ' ', false, ojson::error_handler_t::replace); }

std::string indented_text(const ojson& j) { return j.dump(2, ' ', false, ojson::error_handler_t::replace); }

}  // namespace corrida
