// One list of fields writes a record: order kept, an empty optional null, a
// nested record by its own to_json, alone or in a list; jq reads the keys back in that order.
#include "plataforma/campos_json.h"

#include <gtest/gtest.h>

#include "comun/orden.h"

namespace {

struct Zona {
  std::uint64_t desde = 0;
  std::optional<std::string> nota;
};
nlohmann::ordered_json to_json(const Zona& z) {
  return plataforma::json_de_campos(z, "desde", &Zona::desde, "nota", &Zona::nota);
}
struct Prueba {
  std::string disco;
  Zona primera;
  std::optional<Zona> anterior;
  std::vector<std::uint32_t> lecturas;
  std::vector<Zona> lentas;
};

TEST(CamposJson, OneFieldListWritesTheRecordInOrder) {
  const Prueba p{
      "D\xC3\xAD"
      "sco \"1\"",
      {7, std::nullopt},
      Zona{9, "lenta"},
      {1, 2},
      {{3, "x"}, {4, std::nullopt}}};
  const auto j =
      plataforma::json_de_campos(p, "disco", &Prueba::disco, "primera", &Prueba::primera, "anterior", &Prueba::anterior,
                                 "lecturas", &Prueba::lecturas, "lentas", &Prueba::lentas);
  EXPECT_EQ(j.dump(),
            R"({"disco":"Dísco \"1\"","primera":{"desde":7,"nota":null},"anterior":{"desde":9,"nota":"lenta"},)"
            R"("lecturas":[1,2],"lentas":[{"desde":3,"nota":"x"},{"desde":4,"nota":null}]})");
  EXPECT_EQ(externo::salida("echo '" + j.dump() + "' | jq -c 'keys_unsorted'"),
            R"(["disco","primera","anterior","lecturas","lentas"])");
  EXPECT_EQ(plataforma::json_de_campos(Prueba{}, "anterior", &Prueba::anterior, "lentas", &Prueba::lentas).dump(),
            R"({"anterior":null,"lentas":[]})");
}

}  // namespace
