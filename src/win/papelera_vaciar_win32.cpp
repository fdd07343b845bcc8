// Emptying the bin: the system's own, or with a map file the records read
// here, each item first and then its record, so a failure half-way leaves a
// record without its item, which the listings skip.
#include "win/archivos.h"
#include "win/costuras.h"
#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/papelera.h"
#include "win/unidades_win32.h"
// After windows.h.
#include <shellapi.h>

namespace win {

namespace {

CodigoError borrar(const std::string& ruta) {
  auto a = GetFileAttributesW(ruta);
  if (!a) return a.error();
  // A folder goes with everything in it; a link as itself, never its target.
  if ((*a & kFileAttributeDirectory) && !(*a & kFileAttributeReparsePoint)) return remove_directory_all(ruta);
  if (*a & kFileAttributeDirectory) return RemoveDirectoryW(ruta);
  return DeleteFileW(ruta);
}

}  // namespace

HRESULT SHEmptyRecycleBinW(std::string_view raiz, DWORD /*flags*/) {
  const auto letra = interno::recycle_bin_root_letter(raiz);
  if (!letra) return kEInvalidArg;
  if (!w32::mapa_de_archivo()) {
    // Never a prompt, a progress window or a sound, whatever the caller asked.
    const std::wstring r = *letra ? std::wstring(1, static_cast<wchar_t>(*letra)) + L":\\" : std::wstring();
    return static_cast<HRESULT>(::SHEmptyRecycleBinW(nullptr, r.empty() ? nullptr : r.c_str(),
                                                     SHERB_NOCONFIRMATION | SHERB_NOPROGRESSUI | SHERB_NOSOUND));
  }
  HRESULT r = kSOk;
  bool alguna = false;
  for (const auto& e : list_trash_entries()) {
    if (e.unidad == 0 || (*letra != 0 && e.unidad != *letra)) continue;
    alguna = true;
    if (e.nombre.empty() || e.nombre.find_first_of("\\/") != std::string::npos) continue;
    DWORD fallo = interno::injected_failure(pruebas::Operacion::borrar);
    if (!fallo) fallo = borrar(e.papelera + "\\$R" + e.nombre);
    if (!fallo) fallo = DeleteFileW(e.papelera + "\\$I" + e.nombre);
    if (fallo && r == kSOk) r = interno::hresult_from_error(fallo);
  }
  return alguna ? r : kEUnexpected;
}

}  // namespace win
