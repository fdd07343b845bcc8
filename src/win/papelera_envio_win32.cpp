// Sending to the Recycle Bin through the shell: one silent SHFileOperationW
// with undo allowed per item, in order, each checked first to be the object
// that was reached.
#include "win/bajo_raiz.h"
#include "win/interno_win32.h"
#include "win/papelera.h"
#include "win/papelera_envio.h"
// After windows.h.
#include <shellapi.h>

namespace win {
namespace {

DWORD enviar_uno(const ItemAbierto& item) {
  // Still the object reached under its name; nothing of the bin goes into it again.
  Visto visto;
  visto.admite_enlace = true;
  visto.clase = item.clase();
  visto.identidad = item.identidad();
  auto ahora = item.padre().item(item.nombre(), visto);
  if (!ahora) return ahora.error();
  const std::string ruta = item.ruta();
  if (is_recycle_bin_path(ruta)) return kErrorAccessDenied;
  // Where the drive keeps no bin the shell deletes for good, silently: refused
  // here instead (Wine without its trash folder does the same).
  SHQUERYRBINFO q;
  if (SHQueryRecycleBinW(ruta.substr(0, 3), q) != kSOk) return kErrorNotSupported;
  // The shell takes no "\\?\" form: the plain path, the drive map's folder for a mapped letter.
  auto larga = w32::ruta_larga(ruta);
  if (!larga) return kErrorPathNotFound;
  const std::wstring desde = w32::ancho(w32::sin_prefijo(*larga)) + L'\0';  // double-NUL list of one
  ::SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = desde.c_str();
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_NOCONFIRMMKDIR;
  const int r = ::SHFileOperationW(&op);
  if (r != 0) return static_cast<DWORD>(r);
  return op.fAnyOperationsAborted ? kErrorCancelled : kErrorSuccess;
}

DWORD enviar(const std::vector<ItemAbierto>& items, DWORD fallo) {
  for (const auto& it : items)
    if (const DWORD c = enviar_uno(it)) return c;
  return fallo;
}

}  // namespace

namespace interno {
DWORD send_reached_items(const std::vector<ItemAbierto>& items, DWORD fallo) { return enviar(items, fallo); }
}  // namespace interno

}  // namespace win
