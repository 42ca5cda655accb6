# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -P embed.cmake: writes the bytes of INPUT as the C++
# array behind tavlen::executor::ServerScript().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
math(EXPR size "${hex_length} / 2")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from server.py at build time; do not edit.\n"
  "#include \"executor/server_script.hpp\"\n\n"
  "namespace tavlen::executor {\nnamespace {\n"
  "constexpr char kServerScript[] = {${bytes}'\\0'};\n"
  "}  // namespace\n\n"
  "std::string_view ServerScript() { return {kServerScript, ${size}}; }\n\n"
  "}  // namespace tavlen::executor\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
