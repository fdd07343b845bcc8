#pragma once
// The group and long explanation of every built-in finding kind, and the
// English twins of those explanations that the program keeps.
#include <vector>

namespace reglas {

struct FindingKindDetail {
  const char* id;
  const char* grupo;
  const char* detalle;
};
// 19 rows in the table's fixed order (Spanish texts).
const std::vector<FindingKindDetail>& finding_kind_details();

struct FindingKindDetailEn {
  const char* id;
  const char* detalle_en;
};
// The kinds with an English twin of `detalle`; the others stay in Spanish.
const std::vector<FindingKindDetailEn>& finding_kind_details_en();

}  // namespace reglas
