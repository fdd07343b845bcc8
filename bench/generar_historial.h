#pragma once
// A journal shaped like years of use: one large entry (a cleanup of 100,000
// files) and 5,000 small ones, about 50 MB as written.
#include <vector>

#include "lib/historial.h"

namespace banco {

std::vector<lib::Accion> large_journal(std::size_t items_grandes = 100000, std::size_t pequenas = 5000);

}  // namespace banco
