#include "win/anidamiento.h"

#include <cstring>
#include <vector>

#include "win/interno_win32.h"

namespace win {
namespace {

std::optional<FILE_ID_INFO> identidad(const std::wstring& larga) {
  w32::Handle h(::CreateFileW(larga.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  FILE_ID_INFO id{};
  if (!h.valid() || !::GetFileInformationByHandleEx(h.get(), FileIdInfo, &id, sizeof id)) return std::nullopt;
  return id;
}

bool mismo(const FILE_ID_INFO& a, const FILE_ID_INFO& b) {
  return a.VolumeSerialNumber == b.VolumeSerialNumber && std::memcmp(&a.FileId, &b.FileId, sizeof a.FileId) == 0;
}

// "\\?\C:\a\b" -> "\\?\C:\a"; nothing at a root ("\\?\C:\").
std::optional<std::wstring> arriba(const std::wstring& p) {
  const auto barra = p.find_last_of(L'\\');
  if (barra == std::wstring::npos || barra < 7) return std::nullopt;
  if (barra == 6) return p.size() > 7 ? std::optional<std::wstring>(p.substr(0, 7)) : std::nullopt;
  return p.substr(0, barra);
}

}  // namespace

bool lies_within_by_identity(std::string_view dentro, std::string_view carpeta) {
  auto exterior = w32::ruta_larga(carpeta);
  auto interior = w32::ruta_larga(dentro);
  if (!exterior || !interior) return false;
  const auto objetivo = identidad(*exterior);
  if (!objetivo) return false;
  // The nearest existing folder of the inner path, then where it really is:
  // links followed, a volume mounted in a folder reached through that folder.
  std::wstring p = *interior;
  w32::Handle h;
  for (;;) {
    h = w32::Handle(::CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.valid()) break;
    auto padre = arriba(p);
    if (!padre) return false;
    p = *padre;
  }
  std::vector<wchar_t> b(1024);
  for (;;) {
    const ::DWORD k = ::GetFinalPathNameByHandleW(h.get(), b.data(), static_cast<::DWORD>(b.size()), VOLUME_NAME_DOS);
    if (k == 0) return false;
    if (k < b.size()) {
      p.assign(b.data(), k);
      break;
    }
    b.resize(k + 1);
  }
  for (std::optional<std::wstring> q = p; q; q = arriba(*q))
    if (auto id = identidad(*q); id && mismo(*id, *objetivo)) return true;
  return false;
}

}  // namespace win
