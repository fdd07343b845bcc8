#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "interfaz/interfaz.h"

namespace {

std::string leer(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Interfaz, AnswersEachBuiltFileWholeAndNothingElse) {
  if (!interfaz::hay_interfaz()) GTEST_SKIP() << "this build carries no interface (QUORVANE_SIN_INTERFAZ=ON)";
  const std::string dist = std::string(QUORVANE_BIN_DIR) + "/../src/interfaz/dist/";
  for (const char* ruta : {"index.html", "tema.js", "logo.png", "fuentes/Geist-OFL.txt"}) {
    auto r = interfaz::leer_recurso(ruta);
    ASSERT_TRUE(r.has_value()) << ruta;
    EXPECT_EQ(*r, leer(dist + ruta)) << ruta;
  }
  auto pagina = interfaz::leer_recurso("index.html");
  EXPECT_NE(pagina->find("src=\"/tema.js\""), std::string::npos);
  for (const char* ruta : {"", "no-existe.js", "../index.html", "INDEX.HTML", "index.htm"}) {
    EXPECT_FALSE(interfaz::leer_recurso(ruta).has_value()) << ruta;
  }
}

}  // namespace
