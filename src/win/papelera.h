#pragma once
// The Recycle Bin. On Windows each drive's "$Recycle.Bin\<user SID>": an
// entry is a record "$I<name>" with its item "$R<name>" (`papelera` is that
// folder, `nombre` the part after "$I"/"$R"); the size and deletion time are
// the record's. On Linux the freedesktop trash: the home trash
// ($XDG_DATA_HOME/Trash) and each mapped drive's own trash folders
// (<folder>/.Trash/<uid>, sticky and not a link, and <folder>/.Trash-<uid>);
// an entry is an info file "<name>.trashinfo" with its "files/<name>". An
// entry belongs to the drive that holds its former path. One model for every
// caller that reads or empties the bin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/errores.h"
#include "win/resultado.h"

namespace win {

using HRESULT = std::int32_t;
inline constexpr HRESULT kSOk = 0;
inline constexpr HRESULT kEInvalidArg = static_cast<HRESULT>(0x80070057u);

struct EntradaPapelera {
  std::string papelera;     // host folder of the trash holding it
  std::string nombre;       // name below files/ and info/
  std::string original;     // former path, Windows form ("" when no drive holds it)
  char unidad = 0;          // upper-case letter of the former path, 0 when none
  std::uint64_t bytes = 0;  // apparent size of files/<name>, as du -sb counts it (Windows: the record's)
  std::int64_t fecha = 0;   // DeletionDate (local time) as Unix seconds, 0 when missing or bad
                            // (Windows: the record's UTC deletion time)
};

// Every entry of every trash of this user, in no fixed order. Unreadable
// trash folders and info files without a file contribute nothing.
std::vector<EntradaPapelera> list_trash_entries();

// The info files of every trash whose item is not in files/ (a send or a
// put-back cut off between its two steps): what list_trash_entries leaves
// out, each with the fields an entry has (`bytes` 0).
std::vector<EntradaPapelera> list_trash_info_without_item();
// Deletes one of those while its item is still missing and its info file
// still names the same former path and DeletionDate (ERROR_FILE_NOT_FOUND
// otherwise, ERROR_ALREADY_EXISTS when the item is there now).
CodigoError remove_trash_info_without_item(const EntradaPapelera& entrada);

// Puts entries of list_trash_entries back at their former paths, in order,
// each by a rename that never replaces. Before moving anything it fails when
// two entries share a former path (ERROR_INVALID_PARAMETER) or a former path
// exists (ERROR_ALREADY_EXISTS). Each goes back beneath its former folder,
// reached from its drive's folder without following links. It stops at the
// first failure: a former folder that is gone (ERROR_PATH_NOT_FOUND, never
// created), one reached through a link (ERROR_STOPPED_ON_SYMLINK), an entry no
// longer in its trash or whose info file now names another path
// (ERROR_FILE_NOT_FOUND); the entries before it stay restored.
CodigoError restore_from_recycle_bin(const std::vector<EntradaPapelera>& entradas);

// The path is a Recycle Bin folder or lies inside one: a "$Recycle.Bin"
// component, and on Linux the trash folders the bin is kept in (the home
// trash, a drive's .Trash-<uid> or .Trash), which listings show as
// "$Recycle.Bin".
bool is_recycle_bin_path(std::string_view ruta);

// SHQUERYRBINFO: cbSize must be 24.
struct SHQUERYRBINFO {
  DWORD cbSize = 24;
  std::int64_t i64Size = 0;
  std::int64_t i64NumItems = 0;
};
// The bin of the drive of `raiz` ("D:\", "D:", or a path on D:); an empty
// root sums every drive. E_INVALIDARG for a wrong size or a root without a
// drive letter. On Windows the system's answer, unless QUORVANE_UNIDADES
// names a map: then, as on Linux, the sum of the entries listed here.
HRESULT SHQueryRecycleBinW(std::string_view raiz, SHQUERYRBINFO& info);

// SHEmptyRecycleBinW flags; the layer never shows a prompt or plays a sound.
inline constexpr DWORD kSherbNoConfirmation = 0x1;
inline constexpr DWORD kSherbNoProgressUi = 0x2;
inline constexpr DWORD kSherbNoSound = 0x4;
// What Windows answers when the bin holds nothing.
inline constexpr HRESULT kEUnexpected = static_cast<HRESULT>(0x8000FFFFu);
// Deletes for good every entry of the drive of `raiz` (as SHQueryRecycleBinW
// reads it; an empty root means every drive). E_UNEXPECTED when there was
// nothing to empty, E_INVALIDARG for a root without a drive letter, else the
// first failed delete as an HRESULT (the entries after it are still tried).
// On Windows the system empties it, unless QUORVANE_UNIDADES names a map.
HRESULT SHEmptyRecycleBinW(std::string_view raiz, DWORD flags);

namespace interno {
// Layer only. One "$I" record of Windows' bin, little-endian: the version
// (8 bytes), the item's size (8), its deletion time as a FILETIME (8), then
// in version 1 the former path in a field of 260 UTF-16 units, NUL-ended, or
// in version 2 the path's length in units with its NUL (4) and the path.
struct RegistroPapelera {
  std::uint64_t bytes = 0;
  std::uint64_t borrado = 0;  // FILETIME, UTC
  std::string ruta;           // UTF-8
};
// Nothing for another version, a wrong length or a path without its NUL.
std::optional<RegistroPapelera> parse_recycle_bin_info(std::string_view datos);
// The entries of list_trash_entries on drive `letra` ('\0': every drive),
// summed into `info`.
void sum_listed_entries(char letra, SHQUERYRBINFO& info);
// A Win32 error as its HRESULT (HRESULT_FROM_WIN32).
HRESULT hresult_from_error(DWORD codigo);
}  // namespace interno

}  // namespace win
