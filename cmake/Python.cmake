# The generator runs on the system's Python 3, which is where Debian installs python3-jinja2.
# A Python found first on PATH (a user's own installation, say) may lack it, so the system one is
# preferred unless SDL_PYTHON is given.
if(NOT SDL_PYTHON)
    find_program(SDL_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
    if(NOT SDL_PYTHON)
        find_program(SDL_PYTHON NAMES python3 REQUIRED)
    endif()
endif()
execute_process(COMMAND ${SDL_PYTHON} -c "import tomllib, jinja2"
                RESULT_VARIABLE sdl_python_ok OUTPUT_QUIET ERROR_QUIET)
if(NOT sdl_python_ok EQUAL 0)
    message(FATAL_ERROR "${SDL_PYTHON} cannot import tomllib and jinja2: Python 3.11 or later and "
                        "the package python3-jinja2 are needed to generate the sources")
endif()
