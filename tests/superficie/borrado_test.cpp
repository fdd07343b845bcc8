// The secure-erase decision and texts on hand-made records and answers.
#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "comun/temporal.h"
#include "idioma/idioma.h"
#include "superficie/borrado.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"

namespace {

using superficie::DiskRoles;
using superficie::EraseFacts;
using superficie::EraseReason;
using superficie::ProtectedLetter;

std::string texto(EraseReason r) { return superficie::erase_reason_text(r); }

salud::PhysicalDisk disco(std::vector<std::string> letras, std::uint64_t tamano = 64ull << 20) {
  salud::PhysicalDisk d;
  d.numero = 2;
  d.modelo = "  Modelo X ";
  d.serie = " S1 ";
  d.tamano = tamano;
  d.medio = "SSD";
  d.bus = "SATA";
  for (auto& l : letras) {
    salud::DiskPartition p;
    p.letra = l;
    d.particiones.push_back(p);
  }
  return d;
}

TEST(Borrado, EstimadoSegunLaClaseDelDisco) {
  struct Caso {
    std::uint64_t tamano;
    const char* medio;
    const char* bus;
    std::uint64_t tipica;
    std::uint64_t segundos;
  } casos[] = {
      {1000204886016, "HDD", "SATA", 160, 8517},   // R = 112
      {1000204886016, "HDD", "SATA", 50, 23847},   // R = 40, not 35 (27254)
      {1000204886016, "HDD", "NVMe", 160, 8517},   // the HDD rule comes first
      {1000204886016, "SSD", "nvme", 3000, 1060},  // R = 900 whatever the case of the bus
      {1000204886016, "", "PCIe NVMe x4", 0, 1060},
      {500107862016, "SSD", "SATA", 550, 1363},     // R = 350
      {34359738368, "", "USB", 30, 1561},           // R = 21
      {8000000000, "Unspecified", "USB", 10, 382},  // R = 20
      {0, "HDD", "SATA", 160, 0},
  };
  for (const auto& c : casos)
    EXPECT_EQ(superficie::estimate_erase_seconds(c.tamano, c.medio, c.bus, c.tipica), c.segundos)
        << c.tamano << " " << c.medio << " " << c.bus << " " << c.tipica;
}

TEST(Borrado, LetraDeUnTexto) {
  const std::pair<const char*, std::optional<char>> casos[] = {{"C:", 'C'},
                                                               {"d:\\x", 'D'},
                                                               {"z:", 'Z'},
                                                               {"D", std::nullopt},
                                                               {"", std::nullopt},
                                                               {"1:", std::nullopt},
                                                               {"\\\\?\\C:\\", std::nullopt},
                                                               {"é:", std::nullopt},
                                                               {"?:", std::nullopt}};
  for (const auto& [t, l] : casos) EXPECT_EQ(superficie::drive_letter_of(t), l) << t;
}

TEST(Borrado, LetrasDeLosArchivosDePaginacion) {
  const std::vector<std::string> textos = {"\\??\\D:\\pagefile.sys",   "?:\\pagefile.sys",       "d:",          "", "E",
                                           "  f:\\swapfile.sys 16 16", "\\??\\?:\\pagefile.sys", "\\\\?\\G:\\x"};
  EXPECT_EQ(superficie::page_file_letters(textos, 'C'), (std::vector<char>{'C', 'D', 'F'}));
  EXPECT_EQ(superficie::page_file_letters({"?:\\pagefile.sys"}, 'K'), (std::vector<char>{'K'}));
  EXPECT_TRUE(superficie::page_file_letters({"", "x", "\\??\\"}, 'C').empty());
}

TEST(Borrado, DecisionEnSuOrden) {
  const std::vector<ProtectedLetter> letras = {{'C', EraseReason::windows},
                                               {'C', EraseReason::paginacion},
                                               {'F', EraseReason::paginacion},
                                               {'E', EraseReason::carpeta_datos},
                                               {'G', EraseReason::programa}};
  const DiskRoles nada{}, boot{true, false, false}, system{false, true, false}, compuesto{false, false, true};
  struct Caso {
    const char* nombre;
    salud::PhysicalDisk d;
    EraseFacts hechos;
    std::optional<EraseReason> motivo;  // nothing: allowed
  } casos[] = {
      {"sin particiones", disco({}), {letras, nada}, std::nullopt},
      {"letras libres", disco({"H:", "", "I:"}), {letras, nada}, std::nullopt},
      {"IsBoot", disco({"H:"}), {letras, boot}, EraseReason::windows},
      {"IsSystem sin es_sistema", disco({}), {letras, system}, EraseReason::arranque},
      {"compuesto", disco({}), {letras, compuesto}, EraseReason::compuesto},
      {"C: Windows antes que paginación", disco({"C:"}), {letras, nada}, EraseReason::windows},
      {"E: y luego F: da la carpeta de datos", disco({"E:", "F:"}), {letras, nada}, EraseReason::carpeta_datos},
      {"F: y luego E: da la paginación", disco({"F:", "E:"}), {letras, nada}, EraseReason::paginacion},
      {"d minúscula", disco({"f:"}), {letras, nada}, EraseReason::paginacion},
      {"el programa", disco({"G:"}), {letras, nada}, EraseReason::programa},
      {"sin registro", disco({}), {std::nullopt, std::nullopt}, EraseReason::sin_comprobar},
      {"sin roles", disco({}), {letras, std::nullopt}, EraseReason::sin_comprobar},
      {"tamaño 0", disco({}, 0), {letras, nada}, EraseReason::sin_comprobar},
      {"tamaño 0 gana a Windows", disco({"C:"}, 0), {letras, boot}, EraseReason::sin_comprobar},
  };
  for (auto& c : casos) {
    auto r = superficie::decide_erase(c.d, c.hechos);
    EXPECT_EQ(r.se_puede, !c.motivo) << c.nombre;
    EXPECT_EQ(r.motivo, c.motivo ? texto(*c.motivo) : "") << c.nombre;
    EXPECT_EQ(r.modelo, "Modelo X") << c.nombre;
    EXPECT_EQ(r.serie, "S1") << c.nombre;
    EXPECT_TRUE(r.comandos.empty() && r.dispositivo.empty());
  }
  auto es_sistema = disco({});
  es_sistema.es_sistema = true;
  EXPECT_EQ(superficie::decide_erase(es_sistema, {letras, nada}).motivo, texto(EraseReason::windows));
}

TEST(Borrado, RegistroJsonEnSuOrden) {
  auto d = disco({});
  d.tamano = 500107862016;
  const auto j = superficie::to_json(superficie::decide_erase(d, {std::vector<ProtectedLetter>{}, DiskRoles{}}));
  EXPECT_EQ(j.dump(),
            R"({"numero":2,"modelo":"Modelo X","serie":"S1","tamano":500107862016,"medio":"SSD","bus":"SATA",)"
            R"("se_puede":true,"motivo":"","dispositivo":"","comandos":[],"segundos_estimados":1363})");
}

TEST(Borrado, RespuestaDeLosRoles) {
  const std::pair<const char*, std::optional<std::array<bool, 3>>> casos[] = {
      {R"({"boot":false,"system":true,"compuesto":false})", std::array{false, true, false}},
      {"\r\n  {\"compuesto\":true,\"boot\":true,\"system\":false} \r\n", std::array{true, false, true}},
      {R"({"boot":false,"system":false,"compuesto":false,"otro":1})", std::nullopt},
      {R"({"boot":"true","system":false,"compuesto":false})", std::nullopt},
      {R"({"boot":false,"system":false})", std::nullopt},
      {R"({"boot":false,"system":false,"compuesto":false} sobra)", std::nullopt},
      {"AVISO: algo\r\n{\"boot\":false,\"system\":false,\"compuesto\":false}", std::nullopt},
      {R"([false,false,false])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [s, esperado] : casos) {
    auto r = superficie::parse_role_answer(s);
    ASSERT_EQ(r.has_value(), esperado.has_value()) << s;
    if (r) {
      EXPECT_EQ((std::array{r->boot, r->system, r->compuesto}), *esperado) << s;
    }
  }
}

TEST(Borrado, TextoDeBytesYUltimaLinea) {
  EXPECT_EQ(superficie::text_from_bytes_lossy("a\xC3\xB1"
                                              "b"),
            "añb");
  EXPECT_EQ(superficie::text_from_bytes_lossy("a\xFF"
                                              "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(superficie::text_from_bytes_lossy("\xE2\x80"), "\xEF\xBF\xBD");
  EXPECT_EQ(superficie::text_from_bytes_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  const std::pair<const char*, std::optional<std::string>> lineas[] = {
      {"uno\r\ndos\r\n\r\n  \r\n", "dos"}, {"", std::nullopt}, {"\r\n \n\t", std::nullopt}, {"solo", "solo"}};
  for (const auto& [t, l] : lineas) EXPECT_EQ(superficie::last_nonempty_line(t), l) << t;
}

TEST(Borrado, CaracteresDeControl) {
  const std::pair<const char*, bool> casos[] = {
      {"C:\\Temp\\a b", false}, {"C:\\T\xE2\x80\x99", false}, {"S\t1", true}, {"S\x7F", true},
      {"S\xC2\x85", true},      {"S\xC2\xA0", false},         {"\x1F", true}};
  for (const auto& [t, c] : casos) EXPECT_EQ(superficie::has_control_character(t), c) << t;
}

TEST(Borrado, ElRegistroDelLogDecideElTexto) {
  idioma::set_language("es");
  const std::string cambio =
      "El disco con ese número cambió mientras Windows pedía el permiso (o es de Windows): no se borró nada.";
  EXPECT_EQ(superficie::erase_failure_text("\xEF\xBB\xBF\xEF\xBB\xBF\r\n\r\n  Quorvane-no-se-borro:\r\n", false),
            cambio);
  EXPECT_EQ(superficie::erase_failure_text("Quorvane-no-se-borro:", true), cambio);
  EXPECT_EQ(superficie::erase_failure_text("", true), std::nullopt);
  EXPECT_EQ(superficie::erase_failure_text("", false),
            "No se borró: no se dio el permiso de administrador o Windows no dejó hacerlo.");
  EXPECT_EQ(superficie::erase_failure_text("\xEF\xBB\xBFlinea 1\r\nDiskPart has encountered an error.\r\n\r\n", false),
            "No se terminó de borrar. Lo que dijo Windows: DiskPart has encountered an error.");
  EXPECT_EQ(superficie::erase_failure_text("x Quorvane-no-se-borro:", false),
            "No se terminó de borrar. Lo que dijo Windows: x Quorvane-no-se-borro:");
}

TEST(Borrado, TextosEnIngles) {
  idioma::set_language("en");
  EXPECT_EQ(texto(EraseReason::carpeta_datos),
            "This drive has Quorvane's data folder or the temporary folder: Quorvane doesn't erase it.");
  EXPECT_EQ(superficie::erase_failure_text("a\nb", false), "The erase didn't finish. What Windows said: b");
  idioma::set_language("es");
}

// ---- The protected letters from the registry and the environment ----

class LetrasProtegidas : public ::testing::Test {
 protected:
  void SetUp() override {
    carpeta_ = prueba::carpeta_temporal("quorvane-letras");
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", carpeta_ + "/registro.json");
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    std::filesystem::remove_all(carpeta_);
  }
  void memoria(const nlohmann::json& clave) {
    nlohmann::json r;
    r["HKEY_LOCAL_MACHINE"]["claves"]["SYSTEM"]["claves"]["CurrentControlSet"]["claves"]["Control"]["claves"]
     ["Session Manager"]["claves"]["Memory Management"] = clave;
    std::ofstream(carpeta_ + "/registro.json") << r.dump();
  }
  static nlohmann::json multi(std::vector<std::string> v) { return {{"tipo", "REG_MULTI_SZ"}, {"dato", v}}; }
  std::string carpeta_;
};

TEST_F(LetrasProtegidas, EnSuOrdenConSusMotivos) {
  memoria({{"valores",
            {{"PagingFiles", multi({"?:\\pagefile.sys", "e:\\pagefile.sys 0 0"})},
             {"ExistingPageFiles", multi({"\\??\\D:\\pagefile.sys", "", "x"})}}}});
  win::SetEnvironmentVariableW("SystemDrive", "k:");
  win::SetEnvironmentVariableW("TMP", "M:\\Temp");
  auto l = superficie::protected_drive_letters("\\\\?\\\\\\?\\N:\\datos");
  ASSERT_TRUE(l);
  ASSERT_GE(l->size(), 6u);
  const std::vector<ProtectedLetter> esperado = {{'K', EraseReason::windows},       {'D', EraseReason::paginacion},
                                                 {'E', EraseReason::paginacion},    {'K', EraseReason::paginacion},
                                                 {'N', EraseReason::carpeta_datos}, {'M', EraseReason::carpeta_datos}};
  EXPECT_EQ(std::vector<ProtectedLetter>(l->begin(), l->begin() + 6), esperado);
  // The program's own drive last: this test program lies on C:.
  ASSERT_EQ(l->size(), 7u);
  EXPECT_EQ(l->back(), (ProtectedLetter{'C', EraseReason::programa}));
}

TEST_F(LetrasProtegidas, ValoresQueNoSirvenNoAportan) {
  memoria({{"valores",
            {{"PagingFiles", {{"tipo", "REG_SZ"}, {"dato", "D:\\pagefile.sys"}}},
             {"ExistingPageFiles", {{"tipo", "REG_MULTI_SZ"}, {"hex", "4400"}}}}}});
  win::SetEnvironmentVariableW("SystemDrive", std::nullopt);
  win::SetEnvironmentVariableW("TMP", "\\\\servidor\\temp");
  win::SetEnvironmentVariableW("TEMP", "\\\\servidor\\temp");
  auto l = superficie::protected_drive_letters("\\\\servidor\\datos");
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, (std::vector<ProtectedLetter>{{'C', EraseReason::windows}, {'C', EraseReason::programa}}));
}

TEST_F(LetrasProtegidas, UnaClaveQueNoSeAbreEsUnaComprobacionFallida) {
  memoria({{"denegado", true}, {"valores", {{"PagingFiles", multi({"D:\\pagefile.sys"})}}}});
  EXPECT_FALSE(superficie::protected_drive_letters("C:\\datos"));
  memoria(nlohmann::json::object());
  EXPECT_TRUE(superficie::protected_drive_letters("C:\\datos"));
  // A store without the key fails; a fresh one (no file) has Windows' own.
  std::ofstream(carpeta_ + "/registro.json") << "{}";
  EXPECT_FALSE(superficie::protected_drive_letters("C:\\datos"));
  std::filesystem::remove(carpeta_ + "/registro.json");
  EXPECT_TRUE(superficie::protected_drive_letters("C:\\datos"));
}

}  // namespace
