# The installed package: the library, the platform libraries its public headers use, the public
# headers (hand-written and generated), and a CMake package configuration, so that another project
# writes
#     find_package(sequencediagram_lang_syntax 1.1 REQUIRED)
#     target_link_libraries(app PRIVATE sequencediagram::lang_syntax)
include(CMakePackageConfigHelpers)

set(SDL_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sequencediagram_lang_syntax)

install(TARGETS sequencediagram_lang_syntax platform_velm platform_foundation platform_kobs platform_velm_kbi
               platform_velm_evolution platform_tqnsv
    EXPORT sequencediagram_lang_syntax_targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${SDL_GENERATED_DIR}/include/
                  ${PROJECT_SOURCE_DIR}/platform/velm/include/ ${PROJECT_SOURCE_DIR}/platform/foundation/include/
                  ${PROJECT_SOURCE_DIR}/platform/velm_evolution/include/
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.hpp" PATTERN "*.def")
install(EXPORT sequencediagram_lang_syntax_targets
    NAMESPACE sequencediagram::
    FILE sequencediagram_lang_syntaxTargets.cmake
    DESTINATION ${SDL_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/sequencediagram_lang_syntaxConfig.cmake.in
    ${PROJECT_BINARY_DIR}/sequencediagram_lang_syntaxConfig.cmake
    INSTALL_DESTINATION ${SDL_PACKAGE_DIR})
# A later minor release keeps the interface of an earlier one; a new major release does not.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/sequencediagram_lang_syntaxConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/sequencediagram_lang_syntaxConfig.cmake
              ${PROJECT_BINARY_DIR}/sequencediagram_lang_syntaxConfigVersion.cmake
        DESTINATION ${SDL_PACKAGE_DIR})
