# The layers of the tree, enforced by the build: every library sees, as include roots, its own
# folder and the folders below it, and nothing else. An include of a higher folder, or of one
# beside it, fails to compile with "No such file or directory".
#
# A room is a folder of the tree ("platform/base"). `tolvaro_room(<room> SEES <rooms>...)`
# records which rooms it stands on; the rooms it sees are those and, in turn, everything they
# see. `tolvaro_include_roots(<target> ROOMS <rooms>...)` gives a target those rooms (with
# what they see) as a folder of symbolic links in the build tree, and nothing else of the
# source tree.

function(tolvaro_room room)
  cmake_parse_arguments(ARG "" "" "SEES" ${ARGN})
  string(REPLACE "/" "__" key "${room}")
  set_property(GLOBAL PROPERTY TOLVARO_ROOM_${key} "${ARG_SEES}")
  set_property(GLOBAL APPEND PROPERTY TOLVARO_ROOMS "${room}")
endfunction()

# The rooms `room` stands on, with everything they see in turn, `room` itself first.
function(tolvaro_room_closure out)
  set(done)
  set(todo ${ARGN})
  while(todo)
    list(POP_FRONT todo room)
    if(room IN_LIST done)
      continue()
    endif()
    list(APPEND done ${room})
    string(REPLACE "/" "__" key "${room}")
    get_property(known GLOBAL PROPERTY TOLVARO_ROOM_${key} SET)
    if(NOT known)
      message(FATAL_ERROR "no room ${room} is recorded (cmake/Layers.cmake)")
    endif()
    get_property(sees GLOBAL PROPERTY TOLVARO_ROOM_${key})
    list(APPEND todo ${sees})
  endwhile()
  set(${out} ${done} PARENT_SCOPE)
endfunction()

# The folder of links for a target; `scope` is PUBLIC for a library whose headers its dependents
# include (they stand above it, so they see all of it anyway), PRIVATE otherwise.
function(tolvaro_include_roots target scope)
  cmake_parse_arguments(ARG "" "" "ROOMS;FOLDERS" ${ARGN})
  tolvaro_room_closure(rooms ${ARG_ROOMS})
  set(dir "${CMAKE_BINARY_DIR}/include_roots/${target}")
  file(REMOVE_RECURSE "${dir}")
  foreach(room ${rooms} ${ARG_FOLDERS})
    get_filename_component(parent "${dir}/${room}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${room}" "${dir}/${room}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${dir}")
  set_property(TARGET ${target} PROPERTY TOLVARO_INCLUDE_ROOT "${dir}")
endfunction()

# The rooms, bottom up.
tolvaro_room(platform/base)
tolvaro_room(platform/loop SEES platform/base)
tolvaro_room(platform/access SEES platform/base)
tolvaro_room(platform/events SEES platform/loop)
tolvaro_room(platform/app SEES platform/access platform/events)
tolvaro_room(platform/ipc SEES platform/app)
# What pages make: the resource table, path arithmetic, images, then the menus built of them.
tolvaro_room(platform/resources SEES platform/ipc)
tolvaro_room(platform/path SEES platform/resources)
tolvaro_room(platform/image SEES platform/path)
tolvaro_room(platform/appinfo SEES platform/resources)
tolvaro_room(platform/menu SEES platform/image)
tolvaro_room(platform/window SEES platform/menu)
tolvaro_room(platform/channel SEES platform/ipc)
# The tray is a desktop service room that the runtime routes the pages' tray commands to.
tolvaro_room(platform/runtime SEES platform/channel platform/window platform/appinfo platform/tray)
# The desktop services stand on the window layer and on nothing of each other's.
set(TOLVARO_SERVICE_ROOMS autostart deeplink notification opener process shortcuts
    single_instance tray updater)
foreach(service ${TOLVARO_SERVICE_ROOMS})
  tolvaro_room(platform/${service} SEES platform/window)
endforeach()
list(TRANSFORM TOLVARO_SERVICE_ROOMS PREPEND platform/ OUTPUT_VARIABLE TOLVARO_ALL_PLATFORM_ROOMS)
list(APPEND TOLVARO_ALL_PLATFORM_ROOMS platform/runtime)
# The manifest stands on the whole platform; the shell on everything.
tolvaro_room(manifest SEES ${TOLVARO_ALL_PLATFORM_ROOMS})
tolvaro_room(tools SEES manifest)
tolvaro_room(src SEES manifest)
