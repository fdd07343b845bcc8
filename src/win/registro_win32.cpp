// The registry on Windows: the system's own, unless QUORVANE_REGISTRO names
// a store file (tests), which is read and written through the layer's calls.
#include "win/archivos.h"
#include "win/bloqueo.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#include "win/registro_lado.h"

namespace win::registro_lado {

// ---- The store file ----

namespace {

// Serves two stores: a JSON file handled through the layer's file calls, and the system's registry
// reached through the table that sistema returns. For the file, a stamp of volume, file id, size
// and write time tells versions apart. For the system's registry, an HKEY holds just a root, a
// path and the access granted; the calls on an open key check that access with permite, reopen the
// path through Abierta, make one system call and let the handle go. System errors come back as
// their own codes, save where a key that has vanished needs another.
Sello sello_de(const InfoArchivo& i) { return {true, i.serie_volumen, i.id_archivo, i.tam, i.escrito}; }

bool no_esta(CodigoError e) { return e == kErrorFileNotFound || e == kErrorPathNotFound; }

}  // namespace

Resultado<Sello> sello(const std::string& ruta) {
  auto i = GetFileInformation(ruta);
  if (i) return sello_de(*i);
  // A missing folder counts as a missing file, so both give the empty stamp and not a failure.
  if (no_esta(i.error())) return Sello{};
  return Resultado<Sello>::fallo(i.error());
}

CodigoError leer(const std::string& ruta, std::string& texto, Sello& sello) {
  auto a = Archivo::CreateFileW(ruta, kGenericRead, kOpenExisting);
  if (!a) return a.error();
  // Asked of the open handle before reading, so the stamp belongs to the very file the text comes
  // from.
  auto i = a->GetFileInformationByHandle();
  if (!i) return i.error();
  char bloque[65536];
  for (;;) {
    auto n = a->ReadFile(bloque, sizeof bloque);
    if (!n) return n.error();
    if (*n == 0) break;
    texto.append(bloque, *n);
  }
  sello = sello_de(*i);
  return kErrorSuccess;
}

CodigoError reemplazar(const std::string& ruta, const std::string& texto) {
  const std::string temporal = ruta + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
  auto a = Archivo::CreateFileW(temporal, kGenericWrite, kCreateAlways, Seguridad::solo_propietario);
  if (!a) return a.error();
  CodigoError e = a->write_all(texto);
  if (e == kErrorSuccess) e = a->FlushFileBuffers();
  // Each step runs only if the one before succeeded, so the old file stays in place until the new
  // text is written and flushed. The rename goes through the handle still open.
  if (e == kErrorSuccess) e = a->rename_open(ruta, true);
  if (e == kErrorSuccess) return a->close();
  // Closed before the delete, since Windows can refuse to remove a file that is still open.
  a->close();
  DeleteFileW(temporal);
  return e;
}

CodigoError crear_carpetas(const std::string& ruta) {
  const auto corte = ruta.find_last_of('\\');
  // For "C:\r.json" the last backslash is at 2, so there is nothing to make; for "C:\a\r.json" it
  // is at 4 and "C:\a" is made.
  if (corte == std::string::npos || corte < 3) return kErrorSuccess;  // a drive's root
  return create_directory_all(ruta.substr(0, corte), Seguridad::solo_propietario);
}

bool existe(const std::string& ruta) { return GetFileInformation(ruta).ok(); }

CodigoError renombrar(const std::string& desde, const std::string& hacia) { return MoveFileExW(desde, hacia, 0); }

Cerrojo::Cerrojo(const std::string& ruta) {
  auto b = BloqueoArchivo::exclusivo(ruta);
  if (!b) {
    error_ = b.error();
    return;
  }
  // The lock moves to the heap and h_ keeps its address, which lets the shared header do without
  // the lock's type. On failure h_ stays -1, the mark the destructor checks before deleting.
  h_ = reinterpret_cast<std::intptr_t>(new BloqueoArchivo(std::move(*b)));
}

Cerrojo::~Cerrojo() {
  if (h_ != -1) delete reinterpret_cast<BloqueoArchivo*>(h_);
}

// No file: the registry is the system's.
std::string archivo_por_omision() { return {}; }

// ---- The system's registry ----
// A key is named by its path and opened again for each call, so a key
// deleted after it was opened answers ERROR_KEY_DELETED as the store file's.

namespace {

// The predefined keys' handles are their 32-bit values sign-extended.
::HKEY raiz_de(std::uint32_t raiz) { return reinterpret_cast<::HKEY>(static_cast<LONG_PTR>(static_cast<LONG>(raiz))); }

// {"Software", "X"} becomes "Software\X", with no leading backslash, which the system would not
// take in a sub-key path.
std::wstring unir(const std::vector<std::string>& ruta) {
  std::string r;
  for (const auto& p : ruta) r += (r.empty() ? "" : "\\") + p;
  return w32::ancho(r);
}

// The rights asked of the system: the key's own, the WOW64 view among them.
REGSAM derechos(DWORD acceso) { return static_cast<REGSAM>(acceso); }

// The system handle behind one call. A handle it opened is closed on destruction, a predefined
// root is only borrowed, and propia_ tells the two apart. Copying is barred because two copies
// would close the same handle twice.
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
    // An empty path is the root itself: nothing is opened, and acceso plays no part.
    if (clave.path().empty()) {
      h_ = raiz_de(clave.root());
      return kErrorSuccess;
    }
    // The view the key was opened with is added to the rights of this call, or the reopening could
    // land in the other WOW64 view. A key opened with 0x20219 and queried with 0x0001 is reopened
    // with 0x0201.
    const LSTATUS e = ::RegOpenKeyExW(raiz_de(clave.root()), unir(clave.path()).c_str(), 0,
                                      derechos(acceso | (clave.access() & (kKeyWow6432key | kKeyWow6464key))), &h_);
    // Handles with a path are made only after the system opened or created the key, so not finding
    // it now means it has since gone.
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

// The path of padre\\subclave.
std::vector<std::string> ruta_de(const HKEY& padre, std::string_view subclave) {
  auto ruta = padre.path();
  for (auto& p : partes(subclave)) ruta.push_back(std::move(p));
  return ruta;
}

Resultado<HKEY> abrir(const HKEY& padre, std::string_view subclave, DWORD acceso) {
  Abierta p;
  // Opening below a deleted parent answers that the key was not found; crear, by contrast, passes
  // ERROR_KEY_DELETED on.
  if (DWORD e = p.abrir(padre, 0)) return Resultado<HKEY>::fallo(e == kErrorKeyDeleted ? kErrorFileNotFound : e);
  ::HKEY h = nullptr;
  const std::wstring sub = w32::ancho(subclave);
  // Opened only to learn whether the key exists and grants acceso. The handle is closed at once,
  // and the result carries the path and the access for later calls.
  const LSTATUS e = ::RegOpenKeyExW(p.get(), sub.c_str(), 0, derechos(acceso), &h);
  if (e != ERROR_SUCCESS) return Resultado<HKEY>::fallo(static_cast<DWORD>(e));
  ::RegCloseKey(h);
  return RegistroInterno::hacer(padre.root(), ruta_de(padre, subclave), acceso);
}

Resultado<HKEY> crear(const HKEY& padre, std::string_view subclave, DWORD acceso, bool* creada) {
  Abierta p;
  if (DWORD e = p.abrir(padre, 0)) return Resultado<HKEY>::fallo(e);
  ::HKEY h = nullptr;
  ::DWORD disposicion = 0;
  const std::wstring sub = w32::ancho(subclave);
  const LSTATUS e = ::RegCreateKeyExW(p.get(), sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, derechos(acceso),
                                      nullptr, &h, &disposicion);
  if (e != ERROR_SUCCESS) return Resultado<HKEY>::fallo(static_cast<DWORD>(e));
  ::RegCloseKey(h);
  // Written only on success; after a failure the caller's variable keeps its old value.
  if (creada) *creada = disposicion == REG_CREATED_NEW_KEY;
  return RegistroInterno::hacer(padre.root(), ruta_de(padre, subclave), acceso);
}

Resultado<ValorRegistro> consultar(const HKEY& clave, std::string_view nombre) {
  // The reopening below asks for the rights this call needs, not those the key was opened with.
  // Without this check, a key opened for reading could be written whenever the user's own rights
  // allow it.
  if (DWORD e = permite(clave, kKeyQueryValue)) return Resultado<ValorRegistro>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyQueryValue)) return Resultado<ValorRegistro>::fallo(e);
  const std::wstring n = w32::ancho(nombre);
  for (;;) {
    ::DWORD tipo = 0, tam = 0;
    // The first call, with no buffer, gives only the size; the second fetches the bytes. Another
    // process may change the value in between, hence the loop.
    LSTATUS e = ::RegQueryValueExW(k.get(), n.c_str(), nullptr, &tipo, nullptr, &tam);
    if (e != ERROR_SUCCESS) return Resultado<ValorRegistro>::fallo(static_cast<DWORD>(e));
    ValorRegistro v;
    v.datos.resize(tam);
    e = ::RegQueryValueExW(k.get(), n.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(v.datos.data()), &tam);
    if (e == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (e != ERROR_SUCCESS) return Resultado<ValorRegistro>::fallo(static_cast<DWORD>(e));
    // The second call sets tam to the bytes it really gave, so a value that shrank meanwhile
    // leaves no stale zeros at the end.
    v.datos.resize(tam);
    v.tipo = tipo;
    return v;
  }
}

CodigoError poner(const HKEY& clave, std::string_view nombre, DWORD tipo, std::string_view datos) {
  if (DWORD e = permite(clave, kKeySetValue)) return e;
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeySetValue)) return e;
  const std::wstring n = w32::ancho(nombre);
  // The bytes go as they are: a text's UTF-16 encoding and its terminating NUL must already be in
  // datos.
  return static_cast<DWORD>(::RegSetValueExW(k.get(), n.c_str(), 0, tipo, reinterpret_cast<const BYTE*>(datos.data()),
                                             static_cast<::DWORD>(datos.size())));
}

CodigoError borrar_valor(const HKEY& clave, std::string_view nombre) {
  if (DWORD e = permite(clave, kKeySetValue)) return e;
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeySetValue)) return e;
  return static_cast<DWORD>(::RegDeleteValueW(k.get(), w32::ancho(nombre).c_str()));
}

CodigoError borrar_arbol(const HKEY& clave, std::string_view subclave) {
  if (DWORD e = permite(clave, kDelete | kKeyEnumerateSubKeys | kKeyQueryValue)) return e;
  Abierta k;
  // KEY_SET_VALUE is asked for as well, since the system needs it to delete the key's values. The
  // check above does not demand it of the caller's key, so a refusal for lack of it comes from the
  // system.
  if (DWORD e = k.abrir(clave, kDelete | kKeyEnumerateSubKeys | kKeyQueryValue | kKeySetValue)) return e;
  const std::wstring sub = w32::ancho(subclave);
  // A null name makes the system empty the key and keep the key itself, which is what an empty
  // sub-key means here.
  return static_cast<DWORD>(::RegDeleteTreeW(k.get(), subclave.empty() ? nullptr : sub.c_str()));
}

Resultado<std::string> subclave_n(const HKEY& clave, DWORD indice) {
  if (DWORD e = permite(clave, kKeyEnumerateSubKeys)) return Resultado<std::string>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyEnumerateSubKeys)) return Resultado<std::string>::fallo(e);
  wchar_t b[256];  // a key name has at most 255 characters
  ::DWORD n = 256;
  // n goes in as the room including the NUL and comes back as the length without it, so it bounds
  // the view below. An index past the end comes back as ERROR_NO_MORE_ITEMS, straight from the
  // system.
  const LSTATUS e = ::RegEnumKeyExW(k.get(), indice, b, &n, nullptr, nullptr, nullptr, nullptr);
  if (e != ERROR_SUCCESS) return Resultado<std::string>::fallo(static_cast<DWORD>(e));
  return w32::utf8(std::wstring_view(b, n));
}

Resultado<std::string> valor_n(const HKEY& clave, DWORD indice) {
  if (DWORD e = permite(clave, kKeyQueryValue)) return Resultado<std::string>::fallo(e);
  Abierta k;
  if (DWORD e = k.abrir(clave, kKeyQueryValue)) return Resultado<std::string>::fallo(e);
  // 16384 leaves room for the NUL; at two bytes a character that is 32 KB, kept off the stack.
  std::wstring b(16384, L'\0');  // a value name has at most 16383 characters
  ::DWORD n = static_cast<::DWORD>(b.size());
  const LSTATUS e = ::RegEnumValueW(k.get(), indice, b.data(), &n, nullptr, nullptr, nullptr, nullptr);
  if (e != ERROR_SUCCESS) return Resultado<std::string>::fallo(static_cast<DWORD>(e));
  return w32::utf8(std::wstring_view(b.data(), n));
}

Resultado<InfoClave> informacion(const HKEY& clave) {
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

}  // namespace

// The entries are matched by position with the members of Sistema. borrar_valor and borrar_arbol
// share a signature, and so do subclave_n and valor_n, so swapping either pair would still
// compile.
const Sistema* sistema() {
  static const Sistema s{abrir, crear, consultar, poner, borrar_valor, borrar_arbol, subclave_n, valor_n, informacion};
  return &s;
}

}  // namespace win::registro_lado
