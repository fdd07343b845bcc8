// What a folder is: catalogue, then folder rules, then owner and enclosing
// known folder from the path.
#include <string>

#include <gtest/gtest.h>

#include "carpetas_conocidas/que_es.h"
#include "reglas/apoyo.h"

namespace {

using nlohmann::ordered_json;

// An absent path means that the question came with a name alone. The last four fields are JSON
// because the answer gives null there when nothing is found, while unknown texts are empty
// strings.
struct Caso {
  const char* nombre;
  std::optional<std::string> ruta;
  bool conocida;
  std::string que_es;
  std::string borrar;
  bool de_regla;
  ordered_json duenio, duenio_ruta, pariente, pariente_que_es;
};

TEST(QueEsCarpeta, Tabla) {
  // An empty data folder, so that the catalogue and the rules are the built-in ones, whatever the
  // machine running the tests has installed.
  prueba::CarpetaTemporal datos;
  carpetas_conocidas::ContextoCarpeta c{datos.ruta(), {}, reglas::Traductor::espanol()};
  const ordered_json N = nullptr;
  // Entries with a parent need the path to confirm it: "Local" is known under AppData, but not
  // under D:\Datos or without a path. Where both fit, the entry with a parent wins, as for Logs
  // inside Windows. The enclosing known folder is the innermost one, and the owner is the folder
  // directly below it: with AppData\Local twice in the path the owner is B, not A. Folders that
  // are known leave those four fields null.
  const Caso casos[] = {
      {"Local", "C:\\Users\\u\\AppData\\Local", true, "Datos de programas en este equipo", "no", false, N, N, N, N},
      {"Local", "C:\\Users\\u\\AppData\\Local\\\\\\", true, "Datos de programas en este equipo", "no", false, N, N, N,
       N},
      {"Local", "D:\\Datos\\Local", false, "", "", false, N, N, N, N},
      {"Local", std::nullopt, false, "", "", false, N, N, N, N},
      {"Logs", "C:\\Windows\\Logs", true, "Registros de Windows", "con_cuidado", false, N, N, N, N},
      {"LOGS", "C:\\Juego\\LOGS", true, "Registros de un programa", "con_cuidado", false, N, N, N, N},
      {"logs", std::nullopt, true, "Registros de un programa", "con_cuidado", false, N, N, N, N},
      {".cache", "C:\\Users\\u\\.cache", false, "", "", false, N, N, N, N},
      {"huggingface", "C:\\Users\\u\\.cache\\huggingface", true, "Modelos de Hugging Face", "con_cuidado", false, N, N,
       N, N},
      {"huggingface", "C:\\Users\\u\\huggingface", false, "", "", false, N, N, N, N},
      {".gradle", "C:\\p\\.gradle", true, "Caché de Gradle", "con_cuidado", false, N, N, N, N},
      {"node_modules", "C:\\p\\node_modules", true, "Dependencias de proyectos web (node_modules)", "si", true, N, N, N,
       N},
      {"bin", "C:\\p\\bin", true, "Compilaciones de proyectos .NET (bin y obj)", "si", true, N, N, N, N},
      {"venv", "C:\\p\\venv", true, "Entornos virtuales de Python", "con_cuidado", true, N, N, N, N},
      {"cfg", "C:\\Users\\u\\AppData\\Local\\Programs\\Tool\\cfg", false, "", "", false, "Tool",
       "C:\\Users\\u\\AppData\\Local\\Programs\\Tool", "Programs", "Programas instalados sólo para tu usuario"},
      {"Tool", "C:\\Program Files\\Tool", false, "", "", false, "Tool", "C:\\Program Files\\Tool", "Program Files",
       "Programas instalados"},
      {"x", "C:\\Program Files\\Tool\\AppData\\Local\\Sub\\x", false, "", "", false, "Sub",
       "C:\\Program Files\\Tool\\AppData\\Local\\Sub", "Local", "Datos de programas en este equipo"},
      {"x", "C:\\Users\\u\\AppData\\Local\\A\\AppData\\Local\\B\\x", false, "", "", false, "B",
       "C:\\Users\\u\\AppData\\Local\\A\\AppData\\Local\\B", "Local", "Datos de programas en este equipo"},
      {"Datos", "D:\\Datos", false, "", "", false, N, N, N, N},
      {"Nada", "C:\\Users\\u\\AppData\\Roaming", false, "", "", false, N, N, "AppData", "Datos de programas"},
  };
  for (const auto& k : casos) {
    std::optional<std::string_view> ruta;
    // The view points into the row's own text, which outlives the call. Without a path it stays
    // empty, which is not the same as passing an empty text.
    if (k.ruta) ruta = *k.ruta;
    const ordered_json r = carpetas_conocidas::que_es_carpeta(c, k.nombre, ruta);
    // Several rows share a name, so the message needs the path too in order to tell which one
    // failed.
    const std::string donde = std::string(k.nombre) + " " + k.ruta.value_or("(sin ruta)");
    EXPECT_EQ(r["conocida"], k.conocida) << donde;
    EXPECT_EQ(r["que_es"], k.que_es) << donde;
    EXPECT_EQ(r["se_puede_borrar"], k.borrar) << donde;
    EXPECT_EQ(r["de_regla"], k.de_regla) << donde;
    // Null and "" are different JSON values, so these four comparisons also fail if an unknown
    // owner comes back as an empty text.
    EXPECT_EQ(r["duenio"], k.duenio) << donde;
    EXPECT_EQ(r["duenio_ruta"], k.duenio_ruta) << donde;
    EXPECT_EQ(r["pariente"], k.pariente) << donde;
    EXPECT_EQ(r["pariente_que_es"], k.pariente_que_es) << donde;
  }
  const auto r = carpetas_conocidas::que_es_carpeta(c, "Temp", std::nullopt);
  std::vector<std::string> claves;
  // The answer keeps its keys in insertion order, so this list checks their order as well as their
  // names. It is left unsorted for that reason.
  for (const auto& [k, v] : r.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"conocida", "que_es", "se_puede_borrar", "explicacion", "de_regla",
                                              "duenio", "duenio_ruta", "pariente", "pariente_que_es"}));
}

TEST(QueEsCarpeta, EnIngles) {
  // The test creates no such folder, so there is no web copy to read and the texts come from the
  // built-in catalogue.
  carpetas_conocidas::ContextoCarpeta c{"C:\\quorvane-sin-datos", {}, reglas::Traductor::espanol()};
  c.idioma.codigo = "en";
  // Picks the English text when there is one and falls back to the Spanish, so an entry without a
  // translation still gets an answer.
  c.idioma.translate = [](const std::string& es, const std::optional<std::string>& en) { return en.value_or(es); };
  EXPECT_EQ(carpetas_conocidas::que_es_carpeta(c, "temp", std::nullopt)["que_es"], "Temporary files");
  // From a rule, the texts come already translated by the rule loading.
  EXPECT_EQ(carpetas_conocidas::que_es_carpeta(c, "NODE_MODULES", std::nullopt)["que_es"],
            "Web project dependencies (node_modules)");
}

// The user's own folders are known by their path, whatever their name; a
// folder inside one or of the same name elsewhere is not.
TEST(QueEsCarpeta, LasCarpetasPersonalesSeConocenPorSuRuta) {
  prueba::CarpetaTemporal datos;
  auto idioma = reglas::Traductor::espanol();
  // Loaded once and shared by all the questions below. It keeps both languages, which is why the
  // switch to English further down needs no second load.
  const auto catalogo = carpetas_conocidas::load_known_folders(datos.ruta());
  // The second folder has been moved to another drive, and its last name matches neither of its
  // two titles. It can be recognised by its full path alone, which is what the test is about.
  const std::vector<plataforma::UserShellFolder> personales = {
      {"{374DE290-123F-4565-9164-39C4925E467B}", "Descargas", "Downloads", "C:\\Users\\ana\\Downloads"},
      {"My Pictures", "Imágenes", "Pictures", "D:\\Fotos de Ana"}};
  // The language is captured by reference, so changing it later changes the answers of this same
  // function. The rules go in as a function that loads them when called, in whatever language is
  // set at that moment.
  const auto preguntar = [&](std::string_view nombre, std::string_view ruta) {
    return carpetas_conocidas::answer_folder_question(
        catalogo, [&] { return reglas::load_rules(datos.ruta(), {}, idioma); }, idioma, nombre, ruta, personales);
  };
  // An empty text marks a folder that must not be recognised. The second row differs from the
  // first in case and in a trailing separator, and both must be ignored. The last two share the
  // name, or the start of the path, with a personal folder and are still unknown.
  const struct {
    const char* nombre;
    const char* ruta;
    const char* que_es;
  } casos[] = {
      {"Downloads", "C:\\Users\\ana\\Downloads", "Tu carpeta personal de Descargas"},
      {"downloads", "c:\\users\\ana\\DOWNLOADS\\", "Tu carpeta personal de Descargas"},
      {"Fotos de Ana", "D:\\Fotos de Ana", "Tu carpeta personal de Imágenes"},
      {"Downloads", "C:\\Users\\luis\\Downloads", ""},
      {"viejas", "C:\\Users\\ana\\Downloads\\viejas", ""},
  };
  for (const auto& k : casos) {
    const auto r = preguntar(k.nombre, k.ruta);
    EXPECT_EQ(r["que_es"], k.que_es) << k.ruta;
    // The first character of an empty text is the zero at its end, so this reads as "an answer is
    // expected". The next line uses the same test to expect "no" for a personal folder and no
    // verdict for the others.
    EXPECT_EQ(r["conocida"], *k.que_es != 0) << k.ruta;
    EXPECT_EQ(r["se_puede_borrar"], *k.que_es ? "no" : "") << k.ruta;
    EXPECT_EQ(r["de_regla"], false) << k.ruta;
  }
  // A name the catalogue knows keeps the catalogue's answer.
  EXPECT_EQ(preguntar("Temp", "C:\\Users\\ana\\Downloads\\Temp")["que_es"], "Archivos temporales");

  // Set after the Spanish questions, since the function above sees the change at once.
  idioma.codigo = "en";
  idioma.translate = [](const std::string& es, const std::optional<std::string>& en) { return en.value_or(es); };
  const auto r = preguntar("Downloads", "C:\\Users\\ana\\Downloads");
  // The name inside the sentence is translated as well: "Downloads" is the English title given in
  // the list, where the Spanish answer used "Descargas".
  EXPECT_EQ(r["que_es"], "Your personal Downloads folder");
  EXPECT_EQ(r["explicacion"],
            "It holds your own files, and Quorvane never deletes or moves it whole. Open it in Explore, see what takes "
            "the most and delete what you no longer want.");
}

}  // namespace
