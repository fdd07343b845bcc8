#include "salud/informe.h"
#include "plataforma/campos_json.h"

#include <cmath>

namespace salud {

namespace {

using ojson = nlohmann::ordered_json;

template <class T>
ojson o_nulo(const std::optional<T>& v) {
  return v ? ojson(*v) : ojson(nullptr);
}

// A float that is not finite has no JSON number.
ojson real(double x) { return std::isfinite(x) ? ojson(x) : ojson(nullptr); }
ojson real(const std::optional<double>& x) { return x ? real(*x) : ojson(nullptr); }

template <class T>
ojson lista(const std::vector<T>& v) {
  ojson r = ojson::array();
  for (const auto& x : v) r.push_back(to_json(x));
  return r;
}

}  // namespace

ojson to_json(const HealthSource& f) {
  using F = HealthSource;
  return plataforma::json_de_campos(f, "nombre", &F::nombre, "ok", &F::ok, "requiere_admin", &F::requiere_admin,
                                    "detalle", &F::detalle, "detalle_en", &F::detalle_en);
}

ojson to_json(const AttributeRow& a) {
  ojson j;
  j["id"] = a.id;
  j["id_hex"] = a.id_hex;
  j["nombre"] = a.nombre;
  j["nombre_en"] = a.nombre_en;
  j["actual"] = o_nulo(a.actual);
  j["peor"] = o_nulo(a.peor);
  j["umbral"] = o_nulo(a.umbral);
  j["crudo"] = a.crudo;
  j["crudo_hex"] = a.crudo_hex;
  j["valor"] = a.valor;
  j["valor_en"] = a.valor_en;
  j["explicacion"] = a.explicacion;
  j["explicacion_en"] = a.explicacion_en;
  j["estado"] = a.estado;
  return j;
}

ojson to_json(const EventSummary& r) {
  using E = EventSummary;
  return plataforma::json_de_campos(r, "dias", &E::dias, "reinicios", &E::reinicios, "reintentos", &E::reintentos,
                                    "sectores_danados", &E::sectores_danados, "sistema_archivos", &E::sistema_archivos,
                                    "desconexiones", &E::desconexiones, "controlador", &E::controlador,
                                    "ultimo", &E::ultimo);
}

ojson to_json(const HealthReason& m) {
  ojson j;
  j["gravedad"] = m.gravedad;
  j["texto"] = m.texto;
  j["texto_en"] = m.texto_en;
  j["resta"] = m.resta;
  return j;
}

ojson to_json(const RemainingLife& v) {
  ojson j;
  j["horas_uso"] = v.horas_uso;
  j["anios_8h"] = real(v.anios_8h);
  j["anios_24h"] = real(v.anios_24h);
  j["tb_por_escribir"] = real(v.tb_por_escribir);
  j["al_menos"] = v.al_menos;
  j["nota"] = v.nota;
  j["nota_en"] = v.nota_en;
  j["ritmo_por_dia"] = o_nulo(v.ritmo_por_dia);
  j["ritmo_dias"] = o_nulo(v.ritmo_dias);
  j["limite_escritura"] = o_nulo(v.limite_escritura);
  j["anios_ritmo"] = real(v.anios_ritmo);
  j["fecha_limite"] = o_nulo(v.fecha_limite);
  return j;
}

ojson to_json(const HealthReport& r) {
  ojson j;
  j["numero"] = r.numero;
  j["modelo"] = r.modelo;
  j["serie"] = r.serie;
  j["firmware"] = r.firmware;
  j["bus"] = r.bus;
  j["medio"] = r.medio;
  j["es_admin"] = r.es_admin;
  j["requiere_admin"] = r.requiere_admin;
  j["que_falta"] = r.que_falta;
  j["que_falta_en"] = r.que_falta_en;
  j["smart_bloqueado_usb"] = r.smart_bloqueado_usb;
  j["fuentes"] = lista(r.fuentes);
  j["salud_windows"] = r.salud_windows;
  j["temperatura"] = o_nulo(r.temperatura);
  j["temperatura_max"] = o_nulo(r.temperatura_max);
  j["temperatura_aviso"] = o_nulo(r.temperatura_aviso);
  j["temperatura_critica"] = o_nulo(r.temperatura_critica);
  j["horas_encendido"] = o_nulo(r.horas_encendido);
  j["ciclos_encendido"] = o_nulo(r.ciclos_encendido);
  j["apagados_inseguros"] = o_nulo(r.apagados_inseguros);
  j["desgaste_pct"] = o_nulo(r.desgaste_pct);
  j["reserva_pct"] = o_nulo(r.reserva_pct);
  j["reserva_umbral_pct"] = o_nulo(r.reserva_umbral_pct);
  j["bytes_leidos"] = o_nulo(r.bytes_leidos);
  j["bytes_escritos"] = o_nulo(r.bytes_escritos);
  j["errores_medio"] = o_nulo(r.errores_medio);
  j["entradas_registro_errores"] = o_nulo(r.entradas_registro_errores);
  j["errores_lectura"] = o_nulo(r.errores_lectura);
  j["errores_escritura"] = o_nulo(r.errores_escritura);
  j["sectores_reasignados"] = o_nulo(r.sectores_reasignados);
  j["sectores_pendientes"] = o_nulo(r.sectores_pendientes);
  j["sectores_incorregibles"] = o_nulo(r.sectores_incorregibles);
  j["errores_crc"] = o_nulo(r.errores_crc);
  j["arranques_motor"] = o_nulo(r.arranques_motor);
  j["aviso_critico_nvme"] = o_nulo(r.aviso_critico_nvme);
  j["atributos"] = lista(r.atributos);
  j["registro"] = r.registro ? to_json(*r.registro) : ojson(nullptr);
  j["salud_pct"] = o_nulo(r.salud_pct);
  j["estado"] = r.estado;
  j["veredicto"] = r.veredicto;
  j["veredicto_en"] = r.veredicto_en;
  j["motivos"] = lista(r.motivos);
  j["vida_restante"] = r.vida_restante ? to_json(*r.vida_restante) : ojson(nullptr);
  return j;
}

}  // namespace salud
