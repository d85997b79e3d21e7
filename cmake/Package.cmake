# Installing and packaging for Linux. `cmake --install` lays Zendrel out as Linux audio software is
# laid out (the plug-ins in /usr/lib/vst3 and /usr/lib/lv2, the Standalone as /usr/bin/zendrel with its
# desktop entry, icons and AppStream metainfo, the starter sounds as VST3 presets), and CPack makes a
# Debian package of exactly that (scripts/package.sh).

set(ZENDL_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)
set(ZENDL_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
set(ZENDL_APP_ID org.zendrel.Zendrel)

# Menus that take no SVG get the same picture as a PNG, drawn from it at build time.
add_executable(zendrel-make-icon ${CMAKE_SOURCE_DIR}/tools/MakeIcon.cpp)
target_link_libraries(zendrel-make-icon PRIVATE zendl_host)
add_custom_command(OUTPUT ${ZENDL_PACKAGING_OUT}/${ZENDL_APP_ID}.png
    COMMAND zendrel-make-icon ${ZENDL_PACKAGING}/${ZENDL_APP_ID}.svg ${ZENDL_PACKAGING_OUT}/${ZENDL_APP_ID}.png 256
    DEPENDS zendrel-make-icon ${ZENDL_PACKAGING}/${ZENDL_APP_ID}.svg
    VERBATIM)
# Debian wants the change log and the manual page compressed, reproducibly (no name or time inside).
foreach(text changelog zendrel.1)
    add_custom_command(OUTPUT ${ZENDL_PACKAGING_OUT}/${text}.gz
        COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${ZENDL_PACKAGING}/${text} ${ZENDL_PACKAGING_OUT}/${text}.gz
        DEPENDS ${ZENDL_PACKAGING}/${text}
        VERBATIM)
endforeach()
configure_file(${ZENDL_PACKAGING}/${ZENDL_APP_ID}.metainfo.xml.in ${ZENDL_PACKAGING_OUT}/${ZENDL_APP_ID}.metainfo.xml @ONLY)
add_custom_target(zendl_package_files ALL
    DEPENDS ${ZENDL_PACKAGING_OUT}/${ZENDL_APP_ID}.png ${ZENDL_PACKAGING_OUT}/changelog.gz
            ${ZENDL_PACKAGING_OUT}/zendrel.1.gz)

# Plug-in folders are not multiarch: hosts look in /usr/lib/vst3 and /usr/lib/lv2.
install(DIRECTORY ${ZENDL_VST3_BUNDLE} DESTINATION lib/vst3 USE_SOURCE_PERMISSIONS)
install(DIRECTORY ${ZENDL_LV2_BUNDLE} DESTINATION lib/lv2 USE_SOURCE_PERMISSIONS)
install(PROGRAMS $<TARGET_FILE:Zendrel_Standalone> DESTINATION bin RENAME zendrel)
if(DEFINED ZENDL_VST3_PRESETS_ROOT)
    # The shared factory preset folder VST3 hosts read on Linux.
    install(DIRECTORY ${ZENDL_VST3_PRESETS_ROOT}/ DESTINATION share/vst3/presets)
endif()
install(FILES ${ZENDL_PACKAGING_OUT}/zendrel.1.gz DESTINATION share/man/man1)
install(FILES ${ZENDL_PACKAGING}/${ZENDL_APP_ID}.desktop DESTINATION share/applications)
install(FILES ${ZENDL_PACKAGING}/${ZENDL_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${ZENDL_PACKAGING_OUT}/${ZENDL_APP_ID}.png DESTINATION share/icons/hicolor/256x256/apps)
install(FILES ${ZENDL_PACKAGING_OUT}/${ZENDL_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${ZENDL_STARTER_SET} DESTINATION share/zendrel)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${ZENDL_PACKAGING}/copyright ${ZENDL_PACKAGING_OUT}/changelog.gz
        DESTINATION share/doc/zendrel)
# The bundles and the Standalone are copied as files, so they are stripped here: what is installed
# carries no symbol tables (install(TARGETS) would strip only its own targets).
install(CODE [[
    file(GLOB_RECURSE zendl_binaries
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/Zendrel.vst3/*.so"
        "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/Zendrel.lv2/*.so")
    list(APPEND zendl_binaries "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/zendrel")
    foreach(binary IN LISTS zendl_binaries)
        execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note "${binary}"
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR "cannot strip ${binary}")
        endif()
        file(CHMOD "${binary}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    file(CHMOD "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/zendrel"
         PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
]])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zendrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zendrel Audio")
set(CPACK_PACKAGE_CONTACT "Zendrel Audio <contact@zendrel.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # zendrel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zendrel Audio <contact@zendrel.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://zendrel.org)
# Dependencies come from the libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "four-voice analog-style polysynth (VST3, LV2, standalone)")
# Debian's long description: CPack indents each line and turns an empty one into " .".
set(CPACK_PACKAGE_DESCRIPTION "Zendrel is a four-voice analog-style polyphonic synthesizer: two oscillators,
noise, a resonant 2/4-pole filter, two envelopes, an LFO, a delay, nine voice
modes, a 16-step note sequencer and a motion sequencer.

This package holds the VST3 and LV2 instrument plug-ins, with the starter
sounds as presets in each host's preset menu, and the standalone program.")
include(CPack)
