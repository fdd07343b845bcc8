#include "win/interno_win32.h"

#include <vector>

#include "win/interno.h"
#include "win/unidades_win32.h"

namespace win::interno {

void end_process_now() { ::TerminateProcess(::GetCurrentProcess(), 0xC0000409u); }

}  // namespace win::interno

namespace win::w32 {

std::optional<std::wstring> sid_de_proceso(::HANDLE proceso) {
  ::HANDLE t = nullptr;
  if (!::OpenProcessToken(proceso, TOKEN_QUERY, &t)) return std::nullopt;
  Handle token(t);
  std::vector<std::uint64_t> b(256);
  ::DWORD n = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, b.data(), static_cast<::DWORD>(b.size() * 8), &n))
    return std::nullopt;
  LPWSTR sid = nullptr;
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(b.data())->User.Sid, &sid)) return std::nullopt;
  std::wstring r(sid);
  ::LocalFree(sid);
  return r;
}

void citar(std::wstring& linea, std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring_view::npos) {
    linea += arg;
    return;
  }
  linea += L'"';
  std::size_t barras = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    linea.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
    barras = 0;
    linea += c;
  }
  linea.append(barras * 2, L'\\');
  linea += L'"';
}

PSECURITY_DESCRIPTOR descriptor_solo_propietario() {
  // The user by its own SID: the owner-rights SID is not known everywhere.
  const auto sid = sid_de_proceso(::GetCurrentProcess());
  if (!sid) return nullptr;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *sid + L")(A;OICI;FA;;;SY)";
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return nullptr;
  return sd;
}

std::wstring ancho(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring r(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), r.data(), n);
  return r;
}

std::string utf8(std::wstring_view s) {
  if (s.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string r(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), r.data(), n, nullptr, nullptr);
  return r;
}

std::optional<std::wstring> ruta_larga_host(std::string_view ruta) {
  auto p = interno::read_drive_path(ruta, true);
  if (!p) return std::nullopt;
  const std::vector<std::string>& comps = p->nombres;
  std::string r = "\\\\?\\";
  r += interno::upper_ascii(p->letra);
  r += ":\\";
  for (std::size_t k = 0; k < comps.size(); ++k) {
    if (k) r += '\\';
    r += comps[k];
  }
  return ancho(r);
}

std::optional<std::wstring> ruta_larga(std::string_view ruta) {
  auto host = ruta_larga_host(ruta);
  if (!host || !mapa_de_archivo()) return host;
  auto mapeada = ruta_del_mapa(utf8(std::wstring_view(*host).substr(4)));
  if (!mapeada) return std::nullopt;
  return ruta_larga_host(*mapeada);
}

}  // namespace win::w32
