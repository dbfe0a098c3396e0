# Run by cmake --install, before the library and its pkg-config file are
# installed: chooses the library directory for the prefix given now and
# writes the vs_id3.pc for it.
#
# Set beforehand (install(CODE) in the top CMakeLists.txt):
#   VS_INSTALL_LIBDIR  the library directory the build fixed, or empty
#   VS_MULTIARCH       Debian's multiarch name of the library's target, or empty
#   VS_PC_TEMPLATE     the .pc template (cmake/vs_id3.pc.in)
#   VS_PC_DIR          where the .pc files are written in the build tree
#   VS_INCLUDEDIR      the include directory under the prefix
#   VS_VERSION         the project's version
# Sets, for the install steps after it:
#   VS_LIBDIR          the library directory under the prefix
#   VS_PC_VARIANT      the folder under VS_PC_DIR that holds this .pc

# Under /usr the multiarch directory of Debian's layout (lib/i386-linux-gnu
# for the 32-bit library), elsewhere lib; VS_INSTALL_LIBDIR fixes it for
# every prefix instead.
set(VS_LIBDIR "${VS_INSTALL_LIBDIR}")
if(VS_LIBDIR STREQUAL "")
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$" AND NOT VS_MULTIARCH STREQUAL "")
    set(VS_LIBDIR "lib/${VS_MULTIARCH}")
  else()
    set(VS_LIBDIR lib)
  endif()
endif()

# The .pc file's paths are relative to the file itself, so that the tree
# works wherever it is installed (DESTDIR included).
string(REPLACE "/" "_" VS_PC_VARIANT "${VS_LIBDIR}")
file(RELATIVE_PATH VS_PC_TO_PREFIX "/${VS_LIBDIR}/pkgconfig" /)
string(REGEX REPLACE "/$" "" VS_PC_TO_PREFIX "${VS_PC_TO_PREFIX}")
file(READ "${VS_PC_TEMPLATE}" VS_PC)
string(CONFIGURE "${VS_PC}" VS_PC @ONLY)
file(WRITE "${VS_PC_DIR}/${VS_PC_VARIANT}/vs_id3.pc" "${VS_PC}")
