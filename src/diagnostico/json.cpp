// The report's JSON form: keys in record order, nulls written, every float
// rounded to 2 decimals and a non-finite one written as null.
#include <cmath>

#include "diagnostico/diagnostico.h"

namespace diagnostico {

namespace {
using oj = nlohmann::ordered_json;

// JSON has no NaN or infinity, so both become null. This is checked before rounding, so that only
// a finite number reaches round2.
oj numero(double x) {
  if (!std::isfinite(x)) return nullptr;
  const double r = round2(x);
  // Rounding a huge finite number can overflow to infinity; the unrounded value is then written
  // rather than lost as null.
  return std::isfinite(r) ? oj(r) : oj(x);
}

// ordered_json keeps keys in the order they are first assigned, so the order of these lines is the
// order in the report.
oj condicion(const DiagnosisCondition& c) {
  oj j;
  j["codigo"] = c.codigo;
  j["titulo"] = c.titulo;
  j["titulo_en"] = c.titulo_en;
  j["valor"] = c.valor;
  j["valor_en"] = c.valor_en;
  j["estado"] = c.estado;
  j["explicacion"] = c.explicacion;
  j["explicacion_en"] = c.explicacion_en;
  return j;
}

// Rates and percentages pass through numero and may come out as null; the id and the count are
// integers and are written as they are.
oj proceso(const DiagnosisProcess& p) {
  oj j;
  j["nombre"] = p.nombre;
  j["nombre_visible"] = p.nombre_visible;
  j["pid"] = p.pid;
  j["procesos"] = p.procesos;
  j["lectura_mb_s"] = numero(p.lectura_mb_s);
  j["escritura_mb_s"] = numero(p.escritura_mb_s);
  j["cpu_pct"] = numero(p.cpu_pct);
  j["lectura_antes_mb_s"] = numero(p.lectura_antes_mb_s);
  j["escritura_antes_mb_s"] = numero(p.escritura_antes_mb_s);
  j["cpu_antes_pct"] = numero(p.cpu_antes_pct);
  j["tipo"] = p.tipo;
  j["tipo_texto"] = p.tipo_texto;
  j["tipo_texto_en"] = p.tipo_texto_en;
  j["pesado"] = p.pesado;
  j["se_puede_cerrar"] = p.se_puede_cerrar;
  j["consejo"] = p.consejo;
  j["consejo_en"] = p.consejo_en;
  return j;
}

oj muestra(const ActivitySample& s) {
  oj j;
  j["t"] = numero(s.t);
  j["fase"] = s.fase;
  j["disco_lectura_mb_s"] = numero(s.disco_lectura_mb_s);
  j["disco_escritura_mb_s"] = numero(s.disco_escritura_mb_s);
  j["activo_pct"] = numero(s.activo_pct);
  j["cola"] = s.cola;
  j["otros_mb_s"] = numero(s.otros_mb_s);
  j["cpu_pct"] = numero(s.cpu_pct);
  // An absent temperature is written as null, so each point has the same nine keys. Both branches
  // need the type oj for the conditional to compile.
  j["temperatura"] = s.temperatura ? oj(*s.temperatura) : oj(nullptr);
  return j;
}
}  // namespace

nlohmann::ordered_json write_diagnosis_json(const SlownessDiagnosis& d) {
  oj j;
  j["letra"] = d.letra;
  j["disco"] = d.disco ? oj(*d.disco) : oj(nullptr);
  j["modelo"] = d.modelo;
  j["con_prueba"] = d.con_prueba;
  j["causa"] = d.causa;
  j["veredicto"] = d.veredicto;
  j["veredicto_en"] = d.veredicto_en;
  j["causa_probable"] = d.causa_probable;
  j["causa_probable_en"] = d.causa_probable_en;
  j["condiciones_ok"] = d.condiciones_ok;
  // Made an array before the loop: with no conditions the report then has [] here, where a value
  // never pushed to would be null. The other three lists do the same.
  j["condiciones"] = oj::array();
  for (const auto& c : d.condiciones) j["condiciones"].push_back(condicion(c));
  j["procesos"] = oj::array();
  for (const auto& p : d.procesos) j["procesos"].push_back(proceso(p));
  j["nota_procesos"] = d.nota_procesos;
  j["nota_procesos_en"] = d.nota_procesos_en;
  j["recomendaciones"] = oj::array();
  for (const auto& r : d.recomendaciones) {
    oj x;
    x["codigo"] = r.codigo;
    x["prioridad"] = r.prioridad;
    x["texto"] = r.texto;
    x["texto_en"] = r.texto_en;
    // x is built afresh on each turn, so moving it avoids a copy and leaves nothing behind for the
    // next entry.
    j["recomendaciones"].push_back(std::move(x));
  }
  j["muestras"] = oj::array();
  for (const auto& s : d.muestras) j["muestras"].push_back(muestra(s));
  return j;
}

}  // namespace diagnostico
