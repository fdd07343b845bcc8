// `aplicar` over a recording executor: the refusals in their order (the
// guard free after each), the destination drive, the choice of items, and
// the held finding after the run.
#include "comandos/aplicar.h"

#include <gtest/gtest.h>

#include "acciones_prueba.h"
#include "lib/carpeta_datos.h"
#include "win/archivos.h"

namespace {

using corrida::Hallazgo;
using prueba::item;

plataforma::Disco unidad(std::string letra, std::string clase) {
  plataforma::Disco d;
  d.letra = letra;
  d.raiz = letra + "\\";
  d.clase = std::move(clase);
  return d;
}

std::vector<plataforma::Disco> unidades() {
  return {unidad("C:", "fijo"), unidad("D:", "extraible"), unidad("N:", "red"), unidad("G:", "nube"),
          unidad("E:", "fijo")};
}

Hallazgo cinco(std::string accion = "papelera") {
  Hallazgo h;
  h.id = "h1";
  h.regla = "grandes";
  h.riesgo = "revisar";
  h.accion = std::move(accion);
  h.items = {item("T:\\Fotos\\A.JPG", 1, 10), item("T:\\b", 2, 20), item("T:\\c", 4, 40), item("X:\\fuera", 8, 80),
             item("T:\\Fotosy\\d", 16, 160)};
  return h;
}

class Aplicar : public prueba::ConUnidad {
 protected:
  comandos::PiezasAplicar piezas(limpieza::ActionOutcome r = {}) {
    comandos::PiezasAplicar p;
    p.corredor.ejecutor = fake(std::move(r));
    p.unidades = [] { return unidades(); };
    p.revisar_archivo = [this](const std::vector<std::string>& rutas, const std::string& destino) {
      archivo_visto = {rutas, destino};
      return archivo_rechazo;
    };
    p.herramienta_video = [this](comandos::Estado& es) {
      parada_al_bajar = es.parar_accion.load();
      return video;
    };
    return p;
  }
  comandos::Respuesta aplicar(const std::vector<std::string>& rutas, std::optional<std::string> destino = std::nullopt,
                              const comandos::PiezasAplicar* p = nullptr) {
    const auto pz = p ? *p : piezas();
    return comandos::apply_suggestion(e, "h1", rutas, destino, std::nullopt, pz);
  }

  std::pair<std::vector<std::string>, std::string> archivo_visto;
  std::optional<std::string> archivo_rechazo;
  comandos::HerramientaVideo video{std::string("C:\\datos\\ffmpeg\\bin\\ffmpeg.exe"), ""};
  bool parada_al_bajar = true;
};

TEST_F(Aplicar, DestinationNamesAFixedOrRemovableDrive) {
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {"D:", "D:"},         {"D:\\", "D:"},         {"d", "D:"},
      {"D", "D:"},          {"c:\\\\", "C:"},       {"D:\\carpeta", std::nullopt},
      {"N:", std::nullopt}, {"G:\\", std::nullopt}, {"", std::nullopt},
      {"\\", std::nullopt}, {":", std::nullopt},
  };
  for (const auto& [destino, letra] : casos) {
    auto d = comandos::destination_drive(destino, unidades());
    EXPECT_EQ(d ? std::optional(d->letra) : std::nullopt, letra) << destino;
  }
}

TEST_F(Aplicar, RefusalsInOrderEachLeavingTheGuardFree) {
  const std::string solo_mirar = "Quorvane está en modo \"sólo mirar\": no hace cambios en el disco.";
  const std::string sin_analisis = "No hay un análisis hecho.";
  const std::string no_existe = "Esa sugerencia ya no existe.";
  const std::string destino_malo = "Elige un disco de esta PC como destino.";
  struct Caso {
    std::string nombre;
    std::function<void()> preparar;
    std::string accion;
    std::optional<std::string> destino;
    std::string esperado;
  };
  const Caso casos[] = {
      {"another operation", [] {}, "papelera", std::nullopt, "otra"},
      {"look only beats no analysis",
       [this] {
         e.ajustes.lock()->solo_mirar = true;
         e.resumen_actual.set(std::nullopt);
       },
       "papelera", "N:", solo_mirar},
      {"no analysis beats a bad destination", [this] { e.resumen_actual.set(std::nullopt); }, "papelera",
       "N:", sin_analisis},
      {"no such finding", [this] { (*e.resumen_actual.lock())->hallazgos[0].id = "otro"; }, "papelera",
       "N:", no_existe},
      {"a network drive, even for papelera", [] {}, "papelera", "N:", destino_malo},
      {"a folder below a root", [] {}, "mover", "D:\\carpeta", destino_malo},
      {"archivar without destination", [] {}, "archivar", std::nullopt, destino_malo},
      {"archivar refused by the move check", [this] { archivo_rechazo = "T:\\b ya está en ese disco: elige otro."; },
       "archivar", "D:", "T:\\b ya está en ese disco: elige otro."},
      {"the video tool cannot be had",
       [this] {
         video = {std::nullopt, "sin ffmpeg"};
       },
       "comprimir_video", std::nullopt, "sin ffmpeg"},
  };
  for (const auto& c : casos) {
    hold({"T:\\"}, {cinco(c.accion)});
    e.ajustes.lock()->solo_mirar = false;
    archivo_rechazo.reset();
    video = {std::string("ffmpeg.exe"), ""};
    c.preparar();
    std::optional<lib::PermisoOperacion> otra;
    if (c.esperado == "otra") {
      otra = lib::begin_exclusive_operation("otra");
      ASSERT_TRUE(*otra);
    }
    llamada.veces = 0;
    auto r = aplicar({"T:\\b"}, c.destino);
    EXPECT_FALSE(r.ok) << c.nombre;
    if (otra) {
      EXPECT_NE(r.error.find("otra"), std::string::npos) << r.error;  // the guard names what runs
      otra.reset();
    } else {
      EXPECT_EQ(r.error, c.esperado) << c.nombre;
    }
    EXPECT_EQ(llamada.veces, 0) << c.nombre;
    EXPECT_TRUE(lib::running_operations().empty()) << c.nombre;
  }
  idioma::set_language("en");
  hold({"T:\\"}, {cinco()});
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(aplicar({"T:\\b"}).error, "Quorvane is in \"Look only\" mode: it doesn't make changes to the disk.");
  e.ajustes.lock()->solo_mirar = false;
  EXPECT_EQ(aplicar({"T:\\b"}, "N:").error, "Choose a drive on this PC as the destination.");
}

TEST_F(Aplicar, ItemsChosenByPathInAnAnalysedRootIgnoringCase) {
  struct Caso {
    std::string accion;
    std::vector<std::string> rutas;
    std::vector<std::uint64_t> elegidos;
  } casos[] = {
      // "T:\Fotosy" is not inside "T:\Fotos"; X: is no analysed root.
      {"papelera", {"t:\\fotos\\a.jpg", "T:\\C", "X:\\fuera", "T:\\Fotosy\\d", "T:\\nada"}, {0, 2}},
      {"vaciar", {"X:\\fuera", "T:\\b"}, {1, 3}},
      {"comando_contenedor", {"X:\\FUERA"}, {3}},
      {"papelera", {}, {}},
  };
  for (const auto& c : casos) {
    hold({"T:\\Fotos", "T:\\b\\", "t:\\c"}, {cinco(c.accion)});
    llamada = {};
    auto r = aplicar(c.rutas);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(llamada.elegidos, c.elegidos) << c.accion;
    EXPECT_EQ(r.valor["resultado"]["accion"], nullptr);
    EXPECT_EQ(r.valor["hallazgo"]["items"].size(), 5u);
  }
}

TEST_F(Aplicar, ExecutorGetsTheMatchedDriveOrTheVideoTool) {
  hold({"T:\\"}, {cinco("mover")});
  aplicar({"T:\\b"}, "d");
  EXPECT_EQ(llamada.destino, "D:");
  hold({"T:\\"}, {cinco("comprimir_video")});
  e.parar_accion = true;
  aplicar({"T:\\b"}, "E:\\");
  EXPECT_FALSE(parada_al_bajar);
  EXPECT_EQ(llamada.destino, "C:\\datos\\ffmpeg\\bin\\ffmpeg.exe");
  hold({"T:\\"}, {cinco("archivar")});
  aplicar({"T:\\b", "X:\\fuera"}, "D:\\");
  EXPECT_EQ(archivo_visto, (std::pair<std::vector<std::string>, std::string>{{"T:\\b", "X:\\fuera"}, "D:\\"}));
  EXPECT_EQ(llamada.elegidos, std::vector<std::uint64_t>{1});
}

TEST_F(Aplicar, WhatWasDoneLeavesTheHeldFinding) {
  limpieza::ActionOutcome r;
  r.hechos = 2;
  r.bytes = 5;
  r.fallidos = {"T:\\b", "T:\\Fotosy\\d"};
  r.accion.emplace();
  r.accion->tipo = "papelera";
  r.accion->fecha = 1'900'000'000;
  // Byte-equal paths only: "t:\c" would not take "T:\c" out.
  r.accion->items = {{"T:\\Fotos\\A.JPG", 1, {}, {}}, {"T:\\c", 4, {}, {}}};
  auto p = piezas(r);
  hold({"T:\\"}, {cinco()});
  auto res = aplicar({"T:\\Fotos\\A.JPG", "T:\\b", "T:\\c", "T:\\Fotosy\\d"}, std::nullopt, &p);
  ASSERT_TRUE(res.ok) << res.error;
  const auto& h = res.valor["hallazgo"];
  std::vector<std::string> quedan;
  for (const auto& i : h["items"]) quedan.push_back(i["ruta"]);
  EXPECT_EQ(quedan, (std::vector<std::string>{"T:\\b", "X:\\fuera", "T:\\Fotosy\\d"}));
  EXPECT_EQ(h["bytes"], 2u + 8u + 16u);
  EXPECT_EQ(h["local"], 20u + 80u + 160u);
  EXPECT_EQ((*e.resumen_actual.lock())->hallazgos[0].items.size(), 3u);
  EXPECT_EQ(res.valor["resultado"]["hechos"], 2u);
  EXPECT_EQ(res.valor["resultado"]["fallidos"], (nlohmann::ordered_json{"T:\\b", "T:\\Fotosy\\d"}));
  EXPECT_EQ(res.valor["resultado"]["accion"]["id"], llamada.id);
  EXPECT_EQ(res.valor["resultado"]["cancelado"], false);
  EXPECT_EQ(lib::load_action_history(lib::join_path(e.carpeta_datos, "historial.json")).size(), 1u);
  // What was taken out is kept for "why", with its journal entry; what failed is still offered.
  const auto aplicados = e.aplicados.copy();
  ASSERT_EQ(aplicados.size(), 2u);
  EXPECT_EQ(aplicados.at("t:\\fotos\\a.jpg").accion, res.valor["resultado"]["accion"]["id"]);
  EXPECT_EQ(aplicados.count("t:\\c"), 1u);
  EXPECT_EQ(aplicados.count("t:\\b"), 0u);

  // Emptying the bin: every item goes once anything was done.
  limpieza::ActionOutcome v;
  v.hechos = 1;
  v.accion.emplace();
  v.accion->tipo = "vaciar";
  v.accion->items = {{"Papelera", 0, {}, {}}};
  auto pv = piezas(v);
  hold({"T:\\"}, {cinco("vaciar")});
  auto rv = aplicar({"T:\\b"}, std::nullopt, &pv);
  EXPECT_TRUE(rv.valor["hallazgo"]["items"].empty());
  EXPECT_EQ(rv.valor["hallazgo"]["bytes"], 0u);

  // The analysis replaced meanwhile by one without the finding.
  auto pn = piezas(r);
  pn.corredor.ejecutor = [&, f = fake(r)](auto&&... a) {
    e.resumen_actual.set(corrida::Resumen{});
    return f(a...);
  };
  hold({"T:\\"}, {cinco()});
  auto rn = aplicar({"T:\\b"}, std::nullopt, &pn);
  ASSERT_TRUE(rn.ok);
  EXPECT_EQ(rn.valor["hallazgo"], nullptr);
  EXPECT_EQ(rn.valor["resultado"]["hechos"], 2u);
}

}  // namespace
