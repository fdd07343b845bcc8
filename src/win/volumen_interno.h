#pragma once
// What both sides of win/volumen.h share: the open of a device by name (one
// per side) and the controls a volume image answers as NTFS would.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "win/usn.h"
#include "win/volumen.h"
#include "win/volumen_ntfs.h"

namespace win::interno {

// Dispositivo::CreateFileW before the tests' hook.
Resultado<std::unique_ptr<Dispositivo>> open_device(std::string_view nombre, DWORD acceso, DWORD flags);

// FSCTL_QUERY_USN_JOURNAL, FSCTL_READ_USN_JOURNAL, FSCTL_GET_NTFS_VOLUME_DATA
// and FSCTL_QUERY_FILE_LAYOUT on the volume image open as `fd` (the map's
// `volumen`): its own journal when it has one, else the file beside it,
// loaded once per handle, as a batch read sees one journal; the layout
// enumeration goes on where the last call of this handle stopped.
class ControlesDeImagen {
 public:
  static bool handles(DWORD codigo);
  CodigoError answer(int fd, const std::string& volumen, DWORD codigo, const void* entrada, std::size_t tam_entrada,
                     void* salida, std::size_t tam, DWORD& devueltos);

 private:
  CodigoError diario(int fd, const std::string& volumen, DWORD codigo, const void* entrada, std::size_t tam_entrada,
                     void* salida, std::size_t tam, DWORD& devueltos);
  CodigoError ntfs(int fd, DWORD codigo, const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam,
                   DWORD& devueltos);
  std::optional<DiarioUsn> diario_;
  // The image's $MFT map from the last call, kept while its bytes stay the same.
  std::optional<ImagenNtfs> imagen_;
  std::uint64_t cursor_layout_ = 0;
};

// The file system a volume's boot sector names (NTFS, exFAT, FAT32).
std::optional<std::string> file_system_of_boot_sector(const std::string& ruta);

}  // namespace win::interno
