#pragma once
// What NTFS itself answers on a volume handle, for a volume image: the
// volume data (FSCTL_GET_NTFS_VOLUME_DATA), FSCTL_QUERY_FILE_LAYOUT (one
// file by its reference number, or every file in record order) and the
// volume's own change journal ($Extend\$UsnJrnl: $Max and $J).
// Read from the image's own boot sector and file records, the $MFT followed
// through every extent its attribute list names; nothing is cached between
// calls, so a changed image is seen at once (a handle keeps the $MFT's map
// only while the bytes it was read from stay the same: still_the_same()).
#include <cstdint>
#include <string>
#include <vector>

#include "win/resultado.h"
#include "win/usn.h"

namespace win {

class ImagenNtfs {
 public:
  // The image behind an open descriptor (not owned); ERROR_INVALID_FUNCTION
  // when it holds no NTFS, as the ioctls answer on another file system;
  // ERROR_FILE_CORRUPT when its $MFT cannot be mapped whole.
  static Resultado<ImagenNtfs> open(int fd);

  // The boot sector and record 0 read again are the bytes this map came
  // from, and record 0 names no further record: the map holds as it is.
  bool still_the_same() const;

  std::uint64_t serial() const { return serial_; }
  std::uint32_t record_size() const { return tam_registro_; }
  std::uint64_t record_count() const { return valido_ / tam_registro_; }

  // A file record with its update sequence applied. ERROR_HANDLE_EOF past
  // the table; a never written record comes back as its zeros (not in use).
  // A record that cannot be read, or is damaged, is an error (the read's, or
  // ERROR_FILE_CORRUPT): never taken for a record not in use.
  Resultado<std::string> record(std::uint64_t numero) const;

  // NTFS_VOLUME_DATA_BUFFER (96 bytes).
  std::string volume_data() const;

  // QUERY_FILE_LAYOUT_OUTPUT with the one FILE_LAYOUT_ENTRY of the file whose
  // full reference number is given (names, $DATA streams, extra info), or
  // ERROR_HANDLE_EOF when no such file is in use.
  Resultado<std::string> file_layout(std::uint64_t referencia) const;
  // The unfiltered enumeration: the entries of the files in use from record
  // `desde` on, as many as fit in `tam` bytes; `desde` moves past the last
  // record looked at. ERROR_HANDLE_EOF when no file is left.
  Resultado<std::string> file_layout_from(std::uint64_t& desde, std::size_t tam) const;

  // The volume's change journal; ERROR_JOURNAL_NOT_ACTIVE without one.
  Resultado<UsnJournalData> usn_journal() const;
  // FSCTL_READ_USN_JOURNAL (READ_USN_JOURNAL_DATA_V0) from $J.
  CodigoError read_usn_journal(const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam_salida,
                               DWORD& devueltos) const;

  struct Tramo {
    std::uint64_t vcn = 0, lcn = 0, largo = 0;
    bool hueco = false;
  };
  // A stream: resident bytes, or runs with its sizes.
  struct Flujo {
    bool residente = false;
    std::string valor;
    std::vector<Tramo> tramos;
    std::uint64_t tam = 0, inicializado = 0;
  };

 private:
  CodigoError leer(std::uint64_t desde, void* destino, std::size_t tam) const;
  CodigoError leer_flujo(const Flujo& f, std::uint64_t desde, void* destino, std::size_t tam) const;
  struct Journal;
  Resultado<Journal> journal() const;

  int fd_ = -1;
  std::uint64_t serial_ = 0, sectores_ = 0, mft_lcn_ = 0, mft2_lcn_ = 0, valido_ = 0;
  std::uint32_t bytes_sector_ = 0, bytes_cluster_ = 0, tam_registro_ = 0;
  Flujo mft_;
  std::string origen_;  // the boot sector and record 0 as read; empty when record 0 has an attribute list
};

}  // namespace win
