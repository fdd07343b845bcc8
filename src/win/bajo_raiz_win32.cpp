#include "win/bajo_raiz.h"
#include "win/bajo_raiz_comun.h"

// After windows.h (interno_win32.h): the native calls that open a name
// relative to a held folder's handle.
#include "win/interno_win32.h"
#include <winternl.h>

#include <cstring>
#include <vector>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/rutas.h"
#include "win/unidades.h"

namespace win {

namespace {

using interno::injected_failure;
using pruebas::Operacion;

template <class T>
Resultado<T> fallo(DWORD e) {
  return Resultado<T>::fallo(e);
}

constexpr ::DWORD kCompartirTodo = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ULONG kSincrono = 0x00000020;      // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kNoCarpeta = 0x00000040;     // FILE_NON_DIRECTORY_FILE
constexpr ULONG kParaRespaldo = 0x00004000;  // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ::DWORD kAbreCarpeta = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_TRAVERSE | SYNCHRONIZE;
constexpr int kClaseEnlaceDuro = 11;  // FileLinkInformation

HANDLE h_de(int fd) { return w32::de_descriptor(fd); }

bool nombre_valido(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of("\\/:") == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

using interno::sin_separador_final;
using interno::unir_w;

Identidad identidad_de(HANDLE h) {
  Identidad r;
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    r.volumen = id.VolumeSerialNumber;
    std::memcpy(&r.id_archivo, id.FileId.Identifier, sizeof r.id_archivo);
  }
  if (r.id_archivo == 0) {
    BY_HANDLE_FILE_INFORMATION b{};
    if (::GetFileInformationByHandle(h, &b)) {
      r.volumen = b.dwVolumeSerialNumber;
      r.id_archivo = (static_cast<std::uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow;
    }
  }
  return r;
}

// A name-surrogate reparse point (a symbolic link, a junction, a mount) is a link here.
bool es_enlace(::DWORD atributos, ::DWORD etiqueta) {
  return (atributos & FILE_ATTRIBUTE_REPARSE_POINT) && (etiqueta & 0x20000000u);
}

struct Estado {
  ::DWORD atributos = 0, etiqueta = 0;
  Clase clase = Clase::archivo;
  Identidad id;
  std::uint64_t tam = 0;
  std::uint32_t enlaces = 1;
  FileTime escrito = 0;
};

Estado estado_de(HANDLE h) {
  Estado e;
  FILE_ATTRIBUTE_TAG_INFO t{};
  if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &t, sizeof t)) {
    e.atributos = t.FileAttributes;
    e.etiqueta = t.ReparseTag;
  }
  e.clase = es_enlace(e.atributos, e.etiqueta)         ? Clase::enlace
            : (e.atributos & FILE_ATTRIBUTE_DIRECTORY) ? Clase::carpeta
                                                       : Clase::archivo;
  e.id = identidad_de(h);
  if (auto i = w32::informacion(h)) {
    e.tam = e.clase == Clase::archivo ? i->tam : 0;
    e.enlaces = i->enlaces;
    e.escrito = i->escrito;
  }
  return e;
}

// `nombre` opened relative to the folder handle `padre`, never through a
// reparse point: NtCreateFile with a root directory and FILE_OPEN_REPARSE_POINT.
// The handle, or INVALID_HANDLE_VALUE with the Windows code in `error`.
HANDLE abrir_en(HANDLE padre, std::string_view nombre, ACCESS_MASK acceso, ULONG disposicion, ULONG opciones,
                DWORD& error, Seguridad seguridad = Seguridad::heredada, ULONG atributos = 0) {
  std::wstring w = w32::ancho(nombre);
  UNICODE_STRING u;
  u.Buffer = w.data();
  u.Length = static_cast<USHORT>(w.size() * sizeof(wchar_t));
  u.MaximumLength = u.Length;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (seguridad == Seguridad::solo_propietario) sd = w32::descriptor_solo_propietario();
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &u, 0, padre, sd);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS st = ::NtCreateFile(&h, acceso | SYNCHRONIZE, &oa, &io, nullptr, atributos, kCompartirTodo,
                                     disposicion, opciones | kSincrono | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (sd) ::LocalFree(sd);
  if (st < 0) {
    error = static_cast<DWORD>(::RtlNtStatusToDosError(st));
    if (error == kErrorSuccess) error = kErrorGenFailure;
    return INVALID_HANDLE_VALUE;
  }
  error = kErrorSuccess;
  return h;
}

// One folder beneath `padre`, made first when `crear`; a reparse point there
// is ERROR_STOPPED_ON_SYMLINK, another volume ERROR_FILE_INVALID.
Resultado<w32::Handle> bajar_a(HANDLE padre, const std::string& nombre, bool crear, Seguridad seguridad,
                               std::uint64_t volumen) {
  DWORD e = kErrorSuccess;
  w32::Handle h(abrir_en(padre, nombre, kAbreCarpeta, FILE_OPEN, FILE_DIRECTORY_FILE | kParaRespaldo, e));
  if (!h.valid() && crear && (e == kErrorFileNotFound || e == kErrorPathNotFound))
    h = w32::Handle(
        abrir_en(padre, nombre, kAbreCarpeta, FILE_CREATE, FILE_DIRECTORY_FILE | kParaRespaldo, e, seguridad));
  if (!h.valid()) return fallo<w32::Handle>(e == kErrorDirectory ? kErrorPathNotFound : e);
  FILE_ATTRIBUTE_TAG_INFO t{};
  if (!::GetFileInformationByHandleEx(h.get(), FileAttributeTagInfo, &t, sizeof t))
    return fallo<w32::Handle>(w32::ultimo_error());
  if (t.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fallo<w32::Handle>(kErrorStoppedOnSymlink);
  if (volumen != 0 && identidad_de(h.get()).volumen != volumen) return fallo<w32::Handle>(kErrorFileInvalid);
  return h;
}

Resultado<w32::Handle> bajar(HANDLE base, const std::vector<std::string>& partes, bool crear, Seguridad seguridad) {
  const std::uint64_t volumen = identidad_de(base).volumen;
  w32::Handle actual;
  for (const auto& p : partes) {
    auto h = bajar_a(actual.valid() ? actual.get() : base, p, crear, seguridad, volumen);
    // A folder missing on the way: the path, not a file, is not found.
    if (!h && h.error() == kErrorFileNotFound) return fallo<w32::Handle>(kErrorPathNotFound);
    if (!h) return h;
    actual = std::move(*h);
  }
  if (!actual.valid()) {
    HANDLE copia = INVALID_HANDLE_VALUE;
    if (!::DuplicateHandle(::GetCurrentProcess(), base, ::GetCurrentProcess(), &copia, 0, FALSE, DUPLICATE_SAME_ACCESS))
      return fallo<w32::Handle>(w32::ultimo_error());
    actual = w32::Handle(copia);
  }
  return actual;
}

// "C:\a\b" -> C and [a, b], each name as written.
using Partida = interno::RutaExacta;
Resultado<Partida> partir_exacto(std::string_view ruta) { return interno::split_exact(ruta); }

// A drive's root folder, checked to be the one the map found there.
Resultado<w32::Handle> abrir_unidad(char letra) {
  const Unidad* u = find_drive(letra);
  if (!u) return fallo<w32::Handle>(kErrorPathNotFound);
  // The drive's folder: its own root, or what the drive map's file gives it.
  auto larga = w32::ruta_larga_host(u->carpeta);
  if (!larga) return fallo<w32::Handle>(kErrorPathNotFound);
  const std::wstring raiz = larga->back() == L'\\' ? *larga : *larga + L'\\';
  w32::Handle h(::CreateFileW(raiz.c_str(), kAbreCarpeta, kCompartirTodo, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return fallo<w32::Handle>(w32::ultimo_error());
  BY_HANDLE_FILE_INFORMATION b{};
  if (u->carpeta_nodo != 0 && ::GetFileInformationByHandle(h.get(), &b) &&
      ((static_cast<std::uint64_t>(b.nFileIndexHigh) << 32 | b.nFileIndexLow) != u->carpeta_nodo ||
       b.dwVolumeSerialNumber != u->carpeta_dispositivo))
    return fallo<w32::Handle>(kErrorFileInvalid);
  return h;
}

std::string ruta_de(const Partida& p, std::size_t cuantas) {
  std::string r = std::string(1, p.letra) + ":\\";
  for (std::size_t i = 0; i < cuantas; ++i) r += (i ? "\\" : "") + p.partes[i];
  return r;
}

// Renames or links the open `h` to `nombre` in the folder `destino` (its
// handle as the root directory): FileRenameInformation or FileLinkInformation.
DWORD nombrar(HANDLE h, HANDLE destino, std::string_view nombre, bool reemplazar, int clase) {
  const std::wstring w = w32::ancho(nombre);
  std::vector<std::uint64_t> b((sizeof(FILE_RENAME_INFO) + w.size() * sizeof(wchar_t)) / 8 + 2);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(b.data());
  info->ReplaceIfExists = reemplazar ? TRUE : FALSE;
  info->RootDirectory = destino;
  info->FileNameLength = static_cast<::DWORD>(w.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, w.data(), w.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS st = ::NtSetInformationFile(h, &io, info, static_cast<ULONG>(b.size() * 8),
                                             static_cast<FILE_INFORMATION_CLASS>(clase));
  if (st >= 0) return kErrorSuccess;
  const DWORD e = static_cast<DWORD>(::RtlNtStatusToDosError(st));
  return e == kErrorSuccess ? kErrorGenFailure : e;
}
constexpr int kClaseRenombrar = 10;  // FileRenameInformation

DWORD borrar_abierto(HANDLE h) {
  FILE_DISPOSITION_INFO d{TRUE};
  if (::SetFileInformationByHandle(h, FileDispositionInfo, &d, sizeof d)) return kErrorSuccess;
  return w32::ultimo_error();
}

}  // namespace

// ---- CarpetaAbierta ----

CarpetaAbierta::~CarpetaAbierta() {
  if (fd_ >= 0) ::CloseHandle(h_de(fd_));
}

Resultado<ItemAbierto> CarpetaAbierta::item(std::string_view nombre, const Visto& visto) const {
  if (!nombre_valido(nombre)) return fallo<ItemAbierto>(kErrorInvalidName);
  DWORD e = kErrorSuccess;
  w32::Handle h(abrir_en(h_de(fd_), nombre, FILE_READ_ATTRIBUTES, FILE_OPEN, kParaRespaldo, e));
  if (!h.valid()) return fallo<ItemAbierto>(e == kErrorPathNotFound ? kErrorFileNotFound : e);
  const Estado s = estado_de(h.get());
  if (s.clase == Clase::enlace && !visto.admite_enlace) return fallo<ItemAbierto>(kErrorStoppedOnSymlink);
  if (visto.clase != Clase::desconocida && visto.clase != s.clase) return fallo<ItemAbierto>(kErrorFileInvalid);
  if (visto.identidad.id_archivo != 0 && visto.identidad != s.id) return fallo<ItemAbierto>(kErrorFileInvalid);
  HANDLE copia = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), h_de(fd_), ::GetCurrentProcess(), &copia, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return fallo<ItemAbierto>(w32::ultimo_error());
  ItemAbierto r;
  r.padre_ = CarpetaAbierta(w32::a_descriptor(copia), ruta_, host_, id_);
  r.nombre_ = std::string(nombre);
  r.clase_ = s.clase;
  r.id_ = s.id;
  r.tam_ = s.tam;
  r.enlaces_ = s.enlaces;
  r.solo_lectura_ = s.clase == Clase::archivo && (s.atributos & FILE_ATTRIBUTE_READONLY);
  r.escrito_ = s.escrito;
  return r;
}

Resultado<CarpetaAbierta> CarpetaAbierta::subfolder(std::string_view nombre, bool crear, Seguridad seguridad) const {
  if (!nombre_valido(nombre)) return fallo<CarpetaAbierta>(kErrorInvalidName);
  auto h = bajar_a(h_de(fd_), std::string(nombre), crear, seguridad, id_.volumen);
  if (!h) return fallo<CarpetaAbierta>(h.error());
  const Identidad id = identidad_de(h->get());
  const std::string w = unir_w(ruta_, nombre);
  return CarpetaAbierta(w32::a_descriptor(h->release()), w, w, id);
}

Resultado<std::vector<CarpetaAbierta::Entrada>> CarpetaAbierta::list() const {
  using R = std::vector<Entrada>;
  R r;
  // A listing handle of its own, as the folder lists now: a handle listed
  // before may answer what it saw then.
  DWORD error = kErrorSuccess;
  w32::Handle listado(
      abrir_en(h_de(fd_), "", FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE | kParaRespaldo, error));
  if (!listado.valid()) return fallo<R>(error);
  std::vector<std::uint64_t> buf(64 * 1024 / 8);
  bool primera = true;
  for (;;) {
    if (!::GetFileInformationByHandleEx(listado.get(),
                                        primera ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo, buf.data(),
                                        static_cast<::DWORD>(buf.size() * 8))) {
      const DWORD e = w32::ultimo_error();
      if (e == ERROR_NO_MORE_FILES) return r;
      return fallo<R>(e);
    }
    primera = false;
    for (std::size_t pos = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const char*>(buf.data()) + pos);
      std::wstring_view n(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (n != L"." && n != L"..") {
        Entrada en;
        en.nombre = w32::utf8(n);
        const bool reparse = e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        en.clase = (e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Clase::carpeta : Clase::archivo;
        en.enlace = reparse && es_enlace(e->FileAttributes, e->EaSize);
        en.etiqueta = en.enlace ? e->EaSize : 0;
        en.solo_lectura = en.clase == Clase::archivo && (e->FileAttributes & FILE_ATTRIBUTE_READONLY);
        en.tam = en.clase == Clase::archivo ? static_cast<std::uint64_t>(e->EndOfFile.QuadPart) : 0;
        en.escrito = w32::de_entero(e->LastWriteTime);
        r.push_back(std::move(en));
      }
      if (e->NextEntryOffset == 0) break;
      pos += e->NextEntryOffset;
    }
  }
}

CodigoError CarpetaAbierta::flush() const {
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  // The folder itself, asked again with write access: "" beneath its handle.
  DWORD e = kErrorSuccess;
  w32::Handle h(abrir_en(h_de(fd_), "", GENERIC_WRITE, FILE_OPEN, FILE_DIRECTORY_FILE | kParaRespaldo, e));
  if (!h.valid()) return e;
  return ::FlushFileBuffers(h.get()) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError CarpetaAbierta::flush_file_system() const {
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  if (DWORD f = interno::file_system_flush_failure()) return f;
  if (ruta_.size() < 2 || ruta_[1] != ':') return kErrorInvalidParameter;
  const std::wstring volumen = w32::ancho(std::string("\\\\.\\") + ruta_[0] + ":");
  w32::Handle h(::CreateFileW(volumen.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr));
  if (!h.valid()) return w32::ultimo_error();
  return ::FlushFileBuffers(h.get()) ? kErrorSuccess : w32::ultimo_error();
}

Resultado<bool> CarpetaAbierta::is_empty() const {
  auto l = list();
  if (!l) return fallo<bool>(l.error());
  return l->empty();
}

Resultado<Archivo> CarpetaAbierta::create_file(std::string_view nombre, Seguridad seguridad) const {
  if (!nombre_valido(nombre)) return fallo<Archivo>(kErrorInvalidName);
  if (DWORD f = injected_failure(Operacion::abrir)) return fallo<Archivo>(f);
  DWORD e = kErrorSuccess;
  HANDLE h = abrir_en(h_de(fd_), nombre, GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_CREATE, kNoCarpeta, e, seguridad,
                      FILE_ATTRIBUTE_NORMAL);
  if (h == INVALID_HANDLE_VALUE) return fallo<Archivo>(e == kErrorAlreadyExists ? kErrorFileExists : e);
  Archivo a(w32::a_descriptor(h), unir_w(host_, nombre));
  a.letra_ = ruta_.size() >= 2 && ruta_[1] == ':' ? interno::upper_ascii(ruta_[0]) : 0;
  return a;
}

Resultado<Archivo> CarpetaAbierta::create_folder(std::string_view nombre, Seguridad seguridad) const {
  if (!nombre_valido(nombre)) return fallo<Archivo>(kErrorInvalidName);
  DWORD e = kErrorSuccess;
  HANDLE h = abrir_en(h_de(fd_), nombre, kAbreCarpeta | FILE_WRITE_ATTRIBUTES, FILE_CREATE,
                      FILE_DIRECTORY_FILE | kParaRespaldo, e, seguridad);
  if (h == INVALID_HANDLE_VALUE) return fallo<Archivo>(e == kErrorFileExists ? kErrorAlreadyExists : e);
  HANDLE padre = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), h_de(fd_), ::GetCurrentProcess(), &padre, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    const DWORD d = w32::ultimo_error();
    ::CloseHandle(h);
    return fallo<Archivo>(d);
  }
  Archivo a(w32::a_descriptor(h), unir_w(host_, nombre));
  a.letra_ = ruta_.size() >= 2 && ruta_[1] == ':' ? interno::upper_ascii(ruta_[0]) : 0;
  a.padre_fd_ = w32::a_descriptor(padre);
  a.nombre_en_padre_ = std::string(nombre);
  return a;
}

CodigoError CarpetaAbierta::remove_link(std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  DWORD e = kErrorSuccess;
  w32::Handle h(abrir_en(h_de(fd_), nombre, DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, kParaRespaldo, e));
  if (!h.valid()) return e == kErrorPathNotFound ? kErrorFileNotFound : e;
  if (estado_de(h.get()).clase != Clase::enlace) return kErrorFileInvalid;
  if (DWORD f = injected_failure(Operacion::borrar)) return f;
  return borrar_abierto(h.get());
}

Resultado<CarpetaAbierta> CarpetaAbierta::hold_host_folder_for_layer(const std::string& host) {
  auto larga = w32::ruta_larga(host);
  if (!larga) return fallo<CarpetaAbierta>(kErrorPathNotFound);
  w32::Handle h(::CreateFileW(larga->c_str(), kAbreCarpeta, kCompartirTodo, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return fallo<CarpetaAbierta>(w32::ultimo_error());
  const Estado s = estado_de(h.get());
  if (s.clase != Clase::carpeta) return fallo<CarpetaAbierta>(kErrorStoppedOnSymlink);
  const std::string w = w32::sin_prefijo(*larga);
  return CarpetaAbierta(w32::a_descriptor(h.release()), w, w, s.id);
}

// ---- ItemAbierto ----

std::string ItemAbierto::ruta() const { return unir_w(padre_.ruta_, nombre_); }
std::string ItemAbierto::host_for_layer() const { return unir_w(padre_.host_, nombre_); }

namespace {
// The item's own name opened again beneath its parent, checked to hold the
// same object of the same kind; acts go through this handle, so no swap
// after the check can redirect them.
Resultado<w32::Handle> reabrir(const CarpetaAbierta& padre, const std::string& nombre, Clase clase, const Identidad& id,
                               ACCESS_MASK acceso, ULONG opciones = 0) {
  DWORD e = kErrorSuccess;
  w32::Handle h(abrir_en(w32::de_descriptor(padre.descriptor_for_layer()), nombre, acceso | FILE_READ_ATTRIBUTES,
                         FILE_OPEN, opciones | kParaRespaldo, e));
  if (!h.valid()) return fallo<w32::Handle>(e == kErrorPathNotFound ? kErrorFileNotFound : e);
  const Estado s = estado_de(h.get());
  // The kind too: a freed file id may be given to the next new object.
  if (s.clase != clase || s.id != id) return fallo<w32::Handle>(kErrorFileInvalid);
  return h;
}
}  // namespace

CodigoError ItemAbierto::still_the_same() const {
  auto h = reabrir(padre_, nombre_, clase_, id_, 0);
  return h ? kErrorSuccess : h.error();
}

CodigoError ItemAbierto::remove() const {
  auto h = reabrir(padre_, nombre_, clase_, id_, DELETE);
  if (!h) return h.error();
  if (DWORD f = injected_failure(Operacion::borrar)) return f;
  return borrar_abierto(h->get());
}

CodigoError ItemAbierto::move_to(const CarpetaAbierta& destino, std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  auto h = reabrir(padre_, nombre_, clase_, id_, DELETE);
  if (!h) return h.error();
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  const DWORD e = nombrar(h->get(), h_de(destino.fd_), nombre, false, kClaseRenombrar);
  return e == kErrorFileExists ? kErrorAlreadyExists : e;
}

CodigoError ItemAbierto::replace_into(const CarpetaAbierta& destino, std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  auto h = reabrir(padre_, nombre_, clase_, id_, DELETE);
  if (!h) return h.error();
  DWORD e = kErrorSuccess;
  w32::Handle ahi(abrir_en(h_de(destino.fd_), nombre, FILE_READ_ATTRIBUTES, FILE_OPEN, kParaRespaldo, e));
  if (ahi.valid() && estado_de(ahi.get()).clase == Clase::carpeta) return kErrorAccessDenied;
  ahi.reset();
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  return nombrar(h->get(), h_de(destino.fd_), nombre, true, kClaseRenombrar);
}

CodigoError ItemAbierto::link_to(const CarpetaAbierta& destino, std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  auto h = reabrir(padre_, nombre_, clase_, id_, 0, kNoCarpeta);
  if (!h) return h.error();
  if (DWORD f = injected_failure(Operacion::enlazar)) return f;
  const DWORD e = nombrar(h->get(), h_de(destino.fd_), nombre, false, kClaseEnlaceDuro);
  return e == kErrorFileExists ? kErrorAlreadyExists : e;
}

CodigoError ItemAbierto::replace_with(const ItemAbierto& nuevo) const {
  if (clase_ != Clase::archivo || nuevo.clase_ != Clase::archivo) return kErrorAccessDenied;
  if (nuevo.padre_.id_ != padre_.id_ || nuevo.nombre_ == nombre_) return kErrorInvalidParameter;
  if (CodigoError e = still_the_same()) return e;
  auto h = reabrir(nuevo.padre_, nuevo.nombre_, nuevo.clase_, nuevo.id_, DELETE);
  if (!h) return h.error();
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  return nombrar(h->get(), h_de(padre_.fd_), nombre_, true, kClaseRenombrar);
}

CodigoError ItemAbierto::copy_to(const CarpetaAbierta& destino, std::string_view nombre, const ProgresoCopia& progreso,
                                 const std::atomic<bool>* cancelar) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  auto origen = open_for_reading();
  if (!origen) return origen.error();
  if (DWORD f = injected_failure(Operacion::copiar)) return f;
  const HANDLE src = h_de(origen->descriptor_for_layer());
  FILE_BASIC_INFO basico{};
  LARGE_INTEGER tam{};
  if (!::GetFileInformationByHandleEx(src, FileBasicInfo, &basico, sizeof basico) || !::GetFileSizeEx(src, &tam))
    return w32::ultimo_error();
  if (DWORD f = injected_failure(Operacion::abrir)) return f;
  DWORD e = kErrorSuccess;
  w32::Handle dst(abrir_en(h_de(destino.fd_), nombre, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_CREATE,
                           kNoCarpeta, e, Seguridad::heredada, FILE_ATTRIBUTE_NORMAL));
  if (!dst.valid()) return e == kErrorAlreadyExists ? kErrorFileExists : e;
  const auto inicio = std::chrono::steady_clock::now();
  CodigoError r = injected_failure(Operacion::leer);
  if (r == kErrorSuccess) {
    basico.FileAttributes &= ~::DWORD{FILE_ATTRIBUTE_READONLY};
    r = w32::copiar_abiertos(src, dst.get(), basico, static_cast<std::uint64_t>(tam.QuadPart), progreso, cancelar);
  }
  if (interno::reads_recorded() && r == kErrorSuccess)
    interno::record_read(host_for_layer(), 0, static_cast<std::size_t>(tam.QuadPart),
                         static_cast<std::size_t>(tam.QuadPart), inicio);
  if (r != kErrorSuccess) borrar_abierto(dst.get());  // no half copy stays
  return r;
}

CodigoError ItemAbierto::flush() const {
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  auto h = reabrir(padre_, nombre_, clase_, id_, GENERIC_WRITE, kNoCarpeta);
  if (!h) return h.error();
  return ::FlushFileBuffers(h->get()) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError ItemAbierto::set_read_only(bool solo_lectura) const {
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  auto h = reabrir(padre_, nombre_, clase_, id_, FILE_WRITE_ATTRIBUTES, kNoCarpeta);
  if (!h) return h.error();
  FILE_BASIC_INFO b{};
  if (!::GetFileInformationByHandleEx(h->get(), FileBasicInfo, &b, sizeof b)) return w32::ultimo_error();
  b.FileAttributes = solo_lectura ? (b.FileAttributes | FILE_ATTRIBUTE_READONLY)
                                  : (b.FileAttributes & ~::DWORD{FILE_ATTRIBUTE_READONLY});
  if (b.FileAttributes == 0) b.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  b.CreationTime.QuadPart = b.LastAccessTime.QuadPart = b.LastWriteTime.QuadPart = b.ChangeTime.QuadPart = 0;
  return ::SetFileInformationByHandle(h->get(), FileBasicInfo, &b, sizeof b) ? kErrorSuccess : w32::ultimo_error();
}

Resultado<CarpetaAbierta> ItemAbierto::open_folder() const {
  if (clase_ != Clase::carpeta) return fallo<CarpetaAbierta>(kErrorDirectory);
  auto h = reabrir(padre_, nombre_, clase_, id_, kAbreCarpeta, FILE_DIRECTORY_FILE);
  if (!h) return fallo<CarpetaAbierta>(h.error());
  return CarpetaAbierta(w32::a_descriptor(h->release()), ruta(), host_for_layer(), id_);
}

Resultado<Archivo> ItemAbierto::open_for_reading() const {
  if (clase_ != Clase::archivo) return fallo<Archivo>(kErrorAccessDenied);
  auto h = reabrir(padre_, nombre_, clase_, id_, GENERIC_READ, kNoCarpeta);
  if (!h) return fallo<Archivo>(h.error());
  Archivo a(w32::a_descriptor(h->release()), host_for_layer());
  const std::string& w = padre_.ruta_;
  a.letra_ = w.size() >= 2 && w[1] == ':' ? interno::upper_ascii(w[0]) : 0;
  return a;
}

Resultado<std::uint64_t> ItemAbierto::compressed_size() const {
  if (clase_ != Clase::archivo) return fallo<std::uint64_t>(kErrorAccessDenied);
  auto h = reabrir(padre_, nombre_, clase_, id_, 0, kNoCarpeta);
  if (!h) return fallo<std::uint64_t>(h.error());
  FILE_COMPRESSION_INFO c{};
  if (::GetFileInformationByHandleEx(h->get(), FileCompressionInfo, &c, sizeof c))
    return static_cast<std::uint64_t>(c.CompressedFileSize.QuadPart);
  FILE_STANDARD_INFO s{};
  if (!::GetFileInformationByHandleEx(h->get(), FileStandardInfo, &s, sizeof s))
    return fallo<std::uint64_t>(w32::ultimo_error());
  return static_cast<std::uint64_t>(s.AllocationSize.QuadPart);
}

CodigoError ItemAbierto::set_write_time(FileTime ultima_escritura) const {
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  if (ultima_escritura == 0 || ultima_escritura == ~FileTime{0}) return kErrorInvalidParameter;
  auto h = reabrir(padre_, nombre_, clase_, id_, FILE_WRITE_ATTRIBUTES, kNoCarpeta);
  if (!h) return h.error();
  const FILETIME f = w32::a_filetime(ultima_escritura);
  return ::SetFileTime(h->get(), nullptr, nullptr, &f) ? kErrorSuccess : w32::ultimo_error();
}

// ---- reaching ----

Resultado<ItemAbierto> interno::item_below_held(const CarpetaAbierta& base, std::vector<std::string> partes,
                                                const Visto& visto) {
  if (partes.empty()) return fallo<ItemAbierto>(kErrorAccessDenied);
  const std::string nombre = partes.back();
  partes.pop_back();
  if (partes.empty()) return base.item(nombre, visto);
  auto h = bajar(w32::de_descriptor(base.descriptor_for_layer()), partes, false, Seguridad::heredada);
  if (!h) return fallo<ItemAbierto>(h.error());
  std::string w = base.ruta();
  for (const auto& p : partes) w = unir_w(w, p);
  const Identidad id = identidad_de(h->get());
  return CarpetaAbierta::held_for_layer(w32::a_descriptor(h->release()), w, w, id).item(nombre, visto);
}

namespace {

Resultado<w32::Handle> abrir_carpeta(const Partida& p, bool crear = false, Seguridad seguridad = Seguridad::heredada) {
  auto unidad = abrir_unidad(p.letra);
  if (!unidad || p.partes.empty()) return unidad;
  return bajar(unidad->get(), p.partes, crear, seguridad);
}

}  // namespace

Resultado<CarpetaAbierta> open_analysed_root(std::string_view ruta, const Identidad& identidad) {
  const std::string limpia = sin_separador_final(ruta);
  auto p = partir_exacto(limpia);
  if (!p) return fallo<CarpetaAbierta>(p.error());
  auto h = abrir_carpeta(*p);
  if (!h) return fallo<CarpetaAbierta>(h.error());
  const Identidad id = identidad_de(h->get());
  if (identidad.id_archivo != 0 && id != identidad) return fallo<CarpetaAbierta>(kErrorFileInvalid);
  return CarpetaAbierta(w32::a_descriptor(h->release()), limpia, limpia, id);
}

Resultado<RaizVista> identify_root(std::string_view ruta) {
  auto p = partir_exacto(sin_separador_final(ruta));
  if (!p) return fallo<RaizVista>(p.error());
  auto h = abrir_carpeta(*p);
  if (!h) return fallo<RaizVista>(h.error());
  RaizVista r;
  r.identidad = identidad_de(h->get());
  // Each name as the disk spells it: the file system's own name of every
  // folder on the way, read from the handles themselves.
  r.ruta = ruta_de(*p, 0);
  auto unidad = abrir_unidad(p->letra);
  if (!unidad) return fallo<RaizVista>(unidad.error());
  w32::Handle actual = std::move(*unidad);
  for (std::size_t i = 0; i < p->partes.size(); ++i) {
    auto siguiente = bajar_a(actual.get(), p->partes[i], false, Seguridad::heredada, 0);
    if (!siguiente) return fallo<RaizVista>(siguiente.error());
    actual = std::move(*siguiente);
    std::vector<std::uint64_t> b((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / 8 + 1);
    auto* n = reinterpret_cast<FILE_NAME_INFO*>(b.data());
    std::string nombre = p->partes[i];
    if (::GetFileInformationByHandleEx(actual.get(), FileNameInfo, n, static_cast<::DWORD>(b.size() * 8))) {
      std::wstring_view entero(n->FileName, n->FileNameLength / sizeof(wchar_t));
      nombre = w32::utf8(entero.substr(entero.find_last_of(L'\\') + 1));
    }
    r.ruta += (i ? "\\" : "") + nombre;
  }
  return r;
}

Resultado<Identidad> identity_as_named(std::string_view ruta) {
  auto p = partir_exacto(sin_separador_final(ruta));
  if (!p) return fallo<Identidad>(p.error());
  if (p->partes.empty()) {
    auto u = abrir_unidad(p->letra);
    if (!u) return fallo<Identidad>(u.error());
    return identidad_de(u->get());
  }
  const std::string nombre = p->partes.back();
  p->partes.pop_back();
  auto padre = abrir_carpeta(*p);
  if (!padre) return fallo<Identidad>(padre.error());
  DWORD e = kErrorSuccess;
  w32::Handle h(abrir_en(padre->get(), nombre, FILE_READ_ATTRIBUTES, FILE_OPEN, kParaRespaldo, e));
  if (!h.valid()) return fallo<Identidad>(e);
  return identidad_de(h.get());
}

Resultado<ItemAbierto> interno::item_beneath_drive(const std::string& limpia, const Visto& visto) {
  auto p = partir_exacto(limpia);
  if (!p) return fallo<ItemAbierto>(p.error());
  if (p->partes.empty()) return fallo<ItemAbierto>(kErrorAccessDenied);
  const std::string nombre = p->partes.back();
  p->partes.pop_back();
  auto h = abrir_carpeta(*p);
  if (!h) return fallo<ItemAbierto>(h.error());
  const std::string w = ruta_de(*p, p->partes.size());
  const Identidad id = identidad_de(h->get());
  return CarpetaAbierta::held_for_layer(w32::a_descriptor(h->release()), w, w, id).item(nombre, visto);
}

Resultado<CarpetaAbierta> open_folder_beneath(std::string_view ruta, bool crear, Seguridad seguridad) {
  const std::string limpia = sin_separador_final(ruta);
  auto p = partir_exacto(limpia);
  if (!p) return fallo<CarpetaAbierta>(p.error());
  auto h = abrir_carpeta(*p, crear, seguridad);
  if (!h) return fallo<CarpetaAbierta>(h.error());
  const Identidad id = identidad_de(h->get());
  return CarpetaAbierta(w32::a_descriptor(h->release()), limpia, limpia, id);
}

}  // namespace win
