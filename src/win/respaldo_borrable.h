#pragma once
// Whether the stand-in disk tool may overwrite a disk's backing. Only test
// disks qualify: an image file, or a loop device over one, named in an
// explicit QUORVANE_DISCOS, neither mounted nor held by another device. A
// disk of the default list (this machine's own) never does.
#include <cstdint>
#include <string>

namespace win {

struct HechosRespaldo {
  bool existe = false;
  bool archivo_regular = false;
  bool dispositivo_de_bloque = false;
  bool lazo = false;               // a loop device
  bool lazo_sobre_archivo = false; // ... whose backing is a regular file
  bool montado = false;            // it, a partition of it, or a loop over it is mounted
  bool con_titulares = false;      // /sys/block/*/holders names it or a partition of it
  bool en_lista_explicita = false; // QUORVANE_DISCOS names it for this number
};

// The facts of disk `numero`'s backing on this machine.
HechosRespaldo backing_facts(std::uint32_t numero, const std::string& respaldo);

// Empty when the backing may be overwritten, else why not (one line).
std::string backing_refusal(const HechosRespaldo& h);

}  // namespace win
