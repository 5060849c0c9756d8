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
# The library compiles its collections and value boxes once; the consumer links those and defines
# none of its own (an instance it defines means a public header misses its declaration). Local
# symbols (lower-case kinds) are the compiler's private copies of inline code, which any caller has, and
# so are the inline friends of the classes (their names start with velm::operator).
execute_process(COMMAND ${SDL_NM} -C --defined-only ${build}/consumer OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${SDL_NM} ${build}/consumer")
endif()
string(REGEX MATCHALL
    "\n[0-9a-f]+ [A-Z] ((typeinfo|typeinfo name|vtable) for )?velm::((ElementSequence|UnorderedElementSet|TypedReferenceCollection|WrapperInterface|Primitive[A-Za-z]*)<|Value::(Value|generic[A-Za-z]*|checkCompatible|getValue|createElementValue|typeMapperBasedExtractor)<)[^\n]*"
    compiled "\n${symbols}")
if(compiled)
    string(REPLACE ";" "\n" compiled "${compiled}")
    message(FATAL_ERROR "the consumer compiled instances that the library holds:\n${compiled}")
endif()
run(${build}/consumer)
