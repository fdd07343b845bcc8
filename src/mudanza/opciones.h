#pragma once
// What can be passed off one physical disk to a new drive: the user's shell
// folders on it and every other top-level folder of its non-system drives,
// measured without following links. Changes nothing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/carpetas_shell.h"
#include "plataforma/disco.h"
#include "salud/disco_fisico.h"

namespace mudanza {

struct MovableFolder {
  std::string ruta;
  std::string nombre;  // a user folder's display name by language, else its own
  std::string tipo;    // "usuario" or "carpeta"
  std::uint64_t bytes = 0;
  std::uint64_t archivos = 0;
  std::uint64_t en_la_nube = 0;
  bool solo_copiar = false;  // in a program-data or cloud folder
  bool operator==(const MovableFolder&) const = default;
};

struct NewDiskMoveOptions {
  std::vector<MovableFolder> carpetas;  // user folders, then the others largest first
  bool es_sistema = false;
  std::vector<std::string> unidades;  // letters of the disk's drives
};

struct FolderMeasure {
  std::uint64_t bytes = 0;
  std::uint64_t archivos = 0;
  std::uint64_t en_la_nube = 0;  // files only in the cloud: not counted above
};

// Every file below, by the listing's sizes; links passed over; subfolders
// measured side by side.
FolderMeasure measure_folder_for_move(std::string_view carpeta);

// Top-level names never offered (lower case, whole name), besides names
// beginning with "$" or ".".
bool is_never_offered_name(std::string_view nombre);

NewDiskMoveOptions new_disk_move_options(std::uint32_t numero, const std::vector<salud::PhysicalDisk>& discos,
                                         const std::vector<plataforma::Disco>& unidades,
                                         const std::vector<plataforma::UserShellFolder>& carpetas_usuario);

}  // namespace mudanza
