/*
 * Turns the raw readings of one disk into reasons, a score from 0 to 100, a state and a verdict
 * sentence in Spanish and English. health_verdict_texts goes through the readings and files its
 * findings in a local Juicio, which gathers the reasons, the deductions and a cap on the score.
 * The score comes from those totals; the state then follows from the score, the severity of the
 * reasons and what Windows says. Reasons are sorted before the verdict is written, because the
 * first one above "info" is quoted in it. The remaining-life estimate is separate and uses the
 * readings only.
 */
#include "salud/veredicto.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "plataforma/texto_windows.h"
#include "salud/numeros.h"
#include "salud/smart.h"

namespace salud {

namespace {

// "{}" placeholders filled in order.
std::string llenar(std::string_view plantilla, std::initializer_list<std::string> args) {
  std::string r;
  auto it = args.begin();
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    // Inserted text is not scanned again, so a "{}" inside an attribute name stays as it is.
    // Placeholders beyond the last argument are copied literally, and surplus arguments are
    // dropped.
    if (plantilla[i] == '{' && i + 1 < plantilla.size() && plantilla[i + 1] == '}' && it != args.end()) {
      r += *it++;
      ++i;
    } else {
      r += plantilla[i];
    }
  }
  return r;
}

std::string cuenta(std::uint64_t n, bool es) { return format_thousands(n, es); }

// Sort key, most serious first. Any word other than "falla" and "atencion" ranks with "info".
int rango(std::string_view g) { return g == "falla" ? 0 : g == "atencion" ? 1 : 2; }

std::uint8_t resta_de(double d) {
  const double x = std::round(d);
  return std::uint8_t(std::clamp(x, 0.0, 100.0));
}

// Running totals of one judgement. The score is base minus deducciones, held down by tope. Calling
// motivo does not touch deducciones, so a caller whose reason costs points has to add them itself.
// Wear is the exception: its figure is shown with the reason but already acts through base, and
// adding it would count it twice.
struct Juicio {
  std::vector<HealthReason> motivos;
  double base = 100;
  double deducciones = 0;
  // Lowered through std::min, so the strictest cap wins whatever the order of the findings.
  double tope = 100;
  bool falla = false;

  void motivo(std::string gravedad, double d, std::string es, std::string en) {
    // Has to come before the next line, which moves gravedad away.
    if (gravedad == "falla") falla = true;
    motivos.push_back(HealthReason{std::move(gravedad), std::move(es), std::move(en), resta_de(d)});
  }
};

// Long spans are cut off at "over 50". Below 10 years one decimal is kept, from 10 up none.
std::string anios(double y, bool es) {
  if (y > 50) return es ? "más de 50" : "over 50";
  return format_decimal(y, y < 10 ? 1 : 0, es);
}

// Projects the wear so far onto what is left, assuming the same pace of use. It gives nothing for
// other media, without a wear figure, or below 100 power-on hours.
std::optional<RemainingLife> vida(const HealthReport& r) {
  if (r.medio != "SSD" || !r.desgaste_pct || !r.horas_encendido || *r.horas_encendido < 100) return std::nullopt;
  const std::uint32_t w = *r.desgaste_pct;
  const std::uint64_t h = *r.horas_encendido;
  RemainingLife v;
  // From 100% wear on, the formula below would give zero or a negative figure, so only the note is
  // filled in.
  if (w >= 100) {
    v.nota = "Ya superó la vida útil declarada: no se puede estimar cuánto más va a durar.";
    v.nota_en = "It is past its rated endurance: remaining life cannot be estimated.";
    return v;
  }
  // Hours so far times wear left over wear used: 5000 hours at 20% give 5000 * 80 / 20 = 20000
  // hours. Wear 0 is counted as 1 to avoid dividing by zero, which makes the result a lower bound:
  // 2000 hours at 0% give "more than" 198000.
  const double u = std::max<std::uint32_t>(w, 1);
  const double p = double(h) * ((100.0 - u) / u);
  // The range is tested before the cast because a double of 2^64 or more does not fit in the
  // integer. The negated comparison also sends NaN to 0.
  if (!(p > 0)) v.horas_uso = 0;
  else if (p >= 18446744073709551616.0) v.horas_uso = std::numeric_limits<std::uint64_t>::max();
  else v.horas_uso = std::uint64_t(p);
  // 2920 is 365 days of 8 hours and 8760 is 365 days of 24, so 20000 hours come to 6.8 or 2.3
  // years.
  v.anios_8h = p / 2920;
  v.anios_24h = p / 8760;
  v.al_menos = w == 0;
  const std::string pre = w == 0 ? "más de " : "unas ", pre_en = w == 0 ? "more than " : "about ";
  v.nota = llenar(
      "Al ritmo de uso actual le quedan {}{} horas de uso: {} años si la PC está encendida 8 horas por día ({} si "
      "está siempre encendida).",
      {pre, cuenta(v.horas_uso, true), anios(v.anios_8h, true), anios(v.anios_24h, true)});
  v.nota_en = llenar("At the current pace it has {}{} hours of use left: {} years at 8 hours a day ({} if always on).",
                     {pre_en, cuenta(v.horas_uso, false), anios(v.anios_8h, false), anios(v.anios_24h, false)});
  // Same proportion, applied to the data written so far in decimal terabytes: 20 TB at 20% wear
  // leave 80 * 20 / 20 = 80 TB. With zero bytes written there is nothing to project.
  if (r.bytes_escritos && *r.bytes_escritos != 0) {
    const double t = (100.0 - u) * (double(*r.bytes_escritos) / 1e12) / u;
    v.tb_por_escribir = t;
    auto tb = [&](bool es) { return t < 10 ? format_decimal(t, 1, es) : cuenta(std::uint64_t(std::llround(t)), es); };
    v.nota += llenar(" Se pueden escribir {}{} TB más.", {pre, tb(true)});
    v.nota_en += llenar(" It can take {}{} TB more of writes.", {pre_en, tb(false)});
  }
  return v;
}

}  // namespace

// A reading that is absent adds no reason and costs nothing. The findings stay in j until the end,
// so the old motivos are not read on the way.
void health_verdict_texts(HealthReport& r) {
  Juicio j;
  const auto plano = [](auto v) { return std::to_string(v); };

  if (r.desgaste_pct) {
    const std::uint32_t w = *r.desgaste_pct;
    // Wear sets the starting score instead of being a deduction: 30% used starts at 70. Figures
    // above 100 count as 100, which keeps base from going negative.
    j.base = 100.0 - std::min<std::uint32_t>(w, 100);
    if (w >= 1 && w <= 89)
      j.motivo("info", w, llenar("Desgaste normal por uso: {} % de la vida útil.", {plano(w)}),
               llenar("Normal wear: {}% of rated life used.", {plano(w)}));
    else if (w >= 90 && w <= 99)
      j.motivo("atencion", w, llenar("Ya gastó el {} % de su vida útil.", {plano(w)}),
               llenar("It has used {}% of its rated life.", {plano(w)}));
    else if (w >= 100)
      j.motivo("atencion", 100,
               "Ya gastó toda la vida útil que garantiza el fabricante. Puede seguir funcionando, pero conviene "
               "reemplazarlo.",
               "It has used up all of the rated endurance. It may keep working, but plan to replace it.");
  }
  // Adds to the total and hands the same number back, so one expression feeds both the score and
  // the figure shown with the reason.
  auto deduce = [&](double d) {
    j.deducciones += d;
    return d;
  };
  if (r.sectores_reasignados && *r.sectores_reasignados > 0) {
    const auto n = *r.sectores_reasignados;
    // One sector costs 5.5 points, and the cost stops growing at 70 sectors, where 0.5 * 70 + 5
    // reaches 40.
    j.motivo("atencion", deduce(std::min(0.5 * double(n) + 5, 40.0)),
             llenar("El disco reemplazó {} sectores dañados por reservas.", {cuenta(n, true)}),
             llenar("The drive replaced {} damaged sectors with spares.", {cuenta(n, false)}));
  }
  if (r.sectores_pendientes && *r.sectores_pendientes > 0) {
    const auto n = *r.sectores_pendientes;
    // One sector costs 12 points and 20 or more cost 50. The same scale serves the next two
    // counters, and the costs add up: 3 pending and 3 uncorrectable take 16 + 16 and leave an
    // unworn disk at 68.
    j.motivo(
        "atencion", deduce(std::min(2.0 * double(n) + 10, 50.0)),
        llenar("Hay {} sectores que no se pueden leer y esperan reemplazo: copia lo importante.", {cuenta(n, true)}),
        llenar("{} sectors cannot be read and await replacement: back up your data.", {cuenta(n, false)}));
  }
  if (r.sectores_incorregibles && *r.sectores_incorregibles > 0) {
    const auto n = *r.sectores_incorregibles;
    j.motivo("atencion", deduce(std::min(2.0 * double(n) + 10, 50.0)),
             llenar("Hubo {} errores que el disco no pudo corregir.", {cuenta(n, true)}),
             llenar("There were {} errors the drive could not correct.", {cuenta(n, false)}));
  }
  if (r.errores_medio && *r.errores_medio > 0) {
    const auto n = *r.errores_medio;
    j.motivo("atencion", deduce(std::min(2.0 * double(n) + 10, 50.0)),
             llenar("El disco no pudo recuperar datos {} veces (errores de integridad).", {cuenta(n, true)}),
             llenar("The drive failed to recover data {} times (integrity errors).", {cuenta(n, false)}));
  }
  if (r.errores_crc && *r.errores_crc > 0) {
    const auto n = *r.errores_crc;
    // Transmission errors never cost points, as the texts put them down to the cable or
    // connection. Up to 10 are informational; from 11 on the reason becomes "atencion", which also
    // raises the state.
    if (n <= 10) {
      const std::string es = n == 1 ? "Hubo 1 error de transmisión en toda su vida"
                                    : "Hubo unos pocos errores de transmisión en toda su vida";
      const std::string en =
          n == 1 ? "1 transmission error in its lifetime" : "A few transmission errors in its lifetime";
      j.motivo("info", 0, llenar("{}: es normal (por ejemplo al conectarlo o por un cable movido).", {es}),
               llenar("{}: this is normal (for example when plugging it in or a loose cable).", {en}));
    } else {
      j.motivo("atencion", 0,
               llenar("Hubo {} errores de transmisión: revisa o cambia el cable SATA.", {cuenta(n, true)}),
               llenar("{} transmission errors: check or replace the SATA cable.", {cuenta(n, false)}));
    }
  }
  // Bit 0 of the NVMe critical warning means the spare is below its threshold. The separate spare
  // check further down is skipped when it is set, so the same fault is not reported twice.
  const bool bit0 = r.aviso_critico_nvme && (*r.aviso_critico_nvme & 1);
  if (r.aviso_critico_nvme && *r.aviso_critico_nvme != 0) {
    for (const auto& a : nvme_warning_texts(*r.aviso_critico_nvme)) {
      // The full stop matters: the verdict quotes the reason and puts another sentence right after
      // it.
      j.motivo(a.grave ? "falla" : "atencion", 0, a.texto + ".", a.texto_en + ".");
      if (a.grave) j.tope = std::min(j.tope, 10.0);
    }
  }
  // Both figures are needed, and a spare exactly at its threshold still passes.
  if (r.reserva_pct && r.reserva_umbral_pct && *r.reserva_pct < *r.reserva_umbral_pct && !bit0) {
    j.motivo("falla", 0,
             llenar("La reserva descargó al {} %, por debajo del mínimo ({} %).",
                    {plano(*r.reserva_pct), plano(*r.reserva_umbral_pct)}),
             llenar("Spare dropped to {}%, below the {}% threshold.",
                    {plano(*r.reserva_pct), plano(*r.reserva_umbral_pct)}));
    j.tope = std::min(j.tope, 10.0);
  }
  for (const auto& a : r.atributos) {
    // An attribute without a manufacturer's threshold is passed over even if its state says
    // "falla".
    if (!a.umbral || a.estado != "falla") continue;
    j.motivo("falla", 0, llenar("El atributo \"{}\" llegó al umbral de falla del fabricante.", {a.nombre}),
             llenar("Attribute \"{}\" reached the manufacturer's failure threshold.", {a.nombre_en}));
    j.tope = std::min(j.tope, 10.0);
  }
  if (r.salud_windows == "Warning") {
    j.motivo("atencion", 0, "Windows marca el disco con advertencia.", "Windows reports a warning for the drive.");
  } else if (r.salud_windows == "Unhealthy") {
    j.motivo("falla", 0, "Windows marca el disco como fallado.", "Windows reports the drive as unhealthy.");
    // The caps of 10 and 20 both lie under the 25 points below which the state becomes "falla", so
    // the score agrees with the reason that set them.
    j.tope = std::min(j.tope, 20.0);
  }
  if (r.temperatura) {
    const std::int32_t t = *r.temperatura;
    // The drive's own critical limit comes first, then its warning limit, then a default by
    // medium. The comparison below is inclusive, so an HDD that gives no limits is flagged at
    // exactly 55 °C. Heat costs no points.
    const std::int32_t limite = r.temperatura_critica ? *r.temperatura_critica
                                : r.temperatura_aviso ? *r.temperatura_aviso
                                : r.medio == "HDD"    ? 55
                                                      : 75;
    if (t >= limite)
      j.motivo("atencion", 0, llenar("Está a {} °C, demasiado caliente: mejora la ventilación.", {plano(t)}),
               llenar("It is at {} °C, too hot: improve airflow.", {plano(t)}));
  }
  if (r.registro) {
    // These counts cover the last g.dias days, unlike the lifetime counters above. Of the five,
    // only bad sectors lower the score.
    const auto& g = *r.registro;
    const std::string dias = plano(g.dias);
    if (g.reinicios > 0)
      j.motivo("atencion", 0,
               llenar("En los últimos {} días dejó de responder {} veces y {} tuvo que reiniciarlo. Suele ser el "
                      "firmware, la alimentación, el conector o el propio disco: actualiza el firmware y ten una copia "
                      "al día.",
                      {dias, cuenta(g.reinicios, true), "Windows"}),
               llenar("In the last {} days it stopped responding {} times and {} had to reset it. Usually firmware, "
                      "power, the connector or the drive itself: update the firmware and keep a backup.",
                      {dias, cuenta(g.reinicios, false), "Windows"}));
    if (g.controlador > 0)
      j.motivo("atencion", 0,
               llenar("{} registró {} errores de comunicación con el disco en {} días.",
                      {"Windows", cuenta(g.controlador, true), dias}),
               llenar("{} logged {} communication errors with the drive in {} days.",
                      {"Windows", cuenta(g.controlador, false), dias}));
    if (g.sectores_danados > 0) {
      // A flat 5 points however many reads failed. The figure is repeated in the deduction below,
      // and the two have to stay equal.
      j.motivo("atencion", 5,
               llenar("{} encontró {} lecturas fallidas por sectores dañados en {} días.",
                      {"Windows", cuenta(g.sectores_danados, true), dias}),
               llenar("{} found {} failed reads from bad sectors in {} days.",
                      {"Windows", cuenta(g.sectores_danados, false), dias}));
      j.deducciones += 5;
    }
    if (g.reintentos > 0)
      j.motivo(
          "atencion", 0,
          llenar("{} tuvo que repetir {} lecturas o escrituras en {} días.",
                 {"Windows", cuenta(g.reintentos, true), dias}),
          llenar("{} had to retry {} reads or writes in {} days.", {"Windows", cuenta(g.reintentos, false), dias}));
    if (g.sistema_archivos > 0)
      j.motivo(
          "atencion", 0,
          llenar("Hay {} avisos de daño en el sistema de archivos: conviene revisarlo (chkdsk).",
                 {cuenta(g.sistema_archivos, true)}),
          llenar("{} file-system corruption warnings: run a check (chkdsk).", {cuenta(g.sistema_archivos, false)}));
  }

  // Tells whether there is enough data for a score. Temperature, transmission errors or the event
  // log alone do not count: without this test, a disk that reported almost nothing would show 100.
  const bool d = r.desgaste_pct || r.sectores_reasignados || r.sectores_pendientes || r.errores_medio ||
                 !r.atributos.empty() || r.horas_encendido;
  // The cap comes after the deductions, so it can lower a score but not raise it. 20% wear and 10
  // reallocated sectors give 80 - 10 = 70; a failing attribute on top brings that to 10.
  const double capado = std::min(j.base - j.deducciones, j.tope);
  const double s = std::round(std::clamp(capado, 0.0, 100.0));
  r.salud_pct = d ? std::optional<std::uint8_t>(std::uint8_t(s)) : std::nullopt;

  // Puts the gravest reason first and, within one severity, the costliest. Being stable, it leaves
  // ties in the order of the checks above.
  std::stable_sort(j.motivos.begin(), j.motivos.end(), [](const HealthReason& a, const HealthReason& b) {
    if (rango(a.gravedad) != rango(b.gravedad)) return rango(a.gravedad) < rango(b.gravedad);
    return a.resta > b.resta;
  });
  const bool hay_atencion =
      std::any_of(j.motivos.begin(), j.motivos.end(), [](const HealthReason& m) { return m.gravedad == "atencion"; });
  const std::string& w = r.salud_windows;
  if (d || !w.empty()) {
    // A "falla" reason decides at any score. The score itself is consulted only when d holds,
    // since without data it says nothing about the disk.
    if (j.falla || (d && s < 25)) r.estado = "falla";
    else if (hay_atencion || (d && s < 70)) r.estado = "atencion";
    else if (d || w == "Healthy") r.estado = "bien";
    else r.estado = "desconocido";
  } else {
    r.estado = hay_atencion ? "atencion" : "desconocido";
  }

  const auto rr =
      std::find_if(j.motivos.begin(), j.motivos.end(), [](const HealthReason& m) { return m.gravedad != "info"; });
  // After the sort this is the gravest reason, or null if all are "info". It points into
  // j.motivos, so it must not be used after the move at the end.
  const HealthReason* R = rr != j.motivos.end() ? &*rr : nullptr;
  if (r.estado == "atencion") {
    if (R) {
      // Searched in the Spanish text only, yet it decides for both languages. A reason whose
      // Spanish wording already mentions a backup, like the one on pending sectors, gets no second
      // reminder; rewording such a text changes both verdicts.
      const bool copia = R->texto.find("copia") != std::string::npos;
      r.veredicto = llenar("Conviene vigilarlo: {}{}", {plataforma::lower_first_letter(R->texto),
                                                        copia ? "" : " Ten una copia de seguridad al día."});
      r.veredicto_en = llenar("Keep an eye on it: {}{}", {plataforma::lower_first_letter(R->texto_en),
                                                          copia ? "" : " Keep your backup up to date."});
    } else {
      // Reached when the score alone falls below 70 and no reason is above "info": 35% wear scores
      // 65.
      r.veredicto = "Conviene vigilarlo y tener una copia de seguridad al día.";
      r.veredicto_en = "Keep an eye on it and keep your backup up to date.";
    }
  } else if (r.estado == "falla") {
    if (R) {
      r.veredicto = llenar("El disco puede fallar pronto: {} Copia ya lo importante y planea reemplazarlo.",
                           {plataforma::lower_first_letter(R->texto)});
      r.veredicto_en = llenar("The drive may fail soon: {} Back up now and plan to replace it.",
                              {plataforma::lower_first_letter(R->texto_en)});
    } else {
      r.veredicto = "El disco puede fallar pronto. Copia ya lo importante y planea reemplazarlo.";
      r.veredicto_en = "The drive may fail soon. Back up now and plan to replace it.";
    }
  } else if (r.estado == "bien") {
    r.veredicto = "El disco está sano. No hace falta hacer nada.";
    r.veredicto_en = "The drive is healthy. Nothing to do.";
  } else if (r.smart_bloqueado_usb) {
    // From here on the state is "desconocido" and the text explains why. If both flags are set,
    // the USB adapter is named rather than the lack of administrator rights.
    r.veredicto =
        "No se puede saber la salud: el adaptador USB no deja leer los datos internos del disco (SMART). Conectado "
        "por SATA o a otro adaptador se podría ver.";
    r.veredicto_en =
        "Health is unknown: the USB adapter blocks the drive's internal data (SMART). Connected via SATA or another "
        "adapter it could be read.";
  } else if (r.requiere_admin) {
    r.veredicto = "Para saber la salud de este disco hay que abrir Quorvane como administrador.";
    r.veredicto_en = "Run Quorvane as administrator to read this drive's health.";
  } else {
    r.veredicto = "Este disco no informa su salud.";
    r.veredicto_en = "This drive does not report its health.";
  }
  r.motivos = std::move(j.motivos);
  // Assigned on every run, so an estimate from an earlier run is replaced, by nothing if the
  // readings no longer allow one.
  r.vida_restante = vida(r);
}

}  // namespace salud
