#pragma once
// The physical disks of this machine as Windows numbers them: the one list
// behind "\\.\PhysicalDriveN", the disk interfaces of the configuration
// manager and the storage queries a disk device answers.
//
// Default: each whole block device behind a mapped drive letter (in letter
// order), with its facts from sysfs, plus every drive map "disco" member.
// QUORVANE_DISCOS (a host path to a JSON array) adds or replaces entries:
//   [{"numero": 1, "respaldo": "/srv/disk.img", "modelo": "...", "serie": "...",
//     "firmware": "...", "bus": "NVMe", "medio": "SSD", "rpm": 7200,
//     "descarte": true, "sector_logico": 512, "sector_fisico": 4096,
//     "pcie": {"actual": 4, "ancho": 4, "maximo": 4, "ancho_maximo": 4},
//     "puerto_scsi": 1, "paginas": "/srv/paginas", "id_unico": "...", "windows": true}]
// "puerto_scsi" is the port IOCTL_SCSI_GET_ADDRESS answers (a real SCSI or
// SATA disk has the host number of its sysfs H:C:T:L; others none).
// "respaldo" is an image file or a block device (a loop device, say).
// "paginas" names a folder of recorded pages, or a live drive ("/dev/nvme0",
// "/dev/sdb") that answers the same pages itself (paginas_vivas.h; root only).
// The folder of recorded pages may hold nvme-identify.bin, nvme-log02.bin,
// ata-identify.bin, temperatura.bin, smart-d0.bin and smart-d1.bin (the SMART
// attribute and threshold pages), predict.bin (the failure-prediction answer;
// made from smart-d0.bin when absent), smartctl.json (what `smartctl -j -a`
// said of the same drive; the stand-in reliability counters answer from it)
// and errores.json (page or query name -> Windows error code: {"nvme-log02":
// 5}; a name ending in ":consulta" fails only on a handle opened without
// GENERIC_WRITE: {"nvme-log02:consulta": 5}). Names: the page names, "smart-d0",
// "smart-d1", "predict", "temperatura", "propiedad-N", "numero", "geometria";
// "contadores" refuses the stand-in reliability counters (5: to a process
// that is not elevated).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"
#include "win/unidades.h"
#include "win/volumen.h"

namespace win {

struct EnlacePcie {
  std::uint8_t actual = 0;  // link speed code: 1 = 2.5 GT/s ... 4 = 16 GT/s
  std::uint8_t ancho = 0;   // lanes, 0 unknown
  std::optional<std::uint8_t> maximo;
  std::optional<std::uint8_t> ancho_maximo;
};

struct DiscoFisico {
  std::uint32_t numero = 0;
  std::string respaldo;  // host path of the whole disk
  std::string modelo;
  std::string serie;
  std::string firmware;
  std::string bus;                   // "NVMe", "SATA", "SCSI", "USB", ...
  std::optional<std::string> medio;  // "SSD"/"HDD" when told; Windows says "Unspecified" otherwise
  bool rotacional = false;           // seek penalty
  std::optional<std::uint32_t> rpm;
  bool descarte = false;  // TRIM
  bool extraible = false;
  std::uint64_t tamano = 0;
  std::uint32_t sector_logico = 512;
  std::uint32_t sector_fisico = 512;
  std::optional<EnlacePcie> pcie;
  std::optional<std::uint8_t> puerto_scsi;
  std::optional<std::string> paginas;  // folder of recorded pages
  // Get-Disk's UniqueId: follows the backing, not the number (by default made
  // from what the backing is: device and inode; "id_unico" in the file replaces it, "" for none).
  std::string id_unico;
  bool id_del_respaldo = false;  // id_unico is the backing's own (not given by the file)
  // Holds the running Windows (IsBoot) besides the disk behind C:.
  bool windows = false;
};

// The current list, ascending numero. Read at every call (sysfs and the file).
std::vector<DiscoFisico> physical_disks();
std::optional<DiscoFisico> find_physical_disk(std::uint32_t numero);
// Why QUORVANE_DISCOS was left out of the last list (unreadable, malformed,
// or naming another backing than the drive map's "disco" of the same
// number); empty when it was used.
std::string physical_disk_list_error();

// The disk and byte offset of a drive letter's volume, when its volume lies on
// one of the listed disks.
struct VolumenEnDisco {
  std::uint32_t numero = 0;
  std::uint64_t desplazamiento = 0;
  bool disco_entero = false;  // the file system sits on the whole device
};
std::optional<VolumenEnDisco> volume_disk_of_drive(const Unidad& u);

// Storage control codes a disk device answers.
inline constexpr DWORD kIoctlStorageQueryProperty = 0x002D1400;
inline constexpr DWORD kIoctlStorageGetDeviceNumber = 0x002D1080;
inline constexpr DWORD kIoctlDiskGetDriveGeometryEx = 0x000700A0;
// SCSI_ADDRESS out: Length (u32, 8), PortNumber, PathId, TargetId, Lun (u8
// each). ERROR_INVALID_FUNCTION from a disk on no SCSI port.
inline constexpr DWORD kIoctlScsiGetAddress = 0x00041018;
inline constexpr std::size_t kScsiAddressSize = 8;
inline constexpr DWORD kFileDeviceDisk = 7;
// SMART READ DATA (feature 0xD0) and READ THRESHOLDS (0xD1) through the SMART
// command of the ATA register interface: SENDCMDINPARAMS in (32 bytes),
// SENDCMDOUTPARAMS out (16-byte header, then the 512-byte page). Only on a
// handle with GENERIC_WRITE in an elevated process.
inline constexpr DWORD kSmartRcvDriveData = 0x0007C088;
// STORAGE_PREDICT_FAILURE out: PredictFailure (4 bytes), 512 vendor bytes
// (for ATA drives, the attribute page without its checksum area). Any handle.
inline constexpr DWORD kIoctlStoragePredictFailure = 0x002D1100;
inline constexpr std::size_t kSmartPageSize = 512;
inline constexpr std::size_t kSendCmdInSize = 32;
inline constexpr std::size_t kSendCmdOutHeaderSize = 16;
inline constexpr std::size_t kPredictFailureSize = 516;

// The device answers of disk `d` on top of the opened backing; `acceso` is
// what the handle was opened with.
std::unique_ptr<Dispositivo> physical_drive_device(std::unique_ptr<Dispositivo> respaldo, DiscoFisico d,
                                                   DWORD acceso = 0);
// The disk number behind a device name: "\\.\PhysicalDriveN" or a disk
// interface path of CM_Get_Device_Interface_ListW.
std::optional<std::uint32_t> physical_drive_number(std::string_view nombre);

// ---- The configuration manager's view of the disks ----
struct Guid {
  std::uint32_t d1 = 0;
  std::uint16_t d2 = 0, d3 = 0;
  std::uint8_t d4[8] = {};
  bool operator==(const Guid&) const = default;
};
struct DevPropKey {
  Guid fmtid;
  std::uint32_t pid = 0;
  bool operator==(const DevPropKey&) const = default;
};
using DevInst = std::uint32_t;

inline constexpr DWORD kCrSuccess = 0x00;
inline constexpr DWORD kCrInvalidPointer = 0x03;
inline constexpr DWORD kCrNoSuchDevnode = 0x0D;
inline constexpr DWORD kCrFailure = 0x13;
inline constexpr DWORD kCrBufferSmall = 0x1A;
inline constexpr DWORD kCrNoSuchValue = 0x25;
inline constexpr DWORD kDevpropTypeUint32 = 0x07;
inline constexpr DWORD kDevpropTypeString = 0x12;

inline constexpr Guid kGuidDevinterfaceDisk{
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr DevPropKey kDevpkeyDeviceInstanceId{
    {0x78C34FC8, 0x104A, 0x4ACA, {0x9E, 0xA4, 0x52, 0x4D, 0x52, 0x99, 0x6E, 0x57}}, 256};
inline constexpr Guid kPciDevicePropertySet{
    0x3AB22E31, 0x8264, 0x4B4E, {0x9A, 0xF5, 0xA8, 0xD2, 0xD8, 0xE3, 0x3E, 0x62}};
inline constexpr DevPropKey kDevpkeyPciDeviceCurrentLinkSpeed{kPciDevicePropertySet, 9};
inline constexpr DevPropKey kDevpkeyPciDeviceCurrentLinkWidth{kPciDevicePropertySet, 10};
inline constexpr DevPropKey kDevpkeyPciDeviceMaxLinkSpeed{kPciDevicePropertySet, 11};
inline constexpr DevPropKey kDevpkeyPciDeviceMaxLinkWidth{kPciDevicePropertySet, 12};

// Length in UTF-16 units of the present interfaces of the class: a sequence
// of NUL-terminated paths ending with an empty one.
DWORD CM_Get_Device_Interface_List_SizeW(std::uint32_t& largo, const Guid& clase);
DWORD CM_Get_Device_Interface_ListW(const Guid& clase, char16_t* buffer, std::uint32_t largo);
// `tam` in bytes: what the buffer holds on the way in, what the value needs
// on the way out (kCrBufferSmall when it does not fit).
DWORD CM_Get_Device_Interface_PropertyW(std::u16string_view interfaz, const DevPropKey& clave, DWORD& tipo,
                                        void* buffer, std::uint32_t& tam);
DWORD CM_Locate_DevNodeW(DevInst& nodo, std::u16string_view instancia);
DWORD CM_Get_Parent(DevInst& padre, DevInst nodo);
DWORD CM_Get_DevNode_PropertyW(DevInst nodo, const DevPropKey& clave, DWORD& tipo, void* buffer, std::uint32_t& tam);

// "rotacional" of the letter's entry in QUORVANE_UNIDADES (as the layer's
// environment has it), when it has one; the drive map itself does not carry it.
std::optional<bool> drive_map_rotational(char letra);

}  // namespace win
