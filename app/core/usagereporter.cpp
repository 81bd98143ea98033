/*
 * Holds the program's one reporter pointer, which is null until install sets it.
 */
#include "usagereporter.h"

namespace nuvel {
namespace {
UsageReporter* g_reporter = nullptr;
}

void UsageReporter::install(UsageReporter* reporter)
{
    g_reporter = reporter;
}

UsageReporter* UsageReporter::installed()
{
    return g_reporter;
}

} // namespace nuvel
