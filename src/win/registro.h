#pragma once
// The registry in the shape of the Win32 registry API, over one JSON file.
// On Windows it is the system's registry, unless QUORVANE_REGISTRO names a
// file: then that store takes its place (tests use it on both systems).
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
// key makes opening it fail with ERROR_ACCESS_DENIED (for tests of callers);
// "escrito": a FILETIME number is its last-write time (RegQueryInfoKeyW).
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

inline constexpr DWORD kRegNone = 0;
inline constexpr DWORD kRegSz = 1;
inline constexpr DWORD kRegExpandSz = 2;
inline constexpr DWORD kRegBinary = 3;
inline constexpr DWORD kRegDword = 4;
inline constexpr DWORD kRegDwordBigEndian = 5;
inline constexpr DWORD kRegLink = 6;
inline constexpr DWORD kRegMultiSz = 7;
inline constexpr DWORD kRegResourceList = 8;
inline constexpr DWORD kRegFullResourceDescriptor = 9;
inline constexpr DWORD kRegResourceRequirementsList = 10;
inline constexpr DWORD kRegQword = 11;

inline constexpr DWORD kKeyQueryValue = 0x0001;
inline constexpr DWORD kKeySetValue = 0x0002;
inline constexpr DWORD kKeyCreateSubKey = 0x0004;
inline constexpr DWORD kKeyEnumerateSubKeys = 0x0008;
inline constexpr DWORD kKeyNotify = 0x0010;
inline constexpr DWORD kKeyWow6464key = 0x0100;
inline constexpr DWORD kKeyWow6432key = 0x0200;
inline constexpr DWORD kDelete = 0x00010000;
inline constexpr DWORD kKeyRead = 0x00020019;
inline constexpr DWORD kKeyWrite = 0x00020006;
inline constexpr DWORD kKeyAllAccess = 0x000F003F;

inline constexpr DWORD kErrorInvalidData = 13;
inline constexpr DWORD kErrorNoMoreItems = 259;
inline constexpr DWORD kErrorRegistryCorrupt = 1015;
inline constexpr DWORD kErrorKeyDeleted = 1018;

// An open key (RegCloseKey is its destruction). A value: copies are the same
// key. It names the key by its path, so a key deleted after it was opened
// answers ERROR_KEY_DELETED.
class HKEY {
 public:
  HKEY() = default;
  static HKEY predefined(std::uint32_t raiz) { return HKEY(raiz, {}, kKeyAllAccess | kDelete); }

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

inline const HKEY kHkeyClassesRoot = HKEY::predefined(0x80000000);
inline const HKEY kHkeyCurrentUser = HKEY::predefined(0x80000001);
inline const HKEY kHkeyLocalMachine = HKEY::predefined(0x80000002);
inline const HKEY kHkeyUsers = HKEY::predefined(0x80000003);
inline const HKEY kHkeyCurrentConfig = HKEY::predefined(0x80000005);

// One value as RegQueryValueExW gives it: the type and the raw bytes (REG_SZ
// as UTF-16LE with its terminating NUL).
struct ValorRegistro {
  DWORD tipo = kRegNone;
  std::string datos;
  bool operator==(const ValorRegistro&) const = default;
};

// An empty sub-key opens the key itself again. ERROR_FILE_NOT_FOUND (2) when
// the key does not exist.
Resultado<HKEY> RegOpenKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso);
// Opens, creating the missing keys on the way; `creada` says whether the last
// one was new (REG_CREATED_NEW_KEY).
Resultado<HKEY> RegCreateKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso, bool* creada = nullptr);
// "" is the key's default value. Needs KEY_QUERY_VALUE.
Resultado<ValorRegistro> RegQueryValueExW(const HKEY& clave, std::string_view nombre);
// Any type with any bytes, as Windows takes them. Needs KEY_SET_VALUE.
CodigoError RegSetValueExW(const HKEY& clave, std::string_view nombre, DWORD tipo, std::string_view datos);
CodigoError RegDeleteValueW(const HKEY& clave, std::string_view nombre);
// Deletes the sub-key and everything below it; with an empty sub-key, every
// sub-key and value of the key itself. Needs DELETE, KEY_ENUMERATE_SUB_KEYS
// and KEY_QUERY_VALUE.
CodigoError RegDeleteTreeW(const HKEY& clave, std::string_view subclave);
// The name of the sub-key (or value) at `indice`; ERROR_NO_MORE_ITEMS past the end.
Resultado<std::string> RegEnumKeyExW(const HKEY& clave, DWORD indice);
Resultado<std::string> RegEnumValueW(const HKEY& clave, DWORD indice);

// What RegQueryInfoKeyW tells of a key. The last-write time (a FILETIME) is
// set when the key is made and when one of its values is set or deleted; a
// key of the file may carry it as "escrito" (tests write it), else it is 0.
struct InfoClave {
  DWORD subclaves = 0;
  DWORD valores = 0;
  std::uint64_t escrita = 0;
};
// Needs KEY_QUERY_VALUE.
Resultado<InfoClave> RegQueryInfoKeyW(const HKEY& clave);

// The bytes Windows stores for the natural forms.
std::string reg_sz_bytes(std::string_view texto);  // UTF-16LE + NUL
std::string reg_multi_sz_bytes(const std::vector<std::string>& textos);
std::string reg_dword_bytes(std::uint32_t n);
std::string reg_qword_bytes(std::uint64_t n);

// The host file the registry lives in now; empty when it is the system's.
std::string registry_file();

}  // namespace win
