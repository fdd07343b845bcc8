#include <nlohmann/json.hpp>

#include "win/entorno.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/ruta_windows.h"
#include "win/shell_ejecutar.h"
// After windows.h.
#include <shellapi.h>

namespace win::interno {

namespace {

// The log is the test double's sign: with it set, nothing opens a window.
bool registrando() {
  auto archivo = host_variable("QUORVANE_SHELL_LOG");
  return archivo && !archivo->empty();
}

}  // namespace

void shell_log(const std::string& linea, std::uint64_t codigo, const std::optional<std::string>& carpeta) {
  auto archivo = host_variable("QUORVANE_SHELL_LOG");
  if (!archivo || archivo->empty()) return;
  auto larga = w32::ruta_larga_host(*archivo);
  if (!larga) return;
  nlohmann::json j;
  j["linea"] = linea;
  j["codigo"] = codigo;
  j["carpeta"] = carpeta ? nlohmann::json(*carpeta) : nlohmann::json(nullptr);
  const std::string texto = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  // Append access alone: calls from several threads never mix their lines.
  w32::Handle h(::CreateFileW(larga->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return;
  ::DWORD n = 0;
  ::WriteFile(h.get(), texto.data(), static_cast<::DWORD>(texto.size()), &n, nullptr);
}

CodigoError shell_start(const SHELLEXECUTEINFOW& info, int mostrar) {
  if (registrando() && lower_ascii(last_name(info.lpFile)) == "explorer.exe") return kErrorSuccess;
  auto programa = w32::ruta_larga(info.lpFile);
  if (!programa) return kErrorFileNotFound;
  std::optional<std::wstring> carpeta;
  if (info.lpDirectory) {
    carpeta = w32::ruta_larga(*info.lpDirectory);
    if (!carpeta) return kErrorPathNotFound;
  }
  const std::wstring verbo = w32::ancho(info.lpVerb), parametros = w32::ancho(info.lpParameters);
  ::SHELLEXECUTEINFOW se{};
  se.cbSize = sizeof se;
  // Synchronous, no error boxes: the answer is ours to report.
  se.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (info.fMask & (kSeeMaskNoasync | kSeeMaskFlagNoUi));
  se.lpVerb = verbo.empty() ? nullptr : verbo.c_str();
  se.lpFile = programa->c_str();
  se.lpParameters = parametros.empty() ? nullptr : parametros.c_str();
  se.lpDirectory = carpeta ? carpeta->c_str() : nullptr;
  se.nShow = mostrar;
  return ::ShellExecuteExW(&se) ? kErrorSuccess : w32::ultimo_error();
}

std::optional<std::intptr_t> shell_open_link(const SHELLEXECUTEINFOW& info, int mostrar) {
  if (registrando()) return std::nullopt;
  const std::wstring verbo = w32::ancho(info.lpVerb), objetivo = w32::ancho(info.lpFile),
                     parametros = w32::ancho(info.lpParameters);
  const auto r = ::ShellExecuteW(nullptr, verbo.empty() ? nullptr : verbo.c_str(), objetivo.c_str(),
                                 parametros.empty() ? nullptr : parametros.c_str(), nullptr, mostrar);
  return reinterpret_cast<std::intptr_t>(r);
}

DWORD shell_missing_file(std::string_view ruta) {
  auto a = GetFileAttributesW(ruta);
  if (a && !(*a & kFileAttributeDirectory)) return kErrorSuccess;
  // A missing folder on the way is ERROR_PATH_NOT_FOUND, as the shell answers.
  const auto padre = win::parent_of(ruta);
  auto p = padre ? GetFileAttributesW(*padre) : a;
  return p && (*p & kFileAttributeDirectory) ? kErrorFileNotFound : kErrorPathNotFound;
}

}  // namespace win::interno
