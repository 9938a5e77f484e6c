# Run as a test after the build: fails when anything was compiled from Debian's own folder of a
# module that is patched (JUCE changed how its targets find their sources, or a relative
# include reached around the copy), or when a patched module's copy was never compiled.
#   cmake -DBUILD_DIR=... -DDEBIAN_ROOT=... -DCOPY_ROOT=... "-DMODULES=a;b" -P CheckJucePatchesUsed.cmake
find_program(NINJA ninja REQUIRED)
execute_process(COMMAND "${NINJA}" -C "${BUILD_DIR}" -t deps
                OUTPUT_VARIABLE deps RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "ninja -t deps failed in ${BUILD_DIR}")
endif()
foreach(module IN LISTS MODULES)
    string(FIND "${deps}" "${DEBIAN_ROOT}/${module}/" debian_at)
    if(debian_at GREATER_EQUAL 0)
        string(SUBSTRING "${deps}" ${debian_at} 200 example)
        message(FATAL_ERROR "compiled from Debian's unpatched ${module}: ${example}")
    endif()
    # Ninja records paths inside the build folder relative to it.
    file(RELATIVE_PATH copy_relative "${BUILD_DIR}" "${COPY_ROOT}/${module}/")
    string(FIND "${deps}" "${COPY_ROOT}/${module}/" copy_at)
    string(FIND "${deps}" "    ${copy_relative}" copy_relative_at)
    if(copy_at LESS 0 AND copy_relative_at LESS 0)
        message(FATAL_ERROR "the patched copy of ${module} was never compiled")
    endif()
    message(STATUS "${module}: only the patched copy is compiled")
endforeach()
