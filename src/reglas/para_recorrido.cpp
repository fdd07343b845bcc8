#include "reglas/para_recorrido.h"

#include <set>

namespace reglas {

escaneo::Reglas prepare_walk_rules(const Reglas& c) {
  escaneo::Reglas r;
  r.carpetas.reserve(c.carpetas.size());
  for (const auto& x : c.carpetas)
    r.carpetas.push_back({x.id, x.textos.titulo, x.textos.riesgo, x.nombres, x.requiere_hermano, x.requiere_dentro,
                          x.dias_min, x.bytes_min});
  r.archivos.reserve(c.archivos.size());
  for (const auto& x : c.archivos) {
    escaneo::ReglaArchivo a;
    a.id = x.id;
    a.titulo = x.textos.titulo;
    a.riesgo = x.textos.riesgo;
    a.todas = x.todas;
    a.extensiones = x.extensiones;
    a.nombres = x.nombres;
    a.carpeta_padre = x.carpeta_padre;
    a.solo_en_dado = x.solo_en.has_value();
    a.solo_en = x.prefijo_solo_en;
    a.dias_min = x.dias_min;
    a.bytes_min = x.bytes_min;
    r.archivos.push_back(std::move(a));
  }
  r.ubicaciones.reserve(c.ubicaciones.size());
  for (const auto& x : c.ubicaciones)
    r.ubicaciones.push_back({x.id, x.textos.titulo, x.textos.riesgo, x.rutas, x.modo, x.dias_min, x.bytes_min});
  return r;
}

escaneo::FindingOptions prepare_walk_options(const FindingOptions& o) {
  escaneo::FindingOptions r;
  r.min_duplicate_size = o.min_duplicate_bytes;
  r.versiones = o.versiones;
  r.repetidos = o.repetidos;
  r.nube_libera = o.nube_libera;
  r.viejos_sistema = o.viejos_sistema;
  r.papelera = o.papelera;
  r.vacias = o.vacias;
  r.comprimir = o.comprimir;
  r.fotos_parecidas = o.fotos_parecidas;
  r.hibernacion = o.hibernacion;
  r.componentes = o.componentes;
  r.restauracion = o.restauracion;
  r.restos_programas = o.restos_programas;
  r.modelos_ia = o.modelos_ia;
  r.drivers_viejos = o.drivers_viejos;
  r.medios_repetidos = o.medios_repetidos;
  r.sistema_linux = o.sistema_linux;
  r.contenedores = o.contenedores;
  r.carpetas_frias = o.carpetas_frias;
  r.videos_achicables = o.videos_achicables;
  return r;
}

ReglasAnalisis rules_for_analysis(const std::vector<std::string>& apagados, std::uint32_t repetidos_mb) {
  const std::set<std::string> fuera(apagados.begin(), apagados.end());
  ReglasAnalisis r{prepare_walk_rules(drop_disabled_rules(load_rules(), fuera)),
                   prepare_walk_options(build_finding_options(fuera))};
  r.opciones.min_duplicate_size = std::uint64_t{repetidos_mb == 0 ? 1u : repetidos_mb} * 1'048'576;
  return r;
}

}  // namespace reglas
