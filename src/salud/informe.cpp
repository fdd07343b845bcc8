/*
 * Turns the health records into ordered JSON, with one overload for each record type. Most records
 * hand json_de_campos a list of key and member pointer pairs, while RemainingLife is assembled key
 * by key so that its doubles pass a finite check first. ordered_json keeps insertion order, so the
 * order written here is the order a reader sees.
 */
#include "salud/informe.h"
#include "plataforma/campos_json.h"

#include <cmath>

namespace salud {

namespace {

using ojson = nlohmann::ordered_json;

// An empty optional becomes an explicit null, so its key is still present. The test is on
// presence, not on the value: an optional holding 0 is written as 0.
template <class T>
ojson o_nulo(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

// A float that is not finite has no JSON number.
ojson real(double x) { return std::isfinite(x) ? ojson(x) : ojson(nullptr); }
// Null covers two cases here, no value at all and a value that is infinite or NaN; the output does
// not tell them apart.
ojson real(const std::optional<double>& x) { return x ? real(*x) : ojson(nullptr); }

}  // namespace

// Each key must be followed by the member it names. Two members of the same type swapped by
// mistake still compile and end up under each other's key.
ojson to_json(const HealthSource& f) {
  using F = HealthSource;
  return plataforma::json_de_campos(f, "nombre", &F::nombre, "ok", &F::ok, "requiere_admin", &F::requiere_admin,
                                    "detalle", &F::detalle, "detalle_en", &F::detalle_en);
}

// crudo is a 64-bit integer, and a reader that parses JSON numbers as doubles keeps them exact
// only up to 2^53. crudo_hex travels as text and has no such limit.
ojson to_json(const AttributeRow& a) {
  using A = AttributeRow;
  return plataforma::json_de_campos(a, "id", &A::id, "id_hex", &A::id_hex, "nombre", &A::nombre, "nombre_en",
                                    &A::nombre_en, "actual", &A::actual, "peor", &A::peor, "umbral", &A::umbral,
                                    "crudo", &A::crudo, "crudo_hex", &A::crudo_hex, "valor", &A::valor, "valor_en",
                                    &A::valor_en, "explicacion", &A::explicacion, "explicacion_en", &A::explicacion_en,
                                    "estado", &A::estado);
}

ojson to_json(const EventSummary& r) {
  using E = EventSummary;
  return plataforma::json_de_campos(r, "dias", &E::dias, "reinicios", &E::reinicios, "reintentos", &E::reintentos,
                                    "sectores_danados", &E::sectores_danados, "sistema_archivos", &E::sistema_archivos,
                                    "desconexiones", &E::desconexiones, "controlador", &E::controlador, "ultimo",
                                    &E::ultimo);
}

ojson to_json(const HealthReason& m) {
  using H = HealthReason;
  return plataforma::json_de_campos(m, "gravedad", &H::gravedad, "texto", &H::texto, "texto_en", &H::texto_en, "resta",
                                    &H::resta);
}

ojson to_json(const RemainingLife& v) {
  // Starts as null and becomes an object at the first keyed assignment.
  ojson j;
  j["horas_uso"] = v.horas_uso;
  j["anios_8h"] = real(v.anios_8h);
  j["anios_24h"] = real(v.anios_24h);
  j["tb_por_escribir"] = real(v.tb_por_escribir);
  j["al_menos"] = v.al_menos;
  j["nota"] = v.nota;
  j["nota_en"] = v.nota_en;
  // o_nulo checks presence alone, which is enough for integers. anios_ritmo is a double and goes
  // through real, because o_nulo would let a NaN in.
  j["ritmo_por_dia"] = o_nulo(v.ritmo_por_dia);
  j["ritmo_dias"] = o_nulo(v.ritmo_dias);
  j["limite_escritura"] = o_nulo(v.limite_escritura);
  j["anios_ritmo"] = real(v.anios_ritmo);
  j["fecha_limite"] = o_nulo(v.fecha_limite);
  return j;
}

// Nothing ties this list to the struct: a member added to HealthReport stays out of the JSON until
// its pair is added here.
ojson to_json(const HealthReport& r) {
  using H = HealthReport;
  return plataforma::json_de_campos(
      r, "numero", &H::numero, "modelo", &H::modelo, "serie", &H::serie, "firmware", &H::firmware, "bus", &H::bus,
      "medio", &H::medio, "es_admin", &H::es_admin, "requiere_admin", &H::requiere_admin, "que_falta", &H::que_falta,
      "que_falta_en", &H::que_falta_en, "smart_bloqueado_usb", &H::smart_bloqueado_usb, "fuentes", &H::fuentes,
      "salud_windows", &H::salud_windows, "temperatura", &H::temperatura, "temperatura_max", &H::temperatura_max,
      "temperatura_aviso", &H::temperatura_aviso, "temperatura_critica", &H::temperatura_critica, "horas_encendido",
      &H::horas_encendido, "ciclos_encendido", &H::ciclos_encendido, "apagados_inseguros", &H::apagados_inseguros,
      "desgaste_pct", &H::desgaste_pct, "reserva_pct", &H::reserva_pct, "reserva_umbral_pct", &H::reserva_umbral_pct,
      "bytes_leidos", &H::bytes_leidos, "bytes_escritos", &H::bytes_escritos, "errores_medio", &H::errores_medio,
      "entradas_registro_errores", &H::entradas_registro_errores, "errores_lectura", &H::errores_lectura,
      "errores_escritura", &H::errores_escritura, "sectores_reasignados", &H::sectores_reasignados,
      "sectores_pendientes", &H::sectores_pendientes, "sectores_incorregibles", &H::sectores_incorregibles,
      "errores_crc", &H::errores_crc, "arranques_motor", &H::arranques_motor, "aviso_critico_nvme",
      &H::aviso_critico_nvme, "atributos", &H::atributos, "registro", &H::registro, "salud_pct", &H::salud_pct,
      "estado", &H::estado, "veredicto", &H::veredicto, "veredicto_en", &H::veredicto_en, "motivos", &H::motivos,
      "vida_restante", &H::vida_restante);
}

}  // namespace salud
