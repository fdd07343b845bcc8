#pragma once
// Reaching an item for acting. The drive's folder is opened, then each folder
// beneath it without following links (the Windows form: each component with
// FILE_FLAG_OPEN_REPARSE_POINT, a reparse point refused); the item is compared
// with what the analysis saw; the change is then made relative to the held
// parent folder (a rename or delete by handle with a root directory), so a
// folder swapped for a link after the check cannot redirect it. A link
// anywhere in the chain answers ERROR_STOPPED_ON_SYMLINK; another kind or
// identity than the analysis saw answers ERROR_FILE_INVALID.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "win/archivos.h"
#include "win/errores.h"
#include "win/resultado.h"

namespace win {

enum class Clase : std::uint8_t { desconocida = 0, archivo = 1, carpeta = 2, enlace = 3 };

// Which object an item is (volume and file id); zero is unknown.
struct Identidad {
  std::uint64_t volumen = 0;
  std::uint64_t id_archivo = 0;
  bool operator==(const Identidad&) const = default;
};

// What the analysis saw of an item; what is unknown is not compared.
struct Visto {
  Clase clase = Clase::desconocida;
  Identidad identidad;
  bool admite_enlace = false;  // the item itself may be a link (acted on, never followed)
};

class ItemAbierto;

// A folder held open, reached without links: the parent of items and the
// destination of moves.
class CarpetaAbierta {
 public:
  CarpetaAbierta() = default;
  CarpetaAbierta(CarpetaAbierta&&) noexcept;
  CarpetaAbierta& operator=(CarpetaAbierta&&) noexcept;
  CarpetaAbierta(const CarpetaAbierta&) = delete;
  CarpetaAbierta& operator=(const CarpetaAbierta&) = delete;
  ~CarpetaAbierta();

  const std::string& ruta() const { return ruta_; }  // Windows path, for messages and records
  Identidad identidad() const { return id_; }

  // The entry `nombre` (one name, no separator), never followed: a link is
  // ERROR_STOPPED_ON_SYMLINK, a missing one ERROR_FILE_NOT_FOUND.
  Resultado<ItemAbierto> item(std::string_view nombre, const Visto& visto = {}) const;
  // The folder `nombre` inside this one, made first when `crear` and missing
  // (0700 with solo_propietario); a link or a file there is refused.
  Resultado<CarpetaAbierta> subfolder(std::string_view nombre, bool crear,
                                      Seguridad seguridad = Seguridad::heredada) const;
  // Its entries to the disk (what MOVEFILE_WRITE_THROUGH gives a new name).
  CodigoError flush() const;
  // Every pending write of the file system it lies on (the Windows form:
  // FlushFileBuffers of its volume); here syncfs. See flush_refused_whole.
  CodigoError flush_file_system() const;
  // Whether the folder holds nothing.
  Resultado<bool> is_empty() const;
  // A new file `nombre` here, for writing; never replaces, never follows.
  Resultado<Archivo> create_file(std::string_view nombre, Seguridad seguridad = Seguridad::heredada) const;
  // A new empty folder `nombre` here (mkdirat: never one already there,
  // never through a link), held as CreateFileW with FILE_FLAG_BACKUP_SEMANTICS
  // | FILE_FLAG_OPEN_REPARSE_POINT holds a folder. DeviceIoControl on it acts
  // beneath this held folder, never by its path.
  Resultado<Archivo> create_folder(std::string_view nombre, Seguridad seguridad = Seguridad::heredada) const;
  // Removes the link `nombre` (never its target); a volume mounted on the
  // folder `nombre` is unmounted by nobody: its empty mount point is refused
  // as the host refuses it. Anything else is ERROR_FILE_INVALID.
  CodigoError remove_link(std::string_view nombre) const;

  struct Entrada {
    std::string nombre;
    Clase clase = Clase::archivo;
    bool enlace = false;        // a link (also one to a folder): never entered
    bool solo_lectura = false;  // a file without its owner's write bit
    std::uint64_t tam = 0;
    FileTime escrito = 0;  // last write
    DWORD etiqueta = 0;    // a link's reparse tag (a junction's or a symbolic link's)
  };
  // Every entry but "." and "..", as the folder lists them now.
  Resultado<std::vector<Entrada>> list() const;

  int descriptor_for_layer() const { return fd_; }  // only code in src/win may use it
  const std::string& host_for_layer() const { return host_; }
  // A host folder held as it is now, its last step not followed (the layer's
  // own folders outside any drive: the bin's).
  static Resultado<CarpetaAbierta> hold_host_folder_for_layer(const std::string& host);
  // Wraps a descriptor the layer opened (it is owned from then on).
  static CarpetaAbierta held_for_layer(int fd, std::string ruta, std::string host, Identidad id);

 private:
  friend class ItemAbierto;
  friend Resultado<CarpetaAbierta> open_folder_beneath(std::string_view, bool, Seguridad);
  friend Resultado<ItemAbierto> open_item_beneath(std::string_view, std::string_view, const Visto&);
  friend Resultado<CarpetaAbierta> open_analysed_root(std::string_view, const Identidad&);
  CarpetaAbierta(int fd, std::string ruta, std::string host, Identidad id)
      : fd_(fd), ruta_(std::move(ruta)), host_(std::move(host)), id_(id) {}
  int fd_ = -1;
  std::string ruta_, host_;
  Identidad id_;
};

// One item reached for acting: its parent held, its own name, what it was
// when it was reached. Each act first checks the name still holds the same
// object (ERROR_FILE_INVALID otherwise).
class ItemAbierto {
 public:
  const CarpetaAbierta& padre() const { return padre_; }
  const std::string& nombre() const { return nombre_; }
  std::string ruta() const;  // Windows path
  Clase clase() const { return clase_; }
  Identidad identidad() const { return id_; }
  std::uint64_t tam() const { return tam_; }
  std::uint32_t enlaces() const { return enlaces_; }
  bool solo_lectura() const { return solo_lectura_; }
  FileTime escrito() const { return escrito_; }  // last write when it was reached

  // A file or a link: unlinkat; a folder: removed only when empty.
  CodigoError remove() const;
  // renameat without replacing; checked afterwards and put back when the
  // name held another object by then.
  CodigoError move_to(const CarpetaAbierta& destino, std::string_view nombre) const;
  // renameat over `nombre` in `destino`, replacing the file or link there
  // (never followed; a folder there is ERROR_ACCESS_DENIED): the Windows form
  // is FileRenameInfo with ReplaceIfExists and the folder's handle as root.
  // A file only; checked as move_to is.
  CodigoError replace_into(const CarpetaAbierta& destino, std::string_view nombre) const;
  // A second name for a file (linkat); never replaces.
  CodigoError link_to(const CarpetaAbierta& destino, std::string_view nombre) const;
  // `nuevo`, a file of the same held folder, takes this file's name in one
  // step (a rename with ReplaceIfExists by the folder's handle) and this
  // file's name goes; when the name held another object by then, nothing
  // changes (ERROR_FILE_INVALID).
  CodigoError replace_with(const ItemAbierto& nuevo) const;
  // A new file `nombre` in `destino` with this file's contents, times, mode and
  // stored attributes (CopyFileExW with COPY_FILE_FAIL_IF_EXISTS, relative to
  // both handles: never through a link at the target); no half copy stays.
  CodigoError copy_to(const CarpetaAbierta& destino, std::string_view nombre, const ProgresoCopia& progreso = {},
                      const std::atomic<bool>* cancelar = nullptr) const;
  // The file's data to the disk (archivo only).
  CodigoError flush() const;
  // The read-only mark (the owner's write bit) on or off (archivo only).
  CodigoError set_read_only(bool solo_lectura) const;
  // The folder itself, held (carpeta only).
  Resultado<CarpetaAbierta> open_folder() const;
  // The file itself, for reading (archivo only; never follows a link).
  Resultado<Archivo> open_for_reading() const;
  // What the file takes on disk, compressed or not (archivo only; the
  // FileCompressionInfo of a handle opened beneath the parent).
  Resultado<std::uint64_t> compressed_size() const;
  // Its last write time (archivo only; SetFileTime on a handle opened
  // beneath the parent with FILE_WRITE_ATTRIBUTES).
  CodigoError set_write_time(FileTime ultima_escritura) const;
  std::string host_for_layer() const;  // only code in src/win may use it

 private:
  friend class CarpetaAbierta;
  ItemAbierto() = default;
  CodigoError still_the_same() const;
  CarpetaAbierta padre_;
  std::string nombre_;
  Clase clase_ = Clase::archivo;
  Identidad id_;
  std::uint64_t tam_ = 0;
  std::uint32_t enlaces_ = 1;
  bool solo_lectura_ = false;
  FileTime escrito_ = 0;
};

// The item at `ruta`: every folder from its drive's folder down opened
// without following links, each name exactly as written (never matched by
// case), the item compared with `visto`. With `raiz` (an analysed root;
// empty for none) the item must lie strictly beneath it, name for name
// (ERROR_ACCESS_DENIED otherwise), and is reached as open_item_below reaches
// it. A drive's root is never an item.
Resultado<ItemAbierto> open_item_beneath(std::string_view raiz, std::string_view ruta, const Visto& visto = {});

// An analysed root, reached by its recorded path (names as written, no link
// followed) and compared with the identity the analysis recorded (zero: not
// compared); another object there is ERROR_FILE_INVALID.
Resultado<CarpetaAbierta> open_analysed_root(std::string_view ruta, const Identidad& identidad);
// The item `ruta` strictly beneath the held `raiz` (ERROR_ACCESS_DENIED
// otherwise), each folder below the root opened by its exact name without
// following links and without leaving the root's mount (RESOLVE_NO_XDEV; a
// mount anywhere on the way, the item's own name included, is
// ERROR_FILE_INVALID), the item compared with `visto`.
Resultado<ItemAbierto> open_item_below(const CarpetaAbierta& raiz, std::string_view ruta, const Visto& visto = {});
// An analysis root as it is now: its path with each name spelled as on the
// disk (found as host_path finds it) and which folder it is, reached without
// following links.
struct RaizVista {
  std::string ruta;
  Identidad identidad;
};
Resultado<RaizVista> identify_root(std::string_view ruta);
// Which object `ruta` names now (exact names, its last step not followed).
Resultado<Identidad> identity_as_named(std::string_view ruta);

// The folder at `ruta`, reached the same way; with `crear` the missing
// folders are made one by one (mkdirat), so none of them is a link.
Resultado<CarpetaAbierta> open_folder_beneath(std::string_view ruta, bool crear = false,
                                              Seguridad seguridad = Seguridad::heredada);

// Whether a file-system flush answered that this process may not flush the
// file system whole (on Windows a volume's flush needs an administrator)
// rather than that the disk failed: each file and folder is then flushed by
// itself.
inline bool flush_refused_whole(CodigoError e) {
  return e == kErrorAccessDenied || e == kErrorInvalidFunction || e == kErrorNotSupported;
}

}  // namespace win
