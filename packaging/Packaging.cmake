# The Windows package: a ZIP to unpack and run on Windows 10/11, no
# installer. Quorvel.exe and quorvel-cli.exe are linked statically, so the
# package holds no DLLs; check_imports.sh (test "package_imports") makes
# sure each program imports system DLLs only.
#
#   cmake --build --preset windows --target package
# The texts of the package are checked in every build (they are plain files).
if(QUORVEL_BUILD_TESTS)
  add_test(NAME package_texts
    COMMAND sh ${PROJECT_SOURCE_DIR}/packaging/check_texts.sh ${PROJECT_SOURCE_DIR}/packaging/LIESMICH.txt
            "${PROJECT_SOURCE_DIR}/resources/Rechtliche Hinweise.txt")
endif()

if(NOT WIN32 OR NOT TARGET Quorvel)
  return()
endif()

set(quorvel_package_programs Quorvel)
if(TARGET quorvel-cli)
  list(APPEND quorvel_package_programs quorvel-cli)
endif()

install(TARGETS ${quorvel_package_programs} RUNTIME DESTINATION .)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/LIESMICH.txt" DESTINATION .)
if(EXISTS "${PROJECT_SOURCE_DIR}/resources/Rechtliche Hinweise.txt")
  install(FILES "${PROJECT_SOURCE_DIR}/resources/Rechtliche Hinweise.txt" DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
# The programs go into the package without their symbols (the build keeps
# them for debugging and the tests).
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_NAME Quorvel)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
if(QUORVEL_PROJECT_URL)
  set(CPACK_PACKAGE_HOMEPAGE_URL "${QUORVEL_PROJECT_URL}")
endif()
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME "Quorvel-${PROJECT_VERSION}-win64")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)

if(QUORVEL_BUILD_TESTS)
  set(quorvel_package_files)
  foreach(program IN LISTS quorvel_package_programs)
    list(APPEND quorvel_package_files $<TARGET_FILE:${program}>)
  endforeach()
  add_test(NAME package_imports
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/check_imports.sh ${CMAKE_OBJDUMP} ${quorvel_package_files})
  set_tests_properties(package_imports PROPERTIES LABELS package)
endif()
