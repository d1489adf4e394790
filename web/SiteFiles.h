#pragma once

// The page's files (web/site/), built into the program: zelweb serves only
// these, looked up by their exact path, so that nothing of a request ever
// reaches the file system, and the page works with no file installed.

#include <span>
#include <string_view>

namespace web {

struct SiteFile {
    std::string_view path; // "/index.html"
    std::string_view contentType;
    std::string_view body;
};

// Every file, made from web/site/ at build time (EmbedSite.cmake).
std::span<const SiteFile> BuiltInSiteFiles();

// The file served at the request's path, "/" being "/index.html"; nullptr
// for any other path, whatever dots, slashes or escapes it holds. A query
// ("?...") is not part of the path.
const SiteFile* FindSiteFile(std::string_view target);

} // namespace web
