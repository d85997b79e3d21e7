# The plug-in window (editor, hardware-style controls, look, tablet layout and canvas) and its
# artwork, compiled into whatever builds the processor: the plug-in, the render tool (window
# screenshots) and the processor's sanitizer builds (editor lifecycle under ThreadSanitizer).

# The flat drawing functions (look/) are the window's and the preset browser's, which the window opens.
file(GLOB ZENDL_WINDOW_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/window/*.cpp ${CMAKE_SOURCE_DIR}/source/look/*.cpp)
file(GLOB ZENDL_BROWSER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/source/browser/*.cpp)
file(GLOB ZENDL_ARTWORK_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/artwork/*.svg)

# The SVG pictures as named byte arrays (BinaryData::knobwhite_svg and so on).
if(ZENDL_ARTWORK_FILES AND NOT TARGET zendl_artwork)
    juce_add_binary_data(zendl_artwork HEADER_NAME ZendlArtwork.h NAMESPACE BinaryData
        SOURCES ${ZENDL_ARTWORK_FILES})
    set_target_properties(zendl_artwork PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # JUCE regenerates the arrays when its list of files is rewritten, which configuring does; an edited
    # picture must configure again, or the old one stays compiled in.
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZENDL_ARTWORK_FILES})
endif()

# The starter set file compiled in for the browser's ADD STARTER SOUNDS (presets/StarterSet.h),
# generated again whenever the file changes. The plug-in's configuration compiles in the set the build
# writes from the sounds' source files (Plugin.cmake); a configuration without the tool that writes it
# (the sanitizer builds, which only open and close the window) compiles in the set as released, whose
# sounds the written set holds unchanged.
if(NOT DEFINED ZENDL_STARTER_SET)
    set(ZENDL_STARTER_SET ${CMAKE_SOURCE_DIR}/presets/Starter.zendlbank)
endif()
set(ZENDL_STARTER_SET_SOURCE ${CMAKE_BINARY_DIR}/generated/StarterSetFile.cpp)
# Once per configuration, whichever file includes this one first.
get_property(ZENDL_STARTER_SET_MADE GLOBAL PROPERTY ZENDL_STARTER_SET_MADE)
if(NOT ZENDL_STARTER_SET_MADE)
    set_property(GLOBAL PROPERTY ZENDL_STARTER_SET_MADE TRUE)
    add_custom_command(OUTPUT ${ZENDL_STARTER_SET_SOURCE}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${ZENDL_STARTER_SET} -DOUTPUT=${ZENDL_STARTER_SET_SOURCE}
                -DNAMESPACE=zendl::starter -DNAME=setFile -P ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake
        DEPENDS ${ZENDL_STARTER_SET} ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake
        COMMENT "Compiling in the starter set"
        VERBATIM)
endif()

# Adds the window to a target that already compiles the processor.
function(zendl_add_window target)
    target_sources(${target} PRIVATE ${ZENDL_WINDOW_SOURCES} ${ZENDL_BROWSER_SOURCES} ${ZENDL_STARTER_SET_SOURCE})
    if(TARGET zendl_artwork)
        target_link_libraries(${target} PRIVATE zendl_artwork)
    endif()
endfunction()
