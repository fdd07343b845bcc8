#pragma once
// The start screen's data: inicio (drives and cloud folders, with a
// free-space sample on the way) and subcarpetas (one level of the folder
// picker, live from the disk, sizes from the held result).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/comandos.h"
#include "plataforma/disco.h"

namespace comandos {

class Estado;

// The drive list (sampled into the free-space history before its media are
// filled in, as the sample keeps none) and the cloud roots.
comandos::Respuesta inicio(Estado& estado);

struct Subcarpeta {
  std::string nombre;
  std::string ruta;
  std::optional<std::uint64_t> tam;
  bool oculta = false;
  bool tiene_hijas = false;
};

// Lower-cased child name -> size, for a folder of the held result; nothing
// when no result is held or the folder is not in it.
using TamanosHijas = std::function<std::optional<std::map<std::string, std::uint64_t>>(std::string_view ruta)>;

// Folders directly inside `ruta` (no links, no "System Volume Information" or
// "$Recycle.Bin"), visible first, then larger first, then by lower-cased name.
// An unreadable folder gives an empty list.
std::vector<Subcarpeta> list_subfolders(std::string_view ruta, const TamanosHijas& tamanos);
// The held result's sizes of the children of `ruta`, looked up under its lock.
std::optional<std::map<std::string, std::uint64_t>> held_child_sizes(Estado& estado, std::string_view ruta);
comandos::Respuesta subcarpetas(Estado& estado, std::string_view ruta);

}  // namespace comandos
