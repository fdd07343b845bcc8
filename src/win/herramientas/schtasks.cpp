// schtasks.exe: /Create /XML, /Delete and /Query over a store file of tasks,
// with the tool's own messages and exit codes (0 done, 1 any error).
//
// The store is QUORVANE_TAREAS (a host path), by default tareas.json beside
// the registry file: {"\\Name": {"xml": "<the definition as UTF-8>"}}. Names
// compare without regard to case, with or without the leading backslash, as
// the Task Scheduler's do. Nothing runs the tasks.
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "anfitrion.h"
#include "herramienta.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/registro.h"
#include "win/reloj.h"
#include "win/rutas.h"

namespace herramientas {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kNoExiste = "ERROR: The system cannot find the file specified.\r\n";

std::string minusculas(std::string_view s) { return win::interno::lower_ascii(s); }

std::string archivo_de_tareas() {
  if (auto t = win::host_variable("QUORVANE_TAREAS"); t && !t->empty()) return *t;
  return anfitrion::join(anfitrion::parent_folder(win::registry_file()), "tareas.json");
}

// "\Name" whatever way it was typed; the key of the store.
std::string nombre_completo(std::string_view tn) {
  return tn.starts_with('\\') ? std::string(tn) : "\\" + std::string(tn);
}
std::string hoja(const std::string& completo) { return completo.substr(completo.find_last_of('\\') + 1); }

// The store under its lock: read, changed, written back whole (temporary file, then rename).
class Almacen {
 public:
  Almacen() : ruta_(archivo_de_tareas()), bloqueo_((carpeta(ruta_), ruta_ + ".lock")) {
    std::ifstream in(ruta_, std::ios::binary);
    if (!in) return;
    std::stringstream ss;
    ss << in.rdbuf();
    try {
      auto j = Json::parse(ss.str());
      if (!j.is_object()) throw std::runtime_error("not an object");
      tareas_ = std::move(j);
    } catch (const std::exception&) {
      // A damaged store is kept aside, never overwritten.
      anfitrion::move_aside(ruta_, ruta_ + ".bak-" + std::to_string(::time(nullptr)));
    }
  }
  Almacen(const Almacen&) = delete;
  Almacen& operator=(const Almacen&) = delete;

  Json::iterator buscar(std::string_view tn) {
    const std::string clave = nombre_completo(tn);
    for (auto it = tareas_.begin(); it != tareas_.end(); ++it)
      if (win::names_equal_ignore_case(it.key(), clave)) return it;
    return tareas_.end();
  }
  Json& tareas() { return tareas_; }

  bool guardar() { return anfitrion::replace_whole(ruta_, tareas_.dump(2)); }

 private:
  // The store's folder is made before its lock file.
  static void carpeta(const std::string& ruta) { anfitrion::make_folders(anfitrion::parent_folder(ruta)); }
  std::string ruta_;
  anfitrion::Cerrojo bloqueo_;
  Json tareas_ = Json::object();
};

// The definition as UTF-8: UTF-16LE with its mark (what the tool expects), or UTF-8.
std::optional<std::string> leer_definicion(const std::string& bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::u16string ancho((bytes.size() - 2) / 2, u'\0');
    for (std::size_t i = 0; i < ancho.size(); ++i)
      ancho[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                       static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
    return win::WideCharToMultiByte(ancho);
  }
  std::string_view s = bytes;
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  return std::string(s);
}

std::optional<std::string> elemento(std::string_view xml, std::string_view nombre) {
  const std::string abre = "<" + std::string(nombre) + ">", cierra = "</" + std::string(nombre) + ">";
  auto a = xml.find(abre);
  if (a == std::string_view::npos) return std::nullopt;
  a += abre.size();
  auto c = xml.find(cierra, a);
  if (c == std::string_view::npos) return std::nullopt;
  return std::string(xml.substr(a, c - a));
}

bool definicion_valida(std::string_view xml) {
  auto t = xml.find("<Task");
  auto fin = xml.rfind("</Task>");
  return t != std::string_view::npos && fin != std::string_view::npos && t < fin &&
         xml.find("<Actions", t) != std::string_view::npos && elemento(xml, "Command");
}

// Days since 1970-01-01 of a civil date, and back.
long dias_desde_civil(int a, int m, int d) {
  a -= m <= 2;
  const long era = (a >= 0 ? a : a - 399) / 400;
  const long ae = a - era * 400;
  const long dda = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long dde = ae * 365 + ae / 4 - ae / 100 + dda;
  return era * 146097 + dde - 719468;
}
void civil_desde_dias(long z, int& a, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long dde = z - era * 146097;
  const long ae = (dde - dde / 1460 + dde / 36524 - dde / 146096) / 365;
  const long dda = dde - (365 * ae + ae / 4 - ae / 100);
  const long mp = (5 * dda + 2) / 153;
  d = static_cast<int>(dda - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  a = static_cast<int>(ae + era * 400 + (m <= 2));
}

// The next start of a daily or weekly calendar trigger after the local time
// now, as the English console shows it ("12/17/2026 1:00:00 PM"); "N/A" for
// anything else.
std::string proxima_ejecucion(std::string_view xml) {
  auto inicio = elemento(xml, "StartBoundary");
  int a, m, d, hh, mm, ss = 0;
  if (!inicio || std::sscanf(inicio->c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &a, &m, &d, &hh, &mm, &ss) < 5) return "N/A";
  const long primer_dia = dias_desde_civil(a, m, d);
  const long segundo_del_dia = hh * 3600L + mm * 60L + ss;
  const win::SYSTEMTIME t = win::GetLocalTime();
  const long hoy = dias_desde_civil(t.wYear, t.wMonth, t.wDay);
  const long ahora = t.wHour * 3600L + t.wMinute * 60L + t.wSecond;
  auto intervalo = [&](std::string_view nombre) {
    auto v = elemento(xml, nombre);
    long n = v ? std::atol(v->c_str()) : 1;
    return n > 0 ? n : 1;
  };
  const bool por_dia = xml.find("<ScheduleByDay>") != std::string_view::npos;
  const bool por_semana = xml.find("<ScheduleByWeek>") != std::string_view::npos;
  if (!por_dia && !por_semana) return "N/A";
  static constexpr std::string_view kDias[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                               "Friday", "Saturday", "Sunday"};
  bool dias_semana[7] = {};
  for (int i = 0; i < 7; ++i)
    dias_semana[i] = xml.find("<" + std::string(kDias[i]) + " />") != std::string_view::npos ||
                     xml.find("<" + std::string(kDias[i]) + "/>") != std::string_view::npos;
  const long paso = por_dia ? intervalo("DaysInterval") : intervalo("WeeksInterval");
  // 1970-01-01 was a Thursday: Monday-based weekday of a day number.
  auto dia_semana = [](long n) { return static_cast<int>(((n % 7) + 7 + 3) % 7); };
  const long lunes_inicial = primer_dia - dia_semana(primer_dia);
  for (long n = std::max(primer_dia, hoy); n < std::max(primer_dia, hoy) + 7 * paso + 8; ++n) {
    if (n == hoy && segundo_del_dia <= ahora) continue;
    if (por_dia && (n - primer_dia) % paso != 0) continue;
    if (por_semana && (!dias_semana[dia_semana(n)] || ((n - lunes_inicial) / 7) % paso != 0)) continue;
    int ra, rm, rd;
    civil_desde_dias(n, ra, rm, rd);
    char texto[48];
    const int h12 = hh % 12 == 0 ? 12 : hh % 12;
    std::snprintf(texto, sizeof texto, "%d/%d/%d %d:%02d:%02d %s", rm, rd, ra, h12, mm, ss, hh < 12 ? "AM" : "PM");
    return texto;
  }
  return "N/A";
}

std::string estado(std::string_view xml) {
  auto s = elemento(xml, "Settings");
  return s && elemento(*s, "Enabled") == "false" ? "Disabled" : "Ready";
}

std::string relleno(std::string s, std::size_t ancho) {
  // Columns count characters, not bytes.
  std::size_t largo = 0;
  for (unsigned char c : s) largo += (c & 0xC0) != 0x80;
  if (largo < ancho) s.append(ancho - largo, ' ');
  return s;
}

std::string csv(std::string_view s) { return "\"" + std::string(s) + "\""; }

std::string nombre_equipo() {
  return win::interno::upper_ascii(win::GetEnvironmentVariableW("COMPUTERNAME").value_or(""));
}

struct Opciones {
  std::string verbo;
  std::map<std::string, std::string> valores;  // "/tn" -> text
  std::vector<std::string> banderas;           // "/f", "/xml" without a value, ...
};

win::DWORD sintaxis(std::string_view texto, std::string_view verbo) {
  escribir_errores("ERROR: Invalid syntax. " + std::string(texto) + "\r\nType \"SCHTASKS " +
                   win::interno::upper_ascii(verbo) + " /?\" for usage.\r\n");
  return 1;
}

win::DWORD argumento_invalido(std::string_view opcion) {
  escribir_errores("ERROR: Invalid argument/option - '" + std::string(opcion) +
                   "'.\r\nType \"SCHTASKS /?\" for usage.\r\n");
  return 1;
}

bool tiene(const Opciones& o, std::string_view bandera) {
  return std::find(o.banderas.begin(), o.banderas.end(), bandera) != o.banderas.end() ||
         o.valores.count(std::string(bandera));
}

// Asks on the console, as the tool does without /F; anything but Y is no.
bool confirmar(const std::string& pregunta) {
  escribir_salida(pregunta);
  std::string respuesta;
  std::getline(std::cin, respuesta);
  return !respuesta.empty() && (respuesta[0] == 'y' || respuesta[0] == 'Y');
}

win::DWORD crear(const Opciones& o) {
  auto tn = o.valores.find("/tn");
  if (tn == o.valores.end()) return sintaxis("Mandatory option '/tn' is missing.", "/create");
  auto xml = o.valores.find("/xml");
  if (xml == o.valores.end()) {
    // Only definitions by file are kept here; /SC and its friends are not.
    if (tiene(o, "/sc")) return argumento_invalido("/SC");
    return sintaxis("Mandatory option '/sc' is missing.", "/create");
  }
  auto host = win::host_path(xml->second);
  std::ifstream in(host.value_or(""), std::ios::binary);
  if (!host || !in) return escribir_errores(kNoExiste), 1;
  std::stringstream ss;
  ss << in.rdbuf();
  auto definicion = leer_definicion(ss.str());
  if (!definicion || !definicion_valida(*definicion)) {
    escribir_errores("ERROR: The task XML is malformed.\r\n");
    return 1;
  }
  Almacen almacen;
  auto it = almacen.buscar(tn->second);
  if (it != almacen.tareas().end()) {
    if (!tiene(o, "/f") &&
        !confirmar("WARNING: The task name \"" + tn->second + "\" already exists. Do you want to replace it (Y/N)? "))
      return 1;
    almacen.tareas().erase(it);
  }
  almacen.tareas()[nombre_completo(tn->second)] = Json{{"xml", *definicion}};
  if (!almacen.guardar()) {
    escribir_errores("ERROR: Access is denied.\r\n");
    return 1;
  }
  escribir_salida("SUCCESS: The scheduled task \"" + tn->second + "\" has successfully been created.\r\n");
  return 0;
}

win::DWORD borrar(const Opciones& o) {
  auto tn = o.valores.find("/tn");
  if (tn == o.valores.end()) return sintaxis("Mandatory option '/tn' is missing.", "/delete");
  Almacen almacen;
  auto it = almacen.buscar(tn->second);
  if (it == almacen.tareas().end()) return escribir_errores(kNoExiste), 1;
  if (!tiene(o, "/f") && !confirmar("WARNING: Are you sure you want to remove the task \"" + it.key() + "\" (Y/N)? "))
    return 0;
  almacen.tareas().erase(it);
  if (!almacen.guardar()) {
    escribir_errores("ERROR: Access is denied.\r\n");
    return 1;
  }
  escribir_salida("SUCCESS: The scheduled task \"" + tn->second + "\" was successfully deleted.\r\n");
  return 0;
}

win::DWORD consultar(const Opciones& o) {
  Almacen almacen;
  std::vector<std::pair<std::string, std::string>> elegidas;  // full name, definition
  if (auto tn = o.valores.find("/tn"); tn != o.valores.end()) {
    auto it = almacen.buscar(tn->second);
    if (it == almacen.tareas().end()) return escribir_errores(kNoExiste), 1;
    elegidas.emplace_back(it.key(), it.value().value("xml", ""));
  } else {
    for (auto it = almacen.tareas().begin(); it != almacen.tareas().end(); ++it)
      elegidas.emplace_back(it.key(), it.value().value("xml", ""));
  }
  if (tiene(o, "/xml")) {
    for (const auto& [nombre, xml] : elegidas) escribir_salida(xml);
    return 0;
  }
  if (elegidas.empty()) {
    escribir_salida("INFO: There are no scheduled tasks presently available at your access level.\r\n");
    return 0;
  }
  const std::string formato = o.valores.count("/fo") ? minusculas(o.valores.at("/fo")) : "table";
  const bool sin_titulos = tiene(o, "/nh");
  std::string r;
  if (formato == "csv") {
    if (!sin_titulos) r += "\"TaskName\",\"Next Run Time\",\"Status\"\r\n";
    for (const auto& [nombre, xml] : elegidas)
      r += csv(nombre) + "," + csv(proxima_ejecucion(xml)) + "," + csv(estado(xml)) + "\r\n";
  } else if (formato == "list") {
    r += "\r\nFolder: \\\r\n";
    for (const auto& [nombre, xml] : elegidas)
      r += "HostName:      " + nombre_equipo() + "\r\nTaskName:      " + nombre +
           "\r\nNext Run Time: " + proxima_ejecucion(xml) + "\r\nStatus:        " + estado(xml) +
           "\r\nLogon Mode:    Interactive only\r\n\r\n";
  } else if (formato == "table") {
    r += "\r\nFolder: \\\r\n";
    if (!sin_titulos)
      r += relleno("TaskName", 40) + " " + relleno("Next Run Time", 22) + " Status\r\n" + std::string(40, '=') + " " +
           std::string(22, '=') + " " + std::string(15, '=') + "\r\n";
    for (const auto& [nombre, xml] : elegidas)
      r += relleno(hoja(nombre), 40) + " " + relleno(proxima_ejecucion(xml), 22) + " " + estado(xml) + "\r\n";
  } else {
    escribir_errores("ERROR: Invalid value for /FO option.\r\nType \"SCHTASKS /QUERY /?\" for usage.\r\n");
    return 1;
  }
  escribir_salida(r);
  return 0;
}

}  // namespace

win::DWORD schtasks(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  const auto& args = llamada.argumentos;
  Opciones o;
  // Options that take the next argument as their value.
  static constexpr std::string_view kConValor[] = {"/tn", "/xml", "/fo", "/s",  "/u", "/p",
                                                   "/sc", "/tr",  "/st", "/ru", "/rp"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string a = minusculas(args[i]);
    if (a.size() > 1 && a[0] == '-') a[0] = '/';
    if (a == "/create" || a == "/delete" || a == "/query" || a == "/run" || a == "/end" || a == "/change") {
      if (!o.verbo.empty()) return argumento_invalido(args[i]);
      o.verbo = a;
      continue;
    }
    if (a == "/f" || a == "/v" || a == "/nh" || a == "/hresult") {
      o.banderas.push_back(a);
      continue;
    }
    bool con_valor = false;
    for (auto c : kConValor) con_valor = con_valor || a == c;
    if (!con_valor) return argumento_invalido(args[i]);
    // /Query /XML takes an optional type after it (ONE); a following option is not it.
    if (i + 1 >= args.size() || (args[i + 1].starts_with('/') && args[i + 1].size() > 1)) {
      if (a == "/xml" && o.verbo == "/query") {
        o.banderas.push_back(a);
        continue;
      }
      return sintaxis("Value expected for '" + args[i] + "'.", o.verbo.empty() ? "" : o.verbo);
    }
    o.valores[a] = args[++i];
  }
  if (o.verbo.empty() || o.verbo == "/query") return consultar(o);
  if (o.verbo == "/create") return crear(o);
  if (o.verbo == "/delete") return borrar(o);
  // /Run, /End, /Change: nothing runs tasks on this machine.
  return responder(llamada);
}

}  // namespace herramientas
