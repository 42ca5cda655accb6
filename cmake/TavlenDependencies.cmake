# Third-party libraries as imported targets, found once for every package.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(benchmark)

pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
# libyaml's event parser reads documents several times faster than yaml-cpp's node builder.
pkg_check_modules(LIBYAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
# Release archives of the self-update.
pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)

# tl::expected is header-only; the Debian package ships no CMake config.
add_library(tl_expected INTERFACE)

# Public suffix list: libpsl over the list installed by the publicsuffix package.
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)

# Fonts and text shaping (zelk/shape): OpenType reading, shaping, bidirectional text, system fonts.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(HARFBUZZ REQUIRED IMPORTED_TARGET harfbuzz)
pkg_check_modules(FRIBIDI REQUIRED IMPORTED_TARGET fribidi)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

# The window and the GPU (zelk, zelk/render): GLFW 3.3 on X11, OpenGL 3.3 core without a loader;
# libpng writes the renderer tests' screenshots.
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(glfw3 3.3 REQUIRED)
find_package(PNG REQUIRED)
# Xlib for window moves and clipboard images beside GLFW; libtiff converts TIFF clipboard images.
find_package(X11 REQUIRED)
find_package(TIFF REQUIRED)
# Pictures of image nodes (zelk/render): libpng, libjpeg-turbo, giflib and libtiff decode them.
find_package(JPEG REQUIRED)
find_package(GIF REQUIRED)

# ICU (base): Unicode case mapping, simple case folding and character classes.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

# RE2: regular expressions in linear time, safe on untrusted patterns and texts.
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)

# simdjson (internal/jsonpath): decodes response bodies for queries. Only the library file is
# linked; its one compile definition is set on the file that includes it, because a definition on
# the whole target would keep it from sharing the precompiled headers.
find_library(SIMDJSON_LIBRARY simdjson REQUIRED)

# SVG drawing (zelk/icons, zelk/render): librsvg parses and cairo rasterises; zlib gzips the icon
# masks and reads them back.
pkg_check_modules(RSVG REQUIRED IMPORTED_TARGET librsvg-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
find_package(ZLIB REQUIRED)

# libcurl (OpenSSL, nghttp2): the HTTP/1.1 and HTTP/2 client of the protocol clients (internal/egress).
find_package(CURL REQUIRED)

# Boost 1.81 (Asio, Beast) for the proxy engine and its test upstreams, kept inside .cpp files;
# brotli and zstd (with zlib) undo the content encodings the proxy records.
find_package(Boost 1.81 EXACT REQUIRED)
# Asio's and Beast's own code (the reactor, TLS, WebSocket deflate and hashing) is compiled once
# here instead of in every file that includes them, where it took about a third of the compile.
# Every user of Boost::headers links it.
add_compile_definitions(BOOST_ASIO_SEPARATE_COMPILATION BOOST_BEAST_SEPARATE_COMPILATION)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/tavlen_asio.cpp CONTENT [[
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
]])
add_library(tavlen_asio STATIC ${CMAKE_BINARY_DIR}/tavlen_asio.cpp)
target_include_directories(tavlen_asio PRIVATE
  $<TARGET_PROPERTY:Boost::headers,INTERFACE_INCLUDE_DIRECTORIES>)
target_link_libraries(tavlen_asio PUBLIC OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
target_link_libraries(Boost::headers INTERFACE tavlen_asio)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
# Tools the capture proxy runs, optional at run time, needed by its tests: certutil
# (libnss3-tools) for the user's certificate database, gsettings (libglib2.0-bin with
# gsettings-desktop-schemas) for the desktop's proxy setting.
find_program(CERTUTIL_PROGRAM certutil)
find_program(GSETTINGS_PROGRAM gsettings)
# nghttp2 1.52: the proxy engine's HTTP/2 on both sides of a decrypted tunnel.
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)

# gRPC 1.51 and protobuf 3.21: the gRPC client (internal/egress/grpc) and the gRPC test server.
# gRPC's config looks for OpenSSL only when OPENSSL_FOUND is unset, which pkg-config set above.
find_package(OpenSSL REQUIRED)
find_package(Protobuf REQUIRED)
find_package(gRPC CONFIG REQUIRED)
find_program(GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
# The reflection protocol ships only as .proto files; its C++ is generated at build time.
set(TAVLEN_GRPC_PROTO_DIR /usr/share/grpc-proto)

# tavlen_grpc_generate(<out_var> OUT_DIR dir IMPORT_DIRS dirs... PROTOS files...): message and
# service C++ for each .proto (named relative to the first import dir), generated under dir; the
# .cc files are added to out_var.
function(tavlen_grpc_generate out_var)
  cmake_parse_arguments(G "" "OUT_DIR" "IMPORT_DIRS;PROTOS" ${ARGN})
  list(GET G_IMPORT_DIRS 0 root)
  set(includes)
  foreach(dir IN LISTS G_IMPORT_DIRS)
    list(APPEND includes -I ${dir})
  endforeach()
  set(sources)
  foreach(proto IN LISTS G_PROTOS)
    string(REGEX REPLACE "\\.proto$" "" stem ${proto})
    set(outs ${G_OUT_DIR}/${stem}.pb.cc ${G_OUT_DIR}/${stem}.pb.h ${G_OUT_DIR}/${stem}.grpc.pb.cc
             ${G_OUT_DIR}/${stem}.grpc.pb.h)
    add_custom_command(
      OUTPUT ${outs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${G_OUT_DIR}
      COMMAND protobuf::protoc ${includes} --cpp_out=${G_OUT_DIR} --grpc_out=${G_OUT_DIR}
              --plugin=protoc-gen-grpc=${GRPC_CPP_PLUGIN} ${root}/${proto}
      DEPENDS ${root}/${proto}
      VERBATIM)
    list(APPEND sources ${G_OUT_DIR}/${stem}.pb.cc ${G_OUT_DIR}/${stem}.grpc.pb.cc)
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# The freedesktop Secret Service (internal/keychain).
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

# -pthread among a package's compile flags only defines _REENTRANT, which glibc no longer reads,
# but a file compiled with it cannot use the shared precompiled headers (built without it): every
# file of a target linking one of these compiled a third slower. Linking keeps the flag. gRPC's
# config brings its own re2::re2 with the same flag.
foreach(target PkgConfig::RE2 PkgConfig::RSVG PkgConfig::LIBSECRET re2::re2)
  if(NOT TARGET ${target})
    continue()
  endif()
  get_target_property(_options ${target} INTERFACE_COMPILE_OPTIONS)
  if(_options)
    list(REMOVE_ITEM _options -pthread)
    set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_OPTIONS "${_options}")
  endif()
endforeach()
