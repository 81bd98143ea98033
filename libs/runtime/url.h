// URL parser of the media fetcher.
#pragma once

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

// The parts of a URL, each a malloc'ed NUL-terminated text; parts the URL does
// not have are null. Allocated by Parse, released by Free.
struct UrlInfo {
    const char* source; // the caller's text: not owned, valid only while the caller keeps it
    char* scheme;       // lower case
    char* host;
    char* address; // the host's IPv4 address, dotted
    char* port;    // "80" when the URL names none
    char* path;    // without its leading "/"
    char* query;
    char* fragment;
    char* user;
    char* password;
    char* copy; // the URL, at most 2,047 characters

    // Null when the text is not scheme://[user[:password]@]host[:port][/path[?query][#fragment]],
    // when the host does not resolve, or when memory is short. Resolving asks the
    // name service, so it may block.
    [[nodiscard]] static UrlInfo* Parse(const char* text);
    static void Free(UrlInfo* info);
};

} // namespace MF_NAMESPACE
