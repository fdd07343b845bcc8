#include "comandos/sensor.h"

#include <gtest/gtest.h>

#include "salud/discos_de_prueba.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The registry store with the StoragePolicy key holding `valores` (or, for
// null, no such key at all).
json registro(const json& valores, bool denegado = false) {
  if (valores.is_null()) return json::object();
  json politica = {{"valores", valores}};
  if (denegado) politica["denegado"] = true;
  json k = {{"StoragePolicy", politica}};
  for (const char* n : {"Parameters", "StorageSense", "CurrentVersion", "Windows", "Microsoft", "Software"})
    k = {{n, {{"claves", k}}}};
  return {{"HKEY_CURRENT_USER", {{"claves", k}}}};
}
json dw(std::uint32_t n) { return {{"tipo", "REG_DWORD"}, {"dato", n}}; }

TEST(SensorDeAlmacenamiento, ReadsOnlyFourByteNumbers) {
  struct Caso {
    const char* nombre;
    json valores;
    bool denegado;
    const char* esperado;
  };
  const Caso casos[] = {
      {"no key", nullptr, false,
       R"({"activo":false,"frecuencia":0,"temporales":false,"papelera_dias":0,"descargas_dias":0})"},
      {"all set; the bin switch off keeps its days out",
       {{"01", dw(1)}, {"2048", dw(7)}, {"04", dw(1)}, {"08", dw(0)}, {"256", dw(30)}, {"32", dw(1)}, {"512", dw(60)}},
       false,
       R"({"activo":true,"frecuencia":7,"temporales":true,"papelera_dias":0,"descargas_dias":60})"},
      {"a text where a number goes",
       {{"01", {{"tipo", "REG_SZ"}, {"dato", "1"}}}, {"2048", {{"tipo", "REG_SZ"}, {"dato", "7"}}}},
       false,
       R"({"activo":false,"frecuencia":0,"temporales":false,"papelera_dias":0,"descargas_dias":0})"},
      {"three bytes, eight bytes",
       {{"01", {{"tipo", "REG_DWORD"}, {"hex", "010000"}}}, {"2048", {{"tipo", "REG_QWORD"}, {"dato", 7}}}},
       false,
       R"({"activo":false,"frecuencia":0,"temporales":false,"papelera_dias":0,"descargas_dias":0})"},
      {"big-endian in its byte order",
       {{"01", {{"tipo", "REG_DWORD_BIG_ENDIAN"}, {"hex", "00000001"}}},
        {"08", dw(1)},
        {"256", {{"tipo", "REG_DWORD_BIG_ENDIAN"}, {"hex", "0000001e"}}}},
       false,
       R"({"activo":true,"frecuencia":0,"temporales":false,"papelera_dias":30,"descargas_dias":0})"},
      {"a key that cannot be opened",
       {{"01", dw(1)}},
       true,
       R"({"activo":false,"frecuencia":0,"temporales":false,"papelera_dias":0,"descargas_dias":0})"},
  };
  prueba::Discos t;
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
  for (const auto& c : casos) {
    t.escribir("registro.json", registro(c.valores, c.denegado).dump());
    const auto r = comandos::sensor_almacenamiento();
    ASSERT_TRUE(r.ok) << c.nombre;
    EXPECT_EQ(r.valor.dump(), c.esperado) << c.nombre;
  }
}

}  // namespace
