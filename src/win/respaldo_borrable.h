#pragma once
// Whether the stand-in disk tool may overwrite a disk's backing. Only test
// disks qualify: an image file, or a loop device over one, named in an
// explicit QUORVANE_DISCOS, that nothing on this machine uses. A disk of the
// default list (this machine's own) never does.
//
// The backing is told by what it is, not by how it is spelled: it is opened
// once without following a link, and that descriptor's device and inode (a
// block device's number, a loop device's backing file) are compared with
// every mount source, every loop device's backing, /proc/swaps, the devices
// behind the drive map's letters and those of the program's own folders.
// What this mount namespace cannot see is caught by what holds the backing:
// any loop device over its file, another process's descriptor, and an
// exclusive open (O_EXCL for a device, a write lease for a file).
#include <cstdint>
#include <string>

namespace win {

struct HechosRespaldo {
  bool existe = false;
  bool enlace = false;  // the listed path is a symbolic link
  bool archivo_regular = false;
  bool dispositivo_de_bloque = false;
  bool lazo = false;                // a loop device
  bool lazo_sobre_archivo = false;  // ... whose backing is a regular file
  bool montado = false;             // it, a partition of it, or a loop over the same file is in use
  bool con_titulares = false;       // /sys/block/*/holders names it or a partition of it
  bool en_lista_explicita = false;  // QUORVANE_DISCOS names it for this number
  bool abierto_por_otro = false;    // another process holds it, or a file behind it, open
  bool servido_por_lazo = false;    // a loop device other than itself reads the same file
  bool sin_exclusiva = false;       // the exclusive open failed (O_EXCL, or a file's write lease)
};

// The facts of disk `numero`'s backing on this machine.
HechosRespaldo backing_facts(std::uint32_t numero, const std::string& respaldo);
// The same, of a descriptor already open on `respaldo` (the one the erase
// writes through; a block device's opened with O_EXCL).
HechosRespaldo backing_facts_of(int fd, std::uint32_t numero, const std::string& respaldo);

// Empty when the backing may be overwritten, else why not (one line).
std::string backing_refusal(const HechosRespaldo& h);

// Get-Disk's UniqueId of a backing: made from what it is (device and inode,
// a block device's number and a loop device's backing file), so a renumbered
// disk keeps it and another file put in its place does not. Empty when the
// backing cannot be looked at.
std::string backing_unique_id(const std::string& respaldo);
std::string backing_unique_id_of(int fd);

}  // namespace win
