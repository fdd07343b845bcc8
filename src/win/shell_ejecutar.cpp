// What both sides share of the shell's start: the answers for link schemes,
// missing targets and a refused elevation, and the log line of each call.
#include "win/shell_ejecutar.h"

#include "win/entorno.h"
#include "win/interno.h"
#include "win/registro.h"

namespace win {

namespace {

// "scheme:" with a scheme of two or more characters (one is a drive letter).
std::optional<std::string> esquema(std::string_view objetivo) {
  const auto dos = objetivo.find(':');
  if (dos == std::string_view::npos || dos < 2) return std::nullopt;
  auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letra(objetivo[0])) return std::nullopt;
  for (std::size_t i = 1; i < dos; ++i) {
    const char c = objetivo[i];
    if (!letra(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::string(objetivo.substr(0, dos));
}

// A link scheme is registered when its class key holds "URL Protocol".
bool esquema_registrado(const std::string& nombre) {
  for (const HKEY& raiz : {kHkeyCurrentUser, kHkeyLocalMachine}) {
    auto clave = RegOpenKeyExW(raiz, "Software\\Classes\\" + nombre, kKeyRead);
    if (clave && RegQueryValueExW(*clave, "URL Protocol")) return true;
  }
  return false;
}

std::intptr_t instancia_de(CodigoError e) {
  switch (e) {
    case kErrorSuccess:
      return kShellInstanciaExito;
    case kErrorFileNotFound:
    case kErrorPathNotFound:
    case kErrorAccessDenied:
      return static_cast<std::intptr_t>(e);
    case kErrorCancelled:  // the elevation prompt refused
      return kErrorAccessDenied;
    default:
      return kSeErrNoAssoc;
  }
}

}  // namespace

std::intptr_t ShellExecuteW(std::string_view verbo, std::string_view objetivo, std::string_view parametros,
                            const std::optional<std::string>& carpeta, int mostrar) {
  SHELLEXECUTEINFOW info;
  info.lpVerb = std::string(verbo);
  info.lpFile = std::string(objetivo);
  info.lpParameters = std::string(parametros);
  info.lpDirectory = carpeta;
  const std::string linea = shell_command_line(info);
  std::intptr_t r;
  if (auto e = esquema(objetivo)) {
    if (auto propio = interno::shell_open_link(info, mostrar)) {
      r = *propio;
    } else {
      // Nothing opens a link here: a registered scheme only answers success.
      r = interno::lower_ascii(*e) == "ms-settings" || esquema_registrado(*e) ? kShellInstanciaExito : kSeErrNoAssoc;
    }
  } else if (const DWORD falta = interno::shell_missing_file(objetivo)) {
    r = static_cast<std::intptr_t>(falta);
  } else if (host_variable("QUORVANE_CONSENTIMIENTO").value_or("") == "rechazar") {
    r = kErrorAccessDenied;
  } else {
    r = instancia_de(interno::shell_start(info, mostrar));
  }
  interno::shell_log(linea, static_cast<std::uint64_t>(r), carpeta);
  return r;
}

std::string shell_command_line(const SHELLEXECUTEINFOW& info) {
  std::string linea = info.lpFile.find_first_of(" \t") != std::string::npos ? "\"" + info.lpFile + "\"" : info.lpFile;
  if (!info.lpParameters.empty()) linea += " " + info.lpParameters;
  return linea;
}

CodigoError ShellExecuteExW(const SHELLEXECUTEINFOW& info) {
  const std::string linea = shell_command_line(info);
  if (interno::shell_missing_file(info.lpFile)) {
    interno::shell_log(linea, kErrorFileNotFound, info.lpDirectory);
    return kErrorFileNotFound;
  }
  const CodigoError codigo = interno::shell_start(info, kSwShowNormal);
  interno::shell_log(linea, codigo, info.lpDirectory);
  return codigo;
}

}  // namespace win
