/*
 * Exercises the settings record through real files in a temporary folder: loading, saving, the
 * language default and the policy that forces look-only mode. The tests share a fixture that fixes
 * the locale and clears injected failures, so expected records can be built from one set of
 * defaults. Most tests write or save a file, call the library, and then inspect both the returned
 * record and the names left in the folder. The last tests stress the same save path with competing
 * threads and with child processes killed while saving.
 */
#include "lib/ajustes.h"

#include <chrono>
#include <iostream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.h"
#include "lib/archivo_datos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"

namespace {

using lib::Ajustes;

// The locale is set before each test because the default language depends on it; with another
// locale, comparisons with defaults_es() would fail. TearDown clears injected failures too, so a
// test that stops at a fatal assertion cannot pass them on to the next one.
class AjustesTest : public ::testing::Test {
 protected:
  void SetUp() override { win::SetEnvironmentVariableW("QUORVANE_LOCALE", "es-AR"); }
  void TearDown() override {
    win::SetEnvironmentVariableW("QUORVANE_LOCALE", std::nullopt);
    win::pruebas::limpiar_fallos();
  }
  prueba::CarpetaTemporal carpeta;
};

// The language is written by hand instead of asking default_settings(), so a wrong language from
// the library shows up as a difference.
Ajustes defaults_es() {
  Ajustes a;
  a.idioma = "es";
  return a;
}

// One row of the load table. The expected record is described as an edit of the defaults, so a row
// names just the fields it changes.
struct CasoArchivo {
  const char* nombre;
  std::optional<std::string> contenido;    // nothing: no file
  std::function<void(Ajustes&)> esperado;  // applied to the defaults
};

// A file gives its whole record or nothing. Many damaged rows carry a valid hora of 07:30 beside
// the bad part and still expect plain defaults, which shows that a bad field is not skipped on its
// own. An unknown key, even a repeated one, does no harm, while a known key given twice discards
// the record.
TEST_F(AjustesTest, FileContentsGiveTheRecordOrTheDefaults) {
  auto nada = [](Ajustes&) {};
  auto hora = [](Ajustes& a) { a.hora = "07:30"; };
  // The numeric rows mark the edge of a 32-bit unsigned field: 4294967295 is kept and 4294967296
  // discards the record. Writing 1e2 is refused as well, although its value is the whole number
  // 100.
  const std::vector<CasoArchivo> casos = {
      {"missing", std::nullopt, nada},
      {"empty", "", nada},
      {"not json", "ajustes", nada},
      {"bom", "\xEF\xBB\xBF{\"hora\":\"07:30\"}", nada},
      {"trailing text", "{\"hora\":\"07:30\"} x", nada},
      {"two values", "{\"hora\":\"07:30\"}{}", nada},
      {"trailing blanks", "{\"hora\":\"07:30\"} \r\n\t", hora},
      {"empty object", "{}", nada},
      {"truncated", "{\"hora\":\"07:30\"", nada},
      {"negative u32", "{\"hora\":\"07:30\",\"repetidos_mb\":-1}", nada},
      {"fraction u32", "{\"hora\":\"07:30\",\"repetidos_mb\":5.5}", nada},
      {"exponent u32", "{\"hora\":\"07:30\",\"repetidos_mb\":1e2}", nada},
      {"text u32", "{\"hora\":\"07:30\",\"repetidos_mb\":\"20\"}", nada},
      {"null u32", "{\"hora\":\"07:30\",\"repetidos_mb\":null}", nada},
      {"u32 overflow", "{\"repetidos_mb\":4294967296}", nada},
      {"u32 max", "{\"repetidos_mb\":4294967295}", [](Ajustes& a) { a.repetidos_mb = 4294967295u; }},
      {"null bool", "{\"hora\":\"07:30\",\"bandeja\":null}", nada},
      {"number as text", "{\"hora\":730}", nada},
      {"list with a number", "{\"hora\":\"07:30\",\"seleccion\":[\"C:\\\\\",1]}", nada},
      {"field twice", "{\"hora\":\"07:30\",\"hora\":\"08:00\"}", nada},
      {"unknown key skipped", "{\"otro\":{\"a\":[1,{\"b\":null}]},\"hora\":\"07:30\"}", hora},
      {"unknown key twice", "{\"x\":1,\"x\":2,\"hora\":\"07:30\"}", hora},
      {"key case matters", "{\"Hora\":\"09:00\",\"hora\":\"07:30\"}", hora},
      {"invalid utf-8", "{\"hora\":\"07:30\",\"idioma\":\"\xC3\x28\"}", nada},
      {"top-level text", "\"hora\"", nada},
      {"array form", "[true,\"diario\",\"06:00\",3]",
       [](Ajustes& a) {
         // The array form assigns by position, in the key order of the saved file: true, "diario",
         // "06:00" and 3 fill the first four fields, and the fields after them keep their
         // defaults.
         a.solo_mirar = true;
         a.programado = "diario";
         a.hora = "06:00";
         a.aviso_libre_pct = 3;
       }},
      {"array form too long",
       "[false,\"nunca\",\"13:00\",10,5,false,[],[],[],[],false,\"es\",false,false,true,false,20,[],[],false,false,"
       "false]",
       nada},
      {"array form wrong type", "[1]", nada},
      {"rapido off but not chosen", "{\"rapido\":false,\"rapido_elegido\":false}", nada},
      {"rapido off and chosen", "{\"rapido\":false,\"rapido_elegido\":true}",
       [](Ajustes& a) {
         // A false rapido counts when rapido_elegido is true. The row before this one has the same
         // rapido with rapido_elegido false and expects the defaults.
         a.rapido = false;
         a.rapido_elegido = true;
       }},
      {"every kind of field",
       "{\"limpieza_auto_reglas\":[],\"apagados\":[\"a\",\"b\"],\"aviso_crece_gb\":0,\"bandeja\":true}",
       [](Ajustes& a) {
         // Empty and zero are real values here, not a request for the default: the default rule
         // list has four entries and the default aviso_crece_gb is 5, and both must give way to
         // what the file says.
         a.limpieza_auto_reglas.clear();
         a.apagados = {"a", "b"};
         a.aviso_crece_gb = 0;
         a.bandeja = true;
       }},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // A new folder for each row, so no earlier ajustes.json is there when the "missing" row runs.
    prueba::CarpetaTemporal dentro;
    // No value means no file at all, while the "empty" row creates a file of zero bytes. Both must
    // load as defaults.
    if (c.contenido) dentro.escribir("ajustes.json", *c.contenido);
    Ajustes esperado = defaults_es();
    c.esperado(esperado);
    EXPECT_EQ(lib::load_settings_file(dentro.ruta()), esperado);
    // Loading never writes: a broken file stays exactly as it was.
    if (c.contenido) {
      EXPECT_EQ(dentro.leer("ajustes.json"), *c.contenido);
    } else {
      // With no file to read, loading must not create one with the defaults either.
      EXPECT_TRUE(dentro.nombres().empty());
    }
  }
}

// The part before the separator decides, whatever its case: "JA-jp" gives "ja". A language outside
// the supported ones, such as "ca", falls back to "en", as do a single letter, an empty text and
// no locale.
TEST_F(AjustesTest, LanguageComesFromTheLocale) {
  const std::vector<std::pair<std::optional<std::string_view>, std::string>> casos = {
      {"es-AR", "es"}, {"pt-BR", "pt"}, {"de-CH", "de"}, {"zh-Hant-TW", "zh"}, {"JA-jp", "ja"},
      {"ca-ES", "en"}, {"e", "en"},     {"", "en"},      {std::nullopt, "en"}};
  for (const auto& [locale, idioma] : casos)
    EXPECT_EQ(lib::language_from_locale(locale), idioma) << locale.value_or("-");
  // This goes through the environment variable instead of the argument, with an underscore and an
  // encoding suffix: "fr_FR.UTF-8" still gives "fr".
  win::SetEnvironmentVariableW("QUORVANE_LOCALE", "fr_FR.UTF-8");
  EXPECT_EQ(lib::default_settings().idioma, "fr");
}

// The expected text is compared byte for byte, so a change of key order, indentation or escaping
// fails here even if the file would still load.
TEST_F(AjustesTest, SaveWritesTheExactLayoutAndReadsBack) {
  Ajustes a = defaults_es();
  a.seleccion = {"C:\\", "D:\\Fotos \"viejas\""};
  a.excluidas = {"línea\nnueva\x01"};
  a.apagados.clear();
  // These two go together: as the load table shows, a false rapido with rapido_elegido false loads
  // as the default, and that would spoil the read-back comparison.
  a.rapido = false;
  a.rapido_elegido = true;
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), a), win::kErrorSuccess);
  // The layout has 21 keys, which is why the array of 22 values in the load table is too long. An
  // empty list stays on one line as [], a filled one puts each element on its own line, and no
  // line break follows the last brace.
  const std::string esperado =
      "{\n"
      "  \"solo_mirar\": false,\n"
      "  \"programado\": \"nunca\",\n"
      "  \"hora\": \"13:00\",\n"
      "  \"aviso_libre_pct\": 10,\n"
      "  \"aviso_crece_gb\": 5,\n"
      "  \"limpieza_auto\": false,\n"
      "  \"limpieza_auto_reglas\": [\n"
      "    \"temp_usuario\",\n"
      "    \"informes_errores\",\n"
      "    \"descargas_incompletas\",\n"
      "    \"volcados\"\n"
      "  ],\n"
      "  \"seleccion\": [\n"
      "    \"C:\\\\\",\n"
      "    \"D:\\\\Fotos \\\"viejas\\\"\"\n"
      "  ],\n"
      "  \"excluidas\": [\n"
      "    \"línea\\nnueva\\u0001\"\n"
      "  ],\n"
      "  \"apagados\": [],\n"
      "  \"clic_derecho\": false,\n"
      "  \"idioma\": \"es\",\n"
      "  \"guia_vista\": false,\n"
      "  \"anclar_visto\": false,\n"
      "  \"rapido\": false,\n"
      "  \"rapido_elegido\": true,\n"
      "  \"repetidos_mb\": 20,\n"
      "  \"ignorar\": [],\n"
      "  \"limpiar_semanal\": [],\n"
      "  \"bandeja\": false,\n"
      "  \"bandeja_aviso_visto\": false\n"
      "}";
  EXPECT_EQ(carpeta.leer("ajustes.json"), esperado);
  EXPECT_EQ(lib::load_settings_file(carpeta.ruta()), a);
  EXPECT_EQ(carpeta.nombres(), std::vector<std::string>{"ajustes.json"});  // no temporary left
  // The page's form: same keys and order, no whitespace outside the texts.
  const std::string inicio =
      "{\"solo_mirar\":false,\"programado\":\"nunca\",\"hora\":\"13:00\",\"aviso_libre_pct\":10,";
  // Just the beginning is compared, cut to the length of the expected text; this is enough to show
  // the key order and the missing whitespace.
  EXPECT_EQ(lib::serialize_settings(defaults_es()).substr(0, inicio.size()), inicio);
}

// A save looks at the file it is about to replace. One that does not parse, here cut off after its
// first key, is moved to a name starting with "ajustes.bak-", so its bytes are not lost when the
// new record takes its place.
TEST_F(AjustesTest, SaveKeepsADamagedFileAside) {
  carpeta.escribir("ajustes.json", "{\"hora\":");
  // Tracing is on just around this save, and the capture starts before it, so the text searched
  // below is what the save itself reported: the module's prefix and the name of the file kept
  // aside.
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", "1");
  testing::internal::CaptureStderr();
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), defaults_es()), win::kErrorSuccess);
  auto traza = testing::internal::GetCapturedStderr();
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", std::nullopt);
  EXPECT_NE(traza.find("ajustes: "), std::string::npos) << traza;
  EXPECT_NE(traza.find("ajustes.bak-"), std::string::npos) << traza;
  auto apartados = carpeta.nombres("ajustes.bak-");
  ASSERT_EQ(apartados.size(), 1u);
  EXPECT_EQ(carpeta.leer(apartados[0]), "{\"hora\":");
  EXPECT_EQ(lib::load_settings_file(carpeta.ruta()), defaults_es());
  // A valid file is simply replaced.
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), defaults_es()), win::kErrorSuccess);
  // The count is still one because the previous save left a valid file, and replacing a valid file
  // makes no copy. Without that distinction each save would add another.
  EXPECT_EQ(carpeta.nombres("ajustes.bak-").size(), 1u);
}

// One operation of a save is made to fail per round. The old file must survive each failure, so
// the new content cannot be written straight over it: a failed write would already have damaged
// it.
TEST_F(AjustesTest, AFailedStepIsReportedAndTheOldFileStays) {
  const std::vector<std::pair<win::pruebas::Operacion, win::DWORD>> fallos = {
      {win::pruebas::Operacion::abrir, win::kErrorAccessDenied},
      {win::pruebas::Operacion::escribir, win::kErrorDiskFull},
      {win::pruebas::Operacion::vaciar, win::kErrorWriteFault},
      {win::pruebas::Operacion::renombrar, win::kErrorAccessDenied}};
  Ajustes viejo = defaults_es();
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), viejo), win::kErrorSuccess);
  const std::string antes = carpeta.leer("ajustes.json");
  Ajustes nuevo = viejo;
  // The new record differs from the saved one, 22:15 against 13:00, so a replacement that went
  // through despite the error would be seen in the bytes.
  nuevo.hora = "22:15";
  for (auto [op, codigo] : fallos) {
    // The operation is cast to a number so that the trace can print it.
    SCOPED_TRACE(static_cast<int>(op));
    win::pruebas::limpiar_fallos();
    // The 1 picks the first call of that operation. The test asks just for some error from the
    // save, not for this exact code.
    win::pruebas::fallar_en(op, 1, codigo, true);
    EXPECT_NE(lib::save_settings_file(carpeta.ruta(), nuevo), win::kErrorSuccess);
    // The failure is lifted before looking at the folder, because reading the file back uses the
    // same layer and could fail too.
    win::pruebas::limpiar_fallos();
    EXPECT_EQ(carpeta.leer("ajustes.json"), antes);
    EXPECT_EQ(carpeta.nombres(), std::vector<std::string>{"ajustes.json"});
  }
}

// Eight threads save over the same file 40 times each while another thread keeps reading it. Each
// reading must give a complete record, whichever thread wrote it.
TEST_F(AjustesTest, ConcurrentSavesNeverLeaveAnUnreadableFile) {
  std::atomic<bool> fin{false};
  std::atomic<int> ilegibles{0};
  std::thread lector([&] {
    while (!fin) {
      auto bytes = win::read_file_bytes(carpeta.en("ajustes.json"));
      // A read that gives no bytes is not counted, since the file does not exist until the first
      // save ends. What counts as a failure is bytes that were read and do not parse.
      if (bytes && !lib::read_settings_record(*bytes)) ++ilegibles;
    }
  });
  std::vector<std::thread> hilos;
  for (int t = 0; t < 8; ++t) {
    hilos.emplace_back([&, t] {
      Ajustes a = defaults_es();
      for (int i = 0; i < 40; ++i) {
        // The list length runs from 0 (t = 0, i = 0) to 53 (t = 7, i % 5 = 4), so the file grows
        // and shrinks between saves. A mixture of two saves, or the tail of a longer one, would
        // then break the JSON.
        a.seleccion.assign(static_cast<std::size_t>(t * 7 + i % 5), "C:\\Usuarios\\hilo-" + std::to_string(t));
        EXPECT_EQ(lib::save_settings_file(carpeta.ruta(), a), win::kErrorSuccess);
      }
    });
  }
  // The writers are joined before the reader is told to stop, so it is still watching during the
  // last save. It is joined in turn before its count is checked.
  for (auto& h : hilos) h.join();
  fin = true;
  lector.join();
  EXPECT_EQ(ilegibles, 0);
  // Which thread saved last is not known, so the test asks for a readable record and not for a
  // particular one.
  auto final_ = lib::read_settings_record(carpeta.leer("ajustes.json"));
  ASSERT_TRUE(final_);
  // An "ajustes.bak-" file here would mean that a save had taken another's file for a damaged one.
  EXPECT_EQ(carpeta.nombres(), std::vector<std::string>{"ajustes.json"});
}

// The policy holds just for a solo_mirar that is the JSON value true; the text "true", the number
// 1 and a repeated key do not count. It is more lenient than the settings file in one respect: a
// byte-order mark, even two, is accepted here and rejected there. The array form must have exactly
// one element.
TEST_F(AjustesTest, PolicyFileContents) {
  const std::vector<std::pair<std::optional<std::string>, bool>> casos = {
      {std::nullopt, false},
      {"{\"solo_mirar\":true}", true},
      {"\xEF\xBB\xBF{\"solo_mirar\":true}", true},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{\"solo_mirar\":true}", true},
      {"{\"otro\":1,\"solo_mirar\":true} \n", true},
      {"[true]", true},
      {"{\"solo_mirar\":false}", false},
      {"{\"solo_mirar\":\"true\"}", false},
      {"{\"solo_mirar\":1}", false},
      {"{\"solo_mirar\":null}", false},
      {"{\"solo_mirar\":true,\"solo_mirar\":true}", false},
      {"{\"Solo_mirar\":true}", false},
      {"{\"solo_mirar\":true", false},
      {"{\"solo_mirar\":true} x", false},
      {"[]", false},
      {"[true,true]", false},
      {"true", false},
  };
  for (const auto& [contenido, esperado] : casos) {
    prueba::CarpetaTemporal politica;
    if (contenido) politica.escribir("politica.json", *contenido);
    EXPECT_EQ(lib::read_policy(politica.ruta()), esperado) << contenido.value_or("(none)");
  }
}

TEST_F(AjustesTest, PolicyForcesLookOnlyAndNeverReachesTheFile) {
  prueba::CarpetaTemporal politica;
  politica.escribir("politica.json", "{\"solo_mirar\":true}");
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), defaults_es()), win::kErrorSuccess);

  // The file was saved with solo_mirar false, so the true seen here can come just from the policy.
  Ajustes cargado = lib::load_settings_and_policy(carpeta.ruta(), politica.ruta());
  EXPECT_TRUE(cargado.solo_mirar);
  // The settings folder stands in as the policy folder here. It has no politica.json, so nothing
  // is forced and the file's own false comes through.
  EXPECT_FALSE(lib::load_settings_and_policy(carpeta.ruta(), carpeta.ruta()).solo_mirar);

  // A writer under the policy keeps the file's own look-only value.
  cargado.ignorar = {"D:\\juegos"};
  // The record passed in has solo_mirar true, forced by the policy. Writing that value would make
  // look-only permanent after the policy is removed, so the file keeps its false while the other
  // changes, such as ignorar, are stored.
  ASSERT_EQ(lib::save_settings_under_policy(carpeta.ruta(), cargado, true), win::kErrorSuccess);
  Ajustes en_archivo = lib::load_settings_file(carpeta.ruta());
  EXPECT_FALSE(en_archivo.solo_mirar);
  EXPECT_EQ(en_archivo.ignorar, cargado.ignorar);

  // The policy folder comes from the known folder ProgramData.
#ifdef _WIN32
  // Windows' known folder does not follow the variable; the system sets the
  // variable of a new process to the same folder.
  auto variable = win::GetEnvironmentVariableW("ProgramData");
  ASSERT_TRUE(variable);
  EXPECT_EQ(lib::program_data_dir(), *variable + "\\Quorvane");
#else
  // The layer's known folder is the variable, so a test can move it.
  win::SetEnvironmentVariableW("ProgramData", "D:\\Datos");
  EXPECT_EQ(lib::program_data_dir(), "D:\\Datos\\Quorvane");
  // A relative path is not accepted as the folder; the result falls back to C:\ProgramData.
  win::SetEnvironmentVariableW("ProgramData", "relativa");
  EXPECT_EQ(lib::program_data_dir(), "C:\\ProgramData\\Quorvane");
  // Undone here because the fixture's TearDown resets just the locale variable.
  win::SetEnvironmentVariableW("ProgramData", std::nullopt);
#endif
}

}  // namespace

namespace {

TEST_F(AjustesTest, AnOversizedFileIsDamagedAndKeptAsideWhole) {
  // A valid record grown past the limit: the size alone makes it damaged.
  std::string grande = "{\"hora\":\"22:15\"" + std::string(lib::MAX_BYTES_AJUSTES, ' ') + "}";
  carpeta.escribir("ajustes.json", grande);
  EXPECT_EQ(lib::load_settings_file(carpeta.ruta()).hora, defaults_es().hora);
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), defaults_es()), win::kErrorSuccess);
  auto apartados = carpeta.nombres("ajustes.bak-");
  ASSERT_EQ(apartados.size(), 1u);
  // The comparison is with the full text, so a copy cut at the size limit would fail.
  EXPECT_EQ(carpeta.leer(apartados[0]), grande);
  EXPECT_EQ(lib::load_settings_file(carpeta.ruta()), defaults_es());
}

// Run by AjustesProcesos.KilledSavesLeaveNothingAfterTheNextStart in child processes.
TEST(AjustesProcesos, Hijo) {
  auto datos = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_AJUSTES");
  if (!datos) GTEST_SKIP() << "only as a child of KilledSavesLeaveNothingAfterTheNextStart";
  Ajustes a = defaults_es();
  for (std::uint64_t i = 0;; ++i) {
    a.seleccion.assign(static_cast<std::size_t>(i % 50), "C:\\Usuarios\\ana\\Descargas");
    lib::save_settings_file(*datos, a);
  }
}

// Each round starts this same test binary as a child that does nothing but save, then kills it.
// Temporary files may remain after a kill, but one cleaning must remove them and the settings file
// must still be readable.
TEST(AjustesProcesos, KilledSavesLeaveNothingAfterTheNextStart) {
  prueba::CarpetaTemporal carpeta;
  // A first complete save, so there is a record to find even if a child dies before finishing one
  // of its own.
  ASSERT_EQ(lib::save_settings_file(carpeta.ruta(), defaults_es()), win::kErrorSuccess);
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  for (int vuelta = 0; vuelta < 20; ++vuelta) {
    win::InicioProceso inicio;
    inicio.programa = *exe;
    // The filter limits the child to the saving test; without it the child would run this test as
    // well and start children of its own.
    inicio.argumentos = {"--gtest_filter=AjustesProcesos.Hijo"};
    inicio.salida = win::Manejador::nulo;
    inicio.entorno = {{"QUORVANE_PRUEBA_AJUSTES", carpeta.ruta()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
    auto p = win::Proceso::CreateProcessW(inicio);
    ASSERT_TRUE(p) << p.error();
    // Long enough to be saving, at a different moment of a save each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 7 * vuelta));
    EXPECT_EQ(p->TerminateProcess(1), win::kErrorSuccess);
    // Waiting for the end of the process means that two children never save at once and that none
    // is still writing when the folder is cleaned.
    EXPECT_EQ(p->WaitForSingleObject(), win::kWaitObject0);
  }
  // The number is printed and not checked, because it depends on where in a save each kill landed.
  const auto quitados = lib::remove_stale_data_temporaries(carpeta.ruta());
  std::cout << quitados << " temporary files of killed saves removed\n";
  std::vector<std::string> fuera;
  for (const auto& n : carpeta.nombres())
    if (n != "ajustes.json") fuera.push_back(n);
  EXPECT_EQ(fuera, std::vector<std::string>{});
  EXPECT_TRUE(lib::read_settings_record(carpeta.leer("ajustes.json")));
}

}  // namespace
