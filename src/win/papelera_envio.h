#pragma once
// Sending to the Recycle Bin: SHFileOperationW with FO_DELETE and
// FOF_ALLOWUNDO. On Windows the shell's own, silent, one item per call in
// order, each checked first to be the object reached (what the shell does
// when a drive keeps no bin or an item exceeds its room is the shell's: the
// caller checks the bin's capacity first). On Linux over the freedesktop
// trash that win/papelera.h reads:
// each item goes to the trash of its own file system (the home trash when it
// shares it, else <mount top>/.Trash/<uid> or <mount top>/.Trash-<uid>). The
// info files of a call are created exclusively and flushed first (one flush
// per file system), then the items are renamed without replacing into files/.
// Never a copy across file systems, so an interrupted send leaves each item
// either in place or in the trash with its info file.
#include <cstdint>
#include <string>
#include <vector>

#include "win/errores.h"

namespace win {

inline constexpr std::uint32_t kFoDelete = 0x3;
inline constexpr std::uint32_t kFofSilent = 0x4;
inline constexpr std::uint32_t kFofNoConfirmation = 0x10;
inline constexpr std::uint32_t kFofAllowUndo = 0x40;
inline constexpr std::uint32_t kFofNoErrorUi = 0x400;

struct SHFILEOPSTRUCTW {
  std::uint32_t wFunc = kFoDelete;
  std::vector<std::string> pFrom;  // Windows paths (the double-null list)
  std::uint32_t fFlags = 0;
  bool fAnyOperationsAborted = false;  // out: stopped before the end
};

// 0 when every item went to the trash; else the code of the first item that
// did not, and the ones after it are left where they are (those before it stay
// sent). Only FO_DELETE with FOF_ALLOWUNDO: deleting for good is not done here.
int SHFileOperationW(SHFILEOPSTRUCTW& op);

class ItemAbierto;
// The same send for items already reached for acting (bajo_raiz.h): each is
// renamed from its held parent into the trash's held files/ folder, and put
// back when the name held another object by the time of the rename.
int send_items_to_recycle_bin(const std::vector<ItemAbierto>& items);

namespace interno {
// Layer only, each system's own send (papelera_envio_posix.cpp,
// papelera_envio_win32.cpp): the items in order, stopping at the first that
// does not go; `fallo` when they all went.
DWORD send_reached_items(const std::vector<ItemAbierto>& items, DWORD fallo);
}  // namespace interno

}  // namespace win
