// Names of the receiver runtime and media framework. Each receiver library
// compiles these sources with its own product word (add_mediaframework), so
// MF_NAME(AudioDecoder) is PelorusAudioDecoder in the AirPlay library.
#pragma once

#if !defined(MF_PRODUCT) || !defined(MF_NAMESPACE)
#error "compile through add_mediaframework(<target> PREFIX ... NAMESPACE ...)"
#endif

#define MF_CAT_(a, b) a##b
#define MF_CAT(a, b) MF_CAT_(a, b)
#define MF_NAME(name) MF_CAT(MF_PRODUCT, name)

#define MF_TEXT_(x) #x
#define MF_TEXT(x) MF_TEXT_(x)
// The product word as text ("Pelorus" in the AirPlay library).
#define MF_PRODUCT_TEXT MF_TEXT(MF_PRODUCT)

// Framework classes that a host creates leave the library; all else stays hidden.
#define MF_EXPORT __attribute__((visibility("default")))
