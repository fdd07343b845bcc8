#include "app/segundo_plano.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "alertas/ajustes_alertas.h"
#include "app/avisos.h"
#include "app/migracion.h"
#include "app/registro_app.h"
#include "comandos/resultados.h"
#include "corrida/historia.h"
#include "corrida/ultimo.h"
#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/descartes.h"
#include "lib/historial.h"
#include "lib/protegido.h"
#include "lib/traza.h"
#include "libre/semanal.h"
#include "limpieza/ejecutor.h"
#include "mft/copia.h"
#include "reglas/para_recorrido.h"
#include "terminal/motor.h"
#include "win/bloqueo.h"
#include "win/errores.h"
#include "win/reloj.h"
#include "win/token.h"

namespace app {

namespace {

// Raises the analysis's stop flag once the time is up, unless told to end first.
class Vigia {
 public:
  Vigia(escaneo::ProgressRecord& p, std::chrono::milliseconds limite)
      : hilo_([this, &p, limite] {
          std::unique_lock l(m_);
          if (!cv_.wait_for(l, limite, [this] { return fin_; })) {
            p.cancel_requested.store(true);
            lib::trace("segundo-plano", "el análisis pasó el tiempo máximo y se detuvo");
          }
        }) {}
  ~Vigia() {
    {
      std::lock_guard l(m_);
      fin_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool fin_ = false;
  std::thread hilo_;
};

// One finding's chosen items to the Recycle Bin, the title marked.
std::optional<lib::Accion> to_the_bin(const corrida::Hallazgo& h, const std::vector<std::uint64_t>& elegidos,
                                      const std::string& marca) {
  static const std::atomic<bool> nunca{false};
  auto r = limpieza::run_cleanup_actions(h, elegidos, 0, std::nullopt, false, nunca, [](limpieza::ActionProgress) {});
  if (!r.accion) return std::nullopt;
  r.accion->titulo += " " + marca;
  return std::move(r.accion);
}

bool safe_to_bin(const corrida::Hallazgo& h) { return h.riesgo == "seguro" && h.accion == "papelera"; }

std::uint64_t bytes_of(const std::vector<lib::Accion>& l) {
  std::uint64_t s = 0;
  for (const auto& a : l) s += a.bytes;
  return s;
}

void run(ShellHost& shell, const PiezasSegundoPlano& piezas, const std::string& carpeta) {
  migrate_earlier_install(carpeta);
  const lib::Ajustes aj = lib::load_settings_and_policy(carpeta);
  idioma::set_language(aj.idioma);
  register_app_identity(carpeta);
  if (aj.seleccion.empty()) return;

  // What the window hands an analysis, rebuilt from the settings alone; the
  // roots by the window's own rule, so both compare by the same places.
  auto catalogo = reglas::rules_for_analysis(aj.apagados, aj.repetidos_mb);
  const auto raices = comandos::normalize_analysis_roots(aj.seleccion);
  std::vector<std::string> excluidas;
  for (const auto& x : aj.excluidas) excluidas.push_back(corrida::excluded_key(x));
  lib::Protegido<std::vector<corrida::Registro>> guardados(
      corrida::read_analysis_history(lib::join_path(carpeta, "analisis.json")));
  const auto pospuestos = lib::load_dismissed_suggestions(lib::join_path(carpeta, lib::ARCHIVO_DESCARTES));
  const auto inicio = win::monotono();
  // Elevated or not as it was started: a background run never asks for more.
  const bool elevado = win::token_is_elevated().value_or(false);

  corrida::RunOptions opciones = piezas.corrida;
  if (!opciones.hallazgos) terminal::plug_findings_engine(opciones);
  auto progreso =
      escaneo::new_progress_record(raices.size(), catalogo.reglas.carpetas.size(), catalogo.reglas.archivos.size());
  std::optional<corrida::AnalysisOutcome> salida;
  try {
    Vigia vigia(*progreso, piezas.vigia);
    salida = corrida::run_analysis(raices, excluidas, catalogo.reglas, catalogo.opciones, *progreso, pospuestos,
                                   carpeta, guardados, excluidas.size(), inicio, elevado, opciones);
  } catch (const std::exception& e) {
    lib::trace("segundo-plano", std::string("el análisis falló: ") + e.what());
  }

  if (salida) {
    auto resumen = corrida::build_summary(*salida, raices);
    if (auto archivos = corrida::build_tree_file(resumen, salida->walk.arbol, salida->walk.raices))
      if (auto e = corrida::save_last_analysis(carpeta, archivos->first, archivos->second))
        lib::trace("segundo-plano", "no se pudo guardar el último análisis: " + win::format_os_error(e));
  }
  mft::wait_cache_savers();

  const std::vector<plataforma::Disco> discos = salida ? salida->drives : std::vector<plataforma::Disco>{};
  const std::vector<corrida::Hallazgo> sin_hallazgos;
  const auto& hallazgos = salida ? salida->findings : sin_hallazgos;
  libre::RunMessages m;
  libre::check_low_space(m, discos, aj.aviso_libre_pct);
  const auto copia = guardados.copy();
  libre::check_fill_forecast(m, carpeta, copia, discos, lib::unix_seconds_now());
  if (salida) libre::check_growth(m, carpeta, copia, salida->history_record.id, aj.aviso_crece_gb);
  libre::check_disks(m, carpeta, piezas.discos);

  std::uint64_t liberados = 0;
  if (!aj.solo_mirar && aj.limpieza_auto) {
    const auto marca = idioma::pick_language_text("(automático)", "(automatic)");
    std::vector<lib::Accion> automaticas;
    for (const auto& h : hallazgos) {
      if (!safe_to_bin(h) || std::find(aj.limpieza_auto_reglas.begin(), aj.limpieza_auto_reglas.end(), h.regla) ==
                                 aj.limpieza_auto_reglas.end())
        continue;
      std::vector<std::uint64_t> todos(h.items.size());
      for (std::size_t i = 0; i < todos.size(); ++i) todos[i] = i;
      if (auto a = to_the_bin(h, todos, marca)) automaticas.push_back(std::move(*a));
    }
    // Nothing recycled, nothing to record: the journal is left as it is, not
    // read and written back whole.
    if (!automaticas.empty()) {
      liberados += bytes_of(automaticas);
      lib::append_to_action_history(carpeta, std::move(automaticas));
    }
  }
  if (!aj.solo_mirar && !aj.limpiar_semanal.empty()) {
    const auto ahora = lib::unix_seconds_now();
    auto tiempos = libre::load_weekly_cleanup_times(carpeta);
    const auto vencidas = libre::due_weekly_caches(aj.limpiar_semanal, tiempos, ahora);
    if (!vencidas.empty()) {
      const bool saltar = aj.limpieza_auto && !aj.limpieza_auto_reglas.empty();
      const auto marca = idioma::pick_language_text("(limpieza semanal)", "(weekly cleanup)");
      std::vector<lib::Accion> semanales;
      for (const auto& h : hallazgos) {
        if (!safe_to_bin(h)) continue;
        if (saltar && std::find(aj.limpieza_auto_reglas.begin(), aj.limpieza_auto_reglas.end(), h.regla) !=
                          aj.limpieza_auto_reglas.end())
          continue;
        const auto elegidos = libre::match_cache_items(h.items, vencidas);
        if (elegidos.empty()) continue;
        if (auto a = to_the_bin(h, elegidos, marca)) semanales.push_back(std::move(*a));
      }
      // Stamped whether anything was found in it or not.
      for (const auto& k : vencidas) tiempos[k] = ahora;
      libre::save_weekly_cleanup_times(carpeta, tiempos);
      if (!semanales.empty()) {
        liberados += bytes_of(semanales);
        lib::append_to_action_history(carpeta, std::move(semanales));
      }
    }
  }
  libre::add_cleanup_message(m, liberados);

  const std::uint64_t seguro_analisis = salida ? salida->history_record.seguro : 0;
  const std::uint64_t seguro = seguro_analisis > liberados ? seguro_analisis - liberados : 0;
  const auto alertas_aj = alertas::load_alert_settings(carpeta);
  if (!m.lista.empty() && (alertas_aj.telegram || alertas_aj.correo))
    libre::send_run_alerts(m, carpeta, alertas_aj, piezas.salidas.value_or(alertas::default_outlets()));

  if (auto n = libre::choose_run_notification(m, seguro)) {
    ToastRequest t;
    t.titulo = std::move(n->titulo);
    t.cuerpo = std::move(n->texto);
    t.pantalla = std::move(n->pantalla);
    if (n->boton) t.boton = Boton{n->boton->first, n->boton->second};
    show_toast(shell, t);
  }
}

}  // namespace

void run_scheduled_analysis(ShellHost& shell, const PiezasSegundoPlano& piezas) {
  try {
    const std::string carpeta = lib::data_dir();
    // The task's IgnoreNew does not stop a start by hand: one run at a time.
    lib::create_data_folder(carpeta);
    auto uno = win::BloqueoArchivo::exclusivo(lib::join_path(carpeta, ARCHIVO_SEGUNDO_PLANO), false);
    if (!uno && uno.error() == win::kErrorLockViolation) {
      lib::trace("segundo-plano", "otro análisis programado está en curso");
      return;
    }
    run(shell, piezas, carpeta);
  } catch (const std::exception& e) {
    lib::trace("segundo-plano", std::string("terminó antes de tiempo: ") + e.what());
  } catch (...) {
    lib::trace("segundo-plano", "terminó antes de tiempo");
  }
}

}  // namespace app
