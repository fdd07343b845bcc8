#pragma once
// What each side of win/discos_fisicos.h gives the shared steps: the facts of
// a backing, the machine's own disks, and the configuration manager's answers
// for the listed disks that the system itself does not know (image files).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/discos_fisicos.h"

namespace win::interno {

// Facts of a backing the file or the drive map names: an image file by its
// size, a device by what the system says of it. Sets d.respaldo to `ruta`.
void facts_of_backing(const std::string& ruta, DiscoFisico& d);

// One name per backing, so two spellings of the same one compare equal.
std::string backing_real_name(const std::string& ruta);

// This machine's own disks that the list takes beside the map's and the
// file's, in order. `numero_fijo`: the system numbers it (kept when free).
struct DiscoDelSistema {
  DiscoFisico disco;
  bool numero_fijo = false;
};
std::vector<DiscoDelSistema> system_disks();

// DISK_PERFORMANCE of a listed disk's backing, when the system counts for it.
std::optional<std::string> disk_performance_of_backing(const std::string& respaldo);

// STORAGE_BUS_TYPE's name as the disk list spells it ("NVMe", "SATA", ...); "" unknown.
std::string bus_type_name(std::uint32_t tipo);

// A live disk of the system opened as `numero` of the list, which may number
// it otherwise (a drive map file's own numbering): its device-number answer
// carries the list's number. Windows only.
std::unique_ptr<Dispositivo> live_drive_device(std::unique_ptr<Dispositivo> dentro, std::uint32_t numero,
                                               std::uint32_t numero_del_sistema);

// The whole bytes of a small file of a host path (the pages, their error
// table); nothing when it cannot be read.
std::optional<std::string> read_small_host_file(const std::string& ruta);

// The configuration manager over the listed disks that `incluir` keeps: one
// interface per disk ("\\?\storage#disk#quorvane_N#{...}"), its instance id,
// and two devnodes per disk from `primer_nodo` (the disk, then its controller).
using FiltroDiscos = std::function<bool(const DiscoFisico&)>;
struct GestorEmulado {
  FiltroDiscos incluir;
  DevInst primer_nodo = 2;

  std::u16string interfaces() const;
  // Whether `interfaz` or `instancia` names one of its disks.
  bool owns_interface(std::u16string_view interfaz) const;
  bool owns_node(DevInst nodo) const;
  DWORD interface_property(std::u16string_view interfaz, const DevPropKey& clave, DWORD& tipo, void* buffer,
                           std::uint32_t& tam) const;
  DWORD locate(DevInst& nodo, std::u16string_view instancia) const;
  DWORD parent(DevInst& padre, DevInst nodo) const;
  DWORD node_property(DevInst nodo, const DevPropKey& clave, DWORD& tipo, void* buffer, std::uint32_t& tam) const;
};

}  // namespace win::interno
