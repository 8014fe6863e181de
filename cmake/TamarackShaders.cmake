# Build-time GLSL compilation: each shader becomes a header holding `const uint32_t <name>[]`
# with its SPIR-V, checked by spirv-val. An edited #include rebuilds through the depfile.

find_package(Vulkan REQUIRED COMPONENTS glslangValidator)
find_program(TAMARACK_SPIRV_VAL spirv-val REQUIRED)

# tamarack_shader(<target> SOURCE <file> STAGE <vert|frag|comp> ENTRY <entry-name> NAME <c-name>)
# The GLSL function `main` of <file> becomes the SPIR-V entry point <entry-name>, so one module can
# hold several stages under the names pipelines ask for. The header lands in
# <binary-dir>/shaders/<c-name>.h and <target> gets that folder on its include path.
function(tamarack_shader target)
  cmake_parse_arguments(ARG "" "SOURCE;STAGE;ENTRY;NAME" "DEFINES" ${ARGN})
  get_filename_component(src "${ARG_SOURCE}" ABSOLUTE)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/shaders")
  set(spv "${out_dir}/${ARG_NAME}.spv")
  set(header "${out_dir}/${ARG_NAME}.h")
  set(defines "")
  foreach(d IN LISTS ARG_DEFINES)
    list(APPEND defines "-D${d}")
  endforeach()
  set(common --quiet -V --target-env vulkan1.1 -S ${ARG_STAGE} -e ${ARG_ENTRY} --source-entrypoint main ${defines})
  # The depfile comes from the command that writes the header, so it names the rule's own output
  # and Ninja can tell when there is nothing to do.
  add_custom_command(
    OUTPUT "${header}"
    BYPRODUCTS "${spv}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND Vulkan::glslangValidator ${common} -o "${spv}" "${src}"
    COMMAND ${TAMARACK_SPIRV_VAL} --target-env vulkan1.1 "${spv}"
    COMMAND Vulkan::glslangValidator ${common} --depfile "${header}.d" --vn ${ARG_NAME} -o "${header}" "${src}"
    DEPENDS "${src}"
    DEPFILE "${header}.d"
    COMMENT "Compiling shader ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}")
  target_include_directories(${target} PRIVATE "${out_dir}")
endfunction()
