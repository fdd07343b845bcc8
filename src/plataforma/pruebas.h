#pragma once
// Test binaries only: the program's code never includes this header.
// Defined beside the lists it drops (rutas_protegidas.cpp).

namespace plataforma {

// The user-folder list is built once per process and the cloud roots are
// kept 30 seconds; tests that change the environment or the registry store
// drop both with this.
void reset_user_folder_list_for_test();

}  // namespace plataforma
