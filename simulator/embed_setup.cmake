# Writes the setup file IN into OUT as the body of kest::sim::default_setup().
file(READ ${IN} text)
file(WRITE ${OUT} "#include \"simulator/setup.h\"\nnamespace kest::sim {\nstd::string_view default_setup() {\n  return R\"kestsetup(${text})kestsetup\";\n}\n}  // namespace kest::sim\n")
