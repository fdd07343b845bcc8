// What both systems share of a send: the call's checks and each path
// reached beneath its drive before anything moves.
#include "win/papelera_envio.h"

#include "win/bajo_raiz.h"

namespace win {

int SHFileOperationW(SHFILEOPSTRUCTW& op) {
  op.fAnyOperationsAborted = false;
  if (op.wFunc != kFoDelete || !(op.fFlags & kFofAllowUndo)) return static_cast<int>(kErrorInvalidParameter);
  // Each path reached beneath its drive: a link at the item itself goes to the
  // trash as the link, a link above it stops the list there.
  std::vector<ItemAbierto> items;
  DWORD fallo = kErrorSuccess;
  for (const auto& r : op.pFrom) {
    Visto visto;
    visto.admite_enlace = true;
    auto it = open_item_beneath("", r, visto);
    if (!it) {
      fallo = it.error();
      break;
    }
    items.push_back(std::move(*it));
  }
  const DWORD c = interno::send_reached_items(items, fallo);
  op.fAnyOperationsAborted = c != kErrorSuccess;
  return static_cast<int>(c);
}

int send_items_to_recycle_bin(const std::vector<ItemAbierto>& items) {
  return static_cast<int>(interno::send_reached_items(items, kErrorSuccess));
}

}  // namespace win
