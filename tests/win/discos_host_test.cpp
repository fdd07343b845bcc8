// Rotation of a drive whose volume is an image file, with the map set
// through the layer's environment (as the tests and the drive stand-ins do).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "win/discos_host.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidades.h"

TEST(DiscosHost, ImagenMarcadaRotacionalPorElMapaDelEntorno) {
  char plantilla[] = "/tmp/qv-rotacion-XXXXXX";
  ASSERT_NE(::mkdtemp(plantilla), nullptr);
  const std::filesystem::path raiz = plantilla;
  std::ofstream(raiz / "disco.img") << "x";
  for (const char* c : {"d", "e"}) std::filesystem::create_directories(raiz / c);
  const std::string imagen = (raiz / "disco.img").string();
  std::ofstream(raiz / "unidades.json") << nlohmann::json{
      {"C", {{"carpeta", "/"}}},
      {"D", {{"carpeta", (raiz / "d").string()}, {"volumen", imagen}, {"rotacional", true}}},
      {"E",
       {{"carpeta", (raiz / "e").string()},
        {"volumen", imagen}}}}.dump();
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
  win::reload_drive_map();
  EXPECT_EQ(win::drive_incurs_seek_penalty('D'), std::optional<bool>(true));
  EXPECT_EQ(win::drive_incurs_seek_penalty('e'), std::optional<bool>(false));
  win::forget_environment_changes_for_test();
  win::reload_drive_map();
  std::filesystem::remove_all(raiz);
}
