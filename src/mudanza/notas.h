#pragma once
// What is left where a folder was: a directory junction to its new place, or
// a note saying where it went.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/disco.h"

namespace mudanza {

inline constexpr std::string_view kNoSePudoCrearAcceso = "No se pudo crear el acceso: ";

// The path as text, invalid text as U+FFFD, without a leading "\\?\" (a
// "\??\" stays).
std::string plain_path_text(std::string_view ruta);

// "Copias (E:)", or "E:" without a label.
std::string drive_display_name(const plataforma::Disco& disco);

// The mount-point reparse data for a folder text such as "E:\Fotos":
// substitute "\??\E:\Fotos\", print name "E:\Fotos".
std::string junction_reparse_data(std::string_view destino);

// A new junction at `enlace` opening the existing local folder `destino`;
// nothing on success, else a Spanish message. Nothing stays on failure.
std::optional<std::string> make_junction(std::string_view enlace, std::string_view destino);

// The note beside an archived folder ("<name> (archivada en E).txt"), made
// only when no file has that name; its path, or nothing (never an error).
std::optional<std::string> write_archive_note(std::string_view antes, std::string_view archivada,
                                              const plataforma::Disco& disco, std::uint64_t archivos,
                                              std::uint64_t bytes);

// Helpers shared with the engine and tested on their own.
// The drive mark of a note's name: "E:\" gives "E"; characters no file name
// may hold become "-".
std::string note_drive_mark(std::string_view letra);
// bytes / 2^30 with one decimal, point as separator: 1,610,612,736 -> "1.5".
std::string gigabytes_one_decimal(std::uint64_t bytes);

}  // namespace mudanza
