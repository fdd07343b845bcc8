#include "libre/mensajes.h"

#include <algorithm>

#include "corrida/libre.h"
#include "idioma/idioma.h"
#include "libre/crecimiento.h"
#include "libre/pronostico.h"
#include "salud/constructor.h"
#include "salud/historial_salud.h"
#include "salud/inventario.h"

namespace libre {

namespace {

std::string gb_de(std::uint64_t bytes) { return std::to_string(bytes >> 30); }

std::string titulo_atencion() {
  return idioma::pick_language_text("Un disco necesita atención", "A drive needs attention");
}
std::string titulo_espacio() {
  return idioma::pick_language_text("Un disco se está quedando sin espacio", "A drive is running out of space");
}
std::string titulo_crecimiento() {
  return idioma::pick_language_text("Una carpeta creció mucho", "A folder grew a lot");
}

bool sale(AlertKind k, const alertas::AlertSettings& a) {
  switch (k) {
    case AlertKind::salud:
      return a.avisar_salud;
    case AlertKind::espacio:
      return a.avisar_espacio;
    case AlertKind::calor:
      return a.avisar_calor;
    case AlertKind::crecimiento:
      return a.avisar_crecimiento;
    case AlertKind::limpieza:
      return false;
  }
  return false;
}

}  // namespace

void RunMessages::add(AlertKind tipo, std::string texto) {
  if (tipo == AlertKind::salud || tipo == AlertKind::calor) atencion = true;
  if (tipo == AlertKind::espacio) espacio = true;
  if (tipo == AlertKind::crecimiento) crecimiento = true;
  lista.push_back({tipo, std::move(texto)});
}

void check_low_space(RunMessages& m, const std::vector<plataforma::Disco>& discos, std::uint32_t aviso_libre_pct) {
  for (const auto& d : discos) {
    if (d.clase != "fijo" || d.total == 0) continue;
    // libre * 100 does not fit 64 bits above 184 PB free.
    const auto pct = static_cast<unsigned __int128>(d.libre) * 100 / d.total;
    if (pct >= aviso_libre_pct) continue;
    m.add(AlertKind::espacio,
          idioma::fill_text_placeholders("{letra} tiene sólo {gb} GB libres.", "{letra} has only {gb} GB free.",
                                         {{"letra", d.letra}, {"gb", gb_de(d.libre)}}));
  }
}

void check_fill_forecast(RunMessages& m, const std::string& carpeta_datos,
                         const std::vector<corrida::Registro>& analisis, const std::vector<plataforma::Disco>& discos,
                         std::uint64_t ahora) {
  const auto muestras = corrida::read_free_space_history(carpeta_datos);
  for (auto& t : filling_up_alert_text(forecast_free_space(muestras, analisis, discos, ahora)))
    m.add(AlertKind::espacio, std::move(t));
}

void check_growth(RunMessages& m, const std::string& carpeta_datos, const std::vector<corrida::Registro>& analisis,
                  std::uint64_t id, std::uint32_t aviso_crece_gb) {
  const auto g = folder_growth(carpeta_datos, analisis, id);
  if (!g) return;
  const std::int64_t umbral = static_cast<std::int64_t>(aviso_crece_gb) << 30;  // below 2^62
  for (const auto& fila : g->cambios) {
    if (fila.diferencia <= umbral) continue;
    m.add(AlertKind::crecimiento,
          idioma::fill_text_placeholders("{ruta} creció {gb} GB.", "{ruta} grew {gb} GB.",
                                         {{"ruta", fila.ruta}, {"gb", std::to_string(fila.diferencia >> 30)}}));
    return;
  }
}

void judge_disk(RunMessages& m, const salud::HealthReport& r, const std::vector<std::string>& empeoro) {
  if (r.temperatura) {
    std::int32_t limite = r.medio == "HDD" ? 55 : 70;
    if (r.temperatura_aviso && *r.temperatura_aviso >= 40 && *r.temperatura_aviso <= 99) limite = *r.temperatura_aviso;
    if (*r.temperatura >= limite)
      m.add(AlertKind::calor,
            idioma::fill_text_placeholders(
                "{modelo} está a {t} °C (aviso a {aviso} °C): revisa la ventilación o que no esté tapado.",
                "{modelo} is at {t} °C (warning at {aviso} °C): check the airflow and that nothing blocks it.",
                {{"modelo", r.modelo}, {"t", std::to_string(*r.temperatura)}, {"aviso", std::to_string(limite)}}));
  }
  if (!empeoro.empty()) {
    std::string t = r.modelo + ": ";
    for (std::size_t i = 0; i < empeoro.size(); ++i) t += (i ? ", " : "") + empeoro[i];
    t += ". " + idioma::pick_language_text("Haz una copia de lo importante.", "Back up what matters.");
    m.add(AlertKind::salud, std::move(t));
  } else if (r.estado == "falla") {
    m.add(AlertKind::salud, r.modelo + ": " + idioma::translate(r.veredicto, r.veredicto_en));
  }
}

void check_disks(RunMessages& m, const std::string& carpeta_datos, const PiezasDiscos& piezas) {
  const auto discos = piezas.inventario ? piezas.inventario() : salud::query_disk_inventory();
  for (const auto& d : discos) {
    auto r = piezas.informe ? piezas.informe(d.numero) : salud::try_build_health_report(d.numero);
    if (!r) continue;
    const auto empeoro =
        piezas.historial ? piezas.historial(*r) : salud::update_health_history(carpeta_datos, *r).empeoro;
    judge_disk(m, *r, empeoro);
  }
}

void add_cleanup_message(RunMessages& m, std::uint64_t liberados) {
  if (liberados == 0) return;
  m.add(AlertKind::limpieza, idioma::fill_text_placeholders("Se mandaron {mb} MB a la papelera (limpieza automática).",
                                                            "{mb} MB were sent to the Recycle Bin (automatic cleanup).",
                                                            {{"mb", std::to_string(liberados >> 20)}}));
}

std::string alert_title(const std::vector<AlertKind>& tipos) {
  const auto hay = [&](AlertKind k) { return std::find(tipos.begin(), tipos.end(), k) != tipos.end(); };
  if (hay(AlertKind::salud) || hay(AlertKind::calor)) return titulo_atencion();
  if (hay(AlertKind::espacio)) return titulo_espacio();
  return titulo_crecimiento();
}

std::vector<alertas::AlertChannelResult> send_run_alerts(const RunMessages& m, const std::string& carpeta_datos,
                                                         const alertas::AlertSettings& a,
                                                         const alertas::Salidas& salidas) {
  std::vector<const RunMessage*> pasan;
  std::vector<std::string> textos;
  for (const auto& x : m.lista)
    if (sale(x.tipo, a)) {
      pasan.push_back(&x);
      textos.push_back(x.texto);
    }
  // The title follows the kinds of what is left once today's are held back.
  std::vector<std::string> vistas;
  const auto quedan =
      alertas::unsent_alerts(textos, alertas::load_sent_alert_log(carpeta_datos), alertas::today_text(), vistas);
  if (quedan.empty()) return {};
  std::vector<AlertKind> tipos;
  for (const auto* x : pasan)
    if (std::find(quedan.begin(), quedan.end(), x->texto) != quedan.end()) tipos.push_back(x->tipo);
  return alertas::send_new_alerts(carpeta_datos, a, alert_title(tipos), textos, salidas);
}

std::optional<RunNotification> choose_run_notification(const RunMessages& m, std::uint64_t seguro) {
  if (m.lista.empty() && seguro < SEGURO_PARA_AVISAR) return std::nullopt;
  const std::string gb = gb_de(seguro);
  RunNotification n;
  if (m.atencion) {
    n.titulo = titulo_atencion();
    n.pantalla = "discos";
  } else if (m.espacio) {
    n.titulo = titulo_espacio();
    n.pantalla = "sugerencias";
  } else if (m.crecimiento) {
    n.titulo = titulo_crecimiento();
    n.pantalla = "evolucion";
  } else if (gb == "0") {
    n.titulo = idioma::pick_language_text("Limpieza automática hecha", "Automatic cleanup done");
    n.pantalla = "historial";
  } else {
    n.titulo = idioma::fill_text_placeholders("Hay {gb} GB para liberar sin riesgo", "{gb} GB to free up safely",
                                              {{"gb", gb}});
    n.pantalla = "sugerencias";
  }
  for (const auto& x : m.lista) n.texto += (n.texto.empty() ? "" : " ") + x.texto;
  if (m.lista.empty())
    n.texto = idioma::fill_text_placeholders(
        "Quorvane terminó el análisis programado: hay {gb} GB que se pueden liberar sin riesgo.",
        "Quorvane finished the scheduled analysis: {gb} GB can be freed with no risk.", {{"gb", gb}});
  if (gb != "0")
    n.boton = std::pair{idioma::pick_language_text("Ver qué liberar", "See what to free"), std::string("sugerencias")};
  return n;
}

}  // namespace libre
