// The shared library libglhreader.so is the api layer linked whole, with the
// layers below it pulled in as the entry points use them; this unit is the
// library's own (empty) part, which a CMake target needs.
