#pragma once
// `tam_papelera`: how much the Recycle Bins of all drives hold, for the
// confirmation before emptying them. Never fails: a failed query reads as an
// empty bin.
#include <cstdint>
#include <utility>

#include "lib/comandos.h"
#include "win/papelera.h"

namespace comandos {

// [bytes, items] from one query's status and answer; a failed query gives
// [0, 0] and a value below 1 (the answer is signed) gives 0.
std::pair<std::uint64_t, std::uint64_t> recycle_bin_totals(win::HRESULT estado, const win::SHQUERYRBINFO& info);

Respuesta tam_papelera();

}  // namespace comandos
