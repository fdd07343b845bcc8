#pragma once
// The judgement of one health record: reasons, score, state, verdict in both
// languages and the remaining-life estimate of a solid-state disk.
#include <string>
#include <string_view>
#include <vector>

#include "idioma/cifras.h"
#include "salud/informe.h"

namespace salud {

// Replaces motivos, salud_pct, estado, veredicto, veredicto_en and
// vida_restante from the rest of the record; nothing else changes, so a
// second run gives the same record.
void health_verdict_texts(HealthReport& r);

using idioma::join_with_conjunction;

}  // namespace salud
