# Mends to Debian's JUCE 7.0.5, carried as patch files.
#
# Every folder cmake/juce-patches/<module>/ names a JUCE module; its *.patch files are unified
# diffs against that module's folder (paths "a/<file inside the module>", applied with -p1), one
# file per fault, applied in name order. At configure time the module is copied from Debian's
# module folder into <build>/juce-patched/<module>, the patches are applied to the copy, and
# JUCE's own targets for that module are pointed at the copy: every target that compiles the
# module (the plug-in's shared code, its format wrappers, the test hosts) compiles the patched
# sources, and every #include <module/...> anywhere finds the patched headers first. Modules
# without patches stay where Debian put them.
#
# JUCE's CMake API has no way to take a module from another folder once find_package(JUCE) has
# added Debian's (juce_add_module refuses a second target of the same name, and JUCE's config
# script adds every module itself), so the copy is wired in through the properties of the targets
# that script made: their sources and include folders are rewritten from Debian's folder to the
# copy. Nothing in Debian's folder is touched.
#
# The copy is made again whenever a patch, the list of patches or Debian's module files change,
# and configure stops with the patch tool's output when a patch does not apply exactly.

function(pax_patch_juce_modules)
    set(patch_root "${PROJECT_SOURCE_DIR}/cmake/juce-patches")
    set(copy_root "${CMAKE_BINARY_DIR}/juce-patched")
    set(debian_root "${JUCE_MODULES_DIR}")
    if(NOT IS_DIRECTORY "${debian_root}")
        message(FATAL_ERROR "JUCE patches: JUCE's module folder '${debian_root}' is missing")
    endif()

    file(GLOB module_dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${patch_root}/*")
    set(patched_modules)
    foreach(dir IN LISTS module_dirs)
        if(NOT IS_DIRECTORY "${dir}")
            continue()
        endif()
        get_filename_component(module "${dir}" NAME)
        file(GLOB patches CONFIGURE_DEPENDS "${dir}/*.patch")
        list(SORT patches)
        if(NOT patches)
            continue()
        endif()
        if(NOT IS_DIRECTORY "${debian_root}/${module}")
            message(FATAL_ERROR "JUCE patches: '${module}' is not a module of ${debian_root}")
        endif()
        _pax_make_patched_copy("${module}" "${debian_root}/${module}" "${copy_root}/${module}" "${patches}")
        list(APPEND patched_modules "${module}")
    endforeach()

    # Copies of modules whose patches were all removed are deleted, so nothing stale is found.
    file(GLOB stale LIST_DIRECTORIES true "${copy_root}/*")
    foreach(dir IN LISTS stale)
        get_filename_component(module "${dir}" NAME)
        if(NOT module IN_LIST patched_modules)
            file(REMOVE_RECURSE "${dir}")
        endif()
    endforeach()

    if(patched_modules)
        _pax_point_juce_targets_at_copies("${debian_root}" "${copy_root}" "${patched_modules}")
        string(REPLACE ";" ", " shown "${patched_modules}")
        message(STATUS "JUCE patches applied to: ${shown}")
    endif()
    set(PAX_JUCE_PATCHED_MODULES "${patched_modules}" PARENT_SCOPE)
endfunction()

# Copies `source` to `copy` and applies `patches`, unless the copy already holds exactly that.
function(_pax_make_patched_copy module source copy patches)
    find_program(PAX_PATCH_TOOL patch)
    if(NOT PAX_PATCH_TOOL)
        message(FATAL_ERROR "JUCE patches: the 'patch' program is missing (Debian package 'patch')")
    endif()

    # What the copy is made from: every file of Debian's module (path, size and time) and every
    # patch (name and content).
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${source}/*")
    list(SORT files)
    set(fingerprint "")
    foreach(f IN LISTS files)
        file(SIZE "${f}" size)
        file(TIMESTAMP "${f}" time "%s" UTC)
        string(APPEND fingerprint "${f} ${size} ${time}\n")
    endforeach()
    foreach(p IN LISTS patches)
        file(SHA256 "${p}" hash)
        get_filename_component(name "${p}" NAME)
        string(APPEND fingerprint "${name} ${hash}\n")
    endforeach()
    string(SHA256 stamp "${fingerprint}")
    # A changed patch, or an update of Debian's module, runs configure again.
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${files})

    set(stamp_file "${copy}/.pax-patch-stamp")
    if(EXISTS "${stamp_file}")
        file(READ "${stamp_file}" previous)
        if(previous STREQUAL stamp)
            return()
        endif()
    endif()

    message(STATUS "JUCE patches: copying ${module} from ${source}")
    file(REMOVE_RECURSE "${copy}")
    get_filename_component(parent "${copy}" DIRECTORY)
    file(COPY "${source}" DESTINATION "${parent}")
    # The copy keeps Debian's file times; every file is made new, so that nothing compiled from
    # an earlier copy (with other patches) counts as up to date.
    file(GLOB_RECURSE copied LIST_DIRECTORIES false "${copy}/*")
    file(TOUCH_NOCREATE ${copied})

    foreach(p IN LISTS patches)
        get_filename_component(name "${p}" NAME)
        foreach(mode IN ITEMS --dry-run apply)
            set(args -p1 --forward --batch --fuzz=0 --no-backup-if-mismatch -r - -d "${copy}" -i "${p}")
            if(mode STREQUAL "--dry-run")
                list(PREPEND args --dry-run)
            endif()
            execute_process(COMMAND "${PAX_PATCH_TOOL}" ${args}
                            RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${copy}")
                message(FATAL_ERROR "JUCE patch ${module}/${name} does not apply to ${source}:\n${out}${err}")
            endif()
        endforeach()
        message(STATUS "JUCE patches: applied ${module}/${name}")
    endforeach()

    file(WRITE "${stamp_file}" "${stamp}")
endfunction()

# Rewrites the sources and include folders of the targets JUCE's config script made, from
# Debian's module folder to the copies, for the patched modules only.
function(_pax_point_juce_targets_at_copies debian_root copy_root modules)
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}" PROPERTY BUILDSYSTEM_TARGETS)
    list(FILTER targets INCLUDE REGEX "^juce_")
    if(NOT targets)
        message(FATAL_ERROR "JUCE patches: no JUCE targets found; call pax_patch_juce_modules() "
                            "right after find_package(JUCE) in the top-level CMakeLists.txt")
    endif()

    foreach(target IN LISTS targets)
        foreach(property IN ITEMS INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES
                                  INTERFACE_JUCE_MODULE_SOURCES INTERFACE_JUCE_MODULE_HEADERS)
            get_target_property(value ${target} ${property})
            if(NOT value)
                continue()
            endif()
            set(rewritten "${value}")
            foreach(module IN LISTS modules)
                string(REPLACE "${debian_root}/${module}/" "${copy_root}/${module}/" rewritten "${rewritten}")
            endforeach()
            # "#include <module/...>" must find a patched module's copy before Debian's folder,
            # whichever module's include folder comes first on a compile line.
            if(property STREQUAL "INTERFACE_INCLUDE_DIRECTORIES")
                list(FIND rewritten "${debian_root}" at)
                if(at GREATER_EQUAL 0)
                    list(INSERT rewritten ${at} "${copy_root}")
                endif()
            endif()
            if(NOT rewritten STREQUAL value)
                set_target_properties(${target} PROPERTIES ${property} "${rewritten}")
            endif()
        endforeach()
    endforeach()
    foreach(module IN LISTS modules)
        if(TARGET ${module})
            set_target_properties(${module} PROPERTIES INTERFACE_JUCE_MODULE_PATH "${copy_root}")
        endif()
    endforeach()
endfunction()
