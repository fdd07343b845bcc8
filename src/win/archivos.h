#pragma once
// Files and folders in the shape of the Win32 file API, over the host's.
// Every path is a Windows path (see rutas.h); errors are Windows codes.
// Attributes Linux lacks (hidden, system, offline, recall, pinned, compressed,
// ...) live in the extended attribute "user.quorvane.atributos" as the decimal
// text of their bits; read-only is the absence of write permission; a symbolic
// link is a name-surrogate reparse point (IO_REPARSE_TAG_SYMLINK) and is never
// followed by a listing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kFileAttributeReadonly = 0x1;
inline constexpr DWORD kFileAttributeHidden = 0x2;
inline constexpr DWORD kFileAttributeSystem = 0x4;
inline constexpr DWORD kFileAttributeDirectory = 0x10;
inline constexpr DWORD kFileAttributeArchive = 0x20;
inline constexpr DWORD kFileAttributeDevice = 0x40;
inline constexpr DWORD kFileAttributeNormal = 0x80;
inline constexpr DWORD kFileAttributeTemporary = 0x100;
inline constexpr DWORD kFileAttributeSparseFile = 0x200;
inline constexpr DWORD kFileAttributeReparsePoint = 0x400;
inline constexpr DWORD kFileAttributeCompressed = 0x800;
inline constexpr DWORD kFileAttributeOffline = 0x1000;
inline constexpr DWORD kFileAttributeNotContentIndexed = 0x2000;
inline constexpr DWORD kFileAttributeEncrypted = 0x4000;
inline constexpr DWORD kFileAttributeRecallOnOpen = 0x40000;
inline constexpr DWORD kFileAttributePinned = 0x80000;
inline constexpr DWORD kFileAttributeUnpinned = 0x100000;
inline constexpr DWORD kFileAttributeRecallOnDataAccess = 0x400000;
inline constexpr DWORD kInvalidFileAttributes = 0xFFFFFFFF;

inline constexpr DWORD kIoReparseTagMountPoint = 0xA0000003;
inline constexpr DWORD kIoReparseTagSymlink = 0xA000000C;
// IsReparseTagNameSurrogate: the tag's point stands for another name (a
// symbolic link, a junction, a mount point), which walks never enter.
inline constexpr DWORD kReparseTagNameSurrogate = 0x20000000;
inline constexpr bool is_name_surrogate(DWORD etiqueta) { return (etiqueta & kReparseTagNameSurrogate) != 0; }
// A link: a reparse point whose tag is a name surrogate. Other reparse points
// (deduplicated, cloud, compressed files) are files like any other.
inline constexpr bool is_link(DWORD atributos, DWORD etiqueta) {
  return (atributos & kFileAttributeReparsePoint) != 0 && is_name_surrogate(etiqueta);
}

// FILETIME as one number: 100 ns units since 1601-01-01 UTC.
using FileTime = std::uint64_t;
inline constexpr FileTime kFiletimeUnixEpoch = 116444736000000000ULL;

// One entry of a folder listing (WIN32_FIND_DATAW). "." and ".." are never given.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes = 0;
  FileTime ftCreationTime = 0;  // xattr user.quorvane.creado, else statx birth time, else change time
  FileTime ftLastAccessTime = 0;
  FileTime ftLastWriteTime = 0;
  std::uint64_t nFileSize = 0;  // 0 for folders
  DWORD dwReserved0 = 0;        // reparse tag when FILE_ATTRIBUTE_REPARSE_POINT
  std::string cFileName;        // UTF-8
  std::uint64_t allocated = 0;  // bytes on disk (st_blocks * 512)
};
inline bool is_link(const WIN32_FIND_DATAW& d) { return is_link(d.dwFileAttributes, d.dwReserved0); }

// What a listing fills in each entry. `completos`: everything above, one
// statx and one attribute listing per entry (and a read of each of ours it
// names). `tamanos`: sizes, times (a stored creation time too) and the bits
// the host answers (folder, link, mount point, read-only, device), no stored
// attribute bits, for measures. `tamanos_sin_guardado`: the same with
// nothing stored read (no attribute listing, one statx per entry and no
// more); the creation time is the host's own, for measures of bytes alone.
// `nombres`: the name and the folder and link bits alone, as the directory
// itself records them; only folders (possible mount points) cost a statx.
// `medida`: what a measuring walk reads, `completos` without the access time
// and the space on disk (both 0): statx is asked for type, mode, size and
// the write, change and birth times only.
// On a file system that keeps no user attributes (vfat, exFAT, ISO 9660),
// no mode asks an entry for its stored ones.
enum class DatosListado { completos, tamanos, tamanos_sin_guardado, nombres, medida };

// FindFirstFileExW(folder + "\*") / FindNextFileW / FindClose.
// At most one statx per entry, never two.
class FindHandle {
 public:
  FindHandle() = default;
  FindHandle(FindHandle&&) noexcept;
  FindHandle& operator=(FindHandle&&) noexcept;
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle();

  // false at the end (error() is then ERROR_NO_MORE_FILES) or on a fault.
  bool FindNextFileW(WIN32_FIND_DATAW& out);
  DWORD error() const { return error_; }

 private:
  friend Resultado<FindHandle> find_first_host(const std::string&, DatosListado);
  struct Impl;
  Impl* impl_ = nullptr;
  DWORD error_ = kErrorSuccess;
};
Resultado<FindHandle> FindFirstFileExW(std::string_view windows_folder, DatosListado datos = DatosListado::completos);
// Same listing from a host folder already mapped (the walk keeps both forms).
Resultado<FindHandle> find_first_host(const std::string& host_folder, DatosListado datos = DatosListado::completos);

// File metadata (GetFileInformationByHandle / GetFileAttributesExW).
struct InfoArchivo {
  DWORD atributos = 0;
  FileTime creado = 0, accedido = 0, escrito = 0;
  std::uint64_t tam = 0;
  std::uint64_t en_disco = 0;
  std::uint64_t id_archivo = 0;     // inode
  std::uint32_t serie_volumen = 0;  // device number folded to 32 bits
  std::uint32_t enlaces = 1;
  DWORD etiqueta_reparse = 0;
};
inline bool is_link(const InfoArchivo& i) { return is_link(i.atributos, i.etiqueta_reparse); }
// seguir_enlaces=false describes a link itself (FILE_FLAG_OPEN_REPARSE_POINT).
Resultado<InfoArchivo> GetFileInformation(std::string_view ruta, bool seguir_enlaces = false);
Resultado<DWORD> GetFileAttributesW(std::string_view ruta);
CodigoError SetFileAttributesW(std::string_view ruta, DWORD atributos);

// GetCompressedFileSizeW: the low part answered, the high part in `alto`;
// kInvalidFileSize (and *alto untouched) when the file cannot be read. The
// size the compact.exe stand-in recorded in kXattrComprimido, else what the
// file takes on disk (st_blocks x 512).
inline constexpr DWORD kInvalidFileSize = 0xFFFFFFFF;
inline constexpr const char* kXattrComprimido = "user.quorvane.comprimido";
DWORD GetCompressedFileSizeW(std::string_view ruta, DWORD* alto);

inline constexpr DWORD kGenericRead = 0x80000000;
inline constexpr DWORD kGenericWrite = 0x40000000;
inline constexpr DWORD kCreateNew = 1;
inline constexpr DWORD kCreateAlways = 2;
inline constexpr DWORD kOpenExisting = 3;
inline constexpr DWORD kOpenAlways = 4;
inline constexpr DWORD kTruncateExisting = 5;

// Open flags (dwFlagsAndAttributes). NO_RECALL refuses a file whose bits say
// its data lies in the cloud (offline, recall on open or on data access), so
// no read can ever fetch it; SEQUENTIAL_SCAN is read-ahead advice.
inline constexpr DWORD kFileFlagOpenNoRecall = 0x00100000;
inline constexpr DWORD kFileFlagSequentialScan = 0x08000000;
// NO_BUFFERING reads past the system cache: offsets, lengths and buffers
// must be multiples of the sector size (4096 keeps every disk content). Where
// the file system cannot read past its cache, each read drops the file's
// cached pages before and after.
inline constexpr DWORD kFileFlagNoBuffering = 0x20000000;
// BACKUP_SEMANTICS opens a folder (a handle to it, no data); with
// OPEN_REPARSE_POINT a link or junction itself, never followed (reparse.h).
inline constexpr DWORD kFileFlagBackupSemantics = 0x02000000;
inline constexpr DWORD kFileFlagOpenReparsePoint = 0x00200000;
inline constexpr DWORD kCloudAttributes =
    kFileAttributeOffline | kFileAttributeRecallOnOpen | kFileAttributeRecallOnDataAccess;

// Who may open what CreateFileW / CreateDirectoryW make: the security the
// folder hands down, or a descriptor granting its owner alone (the program's
// own data, as below a profile's AppData).
enum class Seguridad { heredada, solo_propietario };

// An open file (HANDLE). Move-only; closes on destruction.
class Archivo {
 public:
  Archivo() = default;
  Archivo(Archivo&&) noexcept;
  Archivo& operator=(Archivo&&) noexcept;
  Archivo(const Archivo&) = delete;
  Archivo& operator=(const Archivo&) = delete;
  ~Archivo();

  static Resultado<Archivo> CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion,
                                        Seguridad seguridad = Seguridad::heredada);
  // With open flags (kFileFlag*); a refused NO_RECALL open is ERROR_FILE_OFFLINE.
  static Resultado<Archivo> CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion, DWORD banderas,
                                        Seguridad seguridad = Seguridad::heredada);
  // GetFileInformationByHandle: the identity and size of this open file.
  Resultado<InfoArchivo> GetFileInformationByHandle() const;
  // The same without what is stored beside the file: only the bits the host
  // answers (folder, link, device, read-only) and the host's creation time;
  // one statx here, no attribute read. For a reader that opened with
  // NO_RECALL, which has checked the cloud bits already.
  Resultado<InfoArchivo> information_without_stored_bits() const;

  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam);  // 0 at the end
  Resultado<std::size_t> read_at(std::uint64_t desde, void* datos, std::size_t tam);
  Resultado<std::size_t> WriteFile(const void* datos, std::size_t tam);  // may be short
  CodigoError write_all(std::string_view datos);                         // loops; no progress is ERROR_WRITE_FAULT
  CodigoError FlushFileBuffers();
  // SetFileTime with only the last-write time (creation and access untouched);
  // 0 and all ones mean something else to Windows and are refused here.
  CodigoError SetFileTime(FileTime ultima_escritura);
  Resultado<std::uint64_t> GetFileSizeEx();
  CodigoError SetFilePointerEx(std::uint64_t desde_inicio);
  // SetFileInformationByHandle(FileRenameInfo) on the open file.
  CodigoError rename_open(std::string_view nueva_ruta, bool reemplazar);
  // GetFinalPathNameByHandleW without the "\\?\" prefix: where the file this
  // handle holds is now, whatever its path names since.
  Resultado<std::string> GetFinalPathNameByHandleW() const;
  CodigoError close();
  bool is_open() const { return fd_ >= 0; }
  int descriptor_for_layer() const { return fd_; }  // only code in src/win may use it
  const std::string& host_for_layer() const { return ruta_host_; }
  // A folder made beneath a held one: that folder's descriptor and this
  // folder's name in it (-1 and empty otherwise).
  int parent_for_layer() const { return padre_fd_; }
  const std::string& name_in_parent_for_layer() const { return nombre_en_padre_; }

 private:
  friend class ItemAbierto;
  friend class CarpetaAbierta;
  explicit Archivo(int fd, std::string ruta_host) : fd_(fd), ruta_host_(std::move(ruta_host)) {}
  int fd_ = -1;
  std::string ruta_host_;
  int padre_fd_ = -1;
  std::string nombre_en_padre_;
  char letra_ = 0;          // the drive it was opened through, for its serial
  bool sin_cache_ = false;  // NO_BUFFERING: whole sectors only
  bool descartar_ = false;  // NO_BUFFERING where O_DIRECT was refused
};

// Whole-file helpers (std::fs::read / write without atomicity).
Resultado<std::string> read_file_bytes(std::string_view ruta);
CodigoError write_file_bytes(std::string_view ruta, std::string_view datos);

// One level; ERROR_ALREADY_EXISTS.
CodigoError CreateDirectoryW(std::string_view ruta, Seguridad seguridad = Seguridad::heredada);
// With missing parents; ok if present. With solo_propietario every folder it
// makes is the owner's alone, and the last one is made so when it was not.
CodigoError create_directory_all(std::string_view ruta, Seguridad seguridad = Seguridad::heredada);
CodigoError DeleteFileW(std::string_view ruta);           // a link is removed, not its target
CodigoError RemoveDirectoryW(std::string_view ruta);      // empty folders only
CodigoError remove_directory_all(std::string_view ruta);  // never follows links

inline constexpr DWORD kMovefileReplaceExisting = 0x1;
inline constexpr DWORD kMovefileCopyAllowed = 0x2;
inline constexpr DWORD kMovefileWriteThrough = 0x8;
CodigoError MoveFileExW(std::string_view desde, std::string_view hacia, DWORD flags);
CodigoError CopyFileW(std::string_view desde, std::string_view hacia, bool fallar_si_existe);
// escritura_directa: the folder holding the new name is flushed too, so the
// name survives a power cut (what MOVEFILE_WRITE_THROUGH gives a move); a
// failed flush of the folder does not undo or fail the link.
CodigoError CreateHardLinkW(std::string_view nuevo, std::string_view existente, bool escritura_directa = false);

// CopyFileExW: data (copy_file_range, so the file system may clone or copy
// in the kernel), times, mode and stored attributes. `progreso` is called
// after each piece with (bytes in all, bytes done) and answers a PROGRESS_*
// value; cancel or stop, or `cancelar` set, ends the copy with
// ERROR_REQUEST_ABORTED. As CopyFile, no half copy stays at the target.
inline constexpr DWORD kCopyFileFailIfExists = 0x1;
inline constexpr DWORD kProgressContinue = 0;
inline constexpr DWORD kProgressCancel = 1;
inline constexpr DWORD kProgressStop = 2;
inline constexpr DWORD kProgressQuiet = 3;
inline constexpr DWORD kErrorRequestAborted = 1235;
using ProgresoCopia = std::function<DWORD(std::uint64_t total, std::uint64_t hecho)>;
CodigoError CopyFileExW(std::string_view desde, std::string_view hacia, const ProgresoCopia& progreso,
                        const std::atomic<bool>* cancelar, DWORD flags);

// The target a symbolic link names (DeviceIoControl FSCTL_GET_REPARSE_POINT):
// a Windows path when it is absolute on a mapped drive, else the relative
// text with backslashes. ERROR_NOT_A_REPARSE_POINT for anything else.
Resultado<std::string> read_link_target(std::string_view ruta);
CodigoError CreateSymbolicLinkW(std::string_view enlace, std::string_view destino);

// GetFinalPathNameByHandleW without the "\\?\" prefix: links resolved, the
// names as the file system spells them.
Resultado<std::string> final_path_name(std::string_view ruta);

bool path_exists(std::string_view ruta);   // follows links
bool is_directory(std::string_view ruta);  // follows links

// Free and total bytes of the volume that holds the path (GetDiskFreeSpaceExW).
struct EspacioDisco {
  std::uint64_t libre_para_usuario = 0;
  std::uint64_t total = 0;
  std::uint64_t libre = 0;
};
Resultado<EspacioDisco> GetDiskFreeSpaceExW(std::string_view ruta);

}  // namespace win
