# The simulator launcher (SimProcess), shared by the tests and the benchmarks; either may include this
# file, and either may be built without the other. The launcher finds the simulator through NODARIX_SIM
# or, without it, at the path it was built at.
if(NOT TARGET nodarix_sim_process)
    add_library(nodarix_sim_process STATIC ${CMAKE_CURRENT_LIST_DIR}/SimProcess.cpp ${CMAKE_CURRENT_LIST_DIR}/SimProcess.h)
    target_include_directories(nodarix_sim_process PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(nodarix_sim_process PUBLIC Qt6::Core)
    target_compile_definitions(nodarix_sim_process PRIVATE NODARIX_SIM_BUILT="$<TARGET_FILE:nodarix-sim>")
endif()
