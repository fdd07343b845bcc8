// The engines' disk-usage reports and their size texts: nothing here starts
// a program or touches the system, so the fuzz build takes it alone.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <limits>

#include "hallazgos/contenedores.h"
#include "plataforma/texto.h"

namespace hallazgos {
namespace {

// Only white space may follow the value.
std::optional<nlohmann::json> leer_json(std::string_view texto) {
  // With exceptions switched off, broken text comes back as a discarded value, which becomes an
  // empty result here, so callers need no try block.
  auto j = nlohmann::json::parse(texto.begin(), texto.end(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// Fractions, negative numbers and other kinds of value give nothing, which lets the caller fall
// back to another field. The signed branch is needed because a non-negative value may still be
// stored as a signed integer.
std::optional<std::uint64_t> entero_no_negativo(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

using plataforma::trim_unicode_space;

}  // namespace

// Cuts the text at the first parenthesis, drops white space, then splits what is left into a
// number and a unit: "1.5 GB (50%)" becomes "1.5GB", then 1.5 and "GB", and gives 1500000000.
// Nothing comes back when there is no digit or the unit is not in the table.
std::optional<std::uint64_t> parse_size_text(std::string_view texto) {
  texto = texto.substr(0, texto.find('('));
  std::string s;
  const auto* p = reinterpret_cast<const std::uint8_t*>(texto.data());
  // U8_NEXT works with 32-bit signed positions, so the length is capped before the loop.
  const auto n = static_cast<int32_t>(std::min<std::size_t>(texto.size(), INT32_MAX));
  for (int32_t i = 0; i < n;) {
    const int32_t inicio = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // A malformed sequence yields a negative `c` and its bytes are kept, so they end up in the
    // unit and make the lookup fail instead of vanishing.
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    s.append(texto.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(i - inicio)));
  }
  std::size_t fin = 0;
  while (fin < s.size() && ((s[fin] >= '0' && s[fin] <= '9') || s[fin] == ',' || s[fin] == '.')) ++fin;
  long double entero = 0, fraccion = 0, escala = 1;
  bool punto = false, cifra = false;
  for (std::size_t i = 0; i < fin; ++i) {
    const char c = s[i];
    if (c == ',' || c == '.') {
      // Comma and dot both serve as the decimal mark, so "1,5" is 1.5. A second mark, as in
      // "1,234.5", refuses the whole text.
      if (punto) return std::nullopt;
      punto = true;
      continue;
    }
    cifra = true;
    if (punto) {
      // For "1.25" the scale goes to 0.1 and adds 0.2, then to 0.01 and adds 0.05.
      escala /= 10;
      fraccion += (c - '0') * escala;
    } else {
      entero = entero * 10 + (c - '0');
    }
  }
  if (!cifra) return std::nullopt;
  const std::string_view unidad = std::string_view(s).substr(fin);
  struct Factor {
    std::string_view unidad;
    long double factor;
  };
  // Matching is exact and case-sensitive. Bare letters and the "iB" forms are powers of 1024 while
  // the "B" forms are powers of 1000: "1G" is 1073741824 and "1GB" is 1000000000.
  static constexpr Factor FACTORES[] = {{"", 1.0L},
                                        {"B", 1.0L},
                                        {"K", 1024.0L},
                                        {"KiB", 1024.0L},
                                        {"M", 1048576.0L},
                                        {"MiB", 1048576.0L},
                                        {"G", 1073741824.0L},
                                        {"GiB", 1073741824.0L},
                                        {"T", 1099511627776.0L},
                                        {"TiB", 1099511627776.0L},
                                        {"kB", 1e3L},
                                        {"KB", 1e3L},
                                        {"MB", 1e6L},
                                        {"GB", 1e9L},
                                        {"TB", 1e12L}};
  for (const auto& f : FACTORES) {
    if (f.unidad != unidad) continue;
    const long double v = std::round((entero + fraccion) * f.factor);
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    // Converting a floating value outside the integer's range is undefined, so huge sizes stop at
    // the maximum before the cast. The negated test would send a NaN there too.
    if (!(v < static_cast<long double>(MAX))) return MAX;
    return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// Adds one row's reclaimable amount to the counter its `Type` selects, so repeated calls on the
// same `uso` build up the totals. A row that is no object, or has a missing or unknown type,
// leaves `uso` as it was.
void parse_engine_disk_usage(EngineDiskUsage& uso, const nlohmann::json& r) {
  if (!r.is_object()) return;
  std::uint64_t cantidad = 0;
  const auto crudo = r.find("RawReclaimable");
  // A raw field that is present but unusable, such as a negative number, still falls through to
  // `Reclaimable`.
  if (crudo != r.end() && entero_no_negativo(*crudo)) {
    cantidad = *entero_no_negativo(*crudo);
  } else if (const auto x = r.find("Reclaimable"); x != r.end()) {
    // The field may be a number or a text like "1.2GB (40%)", which counts as 1200000000. Text
    // that cannot be read counts as 0.
    if (auto v = entero_no_negativo(*x)) cantidad = *v;
    else if (x->is_string()) cantidad = parse_size_text(x->get_ref<const std::string&>()).value_or(0);
  }
  const auto tipo = r.find("Type");
  if (tipo == r.end() || !tipo->is_string()) return;
  const std::string& t = tipo->get_ref<const std::string&>();
  std::uint64_t* total = t == "Images"                            ? &uso.imagenes
                         : t == "Containers"                      ? &uso.contenedores
                         : t == "Volumes" || t == "Local Volumes" ? &uso.volumenes
                         : t == "Build Cache"                     ? &uso.cache
                                                                  : nullptr;
  // Saturating: a report of absurd sizes must not wrap around to a small one.
  if (total)
    *total = cantidad > std::numeric_limits<std::uint64_t>::max() - *total ? std::numeric_limits<std::uint64_t>::max()
                                                                           : *total + cantidad;
}

// Takes either one JSON array of rows or one JSON object per line. An empty result means no report
// could be read, while a report with nothing to reclaim gives zeros, as "[]" does.
std::optional<EngineDiskUsage> parse_engine_report(std::string_view salida) {
  const std::string texto(trim_unicode_space(salida));
  EngineDiskUsage uso;
  if (texto.starts_with("[")) {
    const auto j = leer_json(texto);
    if (!j || !j->is_array()) return std::nullopt;
    for (const auto& x : *j) parse_engine_disk_usage(uso, x);
    return uso;
  }
  bool alguna = false;
  std::string_view resto = texto;
  while (!resto.empty()) {
    const auto fin = resto.find('\n');
    std::string_view linea = resto.substr(0, fin);
    // The last line may lack a newline. Without this test, npos + 1 would wrap to 0 and the loop
    // would read the same line forever.
    resto = fin == std::string_view::npos ? std::string_view() : resto.substr(fin + 1);
    const std::string l(trim_unicode_space(linea));
    // Lines that do not open an object, such as messages mixed into the output, are passed over
    // without failing the report.
    if (!l.starts_with("{")) continue;
    const auto j = leer_json(l);
    if (!j) continue;
    parse_engine_disk_usage(uso, *j);
    alguna = true;
  }
  if (!alguna) return std::nullopt;
  return uso;
}

}  // namespace hallazgos
