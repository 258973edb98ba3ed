# The terminal layer decodes keys with libtermkey and reads terminal
# capabilities with unibilium.
pkg_check_modules(TERMKEY REQUIRED IMPORTED_TARGET termkey)
pkg_check_modules(UNIBILIUM REQUIRED IMPORTED_TARGET unibilium)
target_link_libraries(wren PUBLIC PkgConfig::TERMKEY PkgConfig::UNIBILIUM)
