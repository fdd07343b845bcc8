/*
 * Loads and saves the map of postponed findings, each key with the Unix second until which it
 * stays aside. Loading reads the bytes, parses either form of the file and drops the entries whose
 * time has come. A text that does not parse, or a read that fails for a reason other than a
 * missing file, sends the file aside. Saving formats the whole map again and hands it to the
 * data-file writer.
 */
#include "lib/descartes.h"

#include <charconv>

#include "lib/archivo_datos.h"
#include "lib/historial.h"
#include "lib/json_estricto.h"
#include "lib/traza.h"
#include "win/archivos.h"
#include "win/errores.h"

namespace lib {
namespace {

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

// Both forms of the file; nothing when the text is neither.
std::optional<PostponedMap> parse_postponed(std::string_view texto, std::string& motivo) {
  // A repeated key is allowed: the last one wins.
  auto j = parse_json_strict(
      texto, [](std::size_t, std::string_view) { return false; }, &motivo);
  if (!j) return std::nullopt;
  PostponedMap r;
  // The parser stores a whole number above 18446744073709551615 as floating point, so the unsigned
  // test below drops it like a fraction.
  if (j->is_object()) {
    // One bad member (a negative or fractional time, a text) is dropped
    // alone: it must not take every other postponement with it.
    for (const auto& [clave, v] : j->items())
      if (v.is_number_unsigned()) r[clave] = v.get<std::uint64_t>();
    return r;
  }
  if (j->is_array()) {
    for (const auto& v : *j) {
      if (!v.is_string()) {
        motivo = "a list member is not a text";
        return std::nullopt;
      }
      r[v.get<std::string>()] = kPospuestoSiempre;
    }
    return r;
  }
  motivo = "neither an object nor a list";
  return std::nullopt;
}

}  // namespace

PostponedMap load_dismissed_suggestions(std::string_view ruta) {
  auto bytes = win::read_file_bytes(ruta);
  std::string motivo;
  if (bytes) {
    if (blank(*bytes)) return {};
    if (auto r = parse_postponed(*bytes, motivo)) {
      const std::uint64_t ahora = unix_seconds_now();
      // With now at 1000, an entry for 1000 goes and one for 1001 stays; kPospuestoSiempre is the
      // highest 64-bit value, so a real clock does not reach it.
      std::erase_if(*r, [ahora](const auto& e) { return e.second <= ahora; });
      return std::move(*r);
    }
  } else if (bytes.error() == win::kErrorFileNotFound || bytes.error() == win::kErrorPathNotFound) {
    return {};
  } else {
    motivo = win::format_os_error(bytes.error());
  }
  // Reached both by a text that did not parse and by a read error; motivo holds the reason of
  // either.
  if (auto nuevo = keep_aside(ruta))
    trace("descartes", std::string(ruta) + " no se pudo leer (" + motivo + "): se guardó aparte como " + *nuevo);
  else trace("descartes", std::string(ruta) + " no se pudo leer (" + motivo + ") ni apartar");
  return {};
}

std::string format_postponed_file(const PostponedMap& mapa) {
  if (mapa.empty()) return "{}";
  std::string out = "{";
  bool primero = true;
  for (const auto& [clave, hasta] : mapa) {
    out += primero ? "\n  " : ",\n  ";
    primero = false;
    append_json_text(out, clave);
    out += ": ";
    // A 64-bit number has at most 20 digits; to_chars writes no terminator, so r.ptr marks the
    // end.
    char b[24];
    auto r = std::to_chars(b, b + sizeof b, hasta);
    out.append(b, r.ptr);
  }
  out += "\n}";
  return out;
}

unsigned write_postponed_file(std::string_view ruta, const PostponedMap& mapa) {
  auto e = write_data_file(ruta, format_postponed_file(mapa));
  if (e != win::kErrorSuccess)
    trace("descartes", "no se pudo guardar " + std::string(ruta) + ": " + win::format_os_error(e));
  return e;
}

}  // namespace lib
