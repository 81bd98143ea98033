/*
 * Splits a URL into separately allocated texts and resolves its host to an address, in one pass
 * from left to right. Parsing works on a private copy of the input: the pointers that mark the
 * parts all point into that copy, and Dup cuts each part out of it. The record starts zeroed, so
 * parts not reached yet are null and Free can release a half-filled record. Every failure after
 * the record is allocated goes that way, so a caller gets a whole record or null.
 */
#include "libs/runtime/url.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "libs/runtime/socket.h"

namespace MF_NAMESPACE {

namespace {

// Longer input is cut, not refused: of a 3,000-character URL the first 2,047 characters are
// parsed.
constexpr size_t kMaxCopy = 2047;

// A new text of s[0, n); null when memory is short.
char* Dup(const char* s, size_t n)
{
    auto* t = static_cast<char*>(std::malloc(n + 1));
    if (!t)
        return nullptr;
    std::memcpy(t, s, n);
    t[n] = '\0';
    return t;
}

} // namespace

UrlInfo* UrlInfo::Parse(const char* text)
{
    if (!text)
        return nullptr;
    auto* info = static_cast<UrlInfo*>(std::calloc(1, sizeof(UrlInfo)));
    if (!info)
        return nullptr;
    info->source = text;
    auto fail = [info] {
        Free(info);
        return nullptr;
    };
    if (!(info->copy = Dup(text, strnlen(text, kMaxCopy))))
        return fail();
    const char* p = info->copy;

    const char* colon = std::strchr(p, ':');
    if (!colon || colon == p)
        return fail();
    for (const char* c = p; c < colon; ++c)
        if (!std::isalpha(static_cast<unsigned char>(*c)) && *c != '+' && *c != '-' && *c != '.')
            return fail();
    if (!(info->scheme = Dup(p, static_cast<size_t>(colon - p))))
        return fail();
    for (char* c = info->scheme; *c; ++c)
        *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (std::strncmp(colon + 1, "//", 2) != 0)
        return fail();

    const char* authority = colon + 3;
    // The authority is bounded first, so that a ":" or "@" in the path is not taken for a port or
    // a user.
    const char* authorityEnd = std::strchr(authority, '/');
    if (!authorityEnd)
        authorityEnd = authority + std::strlen(authority);
    const char* at = static_cast<const char*>(std::memchr(authority, '@', static_cast<size_t>(authorityEnd - authority)));
    const char* hostStart = authority;
    if (at) {
        // Only the first colon before the "@" separates: "bob:a:b@h:81" gives user "bob", password
        // "a:b", and leaves ":81" for the port.
        const char* sep = static_cast<const char*>(std::memchr(authority, ':', static_cast<size_t>(at - authority)));
        const char* userEnd = sep ? sep : at;
        if (!(info->user = Dup(authority, static_cast<size_t>(userEnd - authority))))
            return fail();
        if (sep && !(info->password = Dup(sep + 1, static_cast<size_t>(at - sep - 1))))
            return fail();
        hostStart = at + 1;
    }
    const char* hostEnd = hostStart;
    // Colons inside brackets belong to the host, so the search for the port starts behind the "]",
    // and the host keeps its brackets: "[::1]:81" gives "[::1]" and "81".
    if (*hostStart == '[') {
        const char* close = static_cast<const char*>(
            std::memchr(hostStart, ']', static_cast<size_t>(authorityEnd - hostStart)));
        if (!close)
            return fail();
        hostEnd = close + 1;
    } else {
        while (hostEnd < authorityEnd && *hostEnd != ':')
            ++hostEnd;
    }
    if (hostEnd == hostStart || !(info->host = Dup(hostStart, static_cast<size_t>(hostEnd - hostStart))))
        return fail();
    if (hostEnd < authorityEnd && *hostEnd == ':')
        info->port = Dup(hostEnd + 1, static_cast<size_t>(authorityEnd - hostEnd - 1));
    else if (hostEnd == authorityEnd)
        info->port = Dup("80", 2);
    else
        return fail();
    if (!info->port)
        return fail();
    if (!(info->address = ResolveHostAddress(info->host)))
        return fail();

    if (*authorityEnd == '\0')
        return info;
    const char* path = authorityEnd + 1; // behind the "/"
    // For "a/b?x=1#top" pathLen is 3 and queryLen is 3; rest then moves on by 4 to the "#",
    // leaving "top" as the fragment.
    const size_t pathLen = std::strcspn(path, "?#");
    if (!(info->path = Dup(path, pathLen)))
        return fail();
    const char* rest = path + pathLen;
    if (*rest == '?') {
        const size_t queryLen = std::strcspn(rest + 1, "#");
        if (!(info->query = Dup(rest + 1, queryLen)))
            return fail();
        rest += 1 + queryLen;
    }
    if (*rest == '#' && !(info->fragment = Dup(rest + 1, std::strlen(rest + 1))))
        return fail();
    return info;
}

void UrlInfo::Free(UrlInfo* info)
{
    if (!info)
        return;
    // source is left out because it belongs to the caller; free() ignores the null parts.
    for (char* t : {info->scheme, info->host, info->address, info->port, info->path, info->query, info->fragment,
                    info->user, info->password, info->copy})
        std::free(t);
    std::free(info);
}

} // namespace MF_NAMESPACE
