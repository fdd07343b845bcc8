/*
 * Tells how the program is installed and which machine it runs on. machine_info gathers the
 * computer's name from the environment and the Windows edition from the registry, passing raw
 * values through the text and number helpers, and equipo_info turns the outcome into JSON.
 * Unusable values fall back to an empty name or plain "Windows", so the command still answers.
 */
#include "comandos/equipo.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "lib/carpeta_datos.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace comandos {

using namespace lib;

using comandos::Respuesta;

std::string clean_short_text(std::string_view texto, std::size_t maximo) {
  std::vector<UChar32> puntos;
  const auto* p = reinterpret_cast<const std::uint8_t*>(texto.data());
  const auto n = static_cast<std::int32_t>(texto.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // An invalid sequence becomes one replacement character, which counts towards `maximo`; the
    // control characters skipped next do not.
    if (c < 0) c = 0xFFFD;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) continue;
    if (puntos.size() == maximo) break;
    puntos.push_back(c);
  }
  // Trimming follows the cut, so the result can be shorter than `maximo`: two spaces and "ab" with
  // a maximum of 3 give "a".
  std::size_t desde = 0, hasta = puntos.size();
  while (desde < hasta && u_isUWhiteSpace(puntos[desde])) ++desde;
  while (hasta > desde && u_isUWhiteSpace(puntos[hasta - 1])) --hasta;
  std::string r;
  for (std::size_t i = desde; i < hasta; ++i) {
    char buf[4];
    std::int32_t k = 0;
    U8_APPEND_UNSAFE(buf, k, puntos[i]);
    r.append(buf, static_cast<std::size_t>(k));
  }
  return r;
}

bool installed_for_all_users(const std::optional<std::string>& ejecutable) {
  if (!ejecutable) return false;
  const std::string exe = plataforma::to_lower_unicode(win::utf8_lossy(*ejecutable));
  for (const char* nombre : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
    auto valor = win::GetEnvironmentVariableW(nombre);
    // A bare drive such as `C:\` has 3 characters and would match every program on it, hence the
    // minimum of 4.
    if (!valor || win::utf8_lossy(*valor) != *valor || valor->size() < 4) continue;
    std::string base = plataforma::to_lower_unicode(*valor);
    base = std::string(win::trim_trailing_backslashes(base));
    // The closing backslash keeps `c:\program files` from matching `c:\program files (x86)\x.exe`.
    base += '\\';
    if (exe.compare(0, base.size(), base) == 0) return true;
  }
  return false;
}

bool instalado_para_todos() { return installed_for_all_users(win::executable_path()); }

std::string portable_folder_text() {
  auto carpeta = portable_data_folder();
  return carpeta ? win::utf8_lossy(*carpeta) : std::string();
}

std::optional<std::string> registry_text(const win::ValorRegistro& valor) {
  if (valor.tipo != win::kRegSz && valor.tipo != win::kRegExpandSz && valor.tipo != win::kRegMultiSz)
    return std::nullopt;
  std::u16string u;
  // Units are little-endian byte pairs: 41 00 gives U+0041. An odd last byte is ignored.
  for (std::size_t i = 0; i + 1 < valor.datos.size(); i += 2)
    u += static_cast<char16_t>(static_cast<unsigned char>(valor.datos[i]) |
                               (static_cast<unsigned char>(valor.datos[i + 1]) << 8));
  while (!u.empty() && u.back() == 0) u.pop_back();
  return win::WideCharToMultiByte(u);
}

std::optional<std::uint32_t> parse_build_number(std::string_view texto) {
  if (!texto.empty() && texto.front() == '+') texto.remove_prefix(1);
  if (texto.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : texto) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps `n` far from overflowing 64 bits; 4294967296 is refused.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

MachineInfo machine_info() {
  MachineInfo m;
  if (auto nombre = win::GetEnvironmentVariableW("COMPUTERNAME"); nombre && win::utf8_lossy(*nombre) == *nombre)
    m.nombre = clean_short_text(*nombre, 120);
  auto clave = plataforma::open_registry_key(win::kHkeyLocalMachine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                             win::kKeyRead);
  if (!clave) {
    m.sistema = "Windows";
    return m;
  }
  auto texto = [&](std::string_view nombre) -> std::optional<std::string> {
    auto v = plataforma::read_registry_string(*clave, nombre);
    return v ? registry_text(*v) : std::nullopt;
  };
  std::string producto = texto("ProductName").value_or("Windows");
  const std::string version = texto("DisplayVersion").value_or("");
  const auto build = parse_build_number(texto("CurrentBuild").value_or(""));
  // Windows 11 still calls itself "Windows 10" in ProductName, so the build decides: "Windows 10
  // Pro", "23H2" and 22631 give "Windows 11 Pro 23H2". Without a readable build the name stays as
  // it is.
  if (build && *build >= 22000)
    if (auto i = producto.find("Windows 10"); i != std::string::npos) producto.replace(i, 10, "Windows 11");
  m.sistema = version.empty() ? producto : producto + " " + version;
  return m;
}

Respuesta equipo_info() {
  const MachineInfo m = machine_info();
  nlohmann::ordered_json j;
  j["nombre"] = m.nombre;
  j["sistema"] = m.sistema;
  return Respuesta::exito(std::move(j));
}

}  // namespace comandos
