// Number and sentence pieces of the report, each built once per language.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include <unicode/utf8.h>

#include "diagnostico/diagnostico.h"
#include "plataforma/unicode_c.h"

namespace diagnostico {

// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
double round_half_away(double x) { return std::round(x); }
// Keeps two decimals: 1.237 becomes 123.7, then 124, then 1.24.
double round2(double x) { return std::round(x * 100.0) / 100.0; }

namespace {
// Rounds to a whole number and clamps at both ends, because converting a double that doesn't fit
// the integer type is undefined behaviour.
std::uint64_t entero_saturado(double v) {
  // Written as a negation so that a NaN, for which every comparison is false, also gives 0.
  if (!(v > 0)) return 0;
  const double r = std::round(v);
  // The limit is 2^64 itself: the largest 64-bit integer has no exact double, and the values that
  // reach this bound are the first that don't fit.
  if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}
}  // namespace

// Precision depends on size: below 0.05 the text is a plain zero, below 10 it has one decimal, and
// from there on it is a whole number. So 12.5 is written as 13.
std::string format_mb_per_s(double v, bool es) {
  if (!(v >= 0)) v = 0;  // negative or not a number
  if (v < 0.05) return "0 MB/s";
  if (v < 10) return format_decimal(v, 1, es) + " MB/s";
  return format_thousands(entero_saturado(v), es) + " MB/s";
}

std::string format_percent(std::uint32_t n, bool es) { return std::to_string(n) + (es ? " %" : "%"); }

// std::max returns its first argument when that is NaN, so a NaN passes through here and becomes 0
// in entero_saturado.
std::string whole_percent(double v, bool es) {
  return std::to_string(entero_saturado(std::max(v, 0.0))) + (es ? " %" : "%");
}

std::string one_decimal(double v, bool es) { return format_decimal(v, 1, es); }

// The zero test must come first, or no events at all would match the equality test and read as "0
// resets". With w = 5 and r = 2 the text is "5 warnings (2 resets)"; with both at 5 it is "5
// resets".
std::string storage_event_count_text(std::uint32_t w, std::uint32_t r, bool es) {
  if (w == 0) return es ? "ninguno" : "none";
  if (w == r) return format_thousands(w, es) + (es ? " reinicios" : " resets");
  return format_thousands(w, es) + (es ? " avisos (" : " warnings (") + format_thousands(r, es) +
         (es ? " reinicios)" : " resets)");
}

// A missing value leaves its part out, and with both missing the result is empty. Values of 12 and
// 40 give "before 12%, during 40%".
std::string before_during_percent_text(std::optional<double> antes, std::optional<double> durante, bool es) {
  std::vector<std::string> partes;
  if (antes) partes.push_back(std::string(es ? "antes " : "before ") + whole_percent(*antes, es));
  if (durante) partes.push_back(std::string(es ? "durante " : "during ") + whole_percent(*durante, es));
  std::string r;
  for (const auto& p : partes) r += (r.empty() ? "" : ", ") + p;
  return r;
}

// Shows the speed of the first half against the second for each direction that has a pair. The
// separator is added only when text is already there, so a lone read pair doesn't start with "; ".
std::string half_speed_change_text(const HalfPair& escritura, const HalfPair& lectura, bool es) {
  std::string r;
  auto parte = [&](const HalfPair& h, const char* es_t, const char* en_t) {
    if (!h) return;
    if (!r.empty()) r += "; ";
    r += std::string(es ? es_t : en_t) + ": " + format_mb_per_s(h->first, es) + " \u2192 " +
         format_mb_per_s(h->second, es);
  };
  parte(escritura, "escritura", "write");
  parte(lectura, "lectura", "read");
  return r;
}

// Takes the first three active programs in the order given and sorts nothing, so the caller's
// order decides who is named.
std::string top_active_processes_text(const std::vector<DiagnosisProcess>& p, bool durante, bool es) {
  std::string r;
  int n = 0;
  for (const auto& x : p) {
    const double rw = durante ? x.lectura_mb_s + x.escritura_mb_s : x.lectura_antes_mb_s + x.escritura_antes_mb_s;
    // The same bound below which format_mb_per_s writes a zero, so no program is named beside "0
    // MB/s".
    if (rw < 0.05) continue;
    if (n++) r += ", ";
    r += x.nombre_visible + " " + format_mb_per_s(rw, es);
    if (n == 3) break;
  }
  if (n == 0) return es ? "Ninguno con actividad" : "None active";
  return r;
}

// Joins only the parts that are known. Without a battery, both the charge and the plugged-in flag
// are ignored.
std::string power_state_text(const NamePair& plan, const NamePair& modo, bool bateria, std::uint8_t pct, bool enchufada,
                             bool es) {
  std::vector<std::string> partes;
  if (plan) partes.push_back(es ? "Plan " + plan->first : plan->second + " plan");
  if (modo) partes.push_back(es ? "modo " + modo->first : modo->second + " mode");
  if (bateria) {
    std::string b = enchufada ? (es ? "enchufada" : "plugged in") : (es ? "con batería" : "on battery");
    // A charge above 100 is not a percentage, so the power source is then named without a number.
    if (pct <= 100) b += " (" + format_percent(pct, es) + ")";
    partes.push_back(std::move(b));
  }
  std::string r;
  for (const auto& x : partes) r += (r.empty() ? "" : " \u00b7 ") + x;
  return r;
}

namespace {
// The first code point's full case mapping, the rest copied byte for byte.
std::string primer_caracter(std::string_view t, bool mayuscula) {
  if (t.empty()) return {};
  std::int32_t fin = 0;
  UChar32 c = 0;
  // Moves fin past the first code point and sets c negative if those bytes are malformed.
  U8_NEXT(t.data(), fin, static_cast<std::int32_t>(t.size()), c);
  // Invalid UTF-8 at the start: leave the text alone.
  if (c < 0) return std::string(t);
  // The length is in bytes: in "último" the first letter takes two, so n is 2. The mapped letter
  // may differ in length, which is why a new string is joined instead of overwriting in place.
  const auto n = static_cast<std::size_t>(fin);
  return plataforma::map_case_unicode(t.substr(0, n), mayuscula) + std::string(t.substr(n));
}
}  // namespace

std::string capitalize_first(std::string_view t) { return primer_caracter(t, true); }
std::string lowercase_first(std::string_view t) { return primer_caracter(t, false); }

std::string unicode_lower(std::string_view t) { return plataforma::map_case_unicode(t, false); }

// Keeps the conditions that need attention, except three codes that are left out whatever their
// state. Each pair holds Spanish first, the order join_text_pairs relies on.
std::vector<TextPair> attention_condition_titles(const std::vector<DiagnosisCondition>& c) {
  std::vector<TextPair> r;
  for (const auto& x : c)
    if (x.estado == "atencion" && x.codigo != "sistema" && x.codigo != "tipo_disco" && x.codigo != "resultado")
      r.emplace_back(x.titulo, x.titulo_en);
  return r;
}

std::vector<std::string> first_texts(const std::vector<TextPair>& p) {
  std::vector<std::string> r;
  for (const auto& x : p) r.push_back(x.first);
  return r;
}
std::vector<std::string> second_texts(const std::vector<TextPair>& p) {
  std::vector<std::string> r;
  for (const auto& x : p) r.push_back(x.second);
  return r;
}

std::string join_texts(const std::vector<std::string>& t, std::string_view palabra) {
  return join_with_conjunction(t, palabra);
}

std::string join_text_pairs(const std::vector<TextPair>& p, bool es) {
  return join_with_conjunction(es ? first_texts(p) : second_texts(p), es ? "y" : "and");
}

// Repeated texts appear once, at their first position. They are compared in the language asked
// for.
std::string join_unique_texts(const std::vector<Disturbance>& d, bool es) {
  std::vector<std::string> r;
  for (const auto& x : d) {
    const std::string& t = es ? x.texto : x.texto_en;
    if (std::find(r.begin(), r.end(), t) == r.end()) r.push_back(t);
  }
  return join_with_conjunction(r, es ? "y" : "and");
}

DiagnosisCondition make_condition(std::string codigo, std::string estado, std::string titulo, std::string titulo_en,
                                  std::string valor, std::string valor_en, std::string explicacion,
                                  std::string explicacion_en) {
  // The state is the second parameter but the sixth member. All are strings, so a swapped pair
  // would compile without complaint.
  return {std::move(codigo),   std::move(titulo), std::move(titulo_en),   std::move(valor),
          std::move(valor_en), std::move(estado), std::move(explicacion), std::move(explicacion_en)};
}

// Keeps one entry per code. A repeat can only make the entry more urgent, and its texts are
// dropped: adding priority 1 to an entry at 3 leaves the first text at 1.
void add_recommendation(std::vector<DiagnosisRecommendation>& lista, std::string_view codigo, std::uint8_t prioridad,
                        std::string texto, std::string texto_en) {
  for (auto& r : lista)
    if (r.codigo == codigo) {
      r.prioridad = std::min(r.prioridad, prioridad);
      return;
    }
  lista.push_back({std::string(codigo), prioridad, std::move(texto), std::move(texto_en)});
}

// The lowest number comes first, and equal priorities keep the order in which they were added.
void sort_recommendations(std::vector<DiagnosisRecommendation>& lista) {
  std::stable_sort(lista.begin(), lista.end(), [](const auto& a, const auto& b) { return a.prioridad < b.prioridad; });
}

}  // namespace diagnostico
