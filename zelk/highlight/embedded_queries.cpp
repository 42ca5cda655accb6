// The highlight query files go into read-only data at build time; ZELK_QUERY_DIR is the
// absolute path of zelk/highlight/queries, given by the build.

#include <cstdint>
#include <string_view>
#include <vector>

#include "zelk/highlight/treesitter.hpp"

// clang-format off
#define ZELK_EMBED_QUERY(name, file)                    \
  ".global " name "\n"                                  \
  ".hidden " name "\n"                                  \
  ".global " name "_size\n"                             \
  ".hidden " name "_size\n"                             \
  ".balign 16\n"                                        \
  name ":\n"                                            \
  ".incbin \"" ZELK_QUERY_DIR "/" file "\"\n"           \
  name "_end:\n"                                        \
  ".balign 8\n"                                         \
  name "_size:\n"                                       \
  ".quad " name "_end - " name "\n"

// Each entry lays down the raw file, then its length as eight bytes. The _end label comes before
// the .balign 8, so padding is not counted: a 100-byte file ends at 100, its size field sits at
// 104 and holds 100. .incbin adds no terminating null. .previous returns to the section in use
// before, so that what the compiler emits next does not land among the queries. An edited query
// file takes effect only when this source is built again.
asm(".section .rodata.zelk_highlight_queries, \"a\", @progbits\n"
    ZELK_EMBED_QUERY("zelk_highlight_query_c", "c.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_cpp", "cpp.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_csharp", "csharp.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_go", "go.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_java", "java.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_javascript", "javascript.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_jsx", "jsx.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_lua", "lua.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_make", "make.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_php", "php.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_python", "python.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_ruby", "ruby.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_rust", "rust.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_toml", "toml.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_typescript", "typescript.scm")
    ZELK_EMBED_QUERY("zelk_highlight_query_zig", "zig.scm")
    ".previous\n");
// clang-format on

extern "C" {
// C linkage keeps the names unmangled, so they match the assembler labels. The data must be
// declared as an array: declared as a pointer, the first eight bytes of the query text would be
// read as an address.
extern const char zelk_highlight_query_c[];
// uint64_t matches the eight bytes that .quad writes. The compiler sees no value here, only a
// symbol to load from.
extern const uint64_t zelk_highlight_query_c_size;
extern const char zelk_highlight_query_cpp[];
extern const uint64_t zelk_highlight_query_cpp_size;
extern const char zelk_highlight_query_csharp[];
extern const uint64_t zelk_highlight_query_csharp_size;
extern const char zelk_highlight_query_go[];
extern const uint64_t zelk_highlight_query_go_size;
extern const char zelk_highlight_query_java[];
extern const uint64_t zelk_highlight_query_java_size;
extern const char zelk_highlight_query_javascript[];
extern const uint64_t zelk_highlight_query_javascript_size;
extern const char zelk_highlight_query_jsx[];
extern const uint64_t zelk_highlight_query_jsx_size;
extern const char zelk_highlight_query_lua[];
extern const uint64_t zelk_highlight_query_lua_size;
extern const char zelk_highlight_query_make[];
extern const uint64_t zelk_highlight_query_make_size;
extern const char zelk_highlight_query_php[];
extern const uint64_t zelk_highlight_query_php_size;
extern const char zelk_highlight_query_python[];
extern const uint64_t zelk_highlight_query_python_size;
extern const char zelk_highlight_query_ruby[];
extern const uint64_t zelk_highlight_query_ruby_size;
extern const char zelk_highlight_query_rust[];
extern const uint64_t zelk_highlight_query_rust_size;
extern const char zelk_highlight_query_toml[];
extern const uint64_t zelk_highlight_query_toml_size;
extern const char zelk_highlight_query_typescript[];
extern const uint64_t zelk_highlight_query_typescript_size;
extern const char zelk_highlight_query_zig[];
extern const uint64_t zelk_highlight_query_zig_size;
}

namespace zelk::highlight::detail {

namespace {

// The size is held by address because its value is not a constant the compiler knows, while its
// address is. That lets the whole table be set up without code at startup, so lookups also work
// from other files' static initialisers.
struct embedded {
  std::string_view name;
  const char* data;
  const uint64_t* size;
};

// A new query needs a row here as well as its ZELK_EMBED_QUERY line and two declarations. A row
// without the assembler entry fails to link; an entry without a row cannot be found by
// embeddedQuery.
const embedded kQueries[] = {
    {"c", zelk_highlight_query_c, &zelk_highlight_query_c_size},
    {"cpp", zelk_highlight_query_cpp, &zelk_highlight_query_cpp_size},
    {"csharp", zelk_highlight_query_csharp, &zelk_highlight_query_csharp_size},
    {"go", zelk_highlight_query_go, &zelk_highlight_query_go_size},
    {"java", zelk_highlight_query_java, &zelk_highlight_query_java_size},
    {"javascript", zelk_highlight_query_javascript, &zelk_highlight_query_javascript_size},
    {"jsx", zelk_highlight_query_jsx, &zelk_highlight_query_jsx_size},
    {"lua", zelk_highlight_query_lua, &zelk_highlight_query_lua_size},
    {"make", zelk_highlight_query_make, &zelk_highlight_query_make_size},
    {"php", zelk_highlight_query_php, &zelk_highlight_query_php_size},
    {"python", zelk_highlight_query_python, &zelk_highlight_query_python_size},
    {"ruby", zelk_highlight_query_ruby, &zelk_highlight_query_ruby_size},
    {"rust", zelk_highlight_query_rust, &zelk_highlight_query_rust_size},
    {"toml", zelk_highlight_query_toml, &zelk_highlight_query_toml_size},
    {"typescript", zelk_highlight_query_typescript, &zelk_highlight_query_typescript_size},
    {"zig", zelk_highlight_query_zig, &zelk_highlight_query_zig_size},
};

}  // namespace

// Compares names exactly, so "Go" does not find "go". The view points into the program's read-only
// data and stays valid while it runs; use its size, as no null follows the text.
std::string_view embeddedQuery(std::string_view name) {
  for (const embedded& q : kQueries) {
    if (q.name == name) return {q.data, static_cast<size_t>(*q.size)};
  }
  // An unknown name gives a view with null data. An empty query file would also have size 0, but
  // with non-null data.
  return {};
}

// Names come in table order, and each view points at a string literal, so it outlives the returned
// vector.
std::vector<std::string_view> embeddedQueryNames() {
  std::vector<std::string_view> names;
  for (const embedded& q : kQueries) names.push_back(q.name);
  return names;
}

}  // namespace zelk::highlight::detail
