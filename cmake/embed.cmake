# qn_embed_resource(<target> <input file> <name>)
#
# Builds a resource file into <target>: at build time the file's bytes become a generated source that
# defines, in namespace qn::resources,
#     extern const unsigned char <name>[];   // the bytes, followed by one extra 0 byte
#     extern const std::size_t <name>Size;   // the number of bytes of the file (without that 0)
# The source is generated again whenever the file changes. The trailing 0 keeps an empty file a valid
# array and lets text resources be read as C strings.
#
# This file is also the generator: run as a script (cmake -P) it writes one such source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # 32 bytes per line, then each byte as 0xNN.
  string(REPEAT "[0-9a-f]" 64 line)
  string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT} by cmake/embed.cmake. Do not edit.\n"
    "#include <cstddef>\n\n"
    "namespace qn::resources {\n\n"
    "extern const unsigned char ${NAME}[];\n"
    "extern const std::size_t ${NAME}Size;\n\n"
    "const unsigned char ${NAME}[] = {\n${bytes}0x00};\n"
    "const std::size_t ${NAME}Size = ${size};\n\n"
    "}  // namespace qn::resources\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(QN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(qn_embed_resource target input name)
  get_filename_component(source "${input}" ABSOLUTE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${source} -DOUTPUT=${output} -DNAME=${name} -P "${QN_EMBED_SCRIPT}"
    DEPENDS "${source}" "${QN_EMBED_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
