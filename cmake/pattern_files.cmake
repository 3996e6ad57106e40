# zoq_pattern_files(<target> <folder>) lists every <topic>_patterns.cpp below <folder> and adds to <target> a
# generated source whose mirex_register_all_pattern_files() calls each file's mirex_register_patterns_<topic>().
# The call also makes the linker keep each pattern file out of the static library.
function(zoq_pattern_files target folder)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_patterns.cpp)
    list(SORT files)
    set(declarations "")
    set(calls "")
    foreach(file ${files})
        get_filename_component(stem ${file} NAME_WE)
        string(REGEX REPLACE "_patterns$" "" topic ${stem})
        string(APPEND declarations "void mirex_register_patterns_${topic}();\n")
        string(APPEND calls "    mirex_register_patterns_${topic}();\n")
    endforeach()
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_pattern_files.cpp)
    file(CONFIGURE OUTPUT ${generated} CONTENT
         "// Generated from the pattern files of ${folder}.\n${declarations}\nvoid mirex_register_all_pattern_files()\n{\n${calls}}\n")
    target_sources(${target} PRIVATE ${generated})
endfunction()
