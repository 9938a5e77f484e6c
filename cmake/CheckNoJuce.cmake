# Fails when a file below DIR includes a JUCE header or names the juce namespace.
file(GLOB_RECURSE files ${DIR}/*.h ${DIR}/*.hpp ${DIR}/*.cpp)
foreach(f ${files})
    file(STRINGS ${f} hits REGEX "#[ \t]*include[ \t]*[<\"](juce_|JuceHeader)|juce::")
    if(hits)
        message(FATAL_ERROR "${f} depends on JUCE: ${hits}")
    endif()
endforeach()
