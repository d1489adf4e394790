# Writes OUTPUT, a C++ source that holds each file of SITE_FILES (paths
# relative to SITE_DIR) as a byte array, for web::BuiltInSiteFiles. Run as
# cmake -P at build time, so that a change of the page rebuilds the program.

set(types_html "text/html; charset=utf-8")
set(types_css "text/css; charset=utf-8")
set(types_js "text/javascript; charset=utf-8")
set(types_svg "image/svg+xml")
set(types_png "image/png")

set(arrays "")
set(entries "")
set(index 0)
foreach(name IN LISTS SITE_FILES)
    file(READ "${SITE_DIR}/${name}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
    get_filename_component(extension "${name}" LAST_EXT)
    string(SUBSTRING "${extension}" 1 -1 extension)
    if(NOT DEFINED types_${extension})
        message(FATAL_ERROR "web/site/${name}: no content type for .${extension}")
    endif()
    string(APPEND arrays "constexpr char file${index}[] = \"${bytes}\";\n")
    string(APPEND entries "    SiteFile{\"/${name}\", \"${types_${extension}}\", std::string_view(file${index}, ${size})},\n")
    math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUTPUT}.new" "// Made by web/EmbedSite.cmake from web/site/; not to be edited.\n\n"
    "#include \"SiteFiles.h\"\n\n#include <array>\n\nnamespace web {\n\nnamespace {\n\n"
    "// The files' bytes, every one escaped, with the literal's NUL after them.\n"
    "${arrays}\n"
    "constexpr std::array files{\n${entries}};\n\n} // namespace\n\n"
    "std::span<const SiteFile> BuiltInSiteFiles()\n{\n    return files;\n}\n\n} // namespace web\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
