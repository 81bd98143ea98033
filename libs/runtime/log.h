// The receiver library's logger: one record per line, written when the record
// is destroyed, as "(" source ":" line "): " function ": " message.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "libs/runtime/mfname.h"

namespace MF_NAMESPACE {

class MF_NAME(Log) {
public:
    // Every message of the library uses this level; lower levels are dropped.
    static constexpr int32_t kLevel = 2;

    MF_NAME(Log)(const char* sourcePath, int line, int32_t level);
    ~MF_NAME(Log)();
    MF_NAME(Log)(const MF_NAME(Log)&) = delete;
    MF_NAME(Log)& operator=(const MF_NAME(Log)&) = delete;

    std::ostringstream& stream() { return stream_; }

private:
    int32_t level_;
    std::ostringstream stream_;
};

// "ns::Class::Method" from a compiler's pretty function signature.
std::string QualifiedFunctionName(const char* prettyFunction);

} // namespace MF_NAMESPACE

// MF_LOG() << "message": logs at the library's level under the caller's
// source file and qualified function name.
#define MF_LOG()                                                                             \
    ::MF_NAMESPACE::MF_NAME(Log)(__FILE__, __LINE__, ::MF_NAMESPACE::MF_NAME(Log)::kLevel)    \
            .stream()                                                                        \
        << ::MF_NAMESPACE::QualifiedFunctionName(__PRETTY_FUNCTION__) << ": "
// The same under a function name given by the caller (for plain C-style helpers).
#define MF_LOG_AS(function)                                                                  \
    ::MF_NAMESPACE::MF_NAME(Log)(__FILE__, __LINE__, ::MF_NAMESPACE::MF_NAME(Log)::kLevel)    \
            .stream()                                                                        \
        << (function) << ": "
