// The progress record: creation sizes, phases and counters.
#include <gtest/gtest.h>

#include "escaneo/progreso.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace escaneo {
namespace {

// Checks a progress record at two moments: just created, and while a scan moves from phase to
// phase. Creation turns the numbers of roots, folder rules and file rules into list sizes and slot
// positions, with every flag off. Setting a phase appends its code and start time, stores the new
// total and sets the done count back to 0. The second test drives the clock by hand, so intervals
// come out exact.
TEST(Progreso, NewRecordHasOneEntryPerRootAndRulePlusThree) {
  auto r = new_progress_record(2, 3, 4);
  EXPECT_EQ(r->root_progress.size(), 2u);
  EXPECT_EQ(r->rule_counters.size(), 10u);
  // With 3 folder rules and 4 file rules the rules fill slots 0 to 6, so the extra ones are 7 to
  // 9.
  EXPECT_EQ(r->versiones_index(), 7u);
  EXPECT_EQ(r->viejos_sistema_index(), 9u);
  EXPECT_TRUE(r->fase.copy().empty());
  EXPECT_TRUE(r->phase_starts.copy().empty());
  EXPECT_FALSE(r->cancel_requested || r->places_stop || r->results_now || r->duplicates_unfinished || r->completo);
  // An index past the list changes nothing.
  r->add_rule_match(10, 5, 1);
  r->add_rule_match(9, 5, 1);
  EXPECT_EQ(r->rule_counters[9].bytes.load(), 5u);
  auto vacio = new_progress_record(0, 0, 0);
  EXPECT_EQ(vacio->rule_counters.size(), 3u);
}

TEST(Progreso, PhasesAreAppendedWithTheClockAndResetTheCounts) {
  auto t = win::Monotono::time_point{} + std::chrono::seconds(100);
  win::set_monotonic_clock_for_test([&] { return t; });
  auto r = new_progress_record(1, 0, 0);
  set_scan_phase(*r, "cambios", 0);
  r->fase_hechos = 40;
  t += std::chrono::seconds(3);
  set_scan_phase(*r, "tabla", 7);
  // Repeating a phase code still appends an entry, which is why three are expected below.
  set_scan_phase(*r, "tabla", 9);
  // The installed clock reads the local t by reference, so it has to go before the test returns.
  win::set_monotonic_clock_for_test({});
  EXPECT_EQ(r->fase.copy(), "tabla");
  EXPECT_EQ(r->fase_hechos.load(), 0u);
  EXPECT_EQ(r->fase_total.load(), 9u);
  const auto fases = r->phase_starts.copy();
  ASSERT_EQ(fases.size(), 3u);
  EXPECT_EQ(fases[0].codigo, "cambios");
  EXPECT_EQ(fases[1].inicio - fases[0].inicio, std::chrono::seconds(3));
  EXPECT_EQ(fases[2].codigo, "tabla");
}

}  // namespace
}  // namespace escaneo
