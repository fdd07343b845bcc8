// The system tools whose effect this machine can keep: powercfg's hibernation
// switch (the hibernation file and its registry value), fsutil's TRIM setting
// (its registry value), DISM's component cleanup (nothing to clean here) and
// tasklist (this machine's processes). Texts and exit codes are the tools'
// own on an English Windows; anything else they are asked answers as a tool
// with nothing of its own.
#include <fstream>
#include <sstream>

#include "anfitrion.h"
#include "herramienta.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/registro.h"
#include "win/rutas.h"
#include "win/token.h"

namespace herramientas {

namespace {

constexpr std::string_view kClavePower = "SYSTEM\\CurrentControlSet\\Control\\Power";
constexpr std::string_view kClaveSistemaArchivos = "SYSTEM\\CurrentControlSet\\Control\\FileSystem";

std::string minusculas(std::string_view s) { return win::interno::lower_ascii(s); }
bool elevado() { return win::token_is_elevated().value_or(false); }

// Options are case-insensitive and take '-' for '/'.
std::vector<std::string> opciones(const std::vector<std::string>& args) {
  std::vector<std::string> r;
  for (const auto& a : args) {
    std::string o = minusculas(a);
    if (o.size() > 1 && o[0] == '-') o[0] = '/';
    r.push_back(o);
  }
  return r;
}

std::optional<std::uint32_t> leer_dword(std::string_view clave, std::string_view nombre) {
  auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine, clave, win::kKeyQueryValue);
  if (!k) return std::nullopt;
  auto v = win::RegQueryValueExW(*k, nombre);
  if (!v || v->tipo != win::kRegDword || v->datos.size() != 4) return std::nullopt;
  std::uint32_t n = 0;
  for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(v->datos[i]);
  return n;
}

bool escribir_dword(std::string_view clave, std::string_view nombre, std::uint32_t n) {
  auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, clave, win::kKeySetValue);
  return k && win::RegSetValueExW(*k, nombre, win::kRegDword, win::reg_dword_bytes(n)) == win::kErrorSuccess;
}

// The hibernation file: hidden and system, sized as Windows sizes it by
// default (40 % of the memory), sparse so it costs nothing here.
win::DWORD crear_hiberfil(const std::string& ruta) {
  auto host = win::host_path(ruta);
  if (!host) return win::kErrorPathNotFound;
  if (auto e = anfitrion::make_sparse_file(*host, anfitrion::hibernation_bytes())) return e;
  win::SetFileAttributesW(ruta, win::kFileAttributeHidden | win::kFileAttributeSystem);
  return win::kErrorSuccess;
}

win::DWORD powercfg_hibernacion(const std::string& valor) {
  if (valor != "on" && valor != "off") {
    escribir_salida("Invalid Parameters -- try \"/?\" for help\r\n");
    return 1;
  }
  if (!elevado()) {
    escribir_salida(
        "An unexpected error condition has occurred.  Please contact your system administrator.\r\n\r\n"
        "You do not have permission to enable or disable the Hibernate feature.\r\n");
    return 1;
  }
  const std::string archivo = win::GetEnvironmentVariableW("SystemDrive").value_or("C:") + "\\hiberfil.sys";
  win::DWORD e = win::kErrorSuccess;
  if (valor == "on") {
    e = crear_hiberfil(archivo);
  } else if (win::path_exists(archivo)) {
    win::SetFileAttributesW(archivo, win::kFileAttributeNormal);
    e = win::DeleteFileW(archivo);
  }
  if (e == win::kErrorSuccess && !escribir_dword(kClavePower, "HibernateEnabled", valor == "on"))
    e = win::kErrorAccessDenied;
  if (e != win::kErrorSuccess) {
    escribir_salida("An unexpected error condition has occurred.  Please contact your system administrator.\r\n\r\n" +
                    win::format_os_error(e) + "\r\n");
    return 1;
  }
  return 0;
}

std::string linea_trim(std::string_view sistema, std::optional<std::uint32_t> v) {
  if (!v) return std::string(sistema) + " DisableDeleteNotify is not currently set\r\n";
  return std::string(sistema) + " DisableDeleteNotify = " + std::to_string(*v) + "  (" +
         (*v == 0 ? "Allowed" : "Disabled") + ")\r\n";
}

// Windows installs with delete notifications allowed on both.
std::uint32_t trim(std::string_view nombre) { return leer_dword(kClaveSistemaArchivos, nombre).value_or(0); }

std::string con_miles(unsigned long long n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

std::string comillas(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string a_la_izquierda(std::string s, std::size_t ancho) {
  if (s.size() > ancho) s.resize(ancho);
  return s + std::string(ancho - s.size(), ' ');
}
std::string a_la_derecha(std::string s, std::size_t ancho) {
  return s.size() >= ancho ? s : std::string(ancho - s.size(), ' ') + s;
}

}  // namespace

win::DWORD powercfg(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto o = opciones(llamada.argumentos);
  if (o.size() == 2 && (o[0] == "/hibernate" || o[0] == "/h")) return powercfg_hibernacion(o[1]);
  if (auto codigo = power_setting_answer(o)) return *codigo;
  return responder(llamada);
}

std::string fsutil_trim_query_output() {
  return linea_trim("NTFS", trim("DisableDeleteNotify")) + linea_trim("ReFS", trim("RefsDisableDeleteNotify"));
}

win::DWORD fsutil(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto o = opciones(llamada.argumentos);
  if (o.size() >= 3 && o[0] == "behavior" && o[2] == "disabledeletenotify") {
    if (o[1] == "query" && o.size() == 3) {
      escribir_salida(fsutil_trim_query_output());
      return 0;
    }
    if (o[1] == "set" && (o.size() == 4 || o.size() == 5)) {
      const std::string sistema = o.size() == 5 ? o[3] : "ntfs";
      const std::string& valor = o.back();
      if ((sistema != "ntfs" && sistema != "refs") || (valor != "0" && valor != "1")) {
        escribir_salida("Invalid parameter specified.\r\n");
        return 1;
      }
      if (!elevado()) {
        escribir_salida("The FSUTIL utility requires that you have administrative privileges.\r\n");
        return 1;
      }
      const std::uint32_t n = valor == "1";
      const bool ntfs = sistema == "ntfs";
      if (!escribir_dword(kClaveSistemaArchivos, ntfs ? "DisableDeleteNotify" : "RefsDisableDeleteNotify", n)) {
        escribir_salida("Error:  Access is denied.\r\n");
        return 1;
      }
      escribir_salida(linea_trim(ntfs ? "NTFS" : "ReFS", n));
      return 0;
    }
  }
  return responder(llamada);
}

win::DWORD dism(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto o = opciones(llamada.argumentos);
  const bool limpieza = o == std::vector<std::string>{"/online", "/cleanup-image", "/startcomponentcleanup"};
  if (!limpieza) return responder(llamada);
  std::string r = "\r\nDeployment Image Servicing and Management tool\r\nVersion: 10.0.19041.3636\r\n\r\n";
  if (!elevado()) {
    escribir_salida(r +
                    "\r\nError: 740\r\n\r\nElevated permissions are required to run DISM.\r\n"
                    "Use an elevated command prompt to complete these tasks.\r\n");
    return 740;
  }
  // No component store on this machine: the cleanup has nothing to remove.
  escribir_salida(r +
                  "Image Version: 10.0.19045.3803\r\n\r\n"
                  "[==========================100.0%==========================] \r\n"
                  "The operation completed successfully.\r\n");
  return 0;
}

win::DWORD tasklist(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto o = opciones(llamada.argumentos);
  std::string formato = "table";
  bool titulos = true;
  for (std::size_t i = 0; i < o.size(); ++i) {
    if (o[i] == "/fo" && i + 1 < o.size()) formato = o[++i];
    else if (o[i] == "/nh") titulos = false;
    else return responder(llamada);
  }
  if (formato != "table" && formato != "csv" && formato != "list") {
    escribir_errores("ERROR: Invalid value for '/fo' option. Valid values are 'TABLE', 'LIST', 'CSV'.\r\n");
    return 1;
  }
  std::string r;
  const auto lista = anfitrion::processes();
  if (formato == "csv") {
    if (titulos) r += "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
    for (const auto& p : lista)
      r += comillas(p.imagen) + "," + comillas(std::to_string(p.pid)) + ",\"Console\",\"1\"," +
           comillas(con_miles(p.kib) + " K") + "\r\n";
  } else if (formato == "list") {
    for (const auto& p : lista)
      r += "\r\nImage Name:   " + p.imagen + "\r\nPID:          " + std::to_string(p.pid) +
           "\r\nSession Name: Console\r\nSession#:     1\r\nMem Usage:    " + con_miles(p.kib) + " K\r\n";
  } else {
    if (titulos)
      r += "\r\nImage Name                     PID Session Name        Session#    Mem Usage\r\n"
           "========================= ======== ================ =========== ============\r\n";
    for (const auto& p : lista)
      r += a_la_izquierda(p.imagen, 25) + " " + a_la_derecha(std::to_string(p.pid), 8) + " " +
           a_la_izquierda("Console", 16) + " " + a_la_derecha("1", 11) + " " +
           a_la_derecha(con_miles(p.kib) + " K", 12) + "\r\n";
  }
  escribir_salida(r);
  return 0;
}

}  // namespace herramientas
