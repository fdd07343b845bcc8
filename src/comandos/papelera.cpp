/*
 * Asks the shell for the combined size and item count of the Recycle Bins and answers with a
 * two-number JSON array, bytes first.
 */
#include "comandos/papelera.h"

namespace comandos {

std::pair<std::uint64_t, std::uint64_t> recycle_bin_totals(win::HRESULT estado, const win::SHQUERYRBINFO& info) {
  if (estado < 0) return {0, 0};  // FAILED(hr)
  // Clamped before the cast, since -1 would otherwise become 18446744073709551615.
  const auto positivo = [](std::int64_t v) { return v < 1 ? std::uint64_t{0} : static_cast<std::uint64_t>(v); };
  return {positivo(info.i64Size), positivo(info.i64NumItems)};
}

Respuesta tam_papelera() {
  win::SHQUERYRBINFO info;
  const auto estado = win::SHQueryRecycleBinW("", info);  // no root: every drive together
  const auto [bytes, cuenta] = recycle_bin_totals(estado, info);
  return Respuesta::exito(nlohmann::ordered_json::array({bytes, cuenta}));
}

}  // namespace comandos
