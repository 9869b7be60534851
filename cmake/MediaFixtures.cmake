# tarmo_media_fixture(<file> COMMAND <ffmpeg arguments>...): a media file that Debian's
# ffmpeg writes at build time into <build>/fixtures/media/<file> from the given inputs
# (lavfi sources) and output options, bit-exact on one thread so that every build writes
# the same bytes, with ffprobe's packet list beside it as <file>.packets.csv (one line a
# packet: codec_type,stream_index,pts,dts,size,pos,flags), the tests' oracle. The target
# is media_fixture_<file>; the path is the global property TARMO_MEDIA_FIXTURE_<file>.
include_guard(GLOBAL)

set(TARMO_MEDIA_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures/media CACHE INTERNAL "Where generated media files go")

function(tarmo_media_fixture file)
    cmake_parse_arguments(ARG "" "" "COMMAND" ${ARGN})
    find_program(TARMO_FFMPEG ffmpeg REQUIRED)
    find_program(TARMO_FFPROBE ffprobe REQUIRED)
    set(output ${TARMO_MEDIA_FIXTURE_DIR}/${file})
    add_custom_command(
        OUTPUT ${output} ${output}.packets.csv
        COMMAND ${CMAKE_COMMAND} -E make_directory ${TARMO_MEDIA_FIXTURE_DIR}
        COMMAND ${TARMO_FFMPEG} -nostdin -y -loglevel error ${ARG_COMMAND}
                -threads 1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact ${output}
        COMMAND ${TARMO_FFPROBE} -v error -show_entries packet=codec_type,stream_index,pts,dts,size,pos,flags
                -of csv=p=0 -o ${output}.packets.csv ${output}
        COMMENT "Writing media file ${file}"
        VERBATIM)
    string(MAKE_C_IDENTIFIER "${file}" id)
    add_custom_target(media_fixture_${id} DEPENDS ${output} ${output}.packets.csv)
    set_property(GLOBAL PROPERTY TARMO_MEDIA_FIXTURE_${file} ${output})
endfunction()
