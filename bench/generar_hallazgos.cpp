#include "generar_hallazgos.h"

#include <random>

namespace banco {
namespace {

constexpr std::uint64_t MIB = 1'048'576;
constexpr std::uint64_t DIA = 86'400;

escaneo::RuleTexts textos(std::string titulo, std::string riesgo, std::string accion) {
  escaneo::RuleTexts t;
  t.titulo = std::move(titulo);
  t.explicacion = "Explicación de la regla.";
  t.nota_nube = "Ojo con la nube.";
  t.riesgo = std::move(riesgo);
  t.accion = std::move(accion);
  return t;
}

// Names of a real user's disk: mostly ASCII, some accented letters that
// the Unicode lower-casing has to fold.
const char* const CARPETAS[] = {"Proyectos", "Documentos", "Música", "Fotos",   "Descargas", "Trabajo",
                                "Año 2023",  "Clientes",   "ÑANDÚ",  "Backups", "Código",    "Videos"};

struct Generador {
  std::mt19937_64 azar{22};
  std::uint64_t ahora;
  std::size_t n = 0;

  std::string carpeta(const char* disco = "C:\\Users\\Ana\\") {
    return std::string(disco) + CARPETAS[azar() % std::size(CARPETAS)] + "\\p" + std::to_string(azar() % 4000);
  }
  std::string ruta(const char* ext, const char* disco = "C:\\Users\\Ana\\") {
    return carpeta(disco) + "\\archivo_" + std::to_string(n++) + "." + ext;
  }
  escaneo::LargeFileEntry archivo(std::string r, std::uint64_t bytes, std::uint64_t edad_dias) {
    return {std::move(r), std::nullopt, bytes, bytes, ahora - edad_dias * DIA};
  }
  std::uint64_t tam() { return 1 * MIB + azar() % (64 * MIB); }
};

}  // namespace

std::vector<std::string> AnalisisHallazgos::rutas() const {
  std::vector<std::string> r;
  r.reserve(ITEMS);
  for (const auto& l : lugares)
    for (const auto& i : l.items) r.push_back(i.ruta);
  for (const auto& m : walk.folder_rule_matches) r.push_back(m.path);
  for (const auto& m : walk.file_rule_matches) r.push_back(m.file.ruta);
  for (const auto& f : walk.dated_name_files) r.push_back(f.ruta);
  for (const auto& c : walk.cloud_copies_to_free) r.push_back(c.file.ruta);
  for (const auto& f : walk.old_system_files) r.push_back(f.ruta);
  for (const auto& f : walk.empty_folders) r.push_back(f);
  for (const auto& f : walk.compressible_files) r.push_back(f.ruta);
  return r;
}

AnalisisHallazgos findings_analysis(std::uint64_t ahora) {
  AnalisisHallazgos a;
  Generador g;
  g.ahora = ahora;

  a.reglas.ubicaciones = {{"temp", {}, "", 0, 0, std::nullopt, textos("Temporales", "seguro", "papelera")},
                          {"cache_navegador", {}, "", 0, 0, std::nullopt, textos("Caché", "seguro", "papelera")}};
  for (const char* id : {"node_modules", "rust_target"}) {
    escaneo::ReglaCarpeta c;
    c.id = id;
    c.textos = textos(id, "seguro", "papelera");
    a.reglas.carpetas.push_back(c);
  }
  for (const char* id : {"volcados", "temporales_sueltos", "descargas_incompletas"}) {
    escaneo::ReglaArchivo f;
    f.id = id;
    f.textos = textos(id, "revisar", "papelera");
    a.reglas.archivos.push_back(f);
  }
  a.reglas.ignorar = {"C:\\Users\\Ana\\Fotos\\p7", "D:\\Respaldo", "  C:\\Users\\Ana\\Trabajo\\p12\\ "};
  a.nubes = {{"OneDrive", "C:\\Users\\Ana\\OneDrive", true, false, true, "c:\\users\\ana\\onedrive\\"},
             {"Dropbox", "C:\\Users\\Ana\\Dropbox", false, false, true, "c:\\users\\ana\\dropbox\\"}};
  plataforma::Disco c, d;
  c.letra = "C:", c.libre = 40 * 1024 * MIB, c.clase = "fijo", c.es_sistema = true;
  d.letra = "D:", d.etiqueta = "Datos", d.libre = 900 * 1024 * MIB, d.clase = "fijo";
  a.discos = {c, d};

  // Location rules: 2 × 20,000 items, each rule covering its folder.
  const char* lugares[] = {"C:\\Users\\Ana\\AppData\\Local\\Temp", "C:\\Users\\Ana\\AppData\\Local\\Navegador\\Cache"};
  for (const char* l : lugares) {
    corrida::PlaceRuleResult r;
    for (int i = 0; i < 20'000; ++i) {
      corrida::Item it;
      it.ruta = std::string(l) + "\\t" + std::to_string(g.n++) + ".tmp";
      it.bytes = it.local = g.azar() % (4 * MIB);
      r.items.push_back(std::move(it));
    }
    std::string clave = l;
    for (auto& ch : clave) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    r.places = {clave + "\\"};
    a.lugares.push_back(std::move(r));
  }

  // Dated versions: 10,000 groups of three monthly copies in one folder.
  std::vector<std::string> carpetas_fechadas;
  for (std::size_t i = 0; i < GRUPOS_FECHADOS; ++i) {
    const std::string dir = g.carpeta() + "\\informes" + std::to_string(i);
    carpetas_fechadas.push_back(dir);
    const std::uint64_t bytes = g.tam();
    for (int mes = 1; mes <= 3; ++mes) {
      const std::string nombre = dir + "\\informe_2024-0" + std::to_string(mes) + "-10.xlsx";
      a.walk.dated_name_files.push_back(g.archivo(nombre, bytes, 400 - static_cast<std::uint64_t>(mes) * 30));
    }
  }

  // Folder rules: 40,000 folders, a tenth in the cloud roots, some holding
  // a kept copy (a dated group's folder) or under a covered place.
  for (std::size_t i = 0; i < 40'000; ++i) {
    escaneo::FolderTreeNode nodo;
    nodo.tam = g.tam();
    nodo.local = nodo.tam;
    nodo.archivos = 1 + g.azar() % 5000;
    nodo.reciente = ahora - (30 + g.azar() % 900) * DIA;
    a.walk.arbol.push_back(nodo);
    std::optional<std::size_t> nube;
    std::string ruta;
    if (i % 20 == 0) {
      ruta = carpetas_fechadas[g.azar() % carpetas_fechadas.size()];
    } else if (i % 50 == 1) {
      ruta = std::string(lugares[0]) + "\\proyecto" + std::to_string(i) + "\\node_modules";
    } else if (i % 10 == 2) {
      nube = g.azar() % 2;
      ruta = a.nubes[*nube].ruta + "\\p" + std::to_string(i) + "\\node_modules";
    } else {
      ruta = g.carpeta() + "\\app" + std::to_string(i) + (i % 2 ? "\\node_modules" : "\\target");
    }
    a.walk.folder_rule_matches.push_back({nube, std::move(ruta), i % 2, static_cast<std::uint32_t>(i)});
  }

  // File rules: 60,000 files over three rules.
  const char* extensiones[] = {"dmp", "tmp", "crdownload"};
  for (std::size_t i = 0; i < 60'000; ++i) {
    const std::size_t regla = i % 3;
    std::optional<std::size_t> nube;
    std::string ruta = g.ruta(extensiones[regla]);
    if (i % 25 == 0) nube = 0, ruta = a.nubes[0].ruta + "\\f" + std::to_string(i) + ".tmp";
    a.walk.file_rule_matches.push_back({nube, g.archivo(std::move(ruta), g.tam(), 10 + g.azar() % 400), regla});
  }

  // Cloud copies to free: 30,000 over both roots.
  for (std::size_t i = 0; i < 30'000; ++i) {
    const std::size_t nube = i % 2;
    std::string ruta =
        a.nubes[nube].ruta + "\\" + CARPETAS[i % std::size(CARPETAS)] + "\\n" + std::to_string(g.n++) + ".mp4";
    a.walk.cloud_copies_to_free.push_back(
        {g.archivo(std::move(ruta), 20 * MIB + g.azar() % (500 * MIB), 200 + g.azar() % 900), nube});
  }

  // Old system files: 30,000; compressible files: 40,000, a tenth of them the
  // same files as old system files written in other letter case.
  for (std::size_t i = 0; i < 30'000; ++i)
    a.walk.old_system_files.push_back(
        g.archivo(g.ruta("vhd", "C:\\Datos\\"), 500 * MIB + g.azar() % (4096 * MIB), 400 + g.azar() % 2000));
  for (std::size_t i = 0; i < 40'000; ++i) {
    if (i % 10 == 0) {
      auto f = a.walk.old_system_files[i % a.walk.old_system_files.size()];
      for (auto& ch : f.ruta) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      a.walk.compressible_files.push_back(std::move(f));
    } else {
      a.walk.compressible_files.push_back(
          g.archivo(g.ruta("sql", "D:\\Viejos\\"), 200 * MIB + g.azar() % (1024 * MIB), 400 + g.azar() % 2000));
    }
  }

  // Empty folders: 30,000 on E:, whose times are read from the disk
  // (armar_hallazgos carpetas makes them; unmapped, each read fails at once).
  for (std::size_t i = 0; i < 30'000; ++i)
    a.walk.empty_folders.push_back(g.carpeta("E:\\Users\\Ana\\") + "\\vacia" + std::to_string(i));

  // 5,000 postponed items, half of them already due.
  for (std::size_t i = 0; i < 5'000; ++i) {
    const auto& f = a.walk.file_rule_matches[i * 7];
    a.pospuestos[a.reglas.archivos[f.rule].id + "|" + f.file.ruta] = i % 2 ? ahora + 86'400 : ahora - 1;
  }
  return a;
}

}  // namespace banco
