#pragma once
// Taking one folder out of the Google Drive backup: which folders may go,
// where on another drive they go ("Quorvane - movido"), the junction left at
// the old place, and which folders are a half-done copy that may be thrown
// away. Nothing here runs the move itself (mudanza's engine does).
#include <optional>
#include <string>
#include <string_view>

namespace respaldo_drive {

inline constexpr std::string_view kCarpetaMovido = "Quorvane - movido";
// The "(k)" numbers tried for a free name stop here.
inline constexpr int kUltimoNumeroLibre = 9999;

// The folder's plain canonical path, or the refusal in the user's language.
struct FolderCheck {
  std::string ruta;
  std::string rechazo;  // empty when the folder may be moved
};
FolderCheck is_movable_backed_up_folder(std::string_view ruta);

// "d", "D:", "D:\" name drive D: the upper-case letter; nothing otherwise.
std::optional<std::string> destination_drive_letter(std::string_view texto);
// "Elige un disco de destino." in the user's language.
std::string destination_drive_refusal();

struct MoveDestination {
  std::string destino;
  bool a_medias = false;
  // A whole copy whose originals were still being deleted when its run
  // stopped (the marker goes first): resumed with each file compared by
  // content, as the folder carries no mark of whose it is.
  bool terminada = false;
};
// Where `fuente` (plain canonical) goes on drive `letra`: its own unfinished
// copy when one waits in "Quorvane - movido" (by its marker, one cut short
// too, or else a copy holding every file still at the source), else the first
// free name; nothing when every name up to "(9999)" is taken.
std::optional<MoveDestination> plan_drive_move_destination(std::string_view fuente, std::string_view letra);
// "No queda un nombre libre en {carpeta}." for drive `letra`.
std::string no_free_name_refusal(std::string_view letra);

// A drive, its root, "Quorvane - movido" in any ASCII case, one folder name;
// no "." or ".." anywhere.
bool is_moved_folder_path(std::string_view ruta);

// The junction at `antes` that opens `movida`; nothing, or the error text.
std::optional<std::string> link_old_place(std::string_view antes, std::string_view movida);

// Nothing when `destino` is a half-done copy that may be deleted, else the
// refusal: not such a copy, or one whose original is missing or empty (the
// copy may then be the only one left).
std::optional<std::string> check_discardable_copy(std::string_view destino);

// Google Drive backs up drive `letra`'s "Quorvane - movido" (or a folder
// above it): a move there would free nothing in the account.
bool backup_covers_drive(std::string_view letra);

// The path's last name as text (invalid text as U+FFFD); empty when it has none.
std::string last_path_name(std::string_view ruta);

// The first line of the marker in `carpeta`, trimmed, when it is valid text.
std::optional<std::string> marker_source(std::string_view carpeta);

}  // namespace respaldo_drive
