# zentrova_embed_file(<target> <symbol> <file>)
#
# Adds to <target> a generated source that carries the bytes of <file> as constant data, and a
# generated header <embedded/<symbol>.hpp> with
#     std::string_view <symbol>();
# returning those bytes in place (no copy). The bytes are followed by one NUL that is not part of
# the view. The object is rebuilt whenever <file> changes.
function(zentrova_embed_file target symbol file)
  # Windows object files have no .rodata and no section stack (.previous): the data goes into
  # .rdata and the code section is named again after it.
  if(WIN32)
    set(section ".section .rdata,\\\"dr\\\"")
    set(back ".text")
  else()
    set(section ".section .rodata")
    set(back ".previous")
  endif()
  get_filename_component(abs "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(src "${dir}/${symbol}.cpp")
  set(hdr "${dir}/embedded/${symbol}.hpp")
  file(MAKE_DIRECTORY "${dir}/embedded")
  file(WRITE "${hdr}.tmp"
"#pragma once\n#include <string_view>\n\nstd::string_view ${symbol}();\n")
  file(COPY_FILE "${hdr}.tmp" "${hdr}" ONLY_IF_DIFFERENT)
  file(WRITE "${src}.tmp"
"#include \"embedded/${symbol}.hpp\"\n\n"
"extern \"C\" const char zentrova_embed_${symbol}_begin[];\n"
"extern \"C\" const char zentrova_embed_${symbol}_end[];\n"
"__asm__(\"${section}\\n\"\n"
"        \".balign 16\\n\"\n"
"        \"zentrova_embed_${symbol}_begin:\\n\"\n"
"        \".incbin \\\"${abs}\\\"\\n\"\n"
"        \"zentrova_embed_${symbol}_end:\\n\"\n"
"        \".byte 0\\n\"\n"
"        \"${back}\\n\");\n\n"
"std::string_view ${symbol}() {\n"
"  return {zentrova_embed_${symbol}_begin,\n"
"          static_cast<std::string_view::size_type>(zentrova_embed_${symbol}_end -\n"
"                                                   zentrova_embed_${symbol}_begin)};\n"
"}\n")
  file(COPY_FILE "${src}.tmp" "${src}" ONLY_IF_DIFFERENT)
  set_source_files_properties("${src}" PROPERTIES OBJECT_DEPENDS "${abs}")
  target_sources(${target} PRIVATE "${src}")
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
