/*
 * Thin layer over the registry wrappers that opens keys, reads values, lists names and turns raw
 * value bytes into text. Failures of opening and reading come back as error results. Reading and
 * decoding are separate steps: read_registry_string returns bytes with their type, and
 * registry_value_text makes text of them when the type holds text.
 */
#include "plataforma/registro_acceso.h"

#include "win/proceso.h"

namespace plataforma {

win::Resultado<win::HKEY> open_registry_key(const win::HKEY& padre, std::string_view subclave, win::DWORD acceso) {
  return win::RegOpenKeyExW(padre, subclave, acceso);
}

win::Resultado<win::HKEY> open_registry_subkey(const win::HKEY& clave, std::string_view nombre, win::DWORD acceso) {
  return win::RegOpenKeyExW(clave, nombre, acceso);
}

win::Resultado<win::ValorRegistro> read_registry_string(const win::HKEY& clave, std::string_view nombre) {
  auto v = win::RegQueryValueExW(clave, nombre);
  if (v && v->tipo > win::kRegQword) return win::Resultado<win::ValorRegistro>::fallo(win::kErrorInvalidData);
  return v;
}

namespace {

// `enumerar` fetches the name at an index, so keys and values share one loop. Names are found by
// position, so `hacer` should not add or delete entries of the same key; collect the names first.
template <class Enumerar>
void cada_nombre(const win::HKEY& clave, Enumerar enumerar, const std::function<void(const std::string&)>& hacer) {
  // A fault that stays (the store unreadable) must not keep the loop going.
  constexpr unsigned kFallosSeguidos = 64;
  unsigned fallos = 0;
  for (win::DWORD i = 0;; ++i) {
    auto nombre = enumerar(clave, i);
    if (nombre) {
      fallos = 0;
      hacer(*nombre);
      continue;
    }
    // Errors that cannot pass end the loop at once. Others skip one index, and a name that can be
    // read resets the count, so 63 failures in a row are survived and the 64th ends it.
    const auto e = nombre.error();
    if (e == win::kErrorNoMoreItems || e == win::kErrorKeyDeleted || e == win::kErrorInvalidHandle ||
        ++fallos >= kFallosSeguidos)
      return;
  }
}

}  // namespace

void each_subkey_name(const win::HKEY& clave, const std::function<void(const std::string&)>& hacer) {
  cada_nombre(
      clave, [](const win::HKEY& k, win::DWORD i) { return win::RegEnumKeyExW(k, i); }, hacer);
}

void each_value_name(const win::HKEY& clave, const std::function<void(const std::string&)>& hacer) {
  cada_nombre(
      clave, [](const win::HKEY& k, win::DWORD i) { return win::RegEnumValueW(k, i); }, hacer);
}

std::string decode_utf16_lossy(std::string_view bytes) {
  // Five bytes give two units. The unsigned casts below stop sign extension: E9 00 has to become
  // 0x00E9, not 0xFFE9.
  std::u16string u(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < u.size(); ++i)
    u[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1])
                                                                                << 8);
  return win::WideCharToMultiByte(u);
}

std::optional<std::string> registry_value_text(const win::ValorRegistro& v) {
  if (v.tipo != win::kRegSz && v.tipo != win::kRegExpandSz && v.tipo != win::kRegMultiSz) return std::nullopt;
  std::string t = decode_utf16_lossy(v.datos);
  while (!t.empty() && t.back() == '\0') t.pop_back();
  // Done after the trailing NULs are dropped, so the terminators do not turn into line feeds:
  // "a\0b\0\0" becomes "a\nb".
  if (v.tipo == win::kRegMultiSz)
    for (char& c : t)
      if (c == '\0') c = '\n';
  return t;
}

}  // namespace plataforma
