#pragma once
// Raw volume and disk devices in the shape of CreateFileW on "\\.\X:" or
// "\\.\PhysicalDriveN" with SetFilePointerEx, ReadFile and DeviceIoControl.
// A volume is the drive map's "volumen" (an image file or block device), a
// physical drive one disk of the disk list (discos_fisicos.h).
// Always read-only. With FILE_FLAG_NO_BUFFERING, positions, lengths and
// buffers must be multiples of the sector size (512), as Windows demands;
// otherwise the read fails with ERROR_INVALID_PARAMETER.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/archivos.h"
#include "win/resultado.h"

namespace win {

inline constexpr DWORD kFileShareRead = 0x1;
inline constexpr DWORD kFileShareWrite = 0x2;

inline constexpr DWORD kFsctlGetNtfsVolumeData = 0x00090064;
inline constexpr DWORD kFsctlQueryFileLayout = 0x00090277;
inline constexpr DWORD kIoctlVolumeGetVolumeDiskExtents = 0x00560000;

// VOLUME_DISK_EXTENTS as the ioctl writes it: a 32-bit count, 4 bytes of
// padding, then 24-byte DISK_EXTENTs {DiskNumber u32, pad, StartingOffset i64,
// ExtentLength i64}.
struct DiskExtent {
  std::uint32_t disk_number = 0;
  std::uint64_t starting_offset = 0;
  std::uint64_t extent_length = 0;
};
std::string encode_volume_disk_extents(const std::vector<DiskExtent>& extents);

// An open device HANDLE. Abstract so that tests can wrap the real one
// (DispositivoEnvoltorio) and fail chosen calls.
class Dispositivo {
 public:
  virtual ~Dispositivo() = default;
  virtual CodigoError SetFilePointerEx(std::uint64_t desde_inicio) = 0;  // FILE_BEGIN
  // 0 bytes at the end of the device.
  virtual Resultado<std::size_t> ReadFile(void* datos, std::size_t tam) = 0;
  // The answer's length in `devueltos`; ERROR_MORE_DATA/ERROR_INSUFFICIENT_BUFFER
  // when `salida` is too small.
  virtual CodigoError DeviceIoControl(DWORD codigo, const void* entrada, std::size_t tam_entrada, void* salida,
                                      std::size_t tam_salida, DWORD& devueltos) = 0;

  // CreateFileW on a device name; GENERIC_READ only on a volume, also
  // GENERIC_WRITE on a physical drive (for its queries); anything else is
  // ERROR_ACCESS_DENIED, these devices are never written. A host EACCES or
  // EPERM is ERROR_ACCESS_DENIED; an unknown device ERROR_FILE_NOT_FOUND.
  static Resultado<std::unique_ptr<Dispositivo>> CreateFileW(std::string_view nombre, DWORD acceso, DWORD compartir,
                                                             DWORD flags);
};

// Forwards every call to the device it wraps (override one to inject a fault).
class DispositivoEnvoltorio : public Dispositivo {
 public:
  explicit DispositivoEnvoltorio(std::unique_ptr<Dispositivo> dentro) : dentro_(std::move(dentro)) {}
  CodigoError SetFilePointerEx(std::uint64_t desde) override { return dentro_->SetFilePointerEx(desde); }
  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam) override { return dentro_->ReadFile(datos, tam); }
  CodigoError DeviceIoControl(DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                              DWORD& devueltos) override {
    return dentro_->DeviceIoControl(codigo, e, te, s, ts, devueltos);
  }
  Dispositivo& dentro() { return *dentro_; }

 private:
  std::unique_ptr<Dispositivo> dentro_;
};

// A wrapper with the faults drivers show: refusing transfers above a size
// (ERROR_INVALID_PARAMETER and friends), failing reads that touch a byte
// range, a fixed answer for an ioctl, and a count of the calls made.
class DispositivoConFallos : public DispositivoEnvoltorio {
 public:
  using DispositivoEnvoltorio::DispositivoEnvoltorio;

  struct FalloLectura {
    std::uint64_t desde = 0, hasta = 0;  // device byte range [desde, hasta)
    DWORD codigo = kErrorCrc;
  };
  struct RespuestaIoctl {
    DWORD estado = kErrorSuccess;
    std::string datos;
  };

  std::size_t tope_transferencia = SIZE_MAX;  // larger ReadFile calls fail with codigo_tope
  DWORD codigo_tope = kErrorInvalidParameter;
  std::vector<FalloLectura> fallos;
  std::vector<std::pair<DWORD, RespuestaIoctl>> ioctls;                  // by control code
  std::function<void(std::uint64_t posicion, std::size_t tam)> al_leer;  // before each ReadFile

  std::vector<std::size_t> lecturas;  // sizes asked of ReadFile, in order
  std::size_t ioctls_hechos = 0;

  CodigoError SetFilePointerEx(std::uint64_t desde) override;
  Resultado<std::size_t> ReadFile(void* datos, std::size_t tam) override;
  CodigoError DeviceIoControl(DWORD codigo, const void* e, std::size_t te, void* s, std::size_t ts,
                              DWORD& devueltos) override;

 private:
  std::uint64_t posicion_ = 0;
};

}  // namespace win

namespace win {
// The file-system name GetVolumeInformationW gives for a drive root ("C:\"):
// the drive map's "sistema", else what the volume's boot sector says (NTFS,
// FAT32, exFAT), else the host mount's type.
Resultado<std::string> volume_file_system_name(std::string_view raiz);
}  // namespace win
