/*
 * Checks the rules of a cleanup run that do not depend on what an action does: how chosen
 * positions are totalled, when a run counts as cancelled, and which runs end without a report. A
 * two-item finding goes in with a list of positions and a stop flag, and a sink collects the
 * progress for comparison.
 */
#include "limpieza/ejecutor.h"

#include <mutex>

#include <gtest/gtest.h>

namespace {

corrida::Hallazgo finding(std::string accion) {
  corrida::Hallazgo h;
  h.regla = "prueba";
  h.titulo = "Prueba";
  h.accion = std::move(accion);
  corrida::Item a, b;
  a.ruta = "C:\\a";
  a.bytes = 100;
  a.local = 40;
  b.ruta = "C:\\b";
  b.local = 500;  // bytes 0: the larger of the two counts
  h.items = {a, b};
  return h;
}

struct Informes {
  std::mutex m;
  std::vector<limpieza::ActionProgress> lista;
  limpieza::ProgressSink sink() {
    // The sink keeps a pointer to this object, so the object must outlive the run. The lock allows
    // reports from several threads.
    return [this](limpieza::ActionProgress p) {
      std::lock_guard lock(m);
      lista.push_back(std::move(p));
    };
  }
};

TEST(Ejecutor, UnknownKindGivesOneFinalReportAndNothingElse) {
  std::atomic<bool> parar{false};
  for (const char* accion : {"abrir", "", "Papelera", "papelera2", "x"}) {
    Informes inf;
    // Position 7 lies past the end: it neither counts in the total nor in the bytes.
    auto r = limpieza::run_cleanup_actions(finding(accion), {1, 7, 0}, 5, std::nullopt, false, parar, inf.sink());
    EXPECT_EQ(r.hechos, 0u) << accion;
    EXPECT_EQ(r.bytes, 0u);
    EXPECT_TRUE(r.fallidos.empty());
    EXPECT_FALSE(r.accion);
    EXPECT_FALSE(r.cancelado);
    ASSERT_EQ(inf.lista.size(), 1u) << accion;
    // Two valid positions, and 600 bytes: 100 from the first item plus 500 from the second.
    EXPECT_EQ(inf.lista[0], (limpieza::ActionProgress{2, 2, 0, 600, "", 0, ""}));
  }
}

TEST(Ejecutor, StopRaisedBeforeTheRunCancelsOnlyWhenItemsWereChosen) {
  std::atomic<bool> parar{true};
  EXPECT_TRUE(limpieza::run_cleanup_actions(finding("abrir"), {0}, 1, std::nullopt, false, parar, {}).cancelado);
  // Position 9 does not exist, so nothing was left to cancel.
  EXPECT_FALSE(limpieza::run_cleanup_actions(finding("abrir"), {9}, 1, std::nullopt, false, parar, {}).cancelado);
}

TEST(Ejecutor, MoveOrArchiveWithoutDestinationFailsEveryPathWithoutReports) {
  for (const char* accion : {"mover", "archivar"}) {
    Informes inf;
    std::atomic<bool> parar{true};
    auto r = limpieza::run_cleanup_actions(finding(accion), {1, 0}, 1, std::nullopt, false, parar, inf.sink());
    // The missing destination is noticed before the raised stop flag, and paths keep the chosen
    // order.
    EXPECT_EQ(r.fallidos, (std::vector<std::string>{"C:\\b", "C:\\a"})) << accion;
    EXPECT_FALSE(r.cancelado);
    EXPECT_FALSE(r.accion);
    EXPECT_TRUE(inf.lista.empty());
  }
}

}  // namespace
