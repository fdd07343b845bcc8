#include "win/registro.h"

#include <cstring>

#include "win/interno_win32.h"

namespace win {

// The system's registry itself. A key is named by its path and opened again
// for each call, so a key deleted after it was opened answers
// ERROR_KEY_DELETED as the file-backed store does.
struct RegistroInterno {
  static HKEY hacer(std::uint32_t raiz, std::vector<std::string> ruta, DWORD acceso) {
    return HKEY(raiz, std::move(ruta), acceso);
  }
};

namespace {

// The predefined keys' handles are their 32-bit values sign-extended.
::HKEY raiz_de(std::uint32_t raiz) { return reinterpret_cast<::HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(raiz))); }

std::vector<std::string> partes(std::string_view subclave) {
  std::vector<std::string> r;
  std::size_t desde = 0;
  while (desde <= subclave.size()) {
    auto fin = subclave.find('\\', desde);
    if (fin == std::string_view::npos) fin = subclave.size();
    if (fin > desde) r.emplace_back(subclave.substr(desde, fin - desde));
    desde = fin + 1;
  }
  return r;
}

std::wstring unir(const std::vector<std::string>& ruta) {
  std::string r;
  for (const auto& p : ruta) r += (r.empty() ? "" : "\\") + p;
  return w32::ancho(r);
}

// The rights asked of the system: the key's own, the WOW64 view among them.
REGSAM derechos(DWORD acceso) { return static_cast<REGSAM>(acceso); }

class Abierta {
 public:
  Abierta() = default;
  Abierta(const Abierta&) = delete;
  Abierta& operator=(const Abierta&) = delete;
  ~Abierta() {
    if (propia_) ::RegCloseKey(h_);
  }
  // The key itself; ERROR_KEY_DELETED when its path holds no key now.
  DWORD abrir(const HKEY& clave, DWORD acceso) {
    if (!clave.valid()) return kErrorInvalidHandle;
    if (clave.path().empty()) {
      h_ = raiz_de(clave.root());
      return kErrorSuccess;
    }
    const LSTATUS e = ::RegOpenKeyExW(raiz_de(clave.root()), unir(clave.path()).c_str(), 0,
                                      derechos(acceso | (clave.access() & (kKeyWow6432key | kKeyWow6464key))), &h_);
    if (e == ERROR_FILE_NOT_FOUND) return kErrorKeyDeleted;
    if (e != ERROR_SUCCESS) return static_cast<DWORD>(e);
    propia_ = true;
    return kErrorSuccess;
  }
  ::HKEY get() const { return h_; }

 private:
  ::HKEY h_ = nullptr;
  bool propia_ = false;
};

// What the key was opened for must allow the call, as on a real handle.
DWORD permite(const HKEY& clave, DWORD necesita) {
  return (clave.access() & necesita) == necesita ? kErrorSuccess : kErrorAccessDenied;
}

}  // namespace

Resultado<HKEY> RegOpenKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso) {
  Abierta p;
  if (DWORD e = p.abrir(padre, 0)) return Resultado<HKEY>::fallo(e == kErrorKeyDeleted ? kErrorFileNotFound : e);
  ::HKEY h = nullptr;
  const std::wstring sub = w32::ancho(subclave);
  const LSTATUS e = ::RegOpenKeyExW(p.get(), sub.c_str(), 0, derechos(acceso), &h);
  if (e != ERROR_SUCCESS) return Resultado<HKEY>::fallo(static_cast<DWORD>(e));
  ::RegCloseKey(h);
  auto ruta = padre.path();
  for (auto& s : partes(subclave)) ruta.push_back(std::move(s));
  return RegistroInterno::hacer(padre.root(), std::move(ruta), acceso);
}

Resultado<HKEY> RegCreateKeyExW(const HKEY& padre, std::string_view subclave, DWORD acceso, bool* creada) {
  Abierta p;
  if (DWORD e = p.abrir(padre, 0)) return Resultado<HKEY>::fallo(e);
  ::HKEY h = nullptr;
  ::DWORD disposicion = 0;
  const std::wstring sub = w32::ancho(subclave);
  const LSTATUS e = ::RegCreateKeyExW(p.get(), sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, derechos(acceso),
                                      nullptr, &h, &disposicion);
  if (e != ERROR_SUCCESS) return Resultado<HKEY>::fallo(static_cast<DWORD>(e));
  ::RegCloseKey(h);
  if (creada) *creada = disposicion == REG_CREATED_NEW_KEY;
  auto ruta = padre.path();
  for (auto& s : partes(subclave)) ruta.push_back(std::move(s));
  return RegistroInterno::hacer(padre.root(), std::move(ruta), acceso);
}

Resultado<ValorRegistro> RegQueryValueExW(const HKEY& clave, std::string_view nombre) {
  if (DWORD e = permite(clave, kKeyQueryValue)) return Resultado<ValorRegistro>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyQueryValue)) return Resultado<ValorRegistro>::fallo(e);
  const std::wstring n = w32::ancho(nombre);
  for (;;) {
    ::DWORD tipo = 0, tam = 0;
    LSTATUS e = ::RegQueryValueExW(k.get(), n.c_str(), nullptr, &tipo, nullptr, &tam);
    if (e != ERROR_SUCCESS) return Resultado<ValorRegistro>::fallo(static_cast<DWORD>(e));
    ValorRegistro v;
    v.datos.resize(tam);
    e = ::RegQueryValueExW(k.get(), n.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(v.datos.data()), &tam);
    if (e == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (e != ERROR_SUCCESS) return Resultado<ValorRegistro>::fallo(static_cast<DWORD>(e));
    v.datos.resize(tam);
    v.tipo = tipo;
    return v;
  }
}

CodigoError RegSetValueExW(const HKEY& clave, std::string_view nombre, DWORD tipo, std::string_view datos) {
  if (DWORD e = permite(clave, kKeySetValue)) return e;
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeySetValue)) return e;
  const std::wstring n = w32::ancho(nombre);
  return static_cast<DWORD>(::RegSetValueExW(k.get(), n.c_str(), 0, tipo, reinterpret_cast<const BYTE*>(datos.data()),
                                             static_cast<::DWORD>(datos.size())));
}

CodigoError RegDeleteValueW(const HKEY& clave, std::string_view nombre) {
  if (DWORD e = permite(clave, kKeySetValue)) return e;
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeySetValue)) return e;
  return static_cast<DWORD>(::RegDeleteValueW(k.get(), w32::ancho(nombre).c_str()));
}

CodigoError RegDeleteTreeW(const HKEY& clave, std::string_view subclave) {
  if (DWORD e = permite(clave, kDelete | kKeyEnumerateSubKeys | kKeyQueryValue)) return e;
  Abierta k;
  if (DWORD e = k.abrir(clave, kDelete | kKeyEnumerateSubKeys | kKeyQueryValue | kKeySetValue)) return e;
  const std::wstring sub = w32::ancho(subclave);
  return static_cast<DWORD>(::RegDeleteTreeW(k.get(), subclave.empty() ? nullptr : sub.c_str()));
}

Resultado<std::string> RegEnumKeyExW(const HKEY& clave, DWORD indice) {
  if (DWORD e = permite(clave, kKeyEnumerateSubKeys)) return Resultado<std::string>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyEnumerateSubKeys)) return Resultado<std::string>::fallo(e);
  wchar_t b[256];  // a key name has at most 255 characters
  ::DWORD n = 256;
  const LSTATUS e = ::RegEnumKeyExW(k.get(), indice, b, &n, nullptr, nullptr, nullptr, nullptr);
  if (e != ERROR_SUCCESS) return Resultado<std::string>::fallo(static_cast<DWORD>(e));
  return w32::utf8(std::wstring_view(b, n));
}

Resultado<std::string> RegEnumValueW(const HKEY& clave, DWORD indice) {
  if (DWORD e = permite(clave, kKeyQueryValue)) return Resultado<std::string>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyQueryValue)) return Resultado<std::string>::fallo(e);
  std::wstring b(16384, L'\0');  // a value name has at most 16383 characters
  ::DWORD n = static_cast<::DWORD>(b.size());
  const LSTATUS e = ::RegEnumValueW(k.get(), indice, b.data(), &n, nullptr, nullptr, nullptr, nullptr);
  if (e != ERROR_SUCCESS) return Resultado<std::string>::fallo(static_cast<DWORD>(e));
  return w32::utf8(std::wstring_view(b.data(), n));
}

Resultado<InfoClave> RegQueryInfoKeyW(const HKEY& clave) {
  if (DWORD e = permite(clave, kKeyQueryValue)) return Resultado<InfoClave>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyQueryValue)) return Resultado<InfoClave>::fallo(e);
  ::DWORD subclaves = 0, valores = 0;
  FILETIME escrita{};
  const LSTATUS e = ::RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, &subclaves, nullptr, nullptr, &valores,
                                       nullptr, nullptr, nullptr, &escrita);
  if (e != ERROR_SUCCESS) return Resultado<InfoClave>::fallo(static_cast<DWORD>(e));
  return InfoClave{subclaves, valores, w32::de_filetime(escrita)};
}

std::string reg_sz_bytes(std::string_view texto) {
  const std::wstring w = w32::ancho(texto);
  std::string r(reinterpret_cast<const char*>(w.data()), w.size() * sizeof(wchar_t));
  return r + std::string(2, '\0');
}

std::string reg_multi_sz_bytes(const std::vector<std::string>& textos) {
  std::string r;
  for (const auto& t : textos) r += reg_sz_bytes(t);
  return r + std::string(2, '\0');
}

std::string reg_dword_bytes(std::uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }
std::string reg_qword_bytes(std::uint64_t n) { return std::string(reinterpret_cast<const char*>(&n), 8); }

// No file: the registry is the system's.
std::string registry_file() { return {}; }

}  // namespace win
