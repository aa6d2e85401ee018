// Starts HDF5 when the program or shared library that contains this code is
// loaded, and stops it when it is unloaded (the ELF constructor and
// destructor hooks stand for the load and unload notifications).
#include "glh/repository_library.h"

namespace {

__attribute__((constructor)) void on_library_load() { glh::glh_lib_open(); }

__attribute__((destructor)) void on_library_unload() {
    glh::glh_lib_close();
    glh::glh_lib_release_state();
}

}  // namespace
