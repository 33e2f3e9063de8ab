# Links the warning and hardening targets into every target defined so far in this folder, so
# a target added later cannot be left out by forgetting a line; called once, after the last one.
function(nimbrel_use_build_flags)
    get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type MATCHES "^(EXECUTABLE|(STATIC|SHARED|MODULE|OBJECT)_LIBRARY)$")
            target_link_libraries(${target} PRIVATE nimbrel_warnings nimbrel_hardening)
        endif()
    endforeach()
endfunction()
