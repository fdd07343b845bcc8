/*
 * Publishes the state of a running analysis as `progreso` events. run_progress_reporter loops
 * until a stop flag is set or the generation counter moves on, and each turn asks progress_payload
 * for a fresh JSON object. That function reads the shared ProgressRecord while the walk may still
 * be changing it, so the figures in one payload are close to each other but not one exact
 * snapshot. found_list adds what the rules have matched so far, largest first.
 */
#include "corrida/reportero.h"

#include <algorithm>
#include <thread>

#include "idioma/idioma.h"
#include "lib/eventos.h"

namespace corrida {

namespace {

using ojson = nlohmann::ordered_json;

// A row's place in INCORPORADOS is its counter's place after the folder and file rules, so the
// rows must keep the order the walk counts in. With 10 folder and 5 file rules, counter 16 is row
// 16 - 15 = 1, `nube_libera`.
struct Incorporado {
  const char* id;
  const char* titulo;
  const char* riesgo;
};
// The built-in kinds the walk counts, after the catalogue's rules.
constexpr Incorporado INCORPORADOS[] = {
    {"versiones", "Copias viejas con fecha en el nombre", "revisar"},
    {"nube_libera", "Archivos en la nube que no tocas hace más de 6 meses", "seguro"},
    {"viejos_sistema", "Archivos grandes y viejos en el disco del sistema", "revisar"},
};

double seconds_between(win::Monotono::time_point desde, win::Monotono::time_point hasta) {
  if (hasta < desde) return 0;
  return std::chrono::duration<double>(hasta - desde).count();
}

struct Encontrado {
  std::string id, titulo, riesgo;
  std::uint64_t bytes = 0, cantidad = 0;
};

std::vector<Encontrado> found_list(escaneo::ProgressRecord& p, const escaneo::Reglas& reglas) {
  std::vector<Encontrado> out;
  const auto nc = reglas.carpetas.size(), na = reglas.archivos.size();
  for (std::size_t k = 0; k < p.rule_counters.size(); ++k) {
    // The count and the bytes are two separate relaxed loads, so they can be a few files apart;
    // the next event reads both again.
    const auto cantidad = p.rule_counters[k].cantidad.load(std::memory_order_relaxed);
    if (cantidad == 0) continue;
    const auto bytes = p.rule_counters[k].bytes.load(std::memory_order_relaxed);
    if (k < nc) {
      const auto& r = reglas.carpetas[k];
      out.push_back({r.id, r.textos.titulo, r.textos.riesgo, bytes, cantidad});
    } else if (k < nc + na) {
      const auto& r = reglas.archivos[k - nc];
      out.push_back({r.id, r.textos.titulo, r.textos.riesgo, bytes, cantidad});
    } else if (k - nc - na < std::size(INCORPORADOS)) {
      const auto& b = INCORPORADOS[k - nc - na];
      out.push_back({b.id, idioma::translate_builtin(b.titulo), b.riesgo, bytes, cantidad});
    }
  }
  p.place_findings.con([&](const std::vector<escaneo::PlaceFinding>& v) {
    for (const auto& f : v) {
      // A place finding whose id matches no location rule has no title or risk to show and is left
      // out.
      auto it = std::find_if(reglas.ubicaciones.begin(), reglas.ubicaciones.end(),
                             [&](const escaneo::ReglaUbicacion& u) { return u.id == f.id; });
      if (it != reglas.ubicaciones.end())
        out.push_back({f.id, it->textos.titulo, it->textos.riesgo, f.bytes, f.cantidad});
    }
  });
  // Stable, so entries of equal size keep the order they were added in.
  std::stable_sort(out.begin(), out.end(), [](const Encontrado& a, const Encontrado& b) { return a.bytes > b.bytes; });
  return out;
}

}  // namespace

std::atomic<std::uint64_t>& analysis_generation() {
  static std::atomic<std::uint64_t> g{0};
  return g;
}

ojson progress_payload(escaneo::ProgressRecord& p, const std::vector<std::string>& raices,
                       const std::vector<std::optional<std::uint64_t>>& estimados, const escaneo::Reglas& reglas,
                       win::Monotono::time_point inicio) {
  const auto actual = p.actual.copy();
  // Copied once, so the `fase` key and the choice of counter below agree even if the phase changes
  // meanwhile.
  const auto fase = p.fase.copy();
  const bool lugares = fase == "lugares";
  const std::uint64_t hechos = lugares ? p.places_done.load() : p.fase_hechos.load();
  const std::uint64_t total = p.fase_total.load();
  std::string detalle;
  if (lugares)
    p.places_running.con([&](const std::vector<std::string>& v) {
      for (std::size_t i = 0; i < v.size(); ++i) detalle += (i ? " · " : "") + v[i];
    });
  ojson fases = ojson::array();
  const auto ahora = win::monotono();
  p.phase_starts.con([&](const std::vector<escaneo::PhaseStart>& v) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      // A phase ends where the next begins and the last one is still running: starts at 0 s and 4
      // s, read at 10 s, give 4 and 6.
      const auto fin = i + 1 < v.size() ? v[i + 1].inicio : ahora;
      ojson f = ojson::object();
      f["codigo"] = v[i].codigo;
      f["segundos"] = seconds_between(v[i].inicio, fin);
      fases.push_back(std::move(f));
    }
  });
  ojson lista_raices = ojson::array();
  for (std::size_t i = 0; i < raices.size(); ++i) {
    ojson r = ojson::object();
    r["ruta"] = raices[i];
    // A root with no progress slot reports zeros and unfinished.
    const bool hay = i < p.root_progress.size();
    r["bytes"] = hay ? p.root_progress[i].bytes.load() : 0;
    r["archivos"] = hay ? p.root_progress[i].archivos.load() : 0;
    r["estimado"] = i < estimados.size() && estimados[i] ? ojson(*estimados[i]) : ojson(nullptr);
    r["terminada"] = hay && p.root_progress[i].terminada.load();
    lista_raices.push_back(std::move(r));
  }
  ojson encontrado = ojson::array();
  for (auto& e : found_list(p, reglas)) {
    ojson o = ojson::object();
    o["id"] = std::move(e.id);
    o["titulo"] = std::move(e.titulo);
    o["riesgo"] = std::move(e.riesgo);
    o["bytes"] = e.bytes;
    o["cantidad"] = e.cantidad;
    encontrado.push_back(std::move(o));
  }
  ojson j = ojson::object();
  j["archivos"] = p.archivos.load();
  j["bytes"] = p.bytes.load();
  j["carpetas"] = p.carpetas.load();
  j["actual"] = actual;
  j["segundos"] = seconds_between(inicio, win::monotono());
  j["raices"] = std::move(lista_raices);
  j["encontrado"] = std::move(encontrado);
  j["fase"] = fase;
  j["fase_hechos"] = hechos;
  j["fase_total"] = total;
  j["fase_detalle"] = detalle;
  j["fases"] = std::move(fases);
  j["cambios_desde"] = p.cambios_desde.load();
  return j;
}

void run_progress_reporter(const ReporterStart& s) {
  // Static, so the reference below stays valid for the whole loop when no rules are given.
  static const escaneo::Reglas sin_reglas;
  const auto& reglas = s.reglas ? *s.reglas : sin_reglas;
  while (true) {
    // Tested before each event, so a reporter started with an old generation publishes nothing; a
    // stop raised during the pause is noticed only when the pause ends.
    if ((s.terminado && s.terminado->load()) || analysis_generation().load() != s.generacion) return;
    auto payload = progress_payload(*s.progreso, s.raices, s.estimados, reglas, s.inicio);
    // The sink's result is ignored; returning false doesn't end the loop.
    if (s.emitir) s.emitir(payload);
    else lib::emit_event("progreso", payload);
    if (s.dormir) s.dormir(std::chrono::milliseconds(250));
    else std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace corrida
