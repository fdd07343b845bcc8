#include "win/volumen.h"

#include <cstring>
#include <fstream>

#include "win/costuras.h"
#include "win/usn.h"
#include "win/volumen_interno.h"
#include "win/volumen_ntfs.h"

namespace win {

namespace interno {

namespace {

CodigoError copiar(const std::string& r, void* salida, std::size_t tam, DWORD& devueltos) {
  if (tam < r.size()) return kErrorInsufficientBuffer;
  std::memcpy(salida, r.data(), r.size());
  devueltos = DWORD(r.size());
  return kErrorSuccess;
}

}  // namespace

bool ControlesDeImagen::handles(DWORD codigo) {
  return codigo == kFsctlQueryUsnJournal || codigo == kFsctlReadUsnJournal || codigo == kFsctlGetNtfsVolumeData ||
         codigo == kFsctlQueryFileLayout;
}

CodigoError ControlesDeImagen::answer(int fd, const std::string& volumen, DWORD codigo, const void* entrada,
                                      std::size_t tam_entrada, void* salida, std::size_t tam, DWORD& devueltos) {
  devueltos = 0;
  if (codigo == kFsctlQueryUsnJournal || codigo == kFsctlReadUsnJournal)
    return diario(fd, volumen, codigo, entrada, tam_entrada, salida, tam, devueltos);
  return ntfs(fd, codigo, entrada, tam_entrada, salida, tam, devueltos);
}

// The volume's change journal: its own $Extend\$UsnJrnl when it has one;
// else a file beside its image, loaded once per handle, as a batch read
// sees one journal.
CodigoError ControlesDeImagen::diario(int fd, const std::string& volumen, DWORD codigo, const void* entrada,
                                      std::size_t tam_entrada, void* salida, std::size_t tam, DWORD& devueltos) {
  if (!diario_) {
    if (auto img = ImagenNtfs::open(fd)) {
      auto d = img->usn_journal();
      if (d) {
        if (codigo == kFsctlQueryUsnJournal) return copiar(encode_usn_journal_data(*d), salida, tam, devueltos);
        return img->read_usn_journal(entrada, tam_entrada, salida, tam, devueltos);
      }
      if (d.error() != kErrorJournalNotActive) return d.error();
    }
    auto d = DiarioUsn::load(usn_journal_path(volumen));
    if (!d) return d.error();
    diario_ = std::move(*d);
  }
  if (codigo == kFsctlQueryUsnJournal) return copiar(encode_usn_journal_data(diario_->data()), salida, tam, devueltos);
  return diario_->read(entrada, tam_entrada, salida, tam, devueltos);
}

// What NTFS answers, read from the image itself at each call.
CodigoError ControlesDeImagen::ntfs(int fd, DWORD codigo, const void* entrada, std::size_t tam_entrada, void* salida,
                                    std::size_t tam, DWORD& devueltos) {
  if (!imagen_ || !imagen_->still_the_same()) {
    imagen_.reset();
    auto abierta = ImagenNtfs::open(fd);
    if (!abierta) return abierta.error();
    imagen_ = std::move(*abierta);
  }
  const ImagenNtfs* img = &*imagen_;
  if (codigo == kFsctlGetNtfsVolumeData) return copiar(img->volume_data(), salida, tam, devueltos);
  // QUERY_FILE_LAYOUT_INPUT: count, flags, filter type, reserved, one filter slot.
  const auto* in = static_cast<const std::uint8_t*>(entrada);
  auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | in[at + i];
    return v;
  };
  if (!in || tam_entrada < 32) return kErrorInvalidParameter;
  if (le(8, 4) == 0 && le(0, 4) == 0) {
    // Every file in record order; NTFS goes on where the last call stopped.
    if (le(4, 4) & 1) cursor_layout_ = 0;
    auto r = img->file_layout_from(cursor_layout_, tam);
    if (!r) return r.error();
    return copiar(*r, salida, tam, devueltos);
  }
  // Otherwise only the one-file query by file id (FILE_LAYOUT_FILTER_TYPE_FILEID).
  if (le(0, 4) != 1 || le(8, 4) != 2 || le(16, 8) != le(24, 8)) return kErrorInvalidFunction;
  auto r = img->file_layout(le(16, 8));
  if (!r) return r.error();
  return copiar(*r, salida, tam, devueltos);
}

std::optional<std::string> file_system_of_boot_sector(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  char b[96] = {};
  if (!f.read(b, sizeof b)) return std::nullopt;
  if (std::memcmp(b + 3, "NTFS    ", 8) == 0) return "NTFS";
  if (std::memcmp(b + 3, "EXFAT   ", 8) == 0) return "exFAT";
  if (std::memcmp(b + 82, "FAT32   ", 8) == 0) return "FAT32";
  return std::nullopt;
}

}  // namespace interno

std::string encode_volume_disk_extents(const std::vector<DiskExtent>& extents) {
  std::string r;
  auto put = [&](std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) r.push_back(char(v >> (8 * i)));
  };
  put(extents.size(), 4);
  put(0, 4);
  for (const auto& e : extents) {
    put(e.disk_number, 4);
    put(0, 4);
    put(e.starting_offset, 8);
    put(e.extent_length, 8);
  }
  return r;
}

Resultado<std::unique_ptr<Dispositivo>> Dispositivo::CreateFileW(std::string_view nombre, DWORD acceso, DWORD,
                                                                 DWORD flags) {
  auto r = interno::open_device(nombre, acceso, flags);
  if (auto gancho = interno::device_hook()) return gancho(nombre, std::move(r));
  return r;
}

CodigoError DispositivoConFallos::SetFilePointerEx(std::uint64_t desde) {
  CodigoError e = DispositivoEnvoltorio::SetFilePointerEx(desde);
  if (e == kErrorSuccess) posicion_ = desde;
  return e;
}

Resultado<std::size_t> DispositivoConFallos::ReadFile(void* datos, std::size_t tam) {
  lecturas.push_back(tam);
  if (al_leer) al_leer(posicion_, tam);
  if (tam > tope_transferencia) return Resultado<std::size_t>::fallo(codigo_tope);
  for (const auto& f : fallos) {
    if (posicion_ < f.hasta && posicion_ + tam > f.desde) return Resultado<std::size_t>::fallo(f.codigo);
  }
  auto r = DispositivoEnvoltorio::ReadFile(datos, tam);
  if (r) posicion_ += *r;
  return r;
}

CodigoError DispositivoConFallos::DeviceIoControl(DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                                                  DWORD& devueltos) {
  ++ioctls_hechos;
  for (const auto& [c, respuesta] : ioctls) {
    if (c != codigo) continue;
    devueltos = 0;
    if (respuesta.estado != kErrorSuccess) return respuesta.estado;
    if (ts < respuesta.datos.size()) return kErrorMoreData;
    std::memcpy(s, respuesta.datos.data(), respuesta.datos.size());
    devueltos = DWORD(respuesta.datos.size());
    return kErrorSuccess;
  }
  return DispositivoEnvoltorio::DeviceIoControl(codigo, e, te, s, ts, devueltos);
}

}  // namespace win
