# kv_add_test(<name> LABEL unit|widget|x11|e2e... SOURCES ... LIBS ...)
# One executable per suite: singletons and fixed relative files need a fresh process,
# and every suite runs in a temporary working directory of its own. Every suite runs through
# tests/support/run-suite, with temporary and runtime folders of its own, and one that fails prints and keeps
# (in failed-suites/ of the build folder) the logs of the programs it started. A suite labelled x11 runs
# with an X server of its own (tests/support/with-own-display), so it can run beside the others.
function(kv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "LABEL;SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt5::Test kv_testsupport ${T_LIBS})
  kv_test_command(${name} ${name} "${T_LABEL}" ${T_TIMEOUT} command)
  add_test(NAME ${name} COMMAND ${command})
  # The sanitizers' settings are the suite's own, so that ctest run by hand reports as scripts/test does.
  set(env "ASAN_OPTIONS=detect_leaks=0" "UBSAN_OPTIONS=print_stacktrace=1"
          "KV_FAILED_LOGS=${CMAKE_BINARY_DIR}/failed-suites")
  if("widget" IN_LIST T_LABEL)
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  kv_test_cost(${name})
endfunction()

# CTest starts suites in order of their cost, the times of its last run once it has them. A fresh build
# folder has none and would start them in the order they are declared, which ended a two-core run with the
# longest ones running alone at the end: these start first. Seconds on two busy cores.
set(KV_TEST_COSTS
  test_mediaserver_shard2=165 test_mediaserver=150 test_mediaserver_shard3=135 test_road_onmic_e2e=109
  test_road_media_pipewire_alsa=107 test_road_media_pipewire=88 test_road_media_pulse=78
  test_road_onmic_teacher=71 test_road_e2e=68 test_road_media_nodes=61 test_road_formats=57
  test_chat_e2e=55 test_road_media=53 test_livepublish=53 test_classroom_chat=50 test_mainform_friends=46
  test_road_no_media=42 test_player_process=41 test_classroom_student=39 test_road_teacher=37
  test_os_mixer_pipewire=37 test_road_chat=36 test_road_two_users=35 test_road_live_attacks=35
  test_road_identity_attacks=35 test_os_mixer=33 test_os_mixer_pipewire_alsa=31 test_os_pcm_pipewire_alsa=92
  test_os_pcm_pipewire=74 test_os_pcm_pulse=94 test_road_restart=49 test_liveplayer_pipewire=125
  test_liveplayer_pipewire_alsa=125 test_liveplayer_pulse=105)
function(kv_test_cost name)
  foreach(entry IN LISTS KV_TEST_COSTS)
    if(entry MATCHES "^${name}=(.+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# The command that runs the suite <suite> as the CTest entry <test> with these labels: a failing entry keeps its
# logs under its own name, so shards and variants of one suite keep theirs apart.
function(kv_test_command test suite labels timeout out)
  set(display)
  if("x11" IN_LIST labels)
    set(display --display)
  endif()
  # The runner's own time-out comes first, so that a suite that hangs still has its logs printed.
  math(EXPR limit "${timeout} - 15")
  set(${out} ${PROJECT_SOURCE_DIR}/tests/support/run-suite ${display} --time-out ${limit} --name ${test}
      $<TARGET_FILE:${suite}> PARENT_SCOPE)
endfunction()

# kv_shard_test(<name> <count>): the suite <name> runs as <count> CTest entries at once, each with every
# <count>-th test function (tests/support/testshard.h); <name> itself is the first, <name>_shard<k> the others.
function(kv_shard_test name count)
  get_test_property(${name} LABELS labels)
  get_test_property(${name} TIMEOUT timeout)
  get_test_property(${name} ENVIRONMENT env)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env};KV_TEST_SHARD=1/${count}")
  foreach(k RANGE 2 ${count})
    kv_test_command(${name}_shard${k} ${name} "${labels}" ${timeout} command)
    add_test(NAME ${name}_shard${k} COMMAND ${command})
    set_tests_properties(${name}_shard${k} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
                         ENVIRONMENT "${env};KV_TEST_SHARD=${k}/${count}")
    kv_test_cost(${name}_shard${k})
  endforeach()
endfunction()

# kv_tree_paths(<target> PRIVATE|PUBLIC <NAME> <path> ...): each NAME names its path (a file of the build or
# source tree) in the target's code as KvTreePath("<path relative to the build folder>")
# (tests/support/treepath.h): an absolute path in the defines would make every other checkout miss the
# compiler cache for those sources.
function(kv_tree_paths target scope)
  set(defines)
  while(ARGN)
    list(POP_FRONT ARGN name path)
    list(APPEND defines "${name}=KvTreePath(\"$<PATH:RELATIVE_PATH,${path},${CMAKE_BINARY_DIR}>\")")
  endwhile()
  target_compile_definitions(${target} ${scope} ${defines})
endfunction()

# Links the local services with every self-registered service kept: kv_link_devservices(target [PUBLIC]).
function(kv_link_devservices target)
  set(scope PRIVATE)
  if(ARGN)
    set(scope ${ARGN})
  endif()
  get_target_property(type kv_devservices TYPE)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    # A shared object keeps every member anyway; only the linker must not drop it as unused.
    target_link_libraries(${target} ${scope} -Wl,--no-as-needed kv_devservices)
  else()
    target_link_libraries(${target} ${scope} "$<LINK_LIBRARY:WHOLE_ARCHIVE,kv_devservices>")
  endif()
endfunction()

# kv_add_pipewire_test(<name> <suite> [pipewire-alsa]): runs the sound-server suite <suite> once more with
# PipeWire as the sound server in place of PulseAudio (tests/support/pulsetestserver.h), same label and
# time-out; with pipewire-alsa, ALSA's "default" is PipeWire's own plugin rather than the pulse plugin.
# scripts/setup unpacks the plugin into the user's cache; a copy in the build tree is what a suite run as the
# unprivileged user can read.
if(DEFINED ENV{XDG_CACHE_HOME})
  set(KV_PIPEWIRE_ALSA_CACHE "$ENV{XDG_CACHE_HOME}/kelvora/pipewire-alsa")
else()
  set(KV_PIPEWIRE_ALSA_CACHE "$ENV{HOME}/.cache/kelvora/pipewire-alsa")
endif()
set(KV_PIPEWIRE_ALSA_DIR "${CMAKE_BINARY_DIR}/pipewire-alsa")
if(EXISTS "${KV_PIPEWIRE_ALSA_CACHE}/libasound_module_pcm_pipewire.so")
  file(COPY "${KV_PIPEWIRE_ALSA_CACHE}/" DESTINATION "${KV_PIPEWIRE_ALSA_DIR}")
endif()

function(kv_add_pipewire_test name suite)
  set(server pipewire)
  set(plugin "")
  if(ARGC GREATER 2)
    set(server ${ARGV2})
    set(plugin ";KV_PIPEWIRE_ALSA_DIR=${KV_PIPEWIRE_ALSA_DIR}")
  endif()
  get_test_property(${suite} LABELS labels)
  get_test_property(${suite} TIMEOUT timeout)
  get_test_property(${suite} ENVIRONMENT env)
  kv_test_command(${name} ${suite} "${labels}" ${timeout} command)
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${timeout}
                       ENVIRONMENT "${env};KV_SOUND_SERVER=${server}${plugin}")
  kv_test_cost(${name})
endfunction()
