// The backed-up folder list from databases made by the sqlite3 tool itself.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "respaldo_drive/pruebas.h"
#include "respaldo_drive/raices.h"
#include "win/unidad_de_prueba.h"

namespace {

using respaldo_drive::read_google_drive_roots;
using Lista = std::vector<std::string>;

// Gives each test Drive's folder with no database in it, plus a temp directory of its own. A test
// puts something at base(), usually through tabla() or sql(), calls the reader, and checks with
// temporal() that no working copy was left behind.
class Raices : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.hogar_privado();
    ::mkdir(t_.h("tmp").c_str(), 0777);
    // Keeps the reader's working copies in the directory that temporal() lists.
    win::SetEnvironmentVariableW("TMPDIR", t_.h("tmp"));
    ::system(("mkdir -p '" + carpeta() + "'").c_str());
  }
  // The hook is set outside the fixture and outlives a test, while the lambdas given to it capture
  // test locals by reference. Clearing it keeps a later read from calling through dead references.
  void TearDown() override { respaldo_drive::set_step_for_test(nullptr); }
  std::string carpeta() const { return t_.h("home/.local/share/Google/DriveFS"); }
  std::string base() const { return carpeta() + "/root_preference_sqlite.db"; }
  // Runs SQL through the sqlite3 tool on the database of Drive's folder.
  void sql(const std::string& texto) const {
    const auto guion = t_.h("guion.sql");
    // The unnamed stream is destroyed at the end of this statement, so the script is flushed and
    // closed before sqlite3 opens it.
    std::ofstream(guion) << texto;
    // Feeding the script through stdin spares the SQL's own quotes from the shell. A failed ASSERT
    // returns only from this helper; the calling test goes on.
    ASSERT_EQ(0, ::system(("sqlite3 '" + base() + "' < '" + guion + "'").c_str())) << texto;
  }
  // The two path columns have no declared type, so SQLite stores each value as the INSERT gave it:
  // 42 stays an integer and a blob stays a blob, which the wrong-type rows need. The create fails
  // if roots already exists, so base() must be fresh.
  void tabla(const std::string& filas) const {
    sql("create table roots (id integer primary key, root_path, last_seen_absolute_path);\n" + filas);
  }
  // What TEMP holds afterwards (nothing of ours may stay).
  Lista temporal() const {
    Lista r;
    auto h = win::FindFirstFileExW(t_.w("tmp"), win::DatosListado::nombres);
    win::WIN32_FIND_DATAW d;
    while (h && h->FindNextFileW(d)) r.push_back(d.cFileName);
    return r;
  }
  prueba::UnidadDePrueba t_;
};

// Each case builds a new database and checks both the list and the emptied temp directory. A
// filled last_seen_absolute_path beats root_path, while an empty or NULL one falls back to it.
TEST_F(Raices, RowsAreTrimmedAndRepeatsDroppedOnlyByAsciiCase) {
  struct Caso {
    const char* nombre;
    std::string filas;
    Lista esperada;
  };
  // In the first case row 2 loses its leading space and then differs from row 1 only in ASCII
  // case, so row 1's spelling stays. Ú against ú, or a trailing backslash, makes a different
  // folder. In the last case only row 7 survives: numbers, a blob, text that isn't valid UTF-8 and
  // rows of pure white space drop out, and U+3000 is trimmed like a tab.
  const std::vector<Caso> casos = {
      {"ascii case repeat",
       "insert into roots values (1, 'C:\\Users\\usuario\\Fotos', NULL);"
       "insert into roots values (2, NULL, ' c:\\users\\usuario\\fotos');",
       {"C:\\Users\\usuario\\Fotos"}},
      {"empty last seen",
       "insert into roots values (1, 'D:\\Trabajo', '');"
       "insert into roots values (2, NULL, NULL);",
       {"D:\\Trabajo"}},
      {"last seen wins", "insert into roots values (1, 'D:\\Viejo', 'E:\\Nuevo');", {"E:\\Nuevo"}},
      {"non-ascii case kept",
       "insert into roots values (1, 'C:\\Users\\usuario\\Música', NULL);"
       "insert into roots values (2, 'C:\\Users\\usuario\\MÚSICA', NULL);",
       {"C:\\Users\\usuario\\Música", "C:\\Users\\usuario\\MÚSICA"}},
      {"separator kept",
       "insert into roots values (1, 'C:\\Fotos', NULL);"
       "insert into roots values (2, 'C:\\Fotos\\', NULL);",
       {"C:\\Fotos", "C:\\Fotos\\"}},
      {"wrong types and bytes skipped",
       "insert into roots values (1, 42, NULL);"
       "insert into roots values (2, 4.5, NULL);"
       "insert into roots values (3, x'433a5c41', NULL);"
       "insert into roots values (4, CAST(x'433aff' AS TEXT), NULL);"
       "insert into roots values (5, '   ', NULL);"
       "insert into roots values (6, char(9,10,12288), NULL);"
       "insert into roots values (7, char(12288) || 'C:\\Bien' || char(9), NULL);",
       {"C:\\Bien"}},
  };
  for (const auto& c : casos) {
    ::unlink(base().c_str());
    tabla(c.filas);
    EXPECT_EQ(read_google_drive_roots(), c.esperada) << c.nombre;
    EXPECT_EQ(temporal(), Lista{}) << c.nombre;
  }
}

TEST_F(Raices, NoDatabaseOrNoTableGivesNothingAndLeavesNothing) {
  EXPECT_EQ(read_google_drive_roots(), Lista{});  // missing
  std::ofstream(base()).close();                  // zero bytes: an empty database, no table
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  ::unlink(base().c_str());
  // A sound database whose only table has another name.
  sql("create table otra (x); insert into otra values ('C:\\A');");
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  ::unlink(base().c_str());
  t_.escribir("home/.local/share/Google/DriveFS/root_preference_sqlite.db", "no es una base de datos, sólo texto");
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  ::unlink(base().c_str());
  ::mkdir(base().c_str(), 0777);  // a folder at its name
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  ::rmdir(base().c_str());
  // A link at its name is not followed, even to a good database.
  const auto otra = t_.h("otra.db");
  // The target holds a good row, so an empty answer below can only mean that the link was refused.
  ASSERT_EQ(0, ::system(("sqlite3 '" + otra +
                         "' \"create table roots (root_path, last_seen_absolute_path);"
                         "insert into roots values ('C:\\A', NULL);\"")
                            .c_str()));
  ASSERT_EQ(0, ::symlink(otra.c_str(), base().c_str()));
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  // One check at the end covers the leftovers of all the reads above.
  EXPECT_EQ(temporal(), Lista{});
}

TEST_F(Raices, WithoutLocalAppDataNothingIsRead) {
  tabla("insert into roots values (1, 'C:\\A', NULL);");
  // Shows first that the row is readable, so the empty list below comes from the missing variable.
  ASSERT_EQ(read_google_drive_roots(), Lista{"C:\\A"});
  win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  EXPECT_EQ(temporal(), Lista{});
}

TEST_F(Raices, RowsOnlyInTheWalAreRead) {
  // When this sqlite3 process closes the last connection, its WAL is checkpointed into the main
  // file. The WAL mode itself is stored in the database, so the Python writer inherits it.
  tabla("pragma journal_mode=wal; insert into roots values (1, 'C:\\Antes', NULL);");
  // A writer that keeps its connection open and never checkpoints: the
  // second row lives only in "-wal" while we read.
  const auto listo = t_.h("listo"), fin = t_.h("fin");
  // With isolation_level=None the insert commits at once, before the "listo" file appears. The
  // four backslashes become two in the script and one in the stored path. The 60 second limit ends
  // the writer even if "fin" never comes.
  const auto guion =
      "import sqlite3, os, time\n"
      "c = sqlite3.connect('" +
      base() +
      "', isolation_level=None)\n"
      "c.execute('pragma wal_autocheckpoint=0')\n"
      "c.execute(\"insert into roots values (2, 'D:\\\\Despues', NULL)\")\n"
      "open('" +
      listo +
      "', 'w').close()\n"
      "t = time.time()\n"
      "while not os.path.exists('" +
      fin + "') and time.time() - t < 60: time.sleep(0.02)\n";
  t_.escribir("escritor.py", guion);
  std::thread escritor([&] { ::system(("python3 '" + t_.h("escritor.py") + "'").c_str()); });
  // Waits for up to 3000 sleeps of 10 ms, about 30 seconds.
  for (int i = 0; i < 3000 && ::access(listo.c_str(), F_OK) != 0; ++i) ::usleep(10000);
  const bool preparado = ::access(listo.c_str(), F_OK) == 0;
  struct stat wal {};
  const bool con_wal = ::stat((base() + "-wal").c_str(), &wal) == 0 && wal.st_size > 0;
  const auto lista = read_google_drive_roots();
  // The writer is released and joined before any ASSERT, because returning with a joinable
  // std::thread would terminate the whole process.
  std::ofstream(fin).close();
  escritor.join();
  ASSERT_TRUE(preparado);
  EXPECT_TRUE(con_wal);
  EXPECT_EQ(lista, (Lista{"C:\\Antes", "D:\\Despues"}));
  EXPECT_EQ(temporal(), Lista{});
}

TEST_F(Raices, DrivesOwnFilesAreOnlyCopied) {
  tabla("pragma journal_mode=wal; insert into roots values (1, 'C:\\A', NULL);");
  sql("pragma journal_mode=wal; create table extra (x); insert into extra values (1);");
  auto foto = [&](const std::string& f) {
    struct stat s {};
    ::stat(f.c_str(), &s);
    // leer() takes a path relative to the test root, so the root and its slash are cut off. The
    // time in nanoseconds also exposes a rewrite with identical bytes.
    return std::make_pair(t_.leer(f.substr(t_.h().size() + 1)), s.st_mtim.tv_sec * 1000000000LL + s.st_mtim.tv_nsec);
  };
  const auto antes = foto(base());
  EXPECT_EQ(read_google_drive_roots(), Lista{"C:\\A"});
  EXPECT_EQ(foto(base()), antes);
}

TEST_F(Raices, ABusyAnswerKeepsTheRowsReadBeforeIt) {
  tabla(
      "insert into roots values (1, 'C:\\A', NULL); insert into roots values (2, 'C:\\B', NULL);"
      "insert into roots values (3, 'C:\\C', NULL);");
  int pasos = 0;
  // Steps 1 and 2 deliver A and B; step 3 reports busy in place of row C. The list must then hold
  // two entries rather than none.
  respaldo_drive::set_step_for_test([&](sqlite3_stmt* s) { return ++pasos == 3 ? SQLITE_BUSY : sqlite3_step(s); });
  EXPECT_EQ(read_google_drive_roots(), (Lista{"C:\\A", "C:\\B"}));
  EXPECT_EQ(temporal(), Lista{});
}

TEST_F(Raices, ANameAlreadyInTempIsNeverWrittenInto) {
  tabla("insert into roots values (1, 'C:\\A', NULL);");
  // The reader runs in this process, so getpid() gives the same number that it puts in its folder
  // name.
  const auto nombre = t_.h("tmp/quorvane-drivefs-" + std::to_string(::getpid()));
  const auto blanco = t_.h("blanco");
  ::mkdir(blanco.c_str(), 0777);
  t_.escribir("blanco/intacto", "x");
  ASSERT_EQ(0, ::symlink(blanco.c_str(), nombre.c_str()));
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  EXPECT_EQ(t_.leer("blanco/intacto"), "x");
  ::unlink(nombre.c_str());
  // Someone else's folder there: left as it is.
  ::mkdir(nombre.c_str(), 0777);
  EXPECT_EQ(read_google_drive_roots(), Lista{});
  struct stat s {};
  EXPECT_EQ(::stat(nombre.c_str(), &s), 0);
  ::rmdir(nombre.c_str());
  // Ours is made owner-only: checked from inside a call.
  unsigned modo = 0;
  respaldo_drive::set_step_for_test([&](sqlite3_stmt* st) {
    struct stat m {};
    // modo stays 0 if the folder isn't found under this name, and the check below then fails.
    if (::stat(nombre.c_str(), &m) == 0) modo = m.st_mode & 0777;
    return sqlite3_step(st);
  });
  EXPECT_EQ(read_google_drive_roots(), Lista{"C:\\A"});
  EXPECT_EQ(modo, 0700u);
}

TEST_F(Raices, CallsOnEightThreadsEachGetTheWholeList) {
  std::string filas;
  Lista esperada;
  // Ids rise with the expected order, so Carpeta2 must come before Carpeta10, which a sort by text
  // would reverse.
  for (int i = 0; i < 40; ++i) {
    filas += "insert into roots values (" + std::to_string(i) + ", 'C:\\Carpeta" + std::to_string(i) + "', NULL);";
    esperada.push_back("C:\\Carpeta" + std::to_string(i));
  }
  tabla(filas);
  // Sized before the threads start: each one writes only its own element, and the vector is never
  // resized meanwhile.
  std::vector<Lista> respuestas(8);
  std::vector<std::thread> hilos;
  for (int h = 0; h < 8; ++h)
    hilos.emplace_back([&, h] {
      // Several rounds each, so clean-ups and reads overlap; the first
      // short answer is kept.
      for (int vuelta = 0; vuelta < 5; ++vuelta) {
        respuestas[h] = read_google_drive_roots();
        if (respuestas[h] != esperada) return;
      }
    });
  for (auto& t : hilos) t.join();
  for (const auto& r : respuestas) EXPECT_EQ(r, esperada);
  EXPECT_EQ(temporal(), Lista{});
}

}  // namespace
