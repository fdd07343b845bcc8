// Emptying the bin: each entry's data first, then its info file, so a failure
// half-way leaves an info file without data, which the listings skip.
#include <filesystem>
#include <system_error>

#include "win/interno.h"
#include "win/papelera.h"
#include "win/costuras.h"

namespace win {

HRESULT SHEmptyRecycleBinW(std::string_view raiz, DWORD /*flags*/) {
  const auto letra = interno::recycle_bin_root_letter(raiz);
  if (!letra) return kEInvalidArg;
  HRESULT r = kSOk;
  bool alguna = false;
  for (const auto& e : list_trash_entries()) {
    if (e.unidad == 0 || (*letra != 0 && e.unidad != *letra)) continue;
    alguna = true;
    if (e.nombre.empty() || e.nombre.find('/') != std::string::npos) continue;
    DWORD fallo = interno::injected_failure(pruebas::Operacion::borrar);
    std::error_code ec;
    if (!fallo) {
      std::filesystem::remove_all(e.papelera + "/files/" + e.nombre, ec);
      if (ec) fallo = error_from_errno(ec.value());
    }
    if (!fallo) {
      std::filesystem::remove(e.papelera + "/info/" + e.nombre + ".trashinfo", ec);
      if (ec) fallo = error_from_errno(ec.value());
    }
    if (fallo && r == kSOk) r = interno::hresult_from_error(fallo);
  }
  return alguna ? r : kEUnexpected;
}

}  // namespace win
