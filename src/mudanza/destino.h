#pragma once
// Where moved folders may go: which physical disk a path lies on, and the
// refusal of a destination that cannot take the chosen folders.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/disco.h"
#include "salud/disco_fisico.h"

namespace mudanza {

// One folder to move, as the caller knows it.
struct MoveSource {
  std::string ruta;                    // canonical, without "\\?\"
  std::string raiz;                    // its drive's root; empty when unknown
  std::optional<std::uint32_t> disco;  // its physical disk; none when unknown
};

// The disk with a partition whose letter is the path's first character
// (after any "\\?\"), ASCII case ignored; none for anything else.
std::optional<std::uint32_t> physical_disk_of_path(const std::vector<salud::PhysicalDisk>& discos,
                                                   std::string_view ruta);

// Nothing, or one refusal in the user's language: a destination that is no
// local fixed or removable drive, a source already on it, or a source on
// another partition of its physical disk (the first such source named).
std::optional<std::string> check_move_destination(const plataforma::Disco& destino,
                                                  std::optional<std::uint32_t> disco_destino,
                                                  const std::vector<MoveSource>& fuentes);

inline constexpr std::string_view kNotaMudanza = "Quorvane - dónde están tus archivos.txt";
inline constexpr std::string_view kNotaMudanzaIngles = "Quorvane - where your files are.txt";

// Finishes a moved user folder left in its place: a junction of the same
// name for each subfolder (and each folder link) now in `nueva`, and, when
// loose files went too, the note saying where they are (never over one).
// "listo", or what failed (the number of junctions that could not be made).
std::string write_moved_folder_note(std::string_view antigua, std::string_view nueva);

}  // namespace mudanza
