// cmd.exe /c: the command line after /c read with cmd's quote rule, then
// split at "&" (outside quotes) and each command started in turn; the exit
// code is the last command's. Only programs are run: no built-in commands,
// no pipes or redirections.
#include <algorithm>
#include <cctype>

#include "herramienta.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/proceso.h"
#include "win/rutas.h"

namespace herramientas {

namespace {

constexpr std::string_view kEspeciales = "&<>()@^|";

bool blanco(char c) { return c == ' ' || c == '\t'; }

// The line as the caller wrote it: the elevation hands it over whole; a
// direct start gets it rebuilt from the arguments.
std::string linea_original(const Llamada& llamada) {
  if (auto v = win::host_variable("QUORVANE_LINEA_COMANDO");
      v && !v->empty() && win::split_windows_arguments(*v) == llamada.argumentos)
    return *v;
  std::string r;
  for (const auto& a : llamada.argumentos) {
    if (!r.empty()) r += ' ';
    const bool comillas = a.empty() || a.find_first_of(" \t") != std::string::npos;
    r += comillas ? "\"" + a + "\"" : a;
  }
  return r;
}

std::optional<std::string> programa_de(std::string_view nombre) {
  std::string n(nombre);
  if (n.find('\\') == std::string::npos) {
    const std::string raiz = win::GetEnvironmentVariableW("SystemRoot").value_or("C:\\Windows");
    if (win::interno::lower_ascii(n).find('.') == std::string::npos) n += ".exe";
    n = raiz + "\\System32\\" + n;
  }
  auto host = win::host_path(n);
  if (!host || !win::path_exists(n)) return std::nullopt;
  return n;
}

}  // namespace

std::string cmd_text_after_quote_rule(std::string_view resto) {
  const std::size_t comillas = static_cast<std::size_t>(std::count(resto.begin(), resto.end(), '"'));
  if (comillas == 2) {
    const std::size_t a = resto.find('"'), b = resto.find('"', a + 1);
    const std::string_view dentro = resto.substr(a + 1, b - a - 1);
    const bool sin_especiales = dentro.find_first_of(kEspeciales) == std::string_view::npos;
    const bool con_blanco = dentro.find_first_of(" \t") != std::string_view::npos;
    if (sin_especiales && con_blanco && programa_de(dentro)) return std::string(resto);
  }
  if (!resto.empty() && resto.front() == '"') {
    std::string r(resto.substr(1));
    if (auto u = r.rfind('"'); u != std::string::npos) r.erase(u, 1);
    return r;
  }
  return std::string(resto);
}

std::vector<std::string> cmd_split_commands(std::string_view linea) {
  std::vector<std::string> r(1);
  bool dentro = false;
  for (std::size_t i = 0; i < linea.size(); ++i) {
    const char c = linea[i];
    if (c == '"') dentro = !dentro;
    if (!dentro && c == '^' && i + 1 < linea.size()) {
      r.back() += linea[++i];
      continue;
    }
    if (!dentro && c == '&') {
      if (i + 1 < linea.size() && linea[i + 1] == '&') ++i;
      r.emplace_back();
      continue;
    }
    r.back() += c;
  }
  return r;
}

win::DWORD cmd(Llamada& llamada) {
  if (auto codigo = respuesta_grabada(llamada)) return *codigo;
  if (auto codigo = echo_pipeline_to_diskpart(llamada)) return *codigo;
  const std::string linea = linea_original(llamada);
  std::size_t i = 0;
  while (i < linea.size() && blanco(linea[i])) ++i;
  if (linea.size() < i + 2 || linea[i] != '/' || (linea[i + 1] != 'c' && linea[i + 1] != 'C'))
    return responder(llamada);
  i += 2;
  while (i < linea.size() && blanco(linea[i])) ++i;
  const std::string texto = cmd_text_after_quote_rule(std::string_view(linea).substr(i));
  win::DWORD codigo = 0;
  for (const auto& orden : cmd_split_commands(texto)) {
    std::string_view o = orden;
    while (!o.empty() && blanco(o.front())) o.remove_prefix(1);
    while (!o.empty() && blanco(o.back())) o.remove_suffix(1);
    if (o.empty()) continue;
    std::string nombre;
    std::size_t j = 0;
    if (o[0] == '"') {
      const std::size_t fin = o.find('"', 1);
      nombre = std::string(o.substr(1, fin == std::string_view::npos ? std::string_view::npos : fin - 1));
      j = fin == std::string_view::npos ? o.size() : fin + 1;
    } else {
      while (j < o.size() && !blanco(o[j])) ++j;
      nombre = std::string(o.substr(0, j));
    }
    if (nombre.find_first_of("|<>") != std::string::npos || o.find_first_of("|<>") != std::string_view::npos) {
      escribir_errores("The syntax of the command is incorrect.\r\n");
      codigo = 1;
      continue;
    }
    auto programa = programa_de(nombre);
    if (!programa) {
      escribir_errores("'" + nombre +
                       "' is not recognized as an internal or external command,\r\n"
                       "operable program or batch file.\r\n");
      codigo = 9009;
      continue;
    }
    win::InicioProceso inicio;
    inicio.programa = *programa;
    inicio.argumentos = win::split_windows_arguments(o.substr(j));
    inicio.salida = inicio.errores = win::Manejador::heredado;
    inicio.entorno.emplace_back("QUORVANE_LINEA_COMANDO", "");
    auto p = win::Proceso::CreateProcessW(inicio);
    if (!p) {
      codigo = 1;
      continue;
    }
    p->WaitForSingleObject();
    codigo = p->GetExitCodeProcess().valor_o(1);
  }
  return codigo;
}

}  // namespace herramientas
