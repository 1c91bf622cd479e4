# Checks that every source includes only what its layer may use, and that the core library never
# reads the clock. Run on every build (`cmake -DSOURCE_DIR=<repo> -P CheckLayers.cmake`); a
# violation fails the build with the file, the include and the two layers.
#
# The layers, lowest first. Each may include itself and the layers it names; a layer's folders are
# matched by the longest prefix, so daemon/base is not daemon/.
#   core                       records and rules (core/app: the companion's part of it)
#   system                     what the daemon's platform layer and vantryctl read of the running system
#   base                       the daemon's log and small helpers
#   platform                   the operating-system interfaces and their implementations
#   config, stats, dns, notifications
#   enforcement                makes the machine match the decision (drives the forwarder)
#   commands, maintenance      the command channel and handlers; the administrators' subcommands
#   loop                       the tick loop, the composition root, the command line
#   ctl                        vantryctl: core and system only
#   indicator                  the panel indicator: core, system and vantryctl's command channel

set(layer_folders
  "core/app=core_app" "core=core" "system=system" "daemon/base=base" "daemon/platform=platform"
  "daemon/config=config" "daemon/stats=stats" "daemon/dns=dns" "daemon/notifications=notifications"
  "daemon/enforcement=enforcement" "daemon/commands=commands" "daemon/maintenance=maintenance"
  "daemon/lifecycle=loop" "daemon/main.cpp=loop" "ctl=ctl" "indicator=indicator")

set(below_core "")
set(below_core_app core)
set(below_system core)
set(below_base core system)
set(below_platform core system base)
set(below_config core base platform)
set(below_stats core base platform)
set(below_dns core base platform)
set(below_notifications core base platform)
set(below_enforcement core base platform dns)
set(below_commands core base platform config stats dns notifications enforcement)
set(below_maintenance core base platform config stats dns notifications enforcement)
set(below_loop core base platform config stats dns notifications enforcement commands maintenance)
set(below_ctl core core_app system)
set(below_indicator core core_app system ctl)

# The layer of a path relative to the source tree, or nothing.
function(layer_of path out)
  set(found "")
  set(found_length 0)
  foreach(entry IN LISTS layer_folders)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 folder)
    list(GET pair 1 layer)
    string(LENGTH "${folder}" length)
    if((path STREQUAL folder OR path MATCHES "^${folder}/") AND length GREATER found_length)
      set(found "${layer}")
      set(found_length ${length})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/core/*.[ch]pp" "${SOURCE_DIR}/system/*.[ch]pp" "${SOURCE_DIR}/daemon/*.[ch]pp"
  "${SOURCE_DIR}/ctl/*.[ch]pp" "${SOURCE_DIR}/indicator/*.[ch]pp")

set(violations "")
foreach(source IN LISTS sources)
  layer_of("${source}" layer)
  if(NOT layer)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    layer_of("${included}" target)
    if(NOT target OR target STREQUAL layer)
      continue()
    endif()
    list(FIND below_${layer} "${target}" allowed)
    if(allowed EQUAL -1)
      string(APPEND violations "  ${source}: #include \"${included}\" — the ${layer} layer may not use the ${target} layer\n")
    endif()
  endforeach()
  if(layer STREQUAL "core" OR layer STREQUAL "core_app")
    file(STRINGS "${SOURCE_DIR}/${source}" clock_reads
      REGEX "(system_clock|steady_clock|high_resolution_clock)::now|clock_gettime|gettimeofday")
    foreach(line IN LISTS clock_reads)
      string(STRIP "${line}" line)
      string(APPEND violations "  ${source}: \"${line}\" — the core library never reads the clock\n")
    endforeach()
  endif()
endforeach()

if(violations)
  message(FATAL_ERROR "Includes that run against the layer order (core <- system <- base <- platform <- "
    "config, stats, dns, notifications <- enforcement <- commands, maintenance <- loop; ctl: core, core/app and system):\n"
    "${violations}")
endif()
