// The receiver library's interface types (MF_INTERFACE_HEADER) and the traits
// of its build (mf_traits_<MF_PRODUCT>.h), read by every framework source.
#pragma once

#include "libs/runtime/mfname.h"

#ifndef MF_INTERFACE_HEADER
#error "the receiver library names its interface header in MF_INTERFACE_HEADER"
#endif
#include MF_INTERFACE_HEADER

#define MF_TRAITS_HEADER MF_TEXT(libs/platform/MF_CAT(mf_traits_, MF_PRODUCT).h)
#include MF_TRAITS_HEADER
