#include <gtest/gtest.h>

#include <functional>

#include "captura.h"
#include "idioma/idioma.h"
#include "salud/salud_disco.h"
#include "terminal/formato.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace {

constexpr const char* AYUDA_ES = R"(Quorvane 1.0.0 — versión de terminal. Sólo mira: nunca borra, mueve ni cambia nada.

Uso:
  quorvane analizar <carpeta o disco>... [--json <archivo>|-] [--solo-sin-riesgo]
      Analiza y muestra el total, lo que se puede liberar según el riesgo y las 10 sugerencias más grandes.
      --json <archivo>   guarda además el resumen completo en JSON ("-": sólo el JSON, en la salida estándar)
      --solo-sin-riesgo  sólo las sugerencias sin riesgo
  quorvane salud [--json]     el estado de cada disco (código de salida 3: alguno pide atención; 4: alguno falla)
  quorvane discos [--json]    los discos con su espacio libre
  quorvane --version          la versión
  quorvane ayuda              esta ayuda

Para liberar espacio, abre Quorvane: ahí se confirma cada cambio y se puede deshacer.
)";

constexpr const char* AYUDA_EN =
    R"(Quorvane 1.0.0 — terminal version. It only looks: it never deletes, moves or changes anything.

Usage:
  quorvane analyze <folder or drive>... [--json <file>|-] [--solo-sin-riesgo]
      Analyzes and shows the total, what can be freed by risk and the 10 largest suggestions.
      --json <file>      also saves the full summary as JSON ("-": only the JSON, to standard output)
      --solo-sin-riesgo  only the no-risk suggestions (also --safe-only)
  quorvane health [--json]    the state of each disk (exit code 3: one needs attention; 4: one is failing)
  quorvane disks [--json]     the disks and their free space
  quorvane --version          the version
  quorvane help               this help

To free space, open Quorvane: there each change is confirmed and can be undone.
)";

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override { idioma::set_language("es"); }
  void TearDown() override { idioma::set_language("es"); }
  prueba::Captura c;
};

std::vector<std::string> lineas(const std::string& s) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = s.find('\n', i);
    if (j == std::string::npos) j = s.size();
    r.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

TEST_F(Terminal, HelpAndVersionWordsWhateverFollows) {
  for (auto w : {"-h", "help", "ayuda", "--help", "cualquiera"}) {
    prueba::Captura k;
    EXPECT_EQ(k.correr({w, "--json", "x"}), 0);
    EXPECT_EQ(k.salida, AYUDA_ES) << w;
    EXPECT_EQ(k.errores, "");
  }
  {
    prueba::Captura k;
    EXPECT_EQ(k.correr({}), 0);
    EXPECT_EQ(k.salida, AYUDA_ES);
  }
  for (auto w : {"-V", "version", "--version"}) {
    prueba::Captura k;
    EXPECT_EQ(k.correr({w, "--bogus"}), 0);
    EXPECT_EQ(k.salida, "Quorvane 1.0.0\n");
  }
  idioma::set_language("en");
  EXPECT_EQ(c.correr({"help"}), 0);
  EXPECT_EQ(c.salida, AYUDA_EN);
}

// The help is one dictionary entry: a key that drifted from the code would
// leave the other languages in English. Its columns must stay aligned too.
TEST_F(Terminal, HelpIsTranslatedAndItsColumnsLineUp) {
  for (auto code : {"es", "en", "pt", "fr", "de", "it", "ja", "zh"}) {
    idioma::set_language(code);
    prueba::Captura k;
    k.correr({"ayuda"});
    if (std::string(code) != "en" && std::string(code) != "es") {
      EXPECT_NE(k.salida, AYUDA_EN) << code;
    }
    EXPECT_EQ(k.salida.find("{v}"), std::string::npos) << code;
    auto l = lineas(k.salida);
    ASSERT_EQ(l.size(), 13u) << code;
    // Lines 6-7: the description begins at column 26; lines 8-11 at column 31.
    auto columna = [](const std::string& linea, std::size_t desde) {
      std::size_t i = linea.find_first_not_of(' ', linea.find("  ", desde));
      return terminal::text_width(linea.substr(0, i)) + 1;
    };
    if (std::string(code) == "es" || std::string(code) == "en") {
      EXPECT_EQ(columna(l[5], 6), 26u) << code;
      EXPECT_EQ(columna(l[6], 6), 26u) << code;
      for (int i = 7; i <= 10; ++i) EXPECT_EQ(columna(l[i], 2), 31u) << code << " line " << i + 1;
    }
  }
}

TEST_F(Terminal, UnknownOptionsAreNamedAndEndWithCode2) {
  const std::vector<std::vector<std::string>> casos = {
      {"discos", "--jsonx"}, {"discos", "-v"}, {"disks", "--json", "x"}, {"salud", "--json", "todo"}, {"health", ""}};
  for (const auto& a : casos) {
    prueba::Captura k;
    k.documento_salud = R"({"fisicos": []})";
    EXPECT_EQ(k.correr(a), 2) << a[0];
    std::string opcion = a.back();
    EXPECT_EQ(k.errores, "quorvane: opción desconocida: " + opcion + ". Mira \"quorvane ayuda\".\n");
    EXPECT_EQ(k.salida, "");
    EXPECT_TRUE(k.ruta_salud.empty()) << "the check runs before any other work";
  }
  idioma::set_language("en");
  prueba::Captura k;
  EXPECT_EQ(k.correr({"disks", "-x"}), 2);
  EXPECT_EQ(k.errores, "quorvane: unknown option: -x. See \"quorvane help\".\n");
}

plataforma::Disco disco(std::string letra, std::string raiz, std::uint64_t total, std::uint64_t libre,
                        std::string etiqueta = "", std::string medio = "", std::string clase = "",
                        bool sistema = false) {
  plataforma::Disco d;
  d.letra = letra;
  d.raiz = raiz;
  d.total = total;
  d.libre = libre;
  d.etiqueta = etiqueta;
  d.medio = medio;
  d.clase = clase;
  d.es_sistema = sistema;
  return d;
}

TEST_F(Terminal, DriveLines) {
  constexpr std::uint64_t GB = 1ULL << 30;
  c.discos = {disco("C:", "C:\\", 476 * GB, 120 * GB, "Windows", "", "fijo", true), disco("D:", "D:\\", 0, 0),
              disco("", "E:\\", 10 * GB, 20 * GB, "", "HDD", "ext"),
              disco("NOMBRE-LARGO:", "X:\\", 2048, 1024, "Dato · s")};
  EXPECT_EQ(c.correr({"discos"}), 0);
  EXPECT_EQ(c.salida,
            "C:               120 GB libres de 476 GB (75 % usado) · Windows · fijo · sistema\n"
            "D:              0 bytes libres de 0 bytes (0 % usado)\n"
            "E:\\             20,0 GB libres de 10,0 GB (0 % usado) · HDD · ext\n"
            "NOMBRE-LARGO:       1 KB libres de 2 KB (50 % usado) · Dato · s\n");
  idioma::set_language("en");
  prueba::Captura k;
  k.discos = {c.discos[0]};
  k.correr({"disks"});
  EXPECT_EQ(k.salida, "C:               120 GB free of 476 GB (75 % used) · Windows · fijo · system\n");
}

TEST_F(Terminal, DriveListAsJsonAndEmpty) {
  c.discos = {disco("C:", "C:\\", 5, 3)};
  EXPECT_EQ(c.correr({"discos", "--json", "--json"}), 0);
  EXPECT_EQ(c.salida, R"([
  {
    "clase": "",
    "es_sistema": false,
    "etiqueta": "",
    "letra": "C:",
    "libre": 3,
    "medio": "",
    "modelo": "",
    "raiz": "C:\\",
    "salud": "",
    "sistema_archivos": "",
    "total": 5
  }
]
)");
  struct Caso {
    std::vector<std::string> args;
    const char* salida;
  };
  for (const auto& k : {Caso{{"discos"}, "No se encontraron discos.\n"}, Caso{{"discos", "--json"}, "[]\n"}}) {
    prueba::Captura v;
    EXPECT_EQ(v.correr(k.args), 0);
    EXPECT_EQ(v.salida, k.salida);
  }
  // A label that is not UTF-8 cannot become JSON: null, or the empty text.
  prueba::Captura malo;
  malo.discos = {disco("C:", "C:\\", 5, 3, "\xff")};
  EXPECT_EQ(malo.correr({"discos", "--json"}), 0);
  EXPECT_EQ(malo.salida, "null\n");
  prueba::Captura malo_texto;
  malo_texto.discos = malo.discos;
  malo_texto.correr({"discos"});
  EXPECT_EQ(malo_texto.salida, "No se encontraron discos.\n");
}

// Disks numbered 0..3 in the states given; each fixture adds its own records.
std::string documento_salud(const std::vector<std::string>& estados) {
  nlohmann::json d = {{"fisicos", nlohmann::json::array()}, {"salud", nlohmann::json::object()}};
  for (std::size_t i = 0; i < estados.size(); ++i) {
    d["fisicos"].push_back({{"numero", i},
                            {"modelo", "M" + std::to_string(i)},
                            {"medio", "SSD"},
                            {"bus", "NVMe"},
                            {"tamano", 1000204886016ULL}});
    d["salud"][std::to_string(i)] = {{"salud", {{"estado", estados[i]}}}, {"anterior", nullptr}};
  }
  return d.dump();
}

TEST_F(Terminal, HealthExitCodesFollowTheWorstDisk) {
  struct Caso {
    std::vector<std::string> estados;
    int codigo;
  };
  const Caso casos[] = {{{"bien"}, 0},
                        {{"atencion"}, 3},
                        {{"falla"}, 4},
                        {{"desconocido"}, 0},
                        {{"atencion", "falla"}, 4},
                        {{"falla", "atencion", "bien"}, 4},
                        {{"bien", "atencion"}, 3},
                        {{"Falla"}, 0}};
  for (const auto& k : casos) {
    for (bool json : {false, true}) {
      prueba::Captura v;
      v.documento_salud = documento_salud(k.estados);
      std::vector<std::string> a = {"salud"};
      if (json) a.push_back("--json");
      EXPECT_EQ(v.correr(a), k.codigo) << k.estados[0] << " json=" << json;
      EXPECT_EQ(v.errores, "");
      EXPECT_FALSE(win::path_exists(v.ruta_salud));
    }
  }
  prueba::Captura v;
  v.documento_salud = documento_salud({"bien", "atencion", "falla", "desconocido"});
  v.correr({"salud"});
  EXPECT_EQ(v.salida,
            "Disco 0: M0 · SSD NVMe · 932 GB\n  Estado: Bien\n"
            "Disco 1: M1 · SSD NVMe · 932 GB\n  Estado: Atención\n"
            "Disco 2: M2 · SSD NVMe · 932 GB\n  Estado: Falla\n"
            "Disco 3: M3 · SSD NVMe · 932 GB\n  Estado: Sin datos\n");
}

TEST_F(Terminal, HealthLinesOfOneDisk) {
  struct Caso {
    const char* disco;     // member of fisicos
    const char* registro;  // under salud."0", or null for none
    const char* es;
    const char* en;
    int codigo = 0;
  };
  const Caso casos[] = {
      {R"({"numero": 0, "modelo": "Samsung 980", "medio": "SSD", "bus": "NVMe", "tamano": 1000204886016})",
       R"({"salud": {"estado": "bien", "salud_pct": 97, "temperatura": 38,
           "veredicto": "Está sano.", "veredicto_en": "It is healthy."}})",
       "Disco 0: Samsung 980 · SSD NVMe · 932 GB\n  Estado: Bien (97 %) · 38 °C\n  Está sano.\n",
       "Disk 0: Samsung 980 · SSD NVMe · 932 GB\n  State: Good (97 %) · 38 °C\n  It is healthy.\n"},
      // no percentage, a fractional temperature left out, a negative one kept
      {R"({"numero": 0, "medio": "HDD"})", R"({"salud": {"estado": "atencion", "temperatura": 41.5}})",
       "Disco 0:  · HDD · 0 bytes\n  Estado: Atención\n", "Disk 0:  · HDD · 0 bytes\n  State: Attention\n", 3},
      {R"({"numero": 0, "bus": "USB"})", R"({"salud": {"estado": "", "temperatura": -5, "salud_pct": -1}})",
       "Disco 0:  · USB · 0 bytes\n  Estado: Sin datos · -5 °C\n",
       "Disk 0:  · USB · 0 bytes\n  State: No data · -5 °C\n"},
      // a record whatever its value; no veredicto_en: the English comes from the Spanish
      {R"({"numero": "0", "modelo": 7})", R"({"salud": null})", "Disco 0:  ·  · 0 bytes\n  Estado: Sin datos\n",
       "Disk 0:  ·  · 0 bytes\n  State: No data\n"},
      {R"({"numero": 0, "tamano": 512})", nullptr, "Disco 0:  ·  · 512 bytes\n  No se pudo leer su salud.\n",
       "Disk 0:  ·  · 512 bytes\n  Its health couldn't be read.\n"},
  };
  for (const auto& k : casos) {
    std::string doc = std::string(R"({"fisicos": [)") + k.disco + R"(], "salud": {)" +
                      (k.registro ? std::string(R"("0": )") + k.registro : "") + "}}";
    for (auto [code, esperado] : {std::pair{"es", k.es}, {"en", k.en}}) {
      idioma::set_language(code);
      prueba::Captura v;
      v.documento_salud = doc;
      EXPECT_EQ(v.correr({"salud"}), k.codigo) << doc;
      EXPECT_EQ(v.salida, esperado) << doc;
    }
  }
}

TEST_F(Terminal, HealthDocumentThatCannotBeRead) {
  struct Caso {
    const char* documento;  // "" writes no file at all
    int codigo;
    const char* salida;
    const char* errores;
  };
  const Caso casos[] = {
      {"", 1, "", "quorvane: no se pudo leer la salud de los discos.\n"},
      {"{\"fisicos\": [", 1, "", "quorvane: no se pudo leer la salud de los discos.\n"},
      {"{}", 0, "No se encontraron discos.\n", ""},
      {R"({"fisicos": {}})", 0, "No se encontraron discos.\n", ""},
      {R"({"fisicos": []})", 0, "No se encontraron discos.\n", ""},
  };
  for (const auto& k : casos) {
    prueba::Captura v;
    v.documento_salud = k.documento;
    EXPECT_EQ(v.correr({"salud"}), k.codigo) << k.documento;
    EXPECT_EQ(v.salida, k.salida) << k.documento;
    EXPECT_EQ(v.errores, k.errores) << k.documento;
    EXPECT_FALSE(win::path_exists(v.ruta_salud)) << "the temporary file is always removed";
  }
  prueba::Captura v;
  v.documento_salud = R"({"z": 1, "fisicos": [], "a": 2.5})";
  v.correr({"salud", "--json"});
  EXPECT_EQ(v.salida, "{\n  \"a\": 2.5,\n  \"fisicos\": [],\n  \"z\": 1\n}\n");
}

TEST_F(Terminal, TemporaryPathIsFreshAndInTheTemporaryFolder) {
  std::string a = terminal::make_terminal_temp_path(), b = terminal::make_terminal_temp_path();
  EXPECT_NE(a, b);
  const std::string temp = win::GetTempPathW();
  ASSERT_TRUE(a.starts_with(temp + "quorvane-terminal-")) << a;
  EXPECT_EQ(a.size(), temp.size() + std::string("quorvane-terminal-").size() + 32 + 5);
  EXPECT_TRUE(a.ends_with(".json"));
  EXPECT_FALSE(win::path_exists(a));
}

}  // namespace

namespace {

// The document as the health report writes it, read back by the terminal:
// a spare below its threshold fails the disk, pending sectors need attention,
// a disk whose record cannot be built says so.
TEST(TerminalDocumentoReal, LinesAndExitCodeFromTheWrittenDocument) {
  idioma::set_language("es");
  std::vector<salud::PhysicalDisk> discos(3);
  for (std::uint32_t i = 0; i < 3; ++i) {
    discos[i].numero = i;
    discos[i].modelo = "M" + std::to_string(i);
    discos[i].medio = "SSD";
    discos[i].bus = "NVMe";
    discos[i].tamano = 1000204886016ULL;
  }
  struct Caso {
    std::function<void(salud::HealthReport&)> poner;
    int codigo;
  };
  const auto sano = [](salud::HealthReport& r) { r.horas_encendido = 10; };
  const auto pendientes = [](salud::HealthReport& r) { r.sectores_pendientes = 30; };
  const auto sin_reserva = [](salud::HealthReport& r) {
    r.horas_encendido = 10;
    r.reserva_pct = 5;
    r.reserva_umbral_pct = 10;
  };
  const Caso casos[] = {{sano, 0}, {pendientes, 3}, {sin_reserva, 4}};
  for (const auto& c : casos) {
    const auto construir = [&](std::uint32_t n) -> std::variant<salud::HealthReport, std::string> {
      if (n == 2) return std::string("sin acceso");
      salud::HealthReport r;
      r.numero = n;
      (n == 0 ? sano : c.poner)(r);
      return r;
    };
    prueba::Captura v;
    v.documento_salud = salud::health_report_text(
        discos, construir, [](std::uint64_t) { return std::optional<std::vector<salud::StorageEvent>>(); });
    EXPECT_EQ(v.correr({"salud"}), c.codigo);
    EXPECT_EQ(v.errores, "");
    EXPECT_NE(v.salida.find("Disco 0: M0 · SSD NVMe · 932 GB\n  Estado: Bien (100 %)\n"), std::string::npos)
        << v.salida;
    EXPECT_NE(v.salida.find("Disco 1: M1 · SSD NVMe · 932 GB\n  Estado: "), std::string::npos) << v.salida;
    EXPECT_NE(v.salida.find("Disco 2: M2 · SSD NVMe · 932 GB\n  No se pudo leer su salud.\n"), std::string::npos)
        << v.salida;
  }
}

}  // namespace
