include_guard(GLOBAL)
# sonolith_pc_runpath(FILE): the installed pkg-config file FILE gives what it
# links the library folder itself, absolute, as run path. A path through
# ${pcfiledir} (lib/pkgconfig/../..) would stop working where lib/pkgconfig
# is not installed, as on a system without the development files. The folder
# is known only when installing (cmake --install --prefix), so the run path
# in the installed copy is rewritten then.
function(sonolith_pc_runpath pc)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(SONOLITH_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
  else()
    set(SONOLITH_PC_LIBDIR "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
  endif()
  set(SONOLITH_PC "${pc}")
  string(CONFIGURE [==[
    cmake_path(SET _sl_libdir NORMALIZE "@SONOLITH_PC_LIBDIR@")
    cmake_path(ABSOLUTE_PATH _sl_libdir BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE)
    foreach(_sl_pc IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      if(_sl_pc MATCHES "/@SONOLITH_PC@$")
        # The manifest names the files without DESTDIR (a package's staging folder).
        file(READ "$ENV{DESTDIR}${_sl_pc}" _sl_text)
        string(REGEX REPLACE "-Wl,-rpath,[^ \n]*" "-Wl,-rpath,${_sl_libdir}" _sl_text "${_sl_text}")
        file(WRITE "$ENV{DESTDIR}${_sl_pc}" "${_sl_text}")
      endif()
    endforeach()
]==] code @ONLY)
  install(CODE "${code}" COMPONENT sdk)
endfunction()
