#pragma once
// The registry in the shape of the Win32 registry API, over one JSON file.
//
// The file is QUORVANE_REGISTRO (a host path), by default
// $XDG_CONFIG_HOME/quorvane-windows/registro.json (~/.config when unset). It
// holds one member per root key, each a key node:
//   {"HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {...},
//     "valores": {"Nombre": {"tipo": "REG_SZ", "dato": "texto"},
//                 "N": {"tipo": "REG_DWORD", "dato": 7},
//                 "B": {"tipo": "REG_BINARY", "hex": "00ff"}}}}}}
// "dato" is the natural form (text for REG_SZ, REG_EXPAND_SZ and REG_LINK, a
// list of texts for REG_MULTI_SZ, a number for REG_DWORD,
// REG_DWORD_BIG_ENDIAN and REG_QWORD); "hex" holds the raw bytes of any type
// and is what is written whenever the bytes are not the natural form's exact
// encoding, so every value reads back byte for byte. "denegado": true on a
// key makes opening it fail with ERROR_ACCESS_DENIED (for tests of callers).
//
// Names of keys and values compare case-insensitively. Sub-keys enumerate in
// case-insensitive alphabetical order, values in the order they were created.
// HKEY_CLASSES_ROOT is a tree of its own (no merged view). KEY_WOW64_32KEY on
// HKEY_LOCAL_MACHINE\Software\X opens Software\WOW6432Node\X.
//
// Reads see the file as it is at the call (it is parsed again only when it
// changed). Every change rewrites the file whole (temporary file, flush,
// rename) under an exclusive lock on "<file>.lock", so processes never lose
// each other's changes. A malformed file fails reads with
// ERROR_REGISTRY_CORRUPT; the next change moves it aside to
// "<file>.bak-<unix secs>", says so on the error output and starts anew.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;

inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr DWORD KEY_NOTIFY = 0x0010;
inline constexpr DWORD KEY_WOW64_64KEY = 0x0100;
inline constexpr DWORD KEY_WOW64_32KEY = 0x0200;
inline constexpr DWORD DELETE = 0x00010000;
inline constexpr DWORD KEY_READ = 0x00020019;
inline constexpr DWORD KEY_WRITE = 0x00020006;
inline constexpr DWORD KEY_ALL_ACCESS = 0x000F003F;

inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;

// An open key (RegCloseKey is its destruction). A value: copies are the same
// key. It names the key by its path, so a key deleted after it was opened
// answers ERROR_KEY_DELETED.
class HKEY {
 public:
  HKEY() = default;
  static HKEY predefined(std::uint32_t raiz) { return HKEY(raiz, {}, KEY_ALL_ACCESS | DELETE); }

  bool valid() const { return raiz_ != 0; }
  std::uint32_t root() const { return raiz_; }
  const std::vector<std::string>& path() const { return ruta_; }  // names as stored
  DWORD access() const { return acceso_; }

 private:
  HKEY(std::uint32_t raiz, std::vector<std::string> ruta, DWORD acceso)
      : raiz_(raiz), ruta_(std::move(ruta)), acceso_(acceso) {}
  friend struct RegistroInterno;
  std::uint32_t raiz_ = 0;
  std::vector<std::string> ruta_;
  DWORD acceso_ = 0;
};

inline const HKEY HKEY_CLASSES_ROOT = HKEY::predefined(0x80000000);
inline const HKEY HKEY_CURRENT_USER = HKEY::predefined(0x80000001);
inline const HKEY HKEY_LOCAL_MACHINE = HKEY::predefined(0x80000002);
inline const HKEY HKEY_USERS = HKEY::predefined(0x80000003);
inline const HKEY HKEY_CURRENT_CONFIG = HKEY::predefined(0x80000005);

// One value as RegQueryValueExW gives it: the type and the raw bytes (REG_SZ
// as UTF-16LE with its terminating NUL).
struct ValorRegistro {
  DWORD tipo = REG_NONE;
  std::string datos;
  bool operator==(const ValorRegistro&) const = default;
};

// An empty sub-key opens the key itself again. ERROR_FILE_NOT_FOUND (2) when
// the key does not exist.
Resultado<HKEY> RegOpenKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso);
// Opens, creating the missing keys on the way; `creada` says whether the last
// one was new (REG_CREATED_NEW_KEY).
Resultado<HKEY> RegCreateKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso,
                                bool* creada = nullptr);
// "" is the key's default value. Needs KEY_QUERY_VALUE.
Resultado<ValorRegistro> RegQueryValueExW(const HKEY& clave, std::string_view nombre);
// Any type with any bytes, as Windows takes them. Needs KEY_SET_VALUE.
Estado RegSetValueExW(const HKEY& clave, std::string_view nombre, DWORD tipo, std::string_view datos);
Estado RegDeleteValueW(const HKEY& clave, std::string_view nombre);
// Deletes the sub-key and everything below it; with an empty sub-key, every
// sub-key and value of the key itself. Needs DELETE, KEY_ENUMERATE_SUB_KEYS
// and KEY_QUERY_VALUE.
Estado RegDeleteTreeW(const HKEY& clave, std::string_view subclave);
// The name of the sub-key (or value) at `indice`; ERROR_NO_MORE_ITEMS past the end.
Resultado<std::string> RegEnumKeyExW(const HKEY& clave, DWORD indice);
Resultado<std::string> RegEnumValueW(const HKEY& clave, DWORD indice);

// The bytes Windows stores for the natural forms.
std::string reg_sz_bytes(std::string_view texto);  // UTF-16LE + NUL
std::string reg_multi_sz_bytes(const std::vector<std::string>& textos);
std::string reg_dword_bytes(std::uint32_t n);
std::string reg_qword_bytes(std::uint64_t n);

// The host file the registry lives in now.
std::string registry_file();

}  // namespace win
