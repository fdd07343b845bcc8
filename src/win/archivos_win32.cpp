#include "win/archivos.h"

#include <cstring>
#include <memory>
#include <vector>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/unidades_win32.h"
#include "win/rutas.h"

namespace win {

namespace {

using interno::injected_failure;
using pruebas::Operacion;

template <class T>
Resultado<T> fallo(DWORD e) {
  return Resultado<T>::fallo(e);
}

// REPARSE_DATA_BUFFER's two path-bearing forms, from the published layout:
// tag, data length, a reserved word, then four 16-bit offsets and lengths (in
// bytes, into PathBuffer) and, for a symbolic link, a 32-bit flags word.
struct CabeceraReparse {
  std::uint32_t tag;
  std::uint16_t largo_datos;
  std::uint16_t reservado;
  std::uint16_t sustituto_desde, sustituto_largo, visible_desde, visible_largo;
};
inline constexpr std::uint32_t kEnlaceRelativo = 1;  // SYMLINK_FLAG_RELATIVE

// Everything a share mode allows: the Linux side has no sharing either, so
// both sides answer the same calls the same way.
inline constexpr ::DWORD kCompartirTodo = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The owner alone, folders handing that down (the program's own data).
struct SoloPropietario {
  PSECURITY_DESCRIPTOR sd = nullptr;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
  explicit SoloPropietario(Seguridad seguridad) {
    if (seguridad != Seguridad::solo_propietario) return;
    sd = w32::descriptor_solo_propietario();
    if (sd) sa.lpSecurityDescriptor = sd;
  }
  ~SoloPropietario() {
    if (sd) ::LocalFree(sd);
  }
  SECURITY_ATTRIBUTES* atributos() { return sd ? &sa : nullptr; }
};

}  // namespace

std::string w32::sin_prefijo(std::wstring_view w) {
  if (w.rfind(L"\\\\?\\UNC\\", 0) == 0) return "\\\\" + w32::utf8(w.substr(8));
  if (w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\??\\", 0) == 0) w.remove_prefix(4);
  std::string r = w32::utf8(w);
  // A host path outside the drive map's folders keeps its own form.
  return w32::ruta_fuera_del_mapa(r).value_or(r);
}

namespace {

w32::Handle abrir_para_leer_datos(const std::wstring& ruta, bool seguir) {
  return w32::Handle(::CreateFileW(ruta.c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE, kCompartirTodo, nullptr,
                                   OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | (seguir ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
}

}  // namespace

Resultado<InfoArchivo> w32::informacion(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION b{};
  if (!::GetFileInformationByHandle(h, &b)) return fallo<InfoArchivo>(w32::ultimo_error());
  InfoArchivo r;
  r.atributos = b.dwFileAttributes;
  r.creado = w32::de_filetime(b.ftCreationTime);
  r.accedido = w32::de_filetime(b.ftLastAccessTime);
  r.escrito = w32::de_filetime(b.ftLastWriteTime);
  r.serie_volumen = b.dwVolumeSerialNumber;
  r.enlaces = b.nNumberOfLinks;
  r.id_archivo = (static_cast<std::uint64_t>(b.nFileIndexHigh) << 32) | b.nFileIndexLow;
  // The 128-bit id where the file system has one (ReFS needs all of it; NTFS
  // fills the low half alone, equal to the index above).
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id)) {
    std::uint64_t bajo = 0;
    std::memcpy(&bajo, id.FileId.Identifier, sizeof bajo);
    if (bajo != 0) r.id_archivo = bajo;
    r.serie_volumen = static_cast<std::uint32_t>(id.VolumeSerialNumber);
  }
  FILE_STANDARD_INFO s{};
  if (::GetFileInformationByHandleEx(h, FileStandardInfo, &s, sizeof s)) {
    r.en_disco = static_cast<std::uint64_t>(s.AllocationSize.QuadPart);
    r.tam = s.Directory ? 0 : static_cast<std::uint64_t>(s.EndOfFile.QuadPart);
  } else if (!(b.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    r.tam = (static_cast<std::uint64_t>(b.nFileSizeHigh) << 32) | b.nFileSizeLow;
  }
  if (r.atributos & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO t{};
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &t, sizeof t)) r.etiqueta_reparse = t.ReparseTag;
  }
  return r;
}

// ---- listings ----

struct FindHandle::Impl {
  w32::Handle carpeta;
  // FILE_ID_BOTH_DIR_INFO records, as many as one call gives.
  std::vector<std::uint64_t> buf = std::vector<std::uint64_t>(64 * 1024 / 8);
  std::size_t pos = 0;
  bool hay = false, primera = true;
};

FindHandle::~FindHandle() { delete impl_; }

bool FindHandle::FindNextFileW(WIN32_FIND_DATAW& out) {
  if (!impl_) {
    error_ = kErrorInvalidHandle;
    return false;
  }
  for (;;) {
    if (!impl_->hay) {
      const auto clase = impl_->primera ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
      impl_->primera = false;
      if (!::GetFileInformationByHandleEx(impl_->carpeta.get(), clase, impl_->buf.data(),
                                          static_cast<::DWORD>(impl_->buf.size() * 8))) {
        const DWORD e = w32::ultimo_error();
        error_ = e == ERROR_NO_MORE_FILES ? kErrorNoMoreFiles : e;
        return false;
      }
      impl_->hay = true;
      impl_->pos = 0;
    }
    const char* base = reinterpret_cast<const char*>(impl_->buf.data()) + impl_->pos;
    const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base);
    if (e->NextEntryOffset == 0) impl_->hay = false;
    else impl_->pos += e->NextEntryOffset;
    std::wstring_view nombre(e->FileName, e->FileNameLength / sizeof(wchar_t));
    if (nombre == L"." || nombre == L"..") continue;
    out = WIN32_FIND_DATAW{};
    out.dwFileAttributes = e->FileAttributes;
    out.ftCreationTime = w32::de_entero(e->CreationTime);
    out.ftLastAccessTime = w32::de_entero(e->LastAccessTime);
    out.ftLastWriteTime = w32::de_entero(e->LastWriteTime);
    const bool carpeta = e->FileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    out.nFileSize = carpeta ? 0 : static_cast<std::uint64_t>(e->EndOfFile.QuadPart);
    out.allocated = carpeta ? 0 : static_cast<std::uint64_t>(e->AllocationSize.QuadPart);
    // With a reparse point the EA size field holds its tag.
    if (e->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) out.dwReserved0 = e->EaSize;
    out.cFileName = w32::utf8(nombre);
    error_ = kErrorSuccess;
    return true;
  }
}

Resultado<FindHandle> find_first_host(const std::string& host_folder, DatosListado) {
  interno::listing_started(host_folder);
  auto larga = w32::ruta_larga(host_folder);
  if (!larga) return fallo<FindHandle>(kErrorPathNotFound);
  w32::Handle h(::CreateFileW(larga->c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE, kCompartirTodo, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return fallo<FindHandle>(w32::ultimo_error());
  FILE_STANDARD_INFO s{};
  if (::GetFileInformationByHandleEx(h.get(), FileStandardInfo, &s, sizeof s) && !s.Directory)
    return fallo<FindHandle>(kErrorDirectory);
  FindHandle r;
  r.impl_ = new FindHandle::Impl;
  r.impl_->carpeta = std::move(h);
  return r;
}

Resultado<FindHandle> FindFirstFileExW(std::string_view windows_folder, DatosListado datos) {
  std::string carpeta(windows_folder);
  // "C:\folder\*" and "C:\folder" name the same listing.
  if (carpeta.size() >= 2 && carpeta.back() == '*' && (carpeta[carpeta.size() - 2] == '\\')) carpeta.pop_back();
  return find_first_host(carpeta, datos);
}

// ---- metadata ----

Resultado<InfoArchivo> GetFileInformation(std::string_view ruta, bool seguir_enlaces) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return fallo<InfoArchivo>(kErrorPathNotFound);
  auto h = abrir_para_leer_datos(*larga, seguir_enlaces);
  if (!h.valid()) return fallo<InfoArchivo>(w32::ultimo_error());
  return w32::informacion(h.get());
}

Resultado<DWORD> GetFileAttributesW(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return fallo<DWORD>(kErrorPathNotFound);
  const ::DWORD a = ::GetFileAttributesW(larga->c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return fallo<DWORD>(w32::ultimo_error());
  return static_cast<DWORD>(a);
}

CodigoError SetFileAttributesW(std::string_view ruta, DWORD atributos) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  return ::SetFileAttributesW(larga->c_str(), atributos) ? kErrorSuccess : w32::ultimo_error();
}

// ---- open files ----

Resultado<Archivo> Archivo::CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion, DWORD banderas,
                                        Seguridad seguridad) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return fallo<Archivo>(kErrorPathNotFound);
  if (disposicion < kCreateNew || disposicion > kTruncateExisting) return fallo<Archivo>(kErrorInvalidParameter);
  if (disposicion == kTruncateExisting && !(acceso & kGenericWrite)) return fallo<Archivo>(kErrorInvalidParameter);
  if (DWORD f = injected_failure(Operacion::abrir)) return fallo<Archivo>(f);
  const ::DWORD pasan = banderas & (kFileFlagOpenNoRecall | kFileFlagSequentialScan | kFileFlagBackupSemantics |
                                    kFileFlagOpenReparsePoint | kFileFlagNoBuffering);
  SoloPropietario sp(seguridad);
  HANDLE h = ::CreateFileW(larga->c_str(), acceso | SYNCHRONIZE, kCompartirTodo, sp.atributos(), disposicion,
                           FILE_ATTRIBUTE_NORMAL | pasan, nullptr);
  if (h == INVALID_HANDLE_VALUE) return fallo<Archivo>(w32::ultimo_error());
  Archivo a(w32::a_descriptor(h), w32::sin_prefijo(*larga));
  a.letra_ = a.ruta_host_.empty() ? 0 : a.ruta_host_[0];
  // A file whose data lies elsewhere is refused by NO_RECALL even where the
  // file system would open it (the bits are what the user's cloud reports).
  if (banderas & kFileFlagOpenNoRecall) {
    FILE_BASIC_INFO b{};
    if (::GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b) &&
        !(b.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (b.FileAttributes & kCloudAttributes))
      return fallo<Archivo>(kErrorFileOffline);
  }
  return a;
}

Resultado<InfoArchivo> Archivo::GetFileInformationByHandle() const {
  if (fd_ < 0) return fallo<InfoArchivo>(kErrorInvalidHandle);
  return w32::informacion(w32::de_descriptor(fd_));
}

// Windows answers everything in the same calls.
Resultado<InfoArchivo> Archivo::information_without_stored_bits() const { return GetFileInformationByHandle(); }

Resultado<std::string> Archivo::GetFinalPathNameByHandleW() const {
  if (fd_ < 0) return fallo<std::string>(kErrorInvalidHandle);
  std::vector<wchar_t> b(MAX_PATH + 1);
  for (;;) {
    const ::DWORD k = ::GetFinalPathNameByHandleW(w32::de_descriptor(fd_), b.data(), static_cast<::DWORD>(b.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (k == 0) return fallo<std::string>(w32::ultimo_error());
    if (k < b.size()) return w32::sin_prefijo(std::wstring_view(b.data(), k));
    b.resize(k + 1);
  }
}

Resultado<std::size_t> Archivo::ReadFile(void* datos, std::size_t tam) {
  if (fd_ < 0) return fallo<std::size_t>(kErrorInvalidHandle);
  if (DWORD f = injected_failure(Operacion::leer)) return fallo<std::size_t>(f);
  const HANDLE h = w32::de_descriptor(fd_);
  const bool anotar = interno::reads_recorded();
  LARGE_INTEGER desde{};
  if (anotar) ::SetFilePointerEx(h, LARGE_INTEGER{}, &desde, FILE_CURRENT);
  const auto inicio = anotar ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  ::DWORD n = 0;
  const ::DWORD pide = static_cast<::DWORD>(std::min<std::size_t>(tam, 0x7FFFF000));
  if (!::ReadFile(h, datos, pide, &n, nullptr)) {
    const DWORD e = w32::ultimo_error();
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) return std::size_t{0};
    return fallo<std::size_t>(e);
  }
  if (anotar) interno::record_read(ruta_host_, static_cast<std::uint64_t>(desde.QuadPart), tam, n, inicio);
  return static_cast<std::size_t>(n);
}

Resultado<std::size_t> Archivo::read_at(std::uint64_t desde, void* datos, std::size_t tam) {
  if (fd_ < 0) return fallo<std::size_t>(kErrorInvalidHandle);
  if (DWORD f = injected_failure(Operacion::leer)) return fallo<std::size_t>(f);
  const HANDLE h = w32::de_descriptor(fd_);
  const bool anotar = interno::reads_recorded();
  const auto inicio = anotar ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  // A positioned read moves the handle's own position on Windows; put it back,
  // as a positioned read leaves it elsewhere.
  LARGE_INTEGER antes{};
  ::SetFilePointerEx(h, LARGE_INTEGER{}, &antes, FILE_CURRENT);
  ::OVERLAPPED o{};
  o.Offset = static_cast<::DWORD>(desde & 0xFFFFFFFFu);
  o.OffsetHigh = static_cast<::DWORD>(desde >> 32);
  ::DWORD n = 0;
  const ::DWORD pide = static_cast<::DWORD>(std::min<std::size_t>(tam, 0x7FFFF000));
  const BOOL bien = ::ReadFile(h, datos, pide, &n, &o);
  const DWORD e = bien ? kErrorSuccess : w32::ultimo_error();
  ::SetFilePointerEx(h, antes, nullptr, FILE_BEGIN);
  if (!bien && e != ERROR_HANDLE_EOF) return fallo<std::size_t>(e);
  if (anotar) interno::record_read(ruta_host_, desde, tam, n, inicio);
  return static_cast<std::size_t>(bien ? n : 0);
}

Resultado<std::size_t> Archivo::WriteFile(const void* datos, std::size_t tam) {
  if (fd_ < 0) return fallo<std::size_t>(kErrorInvalidHandle);
  if (DWORD f = injected_failure(Operacion::escribir)) return fallo<std::size_t>(f);
  ::DWORD n = 0;
  const ::DWORD pide = static_cast<::DWORD>(std::min<std::size_t>(tam, 0x7FFFF000));
  if (!::WriteFile(w32::de_descriptor(fd_), datos, pide, &n, nullptr)) return fallo<std::size_t>(w32::ultimo_error());
  return static_cast<std::size_t>(n);
}

CodigoError Archivo::SetFileTime(FileTime ultima_escritura) {
  if (fd_ < 0) return kErrorInvalidHandle;
  // 0 leaves the time alone and all ones stops its updates: neither is a time.
  if (ultima_escritura == 0 || ultima_escritura == ~FileTime{0}) return kErrorInvalidParameter;
  const FILETIME f = w32::a_filetime(ultima_escritura);
  return ::SetFileTime(w32::de_descriptor(fd_), nullptr, nullptr, &f) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError Archivo::FlushFileBuffers() {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  return ::FlushFileBuffers(w32::de_descriptor(fd_)) ? kErrorSuccess : w32::ultimo_error();
}

Resultado<std::uint64_t> Archivo::GetFileSizeEx() {
  if (fd_ < 0) return fallo<std::uint64_t>(kErrorInvalidHandle);
  LARGE_INTEGER t{};
  if (!::GetFileSizeEx(w32::de_descriptor(fd_), &t)) return fallo<std::uint64_t>(w32::ultimo_error());
  return static_cast<std::uint64_t>(t.QuadPart);
}

CodigoError Archivo::SetFilePointerEx(std::uint64_t desde_inicio) {
  if (fd_ < 0) return kErrorInvalidHandle;
  LARGE_INTEGER d{};
  d.QuadPart = static_cast<LONGLONG>(desde_inicio);
  return ::SetFilePointerEx(w32::de_descriptor(fd_), d, nullptr, FILE_BEGIN) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError Archivo::rename_open(std::string_view nueva_ruta, bool reemplazar) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  auto larga = w32::ruta_larga(nueva_ruta);
  if (!larga) return kErrorPathNotFound;
  // Renaming needs DELETE access: a second handle to this same file asks it.
  w32::Handle h(::ReOpenFile(w32::de_descriptor(fd_), DELETE | SYNCHRONIZE, kCompartirTodo, 0));
  if (!h.valid()) return w32::ultimo_error();
  // The NT form of the name: this call hands it to the kernel unchanged.
  const std::wstring nt = L"\\??\\" + larga->substr(4);
  std::vector<std::uint64_t> b((sizeof(FILE_RENAME_INFO) + nt.size() * sizeof(wchar_t) + 7) / 8 + 1);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(b.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<::DWORD>(nt.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, nt.data(), nt.size() * sizeof(wchar_t));
  // The classic rename refuses to replace a file that any handle holds open,
  // so a reader would fail a save; POSIX semantics replace it and the reader
  // keeps the old data. Where the system has no such rename (before Windows
  // 10 1709, FAT, Wine) the classic one is what there is.
  if (reemplazar) {
    // FileRenameInfoEx: mingw-w64 declares it only past _WIN32_WINNT 0x0A000002.
    constexpr auto kRenombrarEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    if (::SetFileInformationByHandle(h.get(), kRenombrarEx, info, static_cast<::DWORD>(b.size() * 8))) {
      ruta_host_ = w32::sin_prefijo(*larga);
      return kErrorSuccess;
    }
    const ::DWORD e = ::GetLastError();
    if (e != ERROR_INVALID_PARAMETER && e != ERROR_NOT_SUPPORTED && e != ERROR_INVALID_FUNCTION) return e;
  }
  info->Flags = 0;
  info->ReplaceIfExists = reemplazar ? TRUE : FALSE;
  if (!::SetFileInformationByHandle(h.get(), FileRenameInfo, info, static_cast<::DWORD>(b.size() * 8)))
    return w32::ultimo_error();
  ruta_host_ = w32::sin_prefijo(*larga);
  return kErrorSuccess;
}

CodigoError Archivo::close() {
  if (fd_ < 0) return kErrorSuccess;
  const BOOL bien = ::CloseHandle(w32::de_descriptor(fd_));
  fd_ = -1;
  if (padre_fd_ >= 0) ::CloseHandle(w32::de_descriptor(padre_fd_));
  padre_fd_ = -1;
  return bien ? kErrorSuccess : w32::ultimo_error();
}

// ---- folders and names ----

CodigoError CreateDirectoryW(std::string_view ruta, Seguridad seguridad) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  SoloPropietario sp(seguridad);
  return ::CreateDirectoryW(larga->c_str(), sp.atributos()) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError create_directory_all(std::string_view ruta, Seguridad seguridad) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  const std::string p = w32::sin_prefijo(*larga);  // "C:\a\b"
  std::size_t i = 3;
  for (;;) {
    std::size_t j = p.find('\\', i);
    const std::string parte = p.substr(0, j);
    if (parte.size() > 3) {
      const DWORD e = CreateDirectoryW(parte, seguridad);
      if (e == kErrorAlreadyExists) {
        if (!is_directory(parte)) return kErrorAlreadyExists;
      } else if (e != kErrorSuccess) {
        return e;
      }
    }
    if (j == std::string::npos) return kErrorSuccess;
    i = j + 1;
  }
}

CodigoError DeleteFileW(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::borrar)) return f;
  return ::DeleteFileW(larga->c_str()) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError RemoveDirectoryW(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  return ::RemoveDirectoryW(larga->c_str()) ? kErrorSuccess : w32::ultimo_error();
}

namespace {

// Depth first; a link or junction is removed itself, never entered. Read-only
// marks are cleared on the way: removing a tree is the owner's explicit wish.
DWORD borrar_arbol(const std::string& carpeta) {
  auto f = find_first_host(carpeta);
  if (!f) return f.error();
  WIN32_FIND_DATAW e;
  while (f->FindNextFileW(e)) {
    const std::string hijo = carpeta + "\\" + e.cFileName;
    const auto larga = w32::ruta_larga(hijo);
    if (!larga) return kErrorPathNotFound;
    if (e.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
      ::SetFileAttributesW(larga->c_str(), e.dwFileAttributes & ~::DWORD{FILE_ATTRIBUTE_READONLY});
    const bool carpeta_hija = e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (carpeta_hija && !(e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      if (DWORD r = borrar_arbol(hijo)) return r;
    const BOOL bien = carpeta_hija ? ::RemoveDirectoryW(larga->c_str()) : ::DeleteFileW(larga->c_str());
    if (!bien) return w32::ultimo_error();
  }
  return f->error() == kErrorNoMoreFiles ? kErrorSuccess : f->error();
}

}  // namespace

CodigoError remove_directory_all(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  const ::DWORD a = ::GetFileAttributesW(larga->c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return w32::ultimo_error();
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return kErrorDirectory;
  if (!(a & FILE_ATTRIBUTE_REPARSE_POINT))
    if (DWORD e = borrar_arbol(w32::sin_prefijo(*larga))) return e;
  return ::RemoveDirectoryW(larga->c_str()) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError MoveFileExW(std::string_view desde, std::string_view hacia, DWORD flags) {
  auto a = w32::ruta_larga(desde), b = w32::ruta_larga(hacia);
  if (!a || !b) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  return ::MoveFileExW(a->c_str(), b->c_str(), flags) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError CopyFileW(std::string_view desde, std::string_view hacia, bool fallar_si_existe) {
  auto a = w32::ruta_larga(desde), b = w32::ruta_larga(hacia);
  if (!a || !b) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::copiar)) return f;
  return ::CopyFileW(a->c_str(), b->c_str(), fallar_si_existe ? TRUE : FALSE) ? kErrorSuccess : w32::ultimo_error();
}

DWORD w32::copiar_abiertos(HANDLE src, HANDLE dst, const FILE_BASIC_INFO& basico, std::uint64_t total,
                           const ProgresoCopia& progreso, const std::atomic<bool>* cancelar) {
  std::vector<char> buf(1 << 20);
  std::uint64_t hecho = 0;
  for (;;) {
    if (cancelar && cancelar->load()) return kErrorRequestAborted;
    ::DWORD n = 0;
    if (!::ReadFile(src, buf.data(), static_cast<::DWORD>(buf.size()), &n, nullptr)) return w32::ultimo_error();
    if (n == 0) break;
    for (::DWORD puesto = 0; puesto < n;) {
      ::DWORD m = 0;
      if (!::WriteFile(dst, buf.data() + puesto, n - puesto, &m, nullptr)) return w32::ultimo_error();
      if (m == 0) return kErrorWriteFault;
      puesto += m;
    }
    hecho += n;
    if (progreso) {
      const DWORD r = progreso(std::max(total, hecho), hecho);
      if (r == kProgressCancel || r == kProgressStop) return kErrorRequestAborted;
    }
  }
  if (cancelar && cancelar->load()) return kErrorRequestAborted;
  // Times and attributes follow the data, as the system's copy keeps them.
  FILE_BASIC_INFO t = basico;
  t.ChangeTime.QuadPart = 0;
  if (!::SetFileInformationByHandle(dst, FileBasicInfo, &t, sizeof t)) return w32::ultimo_error();
  return kErrorSuccess;
}

CodigoError CopyFileExW(std::string_view desde, std::string_view hacia, const ProgresoCopia& progreso,
                        const std::atomic<bool>* cancelar, DWORD flags) {
  auto a = w32::ruta_larga(desde), b = w32::ruta_larga(hacia);
  if (!a || !b) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::copiar)) return f;
  // The data is copied here, piece by piece, so progress comes after every
  // piece and a cancel lands between two, whatever the system's own copy does.
  w32::Handle src(::CreateFileW(a->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!src.valid()) return w32::ultimo_error();
  FILE_BASIC_INFO basico{};
  LARGE_INTEGER tam{};
  if (!::GetFileInformationByHandleEx(src.get(), FileBasicInfo, &basico, sizeof basico) ||
      !::GetFileSizeEx(src.get(), &tam))
    return w32::ultimo_error();
  if (basico.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return kErrorAccessDenied;
  w32::Handle dst(::CreateFileW(b->c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                (flags & kCopyFileFailIfExists) ? CREATE_NEW : CREATE_ALWAYS,
                                basico.FileAttributes & ~::DWORD{FILE_ATTRIBUTE_READONLY}, nullptr));
  if (!dst.valid()) {
    const DWORD e = w32::ultimo_error();
    return e == ERROR_ALREADY_EXISTS ? kErrorFileExists : e;
  }
  const DWORD e =
      w32::copiar_abiertos(src.get(), dst.get(), basico, static_cast<std::uint64_t>(tam.QuadPart), progreso, cancelar);
  if (e != kErrorSuccess) {
    // No half copy stays: the handle removes its own file as it closes.
    FILE_DISPOSITION_INFO borrar{TRUE};
    ::SetFileInformationByHandle(dst.get(), FileDispositionInfo, &borrar, sizeof borrar);
  }
  return e;
}

Resultado<std::string> read_link_target(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return fallo<std::string>(kErrorPathNotFound);
  auto h = abrir_para_leer_datos(*larga, false);
  if (!h.valid()) return fallo<std::string>(w32::ultimo_error());
  std::vector<std::uint64_t> b(16 * 1024 / 8 + 1);
  ::DWORD n = 0;
  if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, b.data(), static_cast<::DWORD>(b.size() * 8), &n,
                         nullptr))
    return fallo<std::string>(w32::ultimo_error());
  if (n < sizeof(CabeceraReparse)) return fallo<std::string>(kErrorNotAReparsePoint);
  CabeceraReparse c;
  std::memcpy(&c, b.data(), sizeof c);
  std::size_t datos = sizeof c;
  std::uint32_t banderas = 0;
  if (c.tag == kIoReparseTagSymlink) {
    std::memcpy(&banderas, reinterpret_cast<const char*>(b.data()) + datos, sizeof banderas);
    datos += sizeof banderas;
  } else if (c.tag != kIoReparseTagMountPoint) {
    return fallo<std::string>(kErrorNotAReparsePoint);
  }
  if (datos + c.sustituto_desde + c.sustituto_largo > n) return fallo<std::string>(kErrorInvalidParameter);
  std::wstring destino(c.sustituto_largo / sizeof(wchar_t), L'\0');
  std::memcpy(destino.data(), reinterpret_cast<const char*>(b.data()) + datos + c.sustituto_desde, c.sustituto_largo);
  if (banderas & kEnlaceRelativo) return w32::utf8(destino);
  return w32::sin_prefijo(destino);
}

CodigoError CreateHardLinkW(std::string_view nuevo, std::string_view existente, bool escritura_directa) {
  auto a = w32::ruta_larga(nuevo), b = w32::ruta_larga(existente);
  if (!a || !b) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::enlazar)) return f;
  if (!::CreateHardLinkW(a->c_str(), b->c_str(), nullptr)) return w32::ultimo_error();
  if (escritura_directa) {
    // The new name's folder flushed, so the name survives a power cut; a
    // failed flush does not undo the link.
    const std::wstring carpeta = a->substr(0, a->find_last_of(L'\\'));
    w32::Handle h(::CreateFileW(carpeta.c_str(), GENERIC_WRITE, kCompartirTodo, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (h.valid()) ::FlushFileBuffers(h.get());
  }
  return kErrorSuccess;
}

CodigoError CreateSymbolicLinkW(std::string_view enlace, std::string_view destino) {
  auto a = w32::ruta_larga(enlace);
  if (!a) return kErrorPathNotFound;
  std::string d(destino);
  for (char& c : d)
    if (c == '/') c = '\\';
  // A relative target is relative to the link's folder.
  const bool absoluto = d.size() >= 3 && d[1] == ':' && d[2] == '\\';
  std::string visto = absoluto ? d : w32::sin_prefijo(a->substr(0, a->find_last_of(L'\\'))) + "\\" + d;
  ::DWORD banderas = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
  if (is_directory(visto)) banderas |= SYMBOLIC_LINK_FLAG_DIRECTORY;
  const std::wstring wd = w32::ancho(d);
  return ::CreateSymbolicLinkW(a->c_str(), wd.c_str(), banderas) ? kErrorSuccess : w32::ultimo_error();
}

Resultado<std::string> final_path_name(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return fallo<std::string>(kErrorPathNotFound);
  auto a = Archivo::CreateFileW(ruta, 0, kOpenExisting, kFileFlagBackupSemantics);
  if (!a) return fallo<std::string>(a.error());
  return a->GetFinalPathNameByHandleW();
}

bool path_exists(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  return larga && ::GetFileAttributesW(larga->c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return false;
  const ::DWORD a = ::GetFileAttributesW(larga->c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

Resultado<EspacioDisco> GetDiskFreeSpaceExW(std::string_view ruta) {
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return fallo<EspacioDisco>(kErrorPathNotFound);
  if (auto e = interno::given_free_space(w32::sin_prefijo(*larga))) return *e;
  ULARGE_INTEGER usuario{}, total{}, libre{};
  if (!::GetDiskFreeSpaceExW(larga->c_str(), &usuario, &total, &libre)) return fallo<EspacioDisco>(w32::ultimo_error());
  return EspacioDisco{usuario.QuadPart, total.QuadPart, libre.QuadPart};
}

}  // namespace win
