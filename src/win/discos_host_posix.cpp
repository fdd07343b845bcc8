#include "win/discos_host.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <limits.h>
#include <string>

#include "win/discos_fisicos.h"
#include "win/entorno.h"
#include "win/unidades.h"

namespace win {
namespace {

std::optional<bool> read_flag(const std::string& archivo) {
  std::ifstream in(archivo);
  int v = -1;
  if (!(in >> v) || (v != 0 && v != 1)) return std::nullopt;
  return v == 1;
}

// The whole disk's queue/rotational for a device number; a partition's
// sysfs folder has the disk's folder as its parent.
std::optional<bool> rotational_of_device(dev_t dev) {
  const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  char real[PATH_MAX];
  if (!::realpath(base.c_str(), real)) return std::nullopt;
  std::string carpeta = real;
  struct stat st {};
  if (::stat((carpeta + "/partition").c_str(), &st) == 0) carpeta = carpeta.substr(0, carpeta.rfind('/'));
  return read_flag(carpeta + "/queue/rotational");
}

std::optional<bool> rotational_of_path(const std::string& ruta) {
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  if (S_ISBLK(st.st_mode)) return rotational_of_device(st.st_rdev);
  return std::nullopt;
}

}  // namespace

std::optional<bool> drive_incurs_seek_penalty(char letra) {
  const Unidad* u = find_drive(letra);
  if (!u) return std::nullopt;
  // The map's word wins for every drive: tests, and virtual disks that
  // report rotation wrongly.
  if (auto marca = drive_map_rotational(letra)) return marca;
  if (u->disco && !u->disco->imagen.empty()) {
    // One answer with the disk list's seek penalty.
    if (auto d = find_physical_disk(u->disco->numero)) return d->rotacional;
    if (auto r = rotational_of_path(u->disco->imagen)) return r;
    struct stat st {};
    if (::stat(u->disco->imagen.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return false;
    return std::nullopt;
  }
  if (u->volumen) {
    if (auto r = rotational_of_path(*u->volumen)) return r;
    struct stat st {};
    if (::stat(u->volumen->c_str(), &st) == 0 && S_ISREG(st.st_mode)) return false;
  }
  struct stat st {};
  if (::stat(u->carpeta.c_str(), &st) != 0) return std::nullopt;
  // Folders of virtual file systems (tmpfs, overlay) have no block device.
  if (major(st.st_dev) == 0) return std::nullopt;
  return rotational_of_device(st.st_dev);
}

}  // namespace win
