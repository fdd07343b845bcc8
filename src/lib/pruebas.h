#pragma once
// Test binaries only: the program's code never includes this header.
// Defined beside the once-values it drops (carpeta_datos.cpp).

namespace lib {

// Forgets the data folder's once-values so the next call decides again.
void reset_data_folder_for_test();

}  // namespace lib
