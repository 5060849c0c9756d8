# cmake -P script: install SDL_BUILD into a fresh prefix under SDL_WORK, then configure, build and
# run the consumer project SDL_CONSUMER against that prefix only. Any failing step fails the test.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT result EQUAL 0)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${result}): ${command}\n${out}")
    endif()
    message(STATUS "${out}")
endfunction()

set(prefix ${SDL_WORK}/prefix)
set(build ${SDL_WORK}/build)
file(REMOVE_RECURSE ${SDL_WORK})

run(${CMAKE_COMMAND} --install ${SDL_BUILD} --prefix ${prefix})
# What the package hides stays out of the prefix.
foreach(hidden values metamodel tests model collections)
    if(EXISTS ${prefix}/include/${hidden})
        message(FATAL_ERROR "the package installs the internal folder ${hidden}/")
    endif()
endforeach()

run(${CMAKE_COMMAND} -S ${SDL_CONSUMER} -B ${build} -G ${SDL_GENERATOR}
    -DCMAKE_CXX_COMPILER=${SDL_CXX} -DCMAKE_BUILD_TYPE=${SDL_BUILD_TYPE}
    "-DCMAKE_CXX_FLAGS=${SDL_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${SDL_FLAGS}"
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run(${CMAKE_COMMAND} --build ${build})
run(${build}/consumer)
