# Checks that no library includes a header of a library above it in the build order.
#
#   cmake -DROOT=<tree with src/> -DORDER=<names, lowest first, separated by ;> -P CheckLayering.cmake
#
# Every #include "<folder>/..." in src/<library>/ whose folder is a library later in ORDER is
# reported as "<file>: includes <header> (<folder> comes after <library>)", and the check fails.
if(NOT DEFINED ROOT OR NOT DEFINED ORDER)
    message(FATAL_ERROR "usage: cmake -DROOT=<dir> -DORDER=<a;b;c> -P CheckLayering.cmake")
endif()
string(REPLACE "," ";" ORDER "${ORDER}")

set(violations 0)
set(checked 0)
list(LENGTH ORDER count)
foreach(library IN LISTS ORDER)
    list(FIND ORDER ${library} rank)
    file(GLOB_RECURSE files "${ROOT}/src/${library}/*.h" "${ROOT}/src/${library}/*.cpp"
        "${ROOT}/src/${library}/*.inl" "${ROOT}/src/${library}/*.c")
    foreach(file IN LISTS files)
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z0-9_]+/")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
            string(REGEX REPLACE "/.*$" "" folder "${header}")
            list(FIND ORDER "${folder}" used)
            if(used GREATER rank)
                file(RELATIVE_PATH shown "${ROOT}" "${file}")
                message("${shown}: includes ${header} (${folder} comes after ${library})")
                math(EXPR violations "${violations} + 1")
            endif()
        endforeach()
    endforeach()
endforeach()

if(violations GREATER 0)
    message(FATAL_ERROR "${violations} include(s) reach a library above their own")
endif()
message("layering: ${checked} files of ${count} libraries include only libraries below them")
