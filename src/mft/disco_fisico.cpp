/*
 * Reads a volume by way of its physical disk, or lists its files through NTFS's layout query. The
 * first path finds where the volume lies on the disk and accepts the mapping only if an NTFS boot
 * sector is there. The second sends a request and walks the chained entries of the answer,
 * decoding each into a PartialRecord that is emitted at once. The full listing and the single-file
 * re-read share that walk and differ only in filter and flags.
 */
#include "mft/disco_fisico.h"

#include <cstring>
#include <string>

#include "mft/texto.h"
#include "lib/ascii.h"

namespace mft {
namespace {

constexpr std::uint64_t MASCARA_48 = 0x0000FFFFFFFFFFFFull;

TableReadError fallo_texto(const char* texto) { return TableReadError::from_io({win::kErrorGenFailure, texto}); }

// Builds the 32-byte QUERY_FILE_LAYOUT_INPUT with room for one filter pair. The full listing
// passes a count of 0 and filter type 0, so its range is ignored.
std::string entrada_layout(std::uint32_t cuenta, std::uint32_t flags, std::uint32_t filtro, std::uint64_t desde,
                           std::uint64_t hasta) {
  std::string in;
  put_le(in, cuenta, 4);
  put_le(in, flags, 4);
  put_le(in, filtro, 4);
  put_le(in, 0, 4);
  put_le(in, desde, 8);
  put_le(in, hasta, 8);
  return in;
}

// Walks one answer: decodes and emits each file entry; returns the number
// walked and the record number of the last one.
std::pair<std::size_t, std::uint64_t> recorrer_respuesta(const std::uint8_t* b, std::size_t n, Registros& out) {
  std::uint32_t cuenta = n >= 4 ? le32(b) : 0;
  std::size_t pos = n >= 8 ? le32(b + 4) : 0;
  std::size_t hechas = 0;
  std::uint64_t ultimo = 0;
  // An entry is decoded only if its 40-byte fixed part fits in the answer. Offsets to the next
  // entry are relative to the current one, and 0 marks the last.
  while (hechas < cuenta && pos <= n && n - pos >= 40) {
    PartialRecord p;
    decode_layout_entry(b + pos, n - pos, p);
    ultimo = le64(b + pos + 16) & MASCARA_48;
    emit_record_entries(ultimo, p, out);
    ++hechas;
    std::uint32_t siguiente = le32(b + pos + 4);
    if (siguiente == 0) break;
    pos += siguiente;
  }
  return {hechas, ultimo};
}

// Reduces a stream identifier to its bare name: "::$DATA" becomes empty, the main data, and
// ":WofCompressedData:$DATA" becomes "WofCompressedData".
std::string nombre_de_flujo(const std::uint8_t* p, std::size_t unidades) {
  std::string s = utf16le_to_utf8(p, unidades);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ':') ++i;
  s.erase(0, i);
  while (s.size() >= 5 && s.compare(s.size() - 5, 5, "$DATA") == 0) s.resize(s.size() - 5);
  while (!s.empty() && s.back() == ':') s.pop_back();
  return s;
}

bool igual_sin_caso(const std::string& a, const char* b) { return lib::ascii_equal_ignore_case(a, b); }

}  // namespace

Leido<std::unique_ptr<VolumeReader>> map_volume_to_physical_disk(win::Dispositivo& volume) {
  std::uint8_t r[256] = {};
  win::DWORD n = 0;
  if (auto e = volume.DeviceIoControl(win::kIoctlVolumeGetVolumeDiskExtents, nullptr, 0, r, sizeof r, n);
      e != win::kErrorSuccess) {
    return TableReadError::from_io(io_error_from_code(e));
  }
  // The answer needs 8 bytes of header and 24 for one extent. Only a single extent can be
  // expressed as one base and length, so a volume in several pieces is refused.
  if (n < 32 || le32(r) != 1) return fallo_texto("volumen repartido en varios discos");
  std::uint32_t disco = le32(r + 8);
  std::uint64_t inicio = le64(r + 16), largo = le64(r + 24);
  auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive" + std::to_string(disco), win::kGenericRead,
                                         win::kFileShareRead | win::kFileShareWrite, win::kFileFlagNoBuffering);
  if (!h) return TableReadError::from_io(io_error_from_code(h.error()));
  auto lector = std::make_unique<VolumeReader>(std::move(*h), inicio, largo);
  // The disk is opened without buffering, which demands aligned memory, offsets and lengths, hence
  // an aligned buffer and a full 4096 bytes for a short check.
  AlignedBuffer arranque(4096);
  if (auto e = read_volume_at(*lector, 0, arranque.data(), 4096)) return TableReadError::from_io(std::move(*e));
  // The NTFS signature sits at byte 3 of the boot sector. Finding it shows that the mapping lands
  // on the volume's start and that the disk holds it in readable form.
  if (std::memcmp(arranque.data() + 3, "NTFS    ", 8) != 0) {
    return fallo_texto("en el disco físico no está el arranque NTFS (¿cifrado?)");
  }
  return lector;
}

// Fills p from one entry whose inner offsets count from e. Each offset is checked against the n
// bytes available before it is followed, and an offset of 0 means that the part is absent.
void decode_layout_entry(const std::uint8_t* e, std::size_t n, PartialRecord& p) {
  p = PartialRecord{};
  p.attributes = le32(e + 12);
  // Taken from the entry's own attributes, before the extra information below may replace them.
  p.directory = p.attributes & 0x10;
  std::size_t extra = le32(e + 32);
  if (extra != 0 && extra <= n && n - extra >= 40) {
    p.created = filetime_to_unix(le64(e + extra));
    p.modified = filetime_to_unix(le64(e + extra + 16));
    p.attributes = le32(e + extra + 32);
  }
  bool hay_dos = false;
  std::pair<std::uint64_t, std::string> dos;
  std::size_t pos = le32(e + 24);
  while (pos != 0 && pos <= n && n - pos >= 24) {
    const std::uint8_t* ne = e + pos;
    std::size_t bytes = le32(ne + 16);
    if (bytes <= n - pos - 24) {
      std::uint64_t padre = le64(ne + 8) & MASCARA_48;
      std::string nombre = utf16le_to_utf8(ne + 24, bytes / 2);
      // Flag 2 alone marks a short DOS name. It is held back and used only if no other name turns
      // up, so a file with "LONGFI~1.TXT" and "Long file name.txt" gives one entry, while hard
      // links give one each.
      if (le32(ne + 4) == 2) {
        if (!hay_dos) {
          hay_dos = true;
          dos = {padre, std::move(nombre)};
        }
      } else {
        p.names.emplace_back(padre, std::move(nombre));
      }
    }
    std::uint32_t sig = le32(ne);
    if (sig == 0) break;
    pos += sig;
  }
  if (p.names.empty() && hay_dos) {
    p.names.push_back(std::move(dos));
    p.dos_name_only = true;
  }
  pos = le32(e + 28);
  while (pos != 0 && pos <= n && n - pos >= 48) {
    const std::uint8_t* se = e + pos;
    // Only 0x80 ($DATA) streams matter: the unnamed one gives the file's size, and
    // WofCompressedData gives the space taken by a file compressed through WOF. Other named
    // streams add nothing.
    if (le32(se + 36) == 0x80) {
      std::size_t bytes = le32(se + 44);
      std::string nombre = bytes <= n - pos - 48 ? nombre_de_flujo(se + 48, bytes / 2) : std::string();
      if (nombre.empty()) {
        p.has_data = true;
        p.size = le64(se + 24);
        p.allocated = le64(se + 16);
      } else if (igual_sin_caso(nombre, "WofCompressedData")) {
        p.wof_allocated = le64(se + 16);
      }
    }
    std::uint32_t sig = le32(se + 4);
    if (sig == 0) break;
    pos += sig;
  }
}

Leido<Registros> enumerate_file_layout(VolumeReader& volume, const std::atomic<bool>& cancel,
                                       const ProgressCallback& progress) {
  Registros out;
  std::uint64_t estimado = 0;
  {
    std::uint8_t datos[128] = {};
    win::DWORD n = 0;
    if (volume.handle->DeviceIoControl(win::kFsctlGetNtfsVolumeData, nullptr, 0, datos, sizeof datos, n) ==
            win::kErrorSuccess &&
        n >= 64) {
      // NTFS_VOLUME_DATA_BUFFER: BytesPerFileRecordSegment at 48, MftValidDataLength at 56.
      std::uint64_t por_registro = le32(datos + 48), valido = le64(datos + 56);
      // Valid table length divided by record size estimates the record count: 1 GiB at 1024 bytes
      // gives 1,048,576. It serves progress and the reservation only, so a failed query just
      // leaves it at 0.
      if (por_registro != 0 && valido >= por_registro) {
        estimado = valido / por_registro;
        out.reserve(std::min<std::uint64_t>(estimado, 20'000'000));
      }
    }
  }
  AlignedBuffer respuesta(16u << 20);
  // The first request restarts the enumeration and later ones continue it on the same handle, so
  // the calls must run in order.
  for (bool primera = true;; primera = false) {
    if (cancel.load()) return TableReadError::cancelled();
    std::string in = entrada_layout(0, primera ? LAYOUT_FLAGS_RESTART : LAYOUT_FLAGS_CONTINUE, 0, 0, 0);
    win::DWORD n = 0;
    auto e = volume.handle->DeviceIoControl(win::kFsctlQueryFileLayout, in.data(), in.size(), respuesta.data(),
                                            respuesta.size(), n);
    if (e == win::kErrorHandleEof) break;
    if (e != win::kErrorSuccess) return TableReadError::from_io(io_error_from_code(e));
    std::size_t tam = std::min<std::size_t>(n, respuesta.size());
    auto [hechas, ultimo] = recorrer_respuesta(respuesta.data(), tam, out);
    // The last record number stands for the work done. Taking the maximum keeps done from
    // exceeding the total when the estimate is low or 0.
    if (progress) progress(ultimo, std::max(estimado, ultimo));
    if ((tam >= 4 ? le32(respuesta.data()) : 0) == 0) break;
    (void)hechas;
  }
  return out;
}

// Filters by file id (type 2) with the same reference at both ends of the range, restarting each
// time because every call is independent. Entries are appended to out even if the answer holds
// several files, so the caller must compare the count and undo them if needed.
win::Resultado<std::size_t> query_changed_records(LayoutWork& work, std::uint64_t file_reference, Registros& out) {
  std::string in = entrada_layout(1, LAYOUT_FLAGS_RESTART, 2, file_reference, file_reference);
  win::DWORD n = 0;
  auto e = work.volume->DeviceIoControl(win::kFsctlQueryFileLayout, in.data(), in.size(), work.buffer.data(),
                                        work.buffer.size(), n);
  if (e == win::kErrorHandleEof) return std::size_t(0);
  if (e != win::kErrorSuccess) return win::Resultado<std::size_t>::fallo(e);
  return recorrer_respuesta(work.buffer.data(), std::min<std::size_t>(n, work.buffer.size()), out).first;
}

}  // namespace mft
