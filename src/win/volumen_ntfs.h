#pragma once
// What NTFS itself answers on a volume handle, for a volume image: the
// volume data (FSCTL_GET_NTFS_VOLUME_DATA) and the file-id filtered
// FSCTL_QUERY_FILE_LAYOUT that re-reads one file by its reference number.
// Read from the image's own boot sector and file records; nothing is cached
// between calls, so a changed image is seen at once.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "win/resultado.h"

namespace win {

class ImagenNtfs {
 public:
  // The image behind an open descriptor (not owned); ERROR_INVALID_FUNCTION
  // when it holds no NTFS, as the ioctls answer on another file system.
  static Resultado<ImagenNtfs> open(int fd);

  std::uint64_t serial() const { return serial_; }
  std::uint32_t record_size() const { return tam_registro_; }
  std::uint64_t record_count() const { return valido_ / tam_registro_; }

  // A file record with its update sequence applied; nothing when it lies
  // outside the table or fails its check.
  std::optional<std::string> record(std::uint64_t numero) const;

  // NTFS_VOLUME_DATA_BUFFER (96 bytes).
  std::string volume_data() const;

  // QUERY_FILE_LAYOUT_OUTPUT with the one FILE_LAYOUT_ENTRY of the file whose
  // full reference number is given (names, $DATA streams, extra info), or
  // ERROR_HANDLE_EOF when no such file is in use.
  Resultado<std::string> file_layout(std::uint64_t referencia) const;

  // The few facts of a record a journal writer needs.
  struct Hechos {
    bool en_uso = false;
    std::uint16_t secuencia = 0;
    std::uint64_t base = 0;  // the base record of an extension record, else 0
    std::uint64_t padre = 0;
    std::string nombre;      // first name that is not the DOS one
    bool directorio = false;
  };
  std::optional<Hechos> facts(std::uint64_t numero) const;

 private:
  struct Tramo {
    std::uint64_t vcn = 0, lcn = 0, largo = 0;
    bool hueco = false;
  };
  bool leer(std::uint64_t desde, void* destino, std::size_t tam) const;

  int fd_ = -1;
  std::uint64_t serial_ = 0, sectores_ = 0, mft_lcn_ = 0, mft2_lcn_ = 0, valido_ = 0;
  std::uint32_t bytes_sector_ = 0, bytes_cluster_ = 0, tam_registro_ = 0;
  std::vector<Tramo> tramos_;
};

}  // namespace win
