/*
 * Cuts the query from a request's target, then scans the built-in files in turn for that path.
 */
#include "SiteFiles.h"

namespace web {

const SiteFile* FindSiteFile(std::string_view target)
{
    std::string_view path = target.substr(0, target.find('?'));
    if (path == "/")
        path = "/index.html";
    for (const SiteFile& file : BuiltInSiteFiles())
        if (file.path == path)
            return &file;
    return nullptr;
}

} // namespace web
