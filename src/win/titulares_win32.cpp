// The Win32 side: a file is named by its volume serial and file index (what
// GetFileInformationByHandle gives), a device by its disk number. The Restart
// Manager tells which processes hold a file; a disk is held while an open
// without sharing is refused.
#include "win/titulares.h"

#include "win/interno_win32.h"
// After windows.h, which it needs.
#include <restartmanager.h>

#include <optional>
#include <string>
#include <vector>

namespace win {

namespace {

// The file's path through a drive of the same volume serial: OpenFileById
// from the drive's root, then the name the system gives the handle.
std::optional<std::wstring> ruta_de(const IdArchivo& id) {
  const ::DWORD letras = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if (!(letras & (1u << i))) continue;
    const std::wstring raiz = std::wstring(1, wchar_t(L'A' + i)) + L":\\";
    ::DWORD serie = 0;
    if (!::GetVolumeInformationW(raiz.c_str(), nullptr, 0, &serie, nullptr, nullptr, nullptr, 0) ||
        serie != static_cast<::DWORD>(id.first))
      continue;
    w32::Handle carpeta(::CreateFileW(raiz.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!carpeta.valid()) continue;
    FILE_ID_DESCRIPTOR d{};
    d.dwSize = sizeof d;
    d.Type = FileIdType;
    d.FileId.QuadPart = static_cast<LONGLONG>(id.second);
    w32::Handle h(::OpenFileById(carpeta.get(), &d, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, 0));
    if (!h.valid()) continue;
    std::wstring b(1024, L'\0');
    const ::DWORD n = ::GetFinalPathNameByHandleW(h.get(), b.data(), ::DWORD(b.size()), FILE_NAME_NORMALIZED);
    if (n == 0 || n >= b.size()) continue;
    b.resize(n);
    return b;
  }
  return std::nullopt;
}

// Whether a process other than this one holds one of the files open;
// nothing when the Restart Manager cannot answer.
std::optional<bool> otro_proceso_tiene(const std::vector<std::wstring>& rutas) {
  ::DWORD sesion = 0;
  WCHAR clave[CCH_RM_SESSION_KEY + 1] = {};
  if (::RmStartSession(&sesion, 0, clave) != ERROR_SUCCESS) return std::nullopt;
  std::vector<LPCWSTR> nombres;
  for (const auto& r : rutas) nombres.push_back(r.c_str());
  std::optional<bool> r;
  if (::RmRegisterResources(sesion, UINT(nombres.size()), nombres.data(), 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    std::vector<RM_PROCESS_INFO> procesos(8);
    for (int intento = 0; intento < 4 && !r; ++intento) {
      UINT necesita = 0, dados = UINT(procesos.size());
      ::DWORD motivos = 0;
      const ::DWORD e = ::RmGetList(sesion, &necesita, &dados, procesos.data(), &motivos);
      if (e == ERROR_MORE_DATA) {
        procesos.resize(necesita + 8);
        continue;
      }
      if (e != ERROR_SUCCESS) break;
      r = false;
      for (UINT i = 0; i < dados; ++i)
        if (procesos[i].Process.dwProcessId != ::GetCurrentProcessId()) r = true;
    }
  }
  ::RmEndSession(sesion);
  return r;
}

}  // namespace

bool held_by_another_process(const std::set<std::uint64_t>& dispositivos, const std::set<IdArchivo>& archivos) {
  if (dispositivos.empty() && archivos.empty()) return false;
  for (const std::uint64_t n : dispositivos) {
    const std::wstring disco = L"\\\\.\\PhysicalDrive" + std::to_wstring(n);
    w32::Handle h(::CreateFileW(disco.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    // Refused for sharing, or not to be looked at: held, as far as can be told.
    if (!h.valid() && ::GetLastError() != ERROR_FILE_NOT_FOUND) return true;
  }
  std::vector<std::wstring> rutas;
  for (const auto& id : archivos) {
    auto r = ruta_de(id);
    if (!r) return true;  // a file that cannot be told counts
    rutas.push_back(std::move(*r));
  }
  if (rutas.empty()) return false;
  return otro_proceso_tiene(rutas).value_or(true);
}

bool sole_open_of_file(int fd) {
  const ::HANDLE h = w32::de_descriptor(fd);
  std::wstring b(1024, L'\0');
  const ::DWORD n = ::GetFinalPathNameByHandleW(h, b.data(), ::DWORD(b.size()), FILE_NAME_NORMALIZED);
  if (n == 0 || n >= b.size()) return false;
  b.resize(n);
  return !otro_proceso_tiene({b}).value_or(true);
}

}  // namespace win
