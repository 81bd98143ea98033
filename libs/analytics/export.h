#pragma once

// The shared library is built with hidden visibility; only marked classes are exported.
#define QV_ANALYTICS_EXPORT __attribute__((visibility("default")))
