// diagnose_speed_test: the twenty conditions in their fixed order, then the
// verdict chain and the closing advice. Reads only its input.
#include <algorithm>
#include <cmath>

#include "diagnostico/diagnostico.h"
#include "plataforma/texto.h"

namespace diagnostico {

namespace {

using salud::StorageEventKind;
using K = StorageEventKind;

// Stands in for a value that could not be read: an unset temperature or a missing health
// percentage prints as this dash.
constexpr std::string_view GUION = "\u2014";

using plataforma::ascii_lower;

// Returns an owned copy, so the result does not depend on the lifetime of the view passed in.
// estabilidad() needs it because its sentences are appended with a leading space, and bitlocker()
// uses it before comparing codes.
std::string recortar(std::string_view s) { return std::string(plataforma::trim_ascii_space(s)); }

// Fills the "{}" marks from left to right with the values. The output is built in a separate
// string, so braces inside an inserted value are not expanded again. Once the values run out,
// later marks stay as they are: "a {} b {}" with the single value "1" gives "a 1 b {}".
// Translations must therefore keep the values in the same order as the call passes them.
std::string reemplazar(std::string plantilla, std::initializer_list<std::string> valores) {
  std::string r;
  auto v = valores.begin();
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    if (plantilla[i] == '{' && i + 1 < plantilla.size() && plantilla[i + 1] == '}' && v != valores.end()) {
      r += *v++;
      // Skips the closing brace; the loop's own increment has only stepped over the opening one.
      ++i;
    } else {
      r += plantilla[i];
    }
  }
  return r;
}

// The kinds that count as serious. A retry is left out, so errores_durante() can add serious
// events and retries without counting one twice. A reset is included, so a count of serious events
// is never lower than the count of resets taken over the same events.
bool serio(K k) { return k == K::reset || k == K::bad_sector || k == K::removal || k == K::controller; }

std::string temperatura_texto(std::optional<std::int32_t> t) {
  return t ? std::to_string(*t) + " °C" : std::string(GUION);
}

// Approximate MB/s that one PCIe lane carries for generation g. enlace() multiplies it by the lane
// count and by 0.9: generation 3 with four lanes gives 985 * 4 * 0.9 = 3546 MB/s.
double por_carril(std::uint8_t g) {
  switch (g) {
    case 1:
      return 250;
    case 2:
      return 500;
    case 3:
      return 985;
    case 4:
      return 1969;
    case 5:
      return 3938;
    // Takes in whatever falls outside 1 to 5, not just generation 6.
    default:
      return 7877;
  }
}

// One row of the model table. A row matches when the lowercased model contains all the fragments
// in con and does not contain sin; an empty sin excludes nothing. The views point at string
// literals, so a copied row stays valid. memoria holds "tlc", "qlc" or "tlc_o_qlc", and the last
// one means the flash type is not settled by the name.
struct FilaSsd {
  std::vector<std::string_view> con;
  std::string_view sin;
  bool sin_dram;
  std::string_view memoria;
};
// Fragments have to be lowercase, since espacio() lowercases the model before searching. The first
// matching row wins, so a narrower fragment must come before a broader one that would also match
// it. The table is built once, on the first call.
const std::vector<FilaSsd>& tabla_ssd() {
  static const std::vector<FilaSsd> t = {
      {{"legend 700"}, "", true, "tlc"},  {{"legend 710"}, "", true, "tlc_o_qlc"},
      {{"legend 750"}, "", true, "tlc"},  {{"legend 800"}, "", true, "tlc_o_qlc"},
      {{"legend 850"}, "", true, "tlc"},  {{"p3ssd"}, "", true, "qlc"},
      {{"p3pssd"}, "", true, "qlc"},      {{"crucial p3"}, "", true, "qlc"},
      {{"p2ssd"}, "", true, "tlc_o_qlc"}, {{"p1ssd"}, "", false, "qlc"},
      {{"bx500"}, "", true, "tlc_o_qlc"}, {{"snvs"}, "", true, "tlc_o_qlc"},
      {{"snv2s"}, "", true, "tlc_o_qlc"}, {{"snv3s"}, "", true, "tlc_o_qlc"},
      {{"sa400"}, "", true, "tlc"},       {{"samsung", "980"}, "pro", true, "tlc"},
      {{"990 evo"}, "", true, "tlc"},     {{"qvo"}, "", false, "qlc"},
      {{"sn550"}, "", true, "tlc"},       {{"sn570"}, "", true, "tlc"},
      {{"sn580"}, "", true, "tlc"},       {{"sn350"}, "", true, "tlc_o_qlc"},
      {{"sn5000"}, "", true, "qlc"},      {{"ssdpeknw"}, "", false, "qlc"},
      {{"ssdpeknu"}, "", false, "qlc"},   {{"660p"}, "", false, "qlc"},
      {{"670p"}, "", false, "qlc"},
  };
  return t;
}

// Maps a model name to the vendor's tool by testing lowercase fragments from top to bottom; the
// first hit decides. Brand words are searched anywhere in the name, while part-number prefixes are
// accepted only at the start.
std::string herramienta_firmware(std::string_view modelo) {
  const std::string m = ascii_lower(modelo);
  const auto tiene = [&](std::string_view s) { return m.find(s) != std::string::npos; };
  const auto empieza = [&](std::string_view s) { return m.starts_with(s); };
  if (tiene("adata") || tiene("xpg") || tiene("legend")) return "ADATA SSD ToolBox";
  if (tiene("crucial") || tiene("micron")) return "Crucial Storage Executive";
  // For names that carry the part number without the brand. Two letters are too weak a clue on
  // their own, so "ssd" must appear as well: "CT1000P3SSD8" starts with "ct" and contains "ssd",
  // so it matches.
  if (empieza("ct") && tiene("ssd")) return "Crucial Storage Executive";
  if (tiene("kingston")) return "Kingston SSD Manager";
  if (empieza("snv") || empieza("sa400") || empieza("skc") || empieza("sfyr")) return "Kingston SSD Manager";
  if (tiene("samsung")) return "Samsung Magician";
  if (tiene("sandisk")) return "SanDisk Dashboard";
  if (tiene("wd") || tiene("western digital")) return "WD Dashboard";
  if (tiene("intel") || tiene("solidigm")) return "Solidigm Storage Tool";
  if (tiene("seagate") || tiene("firecuda") || tiene("barracuda")) return "SeaTools";
  if (tiene("kioxia") || tiene("toshiba")) return "KIOXIA SSD Utility";
  // An empty result makes consejos_finales() fall back to "the manufacturer's tool" instead of
  // naming a program.
  return {};
}

// Display names in both languages plus a language-neutral key in tipo. energia() branches on tipo,
// so the visible names can be reworded without changing any decision.
struct Esquema {
  std::string es, en, tipo;
};
// Recognises the standard Windows power plans by GUID, because their visible names depend on the
// Windows language and can be edited by the user.
Esquema esquema_de(const PowerScheme& p) {
  const std::string g = ascii_lower(p.guid);
  // The GUID must come without braces: 36 characters is the plain form with hyphens. Text of
  // another length goes straight to the custom-plan result below.
  if (g.size() == 36) {
    if (g == "a1841308-3541-4fab-bc81-f71556f20b4a") return {"Economizador", "Power saver", "ahorro"};
    if (g == "381b4222-f694-41f0-9685-ff5bb260df2e") return {"Equilibrado", "Balanced", "equilibrado"};
    if (g == "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c") return {"Alto rendimiento", "High performance", "alto"};
    if (g == "e9a42b02-d5df-448d-aa00-03f14749eb61") return {"Máximo rendimiento", "Ultimate performance", "maximo"};
  }
  // An unrecognised plan keeps the user's own name in both languages. Its tipo "otro" counts
  // neither as power saving nor as Balanced, so energia() gives no power-saving reason for the
  // plan and ignores the overlay mode.
  return {p.name.empty() ? "Personalizado" : p.name, p.name.empty() ? "Custom" : p.name, "otro"};
}

struct Modo {
  std::string es, en;
  bool ahorro;
};
// Translates the power-mode overlay GUID that Windows applies on top of a plan. Only the
// efficiency mode sets ahorro, and that is the flag energia() turns into a warning.
std::optional<Modo> modo_de(std::string_view guid) {
  const std::string g = ascii_lower(guid);
  if (g == "961cc777-2547-4f9d-8174-7d86181b8a7a")
    return Modo{"Mejor eficiencia energética", "Best power efficiency", true};
  if (g == "00000000-0000-0000-0000-000000000000") return Modo{"Equilibrado", "Balanced", false};
  if (g == "3af9b8d9-7c97-431d-ad78-34a8bfea439f") return Modo{"Mejor rendimiento", "Better performance", false};
  if (g == "ded574b5-45a0-4f42-8737-46345c09c238") return Modo{"Máximo rendimiento", "Best performance", false};
  // An unknown overlay yields no mode, so it is neither shown nor held against the test.
  return std::nullopt;
}

// Holds the state of one diagnosis. The condition methods append to d_ and also leave behind
// flags, perturbaciones_ (outside load that makes the test unfair) and senales_ (evidence against
// the drive). veredicto() and consejos_finales() then work from those. The methods depend on
// results of earlier ones, so run() fixes their order, and an object is meant for a single run.
class Motor {
 public:
  // Both references point into the caller's input, which must outlive this object. The link data
  // taken before the test is preferred; an empty model there is read as a failed reading, and the
  // current data is used instead.
  explicit Motor(const DiagnosisInputs& in)
      : in_(in), sonda_(!in.link_before.model.empty() ? in.link_before : in.link_now) {}

  SlownessDiagnosis run();

 private:
  const DiagnosisInputs& in_;
  // Source for the model, medium, bus, firmware and link details. temperatura() and trim() bypass
  // it and read link_before or link_now directly, since they care about the moment of the reading.
  const DiskLinkInfo& sonda_;
  OwnPids propios_;
  // True once a sample from phases 1 to 4 has been seen. It decides whether program rates come
  // from the test window or from the time before it, and which wording the texts use.
  bool fase_prueba_ = false;
  bool ssd_ = false, hdd_ = false, nvme_ = false;
  // Activity measured over the idle window before the test and over the test itself. Either can be
  // unset when there were too few samples, and the methods that use them then skip their condition
  // or fall back to the other window.
  std::optional<ActivityDelta> antes_, durante_;
  std::vector<std::size_t> eventos_;  // this drive's events, input order
  // Event label quoted next to the reset counts. run() replaces it with the origin and id of the
  // drive's first reset. The texts that print it do so only after counting a reset in eventos_, so
  // they show a label taken from the log.
  std::string ejemplo_reinicio_ = "129";

  SlownessDiagnosis d_;
  // Outside influences with a level: 1 for mild, 2 for strong enough to make the test unfair. They
  // steer the verdict away from the drive, unlike senales_.
  std::vector<Disturbance> perturbaciones_;
  // Short clauses, in both languages, that point at the drive itself. veredicto() joins them into
  // one sentence, so each must read well in the middle of a list and carry no final period.
  std::vector<TextPair> senales_;

  // Flags for the verdict.
  bool lento_ = false, muy_lento_ = false, escritura_ssd_ = false;
  // graves_durante_ covers serious events in the test window only, while reinicios_30_ counts
  // resets over the whole event list. Both stay at 0 when the log could not be read.
  std::uint32_t graves_durante_ = 0, reinicios_30_ = 0;
  bool trabas_falla_ = false, ocupado_antes_ = false;
  // Starts as "ok" because otros_en_disco() may return without a measurement, and
  // consejos_finales() must then not suggest closing programs on that ground.
  std::string otros_estado_ = "ok";
  bool temp_falla_ = false, poco_espacio_ = false, salud_falla_ = false, enlace_limita_ = false;
  // A copy of the matching table row. It is set by espacio() and read later by tipo_disco(), so it
  // stays empty for drives that are not SSDs and for unknown models.
  std::optional<FilaSsd> modelo_ssd_;

  // event_kinds runs parallel to storage_events: the same index describes the same event. An index
  // past the end of a shorter kinds list becomes other, which counts neither as serious nor as a
  // retry.
  K tipo(std::size_t i) const { return i < in_.event_kinds.size() ? in_.event_kinds[i] : K::other; }
  void condicion(std::string codigo, std::string estado, std::string t, std::string t_en, std::string v,
                 std::string v_en, std::string e, std::string e_en) {
    d_.condiciones.push_back(make_condition(std::move(codigo), std::move(estado), std::move(t), std::move(t_en),
                                            std::move(v), std::move(v_en), std::move(e), std::move(e_en)));
  }
  // Codes matter beyond display: consejos_finales() searches the list for "esperar" and "cerrar"
  // to avoid contradictory advice. A lower p is more urgent.
  void consejo(std::string_view c, std::uint8_t p, std::string t, std::string t_en) {
    add_recommendation(d_.recomendaciones, c, p, std::move(t), std::move(t_en));
  }
  void perturbacion(std::string t, std::uint8_t nivel, std::string t_en) {
    perturbaciones_.push_back({std::move(t), nivel, std::move(t_en)});
  }
  void senal(std::string t, std::string t_en) { senales_.emplace_back(std::move(t), std::move(t_en)); }
  // The strongest disturbance so far, or 0 with none. The result depends on when it is called, so
  // it must run after the conditions that can add one; bitlocker() is the last of them.
  std::uint8_t nivel() const {
    std::uint8_t n = 0;
    for (const auto& p : perturbaciones_) n = std::max(n, p.nivel);
    return n;
  }
  // Read plus write rate of a program in the window that matters: during the test if there was
  // one, otherwise before it. Valid only after ventanas() has set fase_prueba_.
  double rw(const DiagnosisProcess& p) const {
    return fase_prueba_ ? p.lectura_mb_s + p.escritura_mb_s : p.lectura_antes_mb_s + p.escritura_antes_mb_s;
  }

  void ventanas();
  void resultado();
  void errores_durante();
  void errores_recientes();
  void trabas();
  void disco_ocupado();
  void otros_en_disco();
  void programas();
  void cpu();
  void temperatura();
  void espacio();
  void tipo_disco();
  void salud_disco();
  void estabilidad();
  void enlace();
  void energia();
  void memoria();
  void bitlocker();
  void antivirus();
  void sistema();
  void trim();
  void veredicto();
  void consejos_finales();
};

// Splits the samples into an idle window (phase 0) and a test window, and compares the first and
// last sample of each. The activity figures are differences between two samples, so a window needs
// two distinct samples to exist.
void Motor::ventanas() {
  const auto& m = in_.samples;
  std::optional<std::size_t> primero0, ultimo0, primero5;
  std::size_t ceros = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i].fase == 0) {
      if (!primero0) primero0 = i;
      ultimo0 = i;
      ++ceros;
    }
    // Phases 1 to 4 are the measuring phases; trabas() uses the same range. Phase 5 and up means
    // the test is over.
    if (m[i].fase >= 1 && m[i].fase <= 4) fase_prueba_ = true;
    if (m[i].fase >= 5 && !primero5) primero5 = i;
  }
  // One idle sample has nothing to be compared with, so at least two are needed before the
  // dereferences below are meaningful.
  if (ceros >= 2) antes_ = compare_activity_samples(m[*primero0], m[*ultimo0], propios_);
  if (fase_prueba_) {
    // The test window starts at the last idle sample, so the load between that sample and the
    // first test sample is included. Without idle samples it starts at the first sample of all.
    const std::size_t ini = ultimo0.value_or(0);
    // It ends at the first sample after the test, or at the last one taken if the recording
    // stopped earlier. The subtraction cannot wrap: fase_prueba_ is true here, so there is at
    // least one sample.
    const std::size_t fin = primero5.value_or(m.size() - 1);
    // With a single test sample and nothing around it both ends coincide, and durante_ stays
    // unset. Example: phases 0, 0, 1, 2, 5 give antes_ from samples 0 and 1 and durante_ from
    // samples 1 and 4.
    if (fin > ini) durante_ = compare_activity_samples(m[ini], m[fin], propios_);
  }
}

// Grades the measured speeds against what is typical for the drive's class and sets lento_,
// muy_lento_ and escritura_ssd_. Without a test it returns early and the three stay false, which
// veredicto() handles in its first branch.
void Motor::resultado() {
  if (!in_.speed_test) return;
  const auto& r = *in_.speed_test;
  const std::uint32_t S = r.pct_secuencial, Kp = r.pct_4k;
  // Either figure alone is enough to call the drive slow. With 80% sequential and 40% in 4K the
  // drive is slow because of the 4K result.
  lento_ = S < 70 || Kp < 50;
  // Looks at sequential speed only. It is the threshold for blaming the drive when nothing else
  // explains the result, and it implies lento_.
  muy_lento_ = S < 25;
  // The state turns to "falla" below 35% sequential or 25% in 4K, a wider band than muy_lento_. At
  // 30% sequential the condition fails, yet the drive does not count as very slow for the verdict.
  const std::string estado = !lento_ ? "ok" : (S < 35 || Kp < 25) ? "falla" : "atencion";
  // Writes below a tenth of the typical sequential read speed: with a typical 3000 MB/s the limit
  // is 300. This does not change the state; it adds a sentence and a signal, and lets veredicto()
  // blame a full drive even when reads are fine.
  escritura_ssd_ = ssd_ && r.escritura_secuencial < 0.1 * double(r.tipica_secuencial);
  const std::string extra = escritura_ssd_ ? " La escritura es bajísima incluso para un disco económico." : "";
  const std::string extra_en = escritura_ssd_ ? " The write speed is extremely low even for a budget drive." : "";
  // Builds the value text once per language, so the same figures fill both templates with the
  // number format of each.
  auto valor = [&](bool es) {
    return reemplazar(
        es ? "Lectura {} ({} de lo típico), escritura {}, 4K {} ({})" : "Read {} ({} of typical), write {}, 4K {} ({})",
        {format_mb_per_s(r.lectura_secuencial, es), format_percent(S, es), format_mb_per_s(r.escritura_secuencial, es),
         format_mb_per_s(r.lectura_aleatoria_4k, es), format_percent(Kp, es)});
  };
  condicion(
      "resultado", estado, "Resultado de la prueba", "Test result", valor(true), valor(false),
      reemplazar("Un {} sano lee unos {} MB/s seguidos y {} en bloques pequeños de a uno.{}",
                 {r.clase, format_thousands(r.tipica_secuencial, true), format_mb_per_s(r.tipica_4k, true), extra}),
      reemplazar(
          "A healthy {} reads about {} MB/s sequentially and {} with small blocks one at a time.{}",
          {r.clase_en, format_thousands(r.tipica_secuencial, false), format_mb_per_s(r.tipica_4k, false), extra_en}));
  if (escritura_ssd_)
    senal("escribe a " + format_mb_per_s(r.escritura_secuencial, true),
          "it writes at " + format_mb_per_s(r.escritura_secuencial, false));
}

// Counts this drive's log events that fall inside the test window. It needs both the log and the
// window; without either it adds no condition and graves_durante_ stays 0.
void Motor::errores_durante() {
  if (!in_.storage_events || !in_.test_window) return;
  const auto [ini, fin] = *in_.test_window;
  std::uint32_t reinicios = 0, graves = 0, reintentos = 0;
  for (std::size_t i : eventos_) {
    const auto s = (*in_.storage_events)[i].segundos;
    // Allows five seconds of slack at both ends, limits included, so an event logged slightly
    // before or after the measurement still counts. A test from 1000 to 1030 accepts events from
    // 995 to 1035.
    if (s < ini - 5 || s > fin + 5) continue;
    const K k = tipo(i);
    // The checks are independent on purpose: a reset adds to reinicios and also to graves, because
    // serio() includes it.
    if (k == K::reset) ++reinicios;
    if (serio(k)) ++graves;
    if (k == K::retry) ++reintentos;
  }
  const std::string estado = graves > 0 ? "falla" : reintentos > 0 ? "atencion" : "ok";
  std::string v, v_en;
  if (graves == 0 && reintentos == 0) {
    v = "Ninguno";
    v_en = "None";
  } else if (reinicios > 0) {
    v = std::to_string(reinicios) + " reinicios del disco (" + ejemplo_reinicio_ + ")";
    v_en = std::to_string(reinicios) + " drive resets (" + ejemplo_reinicio_ + ")";
  } else {
    // Reached without resets, when there are other serious events, retries or both. Two bad
    // sectors and one retry show as 3 warnings.
    v = std::to_string(graves + reintentos) + " avisos";
    v_en = std::to_string(graves + reintentos) + " warnings";
  }
  std::string e, e_en;
  if (graves > 0) {
    e = "Mientras se medía, el disco dejó de responder y Windows tuvo que reiniciarlo o reintentar. Es la prueba "
        "directa de que la lentitud viene del disco (o de su conexión), no de la PC.";
    e_en =
        "While measuring, the drive stopped responding and Windows had to reset it or retry. That is direct proof "
        "the slowness comes from the drive (or its connection), not the PC.";
  } else if (estado == "ok") {
    e = "Windows no anotó ningún error de este disco mientras se medía.";
    e_en = "Windows logged no errors for this drive while measuring.";
  } else {
    e = "Windows tuvo que repetir algunas lecturas o escrituras mientras se medía.";
    e_en = "Windows had to retry some reads or writes while measuring.";
  }
  condicion("errores_durante", estado, "Errores del disco durante la prueba", "Drive errors during the test", v, v_en,
            e, e_en);
  // This signal guarantees that senales_ is not empty when veredicto() reaches its "disco_falla"
  // branch because of graves_durante_.
  if (graves > 0)
    senal("durante la prueba Windows registró " + std::to_string(graves) + " errores del disco",
          "Windows logged " + std::to_string(graves) + " drive errors during the test");
  graves_durante_ = graves;
}

// Summarises the drive's errors over the full event list and over the last day. An unreadable log
// still produces an "info" condition, so the user can tell it apart from a log with no errors.
void Motor::errores_recientes() {
  const std::string t = "Errores del disco en el registro de Windows", t_en = "Drive errors in the Windows log";
  if (!in_.storage_events) {
    condicion("errores_recientes", "info", t, t_en, "No se pudo leer", "Could not be read",
              "No se pudo consultar el registro \"Sistema\" de Windows.",
              "The Windows \"System\" log could not be queried.");
    return;
  }
  // Prefix r counts resets, g serious events and b bad sectors; the number is the window in days
  // or hours. The 30-day counters apply no date cut here, so the event list handed in has to cover
  // that period and nothing older.
  std::uint32_t r30 = 0, g30 = 0, b30 = 0, r24 = 0, g24 = 0;
  // The clock value is converted to a signed type first, so subtracting a day cannot wrap around.
  // 86,400 is the number of seconds in 24 hours.
  const std::int64_t desde = std::int64_t(in_.now) - 86'400;
  for (std::size_t i : eventos_) {
    const K k = tipo(i);
    const bool reciente = (*in_.storage_events)[i].segundos >= desde;
    if (k == K::reset) {
      ++r30;
      if (reciente) ++r24;
    }
    if (serio(k)) {
      ++g30;
      if (reciente) ++g24;
    }
    if (k == K::bad_sector) ++b30;
  }
  // Kept for consejos_finales(), which uses the steps 3 and 10 to decide on the backup, firmware,
  // connector and replacement advice.
  reinicios_30_ = r30;
  // Three resets in a day, twenty in the whole list or a single bad sector mean failure. Since
  // resets also count as serious, one old reset is already enough for "atencion".
  const std::string estado = (r24 > 2 || r30 > 19 || b30 > 0)   ? "falla"
                             : (r30 >= 3 || g30 > 0 || g24 > 0) ? "atencion"
                                                                : "ok";
  const std::string v = "Últimas 24 h: " + storage_event_count_text(g24, r24, true) +
                        " \u00b7 30 días: " + storage_event_count_text(g30, r30, true);
  const std::string v_en = "Last 24 h: " + storage_event_count_text(g24, r24, false) +
                           " \u00b7 30 days: " + storage_event_count_text(g30, r30, false);
  std::string e, e_en;
  if (r30 > 0) {
    e = reemplazar(
        "Windows tuvo que reiniciar este disco {} veces en 30 días porque dejó de responder ({}). Mientras "
        "está trabado, todo lo que lee o escribe espera: baja la velocidad y la PC puede congelarse unos "
        "segundos.",
        {format_thousands(r30, true), ejemplo_reinicio_});
    e_en = reemplazar(
        "Windows had to reset this drive {} times in 30 days because it stopped responding ({}). While "
        "it is stuck, every read and write waits: speed drops and the PC may freeze for a few seconds.",
        {format_thousands(r30, false), ejemplo_reinicio_});
    senal("Windows lo reinició " + format_thousands(r30, true) + " veces en 30 días porque dejó de responder",
          "Windows reset it " + format_thousands(r30, false) + " times in 30 days because it stopped responding");
  } else if (g30 > 0) {
    e = "Windows anotó " + std::to_string(g30) + " errores graves de este disco en 30 días.";
    e_en = "Windows logged " + std::to_string(g30) + " serious errors for this drive in 30 days.";
  } else {
    e = "Windows no anotó errores de este disco en los últimos 30 días.";
    e_en = "Windows logged no errors for this drive in the last 30 days.";
  }
  // Bad sectors are added to whichever text was chosen above, because they call for a backup
  // however many resets there were.
  if (b30 > 0) {
    e += " Además hay sectores que no se pudieron leer: copia lo importante.";
    e_en += " There are also unreadable sectors: back up what matters.";
    senal("tiene sectores que no se pueden leer", "it has unreadable sectors");
  }
  condicion("errores_recientes", estado, t, t_en, v, v_en, e, e_en);
}

// Looks for intervals in the test where the bytes moved did not grow. It works on the raw samples
// instead of durante_, since an average over the whole window would hide a pause of a few seconds.
void Motor::trabas() {
  const auto& m = in_.samples;
  if (!fase_prueba_ || m.size() < 2) return;
  const auto de_prueba = [](std::uint8_t f) { return f >= 1 && f <= 4; };
  double total = 0, racha = 0, mayor = 0;
  bool comparado = false;
  for (std::size_t i = 1; i < m.size(); ++i) {
    // Both ends of the interval must belong to the test. Leaving it ends the current streak, so
    // pauses on either side of a gap are not joined into one.
    if (!de_prueba(m[i - 1].fase) || !de_prueba(m[i].fase)) {
      racha = 0;
      continue;
    }
    const auto a = bytes_moved_so_far(propios_, m[i - 1]);
    const auto b = bytes_moved_so_far(propios_, m[i]);
    // An interval without a byte total at either end proves nothing, so it is neither counted as a
    // stall nor used to end one.
    if (!a || !b) continue;
    comparado = true;
    // The totals are cumulative, so an equal value means nothing was completed in that interval.
    // Example: with samples 0.5 s apart, six flat intervals in a row make total and mayor 3.0 s.
    if (*b <= *a) {
      const double dt = m[i].t - m[i - 1].t;
      total += dt;
      racha += dt;
      mayor = std::max(mayor, racha);
    } else {
      racha = 0;
    }
  }
  // Without one usable pair there is no evidence either way, so the condition is left out instead
  // of reporting a test without pauses.
  if (!comparado) return;
  // Either five seconds in total or three seconds in one stretch is a failure; from one second in
  // total it deserves attention. Two separate pauses of 1.5 s add up to 3 s but give only
  // "atencion".
  const std::string estado = (total >= 5 || mayor >= 3) ? "falla" : total >= 1 ? "atencion" : "ok";
  std::string v = "Ninguna", v_en = "None";
  // Below 0.05 s the figure would print as 0.0 with one decimal, so the text stays at "None".
  if (total >= 0.05) {
    v = one_decimal(total, true) + " s sin mover datos (la más larga: " + one_decimal(mayor, true) + " s)";
    v_en = one_decimal(total, false) + " s without moving data (longest: " + one_decimal(mayor, false) + " s)";
  }
  const bool ok = estado == "ok";
  condicion("trabas", estado, "Pausas durante la prueba", "Stalls during the test", v, v_en,
            ok ? "El disco respondió sin cortes durante toda la prueba."
               : "Hubo momentos en que el disco no terminó ningún pedido aunque la prueba le estaba pidiendo datos: se "
                 "quedó trabado. Un disco sano no se detiene así.",
            ok ? "The drive answered without interruptions during the whole test."
               : "There were moments when the drive completed nothing although the test was asking for data: it got "
                 "stuck. A healthy drive does not stall like that.");
  if (!ok)
    senal("se quedó trabado " + one_decimal(total, true) + " s durante la prueba",
          "it stalled for " + one_decimal(total, false) + " s during the test");
  // Only the failing state counts as proof against the drive in veredicto() and in the backup and
  // connector advice. Shorter pauses leave just the signal above.
  trabas_falla_ = estado == "falla";
}

// Judges the idle window before the test and separates two cases: a drive busy with other work,
// which makes the test unfair, and a drive that is slow to answer with hardly any load, which is
// evidence against the drive itself.
void Motor::disco_ocupado() {
  if (!antes_ || !antes_->disk_counters) return;
  const double B = antes_->active_pct, T = antes_->read_mb_s + antes_->write_mb_s, Q = antes_->average_queue;
  const auto L = antes_->latency_ms;
  // Slow without load means under 20 MB/s moved, at least 30% active time and high latency: 10 ms
  // on an SSD, 50 ms otherwise, because a hard disk needs time to move its heads. Without a
  // latency reading this cannot be decided and is false.
  const bool lento = L && T < 20 && B >= 30 && *L >= (sonda_.medium == "SSD" ? 10.0 : 50.0);
  // High active time alone gives only "atencion"; failure also needs 50 MB/s of real traffic. An
  // SSD at 95% active moving 3 MB/s with 40 ms per request is therefore "atencion", and lento is
  // true.
  const std::string estado = (B >= 90 && T >= 50) ? "falla" : (T >= 50 || B >= 50 || Q >= 2.0) ? "atencion" : "ok";
  std::string e, e_en;
  if (estado != "ok") {
    e = reemplazar(
        "Antes de empezar el disco ya estaba ocupado el {} del tiempo moviendo {}. Con el disco ocupado la "
        "prueba da menos de lo real.",
        {whole_percent(B, true), format_mb_per_s(T, true)});
    e_en = reemplazar(
        "Before starting, the drive was already busy {} of the time moving {}. A busy drive gives lower "
        "results than it should.",
        {whole_percent(B, false), format_mb_per_s(T, false)});
  } else {
    e = "Antes de empezar el disco estaba tranquilo: no había otra carga que pudiera descargar el resultado.";
    e_en = "Before starting, the drive was quiet: there was no other load that could lower the result.";
  }
  if (lento) {
    e += " Pero movía muy poco para estar tan ocupado: cada pedido tardaba " + one_decimal(*L, true) +
         " ms, y un SSD sano responde en menos de 1 ms. Eso no es otro programa: es el disco que responde lento.";
    e_en += " But it moved very little for being that busy: each request took " + one_decimal(*L, false) +
            " ms, while a healthy SSD answers in under 1 ms. That is not another program: the drive itself is slow to "
            "respond.";
    // Recorded as a signal and not as a disturbance. The active time then does not raise nivel(),
    // which could otherwise push the verdict towards other load and clear the drive.
    senal("responde lento aun casi sin carga (" + one_decimal(*L, true) + " ms por pedido)",
          "it responds slowly even under light load (" + one_decimal(*L, false) + " ms per request)");
  } else if (estado != "ok") {
    // Level 2 leads veredicto() to call a slow result unfair, unless errors or stalls during the
    // test already point at the drive. Level 1 only softens its wording.
    perturbacion("el disco ya estaba ocupado antes de empezar", estado == "falla" ? 2 : 1,
                 "the drive was already busy before starting");
    // Lets consejos_finales() suggest closing programs or waiting even if the drive was quiet
    // during the test itself.
    ocupado_antes_ = true;
  }
  const std::string v = "Activo " + whole_percent(B, true) + ", " + format_mb_per_s(T, true) + ", cola " +
                        one_decimal(Q, true) + (L ? ", " + one_decimal(*L, true) + " ms por pedido" : "");
  const std::string v_en = "Active " + whole_percent(B, false) + ", " + format_mb_per_s(T, false) + ", queue " +
                           one_decimal(Q, false) + (L ? ", " + one_decimal(*L, false) + " ms per request" : "");
  condicion("disco_ocupado", estado, "Disco ocupado antes de empezar", "Drive busy before the test", v, v_en, e, e_en);
}

// Compares the drive's total traffic during the test with the traffic of Quorvane's own processes;
// the remainder belongs to other programs or Windows. It relies on propios_ having been collected
// before ventanas() ran.
void Motor::otros_en_disco() {
  if (!durante_ || !durante_->disk_counters) return;
  const double O = durante_->own_mb_s;
  // Total and own traffic are separate figures, so the difference can come out slightly negative;
  // it is then taken as zero.
  const double otros = std::max(durante_->read_mb_s + durante_->write_mb_s - O, 0.0);
  // The floor of 0.1 avoids dividing by zero when the test moved nothing.
  const double razon = otros / std::max(O, 0.1);
  // Both an absolute amount and a share of the test are required. 30 MB/s beside a test of 100
  // MB/s gives 0.3 and fails, while the same 30 MB/s beside 3000 MB/s gives 0.01 and is ignored.
  const std::string estado = (otros >= 20 && razon >= 0.25)  ? "falla"
                             : (otros >= 5 && razon >= 0.05) ? "atencion"
                                                             : "ok";
  std::string e, e_en;
  if (estado != "ok") {
    perturbacion("otros programas usaban el disco al mismo tiempo", estado == "falla" ? 2 : 1,
                 "other programs were using the drive at the same time");
    e = "Mientras Quorvane medía, el disco movió además " + format_mb_per_s(otros, true) +
        " de otros programas o de Windows (contando todas sus particiones). Eso le resta velocidad a la prueba.";
    e_en = "While Quorvane was measuring, the drive also moved " + format_mb_per_s(otros, false) +
           " for other programs or Windows (all its partitions). That takes speed away from the test.";
  } else {
    e = "Durante la prueba el disco casi no hizo otra cosa: lo que se midió es del disco.";
    e_en = "During the test the drive did almost nothing else: what was measured is the drive.";
  }
  otros_estado_ = estado;
  condicion("otros_en_disco", estado, "Otros usando el disco durante la prueba",
            "Other activity on the drive during the test",
            format_mb_per_s(otros, true) + " aparte de la prueba (la prueba: " + format_mb_per_s(O, true) + ")",
            format_mb_per_s(otros, false) + " besides the test (the test: " + format_mb_per_s(O, false) + ")", e, e_en);
}

// Fills d_.procesos, which antivirus() and consejos_finales() read later, so it has to run before
// them. The condition looks at programs flagged as heavy and at the combined traffic.
void Motor::programas() {
  d_.procesos =
      rank_processes(group_programs(antes_ ? &antes_->processes : nullptr, durante_ ? &durante_->processes : nullptr));
  // The process list has been assigned by now, but with no window to measure there are no rates to
  // judge, so no condition is added.
  if (!antes_ && !durante_) return;
  // The pointers refer to elements of d_.procesos, so that vector must not be changed while they
  // are in use.
  std::vector<const DiagnosisProcess*> pesados;
  double suma = 0;
  bool pesado_5 = false;
  for (const auto& p : d_.procesos) {
    const double x = rw(p);
    const double c = fase_prueba_ ? p.cpu_pct : p.cpu_antes_pct;
    suma += x;
    // A heavy program has to be doing something to be listed: 1 MB/s or 10% CPU. One that merely
    // sits in memory is not mentioned.
    if (p.pesado && (x >= 1.0 || c >= 10.0)) {
      pesados.push_back(&p);
      if (x >= 5) pesado_5 = true;
    }
  }
  // A heavy program at 5 MB/s, or all programs together at 20 MB/s, asks for attention. Less busy
  // heavy programs are only informative. It never reaches "falla", because these rates include
  // other drives, as nota_procesos explains.
  const std::string estado = pesado_5 ? "atencion" : suma >= 20 ? "atencion" : !pesados.empty() ? "info" : "ok";
  const std::string ventana = fase_prueba_ ? "durante la prueba" : "antes de medir";
  const std::string ventana_en = fase_prueba_ ? "during the test" : "before measuring";
  std::string e, e_en;
  if (pesados.empty()) {
    e = "No había programas conocidos por usar mucho el disco trabajando " + ventana + ".";
    e_en = "No programs known for heavy disk use were working " + ventana_en + ".";
  } else {
    std::vector<std::string> es, en;
    for (const auto* p : pesados) {
      es.push_back(p->nombre_visible + " (" + lowercase_first(p->tipo_texto) + ")");
      en.push_back(p->nombre_visible + " (" + p->tipo_texto_en + ")");
    }
    e = "Trabajaban " + ventana + ": " + join_with_conjunction(es, "y") + ".";
    e_en = "Working " + ventana_en + ": " + join_with_conjunction(en, "and") + ".";
  }
  condicion("programas", estado, "Programas leyendo o escribiendo", "Programs reading or writing",
            top_active_processes_text(d_.procesos, fase_prueba_, true),
            top_active_processes_text(d_.procesos, fase_prueba_, false), e, e_en);
}

// Uses whichever CPU reading exists and adds no condition when both are missing.
void Motor::cpu() {
  const std::optional<double> cb = antes_ ? antes_->cpu_busy_pct : std::nullopt;
  const std::optional<double> cd = durante_ ? durante_->cpu_busy_pct : std::nullopt;
  if (!cb && !cd) return;
  // The limit is higher during the test, 90% against 85%, as the test itself uses some processor
  // time. A busy processor counts as a mild disturbance only.
  const bool atencion = (cb && *cb >= 85) || (cd && *cd >= 90);
  if (atencion) perturbacion("el procesador estaba casi al máximo", 1, "the processor was almost maxed out");
  condicion("cpu", atencion ? "atencion" : "ok", "Procesador", "Processor", before_during_percent_text(cb, cd, true),
            before_during_percent_text(cb, cd, false),
            atencion
                ? "El procesador estaba casi al máximo. La prueba usa poco procesador, pero con la PC saturada los "
                  "pedidos al disco salen con demora."
                : "El procesador estaba libre: no limitó la prueba.",
            atencion ? "The processor was nearly maxed out. The test needs little CPU, but with a saturated PC disk "
                       "requests go out late."
                     : "The processor was free: it did not limit the test.");
}

// Takes the highest temperature seen before, during and after the test and compares it with the
// drive's own limits, or with defaults when it reports none. It sets temp_falla_, which
// estabilidad() and veredicto() use to blame heat.
void Motor::temperatura() {
  const auto& a = in_.link_before;
  const auto& b = in_.link_now;
  std::optional<std::int32_t> pico;
  auto mirar = [&](std::optional<std::int32_t> t) {
    // Unset readings are ignored, so pico stays empty only if not one reading was available.
    if (t && (!pico || *t > *pico)) pico = t;
  };
  mirar(a.current_temp_c);
  for (const auto& s : d_.muestras) mirar(s.temperatura);
  mirar(b.current_temp_c);
  const std::string t = "Temperatura", t_en = "Temperature";
  if (!pico) {
    condicion("temperatura", "info", t, t_en, "No se pudo leer", "Could not be read",
              "El disco no informa su temperatura a Windows.", "The drive does not report its temperature to Windows.");
    return;
  }
  const auto W = a.warning_temp_c ? a.warning_temp_c : b.warning_temp_c;
  const auto Kc = a.critical_temp_c ? a.critical_temp_c : b.critical_temp_c;
  // Minutes spent above the warning temperature between the two readings. The drive's health log
  // keeps lifetime totals, so both readings are needed and only their difference belongs to this
  // test.
  std::uint32_t M = 0;
  bool critica = false;
  if (a.nvme_health_log && b.nvme_health_log) {
    const auto x = a.nvme_health_log->minutos_aviso, y = b.nvme_health_log->minutos_aviso;
    // Guards the unsigned subtraction: a later counter that is not higher gives 0 and not a huge
    // number.
    M = y > x ? y - x : 0;
    critica = b.nvme_health_log->minutos_critica > a.nvme_health_log->minutos_critica;
  }
  // Default limits by type of drive, since hard disks tolerate less heat than SSDs.
  const std::int32_t caliente_base = hdd_ ? 60 : 85, fresco_base = hdd_ ? 55 : 75;
  // The drive's warning temperature can lower the hot limit but not raise it. An SSD that warns at
  // 70 is hot from 70; one that warns at 90 is hot from 85.
  const std::int32_t H = W ? std::min(*W, caliente_base) : caliente_base;
  // Start of the "atencion" band. An SSD warning at 70 gets 65, and one warning at 84 gets 75.
  // With no reported warning the default drops by 5, to 70 for an SSD and 50 for a hard disk.
  const std::int32_t N = W ? std::min(*W - 5, fresco_base) : fresco_base - 5;
  // The minute counters can fail the condition even when the sampled peak looks fine, because a
  // short peak may fall between two samples.
  const std::string estado = (M > 0 || critica || *pico >= H || (Kc && *pico >= *Kc)) ? "falla"
                             : *pico >= N                                             ? "atencion"
                                                                                      : "ok";
  std::string e, e_en;
  if (estado == "ok") {
    e = "Lejos de su temperatura de aviso: no se frenó por calor.";
    e_en = "Far from its warning temperature: it did not slow down from heat.";
  } else if (estado == "atencion") {
    e = "Se acercó a su temperatura de aviso. Cerca de ese punto muchos SSD empiezan a frenarse para enfriarse.";
    e_en = "It got close to its warning temperature. Near that point many SSDs start slowing down to cool off.";
  } else {
    const std::string m = M > 0 ? " y pasó " + std::to_string(M) + " min por encima durante la prueba" : "";
    const std::string m_en = M > 0 ? " and spent " + std::to_string(M) + " min above it during the test" : "";
    e = "Llegó a su temperatura de aviso" + m +
        ": el disco se frena solo para no recalentarse (\"thermal throttling\") y la velocidad cae.";
    e_en = "It reached its warning temperature" + m_en +
           ": the drive throttles itself to avoid overheating and speed drops.";
  }
  // Lifetime information added whatever the state is, so an old history of heat is visible even
  // after a cool test.
  if (b.nvme_health_log && b.nvme_health_log->minutos_aviso != 0) {
    e += " En toda su vida pasó " + format_thousands(b.nvme_health_log->minutos_aviso, true) +
         " min por encima de esa temperatura.";
    e_en += " Over its lifetime it has spent " + format_thousands(b.nvme_health_log->minutos_aviso, false) +
            " min above that temperature.";
  }
  const std::string v = "Antes " + temperatura_texto(a.current_temp_c) + ", máxima " + temperatura_texto(pico) +
                        ", después " + temperatura_texto(b.current_temp_c) +
                        (W ? " (aviso: " + std::to_string(*W) + " °C)" : "");
  const std::string v_en = "Before " + temperatura_texto(a.current_temp_c) + ", peak " + temperatura_texto(pico) +
                           ", after " + temperatura_texto(b.current_temp_c) +
                           (W ? " (warning: " + std::to_string(*W) + " °C)" : "");
  condicion("temperatura", estado, t, t_en, v, v_en, e, e_en);
  temp_falla_ = estado == "falla";
  // Advice is given from "atencion" on, but it becomes top priority only when the limit was
  // reached. The text depends on the bus, as an M.2 heatsink makes sense only for an NVMe drive.
  if (estado != "ok") {
    if (nvme_)
      consejo(
          "temperatura", estado == "falla" ? 1 : 2,
          "Mejora la ventilación del disco: ponele un disipador M.2 (muchas placas traen uno) o asegurate de que le "
          "llegue aire del gabinete.",
          "Improve the drive's cooling: fit an M.2 heatsink (many boards include one) or make sure case airflow "
          "reaches it.");
    else
      consejo("temperatura", estado == "falla" ? 1 : 2,
              "Mejora la ventilación del disco: que le llegue aire del gabinete y no esté pegado a otro disco.",
              "Improve the drive's cooling: make sure case airflow reaches it and it isn't stacked against another "
              "drive.");
  }
}

// Does two jobs: it finds the SSD's row in the model table and then grades the free space of the
// volume. estabilidad() and veredicto() depend on the poco_espacio_ it sets.
void Motor::espacio() {
  // The lookup comes before the size check below, so tipo_disco() still gets its row when the
  // volume size is unknown.
  if (ssd_) {
    const std::string m = ascii_lower(sonda_.model);
    for (const auto& f : tabla_ssd()) {
      bool ok =
          std::all_of(f.con.begin(), f.con.end(), [&](std::string_view s) { return m.find(s) != std::string::npos; });
      // Excludes a better model that shares the same fragments: "Samsung SSD 980 PRO" contains
      // "samsung" and "980", but "pro" rules it out, while the plain 980 matches.
      if (ok && !f.sin.empty() && m.find(f.sin) != std::string::npos) ok = false;
      if (ok) {
        modelo_ssd_ = f;
        break;
      }
    }
  }
  const std::uint64_t total = in_.volume_total_bytes, libre = in_.volume_free_bytes;
  // Avoids a division by zero. An unknown size adds no condition and leaves poco_espacio_ false.
  if (total == 0) return;
  const double P = double(libre) / double(total) * 100.0;
  // The limits are strict: exactly 10% free is "atencion" and exactly 20% is "ok".
  const std::string estado = P < 10 ? "falla" : P < 20 ? "atencion" : "ok";
  // Drives without DRAM or with flash that is, or may be, QLC. With the rows now in the table a
  // match always qualifies; the test starts to matter if a TLC model with DRAM is added.
  const bool economico = modelo_ssd_ && (modelo_ssd_->sin_dram || modelo_ssd_->memoria != "tlc");
  std::string e, e_en;
  if (P >= 20) {
    e = "Hay espacio de sobra; no influye en la velocidad.";
    e_en = "There is plenty of space; it does not affect speed.";
  } else {
    if (ssd_) {
      e = "Con poco espacio libre, los SSD se quedan sin la caché rápida (SLC) que usan para escribir y se ponen mucho "
          "más lentos, sobre todo al escribir.";
      e_en =
          "With little free space, SSDs lose the fast (SLC) cache they write into and get much slower, especially "
          "for writes.";
    } else {
      e = "En un disco duro muy lleno, lo nuevo queda en la parte más lenta del disco y en pedazos.";
      e_en = "On a nearly full hard disk, new data lands on the slowest part of the platter and fragmented.";
    }
    if (economico) {
      e += " Este modelo lo sufre más que otros.";
      e_en += " This model suffers from it more than others.";
    }
  }
  condicion("espacio", estado, "Espacio libre", "Free space",
            whole_percent(P, true) + " libre (" + format_size(libre, true) + " de " + format_size(total, true) + ")",
            whole_percent(P, false) + " free (" + format_size(libre, false) + " of " + format_size(total, false) + ")",
            e, e_en);
  poco_espacio_ = P < 20;
  if (P < 20) {
    // The target is 25% free, above the 20% limit, so that following the advice leaves some
    // margin. With 500 GB in total and 50 GB free, it asks for 125 - 50 = 75 GB. Units are
    // decimal, and fractions are rounded up.
    const double falta = std::max(0.0, double(total) * 0.25 - double(libre));
    const std::uint64_t G = std::max<std::uint64_t>(1, std::uint64_t(std::ceil(falta / 1e9)));
    consejo("espacio", 2,
            "Libera al menos " + format_thousands(G, true) + " GB en " + in_.drive +
                " para llegar al 25 % libre. Las sugerencias de limpieza de Quorvane te pueden ayudar.",
            "Free up at least " + format_thousands(G, false) + " GB on " + in_.drive +
                " to reach 25% free. Quorvane's cleanup suggestions can help.");
    // A nearly full budget SSD is a plausible cause inside the drive, so it is also kept as a
    // signal for the verdict.
    if (economico)
      senal("es un modelo económico (sin DRAM o QLC) y le queda " + whole_percent(P, true) + " libre",
            "it is a budget model (DRAM-less or QLC) with " + whole_percent(P, false) + " free");
  }
}

// Purely informative: it describes the row found by espacio() and changes no flag. An SSD missing
// from the table gets no condition.
void Motor::tipo_disco() {
  if (!modelo_ssd_) return;
  const auto& f = *modelo_ssd_;
  const std::string memoria = f.memoria == "qlc"   ? "memoria QLC"
                              : f.memoria == "tlc" ? "memoria TLC"
                                                   : "memoria TLC o QLC según la tanda";
  const std::string memoria_en = f.memoria == "qlc"   ? "QLC flash"
                                 : f.memoria == "tlc" ? "TLC flash"
                                                      : "TLC or QLC flash depending on batch";
  condicion("tipo_disco", "info", "Tipo de SSD", "SSD type",
            std::string(f.sin_dram ? "Sin DRAM" : "Con DRAM") + " \u00b7 " + memoria + " (aproximado)",
            std::string(f.sin_dram ? "DRAM-less" : "With DRAM") + " \u00b7 " + memoria_en + " (approximate)",
            "Los SSD sin DRAM usan un poco de la memoria de la PC para su mapa de datos, y los de memoria QLC escriben "
            "lento cuando se les acaba la caché. Rinden bien vacíos, pero caen mucho cuando están llenos o muy "
            "exigidos. Es una referencia aproximada por el nombre del modelo.",
            "DRAM-less SSDs borrow a little PC memory for their mapping table, and QLC drives write slowly once their "
            "cache runs out. They do well when empty but drop a lot when full or under heavy load. This is an "
            "approximate reference based on the model name.");
}

// Passes on the verdict of the separate health check without judging it again. With no health data
// the condition is omitted and salud_falla_ stays false.
void Motor::salud_disco() {
  if (!in_.health) return;
  const auto& h = *in_.health;
  // A health state other than the three known ones becomes "info", so a new value does not count
  // as a failure.
  const std::string estado = h.estado == "bien"       ? "ok"
                             : h.estado == "falla"    ? "falla"
                             : h.estado == "atencion" ? "atencion"
                                                      : "info";
  salud_falla_ = estado == "falla";
  const std::string p = h.salud_pct ? format_percent(*h.salud_pct, true) : std::string(GUION);
  const std::string p_en = h.salud_pct ? format_percent(*h.salud_pct, false) : std::string(GUION);
  condicion("salud_disco", estado, "Salud del disco", "Drive health", "Salud " + p, "Health " + p_en, h.veredicto,
            h.veredicto_en);
  // Only a failing health state becomes evidence against the drive; it also triggers the backup
  // advice at the end.
  if (salud_falla_) senal("su salud está en " + p, "its health is at " + p_en);
}

// Compares the mean speed of the first and second half of the write phase and of the read phase.
// It needs d_.muestras plus the temp_falla_ and poco_espacio_ flags, so it runs after
// temperatura() and espacio().
void Motor::estabilidad() {
  const HalfPair w = phase_half_means(d_.muestras, "escritura", sample_write_rate);
  const HalfPair r = phase_half_means(d_.muestras, "lectura", sample_read_rate);
  if (!w && !r) return;
  // The first half must exceed 1 MB/s, so that noise around zero is not read as a collapse.
  // Writing that goes from 3000 to 1200 MB/s is below half, 1500, and counts.
  const bool colapso = w && w->first > 1 && w->second < 0.5 * w->first;
  // Reading is held to a stricter standard than writing, 60% instead of half, because it has no
  // cache that fills up: from 3000 MB/s, anything under 1800 counts.
  const bool caida = r && r->first > 1 && r->second < 0.6 * r->first;
  std::string e, e_en;
  if (colapso) {
    e += "La escritura empezó más rápida y se desplomó: se llenó la caché rápida (SLC) del SSD y pasó a escribir "
         "directo en la memoria lenta.";
    e_en +=
        "Writing started faster and then collapsed: the SSD's fast (SLC) cache filled up and it switched to "
        "writing straight to slow flash.";
    if (poco_espacio_) {
      e += " Con poco espacio libre esa caché es más pequeña.";
      e_en += " With little free space that cache is smaller.";
    }
  }
  if (caida) {
    // A drop already explained by heat is described that way. Without a temperature failure the
    // drop is held against the drive.
    if (temp_falla_) {
      e += " La lectura fue cayendo mientras subía la temperatura: el disco se frenó por calor.";
      e_en += " Reading kept dropping as temperature rose: the drive throttled from heat.";
    } else {
      e += " La lectura fue cayendo durante la prueba, algo que un disco sano no hace.";
      e_en += " Reading kept dropping during the test, which a healthy drive doesn't do.";
    }
  }
  if (!colapso && !caida) {
    e = "La velocidad se mantuvo pareja durante cada parte de la prueba.";
    e_en = "Speed stayed steady through each part of the test.";
  }
  // The sentences for reading start with a space so they can follow the one about writing. When
  // only reading dropped, that space would open the text, so it is trimmed here.
  condicion("estabilidad", (colapso || caida) ? "atencion" : "ok", "Velocidad pareja", "Steady speed",
            half_speed_change_text(w, r, true), half_speed_change_text(w, r, false), recortar(e), recortar(e_en));
  // A write collapse alone is not a signal, since a full cache is normal SSD behaviour, and a drop
  // from heat is already covered by temp_falla_.
  if (caida && !temp_falla_)
    senal("la lectura fue cayendo durante la prueba", "read speed kept dropping during the test");
}

// Picks the first link description available: PCIe, then SATA, then plain USB. A drive with none
// of them gets no condition. enlace_limita_ becomes true only if the link is below its maximum and
// the measured speed came close to what that link can carry.
void Motor::enlace() {
  const std::string t = "Conexión", t_en = "Link";
  const auto* prueba = in_.speed_test ? &*in_.speed_test : nullptr;
  if (sonda_.pcie_link) {
    const auto& l = *sonda_.pcie_link;
    const std::uint8_t g = l.current_speed, w = l.current_width, G = l.max_speed, Wm = l.max_width;
    // Estimated usable ceiling in MB/s, with 10% taken off for protocol overhead. If the current
    // width is unknown, four lanes are assumed, the usual width of an M.2 drive.
    const double C = double(w ? w : 4) * por_carril(g) * 0.9;
    const std::uint64_t Ce = std::uint64_t(C);
    // Fewer lanes or a lower generation than supported. An unknown current width is not treated as
    // a loss of lanes.
    const bool degradado = (w != 0 && w < Wm) || G > g;
    auto valor = [&](bool es) {
      std::string v = "PCIe " + std::to_string(g) + ".0" + (w ? " x" + std::to_string(w) : "") +
                      (es ? " (admite " : " (supports ") + std::to_string(G) + ".0";
      // Shows the supported width, or repeats the current one if the maximum is unknown. With
      // neither, only the generation is printed.
      if (Wm) v += " x" + std::to_string(Wm);
      else if (w) v += " x" + std::to_string(w);
      return v + ")";
    };
    std::string e, e_en;
    if (degradado) {
      e = "El enlace funciona por debajo de lo que admite y limita la velocidad a unos " + format_thousands(Ce, true) +
          " MB/s. Pasa con ranuras M.2 que van por el chipset o comparten carriles con otra placa.";
      e_en = "The link runs below what it supports and caps speed at about " + format_thousands(Ce, false) +
             " MB/s. This happens with M.2 slots wired through the chipset or sharing lanes with another card.";
    } else {
      e = "Conectado a la velocidad máxima que admite: el enlace deja pasar hasta unos " + format_thousands(Ce, true) +
          " MB/s.";
      e_en = "Linked at the highest speed it supports: the link allows up to about " + format_thousands(Ce, false) +
             " MB/s.";
    }
    // A read below 30% of the ceiling cannot be blamed on the link, and the text says so even if
    // the link is degraded. For generation 3 with four lanes that is under about 1064 MB/s.
    if (prueba && prueba->lectura_secuencial < 0.3 * C) {
      e += " No explica una lectura de " + format_mb_per_s(prueba->lectura_secuencial, true) + ".";
      e_en += " It does not explain a read speed of " + format_mb_per_s(prueba->lectura_secuencial, false) + ".";
    }
    condicion("enlace", degradado ? "atencion" : "ok", t, t_en, valor(true), valor(false), e, e_en);
    if (degradado)
      consejo(
          "ranura", 2,
          "Pasa el disco a la ranura M.2 principal (la más cercana al procesador) o revisa en el manual de la placa "
          "si esa ranura comparte carriles.",
          "Move the drive to the main M.2 slot (closest to the CPU) or check the motherboard manual for lane "
          "sharing on that slot.");
    // Needs a read of at least 60% of the ceiling. A drive that supports x4 but runs at generation
    // 3 x2 has a ceiling of 2 * 985 * 0.9 = 1773 MB/s, so reading 1100 blames the link and reading
    // 300 does not.
    enlace_limita_ = prueba && degradado && prueba->lectura_secuencial >= 0.6 * C;
  } else if (sonda_.sata && sonda_.sata->sata_current_gbps) {
    const double s = *sonda_.sata->sata_current_gbps;
    const auto m = sonda_.sata->sata_max_gbps;
    // If the maximum is not reported, the link is not considered slower than it could be.
    const bool mas_lento = m && *m > s;
    // Keeps the decimal only for the slowest SATA speed: 1.5 prints with one decimal, 3 and 6 with
    // none.
    auto gbps = [](double x, bool es) { return format_decimal(x, x < 2 ? 1 : 0, es); };
    const std::string v = "SATA " + gbps(s, true) + " Gb/s" + (m ? " (admite " + gbps(*m, true) + " Gb/s)" : "");
    const std::string v_en = "SATA " + gbps(s, false) + " Gb/s" + (m ? " (supports " + gbps(*m, false) + " Gb/s)" : "");
    condicion("enlace", mas_lento ? "atencion" : "ok", t, t_en, v, v_en,
              mas_lento ? "Está conectado más lento de lo que admite: suele ser el cable o un puerto SATA viejo."
                        : "Conectado a la velocidad máxima que admite.",
              mas_lento ? "It is linked slower than it supports: usually the cable or an older SATA port."
                        : "Linked at the highest speed it supports.");
    if (mas_lento)
      consejo("cable", 2,
              "Cambia el cable SATA y conéctalo a un puerto de 6 Gb/s (suelen ser los primeros de la placa).",
              "Replace the SATA cable and use a 6 Gb/s port (usually the first ones on the board).");
    // SATA carries about 100 MB/s per Gb/s, so this is the same 60% rule as for PCIe. At 3 Gb/s
    // the link is blamed from 180 MB/s upwards.
    enlace_limita_ = prueba && mas_lento && prueba->lectura_secuencial >= 60 * s;
  } else if (sonda_.bus == "USB") {
    condicion("enlace", "info", t, t_en, "USB", "USB",
              "Por USB la velocidad depende del puerto y del cable: usa un puerto USB 3 (azul o marcado SS) y el cable "
              "original.",
              "Over USB, speed depends on the port and cable: use a USB 3 port (blue or marked SS) and the original "
              "cable.");
  }
}

// Collects the reasons why Windows may be holding back performance: running on battery, battery
// saver, a saving plan or a saving mode. One or several reasons together add a single mild
// disturbance.
void Motor::energia() {
  const auto& ps = in_.power_status;
  if (!in_.power_scheme && !ps.known) return;
  std::optional<Esquema> esquema;
  if (in_.power_scheme) esquema = esquema_de(*in_.power_scheme);
  std::optional<Modo> modo;
  // The overlay is looked at only under the Balanced plan, or when the plan could not be read.
  // Under other plans it is ignored, both in the text and as a reason.
  if ((!esquema || esquema->tipo == "equilibrado") && in_.overlay_scheme) modo = modo_de(*in_.overlay_scheme);
  // Windows reports 128 for a machine with no battery and 255 when it does not know; both are
  // treated as having none, so a desktop PC is not told that it runs on battery.
  const bool bateria = ps.known && ps.battery_flag != 128 && ps.battery_flag != 255;
  // Only an explicit 0 means unplugged. An unknown power state counts as plugged in, to avoid a
  // warning without grounds.
  const bool enchufada = !ps.known || ps.ac_line_status != 0;
  const bool ahorro_bateria = ps.known && ps.system_status_flag == 1;
  std::vector<TextPair> razones;
  if (bateria && !enchufada) razones.emplace_back("está funcionando con batería", "it is running on battery");
  if (ahorro_bateria) razones.emplace_back("el ahorro de batería está activado", "battery saver is on");
  if (esquema && esquema->tipo == "ahorro")
    razones.emplace_back("el plan de energía es Economizador", "the power plan is Power saver");
  if (modo && modo->ahorro)
    razones.emplace_back("el modo de energía es \"Mejor eficiencia energética\"",
                         "the power mode is \"Best power efficiency\"");
  std::string e, e_en;
  if (razones.empty()) {
    e = "La energía no limita la prueba.";
    e_en = "Power settings do not limit the test.";
  } else {
    e = capitalize_first(join_text_pairs(razones, true)) +
        ". En esos modos Windows baja el procesador y deja que el disco entre en reposo más seguido, y la prueba da "
        "menos.";
    e_en = capitalize_first(join_text_pairs(razones, false)) +
           ". In those modes Windows slows the processor and lets the drive idle more often, so the test scores lower.";
    perturbacion("la PC estaba en modo de ahorro de energía", 1, "the PC was in a power-saving mode");
  }
  const NamePair plan = esquema ? NamePair(std::make_pair(esquema->es, esquema->en)) : std::nullopt;
  const NamePair nombre_modo = modo ? NamePair(std::make_pair(modo->es, modo->en)) : std::nullopt;
  condicion("energia", razones.empty() ? "ok" : "atencion", "Energía", "Power",
            power_state_text(plan, nombre_modo, bateria, ps.battery_percent, enchufada, true),
            power_state_text(plan, nombre_modo, bateria, ps.battery_percent, enchufada, false), e, e_en);
  // Separate from the plan advice below: plugging in does not change the chosen plan, and a laptop
  // may need both.
  if (bateria && !enchufada)
    consejo("enchufar", 2, "Conecta la notebook antes de medir.", "Plug in the laptop before measuring.");
  if ((esquema && esquema->tipo == "ahorro") || (modo && modo->ahorro) || ahorro_bateria)
    consejo("plan_energia", 2,
            "Pasa el plan de energía a Alto rendimiento (o al menos Equilibrado, con el modo \"Mejor rendimiento\") y "
            "desactiva el ahorro de batería mientras mides.",
            "Switch the power plan to High performance (or at least Balanced with \"Best performance\" mode) and turn "
            "off battery saver while measuring.");
}

// Checks whether low memory may be pushing Windows to use the page file, which adds traffic to the
// drive that holds it.
void Motor::memoria() {
  if (!in_.memory) return;
  const auto& m = *in_.memory;
  // Either limit is enough. The second one, 1 GiB available, catches small machines whose
  // percentage still looks acceptable: 4 GiB at 80% leaves about 0.8 GiB.
  const bool poca = m.load_pct >= 90 || m.available_bytes < 1'073'741'824ull;
  std::string e, e_en;
  if (!poca) {
    e = "Hay memoria libre: Windows no necesita usar el disco como memoria.";
    e_en = "There is free memory: Windows doesn't need to use the disk as memory.";
  } else {
    e = std::string("Queda poca memoria libre, así que Windows usa el archivo de paginación") +
        (in_.is_system_drive ? ", que está en este disco" : "") + ": eso le agrega trabajo al disco.";
    e_en = std::string("Memory is low, so Windows uses the page file") +
           (in_.is_system_drive ? ", which lives on this drive" : "") + ": that adds work for the drive.";
  }
  condicion("memoria", poca ? "atencion" : "ok", "Memoria RAM", "RAM",
            format_percent(m.load_pct, true) + " en uso (" + format_size(m.available_bytes, true) + " libres de " +
                format_size(m.total_bytes, true) + ")",
            format_percent(m.load_pct, false) + " in use (" + format_size(m.available_bytes, false) + " free of " +
                format_size(m.total_bytes, false) + ")",
            e, e_en);
  // Only the Windows drive is assumed to hold the page file. On another drive low memory still
  // shows as "atencion", but it neither disturbs the test nor produces advice.
  if (poca && in_.is_system_drive) {
    perturbacion("faltaba memoria y Windows usaba este disco como memoria", 1,
                 "memory was low and Windows was using this drive as memory");
    consejo("memoria", 2,
            "Cierra programas antes de medir: la memoria está al " + format_percent(m.load_pct, true) +
                " y Windows usa el disco como memoria.",
            "Close programs before measuring: memory is at " + format_percent(m.load_pct, false) +
                " and Windows is using the disk as memory.");
  }
}

// Translates the protection code of the volume into a condition. If the code was not obtained at
// all, the condition is left out; a value outside the known ones is shown as unknown.
void Motor::bitlocker() {
  if (!in_.volume_security.bl) return;
  const std::string p = recortar(*in_.volume_security.bl);
  std::string estado, v, v_en, e, e_en;
  if (p.empty() || p == "2") {
    estado = "ok", v = "No", v_en = "No";
    e = "El volumen no está cifrado con BitLocker.", e_en = "The volume is not BitLocker-encrypted.";
  } else if (p == "1" || p == "6") {
    estado = "info", v = "Activado", v_en = "On";
    e = "El volumen está cifrado. El cifrado por software le cuesta un poco al procesador (en un NVMe, del orden de 5 "
        "a 15 %), pero no explica una caída grande.";
    e_en =
        "The volume is encrypted. Software encryption costs some CPU (on NVMe, roughly 5 to 15%), but it does not "
        "explain a big drop.";
  } else if (p == "3" || p == "4") {
    estado = "atencion";
    v = p == "3" ? "Cifrando" : "Descifrando";
    v_en = p == "3" ? "Encrypting" : "Decrypting";
    e = "BitLocker está cifrando o descifrando el volumen ahora: eso lee y reescribe todo el disco en segundo plano.";
    e_en =
        "BitLocker is encrypting or decrypting the volume right now: that reads and rewrites the whole drive in the "
        "background.";
    // Level 2, because the conversion reads and rewrites the drive in the background, so a slow
    // result says nothing about the drive while it runs. It can be the last disturbance added
    // before veredicto().
    perturbacion("BitLocker estaba cifrando el disco", 2, "BitLocker was encrypting the drive");
    consejo("bitlocker", 2, "Espera a que BitLocker termine de cifrar el volumen y solo entonces mide.",
            "Wait for BitLocker to finish before measuring.");
  } else if (p == "5") {
    estado = "info", v = "Suspendido", v_en = "Suspended";
    e = "BitLocker está suspendido: no cifra lo nuevo y no afecta la velocidad.";
    e_en = "BitLocker is suspended: it does not affect speed.";
  } else {
    estado = "info", v = "Desconocido", v_en = "Unknown";
    e = "No se pudo saber si está cifrado.", e_en = "Could not tell whether it is encrypted.";
  }
  condicion("bitlocker", estado, "BitLocker", "BitLocker", v, v_en, e, e_en);
}

// Names the active antivirus products and checks whether one of them was busy. It reads
// d_.procesos, so programas() must have run. Even a busy antivirus adds no disturbance; it only
// raises the state to "atencion".
void Motor::antivirus() {
  const auto& vs = in_.volume_security;
  if (!vs.rt && vs.av.empty()) return;
  // Ends up on the antivirus process with the highest disk rate, or stays null if none is listed.
  // On a tie the later one in the list is taken.
  const DiagnosisProcess* ocupado = nullptr;
  for (const auto& p : d_.procesos)
    if (p.tipo == "antivirus" && (!ocupado || rw(p) >= rw(*ocupado))) ocupado = &p;
  const auto cpu_de = [&](const DiagnosisProcess& p) { return fase_prueba_ ? p.cpu_pct : p.cpu_antes_pct; };
  // 5 MB/s or 25% CPU marks it as busy. The null check comes first because the text further down
  // dereferences ocupado whenever activo is true.
  const bool activo = ocupado && (rw(*ocupado) >= 5 || cpu_de(*ocupado) >= 25);
  std::vector<TextPair> nombres;
  if (vs.rt) {
    if (*vs.rt) nombres.emplace_back("Microsoft Defender en tiempo real", "Microsoft Defender real-time");
    else nombres.emplace_back("Defender en tiempo real apagado", "Defender real-time off");
  }
  // A name containing "defender" is skipped so that Defender does not appear twice when the branch
  // above has already added it.
  for (const auto& a : vs.av)
    if (a.e == 1 && ascii_lower(a.n).find("defender") == std::string::npos) nombres.emplace_back(a.n, a.n);
  std::string v, v_en;
  for (const auto& [es, en] : nombres) {
    v += (v.empty() ? "" : " \u00b7 ") + es;
    v_en += (v_en.empty() ? "" : " \u00b7 ") + en;
  }
  std::string e =
      "El antivirus revisa los archivos nuevos, incluido el de la prueba. Normalmente cuesta poco y no hace "
      "falta apagarlo.";
  std::string e_en =
      "The antivirus scans new files, including the test file. It usually costs little and there's no "
      "need to turn it off.";
  if (activo) {
    e += " Esta vez " + ocupado->nombre_visible + " movió " + format_mb_per_s(rw(*ocupado), true) + " y usó " +
         whole_percent(cpu_de(*ocupado), true) + " del procesador, así que pudo restarle algo.";
    e_en += " This time " + ocupado->nombre_visible + " moved " + format_mb_per_s(rw(*ocupado), false) + " and used " +
            whole_percent(cpu_de(*ocupado), false) + " CPU, so it may have taken a bit away.";
  }
  condicion("antivirus", activo ? "atencion" : "info", "Antivirus", "Antivirus", v, v_en, e, e_en);
}

// Both branches add a condition, so this one is present in any diagnosis. It sets no flag and does
// not influence the verdict.
void Motor::sistema() {
  if (in_.is_system_drive)
    condicion("sistema", "info", "Disco de Windows", "Windows drive", "Sí, tiene Windows",
              "Yes, Windows is installed here",
              "Windows lee y escribe en este disco todo el tiempo (memoria virtual, registros, actualizaciones), así "
              "que el resultado puede variar un poco de una prueba a otra.",
              "Windows reads and writes this drive all the time (virtual memory, logs, updates), so results can vary a "
              "little between runs.");
  else
    condicion("sistema", "ok", "Disco de Windows", "Windows drive", "No", "No",
              "Windows no lo usa para sí mismo, así que la medición es más limpia.",
              "Windows doesn't use it for itself, so the measurement is cleaner.");
}

// Combines the system-wide setting with the one reported for the drive. It applies only to SSDs;
// others get no condition.
void Motor::trim() {
  if (!ssd_) return;
  // Both sources use the same three values: 1 for on, 0 for off and 2 for unknown.
  const int S = in_.volume_security.trim ? (*in_.volume_security.trim ? 1 : 0) : 2;
  const auto te = in_.link_before.trim_enabled;
  const int D = te == salud::TrimState::activado ? 1 : te == salud::TrimState::desactivado ? 0 : 2;
  // One source saying "off" is enough to warn, even if the other says "on".
  const bool apagado = S == 0 || D == 0;
  // To state that TRIM is on, the volume setting itself must be known. If only the drive's own
  // report says so, no condition is added.
  if (!apagado && S == 2) return;
  if (!apagado) {
    condicion("trim", "ok", "TRIM", "TRIM", "Activo", "On",
              "Windows le avisa al SSD qué espacio quedó libre, así mantiene su velocidad.",
              "Windows tells the SSD which space is free, which keeps it fast.");
    return;
  }
  condicion("trim", "atencion", "TRIM", "TRIM", "Desactivado", "Off",
            "Sin TRIM el SSD no sabe qué espacio está libre y se va poniendo lento al escribir.",
            "Without TRIM the SSD doesn't know which space is free and slows down on writes.");
  consejo("trim", 2,
          "Activa TRIM: abre una terminal como administrador y ejecuta \"fsutil behavior set DisableDeleteNotify 0\".",
          "Turn TRIM on: open an administrator terminal and run \"fsutil behavior set DisableDeleteNotify 0\".");
}

// Picks one cause from a chain in which the first match wins. It starts with no test and a good
// result, then goes through direct proof against the drive, unfair conditions, heat and the link,
// and blames the drive by elimination only after those. Moving a branch changes the verdict. It
// needs the flags and lists filled in by the conditions.
void Motor::veredicto() {
  const std::uint8_t lv = nivel();
  const std::string perturb = join_unique_texts(perturbaciones_, true);
  const std::string perturb_en = join_unique_texts(perturbaciones_, false);
  const std::string senales = join_text_pairs(senales_, true);
  const std::string senales_en = join_text_pairs(senales_, false);
  // The 0 used without a test does not reach the user, since the first branch below takes that
  // case and does not print a percentage.
  const std::uint32_t pct_n = in_.speed_test ? in_.speed_test->pct_secuencial : 0;
  const std::string pct = format_percent(pct_n, true), pct_en = format_percent(pct_n, false);
  // Writes the five verdict fields together, so no branch can leave one language or the cause code
  // out of step. consejos_finales() later reads the cause code.
  auto poner = [&](std::string causa, std::string v, std::string v_en, std::string c, std::string c_en) {
    d_.causa = std::move(causa);
    d_.veredicto = std::move(v);
    d_.veredicto_en = std::move(v_en);
    d_.causa_probable = std::move(c);
    d_.causa_probable_en = std::move(c_en);
  };
  if (!in_.speed_test) {
    // With no result to judge, the answer is whether now is a good time to measure. Signals found
    // in the log, health or latency are still reported.
    poner("sin_prueba",
          lv ? "Ahora no es buen momento para medir: " + perturb + "."
             : "Las condiciones son buenas para medir la velocidad ahora.",
          lv ? "Now is not a good time to measure: " + perturb_en + "."
             : "Conditions are good for measuring speed right now.",
          !senales_.empty() ? "Aun sin medir hay señales de problemas en el disco: " + senales + "."
                            : "Sin una prueba de velocidad no se puede saber cuánto rinde.",
          !senales_.empty() ? "Even without measuring there are signs of drive problems: " + senales_en + "."
                            : "Without a speed test there is no way to know how it performs.");
  } else if (!lento_ && escritura_ssd_ && poco_espacio_) {
    // Comes before the good verdict: reads can be normal while writes suffer from a nearly full
    // SSD, and the next branch would otherwise accept the drive.
    poner("lleno", "Lee bien, pero escribe muy lento porque " + in_.drive + " está casi lleno.",
          "It reads fine, but writes very slowly because " + in_.drive + " is nearly full.",
          "Poco espacio libre: el SSD se quedó sin caché rápida para escribir.",
          "Little free space: the SSD ran out of fast cache for writes.");
  } else if (!lento_) {
    // A good result stands even with other load present, because that load could only have lowered
    // it.
    poner("bien",
          "Tu disco rinde bien: lee al " + pct + " de lo típico para su clase" +
              (lv ? ", y eso que había otra carga" : "") + ".",
          "Your drive performs well: it reads at " + pct_en + " of typical for its class" +
              (lv ? ", even with other load" : "") + ".",
          "Nada: funciona como se espera.", "Nothing: it works as expected.");
  } else if (graves_durante_ > 0 || trabas_falla_) {
    // Precedes the unfair-test branch: serious errors or long stalls during the test point at the
    // drive whatever else was running. Both routes into this branch have added a signal, so the
    // closing list is not empty.
    poner("disco_falla",
          std::string("El disco se trabó durante la prueba") +
              (graves_durante_ ? " y Windows tuvo que reiniciarlo" : "") + ": la lentitud es del disco, no de la PC.",
          std::string("The drive stalled during the test") + (graves_durante_ ? " and Windows had to reset it" : "") +
              ": the slowness comes from the drive, not the PC.",
          "Una falla del disco, de su firmware o de su conexión (ranura, cable o alimentación): " + senales + ".",
          "A fault in the drive, its firmware or its connection (slot, cable or power): " + senales_en + ".");
  } else if (lv == 2) {
    // Only strong disturbances arrive here. With level 1 the chain goes on, and the load is
    // mentioned merely as a remark in later verdicts.
    poner("condiciones", "La prueba no fue justa: " + perturb + ". Repítela con eso resuelto.",
          "The test was not fair: " + perturb_en + ". Run it again once that's sorted out.",
          "Otra carga sobre el disco durante la prueba (" + perturb + ").",
          "Other load on the drive during the test (" + perturb_en + ").");
  } else if (temp_falla_) {
    poner("temperatura", "El disco se recalentó y se frenó solo para protegerse.",
          "The drive overheated and throttled itself to stay safe.",
          "Temperatura alta (\"thermal throttling\"): le falta ventilación o un disipador.",
          "High temperature (thermal throttling): it needs airflow or a heatsink.");
  } else if (enlace_limita_) {
    // Reached only if the measured speed came close to the degraded link's ceiling; a merely
    // degraded link stays a condition and a piece of advice.
    poner("conexion", "El disco está conectado por un enlace más lento que el que admite, y eso lo limita.",
          "The drive is linked slower than it supports, and that caps it.",
          "La ranura o el cable: el enlace funciona por debajo de su máximo.",
          "The slot or cable: the link runs below its maximum.");
  } else if (muy_lento_) {
    std::string v, v_en;
    // The claim about the test conditions is made only if samples were recorded during the test.
    // Without them the text speaks more cautiously of what is visible around the drive.
    if (fase_prueba_) {
      v = "La prueba se hizo en " + std::string(lv ? "condiciones aceptables" : "buenas condiciones") +
          " y el disco igual rindió apenas el " + pct + " de lo normal: el problema es el propio disco.";
      v_en = "The test ran in " + std::string(lv ? "acceptable conditions" : "good conditions") +
             " and the drive still delivered just " + pct_en + " of normal: the problem is the drive itself.";
    } else {
      v = "Nada de lo que se ve alrededor del disco explica que rinda apenas el " + pct +
          " de lo normal: el problema es el propio disco.";
      v_en = "Nothing around the drive explains it delivering just " + pct_en +
             " of normal: the problem is the drive itself.";
    }
    // Blaming the drive by elimination does not require signals, so the sentence is dropped when
    // there are none, to avoid an empty list.
    const std::string A = senales_.empty() ? "" : " Las señales: " + senales + ".";
    const std::string A_en = senales_.empty() ? "" : " The signs: " + senales_en + ".";
    poner(
        "disco", v, v_en,
        "El disco mismo." + A +
            " Nada de lo que se midió alrededor (otros programas, procesador, temperatura, energía, conexión) explica "
            "una caída así" +
            (lv ? ", aunque había algo de carga" : "") + ".",
        "The drive itself." + A_en +
            " Nothing measured around it (other programs, CPU, temperature, power, link) explains a drop like this" +
            (lv ? ", even though there was some load" : "") + ".");
  } else if (const auto titulos = attention_condition_titles(d_.condiciones); !titulos.empty()) {
    // A moderately slow drive with no dominant cause: the titles of the conditions that stood out
    // are listed as possible contributors.
    const std::string t = join_text_pairs(titulos, true), t_en = join_text_pairs(titulos, false);
    poner("varias", "Rinde menos de lo típico (" + pct + ") y hay cosas que pueden estar sumando: " + t + ".",
          "It performs below typical (" + pct_en + ") and several things may be adding up: " + t_en + ".",
          "Varias cosas a la vez: " + t + ".", "Several things at once: " + t_en + ".");
  } else {
    // The last resort: slow, but not very slow, and with no condition to point at.
    poner("desconocido", "Rinde menos de lo típico (" + pct + "), pero no se encontró una causa clara.",
          "It performs below typical (" + pct_en + "), but no clear cause was found.",
          "Puede ser el modelo: algunos discos económicos rinden menos que el típico de su clase. Repite la prueba con "
          "la PC en reposo.",
          "It may be the model: some budget drives perform below the typical for their class. Repeat the test with the "
          "PC idle.");
  }
}

// Turns the flags and the verdict into advice. It must run after veredicto(), whose cause code it
// reads, and after the conditions, which may already have added advice of their own.
void Motor::consejos_finales() {
  // Both causes that blame the drive itself. They open the backup and firmware advice and are
  // required for suggesting a replacement.
  const bool veredicto_disco = d_.causa == "disco" || d_.causa == "disco_falla";
  const auto tiene = [&](std::string_view c) {
    return std::any_of(d_.recomendaciones.begin(), d_.recomendaciones.end(),
                       [&](const auto& r) { return r.codigo == c; });
  };
  // The advice comes in the order the user should follow it: close programs or wait first.
  std::vector<const DiagnosisProcess*> candidatos;
  bool alguno_5 = false;
  for (const auto& p : d_.procesos)
    if (p.se_puede_cerrar && rw(p) >= 1.0) {
      // Only programs that can be closed and moved at least 1 MB/s are candidates. The pointers
      // refer to d_.procesos, which is not modified from here on.
      candidatos.push_back(&p);
      if (rw(p) >= 5.0) alguno_5 = true;
    }
  const std::string esperar =
      "Espera unos minutos a que Windows o el antivirus terminen lo que están haciendo con el "
      "disco y repite la prueba.";
  const std::string esperar_en =
      "Wait a few minutes for Windows or the antivirus to finish what they're doing with "
      "the drive, then repeat the test.";
  // Adds one piece of advice that names all candidates with their combined rate. It is called only
  // when there is at least one, so the list of names is not empty.
  auto cerrar = [&](std::uint8_t prioridad) {
    std::vector<std::string> nombres;
    double sr = 0, sw = 0;
    for (const auto* p : candidatos) {
      nombres.push_back(p->nombre_visible);
      sr += fase_prueba_ ? p->lectura_mb_s : p->lectura_antes_mb_s;
      sw += fase_prueba_ ? p->escritura_mb_s : p->escritura_antes_mb_s;
    }
    const bool uno = candidatos.size() == 1;
    // One direction is named alone if it is at least three times the other. 9 MB/s read and 2
    // written gives "reading", as 9 >= 6; 4 and 3 gives "reading and writing".
    const std::string verbo = sr >= 3 * sw ? "leyendo" : sw >= 3 * sr ? "escribiendo" : "leyendo y escribiendo";
    const std::string verbo_en = sr >= 3 * sw ? "reading" : sw >= 3 * sr ? "writing" : "reading and writing";
    consejo("cerrar", prioridad,
            "Cierra " + join_with_conjunction(nombres, "y") + ", que " + (uno ? "estaba" : "estaban") + " " + verbo +
                " " + format_mb_per_s(sr + sw, true) + " " + (fase_prueba_ ? "durante la prueba" : "antes de medir") +
                (fase_prueba_ ? ", y repite la prueba" : "") + ".",
            "Close " + join_with_conjunction(nombres, "and") + ", which " + (uno ? "was" : "were") + " " + verbo_en +
                " " + format_mb_per_s(sr + sw, false) + " " + (fase_prueba_ ? "during the test" : "before measuring") +
                (fase_prueba_ ? ", and run the test again" : "") + ".");
  };
  // Measured interference during the test comes first. If programs that can be closed were active,
  // name them; otherwise the load comes from something the user can only wait for.
  if (otros_estado_ != "ok") {
    if (!candidatos.empty()) cerrar(1);
    else consejo("esperar", 2, esperar, esperar_en);
  } else if (candidatos.empty()) {
    if (ocupado_antes_) consejo("esperar", 2, esperar, esperar_en);
  } else if (ocupado_antes_) {
    // The drive was busy beforehand and closable programs were active, so closing them is as
    // urgent as in the case above.
    cerrar(1);
  } else if (alguno_5) {
    // The drive itself showed no foreign load, and program rates cover all drives, so this is only
    // a low-priority hint.
    cerrar(3);
  }
  // Then repeat the test on an idle machine.
  if (in_.speed_test && nivel() != 0 && !tiene("esperar") && !tiene("cerrar"))
    consejo("repetir", 2, "Repite la prueba con la PC en reposo para tener un número justo.",
            "Repeat the test with the PC idle to get a fair number.");
  // Then back up.
  if (graves_durante_ > 0 || trabas_falla_ || veredicto_disco || reinicios_30_ >= 10 || salud_falla_) {
    // Quotes the reset count if there were resets. The backup advice can also come from stalls,
    // health or the verdict alone, and then a general reason is given.
    const std::string R = reinicios_30_ > 0 ? ": Windows reinició este disco " + format_thousands(reinicios_30_, true) +
                                                  " veces en 30 días"
                                            : ": el disco muestra señales de falla";
    const std::string R_en =
        reinicios_30_ > 0 ? ": Windows reset this drive " + format_thousands(reinicios_30_, false) + " times in 30 days"
                          : ": the drive shows signs of failure";
    consejo("copia", 1,
            "Haz una copia de seguridad de lo importante ya" + R +
                ". Un disco que se traba así puede dejar de responder del todo.",
            "Back up what matters now" + R_en + ". A drive that stalls like this can stop responding altogether.");
  }
  // Then firmware, then PCIe power saving.
  if (sonda_.medium == "SSD" && (reinicios_30_ >= 3 || veredicto_disco)) {
    // The version is shown only if the drive reported one, so the user can compare it with the one
    // the tool offers.
    const std::string F = sonda_.firmware.empty() ? "" : " (ahora tiene " + sonda_.firmware + ")";
    const std::string F_en = sonda_.firmware.empty() ? "" : " (currently " + sonda_.firmware + ")";
    const std::string h = herramienta_firmware(sonda_.model);
    const std::string T = h.empty() ? "con la herramienta del fabricante" : "con " + h;
    const std::string T_en = h.empty() ? "with the manufacturer's tool" : "with " + h;
    // Ten resets or more in the event list raise the firmware update to top priority; with fewer
    // it stays at 2.
    consejo("firmware", reinicios_30_ >= 10 ? 1 : 2,
            "Actualiza el firmware del disco" + F + " " + T +
                ". Muchos reinicios y bajones de velocidad de los SSD se corrigen con una versión nueva.",
            "Update the drive firmware" + F_en + " " + T_en +
                ". Many SSD resets and slowdowns are fixed by a newer version.");
    // Limited to NVMe drives with repeated resets: link power saving concerns PCIe, and without
    // resets there is no reason to change it.
    if (sonda_.bus == "NVMe" && reinicios_30_ >= 3)
      consejo(
          "energia_pcie", 2,
          "En Panel de control \u2192 Opciones de energía \u2192 Cambiar la configuración del plan \u2192 Cambiar la "
          "configuración avanzada, pon \"PCI Express \u2192 Administración de energía del estado de vínculos\" en "
          "\"Desactivado\". Evita que el disco entre en un reposo del que a veces no vuelve a tiempo, una causa "
          "común de estos reinicios.",
          "In Control Panel \u2192 Power Options \u2192 Change plan settings \u2192 Change advanced power settings, "
          "set \"PCI Express \u2192 Link State Power Management\" to \"Off\". It keeps the drive from entering a "
          "low-power state it sometimes fails to leave in time, a common cause of these resets.");
  }
  // Then the connector.
  if (reinicios_30_ >= 3 || graves_durante_ > 0 || trabas_falla_) {
    // The steps depend on the bus: reseat the M.2 drive, change the USB cable and port, or, for
    // anything else, change the SATA cable and power connector.
    if (sonda_.bus == "NVMe")
      consejo("conector", 2,
              "Apaga la PC, desenchufala, saca el disco de la ranura M.2, limpia los contactos y vuelve a colocarlo "
              "bien firme con su tornillo. Si la placa tiene otra ranura M.2, pruébalo ahí.",
              "Shut down and unplug the PC, remove the drive from the M.2 slot, clean the contacts and reseat it "
              "firmly with its screw. If the board has another M.2 slot, try it there.");
    else if (sonda_.bus == "USB")
      consejo("conector", 2, "Prueba otro cable USB y otro puerto (mejor uno de atrás de la PC, directo a la placa).",
              "Try another USB cable and port (preferably a rear port, straight on the motherboard).");
    else
      consejo("conector", 2, "Cambia el cable SATA y prueba otro puerto de la placa y otro conector de alimentación.",
              "Replace the SATA cable and try another motherboard port and power connector.");
  }
  // Last, replacing the disk.
  if (veredicto_disco && (muy_lento_ || salud_falla_ || reinicios_30_ >= 10))
    consejo("reemplazo", 2,
            "Si después de actualizar el firmware y revisar la conexión sigue igual, reemplázalo (si está en garantía, "
            "reclamala con estos resultados). Mientras tanto no guardes ahí lo único que tengas de algo.",
            "If it's the same after updating the firmware and checking the connection, replace it (if it's under "
            "warranty, claim it with these results). Meanwhile don't keep the only copy of anything on it.");
}

// Prepares the shared state, runs the conditions in order, then the verdict and the advice. The
// type flags, own process ids, event list, windows and samples must be ready before the first
// condition, since the conditions do not check whether they are.
SlownessDiagnosis Motor::run() {
  ssd_ = sonda_.medium == "SSD";
  hdd_ = sonda_.medium == "HDD";
  nvme_ = sonda_.bus == "NVMe";
  propios_ = collect_own_process_ids(in_.process_id, in_.samples);
  // Log events can be tied to this drive only by disk number. Events without a number or from
  // another disk are left out, so errors of a second drive are not blamed on this one.
  if (in_.storage_events && in_.disk_number)
    for (std::size_t i = 0; i < in_.storage_events->size(); ++i) {
      const auto& e = (*in_.storage_events)[i];
      // Stores the index and not the event, because tipo() needs the same position to look up the
      // kind.
      if (e.disco && *e.disco == *in_.disk_number) eventos_.push_back(i);
    }
  // Finds the first reset in input order and uses its origin and id as the quoted example.
  for (std::size_t i : eventos_)
    if (tipo(i) == K::reset) {
      const auto& e = (*in_.storage_events)[i];
      ejemplo_reinicio_ = e.origen + " " + std::to_string(e.id);
      break;
    }
  ventanas();
  // Needs propios_ so that the samples can tell Quorvane's own traffic apart. temperatura() and
  // estabilidad() read the result.
  d_.muestras = build_activity_samples(in_.samples, propios_);

  resultado();
  errores_durante();
  errores_recientes();
  trabas();
  disco_ocupado();
  otros_en_disco();
  programas();
  cpu();
  temperatura();
  espacio();
  tipo_disco();
  salud_disco();
  estabilidad();
  enlace();
  energia();
  memoria();
  bitlocker();
  antivirus();
  sistema();
  trim();
  veredicto();
  consejos_finales();
  // The advice was added in the order it was found, partly by the conditions, so it is sorted once
  // everything is in.
  if (d_.recomendaciones.size() >= 2) sort_recommendations(d_.recomendaciones);

  d_.letra = in_.drive;
  d_.disco = in_.disk_number;
  d_.modelo = sonda_.model;
  // Also true when the samples show a test phase but no result arrived, for instance a test that
  // did not finish.
  d_.con_prueba = in_.speed_test.has_value() || fase_prueba_;
  // Stricter than the verdict: a mild disturbance is enough to make this false. It is read here,
  // after the last condition that can add one.
  d_.condiciones_ok = nivel() == 0;
  d_.nota_procesos =
      "Sin permisos de administrador Windows no dice a qué disco va lo que lee o escribe cada programa (haría falta un "
      "rastreo ETW), así que estas cifras suman todos los discos, y en los navegadores también la red. Lo que sí es de "
      "este disco es \"Otros usando el disco durante la prueba\".";
  d_.nota_procesos_en =
      "Without administrator rights Windows doesn't say which drive each program's reads and writes go to (that needs "
      "an ETW trace), so these figures add up all drives, and for browsers the network too. The figure that is "
      "specific to this drive is \"Other activity on the drive during the test\".";
  // A member is not moved on return by itself, so std::move avoids copying the whole result. It
  // leaves d_ emptied, which is one more reason to run each object only once.
  return std::move(d_);
}

}  // namespace

// Creates a temporary Motor that lives until run() has returned, so its references into the input
// stay valid as long as the caller's object does. No state is kept between calls apart from the
// constant model table.
SlownessDiagnosis diagnose_speed_test(const DiagnosisInputs& in) { return Motor(in).run(); }

}  // namespace diagnostico
