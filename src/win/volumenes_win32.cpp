#include "win/volumenes.h"

#include <vector>

#include "win/interno_win32.h"

namespace win {
namespace {

// A list of names ending in two NULs.
std::vector<std::string> lista_de(const wchar_t* b, std::size_t n) {
  std::vector<std::string> r;
  for (std::size_t i = 0; i < n && b[i];) {
    const std::wstring_view s(b + i);
    r.push_back(w32::utf8(s));
    i += s.size() + 1;
  }
  return r;
}

}  // namespace

// The system's volume manager, read whole at the first call: the search
// handle lives no longer than this call.
Resultado<BusquedaVolumenes> BusquedaVolumenes::FindFirstVolumeW(std::string& nombre, std::size_t largo) {
  using R = Resultado<BusquedaVolumenes>;
  wchar_t n[MAX_PATH + 1] = {};
  ::HANDLE h = ::FindFirstVolumeW(n, MAX_PATH + 1);
  if (h == w32::ninguno()) return R::fallo(w32::ultimo_error());
  BusquedaVolumenes b;
  do {
    b.en_carpetas_.push_back(w32::utf8(n));
  } while (::FindNextVolumeW(h, n, MAX_PATH + 1));
  const DWORD fin = w32::ultimo_error();
  ::FindVolumeClose(h);
  if (fin != kErrorNoMoreFiles) return R::fallo(fin);
  if (CodigoError e = b.FindNextVolumeW(nombre, largo)) return R::fallo(e);
  return b;
}

CodigoError BusquedaVolumenes::FindNextVolumeW(std::string& nombre, std::size_t largo) {
  if (siguiente_ >= en_carpetas_.size()) return kErrorNoMoreFiles;
  const auto& n = en_carpetas_[siguiente_];
  if (n.size() + 1 > largo) return kErrorFilenameExcedRange;
  nombre = n;
  ++siguiente_;
  return kErrorSuccess;
}

Resultado<std::string> QueryDosDeviceW(std::string_view nombre, std::size_t largo) {
  std::vector<wchar_t> b(largo ? largo : 1);
  const ::DWORD n = ::QueryDosDeviceW(w32::ancho(nombre).c_str(), b.data(), static_cast<::DWORD>(b.size()));
  if (n == 0) return Resultado<std::string>::fallo(w32::ultimo_error());
  auto r = lista_de(b.data(), n);
  if (r.empty()) return Resultado<std::string>::fallo(kErrorFileNotFound);
  return r.front();
}

Resultado<std::vector<std::string>> GetVolumePathNamesForVolumeNameW(std::string_view nombre, std::size_t largo) {
  using R = Resultado<std::vector<std::string>>;
  std::vector<wchar_t> b(largo ? largo : 1);
  ::DWORD usados = 0;
  if (!::GetVolumePathNamesForVolumeNameW(w32::ancho(nombre).c_str(), b.data(), static_cast<::DWORD>(b.size()),
                                          &usados))
    return R::fallo(w32::ultimo_error());
  return lista_de(b.data(), usados);
}

std::optional<char> drive_of_volume_name(std::string_view nombre) {
  std::string v(nombre);
  if (!v.empty() && v.back() != '\\') v += '\\';
  auto rutas = GetVolumePathNamesForVolumeNameW(v, 1024);
  if (!rutas) return std::nullopt;
  for (const auto& r : *rutas)
    if (r.size() == 3 && r[1] == ':') return r[0];
  return std::nullopt;
}

Resultado<std::unique_ptr<Dispositivo>> open_volume_by_name(char letra, DWORD acceso, DWORD compartir, DWORD flags) {
  return Dispositivo::CreateFileW(std::string("\\\\.\\") + letra + ":", acceso, compartir, flags);
}

}  // namespace win
