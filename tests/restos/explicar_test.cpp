/*
 * Checks the note that explains a file, worked out from its path, its size and the names of
 * installed programs, and the findings step that writes such notes into items. The expected
 * Spanish texts stand whole as constants, with two builders for installer notes that carry a
 * program name, and are compared for exact equality. The last test changes the language for the
 * code under test and must set Spanish again, because the other tests expect Spanish without
 * choosing it.
 */
#include <gtest/gtest.h>

#include "hallazgos/motor.h"
#include "idioma/idioma.h"
#include "restos/explicar.h"

namespace {

const std::string ARCHIVO =
    "Archivo comprimido. Si ya lo descomprimiste y tienes el contenido, el original probablemente sobre.";
const std::string DISENO = "Archivo de diseño o dibujo (Photoshop, PaintTool SAI, Krita o Illustrator).";
// Expected from 104,857,600 bytes (100 MiB) upwards; one byte less gives BAK_CHICO.
const std::string BAK_GRANDE =
    "Copia de seguridad (.bak), por el tamaño probablemente de una base de datos de SQL Server. Si ya restauraste esa "
    "base o tienes otra copia, se puede mover o borrar; si es el único respaldo, mejor guardarla en otro disco.";
const std::string BAK_CHICO = "Copia de respaldo (.bak) que dejó algún programa al guardar.";
// Expected for an .exe under Program Files or AppData, and for a .dll in any folder, Downloads
// included.
const std::string PARTE = "Parte de un programa instalado. No se borra a mano: se quita desinstalando el programa.";
// Expected for an .exe outside the program folders when its name leaves no word to identify a
// program, as with setup-x64.exe.
const std::string DESCONOCIDO = "Parece un instalador o un programa portátil (está fuera de \"Archivos de programa\").";
const std::string IMAGEN =
    "Imagen de disco: un DVD o USB \"virtual\", que suele usarse para instalar Windows u otros programas. Si ya lo "
    "instalaste, no hace falta guardarla.";
const std::string VIRTUAL =
    "Disco virtual (Hyper-V, WSL, Docker o VirtualBox). Adentro hay un sistema entero: si lo usas, no lo borres.";
const std::string REUNION = "Video de una grabación de reunión.";
const std::string VIDEO = "Video.";
const std::string PST =
    "Archivo de datos de Outlook (.pst): contiene correos guardados. No lo borres sin tener una copia.";
const std::string OST =
    "Copia local de un buzón de Outlook (.ost). Si se borra, Outlook la vuelve a descargar del servidor, pero tarda.";
const std::string SQL =
    "Archivo de una base de datos de SQL Server en uso. No lo muevas ni lo borres a mano: se administra desde SQL "
    "Server.";
const std::string FIREBIRD = "Base de datos Firebird.";
const std::string LOG = "Registro (log) que escribe un programa mientras funciona. Sólo sirve para investigar errores.";
const std::string HIBERNACION =
    "Archivo de hibernación de Windows. No se borra a mano: se reduce o se apaga desactivando la hibernación.";
const std::string PAGINAS = "Memoria virtual de Windows. No se borra a mano.";
// Chosen by folder: informe.pbix under Power BI Desktop\TempSaves gets this text, while the same
// name in Documents gets PBI.
const std::string PBI_AUTO =
    "Copia automática que guarda Power BI Desktop mientras trabajas, para recuperar el trabajo si se cierra mal. No es "
    "tu archivo: el original está donde lo guardaste. Si no tuviste ningún cierre inesperado, se puede borrar sin "
    "problema.";
const std::string PBI =
    "Informe de Power BI (.pbix). Incluye el modelo, los gráficos y una copia de los datos importados.";

// p is the word taken from the file name, with its first letter in upper case and the rest in
// lower case, not the installed program's display name.
std::string instalado(const std::string& p) {
  return "Parece el instalador de " + p + " (está fuera de \"Archivos de programa\"). " + p +
         " figura como instalado en este equipo: borrar el instalador no lo desinstala ni hace que deje de funcionar.";
}
std::string no_instalado(const std::string& p) {
  return "Parece el instalador de " + p +
         " (está fuera de \"Archivos de programa\"). No figura como instalado en este equipo: puede ser un instalador "
         "que nunca usaste o una versión portátil que se ejecuta sin instalar.";
}

// Runs the whole table against one list of installed programs. A nota of nullopt means that the
// file must get no note at all, which differs from an empty text.
TEST(Explicar, TheNoteOfEachKindOfFile) {
  // Display names are given in lower case. "zoom workplace" contains "zoom", so Setup Zoom 6.exe
  // counts as installed; no entry contains "vscodeusersetup", so that installer does not.
  const std::vector<std::string> instalados = {"microsoft visual studio code (user)", "zoom workplace"};
  struct Caso {
    std::string ruta;
    std::uint64_t bytes;
    std::optional<std::string> nota;
  };
  // Extensions match in either case. Installer names are split into words: "Setup Zoom 6" drops
  // setup and the short 6 and leaves Zoom, but ZoomInstallerFull is a single word that "zoom
  // workplace" doesn't contain. The first letter is raised beyond ASCII too, as in Éxito. An .msi
  // under AppData gets no note, although an .exe there gets PARTE. For .sys files the name
  // decides, so disk.sys gets none.
  const Caso casos[] = {
      {"C:\\Users\\ana\\Downloads\\fotos.ZIP", 1, ARCHIVO},
      {"C:\\x\\a.tar", 1, ARCHIVO},
      {"C:\\x\\b.7z", 1, ARCHIVO},
      {"C:\\x\\logo.psd", 1, DISENO},
      {"C:\\x\\dibujo.kra", 1, DISENO},
      {"C:\\x\\base.bak", 104'857'599, BAK_CHICO},
      {"C:\\x\\base.bak", 104'857'600, BAK_GRANDE},
      {"C:\\Program Files (x86)\\App\\app.exe", 1, PARTE},
      {"C:\\Program Files\\WindowsApps\\x\\app.exe", 1, PARTE},
      {"C:\\Users\\ana\\AppData\\Local\\x\\app.exe", 1, PARTE},
      {"C:\\Users\\ana\\Downloads\\app.exe", 1, DESCONOCIDO},  // app and exe are too short
      {"C:\\Users\\ana\\AppData\\Local\\x\\paquete.msi", 1, std::nullopt},
      {"C:\\Users\\ana\\Downloads\\paquete.msix", 1, no_instalado("Paquete")},
      {"C:\\Program Files\\App\\lib.DLL", 1, PARTE},
      {"C:\\Users\\ana\\Downloads\\lib.dll", 1, PARTE},
      {"C:\\Users\\ana\\Downloads\\ChromeSetup.exe", 1, no_instalado("Chromesetup")},
      {"C:\\Users\\ana\\Downloads\\setup-x64.exe", 1, DESCONOCIDO},
      {"C:\\Users\\ana\\Downloads\\Full_Setup_v2.exe", 1, DESCONOCIDO},
      {"C:\\Users\\ana\\Downloads\\VSCodeUserSetup-x64-1.90.exe", 1, no_instalado("Vscodeusersetup")},
      {"C:\\Users\\ana\\Downloads\\ZoomInstallerFull.exe", 1, no_instalado("Zoominstallerfull")},
      {"C:\\Users\\ana\\Downloads\\Setup Zoom 6.exe", 1, instalado("Zoom")},
      {"C:\\Users\\ana\\Downloads\\éxito-installer.exe", 1, no_instalado("Éxito")},
      {"D:\\isos\\win11.ISO", 1, IMAGEN},
      {"D:\\x\\tarjeta.img", 1, IMAGEN},
      {"D:\\vm\\ubuntu.vhdx", 1, VIRTUAL},
      {"D:\\vm\\xp.vmdk", 1, VIRTUAL},
      {"C:\\Users\\ana\\Videos\\Zoom Recording 2024.mp4", 1, REUNION},
      {"C:\\Users\\ana\\Videos\\ZOOM RECORDING 2024.MP4", 1, REUNION},
      {"C:\\Users\\ana\\Videos\\Grabación de pantalla.mkv", 1, REUNION},
      {"C:\\Users\\ana\\Videos\\reunión lunes.webm", 1, REUNION},
      {"C:\\Users\\ana\\Videos\\meeting\\vacaciones.mp4", 1, VIDEO},  // only the name counts
      {"C:\\Users\\ana\\Videos\\vacaciones.mp4", 1, VIDEO},
      {"C:\\correo\\archivo.pst", 1, PST},
      {"C:\\correo\\buzón.ost", 1, OST},
      {"C:\\sql\\ventas.mdf", 1, SQL},
      {"C:\\sql\\ventas_log.ldf", 1, SQL},
      {"C:\\fb\\empresa.FDB", 1, FIREBIRD},
      {"C:\\x\\servicio.log", 1, LOG},
      {"C:\\HIBERFIL.SYS", 1, HIBERNACION},
      {"C:\\pagefile.sys", 1, PAGINAS},
      {"C:\\swapfile.sys", 1, PAGINAS},
      {"C:\\Windows\\System32\\drivers\\disk.sys", 1, std::nullopt},
      {"C:\\Users\\ana\\AppData\\Local\\Microsoft\\Power BI Desktop\\TempSaves\\informe.pbix", 1, PBI_AUTO},
      {"C:\\Users\\ana\\Documents\\informe.pbix", 1, PBI},
      {"C:\\Users\\ana\\Documents\\LEEME", 1, std::nullopt},
      {"C:\\Users\\ana\\mi.carpeta\\LEEME", 1, std::nullopt},  // the extension comes from the name only
      {"C:\\x\\notas.txt", 1, std::nullopt},
      {"C:\\x\\raro.", 1, std::nullopt},
      {"", 0, std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(restos::explain_file(c.ruta, c.bytes, instalados), c.nota) << c.ruta;
}

// The match runs one way: the display name must contain the file's word. "vscodeusersetup (x64)"
// does; "vscode" is only a part of the word and doesn't count.
TEST(Explicar, AnInstalledDisplayNameMustContainTheWord) {
  const std::string ruta = "C:\\Users\\ana\\Downloads\\VSCodeUserSetup-x64-1.90.exe";
  EXPECT_EQ(restos::explain_file(ruta, 1, {"vscodeusersetup (x64)"}), instalado("Vscodeusersetup"));
  EXPECT_EQ(restos::explain_file(ruta, 1, {"vscode"}), no_instalado("Vscodeusersetup"));
}

// The findings run's step: the four kinds get the note (also none), the others keep theirs.
TEST(Explicar, FindingsStepReplacesTheNotesOfItsKinds) {
  // "antes" marks a note that was there before the step, so the checks can tell untouched from
  // replaced and from cleared.
  auto item = [](std::string ruta) {
    corrida::Item i;
    i.ruta = std::move(ruta);
    i.bytes = 1;
    i.que_es = "antes";
    return i;
  };
  std::vector<corrida::Hallazgo> lista;
  // The order matters: the checks below take the first four as the kinds that the step rewrites
  // and the last two as those it leaves alone.
  for (const char* regla : {"repetidos", "versiones", "viejos_sistema", "instaladores_viejos", "vacias", "grandes"}) {
    corrida::Hallazgo h;
    h.regla = regla;
    // The .zip has a note to receive. The name without an extension has none, which shows that the
    // step clears an old text instead of keeping it.
    h.items = {item("C:\\x\\a.zip"), item("C:\\x\\sin")};
    lista.push_back(h);
  }
  int lecturas = 0;
  corrida::Explicador x = restos::file_explainer();
  // Replaces the real source of installed programs, so the result doesn't depend on the machine,
  // and counts the reads.
  x.list_uninstall_entries = [&] {
    ++lecturas;
    return std::vector<std::string>{};
  };
  hallazgos::file_explanations_step(lista, x);
  // One read serves the whole step, though the four rewritten findings hold eight items between
  // them.
  EXPECT_EQ(lecturas, 1);
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const bool suya = i < 4;
    // Both arms need a common type, hence the explicit optional around each string.
    EXPECT_EQ(lista[i].items[0].que_es, suya ? std::optional(ARCHIVO) : std::optional<std::string>("antes")) << i;
    EXPECT_EQ(lista[i].items[1].que_es, suya ? std::nullopt : std::optional<std::string>("antes")) << i;
  }
}

}  // namespace

namespace {

TEST(Explicar, NotesComeInTheUserLanguage) {
  idioma::set_language("en");
  // The same word rules apply in another language; only the sentence around "Zoom" changes.
  EXPECT_EQ(restos::explain_file("C:\\Users\\ana\\Downloads\\Setup Zoom 6.exe", 1, {"zoom"}),
            "Looks like the Zoom installer (it's outside \"Program Files\"). Zoom is installed on this PC: deleting "
            "the installer doesn't uninstall it or stop it from working.");
  EXPECT_EQ(restos::explain_file("C:\\pagefile.sys", 1, {}), "Windows virtual memory. Don't delete it by hand.");
  idioma::set_language("de");
  // This text is the same in Spanish and German, so the Firebird line below is the one that proves
  // the switch. It also covers .gdb, which the table above lacks.
  EXPECT_EQ(restos::explain_file("C:\\x\\v.mp4", 1, {}), "Video.");
  EXPECT_EQ(restos::explain_file("C:\\x\\b.gdb", 1, {}), "Firebird-Datenbank.");
  // Reached even when a check above fails, since EXPECT doesn't return; an ASSERT here could leave
  // German set for later tests.
  idioma::set_language("es");
}

}  // namespace
