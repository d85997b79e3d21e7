# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DNAME=name -P EmbedFile.cmake
#
# Writes a C++ source holding the input file byte for byte as `ns::name` (unsigned char array) and
# `ns::nameBytes`, so a file of the source tree is compiled in rather than copied by hand.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hexLength)
math(EXPR numBytes "${hexLength} / 2")
# Twenty bytes a line, each as 0xNN.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){20})" "\\1\n    " bytes "${bytes}")
set(text "// Generated from ${INPUT} by cmake/EmbedFile.cmake at build time; do not edit.\n")
string(APPEND text "#include <cstddef>\n\nnamespace ${NAMESPACE}\n{\n")
string(APPEND text "extern const unsigned char ${NAME}[];\nextern const std::size_t ${NAME}Bytes;\n")
string(APPEND text "const unsigned char ${NAME}[] = {\n    ${bytes}0x00\n};\n")
string(APPEND text "const std::size_t ${NAME}Bytes = ${numBytes};\n} // namespace ${NAMESPACE}\n")
file(WRITE "${OUTPUT}" "${text}")
