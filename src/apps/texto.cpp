/*
 * Holds the small helpers the other sources share for registry values, environment references,
 * paths and dates. Registry reads go from raw value to number or trimmed text, with none for a
 * missing or unsuitable value. Dates end up as Unix seconds, with noon_of_day as the common check
 * for calendar dates, whether they come from a text or from a key's write time.
 */
#include "apps/texto.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <chrono>

#include "plataforma/registro_acceso.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "plataforma/texto.h"
#include "win/ruta_windows.h"

namespace apps {

// pos must lie inside the text. largo is set whether or not the character is white space, so a
// caller can step over it; malformed UTF-8 gives a negative c and counts as not blank.
bool is_white_space_at(std::string_view texto, std::size_t pos, std::size_t* largo) {
  std::int32_t i = static_cast<std::int32_t>(pos);
  UChar32 c = 0;
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(texto.data()), i, static_cast<std::int32_t>(texto.size()), c);
  if (largo) *largo = static_cast<std::size_t>(i) - pos;
  return c >= 0 && u_isUWhiteSpace(c);
}

std::string trim_white_space(std::string_view texto) { return std::string(plataforma::trim_unicode_space(texto)); }

std::optional<std::string> read_registry_text(const win::HKEY& clave, std::string_view nombre) {
  auto v = plataforma::read_registry_string(clave, nombre);
  if (!v) return std::nullopt;
  auto t = registry_value_text(*v);
  if (!t) return std::nullopt;
  std::string r = trim_white_space(*t);
  if (r.empty()) return std::nullopt;
  return r;
}

std::optional<std::uint32_t> registry_value_dword(const win::ValorRegistro& v) {
  if (v.datos.size() != 4 || (v.tipo != win::kRegDword && v.tipo != win::kRegDwordBigEndian)) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    // Takes the lowest byte first in either order: the number 4 is stored as 04 00 00 00 in a
    // plain DWORD and as 00 00 00 04 in a big-endian one.
    const auto b = static_cast<unsigned char>(v.datos[v.tipo == win::kRegDword ? i : 3 - i]);
    n |= static_cast<std::uint32_t>(b) << (8 * i);
  }
  return n;
}

std::optional<std::uint64_t> read_registry_number(const win::HKEY& clave, std::string_view nombre) {
  auto v = plataforma::read_registry_string(clave, nombre);
  if (!v) return std::nullopt;
  if (auto n = registry_value_dword(*v)) return *n;
  if (v->tipo != win::kRegQword || v->datos.size() != 8) return std::nullopt;
  std::uint64_t n = 0;
  // The bytes are little-endian, so the loop starts from the last, most significant one.
  for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(v->datos[static_cast<std::size_t>(i)]);
  return n;
}

// Replaces %NAME% by the variable's value, which is not expanded again; an unknown name stays as
// written.
std::string expand_references(std::string_view texto) {
  std::string r;
  std::size_t i = 0;
  while (i < texto.size()) {
    const auto abre = texto.find('%', i);
    if (abre == std::string_view::npos) break;
    r.append(texto.substr(i, abre - i));
    const auto cierra = texto.find('%', abre + 1);
    if (cierra != std::string_view::npos && cierra > abre + 1) {
      if (auto v = win::GetEnvironmentVariableW(texto.substr(abre + 1, cierra - abre - 1))) {
        r += *v;
        i = cierra + 1;
        continue;
      }
    }
    // Only the opening "%" is consumed, so the closing one can open the next reference: in
    // "50%A%TEMP%", with A unset, TEMP is still expanded.
    r += '%';
    i = abre + 1;
  }
  if (i < texto.size()) r.append(texto.substr(i));
  return r;
}

std::string windows_folder() { return win::GetEnvironmentVariableW("SystemRoot").value_or("C:\\Windows"); }

std::optional<std::string> read_file_capped(std::string_view ruta, std::uint64_t tope) {
  auto info = win::GetFileInformation(ruta, true);
  if (!info || (info->atributos & win::kFileAttributeDirectory) || info->tam > tope) return std::nullopt;
  // The size is checked again after reading because the file may have grown since the first look.
  auto datos = win::read_file_bytes(ruta);
  if (!datos || datos->size() > tope) return std::nullopt;
  return std::move(*datos);
}

bool is_absolute_path(std::string_view ruta) {
  if (win::is_drive_absolute(ruta)) return true;
  return ruta.size() >= 2 && ruta[0] == '\\' && ruta[1] == '\\';
}

std::string strip_quotes(std::string_view texto) {
  while (!texto.empty() && texto.front() == '"') texto.remove_prefix(1);
  while (!texto.empty() && texto.back() == '"') texto.remove_suffix(1);
  return std::string(texto);
}

unsigned days_in_month(std::uint32_t ano, std::uint32_t mes) {
  // Zero days for an invalid month makes noon_of_day refuse every day in it.
  if (mes < 1 || mes > 12) return 0;
  const auto ymd = std::chrono::year(static_cast<int>(ano)) / std::chrono::month(mes) / std::chrono::last;
  return static_cast<unsigned>(ymd.day());
}

std::optional<std::int64_t> noon_of_day(std::uint32_t ano, std::uint32_t mes, std::uint32_t dia) {
  if (ano < 1980 || ano > 2100 || dia < 1 || dia > days_in_month(ano, mes)) return std::nullopt;
  const std::chrono::year_month_day d{std::chrono::year(static_cast<int>(ano)), std::chrono::month(mes),
                                      std::chrono::day(dia)};
  // Days since 1970 in seconds plus half a day: 1 January 1980 is day 3652, giving 315,532,800 +
  // 43,200 = 315,576,000.
  return std::chrono::sys_days(d).time_since_epoch().count() * 86'400LL + 43'200;
}

// A FILETIME counts steps of 100 ns, ten million to the second. Times before 1970 give none, and
// fractions of a second are dropped.
std::optional<std::int64_t> unix_of_filetime(std::uint64_t ft) {
  if (ft < win::kFiletimeUnixEpoch) return std::nullopt;
  return static_cast<std::int64_t>((ft - win::kFiletimeUnixEpoch) / 10'000'000ULL);
}

}  // namespace apps
