// SQLite opened by a Windows path: the file lands where the drive map puts
// it, in SQLite's own format, and a path no drive maps opens nothing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>

#include "win/sqlite.h"
#include "win/unidad_de_prueba.h"

namespace {

TEST(Sqlite, ElArchivoQuedaDondeElMapaPoneLaRuta) {
  prueba::UnidadDePrueba u;
  sqlite3* db = nullptr;
  ASSERT_EQ(win::open_sqlite(u.w("base.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_OK);
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (42);", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
  // The file format's header string, at the host place of the path.
  std::ifstream f(u.h("base.sqlite"), std::ios::binary);
  std::string cabecera(16, '\0');
  ASSERT_TRUE(f.read(cabecera.data(), 16));
  EXPECT_EQ(cabecera, std::string("SQLite format 3\0", 16));

  // Read-only, by the same path: the row is there.
  ASSERT_EQ(win::open_sqlite(u.w("base.sqlite"), SQLITE_OPEN_READONLY, &db), SQLITE_OK);
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT x FROM t", -1, &s, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(s, 0), 42);
  sqlite3_finalize(s);
  sqlite3_close(db);

  db = reinterpret_cast<sqlite3*>(1);
  EXPECT_EQ(win::open_sqlite("Q:\\no\\hay.sqlite", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &db), SQLITE_CANTOPEN);
  if (db) sqlite3_close(db);
}

}  // namespace
